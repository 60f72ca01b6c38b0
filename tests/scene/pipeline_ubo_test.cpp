// The pipeline's uniform writer on the recording back end: global and camera block contents computed here
// from the camera, lights and settings; the shared camera buffer, its growth and offsets; shadow and
// cascade blocks for planar, fixed-area, single-layer, cascaded and spot-light cases; the clamps of the
// cascade level and of a zero offset alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RenderSceneRig.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Ambient.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"
#include "scene/SpotLight.h"

namespace qn {
namespace {

using pipeline::PipelineUBO;
using pipeline::UBOCamera;
using pipeline::UBOCSM;
using pipeline::UBOGlobal;
using pipeline::UBOShadow;

// Checks the float layout of the global, camera, shadow and cascade uniform blocks by running the
// pipeline's writer and comparing its CPU images or the recorded buffers with values worked out in
// the tests. The base fixture activates one scene in a 1000 by 500 window; tests add cameras and
// lights, change the shared scene data, then upload. Settings must be in place before the upload,
// because a block holds what was read during that call. The shadow fixture adds a sun and
// hand-made cascade layers with differing numbers, so that a swapped layer or entry shows up.
gfx::DeviceCaps capsWith(uint32_t alignment, bool r32f = true) {
  gfx::DeviceCaps caps = test::RootRig::defaultCaps();
  caps.uboOffsetAlignment = alignment;
  caps.clipSpaceSignY = -1.F;
  caps.screenSpaceSignY = 1.F;
  (void)r32f;
  return caps;
}

using test::floatsOf;
using test::matAt;

class UBOTest : public ::testing::Test {
 protected:
  // With the default alignment of 256 a camera block takes 768 bytes for its 592 bytes of content,
  // so tests can tell the stride from the bound size.
  explicit UBOTest(uint32_t alignment = 256, uint32_t w = 1000, uint32_t h = 500)
  : rig(capsWith(alignment), w, h) {}
  void SetUp() override {
    scene = rig.root().createScene({"world"});
    scene->activate();
  }
  PipelineUBO* ubo() { return rig.pipeline->getPipelineUBO(); }
  pipeline::PipelineSceneData* data() { return rig.sceneData(); }
  // The node is moved before the forced update, so the camera's matrices already reflect the
  // position when a test uploads it.
  IntrusivePtr<scene::Camera> camera(const std::string& name, const Vec3& at) {
    IntrusivePtr<scene::Camera> cam = rig.makeCamera(name);
    cam->attachToScene(scene);
    cam->getNode()->setWorldPosition(at);
    cam->update(true);
    return cam;
  }
  // Makes the light the scene's main light but does not add it to `lights`; the caller has to push
  // it there, or TearDown will not detach it.
  IntrusivePtr<scene::DirectionalLight> sun() {
    IntrusivePtr<scene::DirectionalLight> light(new scene::DirectionalLight());
    light->initialize();
    lightNode = new Node("sun");
    light->setNode(lightNode.get());
    scene->addDirectionalLight(light.get());
    scene->setMainLight(light.get());
    return light;
  }
  // Detaches the listed lights while the fixture still holds references to them, both from the
  // scene's directional list and from its main light slot.
  void TearDown() override {
    for (auto& l : lights) {
      scene->removeDirectionalLight(l.get());
      scene->unsetMainLight(l.get());
    }
  }

