// Passes, pass instances and material instances driven from script over a root on the recording device
// and a program of our own: construction refusals, handles decoded and round trips of uniforms per type,
// overrides reached through the pass bindings, the material instance's rebuild callback and its receiver.
#include <memory>
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"

#include "RecordingDevice.h"
#include "SceneModuleRig.h"
#include "SceneGraphRig.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/PassInstance.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "scene/Pass.h"

namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_pass_test {

template <typename T>
T* nativeOf(const se::Value& v) {
  return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
}

// A program of empty stages with the given uniform blocks.
qn::IShaderInfo programWith(const char* name, uint32_t hash, std::vector<qn::IBlockInfo> blocks) {
  qn::IShaderInfo s;
  s.name = name;
  s.hash = hash;
  s.glsl4.vert = "void main() {}";
  s.glsl4.frag = "void main() {}";
  s.blocks = std::move(blocks);
  return s;
}

qn::IBlockInfo block(uint32_t binding, const char* name, std::vector<qn::gfx::Uniform> members) {
  qn::IBlockInfo b;
  b.binding = binding;
  b.name = name;
  b.members = std::move(members);
  return b;
}

// One program: a block at binding 0 with a vec4, a float, a mat4, an int and a vec2.
qn::IShaderInfo blockProgram() {
  return programWith("script-pass", 4711,
                     {block(0, "Block",
                            {{"u_tint", qn::gfx::Type::FLOAT4, 1},
                             {"u_scale", qn::gfx::Type::FLOAT, 1},
                             {"u_world", qn::gfx::Type::MAT4, 1},
                             {"u_count", qn::gfx::Type::INT, 1},
                             {"u_uv", qn::gfx::Type::FLOAT2, 1}})});
}

class PassBindings : public SceneModuleTest {
 protected:
  void SetUp() override {
    SceneModuleTest::SetUp();
    qn::pipeline::GlobalDSManager::setDescriptorSetLayout();
    rig = std::make_unique<qn::test::RootRig>();
    lib = std::make_unique<qn::ProgramLib>();
    qn::IShaderInfo program = blockProgram();
    lib->define(program);
  }
  void TearDown() override {
    collectAll();
    SceneModuleTest::TearDown();
    lib.reset();
    rig.reset();
  }
  std::unique_ptr<qn::test::RootRig> rig;
  std::unique_ptr<qn::ProgramLib> lib;
};

TEST_F(PassBindings, HandlesDecodeAndConstructionNeedsARoot) {
  struct Decode {
    const char* handle;
    const char* fields;  // type,binding,count,offset
  };
  const Decode decodes[] = {{"(16 << 26) + (2 << 20) + (1 << 12) + 4", "16,2,1,4"},
                            {"4294967295", "63,63,255,4095"},
                            {"-1", "63,63,255,4095"},
                            {"0", "0,0,0,0"}};
  for (const Decode& d : decodes) {
    SCOPED_TRACE(d.handle);
    const std::string h = std::string("(") + d.handle + ")";
    EXPECT_EQ(str("[jsb.Pass.getTypeFromHandle(" + h + "), jsb.Pass.getBindingFromHandle(" + h +
                  "), jsb.Pass.getCountFromHandle(" + h + "), jsb.Pass.getOffsetFromHandle(" + h + ")].join(',')"),
              d.fields);
  }
  EXPECT_EQ(lines(), Lines{});

  // With the process-wide root, or one given; never with a null root or too many arguments.
  se::Value rv;
  ASSERT_TRUE(native_ptr_to_sevalue(rig->root.get(), &rv));
  setGlobal("root", rv);
  se::Value pv = run("globalThis.p = new jsb.Pass(); p");
  ASSERT_NE(nativeOf<qn::scene::Pass>(pv), nullptr);
  EXPECT_EQ(nativeOf<qn::scene::Pass>(pv)->getRoot(), rig->root.get());
  EXPECT_TRUE(yes("p.root === root && new jsb.Pass(root).root === root"));
  run("globalThis.bad = new jsb.Pass(null);");
  EXPECT_EQ(nativeOf<qn::scene::Pass>(run("bad")), nullptr);
  EXPECT_FALSE(lines().empty());
  run("globalThis.bad = new jsb.Pass(root, 1);");
  EXPECT_EQ(nativeOf<qn::scene::Pass>(run("bad")), nullptr);
  const Lines got = lines();
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.front().find("Illegal arguments for construction of Pass"), std::string::npos);
  // Members of a pass object without a native pass do nothing.
  EXPECT_TRUE(yes("bad.getPassID() === undefined"));

  // The fields script sets and reads.
  run("p.setPriority(300);");
  EXPECT_TRUE(yes("p.priority === 300 && p.getPassID() === 4294967295 && p.getSubpassOrPassID() === 4294967295 &&"
                  " p.getBinding('nothing') === 4294967295 && p.getHandle('nothing') === 0 && p.stage === 100"));
  run("p.getHandle('a', 0, 0, 0);");
  EXPECT_FALSE(lines().empty());
  // A pass member applied to a model is refused quietly: nothing happens to the model.
  run("globalThis.m = new jsb.Model(); jsb.Pass.prototype.setPriority.call(m, 5);");
  EXPECT_TRUE(yes("m.priority === 0"));
  run("p.getRootBlock();");
  EXPECT_EQ(lines(), cat({{"E/ [warn] js_qn_scene_Pass_getRootBlock: the pass has no root block; nothing done"},
                          failure("js_qn_scene_Pass_getRootBlock")}));
}

