// Lights: initial values in both photometric modes, colour temperature, per-frame updates and bounds, the
// main light's shadow macros, and the per-light pipeline state dropped when a light goes.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderSceneRig.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace {

using namespace scene;  // NOLINT

TEST(Light, ColorTemperatureIsClampedAndUnnormalised) {
  struct Case {
    float kelvin;
    Vec3 rgb;
  };
  const Case cases[] = {{6500.F, Vec3(1.044F, 0.983F, 1.036F)}, {1000.F, Vec3(4.600F, 0.040F, -0.092F)}};
  for (const Case& c : cases) {
    const Vec3 rgb = Light::colorTemperatureToRGB(c.kelvin);
    EXPECT_NEAR(rgb.x, c.rgb.x, 2e-3F) << c.kelvin;
    EXPECT_NEAR(rgb.y, c.rgb.y, 2e-3F) << c.kelvin;
    EXPECT_NEAR(rgb.z, c.rgb.z, 2e-3F) << c.kelvin;
  }
  EXPECT_EQ(Light::colorTemperatureToRGB(500.F), Light::colorTemperatureToRGB(1000.F));
  EXPECT_EQ(Light::colorTemperatureToRGB(20000.F), Light::colorTemperatureToRGB(15000.F));
  SphereLight light;
  light.setColorTemperature(6500.F);
  EXPECT_EQ(light.getColorTemperatureRGB(), Light::colorTemperatureToRGB(6500.F));
  EXPECT_FLOAT_EQ(Light::nt2lm(1.F), 39.47842F);
  EXPECT_FLOAT_EQ(Light::nt2lm(0.15F), 0.8882645F);
}

TEST(Light, InitialValuesInHdrAndLdrModes) {
  test::SceneRig rig;
  for (bool hdr : {true, false}) {
    rig.sceneData()->setHDR(hdr);
    DirectionalLight sun;
    sun.initialize();
    EXPECT_FLOAT_EQ(sun.getIlluminanceHDR(), 65000.F);
    EXPECT_FLOAT_EQ(sun.getIlluminanceLDR(), hdr ? 1.F : 65000.F);
    EXPECT_FLOAT_EQ(sun.getIlluminance(), 65000.F);
    SphereLight sphere;
    sphere.initialize();
    EXPECT_FLOAT_EQ(sphere.getLuminanceHDR(), hdr ? 1700.F / Light::nt2lm(0.15F) : 0.F);
    EXPECT_FLOAT_EQ(sphere.getLuminanceLDR(), 1.F);
    PointLight point;
    point.initialize();
    EXPECT_FLOAT_EQ(point.getLuminanceHDR(), hdr ? 43.0615F : 0.F);
    SpotLight spot;
    spot.initialize();
    EXPECT_FLOAT_EQ(spot.getRange(), 0.8660254F);
    spot.setLuminance(5.F);
    EXPECT_FLOAT_EQ(hdr ? spot.getLuminanceHDR() : spot.getLuminanceLDR(), 5.F);
  }
}

