// Light probes end to end on the recording device: a probe grid of our own whose coefficients are a linear
// function of position is tetrahedralised for real; a model moving through and around the cloud gets SH block
// bytes equal to the packing of that function's value at its centre while inside the hull, resamples only
// when it moves beyond the tolerance, and keeps its SH when a probe of its cell lacks coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ModelRig.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "gi/light-probe/LightProbe.h"
#include "gi/light-probe/SH.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Model.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using scene::Model;

// Coefficient i at p: a linear function per channel, different for every i.
std::vector<Vec3> field(const Vec3& p) {
  std::vector<Vec3> c;
  for (int i = 0; i < 9; ++i) {
    const auto k = static_cast<float>(i + 1);
    c.emplace_back(0.1F * k + 0.05F * p.x - 0.02F * p.z, -0.3F + 0.01F * k * p.y, 0.7F - 0.04F * p.x + 0.03F * k * p.z);
  }
  return c;
}

std::vector<float> packed(const std::vector<Vec3>& c) {
  std::vector<float> out(28);
  gi::SH::updateUBO(out.data(), c);
  return out;
}

std::vector<float> shBytes(Model* m) {
  const std::vector<uint8_t> bytes = static_cast<test::RecordingBuffer*>(m->getLocalSHBuffer())->bytes();
  std::vector<float> out(28, 0.F);
  if (bytes.size() >= 112) std::memcpy(out.data(), bytes.data(), 112);
  return out;
}

uint32_t shUploads(Model* m) {
  return static_cast<test::RecordingBuffer*>(m->getLocalSHBuffer())->updateCount();
}

class LightProbeModelTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    ModelTestBase::SetUp();
    effect = new EffectAsset();
    effect->setName("probe-plain");
    effect->_shaders = {test::modelShader("plain", 7001, false)};
    ITechniqueInfo tech;
    IPassInfoFull pass;
    pass.program = "plain";
    tech.passes = {pass};
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    material = new Material();
    IMaterialInfo info;
    info.effectAsset = effect.get();
    material->initialize(info);

    // A 4x4x4 grid from -3 to 3, gathered from one node's offsets and tetrahedralised.
    probeNode = new Node("probes");
    probeNode->setPosition(1.F, 0.F, 0.F);
    std::vector<Vec3> offsets;
    for (int z = 0; z < 4; ++z) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) offsets.emplace_back(-4.F + 2.F * x, -3.F + 2.F * y, -3.F + 2.F * z);
      }
    }
    settings = new gi::LightProbeInfo();
    settings->activate(nullptr, rig->root->getPipeline()->getPipelineSceneData()->getLightProbes());
    settings->addNode(probeNode.get());
    settings->syncData(probeNode.get(), offsets);
    settings->update();
    data = settings->getData();
    for (auto& probe : data->getProbes()) probe.coefficients = field(probe.position);

    node = new Node("mover");
    model = new Model();
    model->setNode(node.get());
    model->setTransform(node.get());
    model->setUseLightProbe(true);
    model->initSubModel(0, subMesh.get(), material.get());
    model->createBoundingShape(Vec3(-0.25F, -0.25F, -0.25F), Vec3(0.25F, 0.25F, 0.25F));
  }
  void releaseModels() override {
    model = nullptr;
    node = nullptr;
    material = nullptr;
    settings = nullptr;
    probeNode = nullptr;
    data = nullptr;
    if (effect) EffectAsset::remove(effect->getName());
    effect = nullptr;
  }
  void moveTo(const Vec3& p) {
    node->setPosition(p);
    model->updateTransform(1);
    model->updateUBOs(1);
    Node::resetHasChangedFlags();
  }

  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
  IntrusivePtr<Node> probeNode;
  IntrusivePtr<gi::LightProbeInfo> settings;
  IntrusivePtr<gi::LightProbesData> data;
  IntrusivePtr<Node> node;
  IntrusivePtr<Model> model;
};

TEST_F(LightProbeModelTest, ModelThroughTheCloudGetsThePackedFieldInsideTheHull) {
  ASSERT_FALSE(data->empty());
  ASSERT_EQ(data->getProbes().size(), 64U);
  EXPECT_EQ(data->getProbes()[0].position, Vec3(-3.F, -3.F, -3.F));
  ASSERT_NE(model->getLocalSHBuffer(), nullptr);
  EXPECT_TRUE(model->showTetrahedron());

  // A path that starts inside, leaves the hull on +x, comes back and crosses to the other side.
  const Vec3 path[] = {{0.1F, 0.2F, 0.3F},  {1.7F, -0.4F, 2.2F}, {2.9F, 2.9F, -2.9F}, {6.F, 0.5F, 0.5F},
                       {9.F, 4.F, -7.F},     {2.5F, 1.F, 1.F},    {-2.6F, -1.3F, 0.4F}, {-8.F, -8.F, 8.F},
                       {-1.1F, 0.9F, -2.2F}};
  uint32_t uploads = 0;
  for (const Vec3& p : path) {
    SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y << "," << p.z);
    moveTo(p);
    ASSERT_EQ(model->getWorldBounds()->center, p);
    EXPECT_EQ(shUploads(model.get()), ++uploads) << "a move resamples and uploads once";
    const auto& cells = data->getTetrahedrons();
    ASSERT_GE(model->getTetrahedronIndex(), 0);
    const bool inside = std::abs(p.x) <= 3.F && std::abs(p.y) <= 3.F && std::abs(p.z) <= 3.F;
    EXPECT_EQ(cells[model->getTetrahedronIndex()].isInnerTetrahedron(), inside);
    const std::vector<float> got = shBytes(model.get());
    if (inside) {
      const std::vector<float> want = packed(field(p));
      for (int i = 0; i < 28; ++i) EXPECT_NEAR(got[i], want[i], 2e-5F) << "float " << i;
    } else {
      EXPECT_NE(got, std::vector<float>(28, 0.F));
      EXPECT_EQ(got[27], 0.F);
    }
  }

}

