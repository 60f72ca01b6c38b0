// The built-in uniforms of the render-graph pipeline, checked against values worked out here from the
// camera, the scene data and the device: the quad for both screen-space signs, per-pass screen, time and
// debug-view values, the camera block with and without a main light in HDR and LDR scenes, and the
// environment maps and shadow samplers.
#include <gtest/gtest.h>

#include <cmath>

#include "NativePipelineRig.h"
#include "QueueRig.h"
#include "RecordingDevice.h"
#include "core/Root.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"
#include "math/Vec4.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "scene/Ambient.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using Floats = std::vector<float>;

// A quad is four vertices of x, y, u, v, in the order bottom left, bottom right, top left, top
// right. Positions stay at the clip corners and the rectangle only moves u and v: (0.25, 0.5, 0.5,
// 0.25) gives u from 0.25 to 0.75 and v from 0.5 to 0.75. A sign of 1 puts the smaller v at y =
// -1, and a sign of -1 swaps the two v values.
TEST(NativeQuadTest, VerticesFollowTheScreenSpaceSignOverTheRectangle) {
  struct Case {
    float signY;
    Vec4 rect;
    Floats expected;
  };
  const Case cases[] = {
      {1.F, Vec4(0, 0, 1, 1), {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1}},
      {-1.F, Vec4(0, 0, 1, 1), {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0}},
      {1.F, Vec4(0.25F, 0.5F, 0.5F, 0.25F), {-1, -1, 0.25F, 0.5F, 1, -1, 0.75F, 0.5F, -1, 1, 0.25F, 0.75F, 1, 1, 0.75F, 0.75F}},
      {-1.F, Vec4(0.25F, 0.5F, 0.5F, 0.25F), {-1, -1, 0.25F, 0.75F, 1, -1, 0.75F, 0.75F, -1, 1, 0.25F, 0.5F, 1, 1, 0.75F, 0.5F}},
  };
  for (const Case& c : cases) {
    // A fresh device per case, with its sign written before initialize, keeps one case's sign out
    // of the next.
    test::RecordingDevice device;
    device.capsToReport().screenSpaceSignY = c.signY;
    ASSERT_TRUE(device.initialize(gfx::DeviceInfo{}));
    float out[16];
    fillQuadVertices(&device, c.rect, out);
    // Exact comparison works because 0.25, 0.5, 0.75 and 1 have exact float representations.
    EXPECT_EQ(Floats(out, out + 16), c.expected) << "sign " << c.signY << " rect x " << c.rect.x;
    device.destroy();
  }
}

class NativeConstantsTest : public qn::test::QueueTestBase {
 protected:
  void SetUp() override {
    QueueTestBase::SetUp();
    out.constants({"qn_time", "qn_screenSize", "qn_nativeSize", "qn_debug_view_mode", "qn_matView", "qn_matViewInv",
                   "qn_matProj", "qn_matProjInv", "qn_matViewProj", "qn_matViewProjInv", "qn_cameraPos",
                   "qn_surfaceTransform", "qn_screenScale", "qn_exposure", "qn_mainLitDir", "qn_mainLitColor",
                   "qn_ambientSky", "qn_ambientGround", "qn_fogColor", "qn_fogBase", "qn_fogAdd", "qn_nearFar",
                   "qn_viewPort"});
    out.descriptors({"qn_environment", "qn_diffuseMap", "qn_shadowMap", "qn_spotShadowMap"});
  }
  // The light leaves the scene before its reference is dropped, and both happen before the base
  // class releases its models. Tests that never make a light leave the pointer null, hence the
  // check.
  void releaseModels() override {
    if (mainLight) mainLight->detachFromScene();
    mainLight = nullptr;
    QueueTestBase::releaseModels();
  }
  // The direction already has unit length (0.36 + 0.64 = 1), so normalizing it would change
  // nothing. The HDR and LDR illuminances differ widely, so picking the wrong one shows in the
  // result. The fixture keeps ownership; callers get a plain pointer.
  scene::DirectionalLight* makeMainLight() {
    mainLight = new scene::DirectionalLight();
    mainLight->initialize();
    mainLight->setDirection(Vec3(0.F, -0.6F, -0.8F));
    mainLight->setColor(Vec3(0.5F, 0.25F, 1.F));
    mainLight->setColorTemperatureRGB(Vec3(2.F, 4.F, 0.5F));
    mainLight->setIlluminanceHDR(1000.F);
    mainLight->setIlluminanceLDR(2.F);
    return mainLight.get();
  }
  static Floats flat(const Mat4& m) { return Floats(m.m, m.m + 16); }
  static Floats vec(float x, float y, float z, float w) { return {x, y, z, w}; }

