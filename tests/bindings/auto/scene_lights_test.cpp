// The five light kinds driven from script under a root with a recording classic pipeline: construction,
// photometry picked by the HDR flag at each call, colour temperature on every kind, the directional
// light's shadow switches and the macros they re-apply, the spot angle, box and frustum, the sphere and
// point lights' own box as a view, live vectors, and what script objects keep alive after a collection.
#include <cmath>
#include <string>

#include "SceneRootRig.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace {

using namespace ::qn::test;

using qn::Vec3;
using qn::scene::DirectionalLight;
using qn::scene::Light;
using qn::scene::LightType;
using qn::scene::PointLight;
using qn::scene::RangedDirectionalLight;
using qn::scene::SphereLight;
using qn::scene::SpotLight;

class LightBindings : public RiggedSceneTest {};

struct Kind {
  const char* cls;
  LightType type;
  const char* combined;  // the photometric property that follows the HDR flag
};
const Kind kKinds[] = {
    {"DirectionalLight", LightType::DIRECTIONAL, "illuminance"},
    {"SpotLight", LightType::SPOT, "luminance"},
    {"SphereLight", LightType::SPHERE, "luminance"},
    {"PointLight", LightType::POINT, "luminance"},
    {"RangedDirectionalLight", LightType::RANGED_DIRECTIONAL, "illuminance"},
};

TEST_F(LightBindings, EveryKindConstructsIgnoringArgumentsUnderLight) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.cls);
    const std::string c = k.cls;
    run("globalThis.a = new jsb." + c + "(); globalThis.b = new jsb." + c + "(1, 'x', {});");
    auto* a = nativeOf<Light>(run("a"));
    auto* b = nativeOf<Light>(run("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getType(), k.type);
    EXPECT_EQ(b->getType(), k.type);
    // The script object holds the only reference.
    EXPECT_EQ(a->getRefCount(), 1U);
    EXPECT_TRUE(yes("a instanceof jsb.Light && a instanceof jsb." + c + " && jsb." + c + ".__isJSB === true"));
    EXPECT_TRUE(yes("a.type === b.type && a." + std::string(k.combined) + " === b." + k.combined));
    // Collected with its script object.
    run("a = undefined; b = undefined;");
    collectAll();
    EXPECT_FALSE(se::NativePtrToObjectMap::contains(a));
    EXPECT_EQ(reported(), Lines{});
  }
}

TEST_F(LightBindings, PhotometryFollowsTheHdrFlagAtEachCall) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.cls);
    const std::string p = std::string("l.") + k.combined;
    run(std::string("globalThis.l = new jsb.") + k.cls + "(); l." + k.combined + "HDR = 5; l." + k.combined +
        "LDR = 6;");
    setHDR(true);
    EXPECT_EQ(num(p), 5);
    run(p + " = 1000;");
    EXPECT_EQ(num(p + "HDR"), 1000);
    EXPECT_EQ(num(p + "LDR"), 6);
    // Switched between calls: the same property now shows and writes the other field, never converted.
    setHDR(false);
    EXPECT_EQ(num(p), 6);
    run(p + " = 7.5;");
    EXPECT_EQ(num(p + "LDR"), 7.5);
    EXPECT_EQ(num(p + "HDR"), 1000);
    setHDR(true);
    EXPECT_EQ(num(p), 1000);
    // Floats: the value is narrowed to 32 bits.
    run(p + "HDR = 0.1;");
    EXPECT_TRUE(yes(p + " === Math.fround(0.1)"));
    EXPECT_EQ(reported(), Lines{});
  }
}

TEST_F(LightBindings, EveryKindCarriesItsColourTemperature) {
  const Vec3 warm = Light::colorTemperatureToRGB(3000.F);
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.cls);
    run(std::string("globalThis.l = new jsb.") + k.cls +
        "(); l.useColorTemperature = true; l.colorTemperature = 3000;");
    auto* light = nativeOf<Light>(run("l"));
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->isUseColorTemperature());
    EXPECT_EQ(light->getColorTemperature(), 3000.F);
    EXPECT_EQ(light->getColorTemperatureRGB(), warm);
    // The base class's view of the light's own field.
    EXPECT_EQ(nativeOf<Vec3>(run("l.colorTemperatureRGB")), &light->getColorTemperatureRGB());
    EXPECT_EQ(reported(), Lines{});
  }
}

