// The graphics module's description records driven from script: registration, the field rules of every
// conversion kind, "copy", nested views, the rectangle's own conversion, the shared list conversions.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace {

using namespace ::qn::test;

// Comma-joined without spaces because two tests read it in different ways: one compares it whole
// with the property names on gfx, the other splits it at the commas to group the installed
// bindings. Adding, removing or moving a record in the registration needs the same edit here.
const char* const kRecordOrder = "Size,DeviceCaps,DeviceOptions,Offset,Rect,Extent,TextureSubresLayers,TextureSubresRange,TextureCopy,"
                                 "TextureBlit,BufferTextureCopy,Viewport,Color,MarkerInfo,BindingMappingInfo,"
                                 "SwapchainInfo,DeviceInfo,BufferInfo,BufferViewInfo,DrawInfo,"
                                 "DispatchInfo,IndirectBuffer,TextureInfo,TextureViewInfo,SamplerInfo,Uniform,UniformBlock,"
                                 "UniformSamplerTexture,UniformSampler,UniformTexture,UniformStorageImage,"
                                 "UniformStorageBuffer,UniformInputAttachment,ShaderStage,Attribute,ShaderInfo,"
                                 "InputAssemblerInfo,ColorAttachment,DepthStencilAttachment,SubpassInfo,SubpassDependency,"
                                 "RenderPassInfo,ResourceRange,GeneralBarrierInfo,TextureBarrierInfo,BufferBarrierInfo,"
                                 "FramebufferInfo,DescriptorSetLayoutBinding,DescriptorSetLayoutInfo,DescriptorSetInfo,"
                                 "PipelineLayoutInfo,InputState,RasterizerState,DepthStencilState,BlendTarget,BlendState,"
                                 "PipelineStateInfo,CommandBufferInfo,QueueInfo,QueryPoolInfo,FormatInfo,MemoryStatus,"
                                 "DynamicStencilStates,DynamicStates";
// Appended to kRecordOrder with a comma in between, so neither string may begin or end with one.
// The 21 names here and the 64 records above make up the 85 keys that the restart check expects.
const char* const kObjectOrder = "GFXObject,Buffer,CommandBuffer,DescriptorSet,DescriptorSetLayout,Framebuffer,"
                                 "InputAssembler,PipelineLayout,PipelineState,QueryPool,Queue,RenderPass,Shader,"
                                 "Swapchain,Texture,GeneralBarrier,Sampler,TextureBarrier,BufferBarrier,Device,"
                                 "DeviceManager";

