// The buffer, draw, dispatch, texture and sampler descriptions driven from script: defaults, round trips
// reaching the native record, object fields, the draw-list property and the texture's resource handle.
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "renderer/gfx-empty/GFXEmpty.h"

namespace {

using namespace ::qn::test;

// Each row pairs a class with a comma-separated list of its fields and the text those fields
// should join to. A null object field joins as empty text, so the unset buffer of BufferViewInfo
// shows as the leading comma in ",0,0" and externalRes as the trailing one.
TEST_F(GfxModuleTest, DescriptionDefaultsOfANewObjectAndOfACopyFromNothing) {
  const struct {
    const char* cls;
    const char* fields;
    const char* expected;
  } rows[] = {
      {"BufferInfo", "usage,memUsage,size,stride,flags", "0,0,0,1,0"},
      {"BufferViewInfo", "buffer,offset,range", ",0,0"},
      {"DrawInfo", "vertexCount,firstVertex,indexCount,firstIndex,vertexOffset,instanceCount,firstInstance",
       "0,0,0,0,0,0,0"},
      {"DispatchInfo", "groupCountX,groupCountY,groupCountZ,indirectBuffer,indirectOffset", "0,0,0,,0"},
      {"TextureInfo", "type,usage,format,width,height,flags,layerCount,levelCount,samples,depth,externalRes",
       "1,0,0,0,0,0,1,1,1,1,"},
      {"TextureViewInfo", "texture,type,format,baseLevel,levelCount,baseLayer,layerCount,basePlane,planeCount",
       ",1,0,0,1,0,1,0,1"},
      {"SamplerInfo", "minFilter,magFilter,mipFilter,addressU,addressV,addressW,maxAnisotropy,cmpFunc",
       "2,2,0,0,0,0,0,7"},
  };
  for (const auto& r : rows) {
    // The expression reads a script global named o, which the next script creates and the later
    // one reuses, so the copy check runs on the object whose defaults were just read.
    const std::string read = "'" + std::string(r.fields) + "'.split(',').map(function(f) { return o[f]; }).join(',')";
    EXPECT_EQ(str("var o = new gfx." + std::string(r.cls) + "(); " + read), r.expected) << r.cls;
    // A copy from an empty object gives the defaults again, whatever the record held.
    EXPECT_EQ(str("'" + std::string(r.fields) + "'.split(',').forEach(function(f) { if (typeof o[f] === 'number')"
                  " o[f] = 3; }); o.copy({}); " + read),
              r.expected)
        << r.cls;
  }
  // The draw list is tested by its length, apart from the table, because an empty array would join
  // to empty text exactly as a null field does.
  EXPECT_EQ(str("String(new gfx.IndirectBuffer().drawInfos.length)"), "0");
}

TEST_F(GfxModuleTest, DescriptionFieldsReachTheNativeRecord) {
  // The script's last expression, t, selects the object whose native record comes back. Leaving it
  // in a script global keeps it reachable for the later read of t.usage. The values are picked for
  // conversion edges: an enumeration with the top bit set, a number given as text and a negative
  // size.
  auto* tex = static_cast<qn::gfx::TextureInfo*>(
      native("var t = new gfx.TextureInfo(); t.type = 5; t.usage = 0x80000004; t.format = '44'; t.width = 512;"
             " t.height = -1; t.layerCount = 6; t.levelCount = 10; t.samples = 4; t.depth = 2; t"));
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->type, qn::gfx::TextureType::TEX2D_ARRAY);
  EXPECT_EQ(static_cast<uint32_t>(tex->usage), 0x80000004U);
  EXPECT_EQ(static_cast<uint32_t>(tex->format), 44U);
  EXPECT_EQ(tex->width, 512U);
  // Storing -1 in an unsigned field wraps modulo 2^32, giving 4294967295; it is neither refused
  // nor clamped to zero.
  EXPECT_EQ(tex->height, 4294967295U);
  EXPECT_EQ(tex->layerCount, 6U);
  EXPECT_EQ(tex->levelCount, 10U);
  EXPECT_EQ(tex->samples, qn::gfx::SampleCount::X4);
  EXPECT_EQ(tex->depth, 2U);
  // 0x80000004 is 2147483652, and taking off 4294967296 leaves -2147483644. Scripts that compare
  // such a flag with the positive literal would therefore find them unequal.
  EXPECT_EQ(num("t.usage"), -2147483644.0);  // enumerations read back signed
  // The same -5 goes to a signed and an unsigned field to show that the native field type decides
  // the result: vertexOffset keeps -5, firstVertex becomes 4294967296 - 5 = 4294967291.
  auto* draw = static_cast<qn::gfx::DrawInfo*>(native("var d = new gfx.DrawInfo(); d.vertexOffset = -5;"
                                                      " d.firstVertex = -5; d.instanceCount = '2'; d"));
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->vertexOffset, -5);
  EXPECT_EQ(draw->firstVertex, 4294967291U);
  EXPECT_EQ(draw->instanceCount, 2U);
  EXPECT_EQ(str("[d.vertexOffset, d.firstVertex].join(',')"), "-5,4294967291");
  // A property present but undefined counts as missing in copy, so cmpFunc takes its default just
  // as the unnamed magFilter does.
  auto* sampler = static_cast<qn::gfx::SamplerInfo*>(
      native("var s = new gfx.SamplerInfo(); s.copy({minFilter: 1, addressV: 2, cmpFunc: undefined}); s"));
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(sampler->minFilter, qn::gfx::Filter::POINT);
  EXPECT_EQ(sampler->magFilter, qn::gfx::Filter::LINEAR);
  EXPECT_EQ(sampler->addressV, qn::gfx::Address::CLAMP);
  EXPECT_EQ(sampler->cmpFunc, qn::gfx::ComparisonFunc::ALWAYS);
}