TEST_F(PassBindings, UniformsRoundTripPerTypeThroughHandles) {
  se::Value rv;
  ASSERT_TRUE(native_ptr_to_sevalue(rig->root.get(), &rv));
  setGlobal("root", rv);
  se::Value pv = run("globalThis.p = new jsb.Pass(root);"
                     " p.initialize({program: 'script-pass', properties: {u_scale: {type: 13}}}); p");
  auto* pass = nativeOf<qn::scene::Pass>(pv);
  ASSERT_NE(pass, nullptr);
  ASSERT_NE(pass->getRootBlock(), nullptr);
  ASSERT_EQ(pass->getProperties().count("u_scale"), 1U);
  EXPECT_TRUE(yes("p.program === 'script-pass' && p.getRootBlock() instanceof ArrayBuffer"));

  // Each type: set by handle, read natively and back through _getUniform.
  run("p.setUniform(p.getHandle('u_scale'), 2.5); p.setUniform(p.getHandle('u_count'), 7);"
      " p.setUniform(p.getHandle('u_tint'), {x: 1, y: 2, z: 3, w: 4}); p.setUniform(p.getHandle('u_uv'), {x: 5, y: 6});");
  EXPECT_EQ(lines(), Lines{});
  const uint32_t tint = pass->getHandle("u_tint");
  const auto v4 = pass->getUniform(tint);
  ASSERT_TRUE(boost::variant2::holds_alternative<qn::Vec4>(v4));
  EXPECT_FLOAT_EQ(boost::variant2::get<qn::Vec4>(v4).w, 4.F);
  EXPECT_TRUE(yes("p._getUniform(p.getHandle('u_scale')) === 2.5 && p._getUniform(p.getHandle('u_count')) === 7"));
  se::Value a = run("globalThis.t1 = p._getUniform(p.getHandle('u_tint')); t1");
  se::Value b = run("globalThis.t2 = p._getUniform(p.getHandle('u_tint')); t2");
  ASSERT_NE(nativeOf<qn::Vec4>(a), nullptr);
  EXPECT_NE(nativeOf<qn::Vec4>(a), nativeOf<qn::Vec4>(b));  // a new owned copy each time
  EXPECT_FLOAT_EQ(nativeOf<qn::Vec4>(a)->z, 3.F);
  nativeOf<qn::Vec4>(a)->z = 99.F;  // the copy is not the pass's
  EXPECT_FLOAT_EQ(boost::variant2::get<qn::Vec4>(pass->getUniform(tint)).z, 3.F);
  auto* uv = nativeOf<qn::Vec2>(run("p._getUniform(p.getHandle('u_uv'))"));
  ASSERT_NE(uv, nullptr);
  EXPECT_FLOAT_EQ(uv->y, 6.F);
  // Values of the bound math classes (as `_getUniform` hands them out) are read as the values they wrap;
  // they were once taken for a null texture, and nothing was written.
  run("p.setUniform(p.getHandle('u_tint'), new jsb.Vec4(5, 6, 7, 8)); p.setUniform(p.getHandle('u_uv'), new jsb.Vec2(9, 10));");
  EXPECT_EQ(lines(), Lines{});
  const auto wrapped4 = pass->getUniform(tint);
  ASSERT_TRUE(boost::variant2::holds_alternative<qn::Vec4>(wrapped4));
  EXPECT_EQ(boost::variant2::get<qn::Vec4>(wrapped4), qn::Vec4(5.F, 6.F, 7.F, 8.F));
  const auto wrapped2 = pass->getUniform(pass->getHandle("u_uv"));
  ASSERT_TRUE(boost::variant2::holds_alternative<qn::Vec2>(wrapped2));
  EXPECT_EQ(boost::variant2::get<qn::Vec2>(wrapped2), qn::Vec2(9.F, 10.F));
  run("p.setUniform(p.getHandle('u_tint'), {x: 0, y: 0, z: 0, w: 0}); p.setUniform(p.getHandle('u_tint'), t2);");
  EXPECT_EQ(boost::variant2::get<qn::Vec4>(pass->getUniform(tint)), qn::Vec4(1.F, 2.F, 3.F, 4.F));
  // No handle at all reads undefined (the engine says it has no reader).
  EXPECT_TRUE(yes("p._getUniform(0) === undefined"));
  const Lines noReader = lines();
  ASSERT_FALSE(noReader.empty());
  EXPECT_EQ(noReader.back(), "type2reader unknown type");
  // Textures and samplers have no reader either: their handles read undefined, quietly.
  for (const qn::gfx::Type t : {qn::gfx::Type::SAMPLER2D, qn::gfx::Type::TEXTURE2D, qn::gfx::Type::SAMPLER_CUBE}) {
    const uint32_t handle = static_cast<uint32_t>(t) << 26U;
    ASSERT_EQ(qn::scene::Pass::getTypeFromHandle(handle), static_cast<uint32_t>(t));
    EXPECT_TRUE(yes("p._getUniform(" + std::to_string(handle) + ") === undefined")) << handle;
  }
  EXPECT_EQ(lines(), Lines{});
  // Handles script asks for are the engine's, per form.
  EXPECT_EQ(run("p.getHandle('u_tint')").toUint32(), tint);
  EXPECT_EQ(run("p.getHandle('u_tint', 1)").toUint32(), pass->getHandle("u_tint", 1));
  EXPECT_EQ(run("p.getHandle('u_world', 0, 0)").toUint32(), pass->getHandle("u_world", 0, qn::gfx::Type::UNKNOWN));
  EXPECT_TRUE(yes("jsb.Pass.getBindingFromHandle(p.getHandle('u_tint')) === 0"));
  run("p.setUniform(p.getHandle('u_scale'), true);");
  EXPECT_EQ(lines(), failure("js_qn_scene_Pass_setUniform"));
  EXPECT_TRUE(yes("p._getUniform(p.getHandle('u_scale')) === 2.5"));
  run("p.setUniform(1);");
  EXPECT_EQ(lines(), count("js_qn_scene_Pass_setUniform", 1, 2));

  // Initialised again with other properties, the pass replaces its map: an entry script kept keeps its last
  // value and stands for no entry of the new map.
  run("globalThis.old = p.properties.u_scale;"
      "p.initialize({program: 'script-pass', properties: {u_more: {type: 14}, u_scale: {type: 16}}});");
  EXPECT_TRUE(yes("old.type === 13 && p.properties.u_scale.type === 16 && p.properties.u_scale !== old"));
  // An entry of the maps keeps its pass's script object, and with it the pass, alive, whatever script does
  // to the entry's own properties.
  pv.setUndefined();
  run("globalThis.entry = p.properties.u_more; entry.__owner = undefined; p = t1 = t2 = old = undefined;");
  EXPECT_TRUE(yes("entry instanceof jsb.IPropertyInfo && entry.type === 14"));
  collectAll();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(pass));
  EXPECT_TRUE(yes("entry.type === 14"));
  run("entry = undefined;");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(pass));  // gone with the entry
}