// getOwnPropertyNames lists string keys in the order they were created, so one joined string
// proves both presence and registration order. The filter on "__isJSB" leaves out whatever else
// gfx may carry.
TEST_F(GfxModuleTest, RegistersRecordsThenObjectsOnGfxInOrder) {
  EXPECT_EQ(str("Object.getOwnPropertyNames(gfx).filter(function(n) { return gfx[n].__isJSB === true; }).join(',')"),
            std::string(kRecordOrder) + "," + kObjectOrder);
  // Every class is in the registry under its type's key and keeps its globals.
  const struct {
    se::Class* cls;
    se::Object* proto;
    // The registry is keyed by the type's typeid name, so the lookup below depends on the
    // compiler's spelling of it.
    const char* key;
    // Spelled out in the Itanium C++ ABI's mangling, as GCC and Clang produce it: N and E enclose
    // a nested name and a length precedes each part, so qn::gfx::Size becomes N, 2qn, 3gfx, 4Size,
    // E. A compiler with another mangling would fail these rows.
    const char* expectedKey;
  } classes[] = {
      {js_qn_gfx_Size_class, js_qn_gfx_Size_proto, typeid(qn::gfx::Size).name(), "N2qn3gfx4SizeE"},
      {js_qn_gfx_Rect_class, js_qn_gfx_Rect_proto, typeid(qn::gfx::Rect).name(), "N2qn3gfx4RectE"},
      {js_qn_gfx_TextureSubresLayers_class, js_qn_gfx_TextureSubresLayers_proto,
       typeid(qn::gfx::TextureSubresLayers).name(), "N2qn3gfx19TextureSubresLayersE"},
      {js_qn_gfx_Color_class, js_qn_gfx_Color_proto, typeid(qn::gfx::Color).name(), "N2qn3gfx5ColorE"},
      {js_qn_gfx_Buffer_class, js_qn_gfx_Buffer_proto, typeid(qn::gfx::Buffer).name(), "N2qn3gfx6BufferE"},
      {js_qn_gfx_Device_class, js_qn_gfx_Device_proto, typeid(qn::gfx::Device).name(), "N2qn3gfx6DeviceE"},
      {js_qn_gfx_DeviceManager_class, js_qn_gfx_DeviceManager_proto, typeid(qn::gfx::DeviceManager).name(),
       "N2qn3gfx13DeviceManagerE"},
  };
  for (const auto& c : classes) {
    // Fatal, because getProto() is called through this pointer three lines further down.
    ASSERT_NE(c.cls, nullptr) << c.key;
    EXPECT_STREQ(c.key, c.expectedKey);
    // Compares pointers: the registry must hand back the very class object that the global holds,
    // not an equal one.
    EXPECT_EQ(se::JSBClassRegistry::find(c.key), c.cls) << c.key;
    EXPECT_EQ(c.cls->getProto(), c.proto) << c.key;
  }
  // isPrototypeOf walks the whole prototype chain, so this proves inheritance in script as well as
  // registration: Texture derives from GFXObject, while Device and the plain record Size do not.
  EXPECT_TRUE(yes("gfx.GFXObject.prototype.isPrototypeOf(gfx.Texture.prototype) && "
                  "!gfx.GFXObject.prototype.isPrototypeOf(gfx.Device.prototype) && "
                  "!gfx.GFXObject.prototype.isPrototypeOf(gfx.Size.prototype)"));
  // "__isJSB" cannot be overwritten or deleted.
  EXPECT_TRUE(yes("gfx.Size.__isJSB = false; delete gfx.Size.__isJSB; gfx.Size.__isJSB === true"));
  // A second start registers everything again.
  engine->cleanup();
  // Has to come before start(), so that register_all_gfx is in place when the engine comes up
  // again.
  engine->addRegisterCallback(register_all_gfx);
  engine->start();
  // Object.keys counts enumerable properties without the "__isJSB" filter used above, so 85 also
  // means that gfx gained nothing else enumerable. The 1 is Extent's default depth and shows that
  // a constructor works after the restart.
  EXPECT_EQ(str("Object.keys(gfx).length + ' ' + new gfx.Extent().depth"), "85 1");
}

// The conformance table kept with the tests: every binding of the module by name, in registration order.
TEST_F(GfxModuleTest, InstalledBindingsMatchTheConformanceTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_gfx_auto.bindings");
  // Stops here when the table cannot be read; otherwise the comparison below would report every
  // binding as unexpected and hide the real cause.
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are not entries. The rest is kept character for
    // character, so a trailing space in the table counts as a difference.
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  Lines installed;
  std::string order = std::string(kRecordOrder) + "," + kObjectOrder;
  std::vector<std::string> classes;
  // The bound is "at <= size" so that the last name, which has no comma after it, is still taken.
  // For "A,B" (size 3) the loop starts at 0 and 2; find then gives npos, next becomes 3, and at =
  // 4 ends it.
  for (size_t at = 0, next; at <= order.size(); at = next + 1) {
    next = order.find(',', at);
    if (next == std::string::npos) next = order.size();
    classes.push_back(order.substr(at, next - at));
  }
  // Collects the bindings class by class in the order of the two name strings, keeping the order
  // of installedBindings() inside a class. That is the order the table has to be written in.
  for (const auto& cls : classes) {
    for (const auto& l : qn::kit::installedBindings()) {
      // The comparison includes the space after the class name, so "Uniform" does not also pick up
      // the lines of "UniformBlock", nor "Buffer" those of "BufferInfo".
      if (l.compare(0, cls.size() + 1, cls + " ") == 0) installed.push_back(l);
    }
  }
  // QUARN_PRINT_BINDINGS=1 prints what registration installed, to review against the table.
  if (std::getenv("QUARN_PRINT_BINDINGS") != nullptr) {
    for (const auto& l : installed) std::cout << l << "\n";
  }
  // Compares whole vectors, so a missing, added, renamed or moved binding fails alike.
  EXPECT_EQ(installed, table);
  // Script sees the accessors on the prototypes, in table order, and "copy".
  EXPECT_EQ(str("Object.getOwnPropertyNames(gfx.BufferTextureCopy.prototype).join(',')"),
            "buffOffset,buffStride,buffTexHeight,texOffset,texExtent,texSubres,copy,constructor");
  // These are the prototype's own names. What Texture inherits from GFXObject is not listed,
  // because getOwnPropertyNames does not climb the chain.
  EXPECT_EQ(str("Object.getOwnPropertyNames(gfx.Texture.prototype).join(',')"),
            "info,viewInfo,width,height,format,size,hash,initialize,resize,destroy,isTextureView,getRaw,"
            "getGLTextureHandle,constructor");
}