// A draw list is converted by value in both directions, so editing an array that was read has no
// effect on the record until the array is assigned back.
TEST_F(GfxModuleTest, DrawListsCopyBothWaysFromArraysOnly) {
  // The list mixes a wrapped DrawInfo with a plain object; both are accepted, and fields the plain
  // object leaves out stay at their defaults.
  auto* ib = static_cast<qn::gfx::IndirectBuffer*>(
      native("var ib = new gfx.IndirectBuffer(); var d = new gfx.DrawInfo(); d.indexCount = 6;"
             " ib.drawInfos = [d, {vertexCount: 3, vertexOffset: -1}]; ib"));
  ASSERT_NE(ib, nullptr);
  ASSERT_EQ(ib->drawInfos.size(), 2U);
  EXPECT_EQ(ib->drawInfos[0].indexCount, 6U);
  EXPECT_EQ(ib->drawInfos[1].vertexCount, 3U);
  EXPECT_EQ(ib->drawInfos[1].vertexOffset, -1);
  // Each read is a fresh array of independent copies that outlive the record.
  EXPECT_EQ(str("var a = ib.drawInfos, b = ib.drawInfos; a[0].indexCount = 99; a.push(1);"
                "[a !== b, a[0] !== b[0], b[0].indexCount, ib.drawInfos.length, a[0] instanceof gfx.DrawInfo].join(',')"),
            "true,true,6,2,true");
  // The 99 written through a[0] stayed in the script's copy, so the native element still holds the
  // 6 it was given.
  EXPECT_EQ(ib->drawInfos[0].indexCount, 6U);
  // Once script drops the buffer, the C++ pointer must not be relied on until it is pointed at jb
  // below. The sum then proves that both earlier arrays still own their data: 3 from b[1] plus the
  // edited 99 from a[0] makes 102.
  run("ib = null;");
  collectAll();
  EXPECT_EQ(num("b[1].vertexCount + a[0].indexCount"), 102);
  // Failing elements are reported and left at their defaults; non-arrays are refused and keep the list.
  ib = static_cast<qn::gfx::IndirectBuffer*>(native("var jb = new gfx.IndirectBuffer(); jb"));
  clearLog();
  run("jb.drawInfos = [{vertexCount: 1}, 7, null, new gfx.Size()];");
  // The list takes the length of the script array even when elements fail, so the positions of
  // good elements don't shift.
  ASSERT_EQ(ib->drawInfos.size(), 4U);
  EXPECT_EQ(ib->drawInfos[0].vertexCount, 1U);
  EXPECT_EQ(ib->drawInfos[1].vertexCount, 0U);
  // One line is logged per failing index: the number, the null and the object of another class.
  // The type appears under its Itanium ABI mangled name, so these strings depend on the compiler's
  // ABI.
  EXPECT_EQ(lines(), (Lines{"E/ vector N2qn3gfx8DrawInfoE convert error at 1",
                            "E/ vector N2qn3gfx8DrawInfoE convert error at 2",
                            "E/ vector N2qn3gfx8DrawInfoE convert error at 3"}));
  // These values fail before any element is looked at. The typed array matters because lists of
  // plain integers do accept one, as the binding mapping test shows, while a list of records
  // doesn't.
  for (const char* value : {"{}", "new Uint32Array(7)", "5"}) {
    clearLog();
    run(std::string("jb.drawInfos = ") + value + ";");
    EXPECT_EQ(ib->drawInfos.size(), 4U) << value;
    // Two messages are expected in this order: the warning from the list conversion, then the
    // lines for the setter that gave up. The size of 4 checked above is left from the earlier
    // assignment.
    EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"},
                            failure("js_qn_gfx_IndirectBuffer_drawInfos_set")}))
        << value;
  }
}

