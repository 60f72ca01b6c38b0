// The render-pass, barrier, framebuffer, pipeline-state, queue and dynamic-state descriptions driven from
// script: defaults of a new object and of a copy from nothing, round trips through the native record, nested
// views, record lists both ways, the reset operations and the blend state's target list, the 64-bit field,
// the scissor rectangle and the failure rows with what survives them.
#include <string>
#include <vector>

#include "GfxModuleRig.h"

namespace {

using namespace ::qn::test;

// Reads the named properties of `o` as one line: arrays as [length], null as null, objects by class name.
constexpr const char* kReader =
    "function rd(o, fs) { return fs.split(',').map(function(f) { var v = o[f];"
    " if (Array.isArray(v)) return '[' + v.length + ']'; if (v === null) return 'null';"
    " if (typeof v === 'object') return v.constructor.name; return String(v); }).join(','); }"
    "function setAll(o, fs, x) { fs.split(',').forEach(function(f) { if (typeof o[f] === 'number') o[f] = x; }); }";

// One record class with what script must see on a new instance. The first test walks the whole
// table; later tests pick single rows by position.
struct ClassRow {
  const char* cls;
  // Comma-joined without spaces, since the script splits it at the commas, and in accessor order,
  // since it is compared with the prototype's own getter names.
  const char* fields;
  // What rd() prints for these fields, entry by entry: [n] is an array of length n, null an empty
  // reference, and a class name stands for a nested record. For BlendState, "0,0,Color,[1]" says
  // that a new one already holds one target.
  const char* defaults;
  // False for ResourceRange and FormatInfo, whose prototypes have no "copy"; the copy check is
  // skipped for them.
  bool hasCopy;
};

// Other tests index this table: 1 is DepthStencilAttachment, 5 ResourceRange, 11 RasterizerState,
// 12 DepthStencilState and 13 BlendTarget. Inserting a row before one of these shifts the numbers;
// adding at the end does not.
const ClassRow kClasses[] = {
    {"ColorAttachment", "format,sampleCount,loadOp,storeOp,barrier", "0,1,1,0,null", true},
    {"DepthStencilAttachment", "format,sampleCount,depthLoadOp,depthStoreOp,stencilLoadOp,stencilStoreOp,barrier",
     "0,1,1,0,1,0,null", true},
    {"SubpassInfo",
     "inputs,colors,resolves,preserves,depthStencil,depthStencilResolve,shadingRate,depthResolveMode,"
     "stencilResolveMode",
     "[0],[0],[0],[0],4294967295,4294967295,4294967295,0,0", true},
    {"SubpassDependency", "srcSubpass,dstSubpass,generalBarrier,prevAccesses,nextAccesses", "0,0,null,0,0", true},
    {"RenderPassInfo", "colorAttachments,depthStencilAttachment,depthStencilResolveAttachment,subpasses,dependencies",
     "[0],DepthStencilAttachment,DepthStencilAttachment,[0],[0]", true},
    {"ResourceRange", "width,height,depthOrArraySize,firstSlice,numSlices,mipLevel,levelCount,basePlane,planeCount",
     "0,0,0,0,0,0,0,0,0", false},
    {"GeneralBarrierInfo", "prevAccesses,nextAccesses,type,_padding", "0,0,0,0", true},
    {"TextureBarrierInfo", "prevAccesses,nextAccesses,type,range,discardContents,srcQueue,dstQueue",
     "0,0,0,ResourceRange,0,null,null", true},
    {"BufferBarrierInfo", "prevAccesses,nextAccesses,type,offset,size,discardContents,srcQueue,dstQueue",
     "0,0,0,0,0,0,null,null", true},
    {"FramebufferInfo", "renderPass,colorTextures,depthStencilTexture,depthStencilResolveTexture", "null,[0],null,null",
     true},
    {"InputState", "attributes", "[0]", true},
    {"RasterizerState",
     "isDiscard,polygonMode,shadeModel,cullMode,isFrontFaceCCW,depthBiasEnabled,depthBias,depthBiasClamp,"
     "depthBiasSlop,isDepthClip,isMultisample,lineWidth",
     "0,0,0,2,1,0,0,0,0,1,0,1", true},
    {"DepthStencilState",
     "depthTest,depthWrite,depthFunc,stencilTestFront,stencilFuncFront,stencilReadMaskFront,stencilWriteMaskFront,"
     "stencilFailOpFront,stencilZFailOpFront,stencilPassOpFront,stencilRefFront,stencilTestBack,stencilFuncBack,"
     "stencilReadMaskBack,stencilWriteMaskBack,stencilFailOpBack,stencilZFailOpBack,stencilPassOpBack,stencilRefBack",
     "1,1,1,0,7,4294967295,4294967295,1,1,1,1,0,7,4294967295,4294967295,1,1,1,1", true},
    {"BlendTarget", "blend,blendSrc,blendDst,blendEq,blendSrcAlpha,blendDstAlpha,blendAlphaEq,blendColorMask",
     "0,1,0,0,1,0,0,15", true},
    {"BlendState", "isA2C,isIndepend,blendColor,targets", "0,0,Color,[1]", true},
    {"PipelineStateInfo",
     "shader,pipelineLayout,renderPass,inputState,rasterizerState,depthStencilState,blendState,primitive,"
     "dynamicStates,bindPoint,subpass",
     "null,null,null,InputState,RasterizerState,DepthStencilState,BlendState,7,0,0,0", true},
    {"CommandBufferInfo", "queue,type", "null,0", true},
    {"QueueInfo", "type", "0", true},
    {"QueryPoolInfo", "type,maxQueryObjects,forceWait", "0,32767,true", true},
    {"FormatInfo", "name,size,count,type,hasAlpha,hasDepth,hasStencil,isCompressed", ",0,0,0,false,false,false,false",
     false},
    {"MemoryStatus", "bufferSize,textureSize", "0,0", true},
    {"DynamicStencilStates", "writeMask,compareMask,reference", "0,0,0", true},
    {"DynamicStates",
     "viewport,scissor,blendConstant,lineWidth,depthBiasConstant,depthBiasClamp,depthBiasSlope,depthMinBounds,"
     "depthMaxBounds,stencilStatesFront,stencilStatesBack",
     "Viewport,Object,Color,1,0,0,0,0,0,DynamicStencilStates,DynamicStencilStates", true},
};

TEST_F(GfxModuleTest, StateDescriptionDefaultsOfANewObjectAndOfACopyFromNothing) {
  // Defines rd and setAll as script globals. It has to run before the first script that calls
  // them, which is why each test that uses them starts with it.
  run(kReader);
  for (const auto& r : kClasses) {
    const std::string cls = r.cls;
    const std::string fields = r.fields;
    // `var o` makes a global, so the checks further down in the loop work on this same object.
    EXPECT_EQ(str("var o = new gfx." + cls + "(); rd(o, '" + fields + "')"), r.defaults) << cls;
    // Exactly the listed accessors, in order, then the methods.
    EXPECT_EQ(str("Object.getOwnPropertyNames(gfx." + cls + ".prototype).filter(function(n) {"
                  " var d = Object.getOwnPropertyDescriptor(gfx." + cls + ".prototype, n); return !!d.get; }).join(',')"),
              fields)
        << cls;
    // Compared in both directions, so a "copy" that appears on a class marked false fails as well.
    EXPECT_EQ(yes("typeof o.copy === 'function'"), r.hasCopy) << cls;
    if (!r.hasCopy) continue;
    // A copy from an empty object gives the defaults again, whatever the record held, and returns itself.
    EXPECT_EQ(str("setAll(o, '" + fields + "', 3); var back = o.copy({}); (back === o) + ' ' + rd(o, '" + fields + "')"),
              std::string("true ") + r.defaults)
        << cls;
  }
  // Nested records hold their own defaults too.
  EXPECT_EQ(str("var p = new gfx.RenderPassInfo(); rd(p.depthStencilResolveAttachment, '" +
                std::string(kClasses[1].fields) + "')"),
            kClasses[1].defaults);
  // Follows the nested records one level down. The viewport's maxDepth is the one value here that
  // is not zero, and the scissor is read like the others although it is a plain object and not a
  // wrapper.
  EXPECT_EQ(str("var d = new gfx.DynamicStates(); rd(d.viewport, 'left,top,width,height,minDepth,maxDepth') + ' ' +"
                " rd(d.scissor, 'x,y,width,height') + ' ' + rd(d.blendConstant, 'x,y,z,w')"),
            "0,0,0,0,0,1 0,0,0,0 0,0,0,0");
  // Row 13 is BlendTarget: the single target of a new BlendState must equal a BlendTarget
  // constructed by itself.
  EXPECT_EQ(str("var b = new gfx.BlendState(); rd(b.targets[0], '" + std::string(kClasses[13].fields) + "')"),
            kClasses[13].defaults);
  // Row 11 is RasterizerState. The trailing " 1" is the length of the target list, two levels
  // below the pipeline description.
  EXPECT_EQ(str("var ps = new gfx.PipelineStateInfo(); rd(ps.rasterizerState, '" + std::string(kClasses[11].fields) +
                "') + ' ' + ps.blendState.targets.length"),
            std::string(kClasses[11].defaults) + " 1");
}

// Every number field set from script lands in the native record: the record is copied out to C++, handed
// back as a new wrapper over that copy and read again.
class GfxStateRecordsTest : public GfxModuleTest {
 protected:
  // Sets field i of the listed fields to value(i), copies the record into a native T, wraps the native T
  // again and reads it back: the line read from the new wrapper.
  template <typename T>
  std::string roundTrip(const std::string& cls, const std::string& fields, const std::string& valueOf) {
    // Done here so that a test calling roundTrip needs no setup of its own.
    run(kReader);
    // valueOf is script text evaluated once per field, with the name f and the position i in
    // scope. With "i + 2" the third field has i = 2 and gets 4.
    se::Value v = run("(function() { var o = new gfx." + cls + "(); '" + fields +
                      "'.split(',').forEach(function(f, i) { o[f] = " + valueOf + "; }); return o; })()");
    T record;
    // From here on the values live in a C++ record, so a field that the conversion skipped would
    // read back as its default.
    EXPECT_TRUE(sevalue_to_native(v, &record, nullptr)) << cls;
    se::Value back;
    EXPECT_TRUE(native_ptr_to_sevalue(&record, &back, nullptr)) << cls;
    // rd() runs in script and needs a name for the wrapper, hence the temporary global.
    engine->getGlobalObject()->setProperty("back", back);
    std::string out = str("rd(back, '" + fields + "')");
    // The wrapper is a view of the local `record`, so script must give up its reference before
    // this function returns and the record is gone.
    run("back = undefined;");
    collectAll();
    return out;
  }
};

// Different values per field reveal swapped fields, which equal values would hide. ColorAttachment
// gets format 2, sampleCount 3, loadOp 4 and storeOp 5. References, lists and nested records are
// left out of the field strings because the loop assigns a number to each name.
TEST_F(GfxStateRecordsTest, NumberFieldsRoundTripThroughTheNativeRecord) {
  // Field i gets i + 2; enumerations and unsigned fields alike.
  const std::string plus2 = "i + 2";
  EXPECT_EQ(roundTrip<qn::gfx::ColorAttachment>("ColorAttachment", "format,sampleCount,loadOp,storeOp", plus2),
            "2,3,4,5");
  EXPECT_EQ(roundTrip<qn::gfx::DepthStencilAttachment>(
                "DepthStencilAttachment", "format,sampleCount,depthLoadOp,depthStoreOp,stencilLoadOp,stencilStoreOp", plus2),
            "2,3,4,5,6,7");
  EXPECT_EQ(roundTrip<qn::gfx::SubpassInfo>(
                "SubpassInfo", "depthStencil,depthStencilResolve,shadingRate,depthResolveMode,stencilResolveMode", plus2),
            "2,3,4,5,6");
  EXPECT_EQ(roundTrip<qn::gfx::SubpassDependency>("SubpassDependency", "srcSubpass,dstSubpass,prevAccesses,nextAccesses",
                                                  plus2),
            "2,3,4,5");
  // Row 5 can be used whole, since ResourceRange has nothing but number fields.
  EXPECT_EQ(roundTrip<qn::gfx::ResourceRange>(
                "ResourceRange", std::string(kClasses[5].fields), plus2),
            "2,3,4,5,6,7,8,9,10");
  EXPECT_EQ(roundTrip<qn::gfx::GeneralBarrierInfo>("GeneralBarrierInfo", "prevAccesses,nextAccesses,type,_padding", plus2),
            "2,3,4,5");
  EXPECT_EQ(roundTrip<qn::gfx::TextureBarrierInfo>("TextureBarrierInfo", "prevAccesses,nextAccesses,type,discardContents",
                                                   plus2),
            "2,3,4,5");
  EXPECT_EQ(roundTrip<qn::gfx::BufferBarrierInfo>(
                "BufferBarrierInfo", "prevAccesses,nextAccesses,type,offset,size,discardContents", plus2),
            "2,3,4,5,6,7");
  // Whole row again, mixing flags, enumerations and floats. The flags come back as 2 or 3 and not
  // as 1, so they are stored as numbers and not reduced to true or false.
  EXPECT_EQ(roundTrip<qn::gfx::RasterizerState>("RasterizerState", kClasses[11].fields, plus2),
            "2,3,4,5,6,7,8,9,10,11,12,13");
  EXPECT_EQ(roundTrip<qn::gfx::DepthStencilState>("DepthStencilState", kClasses[12].fields, plus2),
            "2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
  EXPECT_EQ(roundTrip<qn::gfx::BlendTarget>("BlendTarget", kClasses[13].fields, plus2), "2,3,4,5,6,7,8,9");
  EXPECT_EQ(roundTrip<qn::gfx::BlendState>("BlendState", "isA2C,isIndepend", plus2), "2,3");
  EXPECT_EQ(roundTrip<qn::gfx::PipelineStateInfo>("PipelineStateInfo", "primitive,dynamicStates,bindPoint,subpass", plus2),
            "2,3,4,5");
  EXPECT_EQ(roundTrip<qn::gfx::CommandBufferInfo>("CommandBufferInfo", "type", plus2), "2");
  EXPECT_EQ(roundTrip<qn::gfx::QueueInfo>("QueueInfo", "type", plus2), "2");
  EXPECT_EQ(roundTrip<qn::gfx::QueryPoolInfo>("QueryPoolInfo", "type,maxQueryObjects", plus2), "2,3");
  EXPECT_EQ(roundTrip<qn::gfx::MemoryStatus>("MemoryStatus", "bufferSize,textureSize", plus2), "2,3");
  EXPECT_EQ(roundTrip<qn::gfx::DynamicStencilStates>("DynamicStencilStates", "writeMask,compareMask,reference", plus2),
            "2,3,4");
  // Halves and not plus2: an integer field would drop the fraction, and x.5 is exact in binary, so
  // no rounding enters the comparison.
  EXPECT_EQ(roundTrip<qn::gfx::DynamicStates>(
                "DynamicStates",
                "lineWidth,depthBiasConstant,depthBiasClamp,depthBiasSlope,depthMinBounds,depthMaxBounds", "i + 0.5"),
            "0.5,1.5,2.5,3.5,4.5,5.5");
  // Booleans and the float narrowing.
  EXPECT_EQ(roundTrip<qn::gfx::QueryPoolInfo>("QueryPoolInfo", "forceWait", "0"), "false");
  // 0.1 has no exact binary form. The nearest float, printed as a double, is 0.10000000149011612,
  // so this text proves single-precision storage in both fields.
  EXPECT_EQ(roundTrip<qn::gfx::RasterizerState>("RasterizerState", "lineWidth,depthBias", "0.1"),
            "0.10000000149011612,0.10000000149011612");
}

// The same input reads back differently by kind: -1 gives 4294967295 in an unsigned field and -1
// in an enumeration. prevAccesses set to 2147483648 comes back as -2147483648, so an enumeration
// wraps at 32 bits, whereas a plain int32 field saturates.
TEST_F(GfxModuleTest, NumberKindsWrapSignAndNarrow) {
  const struct {
    // Evaluated in order as globals: the rows that begin with "t." reuse the barrier made by the
    // row before them, and `f` is used again after the loop.
    const char* code;
    const char* expected;
  } rows[] = {
      // uint32 fields read back unsigned, enumerations signed.
      {"var s = new gfx.SubpassInfo(); s.depthStencil = -1; s.depthStencil", "4294967295"},
      {"var d = new gfx.SubpassDependency(); d.prevAccesses = 2147483648; d.prevAccesses", "-2147483648"},
      {"var m = new gfx.MemoryStatus(); m.bufferSize = -1; m.bufferSize", "4294967295"},
      {"var q = new gfx.QueueInfo(); q.type = -1; q.type", "-1"},
      {"var g = new gfx.GeneralBarrierInfo(); g._padding = 7; g.type = -1; g._padding + ',' + g.type", "7,-1"},
      {"var b = new gfx.BufferBarrierInfo(); b.offset = -1; b.offset", "4294967295"},
      {"var r = new gfx.RasterizerState(); r.cullMode = -1; r.cullMode", "-1"},
      {"var z = new gfx.DepthStencilState(); z.stencilReadMaskBack = -1; z.stencilReadMaskBack", "4294967295"},
      {"var l = new gfx.DynamicStates(); l.lineWidth = 0.1; l.lineWidth", "0.10000000149011612"},
      {"var s2 = new gfx.SubpassInfo(); s2.shadingRate = '12'; s2.shadingRate", "12"},
      // The 64-bit field: booleans count, fractions truncate, all bits set reads back -1.
      {"var t = new gfx.TextureBarrierInfo(); t.discardContents = true; t.discardContents", "1"},
      {"t.discardContents = 5.9; t.discardContents", "5"},
      {"t.discardContents = null; t.discardContents", "0"},
      {"t.discardContents = -1; t.discardContents", "-1"},
      {"var f = new gfx.FormatInfo(); f.name = 3; f.name", "3"},
  };
  for (const auto& r : rows) {
    clearLog();
    // Runs the code once and stores its value; putting the code inside String(...) would not work
    // for rows made of several statements.
    engine->getGlobalObject()->setProperty("result", run(r.code));
    EXPECT_EQ(str("String(result)"), r.expected) << r.code;
    EXPECT_EQ(lines(), Lines{}) << r.code;
  }
  // Beyond the safe range the bridge warns as it hands the Number over.
  clearLog();
  // 2n ** 60n is 1152921504606846976. It lies beyond 2^53, but as a power of two it converts to a
  // double exactly, so the equality holds while the range warning is still logged.
  EXPECT_EQ(num("var w = new gfx.BufferBarrierInfo(); w.discardContents = 2n ** 60n; w.discardContents"),
            1152921504606846976.0);
  bool warned = false;
  // Looks for the text anywhere in the log, so the wording and number of surrounding lines do not
  // matter.
  for (const auto& l : lines()) warned = warned || l.find("int64 value is out of range for double") != std::string::npos;
  EXPECT_TRUE(warned);
  // A text field given a boolean empties and fails.
  clearLog();
  // `f` comes from the last table row and holds "3". A text field differs from a number field
  // here: the refused value wipes the old text, where a number field would keep what it had.
  EXPECT_EQ(str("f.name = true; f.name"), "");
  EXPECT_EQ(lines(), failure("js_qn_gfx_FormatInfo_name_set"));
}

// Nested records are views: the same object on each read, writes reach the parent, and the parent lives on
// while a view does.
TEST_F(GfxModuleTest, NestedRecordsAreViewsThatKeepTheirParentAlive) {
  const struct {
    // Constructed afresh for each row, then dropped so that the view alone keeps it alive.
    const char* parent;
    const char* field;
    const char* cls;
    // A number field of the nested record, written through the view to see where the write lands.
    const char* member;
  } rows[] = {
      {"RenderPassInfo", "depthStencilAttachment", "DepthStencilAttachment", "depthLoadOp"},
      {"RenderPassInfo", "depthStencilResolveAttachment", "DepthStencilAttachment", "stencilStoreOp"},
      {"TextureBarrierInfo", "range", "ResourceRange", "mipLevel"},
      {"BlendState", "blendColor", "Color", "z"},
      {"PipelineStateInfo", "rasterizerState", "RasterizerState", "cullMode"},
      {"PipelineStateInfo", "depthStencilState", "DepthStencilState", "depthFunc"},
      {"PipelineStateInfo", "blendState", "BlendState", "isA2C"},
      {"DynamicStates", "viewport", "Viewport", "width"},
      {"DynamicStates", "blendConstant", "Color", "w"},
      {"DynamicStates", "stencilStatesFront", "DynamicStencilStates", "reference"},
      {"DynamicStates", "stencilStatesBack", "DynamicStencilStates", "compareMask"},
  };
  for (const auto& r : rows) {
    const std::string p = r.parent;
    const std::string f = r.field;
    const std::string m = r.member;
    // The twin is what proves the write: copying par reads its native record, so twin shows 2 only
    // if v.member = 2 reached the parent's memory and did not stay on the view.
    EXPECT_EQ(str("var par = new gfx." + p + "(); var v = par." + f + "; v." + m + " = 2;"
                  " var twin = new gfx." + p + "(); twin.copy(par);"
                  " [v === par." + f + ", v instanceof gfx." + r.cls + ", v !== par, twin." + f + "." + m + "].join(',')"),
              "true,true,true,2")
        << p << "." << f;
    // The parent goes from script; the view keeps it, and writes through it still land.
    run("par = null; twin = null;");
    // par and twin were set to null just before, leaving v as the only name in script that leads
    // to the parent. The write on the next line would otherwise go to freed memory.
    collectAll();
    EXPECT_EQ(num("v." + m + " = 3; v." + m), 3) << p << "." << f;
    // Releases this row's view, so that the parent can be collected before the next row reuses the
    // same names.
    run("v = null;");
    collectAll();
  }
  // The viewport shares the dynamic states' address: two objects, one per class; "copy" still answers with
  // the dynamic states' own object.
  EXPECT_TRUE(yes("var ds = new gfx.DynamicStates(); var vp = ds.viewport; vp.width = 800;"
                  " ds.copy(ds) === ds && vp !== ds && ds.viewport === vp && ds.viewport.width === 800"));
  // Setters convert into the field: a record whole, a plain object only what it carries.
  EXPECT_EQ(str("var rp = new gfx.RenderPassInfo(); var dsa = new gfx.DepthStencilAttachment(); dsa.format = 9;"
                " rp.depthStencilAttachment = dsa; rp.depthStencilAttachment = {stencilStoreOp: 1};"
                " [rp.depthStencilAttachment.format, rp.depthStencilAttachment.stencilStoreOp,"
                " rp.depthStencilAttachment.depthLoadOp].join(',')"),
            "9,1,1");
  // A setter merges but "copy" does not: format was 9 after the setters above and is 0 here,
  // because "copy" begins from a default RenderPassInfo and applies just the named stencilStoreOp.
  EXPECT_EQ(str("rp.copy({depthStencilAttachment: {stencilStoreOp: 1}}); [rp.depthStencilAttachment.format,"
                " rp.depthStencilAttachment.stencilStoreOp].join(',')"),
            "0,1");
  // The wrapped record sets 4, 5 and 6; the plain object then changes reference alone, giving
  // 4,5,3.
  EXPECT_EQ(str("var ds2 = new gfx.DynamicStates(); var st = new gfx.DynamicStencilStates(); st.writeMask = 4;"
                " st.compareMask = 5; st.reference = 6; ds2.stencilStatesBack = st; ds2.stencilStatesBack = {reference: 3};"
                " [ds2.stencilStatesBack.writeMask, ds2.stencilStatesBack.compareMask, ds2.stencilStatesBack.reference].join(',')"),
            "4,5,3");
  // The range's width is 4 before the copy and 0 after it. The nested object is filled over a
  // default range, not over the current one.
  EXPECT_EQ(str("var tb = new gfx.TextureBarrierInfo(); tb.range = {levelCount: 2}; tb.range.width = 4;"
                " tb.copy({range: {levelCount: 2}}); [tb.range.width, tb.range.levelCount].join(',')"),
            "0,2");
}

TEST_F(GfxModuleTest, RecordListsCopyBothWaysWithFailingElementsLoggedAndKept) {
  run(kReader);
  // Assigned lists convert into the entries in place: kept entries keep what the element lacks.
  EXPECT_EQ(str("var rp = new gfx.RenderPassInfo(); rp.colorAttachments = [{format: 35}, {format: 35}];"
                " rp.colorAttachments = [{loadOp: 0}]; var c = rp.colorAttachments;"
                " c.length + ':' + rd(c[0], 'format,loadOp')"),
            "1:35,0");
  // The same one-element list as above, assigned to a fresh record. There is no old entry to
  // convert into, so format is the default 0, whereas rp kept 35 from its former first entry.
  EXPECT_EQ(str("var rq = new gfx.RenderPassInfo(); rq.colorAttachments = [{loadOp: 0}];"
                " rd(rq.colorAttachments[0], 'format,loadOp')"),
            "0,0");
  // Each read is a new array of new objects over copies that outlive their record.
  EXPECT_EQ(str("var a = rp.colorAttachments, b = rp.colorAttachments; a[0].loadOp = 2;"
                " [a !== b, a[0] !== b[0], b[0].loadOp, rp.colorAttachments[0].loadOp, a[0] instanceof gfx.ColorAttachment].join(',')"),
            "true,true,0,0,true");
  // Reads the list twice and then drops the record, setting up the check that the entries do not
  // depend on it.
  EXPECT_EQ(str("var bs = new gfx.BlendState(); bs.targets = [{blend: 1}, {blendSrc: 2}]; var t1 = bs.targets;"
                " var t2 = bs.targets; bs = null; '' + (t1[0] !== t2[0])"),
            "true");
  // bs is unreachable by now. If the arrays held views of its list and not copies, the reads below
  // would use freed memory.
  collectAll();
  // t1[0] was assigned {blend: 1} and shows the default blendSrc 1; t2[1] was assigned {blendSrc:
  // 2} and shows the default blend 0.
  EXPECT_EQ(str("rd(t1[0], 'blend,blendSrc') + ' ' + rd(t2[1], 'blend,blendSrc')"), "1,1 0,2");
  // A failing element is reported with its index; its other properties still apply and the list converts.
  clearLog();
  // inputs is given an object where a list is needed. That property fails and stays empty, while
  // colors and depthStencil of the same element are applied, hence "0,1,4".
  EXPECT_EQ(str("var sp = new gfx.RenderPassInfo(); sp.subpasses = [{inputs: {}, colors: [1], depthStencil: 4}];"
                " var s0 = sp.subpasses[0]; s0.inputs.length + ',' + s0.colors + ',' + s0.depthStencil"),
            "0,1,4");
  // The inner list reports first, then the outer list with the element's index. No setter failure
  // follows, because the outer list as a whole still converts.
  EXPECT_EQ(lines(), (Lines{"E/ [warn] failed to convert to qnstd::vector",
                            "E/ vector N2qn3gfx11SubpassInfoE convert error at 0"}));
  // Non-object elements: logged, left at their defaults.
  clearLog();
  // The entries keep their places: four elements in, four out, with the three unusable ones at
  // srcSubpass 0. A wrapper of another class counts as unusable too.
  EXPECT_EQ(str("var dp = new gfx.RenderPassInfo(); dp.dependencies = [{srcSubpass: 1}, 5, null, new gfx.Size()];"
                " dp.dependencies.map(function(d) { return d.srcSubpass; }).join(',')"),
            "1,0,0,0");
  EXPECT_EQ(lines(), (Lines{"E/ vector N2qn3gfx17SubpassDependencyE convert error at 1",
                            "E/ vector N2qn3gfx17SubpassDependencyE convert error at 2",
                            "E/ vector N2qn3gfx17SubpassDependencyE convert error at 3"}));
  // Non-arrays are refused and keep the list; null empties it.
  const struct {
    // An expression naming the list. The objects dp and rp come from the statements above, the
    // others from the setup just below.
    const char* target;
    const char* binding;
  } lists[] = {
      {"dp.dependencies", "js_qn_gfx_RenderPassInfo_dependencies_set"},
      {"rp.colorAttachments", "js_qn_gfx_RenderPassInfo_colorAttachments_set"},
      {"bsx.targets", "js_qn_gfx_BlendState_targets_set"},
      {"inp.attributes", "js_qn_gfx_InputState_attributes_set"},
      {"fb.colorTextures", "js_qn_gfx_FramebufferInfo_colorTextures_set"},
  };
  // Gives the remaining targets something to lose, so that a refused value can be told from one
  // that emptied the list.
  run("var bsx = new gfx.BlendState(); var inp = new gfx.InputState(); inp.attributes = [{name: 'a'}];"
      " var fb = new gfx.FramebufferInfo(); fb.colorTextures = [null, undefined];");
  for (const auto& l : lists) {
    const std::string target = l.target;
    // Read per target, as the lengths differ: dp has four dependencies, bsx the one target it was
    // constructed with.
    const std::string before = str("String(" + target + ".length)");
    // Uint32Array is refused for these lists, although the number lists further down accept it.
    for (const char* value : {"{}", "new Uint32Array(2)", "5"}) {
      clearLog();
      run(target + " = " + value + ";");
      EXPECT_EQ(str("String(" + target + ".length)"), before) << target << " = " << value;
      // Two layers again: the warning of the list conversion, then the failure lines of the setter
      // that asked for it.
      EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure(l.binding)}))
          << target << " = " << value;
    }
    clearLog();
    // null is accepted as an empty list, and nothing may be logged; the log was cleared just
    // before.
    EXPECT_EQ(num(target + " = null; " + target + ".length"), 0) << target;
    EXPECT_EQ(lines(), Lines{}) << target;
  }
  // Index lists take arrays and typed arrays by the unsigned rule.
  EXPECT_EQ(str("var si = new gfx.SubpassInfo(); si.colors = new Uint32Array([3, 5]); var x = si.colors.join(',');"
                " si.colors = [0, 1.9, -1]; x + ' ' + si.colors.join(',')"),
            "3,5 0,1,4294967295");
  clearLog();
  // Inside "copy" a bad list fails the whole call and the 7 survives. Compare the subpass element
  // above, where the same kind of mistake cost just the one property.
  EXPECT_EQ(str("si.colors = [7]; si.copy({colors: {}}); si.colors.join(',')"), "7");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_gfx_SubpassInfo_copy")}));
}

