// The built-in shadow and light uniforms: the main light's shadow-map constants per shadow mode (one
// table), cascade and spot-light frustum constants, the punctual-light sets per light type, the forward-light
// slot per type, the cascaded-shadow record cache across setups, and the mended bounds (cascade counts and
// levels past the four layers, a frustum write without a record, zero shadow-map width and distance).
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <stdexcept>
#include <typeinfo>

#include "NativePipelineRig.h"
#include "QueueRig.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/DirectionalLight.h"
#include "scene/Shadow.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using Floats = std::vector<float>;
// Builds the expected value of a four-float constant in the form that r.floats returns, so that
// EXPECT_EQ compares it element by element and exactly, without tolerance.
Floats vec(float x, float y, float z, float w) { return {x, y, z, w}; }
// Copies the sixteen elements in storage order, because matrix constants are read back from the
// rig as a plain run of floats.
Floats flat(const Mat4& m) { return Floats(m.m, m.m + 16); }

// Handed as a whole to each rig by prepare. Registering a name does not write it: after prepare
// alone data().constants is still empty, which the "shadows off" case and the ranged-directional
// entry rely on.
const std::vector<std::string> kShadowNames = {
    "qn_planarNDInfo", "qn_shadowWHPBInfo", "qn_shadowColor", "qn_matLightView", "qn_shadowProjDepthInfo",
    "qn_shadowProjInfo", "qn_matLightViewProj", "qn_shadowNFLSInfo", "qn_shadowLPNNInfo", "qn_csmViewDir0",
    "qn_csmViewDir1", "qn_csmViewDir2", "qn_csmAtlas", "qn_matCSMViewProj", "qn_csmProjDepthInfo",
    "qn_csmProjInfo", "qn_csmSplitsInfo", "qn_shadowInvProjDepthInfo", "qn_mainLitDir", "qn_mainLitColor",
    "qn_matView"};

// A matrix whose elements are base, base + 1, ... so each element read can be told apart.
Mat4 counting(float base) {
  // With base 100 element 0 is 100, element 4 is 104 and element 15 is 115, so an expected 104 can
  // only have come from index 4.
  Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = base + static_cast<float>(i);
  return m;
}

