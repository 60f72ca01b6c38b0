// Material property, pipeline-state, pass and technique descriptions driven from script: optional fields,
// the fromGFX/assignToGFX operations against the graphics defaults, maps that merge against maps that
// replace, record fields as views that follow in-place assignment and detach on replacement, the pass and
// technique conversions and the decided rule for "pass".
#include "AssetsModuleRig.h"
#include "core/assets/EffectAsset.h"

namespace {

using namespace ::qn::test;

using PassesTest = AssetsModuleTest;

TEST_F(PassesTest, DescriptionDefaultsIgnoreConstructorArguments) {
  run(kReader);
  EXPECT_EQ(str("rd(new jsb.IPropertyInfo(1, 2), 'type,handleInfo,samplerHash,value,linear,editor')"),
            "0,undefined,undefined,undefined,undefined,{}");
  EXPECT_EQ(str("rd(new jsb.RasterizerStateInfo({cullMode: 1}), 'isDiscard,cullMode,lineWidth')"),
            "undefined,undefined,undefined");
  EXPECT_EQ(str("rd(new jsb.BlendStateInfo(), 'isA2C,isIndepend,blendColor,targets')"),
            "undefined,undefined,undefined,undefined");
  EXPECT_EQ(str("rd(new jsb.IPassInfoFull(), 'program,passIndex,subpassID,defines,priority,switch,properties')"),
            ",0,4294967295,{},undefined,undefined,undefined");
  EXPECT_EQ(str("var f = new jsb.IPassInfoFull(); f.subpassID = undefined; String(f.subpassID)"), "0");
  EXPECT_EQ(str("rd(new jsb.ITechniqueInfo(1), 'passes,name')"), "[],undefined");
}

// fromGFX... set every field from the graphics defaults (an empty plain object); assignToGFX... changes
// neither the description nor the script's graphics object.
TEST_F(PassesTest, FromAndAssignToGraphicsStates) {
  run(kReader);
  EXPECT_EQ(str("var r = new jsb.RasterizerStateInfo(); r.fromGFXRasterizerState({});"
                "rd(r, 'isDiscard,isFrontFaceCCW,depthBiasEnabled,isDepthClip,isMultisample,polygonMode,shadeModel,"
                "cullMode,depthBias,depthBiasClamp,depthBiasSlop,lineWidth')"),
            "false,true,false,true,false,0,0,2,0,0,0,1");
  EXPECT_EQ(str("var d = new jsb.DepthStencilStateInfo(); d.fromGFXDepthStencilState({});"
                "rd(d, 'depthTest,depthWrite,stencilTestFront,stencilTestBack,depthFunc,stencilFuncFront,"
                "stencilReadMaskFront,stencilFailOpFront,stencilRefBack')"),
            "true,true,false,false,1,7,4294967295,1,1");
  EXPECT_EQ(str("var t = new jsb.BlendTargetInfo(); t.fromGFXBlendTarget({blend: 1});"
                "rd(t, 'blend,blendSrc,blendDst,blendEq,blendSrcAlpha,blendDstAlpha,blendAlphaEq,blendColorMask')"),
            "true,1,0,0,1,0,0,15");
  EXPECT_EQ(str("var b = new jsb.BlendStateInfo(); b.fromGFXBlendState({});"
                "rd(b, 'isA2C,isIndepend') + ' ' + b.blendColor.x + ' ' + b.targets.length + ' ' + b.targets[0].blendSrc"),
            "false,false 0 1 1");
  // A record without targets keeps the description's targets.
  EXPECT_EQ(str("b.targets = [{blend: true}, {}]; b.fromGFXBlendState({targets: []}); String(b.targets.length)"), "2");
  // assignTo: nothing changes on either side.
  EXPECT_EQ(str("var gs = new gfx.RasterizerState(); r.cullMode = 0; r.assignToGFXRasterizerState(gs);"
                "gs.cullMode + ' ' + r.cullMode"),
            "2 0");
  clearLog();
  run("r.assignToGFXRasterizerState()");
  EXPECT_NE(lines()[0].find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
  // The native operations write only what is set.
  qn::RasterizerStateInfo info;
  info.cullMode = qn::gfx::CullMode::NONE;
  qn::gfx::RasterizerState rs;
  rs.lineWidth = 3;
  info.assignToGFXRasterizerState(rs);
  EXPECT_EQ(rs.cullMode, qn::gfx::CullMode::NONE);
  EXPECT_EQ(rs.lineWidth, 3.0F);
}

TEST_F(PassesTest, PropertyInfoValuesEditorAndHandles) {
  run(kReader);
  EXPECT_EQ(str("var p = new jsb.IPropertyInfo(); p.value = [1, 'x', 3]; show(p.value)"), "[1 0 3]");
  EXPECT_EQ(str("p.value = 'tex'; show(p.value)"), "tex");
  EXPECT_EQ(str("p.value = 5; show(p.value)"), "undefined");
  EXPECT_EQ(str("p.editor = {a: 1}; p.editor = {b: 'txt', c: [1, 2], d: null}; JSON.stringify(p.editor)").size() > 0,
            true);
  EXPECT_EQ(str("var e = p.editor; e.a + ' ' + e.b + ' ' + e.c.join('|') + ' ' + String(e.d) + ' ' + ('d' in e)"),
            "1 txt 1|2 undefined true");
  EXPECT_EQ(str("p.handleInfo = ['albedo', 4, 2]; show(p.handleInfo)"), "[albedo 4 2]");
  clearLog();
  EXPECT_EQ(str("p.handleInfo = [true, 1, 1]; show(p.handleInfo)"), "[ 1 1]");
  EXPECT_EQ(lines(), failure("js_qn_IPropertyInfo_handleInfo_set"));
  EXPECT_EQ(str("p.handleInfo = ['n']; show(p.handleInfo)"), "[n 0 0]");
  // Targets: plain elements with only what they name; a non-array fails and leaves an empty list.
  EXPECT_EQ(str("var b = new jsb.BlendStateInfo(); b.targets = [{blend: true}];"
                "rd(b.targets[0], 'blend,blendSrc,blendColorMask')"),
            "true,undefined,undefined");
  EXPECT_TRUE(yes("var el = b.targets[0]; el.blend = false; b.targets[0].blend === true"));
  clearLog();
  EXPECT_EQ(str("b.targets = {}; String(b.targets.length)"), "0");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_BlendStateInfo_targets_set")}));
  // The colour view writes through.
  EXPECT_EQ(str("b.blendColor = {x: 0.5}; var bc = b.blendColor; bc.y = 0.25; b.blendColor.x + ' ' + b.blendColor.y"),
            "0.5 0.25");
}

TEST_F(PassesTest, PassRecordsMapsAndViews) {
  run(kReader);
  // Record fields are replaced whole by a fresh record, assigned in place: an earlier view sees the new values.
  EXPECT_EQ(str("var s = new jsb.IPassStates(); s.rasterizerState = {isDiscard: true}; var rv = s.rasterizerState;"
                "s.rasterizerState = {cullMode: 1}; rd(s.rasterizerState, 'isDiscard,cullMode') + ' ' + rv.cullMode"),
            "undefined,1 1");
  EXPECT_EQ(str("rv.cullMode = 0; String(s.rasterizerState.cullMode)"), "0");
  // Unset: the view detaches (keeps its values, stops writing through).
  EXPECT_EQ(str("s.rasterizerState = undefined; rv.cullMode = 2; String(s.rasterizerState) + ' ' + rv.cullMode"),
            "undefined 2");
  // Views keep their owner alive.
  run("var dv = (function() { var o = new jsb.IPassStates(); o.depthStencilState = {depthTest: true};"
      " return o.depthStencilState; })();");
  collectAll();
  EXPECT_TRUE(yes("dv.depthTest === true"));
  // Optional strings.
  clearLog();
  EXPECT_EQ(str("s.phase = true; JSON.stringify(s.phase)"), "\"\"");
  EXPECT_EQ(lines(), failure("js_qn_IPassStates_phase_set"));
  EXPECT_EQ(str("s.phase = 3; s.phase"), "3");
  // defines merge; embeddedMacros replace.
  EXPECT_EQ(str("var f = new jsb.IPassInfoFull(); f.defines = {A: 1}; f.defines = {B: true}; f.defines = {A: null};"
                "f.defines = {X: 2.7}; var df = f.defines; df.A + ' ' + df.B + ' ' + df.X + ' ' + Object.keys(df).length"),
            "1 true 2 3");
  EXPECT_EQ(str("f.embeddedMacros = {A: 1}; f.embeddedMacros = {B: true}; JSON.stringify(f.embeddedMacros)"),
            "{\"B\":true}");
  EXPECT_EQ(str("f.embeddedMacros = {M: null}; String(f.embeddedMacros.M) + ' ' + ('M' in f.embeddedMacros)"),
            "undefined true");
  // The keyword property.
  EXPECT_EQ(str("f.switch = 'USE_X'; f.switch"), "USE_X");
  // properties: entries are views into the description; replacing the map detaches them.
  EXPECT_EQ(str("f.properties = {albedo: {type: 16}}; var pe = f.properties.albedo; pe.type = 17;"
                "String(f.properties.albedo.type)"),
            "17");
  EXPECT_EQ(str("f.properties = {other: {}}; pe.type = 5; String(f.properties.albedo) + ' ' + pe.type"),
            "undefined 5");
  // stateOverrides: a record view.
  EXPECT_EQ(str("f.stateOverrides = {priority: 3}; var so = f.stateOverrides; so.priority = 4;"
                "String(f.stateOverrides.priority)"),
            "4");
}

// The decided rule: the three conversions between the records leave "pass" out; member-wise copies, struct
// converters and script properties carry it.
TEST_F(PassesTest, ConversionsBetweenPassRecordsLeavePassOut) {
  run(kReader);
  EXPECT_EQ(str("var s = new jsb.IPassStates({priority: 2, phase: 'p', pass: 'main', subpass: 'sp'});"
                "rd(s, 'priority,phase,pass,subpass,stage')"),
            "2,p,undefined,sp,undefined");
  EXPECT_EQ(str("var full = new jsb.IPassInfoFull({priority: 5, pass: 'main', phase: 'x'});"
                "rd(full, 'priority,pass,phase,program')"),
            "5,undefined,x,");
  EXPECT_EQ(str("var t = new jsb.IPassStates(); t.pass = 'keep'; t.priority = 1; t.stage = 2;"
                "t.overrides({priority: 5, pass: 'other'}); rd(t, 'priority,pass,stage')"),
            "5,keep,2");
  clearLog();
  tryRun("new jsb.IPassStates(1, 2)");
  EXPECT_NE(lines()[0].find("Illegal arguments for construction of IPassStates"), std::string::npos);
  clearLog();
  run("t.overrides()");
  EXPECT_NE(lines()[0].find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
  // Member-wise copies and the struct converter carry "pass".
  se::Value v = run("var w = new jsb.IPassInfoFull(); w.pass = 'main'; w.program = 'prog'; w");
  qn::IPassInfoFull copy;
  ASSERT_TRUE(qn::kit::fromScript(v, &copy, nullptr, &qn::autobind::kAssetsModule));
  EXPECT_EQ(copy.pass.value_or(""), "main");
  EXPECT_EQ(copy.program, "prog");
  qn::IPassInfoFull again = copy;
  EXPECT_EQ(again.pass.value_or(""), "main");
  EXPECT_EQ(again.passID, 0xFFFFFFFFU);
  EXPECT_FALSE(qn::IPassStates(copy).pass.has_value());
}

TEST_F(PassesTest, TechniquePasses) {
  run(kReader);
  EXPECT_EQ(str("var t = new jsb.ITechniqueInfo(); t.passes = [{program: 'p1'}]; t.passes = [{priority: 1}];"
                "rd(t.passes[0], 'program,priority') + ' ' + t.passes.length"),
            "p1,1 1");
  EXPECT_EQ(str("t.passes = null; String(t.passes.length)"), "0");
  EXPECT_EQ(str("t.passes = [{program: 'a'}, {program: 'b'}]; t.passes = []; String(t.passes.length)"), "0");
  clearLog();
  EXPECT_EQ(str("t.passes = [{program: 'k'}]; t.passes = {}; t.passes[0].program"), "k");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_ITechniqueInfo_passes_set")}));
  EXPECT_EQ(str("var el = t.passes[0]; el.program = 'changed'; t.passes[0].program"), "k");
  // A refused element is reported with its index; the others convert.
  clearLog();
  EXPECT_EQ(str("t.passes = [{program: 'ok'}, {phase: true}]; t.passes.length + ' ' + t.passes[0].program"), "2 ok");
  ASSERT_EQ(lines().size(), 1U);
  EXPECT_NE(lines()[0].find("convert error at 1"), std::string::npos);
}

}  // namespace