TEST_F(GfxModuleTest, ObjectFieldsTakeNullTheRightClassOnly) {
  auto* device = new qn::gfx::EmptyDevice();
  ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
  qn::gfx::BufferInfo info;
  info.size = 16;
  qn::gfx::Buffer* buffer = device->createBuffer(info);
  ASSERT_NE(buffer, nullptr);
  // The test takes its own reference so that the raw pointer stays usable after the script engine
  // has been cleaned up; it is paired with the release near the end.
  buffer->addRef();
  qn::gfx::TextureInfo texInfo;
  texInfo.width = texInfo.height = 4;
  qn::gfx::Texture* texture = device->createTexture(texInfo);
  ASSERT_NE(texture, nullptr);
  texture->addRef();
  {
    // The inner scope destroys these local handles before the engine is cleaned up further down,
    // leaving the script globals to refer to the wrapped objects.
    se::Value b;
    se::Value t;
    ASSERT_TRUE(native_ptr_to_sevalue(buffer, &b));
    ASSERT_TRUE(native_ptr_to_sevalue(texture, &t));
    engine->getGlobalObject()->setProperty("buf", b);
    engine->getGlobalObject()->setProperty("tex", t);
  }
  auto* view = static_cast<qn::gfx::BufferViewInfo*>(native("var v = new gfx.BufferViewInfo(); v.buffer = buf; v"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->buffer, buffer);
  // Reading the field gives back the existing wrapper and not a second one, so script can compare
  // device objects by identity.
  EXPECT_TRUE(yes("v.buffer === buf"));
  // The count is taken with the buffer already assigned and compared after all the rows, which end
  // with the field null. A record that took or dropped references would make the two differ.
  const uint32_t refs = buffer->getRefCount();
  // The rows run in order on one view. The buf rows put a non-null pointer back so that the next
  // clearing is visible, and the refused rows expect that earlier pointer to survive. An empty
  // plain object is not refused but clears the field, unlike an object of another native class.
  const struct {
    const char* value;
    bool refused;
    qn::gfx::Buffer* expected;
  } rows[] = {
      {"null", false, nullptr},     {"buf", false, buffer},  {"undefined", false, nullptr}, {"buf", false, buffer},
      {"tex", true, buffer},        {"new gfx.Size()", true, buffer}, {"5", true, buffer}, {"({})", false, nullptr},
  };
  for (const auto& r : rows) {
    clearLog();
    run(std::string("v.buffer = ") + r.value + ";");
    EXPECT_EQ(view->buffer, r.expected) << r.value;
    EXPECT_EQ(lines(), r.refused ? failure("js_qn_gfx_BufferViewInfo_buffer_set") : Lines{}) << r.value;
  }
  EXPECT_EQ(buffer->getRefCount(), refs);  // a record takes no reference
  // The last row cleared the field, and a null pointer reads back as null, not undefined.
  EXPECT_TRUE(run("v.buffer").isNull());
  auto* tv = static_cast<qn::gfx::TextureViewInfo*>(native("var tv = new gfx.TextureViewInfo(); tv.copy({texture: tex,"
                                                           " levelCount: 3}); tv"));
  ASSERT_NE(tv, nullptr);
  EXPECT_EQ(tv->texture, texture);
  EXPECT_EQ(tv->levelCount, 3U);
  // A copy whose source holds an object of the wrong class returns undefined and leaves the
  // earlier texture in place, whereas a successful copy returns the target object.
  EXPECT_TRUE(yes("tv.copy({texture: buf}) === undefined && tv.texture === tex"));
  // Teardown order matters: the held value is cleared and the engine cleaned up while the device
  // objects still exist, then the bindings are registered again and the engine restarted. Only
  // after that are the buffer and texture released, and the device last, since it created them.
  held.setUndefined();
  engine->cleanup();
  engine->addRegisterCallback(register_all_gfx);
  engine->start();
  buffer->release();
  texture->release();
  device->destroy();
  device->release();
}

}  // namespace

