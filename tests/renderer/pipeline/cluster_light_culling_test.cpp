// Cluster light culling on the recording device: work-group depth and dispatches, constants, light records,
// capacity growth, rebuilds only on projection change, the persistent cluster buffer, and the two compute
// passes on the frame graph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "RecordingDevice.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using pipeline::ClusterLightCulling;
namespace fg = framegraph;

// The empty render() makes the class concrete and leaves frame building to the tests, which call
// the culling object and the frame graph by hand.
class TestPipeline final : public pipeline::RenderPipeline {
 public:
  void render(const std::vector<scene::Camera*>& /*cameras*/) override {}
};

class ClusterLightCullingTest : public ::testing::Test {
 protected:
  // 1024 invocations are more than the deepest work group needs: 16 x 8 x 4 is 512.
  void SetUp() override { makeDevice(1024); }
  // The culling object was built on a raw pointer to the pipeline, so it goes first. Garbage
  // collection of the frame graph comes before dropDevice, while the device that made the
  // resources still exists.
  void TearDown() override {
    cluster.reset();
    ppl = nullptr;
    fg::FrameGraph::collectGarbage(0);
    dropDevice();
  }
  // Caps are filled in before the device initializes and the compute feature is set after it, yet
  // both before the culling object initializes, since that is when it looks at them. A failed
  // ASSERT returns from this helper only, so a test calling it directly would go on without a
  // pipeline or culling object.
  void makeDevice(uint32_t invocations, bool compute = true) {
    device = new test::RecordingDevice();
    device->capsToReport().maxComputeWorkGroupInvocations = invocations;
    device->capsToReport().uboOffsetAlignment = 16;
    ASSERT_TRUE(device->initialize(gfx::DeviceInfo()));
    device->setFeature(gfx::Feature::COMPUTE_SHADER, compute);
    ppl = new TestPipeline();
    cluster = std::make_unique<ClusterLightCulling>(ppl.get());
    cluster->initialize(device);
  }
  // Clearing the pointer makes a second call harmless, which lets a test drop the device itself
  // before TearDown does so again.
  void dropDevice() {
    if (!device) return;
    device->destroy();
    device->release();
    device = nullptr;
  }
  // Here fov is projection element 0 itself, not an angle, and its reciprocal goes into the
  // inverse so that the two matrices agree. Changing it is how the rebuild test alters the
  // projection.
  static ClusterLightCulling::CameraValues camera(float fov = 1.F) {
    ClusterLightCulling::CameraValues c;
    c.nearClip = 1.F;
    c.farClip = 100.F;
    c.viewport[2] = 640.F;
    c.viewport[3] = 360.F;
    c.matProj.m[0] = fov;
    c.matProjInv.m[0] = 1.F / fov;
    c.matView.m[12] = 5.F;
    return c;
  }
  // Fills the same fields whatever the type, with values that can mostly be told apart, so a
  // record shows which of them its type drops.
  static ClusterLightCulling::LightValues light(uint32_t type) {
    ClusterLightCulling::LightValues l;
    l.type = type;
    l.position = Vec3(1.F, 2.F, 3.F);
    l.color = Vec3(0.5F, 0.25F, 1.F);
    l.intensity = 7.F;
    l.size = 0.5F;
    l.range = 9.F;
    l.spotAngle = 0.75F;
    l.direction = Vec3(0.F, -1.F, 0.F);
    l.right = Vec3(1.F, 0.F, 0.F);
    return l;
  }
  // A frame: the culling passes, a lighting pass reading their results, compile, execute, reset.
  void frame(const ClusterLightCulling::CameraValues& c, const std::vector<ClusterLightCulling::LightValues>& lights) {
    // prepareFrame takes in the camera and lights that addPasses then relies on, so the two calls
    // keep this order.
    cluster->prepareFrame(c, lights);
    cluster->addPasses();
    fg::FrameGraph& graph = ppl->getFrameGraph();
    struct NoData {};
    graph.addCallbackPass<NoData>(
        100, fg::FrameGraph::internName("lighting"),
        [&](fg::PassNodeBuilder& b, NoData&) {
          // A name without a valid handle is skipped, so the same lighting pass also works in a
          // frame where culling added nothing.
          for (const char* name : {"lightIndexBuffer", "lightGridBuffer", "clusterLightBuffer"}) {
            const fg::Handle h = b.lookup(fg::FrameGraph::internName(name));
            if (h.isValid()) b.read(h);
          }
          // The pass writes no resource. Marking a side effect keeps it in the compiled graph, and
          // its reads in turn keep the culling passes needed.
          b.markSideEffect();
        },
        [](const NoData&, const fg::PassResourceTable&) {});
    graph.compile();
    graph.execute();
    graph.reset();
  }
  // Counts log lines that contain the text, not occurrences: a line holding it twice still adds
  // one.
  size_t count(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : device->log()->lines()) n += l.find(part) != std::string::npos;
    return n;
  }

  // Held by a raw pointer and freed through destroy() and release() in dropDevice, not by a smart
  // pointer.
  test::RecordingDevice* device{nullptr};
  IntrusivePtr<TestPipeline> ppl;
  std::unique_ptr<ClusterLightCulling> cluster;
};

