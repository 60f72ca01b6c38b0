// Macro patches, lights, models, sub-models and their records driven from script: construction and
// refusals, properties reaching the native objects, virtual operations reaching native overrides through
// the base bindings, the byte counts of instanced attributes checked against the script memory, pass lists
// checked before the engine keeps them, and what the block reference keeps alive.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"

#include "SceneModuleRig.h"
#include "geometry/AABB.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_model_test {

using ModelBindings = SceneModuleTest;

template <typename T>
T* nativeOf(const se::Value& v) {
  return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
}

// A model subclass that script only reaches through the "Model" bindings: counts its overrides and lets
// the test give it sub-models without a device.
class ProbeModel : public qn::scene::Model {
 public:
  void updateUBOs(uint32_t stamp) override { uboStamps.push_back(stamp); }
  void updateTransform(uint32_t stamp) override { transformStamps.push_back(stamp); }
  void destroy() override {
    ++destroyed;
    Model::destroy();
  }
  void addSubModel(qn::scene::SubModel* sub) { _subModels.emplace_back(sub); }
  std::vector<uint32_t> uboStamps;
  std::vector<uint32_t> transformStamps;
  int destroyed{0};
};

TEST_F(ModelBindings, MacroPatchesConstructConvertAndCompareByName) {
  struct Ctor {
    const char* expr;
    const char* check;  // evaluated with p bound to the new patch
  };
  const Ctor ok[] = {
      {"new jsb.IMacroPatch()", "p.name === '' && p.value === undefined"},
      {"new jsb.IMacroPatch('USE_FOG', 1.9)", "p.name === 'USE_FOG' && p.value === 1"},
      {"new jsb.IMacroPatch('QN_X', true)", "p.value === true"},
      {"new jsb.IMacroPatch('QN_Y', 'hi')", "p.value === 'hi'"},
      {"new jsb.IMacroPatch(12, 0)", "p.name === '12' && p.value === 0"},
  };
  for (const Ctor& c : ok) {
    SCOPED_TRACE(c.expr);
    EXPECT_TRUE(yes(std::string("(() => { const p = ") + c.expr + "; return " + c.check + "; })()"));
    EXPECT_EQ(lines(), Lines{});
  }
  // One argument, three, or a value without a macro kind: no patch.
  for (const char* bad : {"new jsb.IMacroPatch('A')", "new jsb.IMacroPatch('A', 1, 2)", "new jsb.IMacroPatch('A', null)"}) {
    SCOPED_TRACE(bad);
    run(std::string("globalThis.bad = ") + bad + ";");
    EXPECT_EQ(nativeOf<qn::scene::IMacroPatch>(run("bad")), nullptr);
    const Lines got = lines();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[got.size() - 2].find("Illegal arguments for construction of IMacroPatch"), std::string::npos);
  }

  // Field round trips reach the native record; an undefined value is refused and keeps the old one.
  se::Value pv = run("globalThis.p = new jsb.IMacroPatch('A', 3); p");
  auto* patch = nativeOf<qn::scene::IMacroPatch>(pv);
  ASSERT_NE(patch, nullptr);
  run("p.name = 'B'; p.value = 'text';");
  EXPECT_EQ(patch->name, "B");
  EXPECT_EQ(patch->value, qn::MacroValue(std::string("text")));
  run("p.value = undefined;");
  EXPECT_FALSE(lines().empty());
  EXPECT_EQ(patch->value, qn::MacroValue(std::string("text")));
  run("p.name = undefined;");
  EXPECT_EQ(patch->name, "");

  struct Cmp {
    const char* a;
    const char* b;
    bool less;
  };
  const Cmp cmps[] = {
      {"{name: 'a'}", "{name: 'b'}", true},   {"{name: 'b'}", "{name: 'a'}", false},
      {"{name: 'a'}", "{name: 'a'}", false},  {"{name: 'ab'}", "{name: 'abc'}", true},
      {"{name: 'x', value: 1}", "{name: 'x', value: 2}", false},
      {"{}", "new jsb.IMacroPatch('a', 1)", true},
      {"new jsb.IMacroPatch('\\u00e9', 1)", "{name: 'z'}", false},  // bytes compare unsigned
  };
  for (const Cmp& c : cmps) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(yes(std::string("jsb.IMacroPatch.compare(") + c.a + ", " + c.b + ")"), c.less);
  }
  EXPECT_EQ(lines(), Lines{});
  run("jsb.IMacroPatch.compare({name: 'a'});");
  EXPECT_EQ(lines(), count("js_qn_scene_IMacroPatch_compare_static", 1, 2));
  run("jsb.IMacroPatch.compare(5, {name: 'a'});");
  EXPECT_EQ(lines(), failure("js_qn_scene_IMacroPatch_compare_static"));
}