namespace {

using namespace ::qn::test;

// Nested lists are compared through JSON.stringify because String would flatten them and hide the
// difference between [0] and 0. The last two rows change a field first, then show that copy resets
// whatever its source leaves out: vsyncMode goes from 3 back to 1 while width becomes 9.
TEST_F(GfxModuleTest, DeviceDescriptionsHoldTheirDefaults) {
  const struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      {"var c = new gfx.DeviceCaps(); String([c.maxTextureSize, c.uboOffsetAlignment, c.supportQuery,"
       " c.clipSpaceMinZ, c.screenSpaceSignY, c.clipSpaceSignY, c.maxComputeWorkGroupSize.x])",
       "0,1,false,-1,1,1,0"},
      {"String(new gfx.DeviceOptions().enableBarrierDeduce)", "true"},
      {"var m = new gfx.MarkerInfo(); JSON.stringify([m.name, m.color.x, m.color.w])", "[\"\",0,0]"},
      {"var b = new gfx.BindingMappingInfo(); JSON.stringify([b.maxBlockCounts, b.maxSamplerTextureCounts,"
       " b.maxSamplerCounts, b.maxTextureCounts, b.maxBufferCounts, b.maxImageCounts, b.maxSubpassInputCounts,"
       " b.setIndices])",
       "[[0],[0],[0],[0],[0],[0],[0],[0]]"},
      {"var s = new gfx.SwapchainInfo(); String([s.windowId, s.windowHandle, s.vsyncMode, s.width, s.height])",
       "0,,1,0,0"},
      {"var b2 = new gfx.BindingMappingInfo(); b2.setIndices = [4, 5]; b2.copy({}); String(b2.setIndices)", "0"},
      {"var s2 = new gfx.SwapchainInfo(); s2.vsyncMode = 3; s2.copy({width: 9}); String([s2.vsyncMode, s2.width])",
       "1,9"},
  };
  for (const auto& r : rows) EXPECT_EQ(str(r.expr), r.expected) << r.expr;
  // No "copy" on the options and the marker.
  EXPECT_TRUE(yes("gfx.DeviceOptions.prototype.copy === undefined && gfx.MarkerInfo.prototype.copy === undefined"));
}