  SetterRig out;
  IntrusivePtr<scene::DirectionalLight> mainLight;
};

// In the expected vectors x is the single mode, and y and z spell composite bits 0 to 7 and 8 to
// 15 as decimal digits, lowest bit in the units. Clearing bit 9 therefore zeroes the tens digit of
// z: 11111101. In w, albedo counts 1e6 and layer colouring 1e7. All of these stay below 2^24, so a
// float holds them exactly. With every setting at its default, the whole vector is zero instead.
TEST_F(NativeConstantsTest, PassConstantsCarryScreenSizeTimeAndTheDebugViewDigits) {
  pipeline::DebugView* debug = rig->root.get()->getDebugView();
  ASSERT_NE(debug, nullptr);
  struct Case {
    const char* what;
    uint32_t single;
    uint32_t clearedBit;  // 16: none cleared
    bool albedo;
    bool csm;
    Floats expected;
  };
  const Case cases[] = {
      {"defaults read as zero", 0, 16, true, false, vec(0, 0, 0, 0)},
      {"composite bit 9 cleared", 0, 9, true, false, vec(0, 11111111.F, 11111101.F, 1e6F)},
      {"composite bit 0 cleared", 0, 0, true, false, vec(0, 11111110.F, 11111111.F, 1e6F)},
      {"a single mode", 7, 16, true, false, vec(7, 11111111.F, 11111111.F, 1e6F)},
      {"no albedo, layer colours", 0, 16, false, true, vec(0, 11111111.F, 11111111.F, 1e7F)},
  };
  for (const Case& c : cases) {
    // The debug view is shared by all the cases, so each starts from a reset and then sets every
    // option it depends on.
    debug->reset();
    debug->setSingleMode(c.single);
    debug->enableAllCompositeMode(true);
    if (c.clearedBit < 16) debug->enableCompositeMode(c.clearedBit, false);
    debug->setLightingWithAlbedo(c.albedo);
    debug->setCsmLayerColoration(c.csm);
    setPassConstants(800, 600, out.setter);
    EXPECT_EQ(out.floats("qn_debug_view_mode"), c.expected) << c.what;
  }
  debug->reset();
  // Every case passed 800 by 600, so the values left by the last call serve for this check.
  EXPECT_EQ(out.floats("qn_screenSize"), vec(800, 600, 1.F / 800, 1.F / 600));
  EXPECT_EQ(out.floats("qn_nativeSize"), vec(800, 600, 1.F / 800, 1.F / 600));
  const Root* root = rig->root.get();
  EXPECT_EQ(out.floats("qn_time"), vec(root->getCumulativeTime(), root->getFrameTime(),
                                       static_cast<float>(root->getTotalFrames()), 0));
}