TEST_F(ModelBindings, LightsKeepTheColourTemperatureWithItsRgbAndAttachByPointer) {
  se::Value lv = run("globalThis.l = new jsb.Light(1, 2, 3); l");
  auto* light = nativeOf<qn::scene::Light>(lv);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->getRefCount(), 1U);

  run("l.colorTemperature = 6500;");
  const qn::Vec3 rgb = qn::scene::Light::colorTemperatureToRGB(6500.F);
  EXPECT_FLOAT_EQ(light->getColorTemperatureRGB().x, rgb.x);
  EXPECT_FLOAT_EQ(light->getColorTemperatureRGB().z, rgb.z);
  // Script's "Vec3" objects carry their native value (their accessors come from the script runtime).
  auto* converted = nativeOf<qn::Vec3>(run("globalThis.rgbA = jsb.Light.colorTemperatureToRGB(6500); rgbA"));
  ASSERT_NE(converted, nullptr);
  EXPECT_FLOAT_EQ(converted->x, rgb.x);
  EXPECT_EQ(nativeOf<qn::Vec3>(run("l.colorTemperatureRGB")), &light->getColorTemperatureRGB());
  // The reverse does not hold: the RGB alone leaves the temperature.
  run("l.colorTemperatureRGB = {x: 0.1, y: 0.2, z: 0.3};");
  EXPECT_FLOAT_EQ(light->getColorTemperature(), 6500.F);
  EXPECT_FLOAT_EQ(light->getColorTemperatureRGB().y, 0.2F);

  // "color" is the light's own field; each conversion result is an object of its own that outlives
  // collections while script holds it.
  EXPECT_EQ(nativeOf<qn::Vec3>(run("l.color")), &light->getColor());
  auto* other = nativeOf<qn::Vec3>(run("globalThis.rgbB = jsb.Light.colorTemperatureToRGB(6500); rgbB"));
  EXPECT_NE(other, converted);
  EXPECT_TRUE(yes("rgbA instanceof jsb.Vec3 && rgbA !== rgbB"));
  collectAll();
  EXPECT_FLOAT_EQ(nativeOf<qn::Vec3>(run("rgbA"))->z, rgb.z);
  EXPECT_TRUE(yes("Math.abs(jsb.Light.nt2lm(1) - 39.47842) < 1e-4"));

  // Plain fields and the refused name.
  run("l.baked = true; l.useColorTemperature = 1; l.visibility = 5; l.type = 3; l.name = 'sun';");
  EXPECT_TRUE(light->isBaked());
  EXPECT_TRUE(light->isUseColorTemperature());
  EXPECT_EQ(light->getVisibility(), 5U);
  EXPECT_EQ(light->getType(), qn::scene::LightType::POINT);
  EXPECT_EQ(light->getName(), "sun");
  EXPECT_EQ(lines(), Lines{});
  run("l.name = true;");
  EXPECT_EQ(lines(), failure("js_qn_scene_Light_name_set"));
  EXPECT_EQ(light->getName(), "sun");

  // The scene is a plain pointer; undefined detaches like detachFromScene.
  se::Value sv = run("globalThis.rs = new jsb.RenderScene(); rs");
  auto* scene = nativeOf<qn::scene::RenderScene>(sv);
  const uint32_t sceneRefs = scene->getRefCount();
  run("l.attachToScene(rs);");
  EXPECT_EQ(light->getScene(), scene);
  EXPECT_EQ(scene->getRefCount(), sceneRefs);
  EXPECT_TRUE(yes("l.scene === rs"));
  run("l.attachToScene(undefined);");
  EXPECT_EQ(light->getScene(), nullptr);
  run("l.attachToScene(rs); l.detachFromScene();");
  EXPECT_TRUE(yes("l.scene === null"));
  run("l.attachToScene();");
  EXPECT_EQ(lines(), count("js_qn_scene_Light_attachToScene", 0, 1));
  // A light member applied to another class does nothing.
  run("jsb.Light.prototype.detachFromScene.call(new jsb.IMacroPatch()); l.attachToScene(new jsb.IMacroPatch());");
  EXPECT_EQ(lines(), failure("js_qn_scene_Light_attachToScene"));

  // The light outlives a collection while script holds it, and goes with its last holder.
  collectAll();
  EXPECT_EQ(nativeOf<qn::scene::Light>(run("l")), light);
  EXPECT_EQ(light->getRefCount(), 1U);
}