// One row per (kind, value): what the field reads back and what the assignment logs.
TEST_F(GfxModuleTest, FieldRulesOfEveryNumberKindOverEveryValueType) {
  struct Row {
    const char* target;  // record class and field
    const char* value;
    // A double, because that is what a script Number is; it holds the full uint32 and int32 ranges
    // exactly.
    double readBack;
    bool refused;        // the setter fails: the binding's lines, the field keeps 7
  };
  // uint32 wraps modulo 2^32 (-1 gives 4294967295, 4294967296 gives 0), but int32 saturates:
  // 3000000000 gives 2147483647. Both cut fractions toward zero. Text is read up to where its
  // number ends, so '12abc' gives 12 and ' 2.5e1' gives 25; text with no leading number, empty
  // text and '1e400', which overflows a double, are refused. An object quietly gives 0. Float
  // fields narrow, so 1e40 becomes infinity.
  const Row rows[] = {
      // uint32
      {"Size x", "-1", 4294967295.0, false},
      {"Size x", "4294967296", 0, false},
      {"Size x", "2.9", 2, false},
      {"Size x", "'12abc'", 12, false},
      {"Size x", "' 2.5e1'", 25, false},
      {"Size x", "true", 1, false},
      {"Size x", "undefined", 0, false},
      {"Size x", "null", 0, false},
      {"Size x", "NaN", 0, false},
      {"Size x", "5n", 5, false},
      {"Size x", "{}", 0, false},
      {"Size x", "'abc'", 7, true},
      {"Size x", "''", 7, true},
      {"Size x", "'1e400'", 7, true},
      // int32
      {"Offset x", "3000000000", 2147483647, false},
      {"Offset x", "-2.5", -2, false},
      {"Offset x", "-1", -1, false},
      {"Offset x", "'-9px'", -9, false},
      {"Offset x", "-3n", -3, false},
      {"Offset x", "'x'", 7, true},
      // float
      {"Viewport minDepth", "0.1", static_cast<double>(0.1F), false},
      {"Viewport minDepth", "'0.25'", 0.25, false},
      {"Viewport minDepth", "false", 0, false},
      {"Viewport minDepth", "'none'", 7, true},
      {"Color w", "1e40", static_cast<double>(INFINITY), false},
      {"Color w", "-0.5", -0.5, false},
  };
  for (const Row& r : rows) {
    std::string cls(r.target);
    // Taken before the next line cuts cls down to the class name, since both need the position of
    // the space.
    const std::string field = cls.substr(cls.find(' ') + 1);
    cls = cls.substr(0, cls.find(' '));
    // 7 is not the expected result of an accepted row, so reading 7 back means that the field was
    // left alone, and a refused value cannot be mistaken for one stored as 0.
    run("var r = new gfx." + cls + "(); r." + field + " = 7;");
    // Comes after the setup, so that the lines compared below belong to the tested assignment
    // alone.
    clearLog();
    run("r." + field + " = " + r.value + ";");
    // Builds the name the binding reports on failure, for example "js_qn_gfx_Size_x_set" for the
    // target "Size x".
    const std::string binding = "js_qn_gfx_" + cls + "_" + field + "_set";
    EXPECT_EQ(lines(), r.refused ? failure(binding) : Lines{}) << r.target << " = " << r.value;
    // Exact equality is right even for fractions: the expected 0.1 is written as 0.1F widened to
    // double, the same narrowing the field applies.
    EXPECT_EQ(num("r." + field), r.readBack) << r.target << " = " << r.value;
  }
}

