// A newcomer's scene (data/scene-newcomer: a clear colour, three boxes of a colour each at known places, one
// camera) drawn by `quarn` with each pipeline, the frame saved. Every box covers exactly the pixels a pinhole
// camera puts it on, worked out here from the camera's place, field of view and the screen: the box's
// silhouette reaches its extreme columns and rows along edges parallel to the screen's axes, so its bounding
// box in pixels is that of its eight projected corners, a pixel counted when its centre is inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PipelineBundleRun.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSceneWidth = 96;
constexpr unsigned kSceneHeight = 64;
constexpr double kPi = 3.14159265358979323846;

struct Box {
  double x, y, z, half;
  int channel;  // the box's colour: 0 red, 1 green, 2 blue
};
// As data/scene-newcomer/main.js places them.
// Their edges fall at least 0.15 pixel away from pixel centres, so no rounding decides a pixel.
const Box kBoxes[] = {{-2.1, 0.95, 0, 0.6, 0}, {1.65, -1.05, -2, 0.8, 1}, {0.3, 1.2, 3, 0.42, 2}};

struct Rect {
  int x0, y0, x1, y1;  // [x0, x1) x [y0, y1), y down from the top row
  bool operator==(const Rect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "[" << r.x0 << "," << r.x1 << ")x[" << r.y0 << "," << r.y1 << ")";
}

// The camera at (0, 0, 10) looking down -z, 60 degrees of vertical field of view over the screen's height.
Rect expectedPixels(const Box& b) {
  const double t = std::tan(kPi / 6);
  const double aspect = static_cast<double>(kSceneWidth) / kSceneHeight;
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (int i = 0; i < 8; ++i) {
    const double x = b.x + (i & 1 ? b.half : -b.half);
    const double y = b.y + (i & 2 ? b.half : -b.half);
    const double z = b.z + (i & 4 ? b.half : -b.half);
    const double d = 10 - z;
    const double sx = (x / (d * t * aspect) + 1) / 2 * kSceneWidth;
    const double sy = (1 - y / (d * t)) / 2 * kSceneHeight;
    minX = std::min(minX, sx), maxX = std::max(maxX, sx), minY = std::min(minY, sy), maxY = std::max(maxY, sy);
  }
  // Pixel i is covered when i + 0.5 lies in [min, max).
  auto first = [](double v) { return static_cast<int>(std::ceil(v - 0.5)); };
  return {first(minX), first(minY), first(maxX), first(maxY)};
}

// The pixels of one box's colour: its channel bright, the other two dark (the deferred pipeline's copy to the
// screen may tone-map and gamma-encode, which keeps that).
Rect pixelsOfChannel(const qn::test::Frame& f, int channel) {
  Rect r{0, 0, 0, 0};
  bool any = false;
  for (unsigned y = 0; y < f.height; ++y)
    for (unsigned x = 0; x < f.width; ++x) {
      const uint8_t* p = f.at(x, y);
      bool match = p[channel] > 120;
      for (int c = 0; c < 3; ++c) match = match && (c == channel || p[c] < 40);
      if (!match) continue;
      if (!any) {
        r = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + 1, static_cast<int>(y) + 1};
        any = true;
      }
      r.x0 = std::min(r.x0, static_cast<int>(x)), r.y0 = std::min(r.y0, static_cast<int>(y));
      r.x1 = std::max(r.x1, static_cast<int>(x) + 1), r.y1 = std::max(r.y1, static_cast<int>(y) + 1);
    }
  return r;
}

TEST(SceneBundles, ANewcomersBoxesLandWhereAPinholeCameraPutsThemOnEveryPipeline) {
  // The boxes are apart on the screen and well inside it: each one's pixels are its own.
  for (const Box& b : kBoxes) {
    const Rect e = expectedPixels(b);
    ASSERT_GT(e.x0, 0);
    ASSERT_GT(e.y0, 0);
    ASSERT_LT(e.x1, static_cast<int>(kSceneWidth));
    ASSERT_LT(e.y1, static_cast<int>(kSceneHeight));
  }
  for (const char* pipeline : {"forward", "deferred", "render-graph"}) {
    SCOPED_TRACE(pipeline);
    const qn::test::PipelineBundleRun r = qn::test::runBundleOnPipeline("scene-newcomer", pipeline, kSceneWidth, kSceneHeight);
    const qn::test::ProgramRun& run = r.run;
    const qn::test::Frame& frame = r.frame;
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.has("newcomer: " + std::string(pipeline) + " pipeline, 3 boxes")) << run.out;
    EXPECT_TRUE(run.has("newcomer: 3 frames")) << run.out;
    EXPECT_FALSE(run.has("recorded but not rasterised")) << run.out;
    ASSERT_TRUE(r.frameRead) << run.out;
    ASSERT_EQ(frame.width, kSceneWidth);
    ASSERT_EQ(frame.height, kSceneHeight);
    for (const Box& b : kBoxes) {
      SCOPED_TRACE("box of channel " + std::to_string(b.channel));
      const Rect want = expectedPixels(b);
      EXPECT_EQ(pixelsOfChannel(frame, b.channel), want)
          << frame.describe(static_cast<unsigned>((want.x0 + want.x1) / 2), static_cast<unsigned>((want.y0 + want.y1) / 2));
    }
    // The forward pipeline draws the materials' colours and the clear colour as they are.
    if (std::string(pipeline) == "forward") {
      EXPECT_TRUE(frame.is(0, 0, 128, 128, 128, 1)) << frame.describe(0, 0);
      const Rect red = expectedPixels(kBoxes[0]);
      EXPECT_TRUE(frame.is(static_cast<unsigned>((red.x0 + red.x1) / 2), static_cast<unsigned>((red.y0 + red.y1) / 2),
                           255, 0, 0, 1));
    }
  }
}

}  // namespace