TEST_F(ModelBindings, ModelPropertiesReachTheNativeModel) {
  se::Value mv = run("globalThis.m = new jsb.Model(7); m");
  auto* model = nativeOf<qn::scene::Model>(mv);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getRefCount(), 1U);

  struct Prop {
    const char* set;
    const char* check;
  };
  const Prop props[] = {
      {"m.visFlags = 4294967295", "m.visFlags === -1"},
      {"m.visFlags = -1", "m.visFlags === -1"},
      {"m.reflectionProbeId = 3", "m.reflectionProbeId === 3 && m.shadowBias === 0 && m.shadowNormalBias === 0"},
      {"m.reflectionProbeId = 2.9", "m.reflectionProbeId === 2"},
      {"m.reflectionProbeBlendId = 4", "m.reflectionProbeBlendId === 4"},
      {"m.shadowBias = 0.5; m.shadowNormalBias = 0.25", "m.shadowBias === 0.5 && m.shadowNormalBias === 0.25"},
      {"m.type = 3", "m.isModelImplementedInJS() === true"},
      {"m.type = 2", "m.isModelImplementedInJS() === false"},
      {"m.type = -1", "m.type === -1 && m.isModelImplementedInJS() === true"},
      {"m.enabled = true; m.castShadow = true; m.priority = 9; m.tetrahedronIndex = -4",
       "m.enabled && m.castShadow && m.priority === 9 && m.tetrahedronIndex === -4"},
      {"m.reflectionProbeBlendWeight = 0.5; m.bakeToReflectionProbe = false; m.isDynamicBatching = true",
       "m.reflectionProbeBlendWeight === 0.5 && !m.bakeToReflectionProbe && m.isDynamicBatching"},
      {"m.receiveShadow = true; m.useLightProbe = true; m.receiveDirLight = false",
       "m.receiveShadow && m.useLightProbe && !m.receiveDirLight"},
  };
  for (const Prop& p : props) {
    SCOPED_TRACE(p.set);
    run(std::string(p.set) + ";");
    EXPECT_TRUE(yes(p.check));
  }
  EXPECT_EQ(model->getVisFlags(), 0xFFFFFFFFU);
  EXPECT_EQ(model->getReflectionProbeId(), 2);
  EXPECT_FLOAT_EQ(model->getShadowBiasVector().z, 2.F);
  EXPECT_FLOAT_EQ(model->getShadowBiasVector().w, 4.F);
  EXPECT_EQ(model->getPriority(), 9U);
  EXPECT_FALSE(model->getReceiveDirLight());
  EXPECT_EQ(lines(), Lines{});

  // The scene: a null scene leaves the local-data flag, attachToScene(null) sets it.
  run("globalThis.rs = new jsb.RenderScene(); m._localDataUpdated = false; m.scene = rs;");
  EXPECT_TRUE(model->isLocalDataUpdated());
  EXPECT_TRUE(yes("m.scene === rs"));
  run("m._localDataUpdated = false; m.scene = null;");
  EXPECT_EQ(model->getScene(), nullptr);
  EXPECT_FALSE(model->isLocalDataUpdated());
  run("m.attachToScene(null);");
  EXPECT_TRUE(model->isLocalDataUpdated());

  // Bounds boxes: the same object while it lives, null once cleared; setBounds needs a box and model bounds.
  run("globalThis.box = new ns.AABB(1, 2, 3, 1, 1, 1); m.worldBounds = box;");
  EXPECT_TRUE(yes("m.worldBounds === m.worldBounds && m._worldBounds === box"));
  EXPECT_TRUE(model->isWorldBoundsChanged());
  run("m.setBounds(box);");
  EXPECT_EQ(lines(), cat({{"E/ [warn] js_qn_scene_Model_setBounds: the model has no bounds; nothing done"},
                          failure("js_qn_scene_Model_setBounds")}));
  run("m.modelBounds = new ns.AABB(); m.setBounds(new ns.AABB(4, 5, 6, 2, 2, 2));");
  EXPECT_FLOAT_EQ(model->getModelBounds()->center.x, 4.F);
  EXPECT_FLOAT_EQ(model->getWorldBounds()->halfExtents.y, 2.F);
  run("m.setBounds(null);");
  EXPECT_EQ(lines(), cat({{"E/ [warn] js_qn_scene_Model_setBounds: no box; nothing done"},
                          failure("js_qn_scene_Model_setBounds")}));
  run("m.worldBounds = null;");
  EXPECT_TRUE(yes("m.worldBounds === null"));

  // The optional corners of createBoundingShape: one missing changes nothing.
  run("m.modelBounds = null; m.createBoundingShape(undefined, {x: 1, y: 1, z: 1});");
  EXPECT_EQ(model->getModelBounds(), nullptr);
  run("m.createBoundingShape({x: -1, y: -1, z: -1}, {x: 1, y: 3, z: 1});");
  ASSERT_NE(model->getModelBounds(), nullptr);
  EXPECT_FLOAT_EQ(model->getModelBounds()->center.y, 1.F);
  run("m.createBoundingShape(5, null);");
  EXPECT_FALSE(lines().empty());

  // Counts and receivers.
  run("m.updateTransform();");
  EXPECT_EQ(lines(), count("js_qn_scene_Model_updateTransform", 0, 1));
  run("jsb.Model.prototype.initialize.call(new jsb.Light()); m.updateWorldBoundsForJSBakedSkinningModel(null);");
  EXPECT_EQ(lines(), failure("js_qn_scene_Model_updateWorldBoundsForJSBakedSkinningModel"));
}