TEST_F(ClusterLightCullingTest, WorkGroupDepthFollowsTheInvocationLimit) {
  struct Case {
    uint32_t invocations;
    uint32_t depth;
  };
  // One layer of a group takes 16 x 8 = 128 invocations. A limit of 300 fits two layers, as a
  // third would need 384, while 1024 would fit eight but the depth stays at 4. The 24 cluster
  // slices then need 6, 12 or 24 groups in Z.
  for (const Case& c : {Case{1024, 4}, Case{512, 4}, Case{300, 2}, Case{256, 2}, Case{128, 1}}) {
    SCOPED_TRACE(c.invocations);
    // Same order as TearDown. The old device has to go before makeDevice overwrites the pointer to
    // it.
    cluster.reset();
    ppl = nullptr;
    dropDevice();
    // Capture and log level are set before makeDevice, because the work group size line is written
    // while the culling object is being set up.
    test::LogCapture logs;
    logLevel = LogLevel::INFO;
    makeDevice(c.invocations);
    ASSERT_TRUE(cluster->isInitialized());
    EXPECT_EQ(cluster->getGroupDepth(), c.depth);
    EXPECT_EQ(cluster->getBuildDispatchInfo().groupCountZ, 24 / c.depth);
    EXPECT_EQ(cluster->getCullingDispatchInfo().groupCountZ, 24 / c.depth);
    EXPECT_EQ(cluster->getCullingDispatchInfo().groupCountX, 1U);
    EXPECT_EQ(cluster->getResetDispatchInfo().groupCountZ, 1U);
    bool logged = false;
    for (const auto& l : logs.lines()) logged = logged || l == " work group size: 16x8x" + std::to_string(c.depth);
    EXPECT_TRUE(logged);
    const std::string source = ClusterLightCulling::buildShaderSource(c.depth, true);
    // rfind with position 0 can match only at the very start, so this checks that the source
    // begins with the two defines.
    EXPECT_EQ(source.rfind("#define CLUSTERS_X 16\n#define CLUSTERS_Y 8\n", 0), 0U);
    EXPECT_NE(source.find("#define GROUP_DEPTH " + std::to_string(c.depth)), std::string::npos);
  }
}

TEST_F(ClusterLightCullingTest, WithoutComputeNothingHappens) {
  cluster.reset();
  ppl = nullptr;
  dropDevice();
  makeDevice(1024, false);
  EXPECT_FALSE(cluster->isInitialized());
  EXPECT_EQ(cluster->getConstantsBuffer(), nullptr);
  // A light is passed on purpose: with an empty list the graph would stay empty for another
  // reason, as NoLightsNoPasses shows.
  cluster->prepareFrame(camera(), {light(1)});
  cluster->addPasses();
  EXPECT_TRUE(ppl->getFrameGraph().getPassNodes().empty());
}

