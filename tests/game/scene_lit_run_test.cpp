// The newcomer's scene lit (data/scene-lit: one box, one directional light, an ambient sky colour, one camera),
// drawn by `quarn` with each pipeline, the frame saved. The three pipelines show the same colours, each worked
// out here from the bundle's numbers: the light's direction from its turn about +y, the probe's pixel from a
// pinhole camera, the colour by the rule
//   material * (light * max(0, n.l) + ambient)
// with l the direction towards the light. On forward and render graph the bundle's own effect shades by it; on
// deferred the bundle's effect only fills the G-buffer (material, normal) and the pipeline's lighting pass shades,
// so a lighting pass passing the G-buffer through would show the bare material; "deferred-own" is the deferred
// pipeline with the bundle's own lighting effect, which reads the G-buffer only (declares none of the light
// culling's buffers), and its run logs no error. The clear colour stands for the
// sky (no pipeline here draws a sky box).
//
// A wall behind the box receives the box's planar shadow, which the pipeline's own planar-shadow shader draws
// in the shadow colour (opaque here) where the box, slid along the light, lands on the wall's plane; on the
// render graph a queue of the layout's planar-shadow phase draws it, with the colour and plane the pipeline
// writes into the layout's shadow block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "PipelineBundleRun.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_lit_run_test {

namespace fs = std::filesystem;

constexpr unsigned kWidth = 128;
constexpr unsigned kHeight = 96;
constexpr double kPi = 3.14159265358979323846;
// Each 8-bit target a colour passes through rounds it once (the deferred pipeline's G-buffer and lighting
// result, then the window), so a pixel may differ from the exact value by a few steps.
constexpr int kTolerance = 3;

// As data/scene-lit/main.js sets them.
constexpr double kBox[3] = {-2.5, 0.3, 2};
constexpr double kHalf = 1;
constexpr double kMaterial[3] = {0.8, 0.6, 0.4};
constexpr double kLightYawDegrees = -30;
constexpr double kLightColour[3] = {1, 0.9, 0.8};
constexpr double kAmbient[3] = {0.2, 0.25, 0.3};
constexpr double kClear[3] = {0.2, 0.4, 0.6};
constexpr double kWall[3] = {0.5, 0.7, 0.6};  // its front face on the plane z = -3
constexpr double kWallPlane = -3;
constexpr int kShadow[3] = {20, 30, 40};  // bytes, alpha 255

struct Vec {
  double x, y, z;
};
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A directional light shines along its node's forward, -z, turned here by the yaw about +y.
Vec lightDirection() {
  const double a = kLightYawDegrees * kPi / 180;
  return {-std::sin(a), 0, -std::cos(a)};
}

// Where a world point falls, in pixels from the top left (not rounded): the camera at (0, 0, 10) looking down -z,
// 60 degrees of vertical field of view over the screen's height, drawing into the columns from `left`, `width`
// wide, of a screen `height` tall (the whole screen of the first test unless a viewport says otherwise).
void project(const Vec& p, double* px, double* py, unsigned left = 0, unsigned width = kWidth,
             unsigned height = kHeight) {
  const double t = std::tan(kPi / 6);
  const double aspect = static_cast<double>(width) / height;
  const double d = 10 - p.z;
  *px = left + (p.x / (d * t * aspect) + 1) / 2 * width;
  *py = (1 - p.y / (d * t)) / 2 * height;
}

// The pixel whose centre a world point falls nearest to.
void pixelOf(const Vec& p, unsigned* px, unsigned* py, unsigned left = 0, unsigned width = kWidth,
             unsigned height = kHeight) {
  double x, y;
  project(p, &x, &y, left, width, height);
  *px = static_cast<unsigned>(std::floor(x));
  *py = static_cast<unsigned>(std::floor(y));
}

enum class Shows { box, wall, shadow, sky };

struct Probe {
  const char* what;
  Shows shows;
  Vec point;   // box and wall: a point of the face
  Vec normal;  // the face's normal
  unsigned x, y;  // sky: the pixel
};