TEST_F(GfxModuleTest, ResetOperationsAndTheBlendTargetList) {
  run(kReader);
  // "reset" restores every construction value.
  const struct {
    // 11, 12 and 13 are RasterizerState, DepthStencilState and BlendTarget. The numbers have to
    // follow if the table is rearranged.
    int row;  // in kClasses
  } resets[] = {{11}, {12}, {13}};
  for (const auto& r : resets) {
    const ClassRow& c = kClasses[r.row];
    // setAll puts 9 into the number fields, so a field that "reset" forgot shows up as 9. "reset"
    // itself returns undefined, unlike "copy", which returns the record.
    EXPECT_EQ(str("var o = new gfx." + std::string(c.cls) + "(); setAll(o, '" + c.fields + "', 9); var res = o.reset();"
                  " (res === undefined) + ' ' + rd(o, '" + c.fields + "')"),
              std::string("true ") + c.defaults)
        << c.cls;
  }
  // The list held three targets and goes back to the single one it is constructed with; the nested
  // colour is restored as well.
  EXPECT_EQ(str("var b = new gfx.BlendState(); b.isA2C = 1; b.blendColor.x = 1; b.targets = [{}, {}, {blend: 1}];"
                " b.reset(); rd(b, 'isA2C,isIndepend,targets') + ' ' + rd(b.blendColor, 'x,y,z,w') + ' ' +"
                " rd(b.targets[0], 'blend')"),
            "0,0,[1] 0,0,0,0 0");
  // "setTarget" grows with defaults, replaces (never merges) and takes the index truncated.
  EXPECT_EQ(str("var s = new gfx.BlendState(); s.setTarget(3, {blend: 1}); var t = s.targets;"
                " t.length + ' ' + rd(t[1], 'blend,blendSrc') + ' ' + rd(t[3], 'blend,blendSrc,blendColorMask')"),
            "4 0,1 1,1,15");
  // Target 3 had blend 1 and reads 0 afterwards, because the new description replaces it instead
  // of merging. Index 1.9 is cut to 1. The length stays 4, since both indices already exist.
  EXPECT_EQ(str("s.setTarget(3, {blendSrc: 2}); s.setTarget(1.9, {blendDst: 4}); var u = s.targets;"
                " u.length + ' ' + rd(u[3], 'blend,blendSrc') + ' ' + rd(u[1], 'blendDst')"),
            "4 0,2 4");
  // A wrapped BlendTarget works like a plain object. The 3 stored here in target 0 is what the
  // refusal loop below looks for.
  EXPECT_EQ(str("var bt = new gfx.BlendTarget(); bt.blendEq = 3; s.setTarget(0, bt); String(s.targets[0].blendEq)"), "3");
  // Refused indices and arguments change nothing.
  const struct {
    const char* call;
    // An index outside 0 to 31 adds a warning naming it before the failure lines; a bad
    // description or unreadable index gives the failure lines alone, and a wrong argument count
    // has its own message. 4294967298 shows why the index is read as signed: it saturates to
    // 2147483647 and is refused, whereas wrapping would turn it into the valid index 2.
    Lines expected;
  } refused[] = {
      {"s.setTarget(-1, {blend: 1})",
       cat({{"E/ [warn] blend target index -1 refused: outside 0 to 31"}, failure("js_qn_gfx_BlendState_setTarget")})},
      {"s.setTarget(32, {blend: 1})",
       cat({{"E/ [warn] blend target index 32 refused: outside 0 to 31"}, failure("js_qn_gfx_BlendState_setTarget")})},
      {"s.setTarget(4294967296 + 2, {blend: 1})",  // the signed rule saturates
       cat({{"E/ [warn] blend target index 2147483647 refused: outside 0 to 31"},
            failure("js_qn_gfx_BlendState_setTarget")})},
      {"s.setTarget(1, 5)", failure("js_qn_gfx_BlendState_setTarget")},
      {"s.setTarget(1, new gfx.Color())", failure("js_qn_gfx_BlendState_setTarget")},
      {"s.setTarget('x', {})", failure("js_qn_gfx_BlendState_setTarget")},
      {"s.setTarget(1)",
       {"[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 1, was expecting 2",
        "E/ [ERROR] Failed to invoke js_qn_gfx_BlendState_setTarget"}},
      {"s.reset(1)",
       {"[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 1, was expecting 0",
        "E/ [ERROR] Failed to invoke js_qn_gfx_BlendState_reset"}},
      {"s.destroy(1)",
       {"[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 1, was expecting 0",
        "E/ [ERROR] Failed to invoke js_qn_gfx_BlendState_destroy"}},
      {"new gfx.RasterizerState().reset(0)",
       {"[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 1, was expecting 0",
        "E/ [ERROR] Failed to invoke js_qn_gfx_RasterizerState_reset"}},
  };
  for (const auto& r : refused) {
    clearLog();
    // Runs after clearLog(), and the log is compared before the state is read, so the expected
    // lines belong to this call alone.
    run(r.call + std::string(";"));
    EXPECT_EQ(lines(), r.expected) << r.call;
    // "4 3 0" is the list length, blendEq of target 0 and blend of target 2. Target 2 is watched
    // because a wrapped index 4294967298 would have written blend 1 there.
    EXPECT_EQ(str("var w = s.targets; w.length + ' ' + rd(w[0], 'blendEq') + ' ' + rd(w[2], 'blend')"), "4 3 0")
        << r.call;
    // Puts target 2 back to its defaults, so that one failing row does not make the later rows
    // fail with it.
    run("s.setTarget(2, {});");
  }
  // "destroy" changes nothing.
  EXPECT_EQ(str("s.isIndepend = 1; s.destroy(); rd(s, 'isIndepend,targets')"), "1,[4]");
  // Through the pipeline state's view the parent's list grows, and "reset" restores the parent's record.
  EXPECT_EQ(str("var ps = new gfx.PipelineStateInfo(); ps.blendState.setTarget(2, {blend: 1});"
                " ps.rasterizerState.cullMode = 0; var n = ps.blendState.targets.length + ',' + ps.rasterizerState.cullMode;"
                " ps.rasterizerState.reset(); var twin = new gfx.PipelineStateInfo(); twin.copy(ps);"
                " n + ' ' + twin.blendState.targets.length + ',' + twin.rasterizerState.cullMode"),
            "3,0 3,2");
  // "copy" of a blend state takes one default target unless the argument says otherwise.
  EXPECT_EQ(str("s.copy({isA2C: 1}); rd(s, 'isA2C,isIndepend,targets') + ' ' + s.copy({targets: []}).targets.length"),
            "1,0,[1] 0");
  // A failing nested list fails the pipeline state's copy and leaves it unchanged.
  clearLog();
  // subpass: 2 is valid by itself, yet subpass stays 1. The failure lies two levels down, and
  // still nothing of the argument reaches the record.
  EXPECT_EQ(str("ps.subpass = 1; ps.copy({blendState: {targets: {}}, subpass: 2}); ps.subpass + ',' +"
                " ps.blendState.targets.length"),
            "1,3");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_gfx_PipelineStateInfo_copy")}));
}