// The nested mapping is exposed as a live view into the DeviceInfo, not as a copy. Both start at
// the same address, so a wrapper looked up by address alone could be mistaken for the other; class
// and address together must identify it.
TEST_F(GfxModuleTest, DeviceInfoAndItsBindingMappingShareAnAddress) {
  auto* info = static_cast<qn::gfx::DeviceInfo*>(native("var d = new gfx.DeviceInfo(); var m = d.bindingMappingInfo; d"));
  ASSERT_NE(info, nullptr);
  // Equal pointers here are the precondition of the test: without them the identity checks that
  // follow would prove nothing about shared addresses.
  EXPECT_EQ(native("m"), static_cast<void*>(info));
  EXPECT_TRUE(yes("m !== d && m === d.bindingMappingInfo && m instanceof gfx.BindingMappingInfo &&"
                  " d.copy(new gfx.DeviceInfo()) === d"));
  // Writes through the view land in the DeviceInfo itself. An integer list accepts a typed array,
  // and in a plain array each element is converted as a number, so '1' and true both become 1.
  run("m.maxBlockCounts = new Uint32Array([3, 4]); m.setIndices = [0, '1', true];");
  EXPECT_EQ(info->bindingMappingInfo.maxBlockCounts, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(info->bindingMappingInfo.setIndices, (std::vector<uint32_t>{0, 1, 1}));
  // A plain object changes the lists it names; a refused list keeps its content.
  run("d.bindingMappingInfo = {maxImageCounts: [7]};");
  EXPECT_EQ(info->bindingMappingInfo.maxImageCounts, (std::vector<uint32_t>{7}));
  // Assigning a plain object merges, so maxBlockCounts keeps 3 and 4. This differs from copy,
  // which puts unnamed fields back to their defaults.
  EXPECT_EQ(info->bindingMappingInfo.maxBlockCounts, (std::vector<uint32_t>{3, 4}));
  clearLog();
  run("m.maxImageCounts = {};");
  EXPECT_EQ(info->bindingMappingInfo.maxImageCounts, (std::vector<uint32_t>{7}));
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"},
                          failure("js_qn_gfx_BindingMappingInfo_maxImageCounts_set")}));
  // The view keeps the DeviceInfo alive after script lets go of it.
  run("d = null;");
  collectAll();
  // The list read from the view is a fresh array, so the pushed 1 is lost and the second read
  // still gives 3,4. That it can be read at all shows the record survived the collection.
  EXPECT_EQ(str("m.maxBlockCounts.push(1); String(m.maxBlockCounts)"), "3,4");
}

// A refused value has a different effect by field type: a text field ends up empty, while a
// pointer field keeps what it held.
TEST_F(GfxModuleTest, TextAndHandleFieldsOfTheDeviceDescriptions) {
  // Numbers are accepted as text with up to 17 significant digits. 0.1 has no exact binary form
  // and shows its rounding in the last digit, while 1.5 is exact and stays short. Undefined gives
  // empty text silently; a boolean, an object and a BigInt give empty text and log a failure.
  const struct {
    const char* value;
    const char* name;
    bool refused;
  } names[] = {{"'frame'", "frame", false}, {"0.1", "0.10000000000000001", false}, {"1.5", "1.5", false},
               {"undefined", "", false},  {"true", "", true},  {"({})", "", true},  {"5n", "", true}};
  auto* marker = static_cast<qn::gfx::MarkerInfo*>(native("var m = new gfx.MarkerInfo(); m"));
  ASSERT_NE(marker, nullptr);
  for (const auto& r : names) {
    // A non-empty name is set before each row so that an empty result can only come from the
    // assignment under test.
    run("m.name = 'before';");
    clearLog();
    run(std::string("m.name = ") + r.value + ";");
    EXPECT_EQ(marker->name, r.name) << r.value;
    EXPECT_EQ(lines(), r.refused ? failure("js_qn_gfx_MarkerInfo_name_set") : Lines{}) << r.value;
  }
  auto* swapchain = static_cast<qn::gfx::SwapchainInfo*>(native("var s = new gfx.SwapchainInfo(); s"));
  ASSERT_NE(swapchain, nullptr);
  // The handle travels as a plain number in both directions. 4096 is only compared as an address
  // and never dereferenced.
  run("s.windowHandle = 4096;");
  EXPECT_EQ(swapchain->windowHandle, reinterpret_cast<void*>(4096));
  EXPECT_EQ(num("s.windowHandle"), 4096);
  clearLog();
  run("s.windowHandle = 'w';");
  EXPECT_EQ(swapchain->windowHandle, reinterpret_cast<void*>(4096));
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to void *"}, failure("js_qn_gfx_SwapchainInfo_windowHandle_set")}));
}

}  // namespace