// Each test sets the shadow mode and a light through the helpers, runs one function under test
// into a fresh SetterRig, and compares the constants by name. Expected numbers come from the
// values planted in SetUp and directional(), so changing one of those means changing the tables
// below.
class NativeLightConstantsTest : public qn::test::QueueTestBase {
 protected:
  // The base set-up comes first, then the pipeline, whose scene data supplies the shadow settings
  // and cascade layers that the tests share.
  void SetUp() override {
    QueueTestBase::SetUp();
    native = std::make_unique<NativePipeline>(PmrAllocator(boost::container::pmr::get_default_resource()));
    sd = native->pipelineSceneData.get();
    shadows = sd->getShadows();
    shadows->size = Vec2(2048.F, 1024.F);
    // Deliberately not of unit length: (0, 3, 4) has length 5, and the planar constant is expected
    // to hold (0, 0.6, 0.8), followed by the distance with its sign turned, -2.5.
    shadows->normal = Vec3(0.F, 3.F, 4.F);
    shadows->distance = 2.5F;
    shadows->planeBias = 0.75F;
    shadows->shadowColor4f = Vec4(0.1F, 0.2F, 0.3F, 0.4F);
    // Distinct matrices and splits on every cascade layer and the special layer.
    pipeline::CSMLayers* csm = sd->getCSMLayers();
    // Layer 2, for example, holds view 300 to 315, projection 3000 to 3015, view-projection -150
    // to -135, and a split from 20 to 30. These ranges do not overlap between layers or matrices,
    // so a value taken from the wrong place shows up.
    for (int i = 0; i < 4; ++i) {
      pipeline::CSMLayerInfo* layer = csm->getLayer(i);
      layer->setMatShadowView(counting(100.F * static_cast<float>(i + 1)));
      layer->setMatShadowProj(counting(1000.F * static_cast<float>(i + 1)));
      layer->setMatShadowViewProj(counting(-50.F * static_cast<float>(i + 1)));
      layer->setSplitCameraNear(static_cast<float>(i) * 10.F);
      layer->setSplitCameraFar(static_cast<float>(i + 1) * 10.F);
      layer->setCSMAtlas(Vec4(static_cast<float>(i), 0.5F, 0.25F, 0.125F));
    }
    // The special layer has its own bases, so a single-map result differs at each index from that
    // of any cascade layer.
    csm->getSpecialLayer()->setMatShadowView(counting(7.F));
    csm->getSpecialLayer()->setMatShadowProj(counting(17.F));
    csm->getSpecialLayer()->setMatShadowViewProj(counting(27.F));
    csm->getSpecialLayer()->setShadowCameraFar(77.F);
  }
  // The light is detached from the scene before its reference is dropped, and the pipeline goes
  // before the base releases its models. After native.reset() the raw pointers sd and shadows must
  // not be used. A test that made no light, or did not attach it, skips the detaching.
  void releaseModels() override {
    if (dirLight && dirLight->getScene() != nullptr) scene->unsetMainLight(dirLight.get());
    dirLight = nullptr;
    native.reset();
    QueueTestBase::releaseModels();
  }
  // The tests use type 0 for planar shadows and type 1 for shadow maps; the type matters only
  // while enabled is true.
  void shadowMode(bool enabled, int32_t type) {
    shadows->setEnabled(enabled);
    shadows->setType(type);
  }
  // Reuses one light for the whole test and rewrites its settings on each call. A test that wants
  // another value, such as a zero shadow distance, must set it after this call or it is put back
  // to 40. Levels above four are passed on unchanged, since the clamping is what the tables check.
  scene::DirectionalLight* directional(int32_t csmLevel, bool fixedArea, bool shadowOn = true) {
    if (!dirLight) {
      dirLight = new scene::DirectionalLight();
      dirLight->initialize();
      IntrusivePtr<Node> node(new Node("sun"));
      nodes.push_back(node);
      dirLight->setNode(node.get());
    }
    dirLight->setCSMLevel(csmLevel);
    dirLight->setShadowFixedArea(fixedArea);
    dirLight->setShadowEnabled(shadowOn);
    dirLight->setShadowPcf(2);
    dirLight->setShadowBias(0.01F);
    dirLight->setShadowNormalBias(0.02F);
    // Comes out in the fourth component of qn_shadowNFLSInfo as 1 - 0.25 = 0.75.
    dirLight->setShadowSaturation(0.25F);
    dirLight->setShadowNear(0.5F);
    dirLight->setShadowFar(60.F);
    dirLight->setShadowDistance(40.F);
    return dirLight.get();
  }
  // The node is placed before the light's update(), and a test that changes the light afterwards
  // calls update() again. The local IntrusivePtr gives up its reference on return, so the raw
  // pointer relies on the entry in lights.
  scene::RangedDirectionalLight* rangedLight(const Vec3& position) {
    IntrusivePtr<scene::RangedDirectionalLight> l(new scene::RangedDirectionalLight());
    l->initialize();
    IntrusivePtr<Node> node(new Node("ranged"));
    node->setWorldPosition(position);
    nodes.push_back(node);
    l->setNode(node.get());
    l->update();
    lights.push_back(l.get());
    return l.get();
  }
  // Second component of qn_shadowLPNNInfo. It depends on the device's support for R32 float
  // textures, so the expected value is computed here rather than fixed, and the tests hold on
  // either kind of device.
  float pk() const { return pipeline::supportsR32FloatTexture(device) ? 0.F : 1.F; }
  // Picks elements 10, 14, 11 and 15, in that order; for counting(17) this gives 27, 31, 28, 32.
  // The same choice is expected of an inverted projection.
  static Floats depthPair(const Mat4& p) { return vec(p.m[10], p.m[14], p.m[11], p.m[15]); }
  // For counting(17) this is 17, 22, 1/17, 1/22. Elements 0 and 5 must not be zero, so a counting
  // base of 0 or -5 cannot be used for a projection.
  static Floats projInfo(const Mat4& p) { return vec(p.m[0], p.m[5], 1 / p.m[0], 1 / p.m[5]); }
  static void prepare(SetterRig& r) { r.constants(kShadowNames); }

  std::unique_ptr<NativePipeline> native;
  // Borrowed from native, as is shadows below; neither is owned here, and both are set again in
  // each SetUp.
  pipeline::PipelineSceneData* sd{nullptr};
  scene::Shadows* shadows{nullptr};
  IntrusivePtr<scene::DirectionalLight> dirLight;
};