// Every probe's pixel and its neighbours left and right lie inside the face's projection (the side face, the
// narrowest, covers columns 46.2 to 50.1 at the probe's row) and, for the wall, well inside or outside the
// shadow (checked below).
const Probe kProbes[] = {
    {"lit face (+z, facing the camera, n.l = cos 30 degrees)", Shows::box,
     {kBox[0], kBox[1], kBox[2] + kHalf}, {0, 0, 1}, 0, 0},
    {"face in ambient light only (+x, turned from the light, n.l = -sin 30 degrees)", Shows::box,
     {kBox[0] + kHalf, kBox[1], kBox[2]}, {1, 0, 0}, 0, 0},
    {"receiver, unshadowed point (the wall, lit)", Shows::wall, {3.5, kBox[1], kWallPlane}, {0, 0, 1}, 0, 0},
    {"receiver, shadowed point (the box's planar shadow on the wall)", Shows::shadow,
     {0.5, kBox[1], kWallPlane}, {0, 0, 1}, 0, 0},
    {"sky (clear colour), top right", Shows::sky, {}, {}, kWidth - 8, 6},
    {"sky (clear colour), bottom left", Shows::sky, {}, {}, 3, kHeight - 4},
};

// Whether a point of the wall's plane is in the box's shadow, with a margin: the shadow is the hull of the
// box's corners slid along the light onto the plane; the light turns about y only, so rows keep their y and the
// hull is a rectangle.
bool inShadow(const Vec& p, double margin) {
  const Vec d = lightDirection();
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (int i = 0; i < 8; ++i) {
    const Vec c{kBox[0] + (i & 1 ? kHalf : -kHalf), kBox[1] + (i & 2 ? kHalf : -kHalf), kBox[2] + (i & 4 ? kHalf : -kHalf)};
    const double t = (kWallPlane - c.z) / d.z;
    x0 = std::min(x0, c.x + t * d.x), x1 = std::max(x1, c.x + t * d.x);
    y0 = std::min(y0, c.y + t * d.y), y1 = std::max(y1, c.y + t * d.y);
  }
  return p.x > x0 + margin && p.x < x1 - margin && p.y > y0 + margin && p.y < y1 - margin;
}

int byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

Vec towardsLight() {
  const Vec d = lightDirection();
  return Vec{-d.x, -d.y, -d.z};
}

// The colour a probe's pixel shows by the rule above.
void wantOf(const Probe& p, const Vec& toLight, int want[3]) {
  if (p.shows == Shows::sky) {
    for (int c = 0; c < 3; ++c) want[c] = byte(kClear[c]);
  } else if (p.shows == Shows::shadow) {
    for (int c = 0; c < 3; ++c) want[c] = kShadow[c];
  } else {
    const double* material = p.shows == Shows::box ? kMaterial : kWall;
    const double lambert = std::max(0.0, dot(p.normal, toLight));
    for (int c = 0; c < 3; ++c) want[c] = byte(material[c] * (kLightColour[c] * lambert + kAmbient[c]));
  }
}

TEST(SceneBundles, ALitBoxShowsTheSameShadingOnEveryPipeline) {
  const Vec toLight = towardsLight();
  for (const Probe& p : kProbes) {
    if (p.shows == Shows::wall) {
      EXPECT_FALSE(inShadow(p.point, -0.5)) << p.what;
    }
    if (p.shows == Shows::shadow) {
      EXPECT_TRUE(inShadow(p.point, 0.5)) << p.what;
    }
  }
  for (const char* pipeline : {"forward", "deferred", "deferred-own", "render-graph"}) {
    SCOPED_TRACE(pipeline);
    const qn::test::PipelineBundleRun r = qn::test::runBundleOnPipeline("scene-lit", pipeline, kWidth, kHeight);
    const qn::test::ProgramRun& run = r.run;
    const qn::test::Frame& frame = r.frame;
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.has("lit: " + std::string(pipeline) + " pipeline")) << run.out;
    EXPECT_TRUE(run.has("lit: 3 frames")) << run.out;
    EXPECT_TRUE(run.has(", 0 script errors")) << run.out;
    EXPECT_FALSE(run.has("[ERROR]")) << run.out;
    EXPECT_FALSE(run.has("recorded but not rasterised")) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(draws \(\d+ executed, 0 not executed\))"))) << run.out;
    ASSERT_TRUE(r.frameRead) << run.out;
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    for (const Probe& p : kProbes) {
      SCOPED_TRACE(p.what);
      int want[3];
      unsigned x = p.x, y = p.y;
      if (p.shows != Shows::sky) pixelOf(p.point, &x, &y);
      wantOf(p, toLight, want);
      for (unsigned px : {x - 1, x, x + 1}) {
        EXPECT_TRUE(frame.is(px, y, want[0], want[1], want[2], kTolerance))
            << "want " << want[0] << "," << want[1] << "," << want[2] << ": " << frame.describe(px, y);
      }
    }
  }
}