TEST_F(ModelBindings, VirtualOperationsReachTheNativeOverrideThroughTheModelBindings) {
  qn::IntrusivePtr<ProbeModel> probe(new ProbeModel());
  se::Value v;
  ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::scene::Model*>(probe.get()), &v));
  setGlobal("probe", v);
  EXPECT_TRUE(yes("probe instanceof jsb.Model"));
  run("probe.updateUBOs(11); probe.updateTransform(12); probe.destroy();");
  EXPECT_EQ(probe->uboStamps, std::vector<uint32_t>{11});
  EXPECT_EQ(probe->transformStamps, std::vector<uint32_t>{12});
  EXPECT_EQ(probe->destroyed, 1);
  EXPECT_TRUE(yes("probe.inited === false && probe.subModels.length === 0"));
  run("probe = undefined;");
}

TEST_F(ModelBindings, SharedShDataIsTheModelsOwnArray) {
  se::Value mv = run("globalThis.m = new jsb.Model(); m");
  auto* model = nativeOf<qn::scene::Model>(mv);
  EXPECT_TRUE(yes("m.getLocalSHData() === null"));
  run("m.useLightProbe = true; m._initLocalSHDescriptors(0);");
  EXPECT_TRUE(yes("(() => { const a = m.getLocalSHData(); return a instanceof Float32Array && a === m.getLocalSHData() &&"
                  " a.length === 28; })()"));
  run("m.getLocalSHData()[5] = 2.5;");
  EXPECT_FLOAT_EQ(model->getLocalSHData().get(5), 2.5F);
  model->getLocalSHData().set(6, 1.5F);
  EXPECT_TRUE(yes("m.getLocalSHData()[6] === 1.5"));
  collectAll();
  EXPECT_TRUE(yes("m.getLocalSHData()[5] === 2.5"));
}

// A sub-model whose instanced block holds one float attribute of `floats` floats over a script array.
qn::IntrusivePtr<qn::scene::SubModel> subModelWithAttribute(const char* name, uint32_t floats, const se::Value& array) {
  qn::IntrusivePtr<qn::scene::SubModel> sub(new qn::scene::SubModel());
  qn::scene::InstancedAttributeBlock* block = sub->getInstancedAttributeBlock();
  qn::gfx::Attribute attribute;
  attribute.name = name;
  attribute.format = floats == 4 ? qn::gfx::Format::RGBA32F : qn::gfx::Format::R32F;
  attribute.isInstanced = true;
  block->attributes.push_back(attribute);
  qn::TypedArrayTemp<float> view;
  view.setScriptTypedArray(array.toObject());
  block->views.emplace_back(view);
  return sub;
}

