// The classic forward and deferred pipelines built from script (data/scene-pipelines: flows, stages, the
// forward stage's render queue descriptions, `RenderPipelineInfo`) over one lit scene with a shadow-casting
// sun and a spot light. The device log shows each pipeline's passes and draws: the shadow map with the box
// that casts, then forward the base and the spot's additive pass of both models, or deferred the G-buffer
// with the lighting pass and the post-process pass to the window. The Metal host layer executed the same
// numbers of passes and draws, and `quarn` saves the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

// The index counts of the draws of a program, in order ("36" the box, "6" the floor or a full-screen quad),
// each with the width of the pass it is in.
std::vector<std::string> drawsOf(const DeviceLog& log, const std::string& program, int from, int to) {
  std::vector<std::string> out;
  for (const DeviceLog::Draw& d : log.draws(program, from, to)) {
    const size_t ic = d.call.find(",ic=") + 4;
    const size_t rect = d.pass.find("rect(0,0,") + 9;
    out.push_back(d.call.substr(ic, d.call.find(',', ic) - ic) + "@" + d.pass.substr(rect, d.pass.find(',', rect) - rect));
  }
  return out;
}

using Draws = std::vector<std::string>;

TEST(SceneBundles, ForwardAndDeferredPipelinesBuiltFromScriptRenderALitSceneWithShadows) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-pipelines", "--fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("pipelines: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("pipelines: forward shadows true stages ShadowStage,ForwardStage")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("pipelines: deferred shadows true stages ShadowStage,GbufferStage,LightingStage,PostProcessStage"))
      << r.recorded.out;

  const DeviceLog& log = r.log;
  struct Row {
    const char* step;
    const char* program;
    Draws want;
  };
  // Shadow map 256 wide, the window 40: the box casts (36 indices), box and floor (6) are lit.
  const Row rows[] = {
      {"forward", "scene-caster", {"36@256"}},
      {"forward", "scene-lit-base", {"36@40", "6@40"}},
      {"forward", "scene-lit-add", {"36@40", "6@40"}},
      {"forward again", "scene-caster", {"36@256"}},
      {"forward again", "scene-lit-base", {"36@40", "6@40"}},
      {"deferred", "scene-caster", {"36@256"}},
      {"deferred", "scene-lit-base", {"36@40", "6@40"}},
      {"deferred", "scene-lit-add", {}},
      {"deferred", "pipeline-deferred-lighting", {"6@40"}},
      {"deferred", "pipeline-post-process", {"6@40"}},
      {"deferred again", "pipeline-deferred-lighting", {"6@40"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.step) + " " + row.program);
    const int from = log.mark(row.step);
    ASSERT_GE(from, 0) << r.recorded.out;
    EXPECT_EQ(drawsOf(log, row.program, from, log.nextMark(from)), row.want);
  }
  // The passes of a frame: forward the shadow map and the window; deferred the shadow map, the G-buffer (three
  // targets and the lit colour) and the post-process pass to the window.
  const struct {
    const char* step;
    size_t passes;
    size_t gbufferPasses;
  } frames[] = {{"forward", 2, 0}, {"deferred", 3, 1}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.step);
    const int from = log.mark(f.step);
    const int to = log.nextMark(from);
    EXPECT_EQ(log.find(".beginRenderPass(", from, to).size(), f.passes);
    EXPECT_EQ(log.find("colors=[(0,0,0,0),(0,0,0,0),(0,0,0,0),", from, to).size(), f.gbufferPasses);
  }

  // The same bundle on the Metal host layer: as many passes and draws executed as the recording made.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(", 0 script errors")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(log.passesAndDraws())) << log.passesAndDraws() << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  // The last step ran the deferred pipeline: its post-process quad covers the whole window, so no pixel keeps
  // the camera's clear colour.
  EXPECT_EQ(r.frame.pixelsOf(13, 26, 38).count, 0U);
}

}  // namespace

// `quarn run --fail-on-error` also fails a run whose draws or dispatches the Metal host layer could not
// execute: the forward scene and the deferred pipeline with its cluster light culling (thread-group memory,
// barriers and atomics) execute everything; the unlit effect made to take a screen-space derivative (which
// the host layer does not run) leaves its draws unrasterised, counted on the gpu line and named with the reason.
TEST(SceneBundles, FailOnErrorFailsARunWithWorkTheHostLayerDidNotExecute) {
  const auto derivative = [](const std::filesystem::path& bundle) {
    const std::filesystem::path frag = bundle / "effects" / "builtin-unlit" / "unlit.frag";
    std::ifstream in(frag);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string glsl = ss.str();
    const size_t at = glsl.find("fragColor = o;");
    ASSERT_NE(at, std::string::npos);
    glsl.replace(at, 14, "fragColor = o + vec4(dFdx(v_uv.x));");
    std::ofstream(frag, std::ios::trunc) << glsl;
  };
  const struct {
    const char* bundle;
    std::function<void(const std::filesystem::path&)> prepare;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {"scene-lights", nullptr, 0, {" not executed), 0 dispatches (0 executed, 0 not executed)", "exit code 0"}},
      {"scene-pipelines", nullptr, 0, {"0 not executed), 5 dispatches (5 executed, 0 not executed)", "exit code 0"}},
      {"scene-effect",
       derivative,
       4,
       {" not executed), 0 dispatches (0 executed, 0 not executed)",
        " were not executed by the Metal host layer and --fail-on-error is set",
        "are recorded but not rasterised: fragment function main0: line ", "dfdx", "exit code 4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    const qn::test::SceneBundleRun r =
        qn::test::runSceneBundle(c.bundle, "--fast --frames 200 --screen 40x30@1 --fail-on-error", c.prepare);
    EXPECT_EQ(r.recorded.status, 0) << r.recorded.out;
    EXPECT_EQ(r.drawn.status, c.status) << r.drawn.out;
    EXPECT_TRUE(r.drawn.has(", 0 script errors")) << r.drawn.out;
    EXPECT_TRUE(r.drawn.has(" draws (")) << r.drawn.out;
    EXPECT_EQ(r.drawn.has("are recorded but not rasterised"), c.status != 0) << r.drawn.out;
    EXPECT_FALSE(r.drawn.has("are recorded but not executed")) << r.drawn.out;
    for (const std::string& line : c.lines) EXPECT_TRUE(r.drawn.has(line)) << line << "\n" << r.drawn.out;
  }
}