// The camera given the right half of the window (viewport x 0.5, width 0.5) over a camera that sees nothing and
// clears the window yellow: the left half stays yellow, and the right half shows the scene as a pinhole camera
// of that half's aspect sees it, its sky the clear colour at every pixel. The deferred pipeline clears the
// camera's part of its targets by drawing a quad at the far plane, and its lighting pass leaves a pixel whose
// depth reads 1 to the clear colour: a far plane read back as anything below 1 is lit as a surface, black.
TEST(SceneBundles, ACameraGivenHalfTheWindowDrawsTheSceneThereOnEveryPipeline) {
  // A screen of its own: at this size the far plane of the deferred pipeline's area clear once read back below 1
  // at a few dozen pixels (a sum of three interpolation weights rounding under 1).
  constexpr unsigned kW = 160;
  constexpr unsigned kH = 120;
  constexpr unsigned kLeft = kW / 2;
  const Vec toLight = towardsLight();
  // The wall's front face and the box's corners, projected into the right half: a pixel whose centre lies more
  // than a pixel and a half outside the bounding boxes of both shows the sky.
  struct Box2 {
    double x0{1e9}, y0{1e9}, x1{-1e9}, y1{-1e9};
    void add(const Vec& p) {
      double x, y;
      project(p, &x, &y, kLeft, kW - kLeft, kH);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    bool near(double x, double y) const { return x > x0 - 1.5 && x < x1 + 1.5 && y > y0 - 1.5 && y < y1 + 1.5; }
  } wall, box;
  for (int i = 0; i < 4; ++i) wall.add({i & 1 ? 5.0 : -5.0, i & 2 ? 3.0 : -3.0, kWallPlane});
  for (int i = 0; i < 8; ++i) {
    box.add({kBox[0] + (i & 1 ? kHalf : -kHalf), kBox[1] + (i & 2 ? kHalf : -kHalf), kBox[2] + (i & 4 ? kHalf : -kHalf)});
  }
  for (const char* pipeline : {"forward", "deferred", "deferred-own"}) {
    SCOPED_TRACE(pipeline);
    const qn::test::PipelineBundleRun r = qn::test::runBundleOnPipeline(
        "scene-lit", pipeline, kW, kH, [](const fs::path& bundle) {
          std::ofstream(bundle / "viewport.json") << R"({"x": 0.5, "y": 0, "width": 0.5, "height": 1})";
        });
    const qn::test::ProgramRun& run = r.run;
    const qn::test::Frame& frame = r.frame;
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.has("lit: viewport 0.5,0,0.5,1")) << run.out;
    EXPECT_TRUE(run.has("lit: 3 frames")) << run.out;
    EXPECT_FALSE(run.has("[ERROR]")) << run.out;
    ASSERT_TRUE(r.frameRead) << run.out;
    ASSERT_EQ(frame.width, kW);
    ASSERT_EQ(frame.height, kH);
    size_t yellowLeft = 0, yellowRight = 0, sky = 0, notSky = 0;
    std::string firstNotSky;
    for (unsigned y = 0; y < kH; ++y) {
      for (unsigned x = 0; x < kW; ++x) {
        const bool yellow = frame.is(x, y, 255, 255, 0, 0);
        (x < kLeft ? yellowLeft : yellowRight) += yellow ? 1 : 0;
        if (x < kLeft || wall.near(x + 0.5, y + 0.5) || box.near(x + 0.5, y + 0.5)) continue;
        ++sky;
        if (!frame.is(x, y, byte(kClear[0]), byte(kClear[1]), byte(kClear[2]), kTolerance)) {
          if (notSky++ == 0) firstNotSky = frame.describe(x, y);
        }
      }
    }
    EXPECT_EQ(yellowLeft, size_t(kLeft) * kH);
    EXPECT_EQ(yellowRight, 0u);
    EXPECT_GT(sky, size_t(kW - kLeft) * 40);  // the rows above and below the wall, at least
    EXPECT_EQ(notSky, 0u) << "of " << sky << " sky pixels; the first " << firstNotSky;
    for (const Probe& p : kProbes) {
      if (p.shows == Shows::sky) continue;  // the sweep above
      SCOPED_TRACE(p.what);
      int want[3];
      unsigned x = 0, y = 0;
      pixelOf(p.point, &x, &y, kLeft, kW - kLeft, kH);
      wantOf(p, toLight, want);
      EXPECT_TRUE(frame.is(x, y, want[0], want[1], want[2], kTolerance))
          << "want " << want[0] << "," << want[1] << "," << want[2] << ": " << frame.describe(x, y);
    }
  }
}