TEST_F(ModelBindings, InstancedAttributeBytesReachEverySubModelWithinTheScriptMemory) {
  qn::IntrusivePtr<ProbeModel> probe(new ProbeModel());
  se::Value a = run("globalThis.viewA = new Float32Array(4); viewA");
  se::Value b = run("globalThis.viewB = new Float32Array(4); viewB");
  auto subA = subModelWithAttribute("a_tint", 4, a);
  auto subB = subModelWithAttribute("a_tint", 4, b);
  probe->addSubModel(subA.get());
  probe->addSubModel(subB.get());
  se::Value v;
  ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::scene::Model*>(probe.get()), &v));
  setGlobal("probe", v);
  EXPECT_TRUE(yes("probe.subModels.length === 2 && probe.subModels[0] instanceof jsb.SubModel &&"
                  " probe.subModels[0].getId() !== probe.subModels[1].getId()"));

  struct Case {
    const char* call;
    const char* expectA;  // viewA after the call, as text
    bool refused;
  };
  const Case cases[] = {
      {"probe.setInstancedAttribute('a_tint', new Float32Array([1, 2, 3, 4]), 16)", "1,2,3,4", false},
      // A view at an offset passes its own start.
      {"probe.setInstancedAttribute('a_tint', new Float32Array([9, 5, 6, 7, 8]).subarray(1), 16)", "5,6,7,8", false},
      {"probe.setInstancedAttribute('a_tint', new Float32Array([1, 1, 1, 1]).buffer, 8)", "1,1,7,8", false},
      {"probe.setInstancedAttribute('other', new Float32Array([0, 0, 0, 0]), 16)", "1,1,7,8", false},
      // Counts beyond what the script gave are refused before anything is copied.
      {"probe.setInstancedAttribute('a_tint', new Float32Array([3, 3]), 16)", "1,1,7,8", true},
      {"probe.setInstancedAttribute('a_tint', new Float32Array([4, 4, 4, 4, 4]).subarray(3), 12)", "1,1,7,8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    run(std::string(c.call) + ";");
    EXPECT_EQ(str("Array.from(viewA).join(',')"), c.expectA);
    EXPECT_EQ(str("Array.from(viewB).join(',')"), c.expectA);  // every sub-model's block
    const Lines got = lines();
    if (c.refused) {
      EXPECT_EQ(got, cat({{"E/ [warn] js_qn_scene_Model_setInstancedAttribute: byte count beyond the data; nothing done"},
                          failure("js_qn_scene_Model_setInstancedAttribute")}));
    } else {
      EXPECT_EQ(got, Lines{});
    }
  }
  // Not memory at all.
  for (const char* bad : {"probe.setInstancedAttribute('a_tint', [1, 2, 3, 4], 16)",
                          "probe.setInstancedAttribute('a_tint', undefined, 0)",
                          "probe.setInstancedAttribute(true, new Float32Array(4), 16)"}) {
    SCOPED_TRACE(bad);
    run(std::string(bad) + ";");
    EXPECT_EQ(lines(), failure("js_qn_scene_Model_setInstancedAttribute"));
  }
  // The sub-model's own binding checks the same way.
  run("probe.subModels[1].setInstancedAttribute('a_tint', new Float32Array([2, 2, 2, 2]), 16);");
  EXPECT_EQ(str("Array.from(viewB).join(',')"), "2,2,2,2");
  EXPECT_EQ(str("Array.from(viewA).join(',')"), "1,1,7,8");
  run("probe.subModels[1].setInstancedAttribute('a_tint', new Uint8Array(3), 4);");
  EXPECT_EQ(lines(), cat({{"E/ [warn] js_qn_scene_SubModel_setInstancedAttribute: byte count beyond the data; nothing done"},
                          failure("js_qn_scene_SubModel_setInstancedAttribute")}));
  run("probe = undefined;");
}