TEST_F(LightBindings, DirectionalShadowSwitchesReapplyTheMacrosAndTheRestStoreOnly) {
  run("globalThis.l = new jsb.DirectionalLight();");
  auto* light = nativeOf<DirectionalLight>(run("l"));
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(yes("l.csmTransitionRange === Math.fround(0.05) && l.shadowPcf === 0 && l.csmLevel === 3"));
  struct Row {
    const char* prop;
    const char* value;
    const char* readBack;  // expression the property must equal afterwards
    bool activates;        // the setter re-applies the shadow macros
  };
  const Row rows[] = {
      {"shadowEnabled", "0", "false", true},
      {"shadowPcf", "2.9", "2", true},
      {"shadowFixedArea", "1", "true", true},
      {"csmLevel", "-2.5", "-2", true},
      {"csmLayersTransition", "1", "true", true},
      {"shadowBias", "0.5", "0.5", false},
      {"shadowNormalBias", "0.25", "0.25", false},
      {"shadowSaturation", "0.1", "Math.fround(0.1)", false},
      {"shadowDistance", "80", "80", false},
      {"shadowInvisibleOcclusionRange", "12", "12", false},
      {"shadowNear", "0.5", "0.5", false},
      {"shadowFar", "99", "99", false},
      {"shadowOrthoSize", "3", "3", false},
      {"csmNeedUpdate", "1", "true", false},
      {"csmLayerLambda", "0.5", "0.5", false},
      {"csmOptimizationMode", "1.7", "1", false},
      {"csmTransitionRange", "0.05", "Math.fround(0.05)", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prop);
    // A value the light never writes: re-applying the macros replaces it (shadows off give 0).
    rig->root->getPipeline()->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 99);
    light->setShadowEnabled(false);
    run(std::string("l.") + r.prop + " = " + r.value + ";");
    EXPECT_TRUE(yes(std::string("l.") + r.prop + " === " + r.readBack));
    EXPECT_EQ(macroInt("QN_DIR_LIGHT_SHADOW_TYPE"), r.activates ? 0 : 99);
  }
  EXPECT_EQ(light->getShadowPcf(), 2);
  EXPECT_EQ(light->getCSMLevel(), -2);

  // Switching shadows on with a fixed area gives the single-map shadow type and the PCF kind.
  run("l.shadowEnabled = true;");
  EXPECT_EQ(macroInt("QN_DIR_LIGHT_SHADOW_TYPE"), 1);
  EXPECT_EQ(macroInt("QN_DIR_SHADOW_PCF_TYPE"), 2);
  EXPECT_EQ(reported(), Lines{});

  // activate: no arguments; a count error touches nothing.
  rig->root->getPipeline()->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 99);
  run("l.activate(1);");
  EXPECT_EQ(reported(), count("js_qn_scene_DirectionalLight_activate", 1, 0));
  EXPECT_EQ(macroInt("QN_DIR_LIGHT_SHADOW_TYPE"), 99);
  EXPECT_TRUE(run("l.activate()").isUndefined());
  EXPECT_EQ(macroInt("QN_DIR_LIGHT_SHADOW_TYPE"), 1);
  // Another class's object as receiver: nothing happens.
  rig->root->getPipeline()->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 99);
  run("jsb.DirectionalLight.prototype.activate.call(new jsb.SpotLight());");
  EXPECT_EQ(macroInt("QN_DIR_LIGHT_SHADOW_TYPE"), 99);
}