// The probes of a view of the scene `width` x `height` (the window or a render texture): each probe's pixel shows
// its colour by the rule above; the sky is `sky` at two corners. `at` gives the pixel of the saved image that
// shows a pixel of the view (a scaled view is copied to the window, each of its pixels over several).
// The face in ambient light only, about 4 pixels wide at the first test's size, is left out of narrower views.
template <typename At>
void expectProbes(const Vec& toLight, unsigned width, unsigned height, const int sky[3], At at) {
  for (const Probe& p : kProbes) {
    if (p.shows == Shows::sky) continue;
    if (width < kWidth && p.normal.x != 0) continue;
    SCOPED_TRACE(p.what);
    int want[3];
    unsigned x = 0, y = 0;
    pixelOf(p.point, &x, &y, 0, width, height);
    wantOf(p, toLight, want);
    at(x, y, want);
  }
  SCOPED_TRACE("sky");
  at(width - 3, 1, sky);
  at(1, height - 2, sky);
}

// The pipeline's shading scale: the scene drawn into targets of the window's size times the scale, then copied
// to the window, each drawn pixel over the window pixels whose centres fall in it (a point filter). At 0.5 the
// window's pixels come in pairs of pairs of the colour the half-size view works out. A scale whose target was
// aliased onto the window drew nothing (a depth target of another size).
TEST(SceneBundles, AShadingScaleDrawsTheSceneAtThatScaleCopiedToTheWindow) {
  const Vec toLight = towardsLight();
  const int sky[3] = {byte(kClear[0]), byte(kClear[1]), byte(kClear[2])};
  const struct {
    const char* pipeline;
    double scale;
  } cases[] = {{"forward", 1}, {"forward", 0.5}, {"deferred", 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pipeline) + " at " + std::to_string(c.scale));
    const qn::test::PipelineBundleRun r = qn::test::runBundleOnPipeline(
        "scene-lit", c.pipeline, kWidth, kHeight, [&](const fs::path& bundle) {
          if (c.scale != 1) std::ofstream(bundle / "scale.txt") << c.scale;
        });
    const qn::test::ProgramRun& run = r.run;
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.has("lit: shading scale 0.5"), c.scale != 1) << run.out;
    EXPECT_TRUE(run.has("lit: 3 frames")) << run.out;
    EXPECT_TRUE(run.has("errors: script 0, binding 0, engine 0,")) << run.out;
    EXPECT_FALSE(run.has("[ERROR]")) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(draws \(\d+ executed, 0 not executed\))"))) << run.out;
    ASSERT_TRUE(r.frameRead) << run.out;
    ASSERT_EQ(r.frame.width, kWidth);
    ASSERT_EQ(r.frame.height, kHeight);
    const auto w = static_cast<unsigned>(kWidth * c.scale);
    const auto h = static_cast<unsigned>(kHeight * c.scale);
    // The window pixels a pixel of the view covers: those whose centre lands in it.
    const auto covered = [](unsigned from, unsigned to, unsigned v) {
      std::vector<unsigned> out;
      for (unsigned d = 0; d < to; ++d) {
        if (static_cast<unsigned>((d + 0.5) * from / to) == v) out.push_back(d);
      }
      return out;
    };
    expectProbes(toLight, w, h, sky, [&](unsigned x, unsigned y, const int want[3]) {
      const std::vector<unsigned> xs = covered(w, kWidth, x), ys = covered(h, kHeight, y);
      ASSERT_EQ(xs.size(), static_cast<size_t>(std::lround(1 / c.scale)));
      ASSERT_EQ(ys.size(), xs.size());
      for (unsigned dy : ys) {
        for (unsigned dx : xs) {
          EXPECT_TRUE(r.frame.is(dx, dy, want[0], want[1], want[2], kTolerance))
              << "view pixel " << x << "," << y << " want " << want[0] << "," << want[1] << "," << want[2] << ": "
              << r.frame.describe(dx, dy);
        }
      }
    });
  }
}

