// Many sprites alternating two textures over several frames (data/scene-many-sprites), the way a game's 2D
// scene has them: every unmerged batch draws with its texture's cached local set while the device thread
// of the agent still holds the frames before. The device log shows each draw with its own sprite's
// texture; on the Metal host layer no draw goes without its texture ("... is not bounded"), every draw is
// executed, and the saved frame shows each sprite in its own texture's colour at the place a pinhole
// camera puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

struct Grid {
  const char* name;
  int count;
  int columns;
  float pitch;  // world units between sprites
  float size;   // a sprite's side in world units
  bool halves;  // red for the first half, blue for the rest; otherwise alternating sprite by sprite
  bool swap;    // each sprite shows the other texture in odd frames
  int frames;
};

void PrintTo(const Grid& g, std::ostream* os) { *os << g.name; }

constexpr float kLeft = -3.F;
constexpr float kBottom = -2.F;
constexpr unsigned kWidth = 400;
constexpr unsigned kHeight = 300;

// Whether sprite i shows the red texture in `frame` (the bundle's rule, restated).
bool redAt(const Grid& g, int i, int frame) {
  const bool first = g.halves ? i < g.count / 2 : i % 2 == 0;
  return first != (g.swap && frame % 2 == 1);
}

// The pixel a world point at z 0 lands on: the rig's camera stands at (0, 1, 8) looking down -z with a
// 45-degree vertical field of view over the whole window.
void toPixel(float x, float y, unsigned* px, unsigned* py) {
  const double halfHeight = 8.0 * std::tan(3.14159265358979323846 / 8.0);  // tan of half the field of view
  const double halfWidth = halfHeight * kWidth / kHeight;
  *px = static_cast<unsigned>((x / halfWidth + 1.0) / 2.0 * kWidth);
  *py = static_cast<unsigned>((1.0 - (y - 1.0) / halfHeight) / 2.0 * kHeight);
}

class ManySprites : public ::testing::TestWithParam<Grid> {};

TEST_P(ManySprites, EachSpriteDrawsWithItsOwnTextureEveryFrame) {
  const Grid g = GetParam();
  const auto prepare = [&](const std::filesystem::path& bundle) {
    std::ofstream(bundle / "sprites.json")
        << "{\"count\": " << g.count << ", \"columns\": " << g.columns << ", \"pitch\": " << g.pitch
        << ", \"size\": " << g.size << ", \"left\": " << kLeft << ", \"bottom\": " << kBottom << ", \"order\": \""
        << (g.halves ? "halves" : "alternate") << "\", \"swap\": " << (g.swap ? "true" : "false")
        << ", \"frames\": " << g.frames << "}";
  };
  // Real timing: the main thread records a frame while the device thread still executes the one before.
  const std::string screen = "--frames 200 --timeout 120 --screen " + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + "@1";
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-many-sprites", screen, prepare);
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  ASSERT_TRUE(r.recorded.has("sprites: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("sprites: sprites " + std::to_string(g.count) + " entities " + std::to_string(g.count)));

  // The device log: per frame one draw per sprite (alternating) or per half, each with its texture at set 2.
  const DeviceLog& log = r.log;
  const int first = log.mark("frame 0");
  ASSERT_GE(first, 0) << r.recorded.out;
  const std::string red = log.textureSized("8x8x1", first);
  const std::string blue = log.textureSized("4x4x1", first);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  const int perDraw = g.halves ? g.count / 2 : 1;  // sprites a draw covers
  const int drawsPerFrame = g.count / perDraw;
  for (int frame = 0; frame < g.frames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const int from = log.mark("frame " + std::to_string(frame));
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> draws = log.draws("scene-sprite", from, to);
    ASSERT_EQ(draws.size(), static_cast<size_t>(drawsPerFrame));
    std::map<std::string, std::string> textures;  // set -> its texture at 12 by the frame's end
    for (int k = 0; k < drawsPerFrame; ++k) {
      const std::string range = "ic=" + std::to_string(perDraw * 6) + ",fi=" + std::to_string(k * perDraw * 6) + ",";
      EXPECT_NE(draws[static_cast<size_t>(k)].call.find(range), std::string::npos) << draws[static_cast<size_t>(k)].call;
      ASSERT_EQ(draws[static_cast<size_t>(k)].sets.count(2), 1U);
      const std::string& set = draws[static_cast<size_t>(k)].sets.at(2);
      if (textures.count(set) == 0) textures[set] = log.textureOf(set, 12, to);
      ASSERT_EQ(textures[set], redAt(g, k * perDraw, frame) ? red : blue) << "draw " << k << " with " << set;
    }
  }

  // On the Metal host layer: every draw executed, none without its texture.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(", 0 script errors")) << r.drawn.out;
  EXPECT_FALSE(r.drawn.has("is not bounded")) << r.drawn.out.substr(0, 4000);
  const std::string draws = std::to_string(g.frames * drawsPerFrame);
  EXPECT_TRUE(r.drawn.has(" " + draws + " draws (" + draws + " executed, 0 not executed)")) << r.drawn.out;

  // The saved frame is the last step's: each sprite's centre in its texture's colour.
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  ASSERT_EQ(r.frame.width, kWidth);
  ASSERT_EQ(r.frame.height, kHeight);
  int wrong = 0;
  std::string firstWrong;
  for (int i = 0; i < g.count; ++i) {
    const float x = kLeft + static_cast<float>(i % g.columns) * g.pitch + g.size / 2;
    const float y = kBottom + static_cast<float>(i / g.columns) * g.pitch + g.size / 2;
    unsigned px = 0;
    unsigned py = 0;
    toPixel(x, y, &px, &py);
    ASSERT_LT(px, kWidth);
    ASSERT_LT(py, kHeight);
    const bool isRed = redAt(g, i, g.frames - 1);
    if (!r.frame.is(px, py, isRed ? 255 : 0, 0, isRed ? 0 : 255, 2)) {
      if (wrong++ == 0) firstWrong = "sprite " + std::to_string(i) + " at " + r.frame.describe(px, py);
    }
  }
  EXPECT_EQ(wrong, 0) << "first: " << firstWrong;
  // And nothing but the two textures and the clear colour.
  const size_t reds = r.frame.pixelsOf(255, 0, 0).count;
  const size_t blues = r.frame.pixelsOf(0, 0, 255).count;
  EXPECT_EQ(reds + blues, r.frame.pixelsNotOf(51, 51, 51).count);
}

// 200 sprites a batch each (two textures alternating; with "swap" each sprite changes texture every frame),
// and 1,000 in two halves (two batches of 500).
INSTANTIATE_TEST_SUITE_P(SceneBundles, ManySprites,
                         ::testing::Values(Grid{"Alternating", 200, 20, 0.3F, 0.24F, false, false, 5},
                                           Grid{"AlternatingAndSwapping", 200, 20, 0.3F, 0.24F, false, true, 6},
                                           Grid{"InTwoHalves", 1000, 40, 0.15F, 0.12F, true, false, 5}),
                         [](const ::testing::TestParamInfo<Grid>& info) { return std::string(info.param.name); });

}  // namespace
