// The two first samples (samples/first-3d, samples/first-sprite) run by `quarn` in real time, their frames saved:
// every checked pixel is worked out here from the samples' own numbers, not read from an earlier run.
//   first-3d: two boxes where a pinhole camera puts them, each visible face in the colour of the sample's rule
//     material * (light * max(0, n.l) + ambient), the clear colour around them.
//   first-sprite: the 4x4 texture's four quarters in the 64-point square, first where the game puts it, then
//     where an injected touch moved it; the touch and the sound in the log, and the sound in the mix recorded
//     with the ALSOFT_CONF the scripting guide shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FramePixels.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace first_samples_run_test {

namespace fs = std::filesystem;
using qn::test::Frame;

constexpr double kPi = 3.14159265358979323846;

std::string sample(const std::string& name) { return (fs::path(QUARN_SOURCE_DIR) / "samples" / name).string(); }

struct SampleRun {
  int status{-1};
  std::string out;
  Frame frame;
  bool frameRead{false};
  bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// `quarn run` on a sample in real time (no --fast), the writable directory a scratch one, the last frame saved.
SampleRun runSample(const std::string& name, const std::string& args, const std::string& env = std::string()) {
  const std::string dir = qn::test::makeTempDir("quarn-" + name);
  const std::string png = dir + "/frame.png";
  SampleRun r;
  r.out = qn::test::runQuarn("'" + sample(name) + "' --timeout 60 --fail-on-error --dump-frame '" + png + "' " + args,
                             &r.status, "QUARN_DOCUMENTS_DIR='" + dir + "' " + env);
  r.frameRead = r.frame.read(png);
  return r;
}

int byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// ---- first-3d, as its main.js sets it ----
constexpr unsigned kWidth3d = 256;
constexpr unsigned kHeight3d = 192;
constexpr double kEyeZ = 10;            // the camera at (0, 0, 10) looking down -z
constexpr double kFov = kPi / 3;        // vertical, radians
constexpr double kLightYaw = -30;       // degrees about +y
constexpr double kLight[3] = {1, 0.9, 0.8};
constexpr double kAmbient[3] = {0.2, 0.25, 0.3};
constexpr double kClear3d[3] = {0.2, 0.4, 0.6};
struct Box {
  const char* name;
  double at[3];
  double half;
  double colour[3];
};
constexpr Box kBoxes[] = {{"left", {-2.5, 0.5, 0}, 1, {0.8, 0.6, 0.4}}, {"right", {2.5, -0.5, -2}, 1, {0.4, 0.7, 0.5}}};

struct Vec {
  double x, y, z;
};

// Where a world point lands, in pixels from the top left (not rounded): a pinhole camera of kFov over the
// screen's height.
void project(const Vec& p, double* px, double* py) {
  const double t = std::tan(kFov / 2);
  const double aspect = static_cast<double>(kWidth3d) / kHeight3d;
  const double d = kEyeZ - p.z;
  *px = (p.x / (d * t * aspect) + 1) / 2 * kWidth3d;
  *py = (1 - p.y / (d * t)) / 2 * kHeight3d;
}

// The colour of a face with normal n by the sample's rule; l points towards the light, against the way it
// travels (its node's -z turned by the yaw).
void faceColour(const Box& box, const Vec& n, int out[3]) {
  const double a = kLightYaw * kPi / 180;
  const Vec toLight{std::sin(a), 0, std::cos(a)};
  const double lambert = std::max(0.0, n.x * toLight.x + n.y * toLight.y + n.z * toLight.z);
  for (int c = 0; c < 3; ++c) out[c] = byte(box.colour[c] * (kLight[c] * lambert + kAmbient[c]));
}

TEST(FirstSamples, TheLitSceneShowsEachBoxWhereThePinholeCameraPutsItInItsLambertColours) {
  const SampleRun r = runSample("first-3d", "--frames 120 --screen " + std::to_string(kWidth3d) + "x" +
                                          std::to_string(kHeight3d) + "@1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.has("first-3d: 2 boxes, 1 directional light")) << r.out;
  EXPECT_TRUE(r.has("first-3d: 5 frames drawn")) << r.out;
  EXPECT_TRUE(r.has("run ended: the script called __exit() after closing its window")) << r.out;
  ASSERT_TRUE(r.frameRead) << r.out;
  ASSERT_EQ(r.frame.width, kWidth3d);
  ASSERT_EQ(r.frame.height, kHeight3d);

  for (const Box& box : kBoxes) {
    SCOPED_TRACE(box.name);
    // The front face (+z) seen straight on: its pixels of its colour fill the projected square, to the pixel.
    int front[3];
    faceColour(box, {0, 0, 1}, front);
    const double z = box.at[2] + box.half;
    double x0, y0, x1, y1;
    project({box.at[0] - box.half, box.at[1] + box.half, z}, &x0, &y0);
    project({box.at[0] + box.half, box.at[1] - box.half, z}, &x1, &y1);
    // A pixel is covered when its centre is inside: columns from round(x0) up to round(x1).
    const Frame::Region face = r.frame.pixelsOf(front[0], front[1], front[2]);
    EXPECT_EQ(face.x0, static_cast<unsigned>(std::lround(x0)));
    EXPECT_EQ(face.x1, static_cast<unsigned>(std::lround(x1)));
    EXPECT_EQ(face.y0, static_cast<unsigned>(std::lround(y0)));
    EXPECT_EQ(face.y1, static_cast<unsigned>(std::lround(y1)));
    EXPECT_TRUE(face.filled()) << face.count << " pixels in " << face.x0 << "," << face.y0 << " to " << face.x1 << ","
                               << face.y1;
    // The side face turned to the camera (the camera is at x = 0): its middle, lit by n.l of its own.
    const double side = box.at[0] < 0 ? 1 : -1;
    int colour[3];
    faceColour(box, {side, 0, 0}, colour);
    double sx, sy;
    project({box.at[0] + side * box.half, box.at[1], box.at[2]}, &sx, &sy);
    const unsigned px = static_cast<unsigned>(sx), py = static_cast<unsigned>(sy);
    EXPECT_TRUE(r.frame.is(px, py, colour[0], colour[1], colour[2], 2))
        << "side face at " << r.frame.describe(px, py) << ", want " << colour[0] << "," << colour[1] << "," << colour[2];
  }
  // Everything else is the clear colour: the corners and a point between the boxes.
  for (const auto& p : {std::pair<unsigned, unsigned>{2, 2}, {kWidth3d - 3, 2}, {2, kHeight3d - 3},
                        {kWidth3d - 3, kHeight3d - 3}, {kWidth3d / 2, kHeight3d / 2}}) {
    EXPECT_TRUE(r.frame.is(p.first, p.second, byte(kClear3d[0]), byte(kClear3d[1]), byte(kClear3d[2]), 2))
        << r.frame.describe(p.first, p.second);
  }
}

// ---- first-sprite, as its main.js sets it ----
constexpr unsigned kWidth2d = 160;
constexpr unsigned kHeight2d = 240;
constexpr int kSize = 64;
constexpr int kStart[2] = {0, 40};  // canvas points from the screen's centre, y up
constexpr double kClear2d[3] = {0.1, 0.1, 0.1};
// The texture's quarters as its rows run from the top: red | green over blue | yellow.
constexpr int kQuarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

// A recorded mix: its 16-bit samples, or empty when the file is not a WAV of that kind.
std::vector<int16_t> wavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return out;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                          static_cast<uint8_t>(bytes[at + 6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) {
      // The writer may leave the size unset until it closes: read what is there.
      const size_t end = std::min(bytes.size(), at + 8 + static_cast<size_t>(size));
      for (size_t i = at + 8; i + 1 < end; i += 2) {
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

TEST(FirstSamples, TheSpriteShowsItsTextureWhereTheGameAndThenTheTouchPutIt) {
  struct Case {
    const char* what;
    const char* events;  // the events file, empty for none
    int centre[2];       // where the sprite's centre ends, in window pixels (screen scale 1)
    const char* log;     // a line the run must print
    const char* ending;
  };
  const Case cases[] = {
      {"untouched", "", {kWidth2d / 2 + kStart[0], kHeight2d / 2 - kStart[1]}, "first-sprite: sprite at 0,40",
       "run ended: after 30 frames"},
      // A touch at window point (40, 180): canvas (40 - 80, 120 - 180).
      {"touched", "300ms touch began 1:40,180\n320ms touch ended 1:40,180\n", {40, 180},
       "first-sprite: touch at 40,180, sprite to -40,-60, sound started",
       "run ended: the script called __exit() after closing its window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = qn::test::makeTempDir("quarn-first-sprite-input");
    std::string args = "--screen " + std::to_string(kWidth2d) + "x" + std::to_string(kHeight2d) + "@1";
    std::string env;
    const std::string wav = dir + "/mix.wav";
    if (*c.events != '\0') {
      std::ofstream(dir + "/tap.events") << c.events;
      // The mix recorded as the scripting guide shows, to hear the tap's sound in it.
      std::ofstream(dir + "/alsoft.conf") << "[general]\ndrivers = wave\n[wave]\nfile = " << wav << "\n";
      args += " --frames 600 --events '" + dir + "/tap.events'";
      env = "ALSOFT_CONF='" + dir + "/alsoft.conf'";
    } else {
      args += " --frames 30";
    }
    const SampleRun r = runSample("first-sprite", args, env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has(c.log)) << r.out;
    EXPECT_TRUE(r.has(c.ending)) << r.out;
    EXPECT_TRUE(r.has("errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0")) << r.out;
    ASSERT_TRUE(r.frameRead) << r.out;
    ASSERT_EQ(r.frame.width, kWidth2d);
    ASSERT_EQ(r.frame.height, kHeight2d);

    // Nothing but the sprite differs from the clear colour, and the sprite is the whole square.
    const int clear[3] = {byte(kClear2d[0]), byte(kClear2d[1]), byte(kClear2d[2])};
    const unsigned left = static_cast<unsigned>(c.centre[0] - kSize / 2), top = static_cast<unsigned>(c.centre[1] - kSize / 2);
    const Frame::Region drawn = r.frame.pixelsNotOf(clear[0], clear[1], clear[2]);
    EXPECT_TRUE(drawn.filled());
    EXPECT_EQ(drawn.x0, left);
    EXPECT_EQ(drawn.y0, top);
    EXPECT_EQ(drawn.x1, left + kSize);
    EXPECT_EQ(drawn.y1, top + kSize);
    // Each quarter of the texture fills its quarter of the square: the texture coordinates the game wrote put
    // the texture's top row at the top and its left column at the left, its texels unblended.
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE(q);
      const Frame::Region quarter = r.frame.pixelsOf(kQuarters[q][0], kQuarters[q][1], kQuarters[q][2]);
      const unsigned qx = left + (q & 1) * kSize / 2, qy = top + (q >> 1) * kSize / 2;
      EXPECT_TRUE(quarter.filled());
      EXPECT_EQ(quarter.x0, qx);
      EXPECT_EQ(quarter.y0, qy);
      EXPECT_EQ(quarter.x1, qx + kSize / 2);
      EXPECT_EQ(quarter.y1, qy + kSize / 2);
    }

    if (*c.events != '\0') {
      EXPECT_TRUE(r.has("first-sprite: sound sounds/tap.wav finished")) << r.out;
      // The tap's tone (0.1 s, peak 12000 of 32767 at volume 1) reached the mix: loud samples for tens of
      // milliseconds of the recording.
      const std::vector<int16_t> mix = wavSamples(wav);
      ASSERT_FALSE(mix.empty()) << "no recording at " << wav;
      size_t loud = 0;
      int peak = 0;
      for (int16_t s : mix) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        if (std::abs(static_cast<int>(s)) > 1000) ++loud;
      }
      EXPECT_GT(peak, 4000);
      EXPECT_GT(loud, 1000u);  // at least 1000 samples: about 11 ms of stereo at 44.1 kHz
    }
  }
}

// The samples the guides send a newcomer to end without a script object still held at the engine's end,
// and two identical runs log the same warnings and errors (no heap address in them).
TEST(FirstSamples, TwoRunsLogTheSameWarningsAndNoObjectIsHeldAtTheEnd) {
  for (const char* name : {"first-3d", "first-sprite", "showcase"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> warnings[2];
    for (auto& w : warnings) {
      const std::string dir = qn::test::makeTempDir(std::string("quarn-") + name);
      int status = -1;
      const std::string out = qn::test::runQuarn("'" + sample(name) + "' --frames 30 --timeout 60", &status,
                                                 "QUARN_DOCUMENTS_DIR='" + dir + "'");
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out.find("reference count"), std::string::npos) << out;
      std::istringstream lines(out);
      std::string line;
      while (std::getline(lines, line)) {
        const size_t at = std::min(line.find("[WARN]"), line.find("[ERROR]"));
        if (at != std::string::npos) w.push_back(line.substr(at));  // without the time of day before it
      }
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    EXPECT_EQ(warnings[0], warnings[1]);
  }
}

// Both samples carry the same engine set-up file, so a game can start from either one.
TEST(FirstSamples, ShareOneEngineSetUp) {
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string a = read(sample("first-3d") + "/engine.js");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, read(sample("first-sprite") + "/engine.js"));
}

}  // namespace first_samples_run_test
}  // namespace