TEST_F(LightBindings, VectorsAreLiveViewsThatKeepTheLightAlive) {
  run("globalThis.d = new jsb.DirectionalLight(); globalThis.s = new jsb.SphereLight();"
      "globalThis.r = new jsb.RangedDirectionalLight();");
  auto* dir = nativeOf<DirectionalLight>(run("d"));
  auto* sphere = nativeOf<SphereLight>(run("s"));
  auto* ranged = nativeOf<RangedDirectionalLight>(run("r"));
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(sphere, nullptr);
  ASSERT_NE(ranged, nullptr);
  // Same script object while it lives, standing for the light's own field.
  EXPECT_TRUE(yes("d.direction === d.direction && r.getDirection() === r.getDirection()"));
  EXPECT_EQ(nativeOf<Vec3>(run("d.direction")), &dir->getDirection());
  EXPECT_EQ(nativeOf<Vec3>(run("s.position")), &sphere->getPosition());
  EXPECT_EQ(nativeOf<Vec3>(run("r.getDirection()")), &ranged->getDirection());
  EXPECT_EQ(nativeOf<Vec3>(run("r.getPosition()")), &ranged->getPosition());
  EXPECT_EQ(nativeOf<Vec3>(run("r.getScale()")), &ranged->getScale());
  EXPECT_EQ(nativeOf<Vec3>(run("r.getRight()")), &ranged->getRight());
  EXPECT_EQ(reported(), Lines{});
  run("r.getScale(1);");
  EXPECT_EQ(reported(), count("js_qn_scene_RangedDirectionalLight_getScale", 1, 0));

  // Setters convert into a zero vector: missing components become 0.
  run("d.direction = {x: 1, y: 2, z: 3}; s.position = {x: 1, y: 2};");
  EXPECT_EQ(dir->getDirection(), Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(sphere->getPosition(), Vec3(1.F, 2.F, 0.F));
  EXPECT_FALSE(sphere->isBoundsDirty());  // the position does not mark the bounds
  // A wrapped vector is copied whole.
  run("d.direction = s.position;");
  EXPECT_EQ(dir->getDirection(), Vec3(1.F, 2.F, 0.F));
  // Not an object: refused, the field kept.
  run("d.direction = 4;");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"), failure("js_qn_scene_DirectionalLight_direction_set")}));
  run("s.position = 'abc';");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"), failure("js_qn_scene_SphereLight_position_set")}));
  EXPECT_EQ(dir->getDirection(), Vec3(1.F, 2.F, 0.F));
  EXPECT_EQ(sphere->getPosition(), Vec3(1.F, 2.F, 0.F));

  // Views kept past the lights' last script reference keep the lights: never a destroyed light.
  run("globalThis.v = [d.direction, s.position, r.getRight()]; d = s = r = undefined;");
  collectAll();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(dir));
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(sphere));
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(ranged));
  EXPECT_EQ(*nativeOf<Vec3>(run("v[0]")), Vec3(1.F, 2.F, 0.F));
  EXPECT_EQ(*nativeOf<Vec3>(run("v[2]")), Vec3(1.F, 0.F, 0.F));
  run("v = undefined;");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(dir));
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(sphere));
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(ranged));
}