// The defaults that are not zero matter most here: depth, levelCount, layerCount and maxDepth
// start at 1. The TextureBlit and BufferTextureCopy rows show that nested records start from their
// own defaults too.
TEST_F(GfxModuleTest, NewRecordsHoldTheirDefaults) {
  const struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      {"var s = new gfx.Size(); String([s.x, s.y, s.z])", "0,0,0"},
      {"var e = new gfx.Extent(); String([e.width, e.height, e.depth])", "0,0,1"},
      {"var r = new gfx.TextureSubresRange(); String([r.baseMipLevel, r.levelCount, r.baseArrayLayer, r.layerCount])",
       "0,1,0,1"},
      {"var v = new gfx.Viewport(); String([v.left, v.top, v.width, v.height, v.minDepth, v.maxDepth])", "0,0,0,0,0,1"},
      {"var c = new gfx.Color(); String([c.x, c.y, c.z, c.w])", "0,0,0,0"},
      {"var b = new gfx.BufferTextureCopy(); String([b.texExtent.depth, b.texSubres.layerCount, b.texOffset.z])", "1,1,0"},
      {"var t = new gfx.TextureBlit(); String([t.srcSubres.layerCount, t.dstExtent.depth, t.dstOffset.x])", "1,1,0"},
      {"var q = new gfx.Rect(); String([q.x, q.y, q.width, q.height])", "0,0,0,0"},
  };
  for (const auto& r : rows) EXPECT_EQ(str(r.expr), r.expected) << r.expr;
  // The native record behind the object holds what script set.
  auto* extent = static_cast<qn::gfx::Extent*>(native("var e = new gfx.Extent(); e.width = 640; e.height = '480'; e"));
  // The cast above is unchecked, so the script has to end in an Extent. A null result must stop
  // the test before the reads that follow.
  ASSERT_NE(extent, nullptr);
  EXPECT_EQ(extent->width, 640U);
  // Script assigned the text '480'; it went through the same number rule as a numeric value.
  EXPECT_EQ(extent->height, 480U);
  EXPECT_EQ(extent->depth, 1U);
}

// "copy" replaces the whole record: what the argument does not name goes back to its default and
// does not keep its old value. With y = 9, copying {x: 5} gives 5,0,0. On success it returns the
// record itself; on refusal it returns undefined and leaves the fields as they were.
TEST_F(GfxModuleTest, CopyTakesRecordsAndPlainObjectsFromTheDefaults) {
  const struct {
    const char* code;  // leaves its answer in `out`
    // The array `out` turned into text. An undefined element prints as nothing, so ",9" means that
    // "copy" returned undefined and x is still 9.
    const char* expected;
    Lines log;
  } rows[] = {
      {"var a = new gfx.Size(); a.x = 9; a.y = 9; var b = new gfx.Size(); b.x = 1; b.y = 2; b.z = 3;"
       "var out = [a.copy(b) === a, a.x, a.y, a.z]",
       "true,1,2,3", {}},
      {"var a = new gfx.Size(); a.y = 9; a.copy({x: 5}); var out = [a.x, a.y, a.z]", "5,0,0", {}},
      {"var a = new gfx.Size(); a.y = 9; a.copy({x: 5, y: undefined, z: null}); var out = [a.x, a.y, a.z]", "5,0,0",
       {}},
      {"var t = new gfx.TextureCopy(); t.extent.width = 8; t.copy({srcOffset: {x: 4}});"
       "var out = [t.srcOffset.x, t.srcOffset.y, t.srcSubres.layerCount, t.dstSubres.layerCount, t.extent.width,"
       " t.extent.depth]",
       "4,0,1,1,0,1", {}},
      {"var o = new gfx.Offset(); var t = new gfx.TextureCopy(); t.dstOffset.x = 3; t.dstOffset.z = -4;"
       "o.copy(t.dstOffset); var out = [o.x, o.y, o.z]",
       "3,0,-4", {}},
      // Refused: the record stays as it was.
      {"var a = new gfx.Size(); a.x = 9; var out = [a.copy(), a.x]", ",9", wrongCount(0, "js_qn_gfx_Size_copy")},
      {"var a = new gfx.Size(); a.x = 9; var out = [a.copy({}, {}), a.x]", ",9", wrongCount(2, "js_qn_gfx_Size_copy")},
      {"var a = new gfx.Size(); a.x = 9; var out = [a.copy(5), a.x]", ",9", failure("js_qn_gfx_Size_copy")},
      {"var a = new gfx.Size(); a.x = 9; var out = [a.copy(null), a.x]", ",9", failure("js_qn_gfx_Size_copy")},
      {"var a = new gfx.Size(); a.x = 9; var out = [a.copy('x'), a.x]", ",9", failure("js_qn_gfx_Size_copy")},
      // A wrapper of another class is refused, never read as this record (an Offset is smaller than a blit).
      {"var b = new gfx.TextureBlit(); b.dstExtent.width = 3; var out = [b.copy(new gfx.Offset()), b.dstExtent.width]",
       ",3", failure("js_qn_gfx_TextureBlit_copy")},
      {"var c = new gfx.Color(); c.x = 0.5; var out = [c.copy(new gfx.Extent()), c.x]", ",0.5",
       failure("js_qn_gfx_Color_copy")},
      // A nested record given a non-object inside a plain object fails the copy as a whole.
      {"var t = new gfx.TextureCopy(); t.extent.width = 8; var out = [t.copy({extent: 5}), t.extent.width]", ",8",
       failure("js_qn_gfx_TextureCopy_copy")},
  };
  for (const auto& r : rows) {
    clearLog();
    // The rows end without a semicolon; this adds it and makes String(out) the value of the
    // script.
    EXPECT_EQ(str(std::string(r.code) + "; String(out)"), r.expected) << r.code;
    EXPECT_EQ(lines(), r.log) << r.code;
  }
}