// One table covers the choice between no constants, planar, colour only, one shadow map and
// cascades. Fixture state carries over from row to row, so each row sets the mode, the cascade
// support and the light anew.
TEST_F(NativeLightConstantsTest, ShadowMapConstantsPerShadowMode) {
  const Floats color{0.1F, 0.2F, 0.3F, 0.4F};
  const Floats planar{0.F, 0.6F, 0.8F, -2.5F};
  // Apart from kNothing, each path writes the shadow colour. kSingle reads the special layer;
  // kCascaded reads one ordinary layer per cascade and writes arrays.
  enum Path { kNothing, kPlanar, kColorOnly, kSingle, kCascaded };
  struct Case {
    const char* what;
    bool enabled;
    int32_t type;
    bool lightShadow;
    int32_t csmLevel;
    bool fixedArea;
    bool csmSupported;
    Path path;
    // Number of array elements expected after clamping; 0 for the paths that write no cascade
    // arrays.
    uint32_t cascades;
  };
  // The rows also show which condition wins: planar and a light without shadow ignore the four
  // cascades, while a fixed area, a single cascade or missing support falls back to the special
  // layer. Level 6 ends up as 4, the number of layers there are.
  const Case cases[] = {
      {"shadows off: nothing, not even the colour", false, 1, true, 4, false, true, kNothing, 0},
      {"planar", true, 0, true, 4, false, true, kPlanar, 0},
      {"light's shadow off", true, 1, false, 4, false, true, kColorOnly, 0},
      {"fixed area beats four cascades", true, 1, true, 4, true, true, kSingle, 0},
      {"one cascade", true, 1, true, 1, false, true, kSingle, 0},
      {"cascades unsupported", true, 1, true, 3, false, false, kSingle, 0},
      {"two cascades", true, 1, true, 2, false, true, kCascaded, 2},
      {"four cascades", true, 1, true, 4, false, true, kCascaded, 4},
      {"six cascades clamp to four", true, 1, true, 6, false, true, kCascaded, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shadowMode(c.enabled, c.type);
    sd->setCSMSupported(c.csmSupported);
    scene::DirectionalLight* light = directional(c.csmLevel, c.fixedArea, c.lightShadow);
    // A new rig per row, because the checks for absent constants would otherwise see what an
    // earlier row wrote.
    SetterRig r;
    prepare(r);
    setShadowMapConstants(device, r.lg, *sd, *light, r.data());
    if (c.path == kNothing) {
      EXPECT_TRUE(r.data().constants.empty());
      continue;
    }
    EXPECT_EQ(r.floats("qn_shadowColor"), color);
    EXPECT_EQ(r.hasConstant("qn_planarNDInfo"), c.path == kPlanar);
    if (c.path == kPlanar) {
      EXPECT_EQ(r.floats("qn_planarNDInfo"), planar);
      // On the planar path only the plane bias is filled in; the map size, pcf and bias stay zero.
      EXPECT_EQ(r.floats("qn_shadowWHPBInfo"), vec(0, 0, 0, 0.75F));
    }
    if (c.path == kColorOnly) EXPECT_EQ(r.data().constants.size(), 1U);
    if (c.path == kSingle) {
      const pipeline::ShadowTransformInfo& s = *sd->getCSMLayers()->getSpecialLayer();
      EXPECT_EQ(r.floats("qn_matLightView"), flat(s.getMatShadowView()));
      EXPECT_EQ(r.floats("qn_matLightViewProj"), flat(s.getMatShadowViewProj()));
      EXPECT_EQ(r.floats("qn_shadowProjDepthInfo"), depthPair(counting(17.F)));
      EXPECT_EQ(r.floats("qn_shadowProjInfo"), projInfo(counting(17.F)));
      // Near and far are the light's own 0.5 and 60 for both the fixed area and the single
      // cascade. The frustum writer tested further down differs here: for one cascade it expects
      // 0.1 and the special layer's camera far.
      EXPECT_EQ(r.floats("qn_shadowNFLSInfo"), vec(0.5F, 60.F, 0, 0.75F));
      EXPECT_EQ(r.floats("qn_shadowLPNNInfo"), vec(0, pk(), 0.02F, 0));
      EXPECT_EQ(r.floats("qn_shadowWHPBInfo"), vec(2048.F, 1024.F, 2.F, 0.01F));
      EXPECT_FALSE(r.hasConstant("qn_csmViewDir0"));
    }
    if (c.path == kCascaded) {
      // Expected fourth component of each qn_csmViewDir0 entry. It is the same for all cascades,
      // as it does not depend on the layer.
      const float k = 2.F / 1024.F;
      // An assertion rather than an expectation, because the slices below index by cascade and
      // must not run past the end. Two cascades give 8 floats, four give 16.
      ASSERT_EQ(r.floats("qn_csmViewDir0").size(), 4U * c.cascades);
      for (const char* name : {"qn_csmViewDir1", "qn_csmViewDir2", "qn_csmAtlas", "qn_csmProjDepthInfo",
                               "qn_csmProjInfo"}) {
        EXPECT_EQ(r.floats(name).size(), 4U * c.cascades) << name;
      }
      ASSERT_EQ(r.floats("qn_matCSMViewProj").size(), 16U * c.cascades);
      // This constant keeps four floats whatever the cascade count, with unused ones at zero: two
      // cascades give 0.25, 0.5, 0, 0.
      Floats splits(4, 0.F);
      const Floats dir0 = r.floats("qn_csmViewDir0");
      const Floats dir2 = r.floats("qn_csmViewDir2");
      const Floats atlas = r.floats("qn_csmAtlas");
      const Floats vps = r.floats("qn_matCSMViewProj");
      // Copies n floats starting at index at; the caller must make sure that at + n stays within
      // the vector.
      auto slice = [](const Floats& all, uint32_t at, uint32_t n) { return Floats(all.begin() + at, all.begin() + at + n); };
      for (uint32_t i = 0; i < c.cascades; ++i) {
        const float base = 100.F * static_cast<float>(i + 1);
        // Each direction constant takes every fourth element of the view matrix. For layer 1 the
        // base is 200, so the first holds 200, 204, 208 and the third 202, 206, 210 with the split
        // far of 20 behind them.
        EXPECT_EQ(slice(dir0, 4 * i, 4), vec(base + 0, base + 4, base + 8, k)) << "layer " << i;
        EXPECT_EQ(slice(dir2, 4 * i, 4), vec(base + 2, base + 6, base + 10, static_cast<float>(i + 1) * 10.F));
        EXPECT_EQ(slice(vps, 16 * i, 16), flat(counting(-50.F * static_cast<float>(i + 1))));
        EXPECT_EQ(slice(atlas, 4 * i, 4), vec(static_cast<float>(i), 0.5F, 0.25F, 0.125F));
        // Split far over shadow distance: 10/40, 20/40, 30/40 and 40/40 for the four layers.
        splits[i] = static_cast<float>(i + 1) * 10.F / 40.F;
      }
      EXPECT_EQ(r.floats("qn_csmSplitsInfo"), splits);
      EXPECT_EQ(r.floats("qn_shadowNFLSInfo"), vec(0, 0, 0, 0.75F));
      // The last component carries the clamped cascade count, so level 6 reads 4 here; on the
      // single-map path it is 0.
      EXPECT_EQ(r.floats("qn_shadowLPNNInfo"), vec(0, pk(), 0.02F, static_cast<float>(c.cascades)));
    }
  }
}

TEST_F(NativeLightConstantsTest, ZeroShadowMapWidthAndDistanceWriteZeroNotInfinity) {
  shadowMode(true, 1);
  sd->setCSMSupported(true);
  scene::DirectionalLight* light = directional(2, false);
  // Has to follow directional(), which sets the distance to 40. A plain division of the split fars
  // 10 and 20 by this zero would give infinity, where zeros are expected.
  light->setShadowDistance(0.F);
  shadows->size = Vec2(0.F, 0.F);
  SetterRig r;
  prepare(r);
  setShadowMapConstants(device, r.lg, *sd, *light, r.data());
  EXPECT_EQ(r.floats("qn_csmViewDir0")[3], 0.F);
  EXPECT_EQ(r.floats("qn_csmSplitsInfo"), vec(0, 0, 0, 0));
}

// The record is filled by hand instead of being taken from the cache, so the writer is tested
// without a camera and with out-of-range levels.
TEST_F(NativeLightConstantsTest, FrustumConstantsOfCascadesAndSpotLights) {
  shadowMode(true, 1);
  CascadedShadowRecord record;
  // The bases differ from those SetUp gave to the live cascade layers, so a writer that read the
  // layers instead of the record would fail.
  for (uint32_t i = 0; i < 4; ++i) {
    record.layers[i].matShadowView = counting(10.F * static_cast<float>(i + 1));
    record.layers[i].matShadowProj = counting(300.F * static_cast<float>(i + 1));
    record.layers[i].matShadowViewProj = counting(-3.F * static_cast<float>(i + 1));
    record.layers[i].splitCameraNear = static_cast<float>(i);
    record.layers[i].splitCameraFar = static_cast<float>(i) + 0.5F;
  }
  record.specialLayer.matShadowView = counting(5.F);
  record.specialLayer.matShadowProj = counting(55.F);
  record.specialLayer.matShadowViewProj = counting(555.F);
  record.specialLayer.shadowCameraFar = 88.F;
  struct Case {
    const char* what;
    int32_t csmLevel;
    bool fixedArea;
    uint32_t level;
    const ShadowLayerRecord* layer;
    Floats nfls;
    // Expected last component of qn_shadowLPNNInfo: 0 for a fixed area, 1 for a single cascade,
    // and the clamped level for real cascades.
    float code;
  };
  // A fixed area takes near and far from the light, a single cascade uses 0.1 and the record's
  // camera far of 88, and real cascades use the chosen layer's split, such as 2 and 2.5 for layer
  // 2. The level asked for is ignored in the first two rows and clamped to 3 in the fourth.
  const Case cases[] = {
      {"fixed area", 4, true, 2, &record.specialLayer, vec(0.5F, 60.F, 0, 0.75F), 0.F},
      {"one cascade", 1, false, 2, &record.specialLayer, vec(0.1F, 88.F, 0, 0.75F), 1.F},
      {"cascade 2 of 4", 4, false, 2, &record.layers[2], vec(2.F, 2.5F, 0, 0.75F), 4.F},
      {"level 7 clamps to the last layer", 4, false, 7, &record.layers[3], vec(3.F, 3.5F, 0, 0.75F), 4.F},
      {"csm level 9 clamps to four", 9, false, 1, &record.layers[1], vec(1.F, 1.5F, 0, 0.75F), 4.F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene::DirectionalLight* light = directional(c.csmLevel, c.fixedArea);
    SetterRig r;
    prepare(r);
    setLightFrustumConstants(device, r.lg, *sd, &record, *light, c.level, r.data());
    EXPECT_EQ(r.floats("qn_matLightView"), flat(c.layer->matShadowView));
    EXPECT_EQ(r.floats("qn_matLightViewProj"), flat(c.layer->matShadowViewProj));
    EXPECT_EQ(r.floats("qn_shadowProjDepthInfo"), depthPair(c.layer->matShadowProj));
    EXPECT_EQ(r.floats("qn_shadowProjInfo"), projInfo(c.layer->matShadowProj));
    EXPECT_EQ(r.floats("qn_shadowNFLSInfo"), c.nfls);
    EXPECT_EQ(r.floats("qn_shadowLPNNInfo"), vec(0, pk(), 0.02F, c.code));
    EXPECT_EQ(r.floats("qn_shadowWHPBInfo"), vec(2048.F, 1024.F, 2.F, 0.01F));
    EXPECT_EQ(r.floats("qn_shadowColor"), vec(0.1F, 0.2F, 0.3F, 0.4F));
  }

  // Without a record (a light without a node, or the spot entry's null) only the colour is written.
  {
    SetterRig r;
    prepare(r);
    setLightFrustumConstants(device, r.lg, *sd, nullptr, *directional(4, false), 0, r.data());
    EXPECT_EQ(r.data().constants.size(), 1U);
    EXPECT_EQ(r.floats("qn_shadowColor"), vec(0.1F, 0.2F, 0.3F, 0.4F));
  }
  // Shadows off: still the colour.
  {
    // A complete record is passed this time, so it is the disabled shadows alone that hold back
    // the other constants.
    shadowMode(false, 1);
    SetterRig r;
    prepare(r);
    setLightFrustumConstants(device, r.lg, *sd, &record, *directional(4, false), 0, r.data());
    EXPECT_EQ(r.data().constants.size(), 1U);
    EXPECT_TRUE(r.hasConstant("qn_shadowColor"));
  }

  // A spot light: its view from its node, a square cone over its range; the frustum writer's near is 0.01.
  shadowMode(true, 0);  // the shadow type is not consulted for spot lights
  auto* spot = light<scene::SpotLight>(Vec3(1.F, 2.F, 3.F), 12.F);
  spot->setSpotAngle(1.F);
  spot->setShadowEnabled(true);
  spot->setShadowPcf(1);
  spot->setShadowBias(0.5F);
  spot->setShadowNormalBias(0.25F);
  SetterRig r;
  prepare(r);
  // A null record is normal here: a spot light derives its matrices from its own node, angle and
  // range, whereas a directional light without a record gets only the colour.
  setLightFrustumConstants(device, r.lg, *sd, nullptr, *spot, 0, r.data());
  const Mat4 view = spot->getNode()->getWorldMatrix().getInversed();
  Mat4 proj;
  const auto& caps = device->getCapabilities();
  // The clip-space conventions come from the device, so the expectation follows the backend. The
  // matrices are compared exactly, which means angle 1, aspect 1, near 0.001 and far 12 must match
  // the writer's arguments. The near of 0.01 expected in qn_shadowNFLSInfo is a separate value
  // from the 0.001 used here.
  Mat4::createPerspective(1.F, 1.F, 0.001F, 12.F, true, caps.clipSpaceMinZ, caps.clipSpaceSignY, 0, &proj);
  EXPECT_EQ(r.floats("qn_matLightView"), flat(view));
  EXPECT_EQ(r.floats("qn_matLightViewProj"), flat(proj * view));
  EXPECT_EQ(r.floats("qn_shadowNFLSInfo"), vec(0.01F, 12.F, 0, 0));
  EXPECT_EQ(r.floats("qn_shadowWHPBInfo"), vec(2048.F, 1024.F, 1.F, 0.5F));
  EXPECT_EQ(r.floats("qn_shadowLPNNInfo"), vec(2.F, pk(), 0.25F, 0));
  spot->setShadowEnabled(false);
  // A separate rig, since the first already holds the full set and the count of one would fail.
  SetterRig off;
  prepare(off);
  setLightFrustumConstants(device, off.lg, *sd, nullptr, *spot, 0, off.data());
  EXPECT_EQ(off.data().constants.size(), 1U);
}

// The set written is chosen by the type of the light itself, first through the free function and
// then through setter entries whose name may not fit the light passed in.
TEST_F(NativeLightConstantsTest, PunctualLightSetsFollowTheLightsOwnType) {
  shadowMode(true, 1);
  auto* sphere = light<scene::SphereLight>(Vec3(0.F, 1.F, 0.F));
  auto* spot = light<scene::SpotLight>(Vec3(4.F, 0.F, 0.F), 9.F);
  spot->setSpotAngle(0.8F);
  spot->setShadowPcf(3);
  spot->setShadowBias(0.125F);
  spot->setShadowNormalBias(0.0625F);
  auto* point = light<scene::PointLight>(Vec3(0.F, 0.F, 4.F));
  scene::RangedDirectionalLight* ranged = rangedLight(Vec3(0.F, 0.F, 0.F));
  scene::DirectionalLight* sun = directional(4, false);

  Mat4 proj;
  const auto& caps = device->getCapabilities();
  Mat4::createPerspective(0.8F, 1.F, 0.001F, 9.F, true, caps.clipSpaceMinZ, caps.clipSpaceSignY, 0, &proj);
  const Mat4 view = spot->getNode()->getWorldMatrix().getInversed();
  struct Case {
    const char* what;
    const scene::Light* light;
    const scene::DirectionalLight* mainLight;
    Floats lpnn;  // empty: not written
    Floats whpb;
  };
  // The first component of lpnn tells the types apart: 1 for sphere, 2 for spot, 3 for point. Only
  // the spot light's own pcf and biases appear; sphere and point get a fixed 1 and zeros. A ranged
  // directional light writes neither constant.
  const Case cases[] = {
      {"sphere", sphere, sun, vec(1, pk(), 0, 0), vec(2048.F, 1024.F, 1, 0)},
      {"spot", spot, sun, vec(2, pk(), 0.0625F, 0), vec(2048.F, 1024.F, 3, 0.125F)},
      {"point, no main light", point, nullptr, vec(3, pk(), 0, 0), vec(2048.F, 1024.F, 1, 0)},
      {"ranged directional", ranged, sun, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetterRig r;
    prepare(r);
    setPunctualLightConstants(device, r.lg, *sd, c.mainLight, *c.light, r.data());
    // The planar constant depends on a main light being given, not on the punctual light's type,
    // so the ranged row has it too. A constant that was not written reads back as an empty vector.
    EXPECT_EQ(r.floats("qn_planarNDInfo"), c.mainLight != nullptr ? vec(0, 0.6F, 0.8F, -2.5F) : Floats{});
    EXPECT_EQ(r.floats("qn_shadowLPNNInfo"), c.lpnn);
    EXPECT_EQ(r.floats("qn_shadowWHPBInfo"), c.whpb);
    EXPECT_FALSE(r.hasConstant("qn_shadowColor"));
    EXPECT_EQ(r.hasConstant("qn_matLightView"), c.light == spot);
  }

  // Through the setter: the sphere entry given a spot light writes the spot set, with its 0.1 near.
  SetterRig r;
  prepare(r);
  // The setter entries take no scene data argument, so the runtime is set before each rig's first
  // call.
  r.setter.pipelineRuntime = native.get();
  r.setter.setBuiltinSphereLightConstants(spot, camera.get());
  EXPECT_EQ(r.floats("qn_matLightView"), flat(view));
  EXPECT_EQ(r.floats("qn_matLightViewProj"), flat(proj * view));
  EXPECT_EQ(r.floats("qn_shadowNFLSInfo"), vec(0.1F, 9.F, 0, 0));
  EXPECT_EQ(r.floats("qn_shadowInvProjDepthInfo"), depthPair(proj.getInversed()));
  EXPECT_EQ(r.floats("qn_shadowProjDepthInfo"), depthPair(proj));
  EXPECT_EQ(r.floats("qn_shadowProjInfo"), projInfo(proj));
  EXPECT_FALSE(r.hasConstant("qn_planarNDInfo")) << "the camera's scene has no main light";

  // The ranged-directional entry writes nothing; the camera entry without a scene has no main light.
  SetterRig quiet;
  prepare(quiet);
  quiet.setter.pipelineRuntime = native.get();
  quiet.setter.setBuiltinRangedDirectionalLightConstants(ranged, camera.get());
  EXPECT_TRUE(quiet.data().constants.empty());
  // Attached only now, because the sphere entry above was to find a scene without a main light.
  // releaseModels detaches it again.
  scene->setMainLight(sun);
  // This camera gets a node and a window but is not added to a scene, so no main light can be
  // found for it and the default direction (0, 0, 1, 0) is expected.
  IntrusivePtr<scene::Camera> lonely = rig->root->createCamera();
  scene::ICameraInfo info;
  info.projection = scene::CameraProjection::PERSPECTIVE;
  info.name = "lonely";
  info.node = new Node("lonely");
  info.window = rig->root->getMainWindow();
  lonely->initialize(info);
  quiet.setter.setBuiltinCameraConstants(lonely.get());
  EXPECT_EQ(quiet.floats("qn_mainLitDir"), vec(0, 0, 1, 0));
  quiet.setter.setBuiltinCameraConstants(camera.get());
  EXPECT_EQ(quiet.floats("qn_mainLitDir")[3], 1.F) << "shadow maps on and the sun casts";
  EXPECT_NE(quiet.floats("qn_mainLitDir"), vec(0, 0, 1, 0)) << "a camera in a scene gets its main light";
  // Null light and null camera: nothing is compared afterwards, the calls only have to return.
  quiet.setter.setBuiltinSphereLightConstants(nullptr, camera.get());
  quiet.setter.setBuiltinCameraConstants(nullptr);
}

// Fills one 20-float slot per light type and checks each float, including those the type must
// leave alone.
TEST_F(NativeLightConstantsTest, ForwardLightSlotPerType) {
  shadowMode(true, 1);
  auto* sphere = light<scene::SphereLight>(Vec3(1.F, 2.F, 3.F), 6.F);
  sphere->setSize(0.5F);
  sphere->setLuminanceHDR(2.F);
  sphere->setLuminanceLDR(3.F);
  sphere->setColor(Vec3(0.5F, 0.25F, 1.F));
  sphere->setUseColorTemperature(true);
  // Multiplies the colour per channel: (0.5, 0.25, 1) by (2, 2, 0.5) gives the expected (1, 0.5,
  // 0.5).
  sphere->setColorTemperatureRGB(Vec3(2.F, 2.F, 0.5F));
  auto* spot = light<scene::SpotLight>(Vec3(4.F, 5.F, 6.F), 7.F);
  spot->setSpotAngle(1.F);
  spot->setSize(0.25F);
  spot->setShadowEnabled(true);
  spot->setAngleAttenuationStrength(0.5F);
  spot->setLuminanceLDR(9.F);
  spot->update();
  auto* point = light<scene::PointLight>(Vec3(-1.F, -2.F, -3.F), 8.F);
  point->setLuminanceHDR(4.F);
  scene::RangedDirectionalLight* ranged = rangedLight(Vec3(3.F, 3.F, 3.F));
  ranged->setIlluminanceHDR(5.F);
  ranged->update();
  // A value that no expected result uses, so a float still at -7 was not touched by the writer.
  const float u = -7.F;  // what the slot held before
  const Vec3& sd3 = spot->getDirection();
  const Vec3& rr = ranged->getRight();
  const Vec3& rd = ranged->getDirection();
  const Vec3& rs = ranged->getScale();
  struct Case {
    const char* what;
    const scene::Light* light;
    bool hdr;
    Floats expected;
  };
  // Floats 0 to 3 are position and type, 4 to 6 colour, 7 luminance. With the last argument at
  // 0.5, the HDR sphere gives 2 * 0.5 * 10000 = 10000, while the LDR spot keeps its 9. The spot
  // adds the cosine of half its angle, its shadow flag and direction; the ranged light stores
  // right, direction and half its scale from float 8 on.
  const Case cases[] = {
      {"sphere, HDR, colour temperature", sphere, true,
       {1, 2, 3, 1, 1.F, 0.5F, 0.5F, 2.F * 0.5F * 10000.F, 0.5F, 6, 0, 0, u, u, u, u, u, u, u, u}},
      {"spot, LDR", spot, false,
       {4, 5, 6, 2, 1, 1, 1, 9.F, 0.25F, 7, std::cos(0.5F), 1, sd3.x, sd3.y, sd3.z, u, 0, 0, 0, 0.5F}},
      {"point, HDR", point, true, {-1, -2, -3, 3, 1, 1, 1, 4.F * 0.5F * 10000.F, 0, 8, 0, 0, u, u, u, u, u, u, u, u}},
      {"ranged directional, HDR", ranged, true,
       {3, 3, 3, 4, 1, 1, 1, 5.F * 0.5F * 10000.F, rr.x, rr.y, rr.z, 0, rd.x, rd.y, rd.z, 0, rs.x * 0.5F, rs.y * 0.5F,
        rs.z * 0.5F, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float slot[20];
    std::fill(slot, slot + 20, u);
    fillForwardLightSlot(*c.light, c.hdr, *shadows, slot, 0.5F);
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(slot[i], c.expected[i]) << "float " << i;
  }
  // A spot light's shadow flag needs shadow maps on.
  shadowMode(true, 0);
  float slot[20] = {};
  // The spot still has its own shadow enabled from above; planar mode alone turns float 11 from 1
  // to 0.
  fillForwardLightSlot(*spot, false, *shadows, slot, 1.F);
  EXPECT_EQ(slot[11], 0.F);
}

// Follows one camera and light pair through the cache: made on first request, returned unchanged
// within the setup, forgotten by beginSetup, and made again through the setter.
TEST_F(NativeLightConstantsTest, CascadedRecordsAreSnapshotsPerSetup) {
  shadowMode(true, 1);
  sd->setCSMSupported(true);
  scene::DirectionalLight* sun = directional(4, false);
  dirLight->getNode()->setWorldPosition(Vec3(0.F, 10.F, 0.F));
  scene->setMainLight(sun);
  camera->update(true);

  // A null light yields null and leaves no entry behind, as the cache size of 1 after the next
  // call confirms.
  EXPECT_EQ(getCascadedShadowRecord(*native, camera.get(), nullptr), nullptr);
  const CascadedShadowRecord* first = getCascadedShadowRecord(*native, camera.get(), sun);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(native->shadowLayerCache.size(), 1U);
  EXPECT_EQ(first->shadowDistance, 40.F);
  pipeline::CSMLayers* csm = sd->getCSMLayers();
  EXPECT_EQ(flat(first->layers[1].matShadowViewProj), flat(csm->getLayers()[1].getMatShadowViewProj()));
  EXPECT_EQ(first->layers[2].splitCameraFar, csm->getLayers()[2].getSplitCameraFar());
  EXPECT_EQ(first->specialLayer.splitCameraFar, 0.F) << "cascade-only fields of the special layer stay default";

  // The same pair in the same setup is the same snapshot, even after the layers move on.
  const Mat4 before = first->layers[0].matShadowView;
  // Changes the live layer behind the record's back. Getting the same pointer with the old matrix
  // shows that the record holds copies and is not refreshed within a setup.
  csm->getLayer(0)->setMatShadowView(counting(999.F));
  EXPECT_EQ(getCascadedShadowRecord(*native, camera.get(), sun), first);
  EXPECT_EQ(flat(first->layers[0].matShadowView), flat(before));
  // Addresses are compared because the function returns a reference into the cached record, not a
  // copy. Level 9 is clamped to the last layer, 3.
  EXPECT_EQ(&getShadowCullingFrustum(*native, camera.get(), sun, 2), &first->layers[2].validFrustum);
  EXPECT_EQ(&getShadowCullingFrustum(*native, camera.get(), sun, 9), &first->layers[3].validFrustum);

  // A second setup forgets it: the pair is unknown until asked for again.
  native->beginSetup();
  EXPECT_TRUE(native->shadowLayerCache.empty());
  try {
    // Unlike getCascadedShadowRecord, this lookup does not create a missing record, so the record
    // must have been requested earlier in the same setup.
    getShadowCullingFrustum(*native, camera.get(), sun, 0);
    ADD_FAILURE() << "no record: the lookup must raise";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Builtin shadow CSM not found");
  }
  // Planar shadows cull with the camera's frustum, cached or not.
  shadowMode(true, 0);
  EXPECT_EQ(&getShadowCullingFrustum(*native, camera.get(), sun, 0), camera->getFrustum());
  EXPECT_EQ(getCascadedShadowRecord(*native, camera.get(), sun), nullptr);
  shadowMode(false, 1);
  EXPECT_EQ(getCascadedShadowRecord(*native, camera.get(), sun), nullptr);

  // The directional frustum entry of the setter makes the record on the way.
  shadowMode(true, 1);
  SetterRig r;
  prepare(r);
  r.setter.pipelineRuntime = native.get();
  r.setter.setBuiltinDirectionalLightFrustumConstants(camera.get(), sun, 1);
  // The cache was empty since beginSetup, so this single entry was made by the setter call.
  ASSERT_EQ(native->shadowLayerCache.size(), 1U);
  const CascadedShadowRecord& made = native->shadowLayerCache.begin()->second;
  EXPECT_EQ(r.floats("qn_matLightViewProj"), flat(made.layers[1].matShadowViewProj));
  EXPECT_EQ(r.floats("qn_shadowLPNNInfo")[3], 4.F);
}

}  // namespace
}  // namespace render
}  // namespace qn