// A vector getter hands its view back directly once the view exists: only receivers of its own class (or a
// script subclass) get it, anything else undefined with no line, and a view collected while the light lives
// is made anew, standing for the same field.
TEST_F(LightBindings, VectorGettersAnswerOnlyTheirOwnReceivers) {
  run("globalThis.s = new jsb.SpotLight(); globalThis.n = new jsb.Node('spot'); n.setWorldPosition(4, 5, 6);"
      "s.node = n; s.range = 4; s.update();"  // a range change makes update read the node
      "globalThis.get = Object.getOwnPropertyDescriptor(jsb.SpotLight.prototype, 'position').get;"
      "globalThis.first = s.position;"
      "class Sub extends jsb.SpotLight {} globalThis.sub = new Sub();");
  auto* spot = nativeOf<SpotLight>(run("s"));
  auto* sub = nativeOf<SpotLight>(run("sub"));
  ASSERT_NE(spot, nullptr);
  ASSERT_NE(sub, nullptr);
  struct Row {
    const char* receiver;
    const Vec3* view;  // the field the answer stands for; null for undefined
  };
  const Row rows[] = {
      {"s", &spot->getPosition()},
      {"sub", &sub->getPosition()},
      {"new jsb.PointLight()", nullptr},  // another light class: its own position is another accessor
      {"n", nullptr},
      {"({})", nullptr},
      {"Object.create(s)", nullptr},  // a SpotLight only by its prototype: no native light of its own
      {"undefined", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.receiver);
    const std::string call = std::string("get.call(") + r.receiver + ")";
    if (r.view == nullptr) {
      EXPECT_TRUE(yes(call + " === undefined"));
    } else {
      EXPECT_EQ(nativeOf<Vec3>(run(call)), r.view);
      EXPECT_TRUE(yes(call + " === " + call));
    }
    EXPECT_EQ(reported(), Lines{});
  }
  EXPECT_TRUE(yes("get.call(s) === first"));
  EXPECT_EQ(*nativeOf<Vec3>(run("first")), Vec3(4.F, 5.F, 6.F));

  // The view collected while the light lives: the next read makes another, live on the same field.
  run("first = undefined;");
  collectAll();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(spot));
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(const_cast<Vec3*>(&spot->getPosition())));
  EXPECT_EQ(nativeOf<Vec3>(run("s.position")), &spot->getPosition());
  run("n.setWorldPosition(7, 8, 9); s.range = 5; s.update();");
  EXPECT_TRUE(yes("s.position === s.position"));
  EXPECT_EQ(*nativeOf<Vec3>(run("s.position")), Vec3(7.F, 8.F, 9.F));
  EXPECT_EQ(reported(), Lines{});
}