TEST(Light, UpdatesFollowTheNodeAndTheRange) {
  test::SceneRig rig;
  IntrusivePtr<Node> node(new Node("l"));
  Node::resetHasChangedFlags();

  PointLight point;
  point.initialize();
  point.setNode(node.get());
  node->setWorldPosition(Vec3(1.F, 2.F, 3.F));
  point.update();
  EXPECT_EQ(point.getPosition(), Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(point.getAABB().halfExtents, Vec3(1.F, 1.F, 1.F));
  // A range change on a still node: recomputed once at the next update.
  Node::resetHasChangedFlags();
  point.setRange(4.F);
  point.update();
  EXPECT_EQ(point.getAABB().halfExtents, Vec3(4.F, 4.F, 4.F));
  point.setPosition(Vec3(9.F, 9.F, 9.F));
  point.update();  // nothing moved, nothing pending
  EXPECT_EQ(point.getPosition(), Vec3(9.F, 9.F, 9.F));

  // Spot: direction from the node's rotation, normalised; its frustum contains points inside the cone.
  SpotLight spot;
  spot.initialize();
  spot.setSpotAngle(static_cast<float>(M_PI) / 2.F);
  spot.setRange(10.F);
  EXPECT_FLOAT_EQ(spot.getSpotAngle(), std::cos(static_cast<float>(M_PI) / 4.F));
  IntrusivePtr<Node> spotNode(new Node("s"));
  spot.setNode(spotNode.get());
  Quaternion q;
  Quaternion::fromEuler(0.F, 90.F, 0.F, &q);  // looks along -x
  spotNode->setWorldRotation(q);
  spot.update();
  EXPECT_NEAR(spot.getDirection().x, -1.F, 1e-5F);
  geometry::AABB inside(-5.F, 0.F, 0.F, 0.1F, 0.1F, 0.1F);
  geometry::AABB behind(5.F, 0.F, 0.F, 0.1F, 0.1F, 0.1F);
  EXPECT_TRUE(inside.intersectsFrustum(spot.getFrustum()));
  EXPECT_FALSE(behind.intersectsFrustum(spot.getFrustum()));

  // Directional and ranged directional lights rotate their forward by the node.
  DirectionalLight sun;
  sun.initialize();
  sun.setNode(spotNode.get());
  sun.update();
  EXPECT_NEAR(sun.getDirection().x, -1.F, 1e-5F);
  RangedDirectionalLight ranged;
  ranged.initialize();
  ranged.setNode(spotNode.get());
  spotNode->setWorldScale(Vec3(2.F, 3.F, 4.F));
  ranged.update();
  EXPECT_NEAR(ranged.getDirection().x, -1.F, 1e-5F);
  EXPECT_NEAR(ranged.getRight().z, -1.F, 1e-5F);  // +x turned a quarter about y
  EXPECT_NEAR(ranged.getScale().y, 3.F, 1e-5F);
}

TEST(Light, MainLightShadowMacros) {
  struct Case {
    bool shadow;
    bool fixedArea;
    bool csmSupported;
    int32_t csmLevel;
    int32_t type;
    bool transitionWritten;
  };
  const Case cases[] = {
      {false, false, true, 4, 0, false}, {true, true, true, 4, 1, false},  {true, false, false, 4, 1, false},
      {true, false, true, 4, 2, true},   {true, false, true, 1, 1, false},
  };
  for (const Case& c : cases) {
    test::SceneRig rig;
    rig.sceneData()->setCSMSupported(c.csmSupported);
    auto& macros = rig.pipeline->getMacros();
    DirectionalLight sun;
    sun.setShadowEnabled(c.shadow);
    sun.setShadowFixedArea(c.fixedArea);
    sun.setCSMLayersTransition(true);
    sun.setCSMLevel(c.csmLevel);  // activates
    macros.clear();
    sun.setShadowPcf(2);  // activates again
    ASSERT_TRUE(macros.count("QN_DIR_LIGHT_SHADOW_TYPE"));
    EXPECT_EQ(boost::variant2::get<int32_t>(macros.at("QN_DIR_LIGHT_SHADOW_TYPE")), c.type);
    EXPECT_EQ(macros.count("QN_CASCADED_LAYERS_TRANSITION") != 0, c.transitionWritten);
    EXPECT_EQ(macros.count("QN_DIR_SHADOW_PCF_TYPE") != 0, c.shadow);
  }
}

// Per-light pipeline state is keyed by the light's address: it must go with the light, so that the maps
// stay bounded and a new light at a reused address starts with nothing.
TEST(Light, ReleasedLightsLeaveNoPerLightPipelineState) {
  test::SceneRig rig;
  pipeline::PipelineSceneData* data = rig.sceneData();
  pipeline::GlobalDSManager* ds = rig.pipeline->getGlobalDSManager();
  IntrusivePtr<gfx::Framebuffer> fb(rig.rig.device->createFramebuffer({}));

  for (int i = 0; i < 50; ++i) {
    IntrusivePtr<SpotLight> light(new SpotLight());
    ASSERT_NE(ds->getOrCreateDescriptorSet(light.get()), nullptr);
    data->setShadowFramebuffer(light.get(), fb.get());
    data->addValidPunctualLight(light.get());
    if (i % 2 == 0) light->destroy();  // destroyed, still referenced
  }
  EXPECT_EQ(ds->getDescriptorSetCount(), 0U);
  EXPECT_EQ(ds->getShadowUBOCount(), 0U);
  EXPECT_TRUE(data->getShadowFramebufferMap().empty());
  EXPECT_TRUE(data->getValidPunctualLights().empty());

  // A live light keeps its state.
  IntrusivePtr<SpotLight> kept(new SpotLight());
  gfx::DescriptorSet* set = ds->getOrCreateDescriptorSet(kept.get());
  EXPECT_EQ(ds->getOrCreateDescriptorSet(kept.get()), set);
  EXPECT_EQ(ds->getDescriptorSetCount(), 1U);
}

}  // namespace
}  // namespace qn
