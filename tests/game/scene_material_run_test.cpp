// A material and an instance of it under `quarn run` (data/scene-material): the colour, float, matrix and
// texture the bundle sets for every pass and for one pass reach each pass's uniform block on the device and
// its descriptor set; the instance's overridden priority and colour reach its own passes and the draw order
// of the classic forward pipeline; `quarn` draws the same frame on the Metal host layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

// The block of the surface's "Constants" as the engine lays it out: mainColor (4 floats), uvTransform (16,
// column by column as given), tint (1), with four decimals as the bundle reports.
std::string block(const float colour[4], float tint) {
  std::string out;
  char b[32];
  auto put = [&](float v) {
    std::snprintf(b, sizeof b, "%s%.4f", out.empty() ? "" : ",", static_cast<double>(v));
    out += b;
  };
  for (int i = 0; i < 4; ++i) put(colour[i]);
  for (int i = 1; i <= 16; ++i) put(static_cast<float>(i));
  put(tint);
  return out;
}

TEST(SceneBundles, MaterialValuesForAllPassesAndOnePassReachTheDeviceAndTheInstanceKeepsItsOverrides) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-material", "--fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("material: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("material: passes 2 instance passes 2 binding 0 priorities 128,128 / 1,1")) << r.recorded.out;

  // Colour for every pass, then pass 1 its own (a 0..255 colour read as 0..1); tint 0.25 for every pass, 0.5
  // for pass 1; the matrix for every pass. The instance starts from its parent's values, then its colour.
  const float base[4] = {0.25F, 0.5F, 0.75F, 1.F};
  const float own[4] = {1.F, 128.F / 255.F, 0.F, 1.F};
  const float green[4] = {0.F, 1.F, 0.F, 1.F};
  struct Row {
    const char* tag;
    std::string want;
  };
  const Row rows[] = {
      {"material pass 0", block(base, 0.25F)},
      {"material pass 1", block(own, 0.5F)},
      {"instance pass 0", block(green, 0.25F)},
      {"instance pass 1", block(green, 0.5F)},
  };
  for (const Row& row : rows) {
    const std::string line = std::string("material: ") + row.tag + " block " + row.want;
    EXPECT_TRUE(r.recorded.has(line)) << line << "\n" << r.recorded.out;
  }

  // The frame: each model drawn once per pass, the instance's square (6 indices) first by its priority though
  // it stands behind the box (36 indices); pass 0 samples the red 4 x 4 texture, pass 1 the blue 2 x 2 one,
  // in the parent's sets and the instance's alike.
  const DeviceLog& log = r.log;
  const int from = log.mark("frame");
  ASSERT_GE(from, 0) << r.recorded.out;
  const int to = log.nextMark(from);
  const std::string red = log.textureSized("4x4x1", from);
  const std::string blue = log.textureSized("2x2x1", from);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  std::vector<std::string> order;
  for (const char* program : {"scene-material-a", "scene-material-b"}) {
    SCOPED_TRACE(program);
    const std::vector<DeviceLog::Draw> draws = log.draws(program, from, to);
    ASSERT_EQ(draws.size(), 2U);
    for (const DeviceLog::Draw& d : draws) {
      ASSERT_EQ(d.sets.count(1), 1U);
      EXPECT_EQ(log.textureOf(d.sets.at(1), 1, to), program[15] == 'a' ? red : blue) << d.sets.at(1);
    }
  }
  for (const DeviceLog::Draw& d : log.draws("", from, to)) {
    if (d.shader.rfind("scene-material", 0) == 0) order.push_back(d.call.find(",ic=6,") != std::string::npos ? "square" : "box");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"square", "square", "box", "box"}));

  // The same bundle on the Metal host layer: the frame drawn and saved, as many passes and draws executed as
  // recorded. The box's face toward the camera shows pass 0's colour, mainColor x tint x the red texture:
  // (0.25, 0.5, 0.75) x 0.25 x (1, 0, 0) = 0.0625 red; pass 1 (depth test LESS at the same depth) leaves it,
  // and the square behind the box is hidden by it.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(", 0 script errors")) << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  const qn::test::Frame::Region drawn = r.frame.pixelsNotOf(26, 51, 77);
  const qn::test::Frame::Region box = r.frame.pixelsOf(16, 0, 0);
  EXPECT_GT(box.count, 0U);
  EXPECT_EQ(box.count, drawn.count) << "the box in pass 0's colour and the clear colour, nothing else";
  EXPECT_TRUE(box.filled()) << "a face seen straight on";
  EXPECT_TRUE(box.x0 < 20 && box.x1 > 20) << "the box stands in the middle";
  EXPECT_TRUE(r.drawn.has(log.passesAndDraws())) << log.passesAndDraws() << r.drawn.out;
}

}  // namespace