  test::SceneRig rig;
  scene::RenderScene* scene{nullptr};
  // Keeps the sun's node referenced for the whole test, as the light is handed only a raw pointer.
  // There is one slot, so a second sun() call would drop this reference to the first node.
  IntrusivePtr<Node> lightNode;
  std::vector<IntrusivePtr<scene::DirectionalLight>> lights;
};

TEST(PipelineUBOAlignment, CameraBlockSizes) {
  struct Case {
    uint32_t alignment;
    uint32_t size;
  };
  // A zero alignment counts as 1: a zero-sized block would be written past.
  for (const Case& c : {Case{256, 768}, Case{16, 592}, Case{1, 592}, Case{0, 592}, Case{100, 600}}) {
    // The content is 592 bytes, rounded up to a multiple of the alignment: 256 gives 3 * 256 =
    // 768, 16 divides 592 exactly, and 100 gives 600, which shows that the rounding is not limited
    // to powers of two.
    EXPECT_EQ(PipelineUBO::alignedCameraBlockSize(c.alignment), c.size) << c.alignment;
  }
}

TEST(PipelineUBOAlignment, ZeroAlignmentDeviceGetsAWholeBlock) {
  test::SceneRig rig(capsWith(0), 64, 48);
  PipelineUBO* ubo = rig.pipeline->getPipelineUBO();
  ASSERT_NE(ubo, nullptr);
  EXPECT_EQ(ubo->getAlignedCameraBlockSize(), 592U);
  ASSERT_NE(ubo->getCameraBuffer(), nullptr);
  EXPECT_EQ(ubo->getCameraBuffer()->getSize(), 592U);
  // The CPU image is counted in floats: 592 / 4 = 148.
  EXPECT_EQ(ubo->getCameraUBOs().size(), 148U);
  scene::RenderScene* scene = rig.root().createScene({"w"});
  IntrusivePtr<scene::Camera> cam = rig.makeCamera("c");
  cam->attachToScene(scene);
  cam->update(true);
  ubo->uploadCameraBlock(cam.get());
  // The near clip sits at float 140 of 148 in the camera contents test, so finding it here shows
  // that the tail of the block reached the buffer.
  EXPECT_FLOAT_EQ(floatsOf(ubo->getCameraBuffer())[UBOCamera::NEAR_FAR_OFFSET], cam->getNearClip());
}

TEST_F(UBOTest, ActivationBindsFourBlocks) {
  gfx::DescriptorSet* set = rig.pipeline->getDescriptorSet();
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->getBuffer(UBOGlobal::BINDING), nullptr);
  EXPECT_EQ(set->getBuffer(UBOGlobal::BINDING)->getSize(), 80U);
  // The set binds a 592-byte view, not the camera buffer itself, which is 768 bytes because its
  // single block is padded to the alignment.
  EXPECT_EQ(set->getBuffer(UBOCamera::BINDING), ubo()->getCameraBufferView());
  EXPECT_EQ(set->getBuffer(UBOCamera::BINDING)->getSize(), 592U);
  EXPECT_EQ(ubo()->getCameraBuffer()->getSize(), 768U);
  EXPECT_EQ(set->getBuffer(UBOShadow::BINDING)->getSize(), 256U);
  EXPECT_EQ(set->getBuffer(UBOCSM::BINDING)->getSize(), 656U);
  // Global, shadow and cascade buffers, plus the camera buffer and the view onto it.
  EXPECT_EQ(ubo()->getBufferCount(), 5U);
  EXPECT_EQ(PipelineUBO::getSignYFlags(), 2);  // clip sign -1, screen sign +1
}

TEST_F(UBOTest, GlobalBlockFromRootWindowAndDebugView) {
  IntrusivePtr<scene::Camera> cam = camera("a", Vec3());
  // The step of 2.5 and frame number of 41 differ, so the time entries cannot be mixed up
  // unnoticed.
  rig.root().frameMove(2.5F, 41);
  pipeline::DebugView* dv = rig.root().getDebugView();
  dv->enableAllCompositeMode(false);
  dv->enableCompositeMode(0, true);
  dv->enableCompositeMode(9, true);
  dv->setSingleMode(3);
  ubo()->uploadGlobalBlock(cam.get());
  const std::vector<float> g = floatsOf(rig.pipeline->getDescriptorSet()->getBuffer(UBOGlobal::BINDING));
  ASSERT_EQ(g.size(), 20U);
  // Read back from the root instead of being assumed, so the first and fourth entries are checked
  // relative to each other.
  const float cumulative = rig.root().getCumulativeTime();
  EXPECT_FLOAT_EQ(g[0], cumulative);
  EXPECT_FLOAT_EQ(g[1], 2.5F);
  EXPECT_FLOAT_EQ(g[2], 41.F);
  EXPECT_FLOAT_EQ(g[3], cumulative - 2.F);
  // Width, height and their reciprocals, expected twice in a row in entries 4 to 11.
  const float want[8] = {1000.F, 500.F, 1.F / 1000.F, 1.F / 500.F, 1000.F, 500.F, 1.F / 1000.F, 1.F / 500.F};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(g[4 + i], want[i]) << i;
  EXPECT_FLOAT_EQ(g[12], 0.F);  // no reflection probes
  EXPECT_FLOAT_EQ(g[16], 3.F);
  // Composite modes are packed as decimal digits, eight to a float. Mode 0 is the ones digit of
  // the first float, giving 1; mode 9 is the tens digit of the second, giving 10.
  EXPECT_FLOAT_EQ(g[17], 1.F);
  EXPECT_FLOAT_EQ(g[18], 10.F);
  EXPECT_FLOAT_EQ(g[19], 1000000.F);
  // Without the reset, single mode 3 and the switched-off composite modes would carry over into
  // the second upload.
  dv->reset();
  dv->setCsmLayerColoration(true);
  ubo()->uploadGlobalBlock(cam.get());
  const std::vector<float> g2 = floatsOf(rig.pipeline->getDescriptorSet()->getBuffer(UBOGlobal::BINDING));
  // After the reset the composite modes are all on, so both floats have eight ones. 11111111 lies
  // below 2^24, so a float still holds it exactly.
  EXPECT_FLOAT_EQ(g2[17], 11111111.F);
  EXPECT_FLOAT_EQ(g2[18], 11111111.F);
  // Layer coloration adds the 10^7 digit to the 10^6 digit that was already set in the first
  // upload.
  EXPECT_FLOAT_EQ(g2[19], 11000000.F);
  dv->reset();
}

// Independent computation of the camera block's derived entries.
struct CameraExpect {
  float shadingScale;
  bool hdr;
  bool mainLight;
  bool fogAndAmbient;
  Rect viewport;
};

// Each parameter set runs as its own test with a fresh rig and scene from the base fixture.
class CameraBlockTest : public UBOTest, public ::testing::WithParamInterface<CameraExpect> {};

TEST_P(CameraBlockTest, ContentsMatchTheirSources) {
  const CameraExpect& p = GetParam();
  data()->setShadingScale(p.shadingScale);
  data()->setHDR(p.hdr);
  IntrusivePtr<scene::Camera> cam = camera("a", Vec3(1.F, 2.F, 3.F));
  cam->setViewport(p.viewport);
  // camera() ran its update before the viewport was set, so the camera is updated again before its
  // values serve as expectations.
  cam->update(true);
  IntrusivePtr<scene::DirectionalLight> light;
  if (p.mainLight) {
    light = sun();
    lights.push_back(light);
    light->setColor(Vec3(1.F, 0.5F, 0.25F));
    light->setDirection(Vec3(0.F, -1.F, 0.F));
    light->setIlluminanceHDR(80000.F);
    light->setIlluminanceLDR(2.F);
    light->setShadowEnabled(true);
    data()->getShadows()->enabled = true;
    data()->getShadows()->type = 1;
  }
  scene::Ambient* ambient = data()->getAmbient();
  // The fourth component starts at 0 so that the later check can see the writer store the scaled
  // illuminance there.
  ambient->skyColorHDR = Vec4(0.1F, 0.2F, 0.3F, 0.F);
  ambient->skyColorLDR = Vec4(0.4F, 0.5F, 0.6F, 0.F);
  ambient->skyIllumHDR = 1000.F;
  ambient->skyIllumLDR = 2.F;
  ambient->mipmapCount = 7;
  scene::Fog* fog = data()->getFog();
  fog->setFogColor(Color(255, 0, 128, 10));
  fog->fogStart = 1.F;
  fog->fogEnd = 2.F;
  fog->fogDensity = 3.F;
  fog->fogTop = 4.F;
  fog->fogRange = 5.F;
  fog->fogAtten = 6.F;
  data()->getSkybox()->setRotationAngle(90.F);

  ubo()->uploadCameraBlock(cam.get());
  const std::vector<float> c = floatsOf(ubo()->getCameraBuffer());
  ASSERT_GE(c.size(), 148U);
  EXPECT_EQ(matAt(&c[0]), cam->getMatView());
  EXPECT_EQ(matAt(&c[16]), cam->getNode()->getWorldMatrix());
  EXPECT_EQ(matAt(&c[32]), cam->getMatProj());
  EXPECT_EQ(matAt(&c[48]), cam->getMatProjInv());
  EXPECT_EQ(matAt(&c[64]), cam->getMatViewProj());
  EXPECT_EQ(matAt(&c[80]), cam->getMatViewProjInv());
  EXPECT_EQ(Vec3(c[96], c[97], c[98]), Vec3(1.F, 2.F, 3.F));
  EXPECT_FLOAT_EQ(c[99], 2.F);
  EXPECT_FLOAT_EQ(c[101], 100.F);  // default camera usage
  // The 90 degree skybox rotation shows up as a cosine and sine pair, 0 and 1. In float the cosine
  // of a quarter turn is only close to zero, hence the absolute tolerance.
  EXPECT_NEAR(c[102], 0.F, 1e-7F);
  EXPECT_FLOAT_EQ(c[103], 1.F);
  EXPECT_FLOAT_EQ(c[104], p.shadingScale);
  EXPECT_FLOAT_EQ(c[106], 1.F / p.shadingScale);
  const float exposure = cam->getExposure();
  EXPECT_FLOAT_EQ(c[108], exposure);
  EXPECT_FLOAT_EQ(c[109], 1.F / exposure);
  EXPECT_FLOAT_EQ(c[110], p.hdr ? 1.F : 0.F);
  EXPECT_FLOAT_EQ(c[111], 38400.F);
  if (p.mainLight) {
    EXPECT_EQ(Vec3(c[112], c[113], c[114]), Vec3(0.F, -1.F, 0.F));
    // The light's own shadow flag, the global switch and type 1 were all set above; the case
    // without a main light expects 0 here.
    EXPECT_FLOAT_EQ(c[115], 1.F);
    EXPECT_EQ(Vec3(c[116], c[117], c[118]), Vec3(1.F, 0.5F, 0.25F));
    // HDR illuminance is multiplied by the camera's exposure, while the LDR value goes in
    // unscaled.
    EXPECT_FLOAT_EQ(c[119], p.hdr ? 80000.F * exposure : 2.F);
  } else {
    // With no main light the direction falls back to +Z and the colour to zero, so the entries do
    // not keep old contents.
    EXPECT_EQ(Vec3(c[112], c[113], c[114]), Vec3(0.F, 0.F, 1.F));
    EXPECT_FLOAT_EQ(c[115], 0.F);
    EXPECT_EQ(Vec4(c[116], c[117], c[118], c[119]), Vec4(0.F, 0.F, 0.F, 0.F));
  }
  const Vec4 sky = p.hdr ? Vec4(0.1F, 0.2F, 0.3F, 1000.F * exposure) : Vec4(0.4F, 0.5F, 0.6F, 2.F);
  EXPECT_EQ(Vec4(c[120], c[121], c[122], c[123]), sky);
  EXPECT_FLOAT_EQ((p.hdr ? ambient->skyColorHDR : ambient->skyColorLDR).w, sky.w);  // written into the ambient too
  EXPECT_FLOAT_EQ(c[127], 7.F);
  // Fog channels are stored squared: 128 becomes (128 / 255)^2, about 0.252, while 255 and 0 stay
  // 1 and 0. The fourth entry is expected to equal the blue one.
  const float b2 = (128.F / 255.F) * (128.F / 255.F);
  EXPECT_EQ(Vec4(c[128], c[129], c[130], c[131]), Vec4(1.F, 0.F, b2, b2));
  EXPECT_EQ(Vec3(c[132], c[133], c[134]), Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(Vec3(c[136], c[137], c[138]), Vec3(4.F, 5.F, 6.F));
  EXPECT_FLOAT_EQ(c[140], cam->getNearClip());
  EXPECT_FLOAT_EQ(c[141], cam->getFarClip());
  EXPECT_FLOAT_EQ(c[142], cam->getClipSpaceMinz());
  // The rectangle is read back from the camera and scaled to pixels. At shading scale 2,
  // Rect(0.25, 0.5, 0.5, 0.5) becomes 0.25 * 2000 = 500, 0.5 * 1000 = 500, then 1000 and 500.
  const Rect& vp = cam->getViewport();
  const float sw = p.shadingScale * 1000.F;
  const float sh = p.shadingScale * 500.F;
  EXPECT_EQ(Vec4(c[144], c[145], c[146], c[147]), Vec4(vp.x * sw, vp.y * sh, vp.width * sw, vp.height * sh));
  // HDR and shading scale live in the scene data, not in the camera, so they are put back.
  data()->setHDR(true);
  data()->setShadingScale(1.F);
}

// The cases cover HDR at full size, LDR at half size, and HDR at double size with no main light.
INSTANTIATE_TEST_SUITE_P(Cases, CameraBlockTest,
                         ::testing::Values(CameraExpect{1.F, true, true, true, Rect(0.5F, 0.F, 0.5F, 1.F)},
                                           CameraExpect{0.5F, false, true, true, Rect(0.F, 0.F, 1.F, 1.F)},
                                           CameraExpect{2.F, true, false, true, Rect(0.25F, 0.5F, 0.5F, 0.5F)}));

// Uses literal pixel values, unlike the parameterised test, which derives them from the camera's
// own viewport.
TEST_F(UBOTest, ViewportOnAThousandByFiveHundredWindow) {
  IntrusivePtr<scene::Camera> cam = camera("a", Vec3());
  cam->setViewport(Rect(0.5F, 0.F, 0.5F, 1.F));
  ubo()->uploadCameraBlock(cam.get());
  const std::vector<float> c = floatsOf(ubo()->getCameraBuffer());
  EXPECT_EQ(Vec4(c[144], c[145], c[146], c[147]), Vec4(500.F, 0.F, 500.F, 500.F));
}

TEST_F(UBOTest, CameraBufferGrowsOnceAndSharesOneView) {
  IntrusivePtr<scene::Camera> a = camera("a", Vec3(1.F, 0.F, 0.F));
  IntrusivePtr<scene::Camera> b = camera("b", Vec3(2.F, 0.F, 0.F));
  IntrusivePtr<scene::Camera> c = camera("c", Vec3(3.F, 0.F, 0.F));
  pipeline::GlobalDSManager* manager = rig.pipeline->getGlobalDSManager();
  // Three blocks of 768 bytes need 2304, more than the single block made at activation, so this
  // call has to grow the buffer and replace its view.
  ubo()->uploadCameraBlocks(manager, {a.get(), b.get(), c.get()});
  EXPECT_EQ(ubo()->getCameraBuffer()->getSize(), 2304U);
  EXPECT_EQ(ubo()->getCameraUBOs().size(), 576U);
  gfx::Buffer* view = ubo()->getCameraBufferView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getSize(), 592U);
  EXPECT_EQ(rig.pipeline->getDescriptorSet()->getBuffer(UBOCamera::BINDING), view);
  EXPECT_EQ(ubo()->getBufferCount(), 5U);  // the old view went
  const std::vector<float> f = floatsOf(ubo()->getCameraBuffer());
  for (int i = 0; i < 3; ++i) {
    // The stride is 768 / 4 = 192 floats, and camera i was placed at x = i + 1, so the x position
    // identifies the owner of each block.
    EXPECT_FLOAT_EQ(f[i * 192 + UBOCamera::CAMERA_POS_OFFSET], static_cast<float>(i + 1)) << i;
  }
  EXPECT_EQ(ubo()->getCameraBlockOffset(), 0U);
  ubo()->advanceCameraBlockOffset();
  EXPECT_EQ(ubo()->getCameraBlockOffset(), 768U);

  // Fewer cameras in swapped order: blocks follow the list, not the camera, so x = 2 comes first.
  // The call also sets the advanced offset back to 0.
  ubo()->uploadCameraBlocks(manager, {b.get(), a.get()});
  EXPECT_EQ(ubo()->getCameraBuffer()->getSize(), 2304U);  // never shrinks
  EXPECT_EQ(ubo()->getCameraBufferView(), view);
  EXPECT_EQ(ubo()->getCameraBlockOffset(), 0U);
  const std::vector<float> g = floatsOf(ubo()->getCameraBuffer());
  EXPECT_FLOAT_EQ(g[UBOCamera::CAMERA_POS_OFFSET], 2.F);
  EXPECT_FLOAT_EQ(g[192 + UBOCamera::CAMERA_POS_OFFSET], 1.F);

  // A per-light set made afterwards carries the new view.
  IntrusivePtr<scene::DirectionalLight> light = sun();
  lights.push_back(light);
  EXPECT_EQ(manager->getOrCreateDescriptorSet(light.get())->getBuffer(UBOCamera::BINDING), view);
}

// ---- shadow and cascade blocks --------------------------------------------------------------------------

class ShadowBlockTest : public UBOTest {
 protected:
  // The base SetUp must run first, since camera() and sun() both need the scene. Level, fixed area
  // and pcf are left to the single tests.
  void SetUp() override {
    UBOTest::SetUp();
    cam = camera("a", Vec3());
    light = sun();
    lights.push_back(light);
    light->setShadowEnabled(true);
    light->setShadowBias(0.01F);
    light->setShadowNormalBias(0.02F);
    light->setShadowSaturation(0.75F);
    shadows = data()->getShadows();
    shadows->enabled = true;
    shadows->type = 1;
    shadows->size = Vec2(2048.F, 1024.F);
    shadows->setShadowColor(Color(0, 0, 0, 255));
    layers = data()->getCSMLayers();
    for (int i = 0; i < 4; ++i) {
      pipeline::CSMLayerInfo* layer = layers->getLayer(i);
      Mat4 view;
      // The added amount runs from 0 to 0.63 over the four layers, so a transposed matrix or a
      // wrong layer index fails the comparison.
      for (int e = 0; e < 16; ++e) view.m[e] += 0.01F * static_cast<float>(e + 16 * i);  // distinct entries
      Mat4 proj;
      Mat4::createOrthographicOffCenter(-1.F - i, 1.F + i, -1.F, 1.F, 0.1F, 50.F + i, -1.F, 1.F, &proj);
      layer->setMatShadowView(view);
      layer->setMatShadowProj(proj);
      layer->setMatShadowViewProj(proj * view);
      layer->setSplitCameraNear(1.F + i);
      layer->setSplitCameraFar(10.F + i);
      // Integer division places the layers in a 2 by 2 grid: layer 1 starts at (0.5, 0), layer 2
      // at (0, 0.5) and layer 3 at (0.5, 0.5).
      layer->setCSMAtlas(Vec4(0.5F * (i % 2), 0.5F * (i / 2), 0.5F, 0.5F));
    }
    Mat4 proj;
    Mat4::createOrthographicOffCenter(-8.F, 8.F, -4.F, 4.F, 0.1F, 99.F, -1.F, 1.F, &proj);
    // The special layer is the one used when there are no cascades. Its extents and far of 99
    // differ from the others, so it cannot be taken for a cascade layer.
    layers->getSpecialLayer()->setMatShadowProj(proj);
    layers->getSpecialLayer()->setShadowCameraFar(99.F);
  }
  const float* s() { return ubo()->getShadowUBO().data(); }
  // Counts uploads by searching the device's recorded log, so a test must clear the log first to
  // count only its own calls.
  size_t bufferUpdates() const {
    size_t n = 0;
    for (const auto& line : rig.rig.device->log()->lines()) n += line.find("updateBuffer(") != std::string::npos;
    return n;
  }
  const float* k() { return ubo()->getCSMUBO().data(); }
  // Checks the entries that describe one directional layer; n and f are the depth range expected
  // in entries 44 and 45.
  void expectLayer(const pipeline::ShadowTransformInfo& layer, float n, float f, const char* what) {
    const Mat4& p = layer.getMatShadowProj();
    EXPECT_EQ(matAt(s()), layer.getMatShadowView()) << what;
    EXPECT_EQ(matAt(s() + 16), layer.getMatShadowViewProj()) << what;
    // The depth terms of the projection: scale and offset for z, then the two matching terms for
    // w.
    EXPECT_EQ(Vec4(s()[36], s()[37], s()[38], s()[39]), Vec4(p.m[10], p.m[14], p.m[11], p.m[15])) << what;
    EXPECT_EQ(Vec4(s()[40], s()[41], s()[42], s()[43]), Vec4(p.m[0], p.m[5], 1.F / p.m[0], 1.F / p.m[5])) << what;
    // The last entry is one minus the shadow saturation: 1 - 0.75 = 0.25.
    EXPECT_EQ(Vec4(s()[44], s()[45], s()[46], s()[47]), Vec4(n, f, 0.F, 0.25F)) << what;
  }

