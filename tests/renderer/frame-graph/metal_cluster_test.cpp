// Cluster light culling's compute programs on the Metal device: our GLSL is translated for real (glslang to
// SPIR-V to MSL), the work-group size follows the device's invocation limit, and a frame's compute passes
// reach the host layer as dispatches with the expected group counts and bindings.
#include <gtest/gtest.h>

#include <string>

#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "metal/MTLValidation.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using pipeline::ClusterLightCulling;
namespace fg = framegraph;

// Concrete only so that it can be constructed: render is empty because the test adds its passes to
// the pipeline's frame graph itself.
class TestPipeline final : public pipeline::RenderPipeline {
 public:
  void render(const std::vector<scene::Camera*>& /*cameras*/) override {}
};

TEST(ClusterLightCullingOnMetal, ProgramsTranslateAndPassesDispatch) {
  // Cleared before the device exists, because the test ends by expecting a total of zero and an
  // earlier test's messages would otherwise count against it.
  MTLHostResetValidationCounts();
  auto* device = new gfx::QNMTLDevice();
  gfx::DeviceInfo info;
  info.bindingMappingInfo.setIndices = {0, 1, 2};
  ASSERT_TRUE(device->initialize(info));
  ASSERT_TRUE(device->hasFeature(gfx::Feature::COMPUTE_SHADER));
  {
    // The pipeline and the culling object live in this inner scope so that they are gone before
    // the device is destroyed at the end.
    IntrusivePtr<TestPipeline> ppl(new TestPipeline());
    ClusterLightCulling cluster(ppl.get());
    // Capturing starts before initialize, so an error logged while the three programs are
    // translated is seen by the loop over the entries below.
    test::LogCapture logs;
    cluster.initialize(device);
    ASSERT_TRUE(cluster.isInitialized());
    const uint32_t invocations = device->getCapabilities().maxComputeWorkGroupInvocations;
    // One depth slice of a group is 16 * 8 = 128 invocations, so 512 allows four slices and 256
    // allows two. A limit of 384 falls between them and gives 2, that is 256 threads.
    const uint32_t depth = invocations >= 512 ? 4 : (invocations >= 256 ? 2 : 1);
    EXPECT_EQ(cluster.getGroupDepth(), depth);
    for (gfx::Shader* shader : {cluster.getBuildShader(), cluster.getResetShader(), cluster.getCullingShader()}) {
      auto* mtl = static_cast<gfx::QNMTLShader*>(shader);
      ASSERT_NE(mtl, nullptr);
      EXPECT_FALSE(mtl->hasFailed()) << shader->getName();
      EXPECT_NE(mtl->getComputeMTLFunction(), nullptr);
    }
    auto* culling = static_cast<gfx::QNMTLShader*>(cluster.getCullingShader());
    ASSERT_NE(culling->gpuShader(), nullptr);
    EXPECT_EQ(culling->gpuShader()->workGroupSize[0], 16U);
    EXPECT_EQ(culling->gpuShader()->workGroupSize[1], 8U);
    EXPECT_EQ(culling->gpuShader()->workGroupSize[2], depth);
    for (const auto& e : logs.entries()) EXPECT_NE(e.level, LogLevel::ERROR) << e.text;

    ClusterLightCulling::CameraValues camera;
    camera.nearClip = 0.5F;
    camera.farClip = 200.F;
    camera.viewport[2] = 390.F;
    camera.viewport[3] = 844.F;
    ClusterLightCulling::LightValues light;
    light.type = 2;
    light.range = 10.F;
    light.spotAngle = 0.8F;
    light.direction = Vec3(0.F, 0.F, -1.F);
    // The light values are handed over before addPasses, outside the graph. The group counts
    // expected below follow from the depth alone, not from the number of lights.
    cluster.prepareFrame(camera, {light, light});

    gfx::CommandBuffer* cmd = device->getCommandBuffer();
    cmd->begin();
    cluster.addPasses();
    fg::FrameGraph& graph = ppl->getFrameGraph();
    struct NoData {};
    // Gives the two culling outputs a reader, and the side effect gives the chain a reason to stay
    // in the graph. Its execute callback is empty, so it adds no dispatch to the three counted
    // below.
    graph.addCallbackPass<NoData>(
        100, fg::FrameGraph::internName("lighting"),
        [&](fg::PassNodeBuilder& b, NoData&) {
          b.read(b.lookup(fg::FrameGraph::internName("lightIndexBuffer")));
          b.read(b.lookup(fg::FrameGraph::internName("lightGridBuffer")));
          b.markSideEffect();
        },
        [](const NoData&, const fg::PassResourceTable&) {});
    graph.compile();
    graph.execute();
    graph.reset();
    cmd->end();

    auto* mtlCmd = static_cast<gfx::QNMTLCommandBuffer*>(cmd);
    // The records are read after end and before submit, while the command buffer still holds this
    // frame's work.
    ASSERT_NE(mtlCmd->gpuCommandBufferObj(), nullptr);
    MTLCommandBuffer* recorded = mtlCmd->gpuCommandBufferObj()->mtlCommandBuffer;
    ASSERT_NE(recorded, nullptr);
    const auto dispatches = recorded->hostDispatches();
    ASSERT_EQ(dispatches.size(), 3U) << "build, reset and culling";
    // The 24 depth slices are shared out among the groups: depth 4 gives 6 groups of 512 threads,
    // depth 1 gives 24 groups of 128. Either way 3072 threads run in total. The reset program in
    // the middle is a single group of one thread.
    const uint32_t groups[3] = {24 / depth, 1, 24 / depth};
    const uint32_t threads[3] = {16 * 8 * depth, 1, 16 * 8 * depth};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(dispatches[i]->threadgroups.width, 1U);
      EXPECT_EQ(dispatches[i]->threadgroups.depth, groups[i]);
      const auto& t = dispatches[i]->threadsPerThreadgroup;
      EXPECT_EQ(t.width * t.height * t.depth, threads[i]);
    }
    EXPECT_EQ(dispatches[2]->bindings.buffers.size(), 6U) << "constants and five storage buffers";
    // The host layer records dispatches without running them; the light records went up as they were written.
    EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();

    // The work is submitted and waited for before the pipeline is destroyed, so nothing queued
    // still refers to its resources.
    gfx::CommandBuffer* buffers[] = {cmd};
    device->getQueue()->submit(buffers, 1);
    device->present();
    EXPECT_TRUE(device->getMTLDevice()->hostWaitIdle(5000));
    ppl->destroy();
  }
  // The graph's pools are reached through static calls and so are not emptied with the pipeline.
  // They and the clear pipelines have to go while the device still exists.
  fg::FrameGraph::collectGarbage(0);
  gfx::MTLUtils::releaseClearPipelines();
  device->destroy();
  device->release();
}

}  // namespace
}  // namespace qn