TEST_F(ModelBindings, SubModelPassListsAreCheckedBeforeTheEngineKeepsThem) {
  se::Value sv = run("globalThis.s = new jsb.SubModel(0, 1); globalThis.t = new jsb.SubModel(); s");
  auto* sub = nativeOf<qn::scene::SubModel>(sv);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(nativeOf<qn::scene::SubModel>(run("t"))->getId(), sub->getId() + 1);
  EXPECT_TRUE(yes("s.priority === 128 && s.getReflectionProbeType() === 0 && s.getShader(0) === null &&"
                  " s.getPass(0) === null && s.getPass(-1) === null && s.passes.length === 0 && s.patches.length === 0"));
  run("s.setReflectionProbeType(2); s.priority = 7;");
  EXPECT_EQ(sub->getReflectionProbeType(), 2);
  EXPECT_EQ(sub->getPriority(), 7U);

  // Passes made natively (the pass bindings are elsewhere).
  std::vector<qn::IntrusivePtr<qn::scene::Pass>> passes;
  se::Value arr = run("globalThis.ps = []; ps");
  for (int i = 0; i < 9; ++i) {
    passes.emplace_back(new qn::scene::Pass(nullptr));
    se::Value pv;
    ASSERT_TRUE(native_ptr_to_sevalue(passes.back().get(), &pv));
    arr.toObject()->setArrayElement(static_cast<uint32_t>(i), pv);
  }
  run("s.passes = [ps[0], ps[1]];");
  ASSERT_NE(sub->getPasses(), nullptr);
  EXPECT_EQ(sub->getPasses()->size(), 2U);
  EXPECT_EQ(sub->getPass(1), passes[1].get());
  EXPECT_TRUE(yes("s.passes.length === 2 && s.passes[1] === ps[1] && s.getPass(0) === ps[0]"));
  // Passes without a root have no resources: the engine says so for each.
  EXPECT_EQ(lines(), Lines(2, "pass resources incomplete"));

  // Refused whole, the old list kept: no list, a hole, too many, not a list, another class.
  struct Bad {
    const char* set;
    bool notAList;
  };
  const Bad bad[] = {{"s.passes = null", false},
                     {"s.passes = [ps[0], null]", false},
                     {"s.passes = ps", false},
                     {"s.passes = {length: 1}", true},
                     {"s.passes = [new jsb.Light()]", false}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.set);
    run(std::string(b.set) + ";");
    const Lines got = lines();
    ASSERT_GE(got.size(), 3U);
    EXPECT_EQ(Lines(got.end() - 3, got.end()), failure("js_qn_scene_SubModel_passes_set"));
    if (b.notAList) {
      EXPECT_EQ(got.front(), kNotAList);
    }
    EXPECT_EQ(sub->getPasses()->size(), 2U);
  }
  run("s.update();");  // walks the kept list
  EXPECT_EQ(lines().size(), 2U);  // one engine line per pass without a program

  // The shader list is replaced by what script gives (none for undefined and null, an entry of none for a
  // null element); a value that is no list, or an element that is no shader, is refused and the list stays.
  // The input assembler and the local set take none for undefined and null; another class is refused.
  struct Assign {
    const char* set;
    Lines log;
    const char* after;
  };
  const std::string shadersSet = "js_qn_scene_SubModel_shaders_set";
  const std::string lightClass = "E/ vector " + std::string(typeid(qn::gfx::Shader*).name()) + " convert error at 1";
  const Assign assigns[] = {
      {"s.shaders = [null, undefined]", {}, "s.shaders.length === 2 && s.getShader(0) === null"},
      {"s.shaders = {length: 1}", cat({{kNotAList}, failure(shadersSet)}), "s.shaders.length === 2"},
      {"s.shaders = [null, new jsb.Light()]", cat({{lightClass}, failure(shadersSet)}), "s.shaders.length === 2"},
      {"s.shaders = [{}]", failure(shadersSet), "s.shaders.length === 2"},
      {"s.shaders = []", {}, "s.shaders.length === 0"},
      {"s.shaders = [null]; s.shaders = null", {}, "s.shaders.length === 0"},
      {"s.shaders = [null]; s.shaders = undefined", {}, "s.shaders.length === 0"},
      {"s.inputAssembler = null; s.descriptorSet = undefined", {}, "s.inputAssembler === null && s.descriptorSet === null"},
      {"s.inputAssembler = new jsb.Light()", failure("js_qn_scene_SubModel_inputAssembler_set"), "s.inputAssembler === null"},
      {"s.descriptorSet = ps[0]", failure("js_qn_scene_SubModel_descriptorSet_set"), "s.descriptorSet === null"},
  };
  for (const Assign& a : assigns) {
    SCOPED_TRACE(a.set);
    run(std::string(a.set) + ";");
    EXPECT_EQ(lines(), a.log);
    EXPECT_TRUE(yes(a.after));
  }
  EXPECT_EQ(sub->getShaders().size(), 0U);
  run("s.initialize(null, [ps[0]], []); s.subMesh = undefined;");
  EXPECT_EQ(lines(), cat({failure("js_qn_scene_SubModel_initialize"), failure("js_qn_scene_SubModel_subMesh_set")}));
  run("s.getPass();");
  EXPECT_EQ(lines(), count("js_qn_scene_SubModel_getPass", 0, 1));

  // The owner is a plain pointer; the sub-model lives while script or its model holds it.
  run("globalThis.m = new jsb.Model(); s.setOwner(m);");
  EXPECT_TRUE(yes("s.getOwner() === m"));
  run("s = undefined; t = undefined;");
  collectAll();
}