TEST_F(LightBindings, SpotAngleBoundsFlagBoxAndFrustum) {
  run("globalThis.s = new jsb.SpotLight(); globalThis.n = new jsb.Node('spot'); n.setWorldPosition(1, 2, 3);"
      "s.node = n;");
  auto* spot = nativeOf<SpotLight>(run("s"));
  ASSERT_NE(spot, nullptr);
  // The angle is kept as given and as the cosine of its half; reading "spotAngle" gives the cosine.
  run("s.spotAngle = Math.PI / 2;");
  EXPECT_NEAR(num("s.spotAngle"), std::sqrt(0.5), 1e-6);
  EXPECT_TRUE(yes("s.angle === Math.fround(Math.PI / 2)"));
  EXPECT_TRUE(spot->isBoundsDirty());
  // update recomputes the box and frustum from the node and clears the flag.
  run("s.range = 4; s.update();");
  EXPECT_FALSE(spot->isBoundsDirty());
  EXPECT_EQ(spot->getAABB().center, Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(spot->getAABB().halfExtents, Vec3(4.F, 4.F, 4.F));
  EXPECT_EQ(nativeOf<Vec3>(run("s.position")), &spot->getPosition());
  EXPECT_EQ(*nativeOf<Vec3>(run("s.position")), Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(nativeOf<Vec3>(run("s.direction")), &spot->getDirection());

  // Which setters mark the bounds.
  struct Row {
    const char* code;
    bool dirty;
  };
  const Row rows[] = {{"s.size = 2", false},         {"s.shadowEnabled = true", false}, {"s.shadowBias = 0.5", false},
                      {"s.luminance = 3", false},    {"s.range = 5", true},             {"s.spotAngle = 1", true},
                      {"s.angleAttenuationStrength = 0.5", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    run("s.update();");
    ASSERT_FALSE(spot->isBoundsDirty());
    run(std::string(r.code) + ";");
    EXPECT_EQ(spot->isBoundsDirty(), r.dirty);
  }
  // The spot light's PCF value is a float.
  run("s.shadowPcf = 2.9;");
  EXPECT_TRUE(yes("s.shadowPcf === Math.fround(2.9)"));

  // Box and frustum: objects of their own, handed out with one more reference.
  const qn::geometry::AABB* box = &spot->getAABB();
  const qn::geometry::Frustum* frustum = &spot->getFrustum();
  const uint32_t boxRefs = box->getRefCount();
  run("globalThis.b = s.aabb; globalThis.f = s.frustum;");
  EXPECT_EQ(nativeOf<qn::geometry::AABB>(run("b")), box);
  EXPECT_EQ(nativeOf<qn::geometry::Frustum>(run("f")), frustum);
  EXPECT_TRUE(yes("s.aabb === b && s.frustum === f && b instanceof ns.AABB && f instanceof ns.Frustum"));
  EXPECT_EQ(box->getRefCount(), boxRefs + 1);

  // The frustum setter copies into the light's frustum: the object handed out sees the change.
  qn::geometry::Frustum other;
  qn::geometry::Frustum::createOrthographic(&other, 2.F, 2.F, 0.F, 10.F, qn::Mat4::IDENTITY);
  se::Value otherValue;
  ASSERT_TRUE(qn::kit::toScript(other, &otherValue, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("other", otherValue);
  run("s.frustum = other;");
  EXPECT_EQ(&spot->getFrustum(), frustum);
  EXPECT_EQ(frustum->vertices[0], other.vertices[0]);
  EXPECT_EQ(frustum->planes[3]->d, other.planes[3]->d);
  run("s.frustum = 3;");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Frustum failed!"), failure("js_qn_scene_SpotLight_frustum_set")}));
  EXPECT_EQ(frustum->vertices[0], other.vertices[0]);
  EXPECT_EQ(reported(), Lines{});

  // Kept past the light: box and frustum live on with their own references, the light goes.
  run("s = undefined; other = undefined; n = undefined;");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(spot));
  EXPECT_EQ(box->getRefCount(), 1U);
  EXPECT_EQ(frustum->getRefCount(), 1U);
  EXPECT_EQ(nativeOf<qn::geometry::AABB>(run("b"))->center, Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(nativeOf<qn::geometry::Frustum>(run("f"))->vertices[0], other.vertices[0]);
}

TEST_F(LightBindings, SphereAndPointBoxesAreViewsOfTheLight) {
  for (const char* cls : {"SphereLight", "PointLight"}) {
    SCOPED_TRACE(cls);
    run(std::string("globalThis.l = new jsb.") + cls + "(); globalThis.n = new jsb.Node('p'); n.setWorldPosition(0, 5, 0);"
        "l.node = n; l.range = 2;");
    auto* light = nativeOf<Light>(run("l"));
    ASSERT_NE(light, nullptr);
    const qn::geometry::AABB* box = cls == std::string("SphereLight") ? &static_cast<SphereLight*>(light)->getAABB()
                                                                      : &static_cast<PointLight*>(light)->getAABB();
    run("l.update();");
    EXPECT_EQ(box->center, Vec3(0.F, 5.F, 0.F));
    EXPECT_EQ(box->halfExtents, Vec3(2.F, 2.F, 2.F));
    run("globalThis.b = l.aabb;");
    EXPECT_EQ(nativeOf<qn::geometry::AABB>(run("b")), box);
    EXPECT_TRUE(yes("l.aabb === b && b instanceof ns.AABB"));
    // No reference is taken on storage the light owns.
    EXPECT_EQ(box->getRefCount(), 0U);
    // The view keeps the light; releasing the view never frees the box on its own.
    run("l = undefined;");
    collectAll();
    EXPECT_TRUE(se::NativePtrToObjectMap::contains(light));
    EXPECT_EQ(nativeOf<qn::geometry::AABB>(run("b"))->halfExtents, Vec3(2.F, 2.F, 2.F));
    run("b = undefined; n = undefined;");
    collectAll();
    EXPECT_FALSE(se::NativePtrToObjectMap::contains(light));
    EXPECT_EQ(reported(), Lines{});
  }
  // Members of one kind on another kind's object do nothing.
  run("globalThis.p = new jsb.PointLight(); p.range = 3;"
      "Object.getOwnPropertyDescriptor(jsb.SphereLight.prototype, 'range').set.call(new jsb.SpotLight(), 9);");
  EXPECT_TRUE(yes("p.range === 3"));
  EXPECT_TRUE(run("Object.getOwnPropertyDescriptor(jsb.PointLight.prototype, 'aabb').get.call(new jsb.SphereLight())")
                  .isUndefined());
}

}  // namespace