// The steps share one script session: t, v, b, s and c are made in one statement and used again
// later, so they cannot be reordered or run alone.
TEST_F(GfxModuleTest, NestedRecordsAreLiveViewsThatKeepTheirParentAlive) {
  // Identity and write-through.
  EXPECT_TRUE(yes("var t = new gfx.TextureCopy(); var v = t.srcOffset; v === t.srcOffset"));
  // The script ends in t, so this is the parent's native record, although the writes went through
  // the view v. x was -6 for a moment and went back to 0 when "copy" took only y.
  auto* copy = static_cast<qn::gfx::TextureCopy*>(native("v.x = -6; v.copy({y: 2}); t"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->srcOffset.x, 0);  // "copy" starts from the defaults
  EXPECT_EQ(copy->srcOffset.y, 2);
  run("t.srcOffset.x = -6;");
  EXPECT_EQ(copy->srcOffset.x, -6);
  // The first field shares the parent's address: two script objects, one per class.
  EXPECT_TRUE(yes("var b = new gfx.TextureBlit(); var s = b.srcSubres; s !== b && s instanceof gfx.TextureSubresLayers"
                  " && b.copy(new gfx.TextureBlit()) === b && b.srcSubres === s"));
  // Two different script objects with one native address: a lookup from native pointer to script
  // object therefore has to take the class into account, or b.srcSubres would come back as b.
  EXPECT_EQ(native("b"), native("s"));
  // A record-valued setter: a wrapped record copied whole, a plain object changes only what it names.
  EXPECT_EQ(str("var c = new gfx.BufferTextureCopy(); var l = new gfx.TextureSubresLayers(); l.mipLevel = 2;"
                "l.baseArrayLayer = 3; l.layerCount = 4; c.texSubres = l; var a = String([c.texSubres.mipLevel,"
                " c.texSubres.baseArrayLayer, c.texSubres.layerCount]); c.texSubres = {layerCount: 9};"
                "a + ' ' + [c.texSubres.mipLevel, c.texSubres.baseArrayLayer, c.texSubres.layerCount]"),
            "2,3,4 2,3,9");
  // Refused record values keep the field and report.
  for (const char* value : {"5", "'abc'", "true", "new gfx.Offset()"}) {
    clearLog();
    run(std::string("c.texSubres = ") + value + ";");
    EXPECT_EQ(lines(), failure("js_qn_gfx_BufferTextureCopy_texSubres_set")) << value;
    // 9 is what the plain-object assignment above left. The list includes a wrapper of another
    // record class, which is refused like a number.
    EXPECT_EQ(num("c.texSubres.layerCount"), 9) << value;
  }
  // The parent lives as long as a view of it: across forced collections the view still writes into it.
  run("var views = (function() { var p = new gfx.TextureBlit(); p.dstExtent.width = 77;"
      " return [p.dstExtent, p.srcSubres]; })(); t = null; v = null; b = null; s = null;");
  // p was local to the function, so the two views are now the only script references leading to
  // the parent. If they did not hold it, the next line would write into freed memory.
  collectAll();
  EXPECT_EQ(str("views[0].width += 1; views[1].layerCount = 5; views[0].width + ' ' + views[1].layerCount"), "78 5");
  // Once the views go too, parent and views are collected and their map entries removed.
  const size_t before = se::NativePtrToObjectMap::size();
  run("views = null;");
  collectAll();
  // Asks for a drop and not an exact count, as the same collection may also remove wrappers left
  // by earlier statements.
  EXPECT_LT(se::NativePtrToObjectMap::size(), before);
}

// Rect departs from the other records: its "copy" returns a new plain object, not the record, and
// reports each missing property. It still fills the record from a default rectangle.
TEST_F(GfxModuleTest, RectGoesThroughTheRectangleConversions) {
  EXPECT_EQ(str("var r = new gfx.Rect(); var o = r.copy({x: -1, y: 2, width: 3, height: 4});"
                "[o instanceof gfx.Rect, o === r, JSON.stringify(o), r.x, r.y, r.width, r.height].join(' ')"),
            "false false {\"x\":-1,\"y\":2,\"width\":3,\"height\":4} -1 2 3 4");
  // A Rect instance answers through its accessors; every call gives a fresh plain object.
  EXPECT_TRUE(yes("var q = new gfx.Rect(); var a = q.copy(r); a !== q.copy(r) && q.width === 3"));
  clearLog();
  // width was 5 and ends at 0, so the missing properties are reported and take the defaults, and
  // the call still succeeds.
  EXPECT_EQ(str("var z = new gfx.Rect(); z.width = 5; z.copy({x: 1}); [z.x, z.y, z.width, z.height].join(',')"),
            "1,0,0,0");
  const Lines notSet = {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: set_member_field",
                        "Property 'y' is not set",
                        "jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: set_member_field",
                        "Property 'width' is not set",
                        "jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: set_member_field",
                        "Property 'height' is not set"};
  EXPECT_EQ(lines(), notSet);
  clearLog();
  // x is still 1 from the previous copy: a refused argument does not reset the rectangle.
  EXPECT_EQ(num("z.copy(3); z.x"), 1);
  // Both layers report, the rectangle conversion first and then the binding that called it.
  EXPECT_EQ(lines(), cat({{"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native",
                           "Convert parameter to Rect failed!"},
                          failure("js_qn_gfx_Rect_copy")}));
}

// Whether a class has a "_ctor" is settled at its first construction and kept for the rest of the
// start. So Extent is constructed once before its "_ctor" is added, and Offset gets its own before
// a nested Offset is first wrapped. Reading srcOffset twice logs one entry because the second read
// returns the same wrapper; dstOffset adds the other, giving "0,0".
TEST_F(GfxModuleTest, ScriptCtorRunsOncePerConstructionAndItsAbsenceIsRemembered) {
  // Entries have the form instance:x:arguments. For new gfx.Size(1, 2, 3) that is true:0:1:2:3:
  // the arguments reach "_ctor", but x is still at its default, so the constructor does not fill
  // fields from them.
  EXPECT_EQ(str("var calls = []; gfx.Size.prototype._ctor = function() { calls.push([this instanceof gfx.Size,"
                " this.x].concat(Array.prototype.slice.call(arguments)).join(':')); };"
                "var s = new gfx.Size(1, 2, 3); new gfx.Size(); calls.join(' ')"),
            "true:0:1:2:3 true:0");
  // Extent was constructed once without one: a "_ctor" added later is not called in this start.
  EXPECT_EQ(str("new gfx.Extent(); var late = 0; gfx.Extent.prototype._ctor = function() { late++; };"
                "new gfx.Extent(); String(late)"),
            "0");
  // Record wrappers made for nested fields run it too, with no arguments.
  EXPECT_EQ(str("var seen = []; gfx.Offset.prototype._ctor = function() { seen.push(arguments.length); };"
                "var t = new gfx.TextureCopy(); t.srcOffset; t.srcOffset; t.dstOffset; seen.join(',')"),
            "0,0");
}

// A wrong receiver is treated differently from a wrong argument: the call returns undefined and
// logs nothing. The rows use the prototype itself, a plain object and wrappers of other classes as
// "this".
TEST_F(GfxModuleTest, PrototypeReceiversAndForeignReceiversDoNothing) {
  const char* const rows[] = {
      "Object.getOwnPropertyDescriptor(gfx.Size.prototype, 'x').get.call(gfx.Size.prototype)",
      "Object.getOwnPropertyDescriptor(gfx.Size.prototype, 'x').get.call({x: 3})",
      "Object.getOwnPropertyDescriptor(gfx.Size.prototype, 'x').set.call(new gfx.Color(), 3)",
      "Object.getOwnPropertyDescriptor(gfx.TextureBlit.prototype, 'dstExtent').get.call(new gfx.Size())",
      "gfx.TextureBlit.prototype.copy.call(new gfx.Size(), {})",
      "gfx.Size.prototype.copy.call(new gfx.DeviceManager(), {})",
  };
  // No row refers to this object. It is read again at the end to show that none of the calls wrote
  // into a record it was not given.
  run("var c = new gfx.Color(); c.x = 0.5;");
  for (const char* r : rows) {
    clearLog();
    se::Value v = run(r);
    // A "copy" that had gone through would have returned its receiver, so undefined shows that it
    // did not run.
    EXPECT_TRUE(v.isUndefined()) << r;
    EXPECT_EQ(lines(), Lines{}) << r;
  }
  EXPECT_EQ(num("c.x"), 0.5);
}

// The shared list conversions, given values a script built.
TEST_F(GfxModuleTest, ListConversionsFromArraysProxiesAndOtherValues) {
  std::vector<qn::gfx::Color> colors{qn::gfx::Color{9, 9, 9, 9}};
  struct Row {
    const char* value;
    bool ok;
    size_t size;
    float firstX;
    float lastW;
    Lines log;
  };
  // Entries already in the vector are converted in place: {x: 7} over an entry of nines gives x 7
  // and leaves w at 9. A bad element is logged with its index, but the list still converts and
  // keeps its length, so [{x: 1}, 5, null, {w: 2}] has four entries. undefined empties the list. A
  // value that is not an array is refused as a whole, typed arrays included, and the old entry
  // stays.
  const Row rows[] = {
      {"[{x: 1, y: 2, z: 3}, {x: 4, w: 0.5}]", true, 2, 1, 0.5F, {}},
      {"new Proxy([{x: 7}], {})", true, 1, 7, 9, {}},  // absent properties keep the entry's values
      {"(function() { var c = new gfx.Color(); c.x = 2; c.w = 3; return [c]; })()", true, 1, 2, 3, {}},
      {"[{x: 1}, 5, null, {w: 2}]", true, 4, 1, 2,
       {"E/ vector N2qn3gfx5ColorE convert error at 1", "E/ vector N2qn3gfx5ColorE convert error at 2"}},
      {"[new gfx.Size()]", true, 1, 9, 9, {"E/ vector N2qn3gfx5ColorE convert error at 0"}},
      {"undefined", true, 0, 0, 0, {}},
      {"{}", false, 1, 9, 9, {"E/ [warn] failed to convert to qnstd::vector"}},
      {"new Float32Array(8)", false, 1, 9, 9, {"E/ [warn] failed to convert to qnstd::vector"}},
      {"3", false, 1, 9, 9, {"E/ [warn] failed to convert to qnstd::vector"}},
  };
  for (const Row& r : rows) {
    // Must be redone for each row: conversion in place and refused values both leave old entries
    // visible, so leftovers of one row would change the next.
    colors.assign(1, qn::gfx::Color{9, 9, 9, 9});
    // The parentheses make "{}" an object literal; at the start of a statement it would be an
    // empty block.
    se::Value v = run(std::string("(") + r.value + ")");
    clearLog();
    EXPECT_EQ(sevalue_to_native(v, &colors, nullptr), r.ok) << r.value;
    EXPECT_EQ(lines(), r.log) << r.value;
    // Fatal, because front() and back() below rely on the size.
    ASSERT_EQ(colors.size(), r.size) << r.value;
    if (r.size != 0) {
      EXPECT_EQ(colors.front().x, r.firstX) << r.value;
      EXPECT_EQ(colors.back().w, r.lastW) << r.value;
    }
  }
  // Blits convert nested records in place.
  std::vector<qn::gfx::TextureBlit> blits;
  ASSERT_TRUE(sevalue_to_native(run("[{srcExtent: {width: 4}}, {dstSubres: {layerCount: 6}}]"), &blits, nullptr));
  ASSERT_EQ(blits.size(), 2U);
  EXPECT_EQ(blits[0].srcExtent.width, 4U);
  // depth was not named, so an entry added as the list grows starts from the record's defaults.
  EXPECT_EQ(blits[0].srcExtent.depth, 1U);
  EXPECT_EQ(blits[1].dstSubres.layerCount, 6U);
  // Records reach script as wrappers that stay views of the native record while it is handed out.
  qn::gfx::Color native{0.25F, 0, 0, 1};
  se::Value wrapped;
  // Starts as true so that the false after the first call is known to have been written by it.
  bool cached = true;
  ASSERT_TRUE(native_ptr_to_sevalue(&native, &wrapped, &cached));
  EXPECT_FALSE(cached);
  se::Value again;
  ASSERT_TRUE(native_ptr_to_sevalue(&native, &again, &cached));
  EXPECT_TRUE(cached);
  EXPECT_EQ(again.toObject(), wrapped.toObject());
  engine->getGlobalObject()->setProperty("handed", wrapped);
  run("handed.y = 0.5;");
  EXPECT_EQ(native.y, 0.5F);
  // Both handles and the global are released before the collection, so that nothing keeps the
  // wrapper. It points at the local `native`, which therefore has to outlive it.
  wrapped.setUndefined();
  again.setUndefined();
  run("handed = null;");
  collectAll();  // the wrapper owned nothing: native stays valid
  EXPECT_EQ(native.x, 0.25F);
}

// Lists of unsigned 32-bit numbers, the rule every number list of the module's records follows.
TEST_F(GfxModuleTest, NumberListsFromArraysProxiesAndTypedArrays) {
  // Each list starts as {42}, so {42} in a row means the value was refused and the list left
  // alone, while null empties it. The uint32 rule applies per element: -1 gives 4294967295 and 2.9
  // gives 2. In [1, 'abc', {}] the text is logged at index 1 and its entry stays 0; the object
  // gives 0 silently. Nine bytes in a Uint8Array give nine numbers; the bytes are not regrouped
  // into 32-bit words.
  const struct {
    const char* value;
    bool ok;
    std::vector<uint32_t> list;
    Lines log;
  } rows[] = {
      {"[1, '2', true, null, -1, 2.9]", true, {1, 2, 1, 0, 4294967295U, 2}, {}},
      {"new Proxy([5, 6], {})", true, {5, 6}, {}},
      {"new Uint8Array([1, 0, 0, 0, 2, 0, 0, 0, 9])", true, {1, 0, 0, 0, 2, 0, 0, 0, 9}, {}},  // each element
      {"new Float32Array([1.5, -1, 3e9])", true, {1, 4294967295U, 3000000000U}, {}},  // by the number rule
      {"new Uint32Array([7, 8, 9]).subarray(1)", true, {8, 9}, {}},
      {"[1, 'abc', {}]", true, {1, 0, 0}, {"E/ vector j convert error at 1"}},
      {"null", true, {}, {}},
      {"({})", false, {42}, {"E/ [warn] failed to convert to qnstd::vector"}},
      {"'1,2'", false, {42}, {"E/ [warn] failed to convert to qnstd::vector"}},
  };
  for (const auto& r : rows) {
    std::vector<uint32_t> list{42};
    se::Value v = run(std::string("(") + r.value + ")");
    clearLog();
    EXPECT_EQ(qn::kit::fromScript(v, &list, nullptr, &qn::autobind::kGfxModule), r.ok) << r.value;
    EXPECT_EQ(list, r.list) << r.value;
    EXPECT_EQ(lines(), r.log) << r.value;
  }
  // Back to script: a new array on every conversion, which script may change freely.
  se::Value a;
  se::Value b;
  const std::vector<uint32_t> source{3, 4294967295U};
  ASSERT_TRUE(qn::kit::toScript(source, &a, nullptr, &qn::autobind::kGfxModule));
  ASSERT_TRUE(qn::kit::toScript(source, &b, nullptr, &qn::autobind::kGfxModule));
  engine->getGlobalObject()->setProperty("a", a);
  engine->getGlobalObject()->setProperty("b", b);
  // The && returns String(b) if the arrays differ and false if they are one object, so a single
  // comparison covers both identity and contents.
  EXPECT_EQ(str("a.push(1); a !== b && String(b)"), "3,4294967295");
}

// A wrapper of another class is a script object too. Read property by property, a Size has no
// width and would pass as an empty description; checking the class first is what refuses it.
TEST_F(GfxModuleTest, PlainObjectConversionChecksTheClassFirst) {
  qn::gfx::Extent extent;
  extent.width = 5;
  const struct {
    const char* value;
    bool ok;
    uint32_t width;
  } rows[] = {
      {"(function() { var e = new gfx.Extent(); e.width = 8; return e; })()", true, 8},
      {"({width: 3, depth: undefined})", true, 3},
      {"new gfx.Size()", false, 5},
      {"new gfx.GFXObject(0)", false, 5},
      {"new gfx.DeviceManager()", false, 5},
      {"5", false, 5},
      {"'wide'", false, 5},
  };
  for (const auto& r : rows) {
    // Goes back to 5 so that a refused value can be seen to leave the record untouched.
    extent.width = 5;
    EXPECT_EQ(sevalue_to_native(run(std::string("(") + r.value + ")"), &extent, nullptr), r.ok) << r.value;
    EXPECT_EQ(extent.width, r.width) << r.value;
    // Holds in each row for its own reason: the wrapped Extent has the default depth, {depth:
    // undefined} counts as absent, and refused values write nothing.
    EXPECT_EQ(extent.depth, 1U) << r.value;
  }
}

}  // namespace
