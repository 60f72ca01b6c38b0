// A 2D scene built from script (data/scene-sprites): nodes carrying static render entities whose draw infos
// are filled through their shared blocks over one script mesh buffer, batched by the root's 2D batcher each
// frame. The device log shows the merged batches (the two red sprites in one draw, then blue, then red), each
// with its texture in the batch's local set; the batcher wrote world-space vertices into the script's array;
// the Metal host layer executed the same passes and draws and `quarn` saves the frame.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

TEST(SceneBundles, SpritesOfScriptMadeEntitiesAreBatchedByTextureAndDrawnEachFrame) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-sprites", "--fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("sprites: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("sprites: sprites 4 entities 4")) << r.recorded.out;
  // The canvas stands at x 0.5: the sprites' first vertices at -2, -1, 0, 1 in their nodes, moved by it.
  for (int i = 0; i < 3; ++i) {
    const std::string line = "sprites: frame " + std::to_string(i) + " vertices x -1.50,-0.50,0.50,1.50";
    EXPECT_TRUE(r.recorded.has(line)) << line << "\n" << r.recorded.out;
  }

  const DeviceLog& log = r.log;
  const int first = log.mark("frame 0");
  ASSERT_GE(first, 0) << r.recorded.out;
  const std::string red = log.textureSized("8x8x1", first);
  const std::string blue = log.textureSized("4x4x1", first);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  struct Batch {
    const char* range;  // first index and count
    const std::string& texture;
  };
  const Batch want[] = {{"ic=12,fi=0,", red}, {"ic=6,fi=12,", blue}, {"ic=6,fi=18,", red}};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const int from = log.mark("frame " + std::to_string(frame));
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> draws = log.draws("scene-sprite", from, to);
    ASSERT_EQ(draws.size(), 3U);
    EXPECT_EQ(log.draws("", from, to).size(), 3U) << "nothing else in the scene";
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_NE(draws[i].call.find(want[i].range), std::string::npos) << draws[i].call;
      EXPECT_NE(draws[i].pass.find("rect(0,0,40,30)"), std::string::npos) << draws[i].pass;
      ASSERT_EQ(draws[i].sets.count(2), 1U);
      EXPECT_EQ(log.textureOf(draws[i].sets.at(2), 12, to), want[i].texture) << draws[i].sets.at(2);
    }
  }

  // On the Metal host layer: the same passes and draws executed and rasterised, the frame saved. The sprites
  // show their textures (red, red, blue, red from left to right, opaque so blending keeps the texels) in
  // one band of rows on the clear colour.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(", 0 script errors")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(log.passesAndDraws())) << log.passesAndDraws() << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  const qn::test::Frame::Region sprites = r.frame.pixelsNotOf(51, 51, 51);
  const qn::test::Frame::Region reds = r.frame.pixelsOf(255, 0, 0);
  const qn::test::Frame::Region blues = r.frame.pixelsOf(0, 0, 255);
  ASSERT_GT(reds.count, 0U);
  ASSERT_GT(blues.count, 0U);
  EXPECT_EQ(reds.count + blues.count, sprites.count) << "nothing but the two textures and the clear colour";
  EXPECT_LT(reds.x0, blues.x0) << "a red sprite left of the blue one";
  EXPECT_GT(reds.x1, blues.x1) << "and one right of it";
  EXPECT_EQ(reds.y0, blues.y0) << "the sprites stand side by side";
  EXPECT_EQ(reds.y1, blues.y1);
  EXPECT_TRUE(blues.filled()) << "the blue sprite is a rectangle";
}

}  // namespace

namespace {

// Draws that hold the only references to their textures, with a collection every frame (data/
// scene-held-textures): every sprite is drawn with its own texture through the last frame and no draw samples
// a destroyed texture; a texture a draw lets go of is collected again.
TEST(SceneBundles, TexturesADrawHoldsLiveOnAfterTheScriptDropsThem) {
  const qn::test::SceneBundleRun r =
      qn::test::runSceneBundle("scene-held-textures", "--fast --frames 40 --screen 80x60@1");
  for (const qn::test::ProgramRun* run : {&r.recorded, &r.drawn}) {
    ASSERT_EQ(run->status, 0) << run->out;
    EXPECT_TRUE(run->has("held: frames 30 released 29")) << run->out;
    EXPECT_TRUE(run->has("held: done")) << run->out;
    EXPECT_FALSE(run->has("holds a destroyed texture")) << run->out;
    EXPECT_TRUE(run->has("quarn: errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0")) << run->out;
  }
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  // Green, magenta and blue from left to right, opaque, in one band of rows on the clear colour.
  const qn::test::Frame::Region sprites = r.frame.pixelsNotOf(51, 51, 51);
  const qn::test::Frame::Region green = r.frame.pixelsOf(0, 255, 0);
  const qn::test::Frame::Region magenta = r.frame.pixelsOf(255, 0, 255);
  const qn::test::Frame::Region blue = r.frame.pixelsOf(0, 0, 255);
  ASSERT_TRUE(green.filled()) << "the left sprite drawn with its texture";
  ASSERT_TRUE(magenta.filled()) << "the middle sprite drawn with the texture of the last frame";
  ASSERT_TRUE(blue.filled()) << "the right sprite drawn with its texture";
  EXPECT_EQ(green.count + magenta.count + blue.count, sprites.count) << "nothing but the three textures";
  EXPECT_LT(green.x1, magenta.x0);
  EXPECT_LT(magenta.x1, blue.x0);
  EXPECT_EQ(green.y0, blue.y0);
  EXPECT_EQ(green.y1, blue.y1);
}

}  // namespace