namespace {

using namespace ::qn::test;

// Records that hold lists of other records follow the same rules as draw lists: values are copied
// on assignment and on reading, and copy resets the fields its source doesn't name. The
// memoryAccess row shows that reset, going from 1 back to its default of 3.
TEST_F(GfxModuleTest, ShaderResourceRecordsAndTheirLists) {
  const struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      {"var u = new gfx.Uniform(); JSON.stringify([u.name, u.type, u.count])", "[\"\",0,0]"},
      {"var i = new gfx.UniformStorageImage(); i.memoryAccess = 1; var a = i.memoryAccess; i.copy({});"
       " String([a, i.memoryAccess, i.flattened])",
       "1,3,0"},
      {"String(new gfx.UniformStorageBuffer().memoryAccess)", "3"},
      {"var s = new gfx.ShaderInfo(); String([s.hash, s.stages.length, s.subpassInputs.length, s.name === ''])",
       "4294967295,0,0,true"},
      {"var at = new gfx.Attribute(); String([at.name === '', at.format, at.isNormalized, at.stream, at.isInstanced,"
       " at.location])",
       "true,0,false,0,false,0"},
      {"var ia = new gfx.InputAssemblerInfo(); String([ia.attributes.length, ia.vertexBuffers.length, ia.indexBuffer,"
       " ia.indirectBuffer])",
       "0,0,,"},
  };
  for (const auto& r : rows) EXPECT_EQ(str(r.expr), r.expected) << r.expr;
  // A block's members copy both ways; each read is fresh and outlives the block.
  auto* block = static_cast<qn::gfx::UniformBlock*>(
      native("var b = new gfx.UniformBlock(); b.name = 'Camera'; b.members = [{name: 'view', type: 25, count: 1},"
             " (function() { var u = new gfx.Uniform(); u.name = 'proj'; return u; })()]; b"));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->members.size(), 2U);
  EXPECT_EQ(block->members[0].name, "view");
  EXPECT_EQ(static_cast<uint32_t>(block->members[0].type), 25U);
  EXPECT_EQ(block->members[1].name, "proj");
  // Renaming m[0] touches only the array already read, so a new read of the block still gives
  // 'view'.
  EXPECT_EQ(str("var m = b.members; m[0].name = 'changed'; [m !== b.members, b.members[0].name,"
                " m[1] instanceof gfx.Uniform].join(',')"),
            "true,view,true");
  run("b = null;");
  collectAll();
  // The array still holds the edited name after the block is gone, so its elements own their text.
  EXPECT_EQ(str("m[0].name + ' ' + m[1].name"), "changed proj");
  // "copy" from an object without members empties the list; assigning the name alone keeps it.
  block = static_cast<qn::gfx::UniformBlock*>(
      native("var c = new gfx.UniformBlock(); c.members = [{name: 'x'}]; c.name = 'Keep'; c"));
  ASSERT_EQ(block->members.size(), 1U);
  // Copy treats a missing list like any other missing field and restores its default, which is
  // empty. Code that wants to change only the name must assign that property instead.
  run("c.copy({name: 'Other'});");
  EXPECT_TRUE(block->members.empty());
  EXPECT_EQ(block->name, "Other");
  // A list property given a plain object fails the copy as a whole; the record stays.
  auto* shader = static_cast<qn::gfx::ShaderInfo*>(
      native("var sh = new gfx.ShaderInfo(); sh.name = 'unlit'; sh.stages = [{stage: 1, source: 'void main() {}'},"
             " {stage: 16, source: 'void main() {}'}]; sh"));
  ASSERT_NE(shader, nullptr);
  ASSERT_EQ(shader->stages.size(), 2U);
  EXPECT_EQ(static_cast<uint32_t>(shader->stages[1].stage), 16U);
  clearLog();
  run("sh.copy({name: 'other', stages: {}});");
  // The new name was valid, yet it isn't applied, because the bad stages value fails the whole
  // copy. Callers therefore never see a half-updated shader description in this case.
  EXPECT_EQ(shader->name, "unlit");
  EXPECT_EQ(shader->stages.size(), 2U);
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_gfx_ShaderInfo_copy")}));
  run("sh.copy({name: 'only'});");
  EXPECT_EQ(shader->name, "only");
  EXPECT_TRUE(shader->stages.empty());
  // The source named no hash, so it holds the default 0xFFFFFFFF, the same value script reads as
  // 4294967295.
  EXPECT_EQ(shader->hash, 0xFFFFFFFFU);
}

