// Cluster light culling fed by a real camera and render scene: the constants come from the camera, the
// records from the camera-visible punctual lights in kind order, and a frame's second camera adds nothing.
#include <gtest/gtest.h>

#include "QueueRig.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"

namespace qn {
namespace {

using pipeline::ClusterLightCulling;

class ClusterSceneTest : public test::QueueTestBase {
 protected:
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = QueueTestBase::caps();
    c.maxComputeWorkGroupInvocations = 1024;
    return c;
  }
  void releaseModels() override {
    ppl->getFrameGraph().reset();
    ppl->getPipelineUBO()->resetCameraBlockOffset();
    QueueTestBase::releaseModels();
  }
};

TEST_F(ClusterSceneTest, CameraConstantsAndVisibleLightsInKindOrder) {
  device->setFeature(gfx::Feature::COMPUTE_SHADER, true);
  ClusterLightCulling cluster(ppl.get());
  cluster.initialize(device);
  ASSERT_TRUE(cluster.isInitialized());

  // The camera at z 20 looks down -z: lights around the origin are visible, one far behind it is not.
  scene->addPointLight(light<scene::PointLight>(Vec3(0.F, 0.F, 0.F), 3.F));
  scene->addSphereLight(light<scene::SphereLight>(Vec3(1.F, 0.F, 0.F), 3.F));
  scene->addSphereLight(light<scene::SphereLight>(Vec3(0.F, 0.F, 400.F), 3.F));
  auto* spot = light<scene::SpotLight>(Vec3(0.F, 2.F, 0.F), 4.F);
  scene->addSpotLight(spot);
  camera->setNearClip(0.5F);
  camera->setFarClip(300.F);
  camera->update(true);

  cluster.clusterLightCulling(camera.get());
  EXPECT_EQ(cluster.getValidLightCount(), 3U);
  const auto& data = cluster.getLightData();
  EXPECT_FLOAT_EQ(data[3], 1.F) << "sphere lights first";
  EXPECT_FLOAT_EQ(data[16 + 3], 2.F) << "then spot lights";
  EXPECT_FLOAT_EQ(data[32 + 3], 3.F) << "then point lights";
  EXPECT_FLOAT_EQ(data[16 + 10], spot->getSpotAngle());
  EXPECT_FLOAT_EQ(data[15], 3.F);
  const float* k = cluster.getConstants();
  EXPECT_FLOAT_EQ(k[0], 0.5F);
  EXPECT_FLOAT_EQ(k[1], 300.F);
  EXPECT_FLOAT_EQ(k[6], static_cast<float>(camera->getWidth()));
  EXPECT_FLOAT_EQ(k[7], static_cast<float>(camera->getHeight()));
  EXPECT_FLOAT_EQ(k[8 + 14], camera->getMatView().m[14]);
  EXPECT_EQ(ppl->getFrameGraph().getPassNodes().size(), 2U);
  ppl->getFrameGraph().reset();

  // A second camera of the same frame (its camera block is not the first) is not culled.
  ppl->getPipelineUBO()->advanceCameraBlockOffset();
  cluster.clusterLightCulling(camera.get());
  EXPECT_TRUE(ppl->getFrameGraph().getPassNodes().empty());
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

class TestDeferredPipeline final : public pipeline::DeferredPipeline {
 public:
  void render(const std::vector<scene::Camera*>& /*cameras*/) override {}
};

// Activation makes the cluster culling only while clustered culling is on; the root turns it off on devices
// without compute shaders.
TEST_F(ClusterSceneTest, DeferredActivationCreatesClusterCullingWhenEnabled) {
  struct Case {
    bool compute;
    bool made;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.compute);
    device->setFeature(gfx::Feature::COMPUTE_SHADER, c.compute);
    IntrusivePtr<TestDeferredPipeline> deferred(new TestDeferredPipeline());
    ASSERT_TRUE(rig->root->setRenderPipeline(deferred.get()));
    EXPECT_EQ(deferred->isClusterEnabled(), c.compute);
    ASSERT_EQ(deferred->getClusterLightCulling() != nullptr, c.made);
    if (c.made) {
      EXPECT_TRUE(deferred->getClusterLightCulling()->isInitialized());
    }
    ASSERT_TRUE(rig->root->setRenderPipeline(ppl.get()));
    deferred->destroy();
    EXPECT_EQ(deferred->getClusterLightCulling(), nullptr);
  }
}

}  // namespace
}  // namespace qn
