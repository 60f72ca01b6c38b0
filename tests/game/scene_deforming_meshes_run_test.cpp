// Meshes whose structure the game writes, drawn by `quarn` on the forward pipeline, the frame saved and its
// pixels worked out here from the bundles' own numbers:
//   data/scene-skinned-parts: a strip of three segments on a three-joint chain, as one primitive or as two
//     primitives with a joint map each (the form of a character with several materials), in either order, at
//     rest and with its joints turned, with the joints in the skinning block or (past its capacity) in the
//     real-time joint texture;
//   data/scene-small-indices: a square merged from two one-triangle meshes and a square whose structure gives
//     1-byte indices: devices take 16- and 32-bit indices only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "PipelineBundleRun.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_deforming_meshes_run_test {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

void expectCleanRun(const qn::test::ProgramRun& run) {
  EXPECT_TRUE(run.has("errors: script 0, binding 0, engine 0,")) << run.out;
  EXPECT_FALSE(run.has("[ERROR]")) << run.out;
  EXPECT_FALSE(run.has("[WARN]")) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(draws \(\d+ executed, 0 not executed\))"))) << run.out;
}

// As data/scene-skinned-parts/main.js sets them: a 64 x 64 window, the orthographic camera at (0, 1.5) showing
// 2 units above and below its centre, each segment the rectangle [-0.25, 0.25] x [0, 1] of its joint's space,
// joint s + 1 one unit up joint s's y axis, the strip's colour.
constexpr unsigned kSize = 64;
constexpr double kOrthoHeight = 2;
constexpr double kEyeY = 1.5;
constexpr double kHalf = 0.25;
constexpr int kColour[3] = {255, 128, 64};
// A pixel whose centre is this close to a segment's edge may go either way (under a pixel: 1/16 unit).
constexpr double kMargin = 0.05;

enum class Cover { inside, outside, edge };

// Where the strip's segments cover the centre of pixel (px, py), the joints turned by `turns` degrees.
Cover coverOf(unsigned px, unsigned py, const double turns[3]) {
  const double wx = ((px + 0.5) / kSize * 2 - 1) * kOrthoHeight;
  const double wy = kEyeY + (1 - (py + 0.5) / kSize * 2) * kOrthoHeight;
  double ox = 0, oy = 0, angle = 0;  // joint s's origin and its turn in the world
  bool nearEdge = false;
  for (int s = 0; s < 3; ++s) {
    if (s > 0) {  // one unit up the previous joint's y axis
      ox -= std::sin(angle);
      oy += std::cos(angle);
    }
    angle += turns[s] * kPi / 180;
    // The pixel in joint s's space.
    const double dx = wx - ox, dy = wy - oy;
    const double lx = std::cos(angle) * dx + std::sin(angle) * dy;
    const double ly = -std::sin(angle) * dx + std::cos(angle) * dy;
    const double in = std::min({kHalf - std::abs(lx), ly, 1 - ly});  // > 0 inside, < 0 outside
    if (in > kMargin) return Cover::inside;
    if (in > -kMargin) nearEdge = true;
  }
  return nearEdge ? Cover::edge : Cover::outside;
}

