// The plainest scene bundles on the classic forward pipeline the bundle installs. data/scene-nodes: a node
// tree and a camera made through the root on the main window with a clear colour; every frame clears the
// window to it once and draws nothing, and `quarn` saves a frame of that colour. data/scene-uniforms: a model
// from a mesh's sub-mesh and a material; the colour uniform its pass gets each frame is in the device's block
// after that frame, the model is drawn once a frame, and the Metal host layer counts the draws.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

constexpr const char* kArgs = "--fast --frames 200 --screen 40x30@1";

TEST(SceneBundles, ANodeTreeAndARootMadeCameraClearTheWindowOnceAFrame) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-nodes", kArgs);
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("nodes: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  for (const char* line : {"nodes: walk base,arm,hand,lamp / hand,arm,lamp,base",
                           "nodes: path base/arm/hand found true child of scene true scene true",
                           "nodes: camera on main window true cameras 1"}) {
    EXPECT_TRUE(r.recorded.has(line)) << line << "\n" << r.recorded.out;
  }

  // Each frame: one render pass, cleared to the camera's colour over the whole 40 x 30 window, no draw.
  const DeviceLog& log = r.log;
  for (const char* step : {"frame 0", "frame 1", "frame 2"}) {
    SCOPED_TRACE(step);
    const int from = log.mark(step);
    ASSERT_GE(from, 0) << r.recorded.out;
    const int to = log.nextMark(from);
    const std::vector<std::string> passes = log.find(".beginRenderPass(", from, to);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_NE(passes[0].find("rect(0,0,40,30)"), std::string::npos) << passes[0];
    EXPECT_NE(passes[0].find("colors=[(0.2,0.4,0.6,1)]"), std::string::npos) << passes[0];
    EXPECT_TRUE(log.draws("", from, to).empty());
  }

  // `quarn` on the Metal host layer saves the last frame: the clear colour everywhere.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  EXPECT_EQ(r.frame.height, 30U);
  EXPECT_EQ(r.frame.pixelsOtherThan(51, 102, 153), 0U);
}

TEST(SceneBundles, APassUniformSetEachFrameReachesTheDeviceBlockOfTheDrawnModel) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-uniforms", kArgs);
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("uniforms: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("uniforms: model sub-models 1 handle binding 0")) << r.recorded.out;

  // The block the device holds after each frame is the colour set for it.
  const std::vector<std::string> blocks = {"1.0000,0.0000,0.0000,1.0000", "0.0000,1.0000,0.0000,0.5000",
                                           "0.2500,0.5000,0.7500,1.0000"};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string line = "uniforms: colour " + std::to_string(i) + " block " + blocks[i];
    EXPECT_TRUE(r.recorded.has(line)) << line << "\n" << r.recorded.out;
  }
  // Each frame uploads the block and then draws the box (36 indices) once with the material's program.
  const DeviceLog& log = r.log;
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    const int from = log.mark("colour " + std::to_string(i));
    ASSERT_GE(from, 0) << r.recorded.out;
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> box = log.draws("scene-fogged", from, to);
    ASSERT_EQ(box.size(), 1U);
    EXPECT_NE(box[0].call.find("ic=36"), std::string::npos) << box[0].call;
    EXPECT_FALSE(log.find(".update(16)", from, to).empty()) << "the block's upload in this frame";
  }

  // On the Metal host layer the frame is saved and the device counted at least one draw a frame.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.frameRead) << r.drawn.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.drawn.out, m, std::regex(R"(quarn: gpu: \d+ command buffers, \d+ render passes, (\d+) draws)")))
      << r.drawn.out;
  EXPECT_GE(std::stoi(m[1]), 3);
}

}  // namespace