TEST_F(LightProbeModelTest, ResamplingToleranceScalesWithTheCoordinates) {
  // The cloud moved to x = 1000: there a component must change by more than about 1.19e-4.
  probeNode->setPosition(1000.F, 0.F, 0.F);
  settings->update();
  for (auto& probe : data->getProbes()) probe.coefficients = field(probe.position);
  struct Step {
    const char* name;
    Vec3 to;
    bool resamples;
  } steps[] = {
      {"first sample", {1000.5F, 0.5F, 0.5F}, true},
      {"one ulp at 1000 (6.1e-5)", {std::nextafter(1000.5F, 2000.F), 0.5F, 0.5F}, false},
      {"two ulps at 1000 (1.22e-4)", {std::nextafter(std::nextafter(1000.5F, 2000.F), 2000.F), 0.5F, 0.5F}, true},
      {"0.5 at 1000", {1001.F, 0.5F, 0.5F}, true},
      {"one ulp near 0.5 (6e-8, under the floor of 1)", {1001.F, 0.5F, std::nextafter(0.5F, 1.F)}, false},
      {"3e-7 near 0.5", {1001.F, 0.5F, 0.5F + 3e-7F}, true},
  };
  uint32_t uploads = shUploads(model.get());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    moveTo(s.to);
    if (s.resamples) ++uploads;
    EXPECT_EQ(shUploads(model.get()), uploads);
  }
  // Inside the moved cloud the packed field is found again.
  const std::vector<float> want = packed(field(Vec3(1001.F, 0.5F, 0.5F + 3e-7F)));
  const std::vector<float> got = shBytes(model.get());
  for (int i = 0; i < 28; ++i) EXPECT_NEAR(got[i], want[i], 2e-3F) << "float " << i;
}

TEST_F(LightProbeModelTest, RingingReductionReachesTheBlock) {
  settings->setReduceRinging(0.25F);
  moveTo(Vec3(0.5F, 0.5F, 0.5F));
  std::vector<Vec3> c = field(Vec3(0.5F, 0.5F, 0.5F));
  gi::SH::reduceRinging(c, 0.25F);
  const std::vector<float> want = packed(c);
  const std::vector<float> got = shBytes(model.get());
  for (int i = 0; i < 28; ++i) EXPECT_NEAR(got[i], want[i], 2e-5F) << "float " << i;
}

TEST_F(LightProbeModelTest, ShortCoefficientListsAndStaleCellsKeepTheModelsSH) {
  moveTo(Vec3(0.5F, 0.5F, 0.5F));
  const std::vector<float> before = shBytes(model.get());
  const uint32_t uploads = shUploads(model.get());

  // A probe of the next cell holds fewer than nine coefficients: the interpolation fails, the SH stay.
  const Vec3 next(1.5F, -0.5F, 0.5F);
  Vec4 w;
  const int32_t cell = data->getInterpolationWeights(next, -1, w);
  data->getProbes()[data->getTetrahedrons()[cell].vertex1].coefficients.resize(5);
  moveTo(next);
  EXPECT_EQ(shBytes(model.get()), before);
  EXPECT_EQ(shUploads(model.get()), uploads);

  // Probes replaced by fewer without a rebuild: the data reads as empty and the model is left alone.
  {
    test::LogCapture log;
    data->updateProbes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  }
  EXPECT_TRUE(data->empty());
  EXPECT_FALSE(model->showTetrahedron());
  moveTo(Vec3(-1.F, -1.F, -1.F));
  EXPECT_EQ(shUploads(model.get()), uploads);
}

TEST_F(LightProbeModelTest, ClearedCoefficientsZeroTheBlockUntilTheCellsAreReset) {
  moveTo(Vec3(0.5F, 0.5F, 0.5F));
  settings->clearSHCoefficients();  // no scene bound: probes cleared only
  EXPECT_FALSE(data->hasCoefficients());
  model->clearSHUBOs();
  EXPECT_EQ(shBytes(model.get()), std::vector<float>(28, 0.F));
  EXPECT_EQ(model->getTetrahedronIndex() >= 0, true);  // the cache is kept
}

}  // namespace
}  // namespace qn