  IntrusivePtr<scene::Camera> cam;
  IntrusivePtr<scene::DirectionalLight> light;
  scene::Shadows* shadows{nullptr};
  pipeline::CSMLayers* layers{nullptr};
};

TEST_F(ShadowBlockTest, DisabledShadowsUploadOnceThenNothing) {
  shadows->enabled = false;
  rig.rig.device->log()->clear();
  ubo()->uploadShadowBlocks(cam.get());
  EXPECT_TRUE(ubo()->isShadowUBOUpdated());
  // One update for the shadow buffer and one for the cascade buffer.
  EXPECT_EQ(bufferUpdates(), 2U);
  // Entry 59 would be 1 if the colour had been written, as the shadow colour has alpha 255; all
  // zeros show that not even the colour is filled in.
  for (float v : ubo()->getShadowUBO()) EXPECT_EQ(v, 0.F);
  rig.rig.device->log()->clear();
  ubo()->uploadShadowBlocks(cam.get());
  EXPECT_EQ(bufferUpdates(), 0U);
}

TEST_F(ShadowBlockTest, PlanarTouchesOnlyItsEntries) {
  shadows->type = 0;
  shadows->normal = Vec3(0.F, 2.F, 0.F);
  shadows->distance = 1.5F;
  shadows->planeBias = 0.3F;
  ubo()->uploadShadowBlocks(cam.get());
  const float* f = s();
  for (int i = 0; i < 48; ++i) EXPECT_EQ(f[i], 0.F) << i;
  // Only the plane bias is set here; the map size and the light's bias of 0.01 stay out of the
  // planar case.
  EXPECT_EQ(Vec4(f[48], f[49], f[50], f[51]), Vec4(0.F, 0.F, 0.F, 0.3F));
  for (int i = 52; i < 56; ++i) EXPECT_EQ(f[i], 0.F) << i;
  EXPECT_EQ(Vec4(f[56], f[57], f[58], f[59]), Vec4(0.F, 0.F, 0.F, 1.F));
  // The normal of length 2 is normalised, and the distance is stored negated.
  EXPECT_EQ(Vec4(f[60], f[61], f[62], f[63]), Vec4(0.F, 1.F, 0.F, -1.5F));
  // Uploaded as filled.
  const std::vector<float> up = floatsOf(rig.pipeline->getDescriptorSet()->getBuffer(UBOShadow::BINDING));
  ASSERT_EQ(up.size(), 64U);
  EXPECT_EQ(up[63], -1.5F);
}

TEST_F(ShadowBlockTest, SingleLayerCases) {
  // The packing entry depends on the device: 0 when R32F textures are supported, 1 when they are
  // not.
  const float packing = pipeline::supportsR32FloatTexture(rig.rig.device) ? 0.F : 1.F;
  light->setShadowFixedArea(true);
  light->setShadowNear(0.5F);
  light->setShadowFar(40.F);
  light->setShadowPcf(2);
  ubo()->uploadShadowBlocks(cam.get());
  // A fixed area takes its depth range from the light's own near and far.
  expectLayer(*layers->getSpecialLayer(), 0.5F, 40.F, "fixed area");
  EXPECT_EQ(Vec4(s()[52], s()[53], s()[54], s()[55]), Vec4(0.F, packing, 0.02F, 0.F));
  EXPECT_EQ(Vec4(s()[48], s()[49], s()[50], s()[51]), Vec4(2048.F, 1024.F, 2.F, 0.01F));

  light->setShadowFixedArea(false);
  light->setCSMLevel(1);  // one layer though cascades are supported
  ubo()->uploadShadowBlocks(cam.get());
  // Without a fixed area the far value comes from the special layer's shadow camera.
  expectLayer(*layers->getSpecialLayer(), 0.1F, 99.F, "one layer");
  // Entry 55 tells the cases apart: 0 for a fixed area, 1 for a single layer, 4 for four cascades.
  EXPECT_EQ(s()[55], 1.F);

  light->setCSMLevel(4);
  data()->setCSMSupported(false);
  ubo()->uploadShadowBlocks(cam.get());
  expectLayer(*layers->getSpecialLayer(), 0.1F, 99.F, "no cascade support");
  data()->setCSMSupported(true);

  // A main light without shadows: only the colour.
  light->setShadowEnabled(false);
  shadows->setShadowColor(Color(255, 0, 0, 255));
  // This has to be a copy, because the next upload rewrites the same array and a reference would
  // compare it with itself.
  const std::array<float, 64> before = ubo()->getShadowUBO();
  ubo()->uploadShadowBlocks(cam.get());
  for (int i = 0; i < 56; ++i) EXPECT_EQ(ubo()->getShadowUBO()[i], before[i]) << i;
  EXPECT_EQ(s()[56], 1.F);
}

TEST_F(ShadowBlockTest, CascadesFillTheCascadeBlock) {
  light->setCSMLevel(4);
  light->setShadowPcf(2);
  light->setShadowDistance(60.F);
  light->setCSMTransitionRange(0.1F);
  ubo()->uploadShadowBlocks(cam.get());
  const float pcfScale = 2.F / 1024.F;
  for (int i = 0; i < 4; ++i) {
    const pipeline::CSMLayerInfo& layer = layers->getLayers()[i];
    const Mat4& v = layer.getMatShadowView();
    const Mat4& p = layer.getMatShadowProj();
    // A view matrix goes in by rows, taken from column-major storage as elements 0, 4 and 8. The
    // translation is left out, and the fourth slot of each row carries pcf scale, split near or
    // split far.
    EXPECT_EQ(Vec4(k()[4 * i], k()[4 * i + 1], k()[4 * i + 2], k()[4 * i + 3]), Vec4(v.m[0], v.m[4], v.m[8], pcfScale));
    EXPECT_EQ(Vec4(k()[16 + 4 * i], k()[17 + 4 * i], k()[18 + 4 * i], k()[19 + 4 * i]),
              Vec4(v.m[1], v.m[5], v.m[9], 1.F + i));
    EXPECT_EQ(Vec4(k()[32 + 4 * i], k()[33 + 4 * i], k()[34 + 4 * i], k()[35 + 4 * i]),
              Vec4(v.m[2], v.m[6], v.m[10], 10.F + i));
    EXPECT_EQ(Vec4(k()[48 + 4 * i], k()[49 + 4 * i], k()[50 + 4 * i], k()[51 + 4 * i]), layer.getCSMAtlas());
    // Matrices take 16 floats per cascade from entry 64, so cascade 3 ends at 127 and the
    // projection terms start at 128.
    EXPECT_EQ(matAt(k() + 64 + 16 * i), layer.getMatShadowViewProj());
    EXPECT_EQ(Vec4(k()[128 + 4 * i], k()[129 + 4 * i], k()[130 + 4 * i], k()[131 + 4 * i]),
              Vec4(p.m[10], p.m[14], p.m[11], p.m[15]));
    EXPECT_EQ(Vec4(k()[144 + 4 * i], k()[145 + 4 * i], k()[146 + 4 * i], k()[147 + 4 * i]),
              Vec4(p.m[0], p.m[5], 1.F / p.m[0], 1.F / p.m[5]));
  }
  EXPECT_FLOAT_EQ(k()[160], 0.1F);
  // With cascades the far value is the light's shadow distance, not a layer's far.
  EXPECT_EQ(Vec4(s()[44], s()[45], s()[46], s()[47]), Vec4(0.1F, 60.F, 0.F, 0.25F));
  EXPECT_EQ(s()[55], 4.F);
  for (int i = 0; i < 44; ++i) EXPECT_EQ(s()[i], 0.F) << i;  // view and projection entries untouched
  const std::vector<float> up = floatsOf(rig.pipeline->getDescriptorSet()->getBuffer(UBOCSM::BINDING));
  ASSERT_EQ(up.size(), 164U);
  EXPECT_EQ(up[160], k()[160]);
  EXPECT_EQ(up[64], k()[64]);
}

TEST_F(ShadowBlockTest, CascadeLevelsBeyondFourAreClamped) {
  // Set from script past the four layers the blocks hold.
  light->setCSMLevel(9);
  std::array<float, 64> shadow{};
  // An unclamped level would reach the guard: the projection scales of cascade index 5 would start
  // at 144 + 4 * 5 = 164, the first float past the block.
  std::array<float, 164 + 16> csm{};  // guard floats after the block image
  csm.fill(-7.F);
  // The fill function is called directly, so that it writes into the guarded array and not into
  // the writer's own image.
  PipelineUBO::fillShadowBlocks(rig.pipeline.get(), shadow.data(), csm.data(), cam.get());
  for (size_t i = 164; i < csm.size(); ++i) EXPECT_EQ(csm[i], -7.F) << i;
  EXPECT_EQ(shadow[55], 4.F);

  // A level past the four layers uses the last one.
  PipelineUBO::fillLightShadowBlock(rig.pipeline.get(), shadow.data(), light.get(), 12);
  const pipeline::CSMLayerInfo& last = layers->getLayers()[3];
  EXPECT_EQ(matAt(shadow.data()), last.getMatShadowView());
  // Layer 3 was set up with a split near of 1 + 3 = 4 and a split far of 10 + 3 = 13.
  EXPECT_EQ(Vec4(shadow[44], shadow[45], shadow[46], shadow[47]), Vec4(4.F, 13.F, 0.F, 0.25F));
  PipelineUBO::fillLightShadowBlock(rig.pipeline.get(), shadow.data(), light.get(), 1);
  EXPECT_EQ(matAt(shadow.data()), layers->getLayers()[1].getMatShadowView());
  EXPECT_EQ(shadow[44], 2.F);
}

// The spot light is never added to the scene; the fill function works from the light, its node and
// the shared shadow settings.
TEST_F(ShadowBlockTest, SpotLightBlock) {
  IntrusivePtr<scene::SpotLight> spot(new scene::SpotLight());
  spot->initialize();
  IntrusivePtr<Node> node(new Node("spot"));
  node->setWorldPosition(Vec3(3.F, 4.F, 5.F));
  spot->setNode(node.get());
  spot->setRange(20.F);
  spot->setSpotAngle(1.F);
  spot->setShadowPcf(3);
  spot->setShadowBias(0.004F);
  spot->setShadowNormalBias(0.5F);
  std::array<float, 64> f{};
  // Shadows off for the light: only the colour.
  PipelineUBO::fillLightShadowBlock(rig.pipeline.get(), f.data(), spot.get(), 0);
  for (int i = 0; i < 56; ++i) EXPECT_EQ(f[i], 0.F) << i;
  EXPECT_EQ(f[59], 1.F);

  spot->setShadowEnabled(true);
  PipelineUBO::fillLightShadowBlock(rig.pipeline.get(), f.data(), spot.get(), 0);
  // The light's view matrix is the inverse of its node's world matrix.
  const Mat4 view = node->getWorldMatrix().getInversed();
  EXPECT_EQ(matAt(f.data()), view);
  const gfx::DeviceCaps& caps = rig.rig.device->getCapabilities();
  Mat4 proj;
  // A square frustum over the spot angle that ends at the light's range of 20, built with the
  // device's clip conventions.
  Mat4::createPerspective(spot->getAngle(), 1.F, 0.001F, 20.F, true, caps.clipSpaceMinZ, caps.clipSpaceSignY, 0, &proj);
  EXPECT_EQ(matAt(f.data() + 16), proj * view);
  // The separate projection entries, which directional layers fill, stay untouched for a spot
  // light.
  for (int i = 32; i < 44; ++i) EXPECT_EQ(f[i], 0.F) << i;
  EXPECT_EQ(Vec4(f[44], f[45], f[46], f[47]), Vec4(0.01F, 20.F, 0.F, 0.F));
  const float packing = pipeline::supportsR32FloatTexture(rig.rig.device) ? 0.F : 1.F;
  // The first entry is 2 for a spot light, where the directional cases expect 0.
  EXPECT_EQ(Vec4(f[52], f[53], f[54], f[55]), Vec4(2.F, packing, 0.5F, 0.F));
  EXPECT_EQ(Vec4(f[48], f[49], f[50], f[51]), Vec4(2048.F, 1024.F, 3.F, 0.004F));

  // Uploaded into the light's own set.
  gfx::DescriptorSet* set = rig.pipeline->getGlobalDSManager()->getOrCreateDescriptorSet(spot.get());
  ubo()->uploadLightShadowBlock(set, spot.get(), 0);
  // Entry 45 is the light's range, which tells this block from the sun's.
  EXPECT_EQ(floatsOf(set->getBuffer(UBOShadow::BINDING))[45], 20.F);
}

}  // namespace
}  // namespace qn