// A render texture beside the window, smaller or larger than it, with a camera of its own cleared green: the
// window and the texture each show the scene at their own size. On the deferred pipeline the G-buffer is at the
// largest window's size, and the post-process pass of the other camera once took that depth target beside an
// output of its window's size: the pass was refused and its target kept nothing (zeros, or a black screen).
TEST(SceneBundles, ARenderTextureBesideTheWindowShowsTheSceneOnEveryClassicPipeline) {
  constexpr unsigned kW = 64;
  constexpr unsigned kH = 48;
  const Vec toLight = towardsLight();
  const int sky[3] = {byte(kClear[0]), byte(kClear[1]), byte(kClear[2])};
  const int green[3] = {0, 255, 0};
  const struct {
    unsigned width, height;
  } sizes[] = {{32, 16}, {128, 96}};
  for (const char* pipeline : {"forward", "deferred"}) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(pipeline) + " beside " + std::to_string(size.width) + "x" + std::to_string(size.height));
      const qn::test::PipelineBundleRun r =
          qn::test::runBundleOnPipeline("scene-lit", pipeline, kW, kH, [&](const fs::path& bundle) {
            std::ofstream(bundle / "beside.json") << "{\"width\": " << size.width << ", \"height\": " << size.height << "}";
          });
      const qn::test::ProgramRun& run = r.run;
      ASSERT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(run.has("lit: beside " + std::to_string(size.width) + "x" + std::to_string(size.height))) << run.out;
      EXPECT_TRUE(run.has("lit: beside saved true")) << run.out;
      EXPECT_TRUE(run.has("errors: script 0, binding 0, engine 0,")) << run.out;
      EXPECT_FALSE(run.has("[ERROR]")) << run.out;
      ASSERT_TRUE(r.frameRead) << run.out;
      ASSERT_EQ(r.frame.width, kW);
      ASSERT_EQ(r.frame.height, kH);
      {
        SCOPED_TRACE("window");
        expectProbes(toLight, kW, kH, sky, [&](unsigned x, unsigned y, const int want[3]) {
          EXPECT_TRUE(r.frame.is(x, y, want[0], want[1], want[2], kTolerance))
              << "want " << want[0] << "," << want[1] << "," << want[2] << ": " << r.frame.describe(x, y);
        });
      }
      SCOPED_TRACE("render texture");
      qn::test::Frame texture;
      texture.width = size.width;
      texture.height = size.height;
      std::ifstream in(r.bundle / "beside.rgba", std::ios::binary);
      texture.rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      ASSERT_EQ(texture.rgba.size(), size_t(size.width) * size.height * 4);
      expectProbes(toLight, size.width, size.height, green, [&](unsigned x, unsigned y, const int want[3]) {
        EXPECT_TRUE(texture.is(x, y, want[0], want[1], want[2], kTolerance))
            << "want " << want[0] << "," << want[1] << "," << want[2] << ": " << texture.describe(x, y);
      });
    }
  }
}

}  // namespace scene_lit_run_test
}  // namespace