// Lists of device objects hold raw pointers, so unlike lists of records they can contain null and
// can name the same object twice.
TEST_F(GfxModuleTest, InputAssemblerBufferFieldsAndLists) {
  auto* device = new qn::gfx::EmptyDevice();
  ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
  qn::gfx::BufferInfo info;
  info.size = 16;
  qn::gfx::Buffer* vb = device->createBuffer(info);
  qn::gfx::Buffer* ib = device->createBuffer(info);
  ASSERT_TRUE(vb != nullptr && ib != nullptr);
  vb->addRef();
  ib->addRef();
  {
    se::Value a;
    se::Value b;
    ASSERT_TRUE(native_ptr_to_sevalue(vb, &a));
    ASSERT_TRUE(native_ptr_to_sevalue(ib, &b));
    engine->getGlobalObject()->setProperty("vb", a);
    engine->getGlobalObject()->setProperty("ibuf", b);
  }
  // The null in the middle of vertexBuffers is a valid element and keeps its slot, so the second
  // vb stays at index 2.
  auto* ia = static_cast<qn::gfx::InputAssemblerInfo*>(
      native("var ia = new gfx.InputAssemblerInfo(); ia.copy({attributes: [{name: 'a_position', format: 32}],"
             " vertexBuffers: [vb, null, vb], indexBuffer: ibuf}); ia"));
  ASSERT_NE(ia, nullptr);
  ASSERT_EQ(ia->attributes.size(), 1U);
  EXPECT_EQ(ia->attributes[0].name, "a_position");
  EXPECT_EQ(ia->vertexBuffers, (std::vector<qn::gfx::Buffer*>{vb, nullptr, vb}));
  EXPECT_EQ(ia->indexBuffer, ib);
  EXPECT_EQ(ia->indirectBuffer, nullptr);
  EXPECT_TRUE(yes("var l = ia.vertexBuffers; l[0] === vb && l[1] === null && ia.indexBuffer === ibuf"));
  clearLog();
  run("ia.vertexBuffers = [new gfx.Size(), 3, vb];");
  // Elements that fail become null in place and don't abort the assignment. This differs from a
  // single buffer field, where a refused value leaves the old pointer.
  EXPECT_EQ(ia->vertexBuffers, (std::vector<qn::gfx::Buffer*>{nullptr, nullptr, vb}));
  // The leading P in the mangled name marks the element type as a pointer to Buffer. The valid vb
  // at index 2 adds no line.
  EXPECT_EQ(lines(), (Lines{"E/ vector PN2qn3gfx6BufferE convert error at 0", "E/ vector PN2qn3gfx6BufferE convert error at 1"}));
  held.setUndefined();
  engine->cleanup();
  engine->addRegisterCallback(register_all_gfx);
  engine->start();
  vb->release();
  ib->release();
  device->destroy();
  device->release();
}

}  // namespace