// The library's shader lookup: four and five arguments (the fifth never read) reach the engine with the
// converted name; the record given is converted into the binding's own copy; a pipeline argument of another
// class, a name that is no text and other counts are refused before the engine runs.
TEST_F(PassBindings, ProgramLibraryShaderLookupReachesTheEngineByCount) {
  se::Value v;
  ASSERT_TRUE(qn::kit::toScript(lib.get(), &v, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("lib", v);
  run("globalThis.defs = {USE_TINT: 1};");
  log.clear();
  // No pipeline: the engine's own answer (null with its warning) for the program named from script.
  for (const char* call : {"lib.getGFXShader(null, 'script-pass', defs, null)",
                           "lib.getGFXShader(null, 'script-pass', defs, undefined, 'any key')",
                           "lib.getGFXShader(null, 'script-pass', defs, null, {not: 'read'})"}) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(run(call).isNull());
    EXPECT_EQ(lines(), Lines{"getGFXShader: no render pipeline to build program 'script-pass' for"});
  }
  EXPECT_TRUE(yes("Object.keys(defs).join() === 'USE_TINT' && defs.USE_TINT === 1"));
  // Refused: a pass where the pipeline goes, a name that is no text; other counts.
  struct Bad {
    const char* call;
    const char* form;  // the form whose conversion fails
    int argc;
  };
  const Bad bad[] = {
      {"lib.getGFXShader(null, 'script-pass', defs, p)", "js_qn_ProgramLib_getGFXShader__SWIG_1", 4},
      {"lib.getGFXShader(null, true, defs, null)", "js_qn_ProgramLib_getGFXShader__SWIG_1", 4},
      {"lib.getGFXShader(null, 'script-pass', defs, p, 0)", "js_qn_ProgramLib_getGFXShader__SWIG_0", 5},
  };
  run("globalThis.p = new jsb.Pass();");
  log.clear();
  for (const auto& b : bad) {
    SCOPED_TRACE(b.call);
    EXPECT_TRUE(run(b.call).isUndefined());
    // The form of that count refused an argument: its lines, and no count line (the count was right).
    (void)b.argc;
    EXPECT_EQ(lines(), (Lines{"jsb: ERROR: File bindings/auto/jsb_scene_auto: Line: #, Function: " + std::string(b.form),
                              "Error processing arguments",
                              "E/ [ERROR] Failed to invoke js_qn_ProgramLib_getGFXShader"}));
  }
  run("lib.getGFXShader(null, 'script-pass', defs);");
  EXPECT_EQ(lines(), (Lines{"[SE_ERROR]  (bindings/auto/jsb_scene_auto, #): wrong number of arguments: 3",
                            "E/ [ERROR] Failed to invoke js_qn_ProgramLib_getGFXShader"}));
  run("lib = p = undefined;");
}

TEST_F(PassBindings, PassInstancesNeedAParentAndRunTheirOverridesThroughPassBindings) {
  se::Value rv;
  ASSERT_TRUE(native_ptr_to_sevalue(rig->root.get(), &rv));
  setGlobal("root", rv);
  run("globalThis.p = new jsb.Pass(root); p.initialize({program: 'script-pass'});");
  run("globalThis.orphan = new jsb.PassInstance(null, null);");
  EXPECT_EQ(nativeOf<qn::PassInstance>(run("orphan")), nullptr);
  EXPECT_EQ(lines(), failure("js_new_qn_PassInstance"));
  run("globalThis.one = new jsb.PassInstance(p);");
  EXPECT_EQ(lines(), count("js_new_qn_PassInstance", 1, 2));

  se::Value iv = run("globalThis.pi = new jsb.PassInstance(p, null); pi");
  auto* instance = nativeOf<qn::PassInstance>(iv);
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(yes("pi instanceof jsb.Pass && pi.parent === p"));
  // Uniforms start from the parent's and are the instance's own afterwards.
  run("p.setUniform(p.getHandle('u_scale'), 1.5); pi.setUniform(pi.getHandle('u_scale'), 4);");
  EXPECT_TRUE(yes("pi._getUniform(pi.getHandle('u_scale')) === 4 && p._getUniform(p.getHandle('u_scale')) === 1.5"));
  // The base binding of a virtual operation runs the instance's override: a plain pass only warns.
  run("p.overridePipelineStates({program: 'script-pass'}, {priority: 9});");
  EXPECT_EQ(lines(), Lines{"base pass cannot override states, please use pass instance instead."});
  run("pi.overridePipelineStates({program: 'script-pass'}, {priority: 9});");
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ(instance->getPriority(), 9U);
}

TEST_F(PassBindings, RebuildCallbackSeesItsInstanceAndStopsWithIt) {
  se::Value iv = run("globalThis.calls = []; globalThis.mi = new jsb.MaterialInstance({subModelIdx: 3}); mi");
  auto* mi = nativeOf<qn::MaterialInstance>(iv);
  ASSERT_NE(mi, nullptr);
  EXPECT_TRUE(yes("mi instanceof jsb.MaterialInstance"));
  run("mi.setRebuildPSOCallback(function (idx, mat) { calls.push([idx, mat === mi, this === mi]); });");
  run("mi.onPassStateChange(true);");
  EXPECT_TRUE(yes("calls.length === 0"));
  run("mi.onPassStateChange(false);");
  EXPECT_EQ(str("JSON.stringify(calls)"), "[[3,true,true]]");
  // A throwing callback is reported and the engine goes on.
  run("mi.setRebuildPSOCallback(function () { throw new Error('boom'); }); mi.onPassStateChange(false);");
  lines();
  // Refused values keep the old callback; null removes it.
  run("mi.setRebuildPSOCallback(function (idx) { calls.push(idx); }); mi.setRebuildPSOCallback(42);");
  EXPECT_EQ(lines(), failure("js_qn_MaterialInstance_setRebuildPSOCallback"));
  run("mi.onPassStateChange(false);");
  EXPECT_EQ(str("JSON.stringify(calls)"), "[[3,true,true],3]");
  run("mi.setRebuildPSOCallback(null); mi.onPassStateChange(false);");
  EXPECT_EQ(str("JSON.stringify(calls)"), "[[3,true,true],3]");

  // Once the instance's script object is gone, the callback is never called.
  run("mi.setRebuildPSOCallback(function (idx) { calls.push('late'); });");
  qn::IntrusivePtr<qn::MaterialInstance> keep(mi);
  iv.setUndefined();
  run("mi = undefined;");
  collectAll();
  EXPECT_EQ(keep->getScriptObject(), nullptr);
  keep->onPassStateChange(false);
  EXPECT_EQ(str("JSON.stringify(calls)"), "[[3,true,true],3]");
  keep = nullptr;

  // Records and counts.
  EXPECT_TRUE(yes("(() => { const i = new jsb.IMaterialInstanceInfo(1, 2, 3); const a = i.parent === null && i.subModelIdx === 0;"
                  " i.subModelIdx = 2.9; return a && i.subModelIdx === 2; })()"));
  run("new jsb.MaterialInstance();");
  EXPECT_EQ(lines(), count("js_new_qn_MaterialInstance", 0, 1));
  run("new jsb.MaterialInstance(5);");
  EXPECT_EQ(lines(), failure("js_new_qn_MaterialInstance"));
  run("new jsb.MaterialInstance({}).recompileShaders({}, 0, 1);");
  EXPECT_FALSE(lines().empty());
}

// Blocks at bindings 0 and 2 (none at 1): the pass's block list has a hole where no block is.
qn::IShaderInfo twoBlockProgram() {
  return programWith("script-blocks", 4712,
                     {block(0, "First", {{"u_m", qn::gfx::Type::MAT4, 1}}),
                      block(2, "Third", {{"u_a", qn::gfx::Type::FLOAT4, 1}, {"u_c", qn::gfx::Type::FLOAT, 1}})});
}

// Pass.blocks comes from the hand-written scene registration.
class PassBlocks : public PassBindings {
 protected:
  void addRegistrations() override {
    PassBindings::addRegistrations();
    engine->addRegisterCallback(register_all_scene_manual);
  }
  void SetUp() override {
    PassBindings::SetUp();
    qn::IShaderInfo program = twoBlockProgram();
    lib->define(program);
    se::Value rv;
    ASSERT_TRUE(native_ptr_to_sevalue(rig->root.get(), &rv));
    setGlobal("root", rv);
  }
};

// Each block is a Float32Array over the pass's own root block (no copy): its place and length are the native
// block's, writes go both ways, a missing binding is a hole, and the list is made once per pass.
TEST_F(PassBlocks, BlocksAreLiveViewsOfTheRootBlockAtTheNativePlaces) {
  se::Value pv = run("globalThis.p = new jsb.Pass(root); p.initialize({program: 'script-blocks'}); p");
  auto* pass = nativeOf<qn::scene::Pass>(pv);
  ASSERT_NE(pass, nullptr);
  ASSERT_NE(pass->getRootBlock(), nullptr);
  const auto& blocks = pass->getBlocks();
  ASSERT_EQ(blocks.size(), 3U);
  ASSERT_EQ(blocks[1].data, nullptr);
  EXPECT_TRUE(yes("Array.isArray(p.blocks) && p.blocks.length === 3 && p.blocks === p.blocks"));
  EXPECT_TRUE(yes("p.blocks[1] === undefined && !(1 in p.blocks)"));
  const uint8_t* root = pass->getRootBlock()->getData();
  for (uint32_t i : {0U, 2U}) {
    SCOPED_TRACE(i);
    const std::string b = "p.blocks[" + std::to_string(i) + "]";
    EXPECT_TRUE(yes(b + " instanceof Float32Array && " + b + ".buffer === p.getRootBlock()"));
    EXPECT_EQ(run(b + ".length").toUint32(), blocks[i].count);
    EXPECT_EQ(run(b + ".byteOffset").toUint32(), static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(blocks[i].data) - root));
  }
  EXPECT_EQ(run("p.blocks[0].length").toUint32(), 16U);  // one mat4
  EXPECT_NE(run("p.blocks[2].byteOffset").toUint32(), 0U);

  // Engine writes show in the views; view writes reach the block the engine reads.
  run("p.setUniform(p.getHandle('u_a'), {x: 1, y: 2, z: 3, w: 4}); p.setUniform(p.getHandle('u_c'), 9);");
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ(str("Array.from(p.blocks[2]).join(',')").substr(0, 9), "1,2,3,4,9");
  run("p.blocks[0][5] = 6.5; p.blocks[2][1] = -2;");
  EXPECT_FLOAT_EQ(blocks[0].data[5], 6.5F);
  EXPECT_FLOAT_EQ(blocks[2].data[1], -2.F);
  EXPECT_FLOAT_EQ(boost::variant2::get<qn::Vec4>(pass->getUniform(pass->getHandle("u_a"))).y, -2.F);

  // A pass whose program has no blocks has an empty list; another pass has lists of its own.
  qn::IShaderInfo bare;
  bare.name = "script-bare";
  bare.hash = 4713;
  lib->define(bare);
  EXPECT_TRUE(yes("(() => { const q = new jsb.Pass(root); q.initialize({program: 'script-bare'});"
                  " return Array.isArray(q.blocks) && q.blocks.length === 0; })()"));
  EXPECT_TRUE(yes("(() => { const q = new jsb.Pass(root); q.initialize({program: 'script-blocks'});"
                  " return q.blocks !== p.blocks && q.blocks[0].buffer !== p.blocks[0].buffer; })()"));

  // The views keep the pass's memory: the pass lives while script holds only a block.
  pv.setUndefined();
  run("globalThis.kept = p.blocks[2]; p = undefined;");
  collectAll();
  EXPECT_TRUE(yes("kept[1] === -2 && kept[4] === 9"));
  EXPECT_EQ(lines(), Lines{});
  run("kept = undefined;");
}

}  // namespace scene_pass_test
}  // namespace