// Cases with a light run first, so the later ones without a light also show that values left in
// the same output by a light are overwritten.
TEST_F(NativeConstantsTest, CameraConstantsPerLightAndDynamicRange) {
  pipeline::PipelineSceneData* sd = sceneData();
  camera->setViewportInOrientedSpace(Rect{0.5F, 0.5F, 0.5F, 0.5F});
  camera->update(true);
  sd->getSkybox()->setRotationAngle(90.F);
  sd->getFog()->setFogStart(2.F);
  const auto& caps = device->getCapabilities();
  // Two signs packed into one number from 0 to 3: a positive screen-space sign adds 2 and a
  // positive clip-space sign adds 1. It is expected in the w of the camera position.
  const float signCode = static_cast<float>((caps.screenSpaceSignY > 0 ? 2 : 0) + (caps.clipSpaceSignY > 0 ? 1 : 0));

  struct Case {
    bool hdr;
    bool withLight;
    bool colorTemperature;
    bool shadowMap;
  };
  const Case cases[] = {{true, true, true, true}, {false, true, false, false}, {true, false, false, false},
                        {false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hdr " << c.hdr << " light " << c.withLight);
    sd->setHDR(c.hdr);
    const scene::DirectionalLight* light = nullptr;
    if (c.withLight) {
      // The first case makes the light and the second reuses it, so colour temperature and shadows
      // are set explicitly each time.
      scene::DirectionalLight* l = mainLight ? mainLight.get() : makeMainLight();
      l->setUseColorTemperature(c.colorTemperature);
      l->setShadowEnabled(c.shadowMap);
      sd->getShadows()->setEnabled(c.shadowMap);
      if (c.shadowMap) sd->getShadows()->setType(1);
      light = l;
    }
    const float e = camera->getExposure();
    // The checks below divide by the exposure, so zero must stop the test here.
    ASSERT_GT(e, 0.F);
    // Exposure scales illuminance only in HDR; in LDR the factor is 1.
    const float ef = c.hdr ? e : 1.F;
    setCameraConstants(*camera, out.lg, *sd, light, out.data());

    EXPECT_EQ(out.floats("qn_matView"), flat(camera->getMatView()));
    EXPECT_EQ(out.floats("qn_matViewInv"), flat(camera->getNode()->getWorldMatrix()));
    EXPECT_EQ(out.floats("qn_matProj"), flat(camera->getMatProj()));
    EXPECT_EQ(out.floats("qn_matProjInv"), flat(camera->getMatProjInv()));
    EXPECT_EQ(out.floats("qn_matViewProj"), flat(camera->getMatViewProj()));
    EXPECT_EQ(out.floats("qn_matViewProjInv"), flat(camera->getMatViewProjInv()));
    EXPECT_EQ(out.floats("qn_cameraPos"), vec(0, 0, 20, signCode));
    const Floats st = out.floats("qn_surfaceTransform");
    ASSERT_EQ(st.size(), 4U);
    EXPECT_EQ(st[0], static_cast<float>(camera->getSurfaceTransform()));
    // The skybox rotation of 90 degrees set above appears as its cosine and sine, 0 and 1. The
    // tolerance is needed because 90 degrees in radians is not exact in a float.
    EXPECT_NEAR(st[2], 0.F, 1e-6F);
    EXPECT_NEAR(st[3], 1.F, 1e-6F);
    const float s = sd->getShadingScale();
    EXPECT_EQ(out.floats("qn_screenScale"), vec(s, s, 1 / s, 1 / s));
    EXPECT_EQ(out.floats("qn_exposure"), vec(e, 1 / e, c.hdr ? 1.F : 0.F, 38400.F));

    if (c.withLight) {
      EXPECT_EQ(out.floats("qn_mainLitDir"), vec(0, -0.6F, -0.8F, c.shadowMap ? 1.F : 0.F));
      const float illum = c.hdr ? 1000.F * e : 2.F;
      // With colour temperature on, the colour is multiplied by it per component: 0.5 * 2, 0.25 *
      // 4 and 1 * 0.5 give (1, 1, 0.5). With it off, the plain colour is expected.
      EXPECT_EQ(out.floats("qn_mainLitColor"),
                c.colorTemperature ? vec(1.F, 1.F, 0.5F, illum) : vec(0.5F, 0.25F, 1.F, illum));
    } else {
      EXPECT_EQ(out.floats("qn_mainLitDir"), vec(0, 0, 1, 0));
      EXPECT_EQ(out.floats("qn_mainLitColor"), vec(0, 0, 0, 0));
    }

    // The sky's w is set from the illuminance each time, never scaled twice.
    scene::Ambient* ambient = sd->getAmbient();
    // The expected value is taken before the second call with the same inputs. With an illuminance
    // of 100 and an exposure of 0.5, both calls must give 50, where repeated scaling would give
    // 25. LDR cannot reveal this, as its factor is 1.
    const float skyW = ambient->getSkyIllum() * ef;
    setCameraConstants(*camera, out.lg, *sd, light, out.data());
    const Floats sky = out.floats("qn_ambientSky");
    ASSERT_EQ(sky.size(), 4U);
    EXPECT_EQ(sky[3], skyW);
    EXPECT_EQ(ambient->getSkyColor().w, skyW);
    const Vec4& ground = ambient->getGroundAlbedo();
    EXPECT_EQ(out.floats("qn_ambientGround"), vec(ground.x, ground.y, ground.z, 1.F)) << "no environment map: 1";

    const Floats fog = out.floats("qn_fogColor");
    ASSERT_EQ(fog.size(), 4U);
    EXPECT_EQ(fog[2], fog[3]);
    EXPECT_EQ(out.floats("qn_fogBase")[0], 2.F);
    EXPECT_EQ(out.floats("qn_nearFar"),
              vec(camera->getNearClip(), camera->getFarClip(), camera->getClipSpaceMinz(), 0));
    const auto w = static_cast<float>(camera->getWindow()->getWidth());
    const auto h = static_cast<float>(camera->getWindow()->getHeight());
    // The origin stays a fraction of the window, while width and height become pixels multiplied
    // by the shading scale.
    EXPECT_EQ(out.floats("qn_viewPort"), vec(0.5F, 0.5F, 0.5F * s * w, 0.5F * s * h));
  }
}

TEST_F(NativeConstantsTest, ViewportIsInPixelsOfTheWindowAtTheShadingScale) {
  // An 800 x 600 window at scale 1 and a quarter-size viewport: (0.5, 0.5, 400, 300).
  IntrusivePtr<scene::RenderWindow> window = new scene::RenderWindow();
  scene::IRenderWindowInfo info;
  info.width = 800;
  info.height = 600;
  ASSERT_TRUE(window->initialize(device, info));
  camera->changeTargetWindow(window.get());
  camera->setViewportInOrientedSpace(Rect{0.5F, 0.5F, 0.5F, 0.5F});
  sceneData()->setShadingScale(1.F);
  setCameraConstants(*camera, out.lg, *sceneData(), nullptr, out.data());
  EXPECT_EQ(out.floats("qn_viewPort"), vec(0.5F, 0.5F, 400.F, 300.F));
  // Halving the scale halves the pixel size: 0.5 * 0.5 * 800 = 200 and 0.5 * 0.5 * 600 = 150. The
  // origin does not move, and the reciprocals in the screen scale become 2.
  sceneData()->setShadingScale(0.5F);
  setCameraConstants(*camera, out.lg, *sceneData(), nullptr, out.data());
  EXPECT_EQ(out.floats("qn_viewPort"), vec(0.5F, 0.5F, 200.F, 150.F));
  EXPECT_EQ(out.floats("qn_screenScale"), vec(0.5F, 0.5F, 2.F, 2.F));
  // The camera returns to the main window before the local window's pointer goes out of scope.
  camera->changeTargetWindow(rig->root.get()->getMainWindow());
  sceneData()->setShadingScale(1.F);
}

TEST_F(NativeConstantsTest, EnvironmentMapsFallBackToTheDefaultCubeAndShadowSamplersShareOne) {
  // The cast gives null for a missing asset as well as for one of another type, so the assertion
  // below covers both.
  const auto* fallback = dynamic_cast<TextureCube*>(BuiltinResMgr::getInstance()->getAsset("default-cube-texture"));
  ASSERT_NE(fallback, nullptr);
  scene::Skybox* skybox = sceneData()->getSkybox();
  // The fallback is only exercised while the skybox has neither map, so both are confirmed empty
  // first.
  ASSERT_EQ(skybox->getReflectionMap(), nullptr);
  ASSERT_EQ(skybox->getEnvmap(), nullptr);
  setEnvironmentTextures(device, out.lg, *sceneData(), out.data());
  EXPECT_EQ(out.texture("qn_environment"), fallback->getGFXTexture());
  EXPECT_EQ(out.sampler("qn_environment"), device->getSampler(fallback->getSamplerInfo()));
  EXPECT_EQ(out.texture("qn_diffuseMap"), fallback->getGFXTexture());

  // Samplers are compared by pointer, so this description has to match the one used for the shadow
  // maps in every field, including those left at their defaults.
  gfx::SamplerInfo point;
  point.minFilter = gfx::Filter::POINT;
  point.magFilter = gfx::Filter::POINT;
  point.mipFilter = gfx::Filter::NONE;
  point.addressU = point.addressV = point.addressW = gfx::Address::CLAMP;
  point.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  EXPECT_EQ(out.sampler("qn_shadowMap"), device->getSampler(point));
  EXPECT_EQ(out.sampler("qn_spotShadowMap"), out.sampler("qn_shadowMap"));
  // Only samplers are expected for the shadow maps at this stage; no texture is set for either
  // name.
  EXPECT_FALSE(out.hasTexture("qn_shadowMap"));
  EXPECT_FALSE(out.hasTexture("qn_spotShadowMap"));
  out.data().textures.clear();
}

}  // namespace
}  // namespace render
}  // namespace qn
