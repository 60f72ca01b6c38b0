// The deferred pipeline's bloom through `quarn` (data/scene-bloom), the frame saved: a white square that only
// emits, 20 pixels a side at the centre of a 160 x 120 window (an orthographic camera, one unit a pixel), on the
// clear colour (0.1, 0.1, 0.2), bloom threshold 0.5 and intensity 1. What the frame must show, from those numbers:
// - without bloom the lighting pass leaves the square white (255) and everything else the clear colour
//   (25, 25, 51); the prefilter keeps only the square (the background's luminance is 0.11);
// - two iterations blur the square over the 20 x 15 and 40 x 30 levels: the glow reaches a few pixels past its
//   edge and not the corners;
// - six iterations on this window: the chain's levels are 40 x 30, 20 x 15, 10 x 7, 5 x 3, 2 x 1 and a sixth
//   would have no pixel, so the chain stops at the fifth and draws what five iterations draw; the coarsest level
//   spreads the square's light over the whole screen, at most its share of half the screen (400 of 9600 pixels,
//   11 steps), so the background is the clear colour lifted by at most that, never black.
// A bloom effect with fewer passes than the iterations step through (step i downsamples with pass i + 1 and
// upsamples with pass i + 2) is named once, not once a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "SceneBundleRun.h"

namespace {
namespace scene_bloom_run_test {

constexpr int kClear[3] = {25, 25, 51};

struct BloomRun {
  qn::test::ProgramRun run;
  qn::test::Frame frame;
  bool frameRead{false};
};

BloomRun runBloom(const std::string& settings) {
  const std::filesystem::path bundle = qn::test::makeSceneBundle("scene-bloom");
  std::ofstream(bundle / "bloom.json") << settings;
  const std::string png = (bundle.parent_path() / "frame.png").string();
  BloomRun r;
  r.run = qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fast --frames 100 --timeout 60 --screen 160x120@1 --dump-frame '" +
                                              png + "'");
  r.frameRead = r.frame.read(png);
  return r;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The pixel's channels each at least the clear colour's (one step of rounding) and at most `lift` above it.
bool lifted(const uint8_t* p, int lift) {
  for (int c = 0; c < 3; ++c) {
    if (p[c] < kClear[c] - 1 || p[c] > kClear[c] + lift) return false;
  }
  return true;
}

TEST(SceneBundles, BloomKeepsTheSceneAndSpreadsTheBrightSquare) {
  const struct {
    const char* what;
    const char* settings;
    int cornerLift;  // how far the glow may lift the corners above the clear colour
    // How much brighter than the corner the middle row is just left of the square's edge (column 70) and 4
    // pixels further; -1: no brighter (no glow).
    int edgeGlow, nearGlow;
    bool kept;  // the frame compared with five iterations' below
  } rows[] = {
      {"bloom off", "{\"bloom\": false}", 1, -1, -1, false},
      {"two iterations", "{\"iterations\": 2}", 1, 60, 20, false},
      {"six iterations: the chain stops at one pixel", "{\"iterations\": 6}", 11, 10, -1, true},
  };
  qn::test::Frame six;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const BloomRun r = runBloom(row.settings);
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_TRUE(r.run.has("bloom: 3 frames")) << r.run.out;
    EXPECT_TRUE(r.run.has(", 1 sub-model")) << r.run.out;
    EXPECT_FALSE(r.run.has("[ERROR]")) << r.run.out;
    EXPECT_TRUE(std::regex_search(r.run.out, std::regex(R"(draws \(\d+ executed, 0 not executed\))"))) << r.run.out;
    ASSERT_TRUE(r.frameRead) << r.run.out;
    const qn::test::Frame& f = r.frame;
    ASSERT_EQ(f.width, 160U);
    ASSERT_EQ(f.height, 120U);
    // The square's middle stays white: the scene, plus glow.
    for (unsigned x : {75U, 80U, 85U}) EXPECT_TRUE(f.is(x, 60, 255, 255, 255, 1)) << f.describe(x, 60);
    // The corners: the clear colour, lifted only by the glow that reaches that far.
    const unsigned corners[4][2] = {{2, 2}, {157, 2}, {2, 117}, {157, 117}};
    for (const auto& p : corners) EXPECT_TRUE(lifted(f.at(p[0], p[1]), row.cornerLift)) << f.describe(p[0], p[1]);
    // Nothing is darker than the clear colour (a frame without the scene is black).
    size_t darker = 0;
    for (unsigned y = 0; y < 120; ++y)
      for (unsigned x = 0; x < 160; ++x) darker += lifted(f.at(x, y), 255) ? 0 : 1;
    EXPECT_EQ(darker, 0U) << f.describe(2, 2);
    // The square's light beside it.
    const uint8_t* corner = f.at(2, 60);
    for (const auto& [x, glow] : {std::pair<unsigned, int>{69, row.edgeGlow}, {66, row.nearGlow}}) {
      const uint8_t* p = f.at(x, 60);
      for (int c = 0; c < 3; ++c) {
        if (glow < 0) {
          EXPECT_LE(p[c], corner[c] + 1) << f.describe(x, 60) << " corner " << f.describe(2, 60);
        } else {
          EXPECT_GE(p[c], corner[c] + glow) << f.describe(x, 60) << " corner " << f.describe(2, 60);
        }
      }
    }
    if (row.kept) six = f;
  }
  // Six iterations draw what five do on this window.
  const BloomRun five = runBloom("{\"iterations\": 5}");
  ASSERT_TRUE(five.frameRead) << five.run.out;
  ASSERT_EQ(six.rgba.size(), five.frame.rgba.size());
  EXPECT_TRUE(six.rgba == five.frame.rgba) << "six " << six.describe(69, 55) << ", five " << five.frame.describe(69, 55);
}

// The bloom effect's passes: prefilter, downsample, upsample, combine (four: enough for two iterations, step 1
// upsampling with pass 3). Three iterations need five; the run says so once in its three frames.
TEST(SceneBundles, ABloomEffectWithTooFewPassesIsNamedOnce) {
  const char* const line = "BloomStage: 3 bloom iterations need 5 passes of the effect \"pipeline/bloom\", it has 4";
  const struct {
    const char* settings;
    size_t lines;
  } rows[] = {
      {"{\"iterations\": 2, \"passes\": [0, 1, 2, 3]}", 0},
      {"{\"iterations\": 3, \"passes\": [0, 1, 2, 3]}", 1},
      {"{\"iterations\": 3}", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings);
    const BloomRun r = runBloom(row.settings);
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_TRUE(r.run.has("bloom: 3 frames")) << r.run.out;
    EXPECT_EQ(count(r.run.out, line), row.lines) << r.run.out;
    // No other error: each is two lines, where it is and what.
    EXPECT_EQ(count(r.run.out, "[ERROR]: "), row.lines * 2) << r.run.out;
  }
}

}  // namespace scene_bloom_run_test
}  // namespace