// The scissor behaves unlike the viewport in the same record: reading it gives a fresh plain
// object and not a view, so a change has to be assigned back to take effect.
TEST_F(GfxModuleTest, ScissorGoesThroughTheRectangleConversion) {
  run(kReader);
  // Writing a.x = 5 reaches neither b nor the record, whose scissor.x still reads 0.
  EXPECT_EQ(str("var d = new gfx.DynamicStates(); var a = d.scissor, b = d.scissor; a.x = 5;"
                " [a !== b, a.constructor === Object, rd(b, 'x,y,width,height'), d.scissor.x].join(' ')"),
            "true true 0,0,0,0 0");
  clearLog();
  // The second assignment names x alone. The field keeps y, width and height from the first,
  // giving 4,2,3,4, although each of the three is reported as missing.
  EXPECT_EQ(str("d.scissor = {x: 1, y: 2, width: 3, height: 4}; d.scissor = {x: 4}; rd(d.scissor, 'x,y,width,height')"),
            "4,2,3,4");
  // Counts lines containing the text, for logs in which the surrounding lines are not the point.
  auto count = [](const Lines& all, const std::string& text) {
    int n = 0;
    for (const auto& l : all) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  // Takes the last three lines, where the binding's own failure report stands after the
  // conversion's messages. A shorter log is returned whole, because end() - 3 would otherwise
  // point before its beginning.
  auto tail3 = [](const Lines& all) { return all.size() < 3 ? all : Lines(all.end() - 3, all.end()); };
  EXPECT_EQ(count(lines(), "is not set"), 3) << "one report per missing property";
  // null and undefined are refused by the setter, unlike inside "copy", where they leave the
  // scissor out.
  for (const char* value : {"5", "null", "undefined"}) {
    clearLog();
    run(std::string("d.scissor = ") + value + ";");
    // Runs before the log is compared, so reading the scissor must not log a line of its own.
    EXPECT_EQ(str("rd(d.scissor, 'x,y,width,height')"), "4,2,3,4") << value;
    EXPECT_EQ(count(lines(), "Convert parameter to Rect failed!"), 1) << value;
    EXPECT_EQ(tail3(lines()), failure("js_qn_gfx_DynamicStates_scissor_set")) << value;
  }
  // A property that is present but undefined is not the same as a missing one: y becomes 0 here
  // and does not keep its 2.
  EXPECT_EQ(str("d.scissor = {x: 4, y: undefined, width: 1, height: 1}; String(d.scissor.y)"), "0");
  // Inside a copy an absent or null scissor is skipped; a number fails it.
  EXPECT_EQ(str("d.copy({lineWidth: 2, scissor: null}); rd(d, 'lineWidth,depthBiasClamp') + ' ' + rd(d.scissor, 'x,y') +"
                " ' ' + d.viewport.maxDepth"),
            "2,0 0,0 1");
  clearLog();
  // lineWidth is still 2 from the copy before, although the refused argument named a valid 3.
  EXPECT_EQ(str("d.copy({lineWidth: 3, scissor: 5}); String(d.lineWidth)"), "2");
  EXPECT_EQ(tail3(lines()), failure("js_qn_gfx_DynamicStates_copy"));
}

// Another class's wrapper is never read as this record: copies, nested setters and list elements refuse it.
TEST_F(GfxModuleTest, WrappersOfAnotherClassAreRefused) {
  const struct {
    const char* code;
    // A field that the refused value would have changed or that could have been disturbed, read
    // once the code has run.
    const char* check;
    // The value from before the refused call. The first row sets cullMode to 0 because the default
    // is 2; a copy that had begun by writing defaults would then be noticed.
    const char* expected;
    const char* binding;
  } rows[] = {
      {"var r = new gfx.RasterizerState(); r.cullMode = 0; r.copy(new gfx.DepthStencilState());", "r.cullMode", "0",
       "js_qn_gfx_RasterizerState_copy"},
      {"var f = new gfx.FramebufferInfo(); f.copy(new gfx.BufferBarrierInfo());", "f.colorTextures.length", "0",
       "js_qn_gfx_FramebufferInfo_copy"},
      {"var p = new gfx.PipelineStateInfo(); p.rasterizerState = new gfx.BlendTarget();", "p.rasterizerState.cullMode", "2",
       "js_qn_gfx_PipelineStateInfo_rasterizerState_set"},
      {"var t = new gfx.TextureBarrierInfo(); t.range = new gfx.Size();", "t.range.width", "0",
       "js_qn_gfx_TextureBarrierInfo_range_set"},
      {"var q = new gfx.QueryPoolInfo(); q.copy(new gfx.QueueInfo());", "q.maxQueryObjects", "32767",
       "js_qn_gfx_QueryPoolInfo_copy"},
      {"var ds = new gfx.DynamicStates(); ds.viewport = 4;", "ds.viewport.maxDepth", "1",
       "js_qn_gfx_DynamicStates_viewport_set"},
      {"var c = new gfx.ColorAttachment(); c.barrier = new gfx.Size();", "String(c.barrier)", "null",
       "js_qn_gfx_ColorAttachment_barrier_set"},
      {"var cb = new gfx.CommandBufferInfo(); cb.queue = 3;", "String(cb.queue)", "null",
       "js_qn_gfx_CommandBufferInfo_queue_set"},
  };
  for (const auto& r : rows) {
    clearLog();
    run(r.code);
    EXPECT_EQ(str("String(" + std::string(r.check) + ")"), r.expected) << r.code;
    // Exactly the failure lines of the one binding: constructing the objects, and reading the
    // check expression just above, must stay silent.
    EXPECT_EQ(lines(), failure(r.binding)) << r.code;
  }
  // Plain objects give null in object fields; null clears.
  EXPECT_TRUE(yes("var ca = new gfx.ColorAttachment(); ca.barrier = {}; var x = ca.barrier; ca.barrier = null;"
                  " x === null && ca.barrier === null"));
}

}  // namespace