TEST_F(ModelBindings, RecordsKeepWhatTheyPointInto) {
  EXPECT_TRUE(yes("(() => { const d = new jsb.PassDynamicsValue(); return d.dirty === false && d.value === 0; })()"));
  EXPECT_TRUE(yes("(() => { const r = new jsb.IBlockRef(); r.count = 2 ** 53;"
                  " return r.count === 9007199254740992 && r.offset === 0 && r.data === null; })()"));

  // The block reference keeps its memory and reads it as a copy; a count beyond it is refused either way.
  se::Value rv = run("globalThis.r = new jsb.IBlockRef(); r.count = 3;"
                     " r.data = new Float32Array([1, 2, 3, 4]).subarray(1); r");
  auto* ref = nativeOf<qn::scene::IBlockRef>(rv);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(lines(), Lines{});
  collectAll();
  ASSERT_NE(ref->data, nullptr);
  EXPECT_FLOAT_EQ(ref->data[2], 4.F);  // still the script memory, not freed
  EXPECT_TRUE(yes("(() => { const d = r.data; d[0] = 99; return d instanceof Float32Array && d.length === 3 &&"
                  " d[1] === 3 && r.data[0] === 2; })()"));
  run("r.count = 4;");
  EXPECT_EQ(lines(), cat({{"E/ [warn] js_qn_scene_IBlockRef_count_set: count beyond the data; nothing done"},
                          failure("js_qn_scene_IBlockRef_count_set")}));
  EXPECT_EQ(ref->count, 3U);
  run("r.data = new Float32Array(2);");
  EXPECT_EQ(lines(), cat({{"E/ [warn] js_qn_scene_IBlockRef_data_set: count beyond the data; nothing done"},
                          failure("js_qn_scene_IBlockRef_data_set")}));
  EXPECT_FLOAT_EQ(ref->data[0], 2.F);
  run("r.data = 5;");
  EXPECT_EQ(lines(), failure("js_qn_scene_IBlockRef_data_set"));

  // The attribute block's buffer and views are the script arrays themselves.
  EXPECT_TRUE(yes("(() => { const b = new jsb.IInstancedAttributeBlock(); if (b.buffer !== null) return false;"
                  " const u = new Uint8Array(8); b.buffer = u; const f = new Float32Array(2);"
                  " b.views = [f, new Uint8ClampedArray(2)];"
                  " return b.buffer === u && b.views[0] === f && b.views[1] === undefined; })()"));
  run("new jsb.IInstancedAttributeBlock().views = {};");
  EXPECT_EQ(lines(), cat({{kNotAList}, failure("js_qn_scene_IInstancedAttributeBlock_views_set")}));
}

// The block's buffer keeps the scene module's own rule (any typed array; anything else empties it and the
// setter still succeeds), distinct from the asset module's byte views, which take only a Uint8Array.
TEST_F(ModelBindings, AttributeBlockBufferTakesAnyTypedArray) {
  EXPECT_TRUE(yes("(() => { const b = new jsb.IInstancedAttributeBlock(); const f = new Float32Array(4);"
                  " b.buffer = f; if (b.buffer !== f) return false;"
                  " const c = new Uint8ClampedArray(2); b.buffer = c; if (b.buffer !== c) return false;"
                  " b.buffer = 5; if (b.buffer !== null) return false;"
                  " b.buffer = f; b.buffer = {}; return b.buffer === null; })()"));
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace scene_model_test
}  // namespace