TEST(SceneBundles, ASkinnedStripDrawsEverySegmentWhateverPrimitivesAndJointMapsHoldIt) {
  const double rest[3] = {0, 0, 0};
  const double turned[3] = {30, -45, 60};
  struct Case {
    const char* layout;
    const double* turns;
    unsigned joints;  // 100: past the skinning block's capacity, the joint texture
  };
  std::vector<Case> cases;
  for (const char* layout : {"whole", "split", "swapped"}) {
    for (const double* turns : {rest, turned}) {
      for (unsigned joints : {3U, 100U}) cases.push_back({layout, turns, joints});
    }
  }
  for (const Case& c : cases) {
    const std::string turns = std::to_string(static_cast<int>(c.turns[0])) + "," +
                              std::to_string(static_cast<int>(c.turns[1])) + "," + std::to_string(static_cast<int>(c.turns[2]));
    SCOPED_TRACE(std::string(c.layout) + ", " + std::to_string(c.joints) + " joints, turns " + turns);
    const qn::test::PipelineBundleRun r =
        qn::test::runBundleOnPipeline("scene-skinned-parts", "forward", kSize, kSize, [&](const fs::path& bundle) {
          std::ofstream(bundle / "parts.json") << "{\"layout\": \"" << c.layout << "\", \"joints\": " << c.joints
                                               << ", \"turns\": [" << turns << "]}";
        });
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_TRUE(r.run.has("skinned: joint texture " + std::string(c.joints > 3 ? "true" : "false"))) << r.run.out;
    EXPECT_TRUE(r.run.has("skinned: " + std::string(c.layout) + ", " + (std::string(c.layout) == "whole" ? "1" : "2") +
                          " sub-meshes, " + std::to_string(c.joints) + " joints, turns " + turns))
        << r.run.out;
    EXPECT_TRUE(r.run.has("skinned: done")) << r.run.out;
    expectCleanRun(r.run);
    ASSERT_TRUE(r.frameRead) << r.run.out;
    ASSERT_EQ(r.frame.width, kSize);
    ASSERT_EQ(r.frame.height, kSize);
    size_t inside = 0, wrong = 0;
    std::string firstWrong;
    for (unsigned y = 0; y < kSize; ++y) {
      for (unsigned x = 0; x < kSize; ++x) {
        const Cover cover = coverOf(x, y, c.turns);
        if (cover == Cover::edge) continue;
        inside += cover == Cover::inside ? 1 : 0;
        const bool ok = cover == Cover::inside ? r.frame.is(x, y, kColour[0], kColour[1], kColour[2], 1)
                                               : r.frame.is(x, y, 0, 0, 0, 0);
        if (!ok && wrong++ == 0) firstWrong = r.frame.describe(x, y);
      }
    }
    EXPECT_GT(inside, 250U);  // the strip: 1.5 square units, 384 pixels, less a pixel around its edges
    EXPECT_EQ(wrong, 0U) << "the first " << firstWrong;
  }
}

TEST(SceneBundles, SquaresOfOneByteIndicesDrawWidenedToSixteenBits) {
  // A 64 x 32 window, the orthographic camera at the origin showing 2 units above and below: 8 pixels a unit.
  // The merged square's left edge at x = -3, the other's at 1, both from y = -1 to 1.
  const qn::test::PipelineBundleRun r = qn::test::runBundleOnPipeline("scene-small-indices", "forward", 64, 32);
  ASSERT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_TRUE(r.run.has("indices: merged: 6 indices of 1 byte, 1 sub-mesh")) << r.run.out;
  EXPECT_TRUE(r.run.has("indices: bytes: 6 indices of 1 byte, 1 sub-mesh")) << r.run.out;
  EXPECT_TRUE(r.run.has("indices: done")) << r.run.out;
  expectCleanRun(r.run);
  ASSERT_TRUE(r.frameRead) << r.run.out;
  ASSERT_EQ(r.frame.width, 64U);
  ASSERT_EQ(r.frame.height, 32U);
  const struct {
    const char* what;
    int rgb[3];
    unsigned x0;
  } squares[] = {{"merged", {255, 0, 0}, 8}, {"bytes", {0, 0, 255}, 40}};
  for (const auto& sq : squares) {
    SCOPED_TRACE(sq.what);
    const qn::test::Frame::Region px = r.frame.pixelsOf(sq.rgb[0], sq.rgb[1], sq.rgb[2]);
    EXPECT_TRUE(px.filled()) << px.count << " pixels";
    EXPECT_EQ(px.x0, sq.x0);
    EXPECT_EQ(px.x1, sq.x0 + 16);
    EXPECT_EQ(px.y0, 8U);
    EXPECT_EQ(px.y1, 24U);
  }
  EXPECT_EQ(r.frame.pixelsNotOf(0, 0, 0).count, 2U * 16 * 16);
}

}  // namespace scene_deforming_meshes_run_test
}  // namespace