namespace {

using namespace ::qn::test;

// Layout descriptions nest lists two deep, with samplers inside bindings, and refer to layouts
// created along the way, so the test builds real device objects from records filled by script.
TEST_F(GfxModuleTest, LayoutDescriptionsWithSamplersAndSetLayouts) {
  auto* device = new qn::gfx::EmptyDevice();
  ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
  qn::gfx::Sampler* sampler = device->getSampler(qn::gfx::SamplerInfo{});
  ASSERT_NE(sampler, nullptr);
  {
    se::Value s;
    ASSERT_TRUE(native_ptr_to_sevalue(sampler, &s));
    engine->getGlobalObject()->setProperty("smp", s);
  }
  // An unset binding number is 4294967295, not 0, which keeps it distinct from a real binding 0.
  EXPECT_EQ(str("var lb = new gfx.DescriptorSetLayoutBinding(); String([lb.binding, lb.descriptorType, lb.count,"
                " lb.stageFlags, lb.immutableSamplers.length])"),
            "4294967295,0,0,0,0");
  auto* info = static_cast<qn::gfx::DescriptorSetLayoutInfo*>(
      native("var li = new gfx.DescriptorSetLayoutInfo(); li.bindings = [{binding: 0, descriptorType: 8, count: 1,"
             " stageFlags: 16, immutableSamplers: [smp, null]}, {binding: 1}]; li"));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->bindings.size(), 2U);
  EXPECT_EQ(info->bindings[0].immutableSamplers, (std::vector<qn::gfx::Sampler*>{sampler, nullptr}));
  EXPECT_EQ(static_cast<uint32_t>(info->bindings[0].descriptorType), 8U);
  EXPECT_EQ(info->bindings[1].binding, 1U);
  // The second binding was given only its number, so count stays at the default 0 and isn't taken
  // from the first one.
  EXPECT_EQ(info->bindings[1].count, 0U);
  // Each read copies, samplers included; the copies outlive the description.
  EXPECT_TRUE(yes("var bs = li.bindings; bs[0].immutableSamplers[0] === smp && bs[0] !== li.bindings[0]"));
  // The layout is created straight from the record that script filled, including its null sampler
  // entry, which checks that the converted data is usable by the device.
  qn::gfx::DescriptorSetLayout* layout = device->createDescriptorSetLayout(*info);
  ASSERT_NE(layout, nullptr);
  layout->addRef();
  {
    se::Value l;
    ASSERT_TRUE(native_ptr_to_sevalue(layout, &l));
    engine->getGlobalObject()->setProperty("dsl", l);
  }
  auto* pl = static_cast<qn::gfx::PipelineLayoutInfo*>(
      native("var pl = new gfx.PipelineLayoutInfo(); pl.setLayouts = [dsl, dsl]; pl"));
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->setLayouts, (std::vector<qn::gfx::DescriptorSetLayout*>{layout, layout}));
  qn::gfx::PipelineLayout* pipelineLayout = device->createPipelineLayout(*pl);
  EXPECT_NE(pipelineLayout, nullptr);
  auto* ds = static_cast<qn::gfx::DescriptorSetInfo*>(native("var ds = new gfx.DescriptorSetInfo(); ds.layout = dsl; ds"));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->layout, layout);
  clearLog();
  run("ds.layout = smp;");  // another device-object class is refused
  EXPECT_EQ(ds->layout, layout);
  EXPECT_EQ(lines(), failure("js_qn_gfx_DescriptorSetInfo_layout_set"));
  held.setUndefined();
  engine->cleanup();
  engine->addRegisterCallback(register_all_gfx);
  engine->start();
  // The check for null above is an EXPECT, which lets the test go on after a failure, so the
  // pointer must be tested again here. The reference is taken and dropped before the set layout it
  // was created from is released.
  if (pipelineLayout != nullptr) {
    pipelineLayout->addRef();
    pipelineLayout->release();
  }
  layout->release();
  device->destroy();
  device->release();
}

}  // namespace