TEST_F(ClusterLightCullingTest, SourcesFollowTheGraphicsApiKind) {
  // Kind 1 yields an empty source, kind 2 one without set qualifiers, and kinds 3 and 0 sources
  // that carry them.
  EXPECT_EQ(ClusterLightCulling::sourceForApi(1, 4, false), "");
  EXPECT_EQ(ClusterLightCulling::sourceForApi(2, 4, true).find("set=0"), std::string::npos);
  EXPECT_NE(ClusterLightCulling::sourceForApi(3, 4, true).find("set=0, binding = 5"), std::string::npos);
  EXPECT_NE(ClusterLightCulling::sourceForApi(0, 4, false).find("set=0, binding = 1"), std::string::npos);
  EXPECT_EQ(ClusterLightCulling::resetShaderSource().find("set="), std::string::npos);
  // Spot lights alone take the cone test.
  EXPECT_NE(ClusterLightCulling::cullingShaderSource(1, true).find("== 2)"), std::string::npos);
}

TEST_F(ClusterLightCullingTest, LightRecordsByType) {
  struct Case {
    uint32_t type;
    float expected[16];
  };
  // Floats 0 to 3 are position and type, 4 to 7 colour and intensity. Type 2 alone keeps the spot
  // angle; types 2 and 4 keep the direction in floats 12 to 14. Type 4 has (1, 0, 0) in floats 8
  // to 10, equal to the light's right vector, where the others have size and range.
  const Case cases[] = {
      {1, {1, 2, 3, 1, 0.5F, 0.25F, 1, 7, 0.5F, 9, 0, 0, 0, 0, 0, 0}},
      {2, {1, 2, 3, 2, 0.5F, 0.25F, 1, 7, 0.5F, 9, 0.75F, 0, 0, -1, 0, 0}},
      {3, {1, 2, 3, 3, 0.5F, 0.25F, 1, 7, 0, 9, 0, 0, 0, 0, 0, 0}},
      {4, {1, 2, 3, 4, 0.5F, 0.25F, 1, 7, 1, 0, 0, 0, 0, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    float out[16];
    std::fill(out, out + 16, 42.F);  // unwritten floats must not keep old contents
    ClusterLightCulling::writeLightRecord(out, light(c.type));
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "float " << i;
  }
}

TEST_F(ClusterLightCullingTest, ConstantsLightCountAndCapacity) {
  std::vector<ClusterLightCulling::LightValues> lights(3, light(3));
  cluster->prepareFrame(camera(), lights);
  // The block is 40 floats: 8 scalars, the view matrix from float 8 and another matrix from float
  // 24. Translation x is matrix element 12, hence index 20.
  const float* k = cluster->getConstants();
  EXPECT_FLOAT_EQ(k[0], 1.F);
  EXPECT_FLOAT_EQ(k[1], 100.F);
  EXPECT_FLOAT_EQ(k[6], 640.F);
  EXPECT_FLOAT_EQ(k[7], 360.F);
  EXPECT_FLOAT_EQ(k[8 + 12], 5.F) << "view matrix translation";
  EXPECT_FLOAT_EQ(k[24], 1.F);
  auto* constants = test::asRecording(cluster->getConstantsBuffer());
  ASSERT_NE(constants, nullptr);
  // Reads back the device copy, to show that prepareFrame uploads the constants and does not just
  // fill the array in memory.
  float uploaded[40];
  std::memcpy(uploaded, constants->bytes().data(), sizeof(uploaded));
  EXPECT_FLOAT_EQ(uploaded[7], 360.F);
  EXPECT_EQ(cluster->getLightCapacity(), 4U);
  // Float 15 is zero in the record of each light type, so the count can sit there without
  // displacing light data.
  EXPECT_FLOAT_EQ(cluster->getLightData()[15], 3.F) << "the light count sits in record 0's last float";

  // This frame takes the first cluster build with it. Once the log is cleared, the counts below
  // cover only the frame with 17 lights, which outgrows 4 records and ends at 32.
  frame(camera(), lights);
  lights.assign(17, light(1));
  device->log()->clear();
  frame(camera(), lights);
  EXPECT_EQ(cluster->getLightCapacity(), 32U);
  EXPECT_EQ(count("updateBuffer(") , 1U);
  EXPECT_EQ(count(",2048)"), 1U) << "the light buffer is recreated with 32 records of 64 bytes";
}

TEST_F(ClusterLightCullingTest, ClustersRebuildOnlyWhenTheProjectionChanges) {
  const std::vector<ClusterLightCulling::LightValues> lights{light(1), light(2)};
  gfx::Buffer* clusters = cluster->getClusterBuffer();
  ASSERT_NE(clusters, nullptr);
  struct Step {
    float fov;
    bool rebuild;
  };
  // The 5e-7 step is large enough to change the float yet falls within the tolerance, while 1.001
  // exceeds it. The last step repeats 1.001 to show that the new projection was remembered.
  const Step steps[] = {{1.F, true}, {1.F, false}, {1.F + 5e-7F, false}, {1.001F, true}, {1.001F, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.fov);
    device->log()->clear();
    frame(camera(s.fov), lights);
    EXPECT_EQ(cluster->isRebuildClusters(), s.rebuild);
    // Build (when rebuilding), reset and culling.
    EXPECT_EQ(count(".dispatch("), s.rebuild ? 3U : 2U);
    EXPECT_EQ(count(".pipelineBarrier("), 1U);
    EXPECT_EQ(cluster->getClusterBuffer(), clusters) << "the boxes stay in one buffer across frames";
  }
  EXPECT_TRUE(ClusterLightCulling::projectionChanged(Mat4(), [] {
    Mat4 m;
    m.m[5] = std::numeric_limits<float>::infinity();
    return m;
  }()));
  Mat4 nan;
  nan.m[3] = std::nanf("");
  EXPECT_FALSE(ClusterLightCulling::projectionChanged(Mat4(), nan)) << "a NaN never counts as a change";
}

TEST_F(ClusterLightCullingTest, NoLightsNoPasses) {
  cluster->prepareFrame(camera(), {});
  cluster->addPasses();
  EXPECT_TRUE(ppl->getFrameGraph().getPassNodes().empty());
}

TEST_F(ClusterLightCullingTest, PassesPublishTheirBuffers) {
  cluster->prepareFrame(camera(), {light(2)});
  cluster->addPasses();
  fg::FrameGraph& graph = ppl->getFrameGraph();
  // An ASSERT, since the lines below index both nodes. Insert points 80 and 81 put build before
  // culling, and both ahead of the lighting pass that frame() adds at 100.
  ASSERT_EQ(graph.getPassNodes().size(), 2U);
  EXPECT_EQ(graph.getPassNodes()[0]->getInsertPoint(), 80);
  EXPECT_EQ(graph.getPassNodes()[1]->getInsertPoint(), 81);
  EXPECT_STREQ(graph.getPassNodes()[0]->getName().str, "clusterBuildPass");
  EXPECT_STREQ(graph.getPassNodes()[1]->getName().str, "clusterCullingPass");
  for (const char* name : {"clusterBuffer", "globalIndexBuffer", "clusterLightBuffer", "lightIndexBuffer",
                           "lightGridBuffer"}) {
    EXPECT_TRUE(graph.getBlackboard().get(fg::FrameGraph::internName(name)).isValid()) << name;
  }
  const fg::Handle clusters = graph.getBlackboard().get(fg::FrameGraph::internName("clusterBuffer"));
  EXPECT_TRUE(graph.getResourceNode(clusters).resource->isImported());
  EXPECT_EQ(graph.getResourceNode(clusters).resource->getDeviceResource(), cluster->getClusterBuffer());
  // This test never compiles or executes the graph, so it drops the added passes itself.
  graph.reset();
}

}  // namespace
}  // namespace qn
