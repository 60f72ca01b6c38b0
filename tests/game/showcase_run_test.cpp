// The showcase (samples/showcase) run as a player would get it: `quarn run` with the local peers the network
// tests use (HTTP server, WebSocket and Socket.IO peers, the hot-update file server), named to the game in
// "showcase.json" of its writable directory. The test reads the game's milestone lines, checks their order,
// the frames and draws each pipeline counted against the scene it built, the run's totals and the saved frame.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FramePixels.h"
#include "support/DownloadTestServer.h"
#include "support/HttpTestServer.h"
#include "support/NodePeers.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kScreen = "120x200@1";  // small frames keep the CPU device's clears cheap

struct Showcase {
  int status{-1};
  std::string out;
  std::vector<std::string> milestones;  // the text after "showcase: ", in order

  // Index of the first milestone at or after `from` starting with `prefix`; -1 when none.
  int find(const std::string& prefix, int from = 0) const {
    for (size_t i = static_cast<size_t>(from); i < milestones.size(); ++i) {
      if (milestones[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  std::string at(const std::string& prefix) const {
    const int i = find(prefix);
    return i < 0 ? std::string() : milestones[static_cast<size_t>(i)];
  }
};

Showcase runShowcase(const fs::path& documents, const std::string& extra) {
  Showcase r;
  const std::string bundle = std::string(QUARN_SOURCE_DIR) + "/samples/showcase";
  // The time bound ends a run that is stuck; the frame limit is only a net far beyond it: in fast mode the
  // frames that wait for the images (decoded on the image threads, in real time) cost microseconds each.
  r.out = qn::test::runQuarn("'" + bundle + "' --fast --frames 100000000 --timeout 120 --screen " + kScreen + " " + extra,
                             &r.status, "QUARN_DOCUMENTS_DIR='" + documents.string() + "'");
  std::istringstream lines(r.out);
  std::string line;
  const std::string tag = "JS: showcase: ";
  while (std::getline(lines, line)) {
    const size_t at = line.find(tag);
    if (at != std::string::npos) r.milestones.push_back(line.substr(at + tag.size()));
  }
  return r;
}

// The numbers of a "draws per frame a,b,c" milestone.
std::vector<int> drawsPerFrame(const std::string& milestone) {
  std::vector<int> out;
  const size_t at = milestone.find("draws per frame ");
  if (at == std::string::npos) return out;
  std::stringstream ss(milestone.substr(at + 16));
  std::string n;
  while (std::getline(ss, n, ',')) out.push_back(std::stoi(n));
  return out;
}

std::string manifest(const std::string& version, const std::string& base,
                     const std::vector<std::pair<std::string, std::string>>& assets) {
  std::string j = "{\"version\": \"" + version + "\", \"packageUrl\": \"" + base + "/files/\", \"remoteManifestUrl\": \"" +
                  base + "/files/project.manifest\", \"remoteVersionUrl\": \"" + base +
                  "/files/version.manifest\", \"assets\": {";
  for (size_t i = 0; i < assets.size(); ++i) {
    j += (i ? "," : "") + std::string("\"") + assets[i].first + "\": {\"md5\": \"" +
         qn::test::md5Hex(assets[i].second) + "\", \"size\": " + std::to_string(assets[i].second.size()) + "}";
  }
  return j + "}}";
}

// The peers and the game's writable directory naming them.
struct Peers {
  qn::test::HttpTestServer http;
  qn::test::DownloadTestServer update;
  qn::test::NodePeers node;
  fs::path documents;

  bool ready(std::string* why) {
    if (!http.ok() || !update.ok()) {
      *why = "a loopback server did not start";
      return false;
    }
    if (!node.ok()) {
      *why = node.why();
      return false;
    }
    documents = fs::path(qn::test::makeTempDir("quarn-showcase")) / "documents";
    fs::create_directories(documents);
    const std::string level = "{\"title\": \"Second Wind\"}";
    update.setFile("data/level2.json", level);
    update.setFile("project.manifest", manifest("1.1", update.base(), {{"data/level2.json", level}}));
    update.setFile("version.manifest", "{\"version\": \"1.1\"}");
    std::ofstream(documents / "showcase.json")
        << "{\"http\": \"" << http.base() << "\", \"ws\": \"ws://127.0.0.1:" << node.port("ws")
        << "/\", \"sio\": \"http://127.0.0.1:" << node.port("sio") << "\", \"update\": \"" << update.base() << "\"}";
    return true;
  }
};

TEST(Showcase, TheWholeGameRunsThroughTheScriptApiAndExitsByItself) {
  Peers peers;
  std::string why;
  if (!peers.ready(&why)) GTEST_SKIP() << why;
  const std::string png = (peers.documents.parent_path() / "last.png").string();
  const Showcase r = runShowcase(peers.documents, "--dump-frame '" + png + "'");
  ASSERT_EQ(r.status, 0) << r.out;

  // Every milestone, in the game's order: the scene, each pipeline, the skeleton, the services, the restart
  // and the second start.
  const std::vector<std::string> order = {
      "start",
      "scene ready: ",
      "forward pipeline: 5 frames",
      "deferred pipeline: 5 frames",
      "render-graph pipeline: 5 frames",
      "audio: effect sounds/blip.wav finished, music playing",
      "storage: run 1, best 1201 by quarn",
      "xhr: ",
      "xhr: ",
      "websocket: echoed hello from the showcase + [7,8,9], closed 1000",
      "socketio: echo from showcase: gg, disconnected",
      "hot update: version 1.1, 1 files, level2 \"Second Wind\"",
      "restarting the VM",
      "the VM goes down",
      "start after the VM restart",
      "scene ready: ",
      "forward pipeline: 5 frames",
      "storage after restart: run 1",
      "done",
  };
  int from = 0;
  for (const std::string& step : order) {
    const int i = r.find(step, from);
    ASSERT_GE(i, 0) << "missing after milestone " << from << ": " << step << "\n" << r.out;
    from = i + 1;
  }
  // The skeleton reports after its game time (frames), the services after theirs (real time): its line
  // comes before the restart, wherever among the services. Standing on the 2D layer it is drawn: the
  // middleware gives its render entity a draw for each run of texture and blend (one page, one blend).
  const int skeleton = r.find("skeleton: mixed walk into idle, events step:1,step:2, completes 1, arm bone found");
  ASSERT_GE(skeleton, 0) << r.out;
  EXPECT_LT(skeleton, r.find("restarting the VM")) << r.out;
  const std::string& heroLine = r.milestones[static_cast<size_t>(skeleton)];
  EXPECT_GE(r.find("xhr: json 200 name=quarn list=1,2,3"), 0) << r.out;
  EXPECT_GE(r.find("xhr: binary 256 bytes, sum 32640"), 0) << r.out;

  // The scene it built: nine models of three kinds, the sun and the spot light both casting shadows, a sky.
  std::smatch m;
  const std::string ready = r.at("scene ready: ");
  ASSERT_TRUE(std::regex_search(ready, m, std::regex("(\\d+) models \\((\\d+) plain, (\\d+) morph, (\\d+) skinned\\), "
                                                     "(\\d+) lights casting shadows, skybox")))
      << ready;
  const int models = std::stoi(m[1]);
  EXPECT_EQ(models, 9);
  EXPECT_EQ(m[3], "1");
  EXPECT_EQ(m[4], "1");
  EXPECT_EQ(m[5], "2");
  // The draws of a frame, per model: its own pass, then (forward) the spot light's additive pass, and its
  // place in each light's shadow map (the sun's map covers the ring, the spot's cone takes it all in); once
  // a frame the sky, and deferred the lighting and the copy to the screen. The first frame of a pipeline
  // reads the frame before.
  struct Phase {
    const char* name;
    int perModel;
    int extraDraws;
    int layerCameraPerModel;  // what the 2D layer's camera draws of each model
  };
  // The render graph describes a plain forward frame: each model's own pass, no shadow maps, spot pass or sky.
  // The classic pipelines render the shadow maps for each camera, the layer's too: the sun's casters are
  // those that camera sees (none), the spot light's those of the light's visibility (every model).
  const Phase phases[] = {{"forward pipeline: ", 4, 1, 1}, {"deferred pipeline: ", 3, 3, 1}, {"render-graph pipeline: ", 1, 0, 0}};
  // The 2D layer adds its batches (at most one a sprite, and a mask's stencil clear) and the skeleton's runs
  // where the build lets script activate its nodes; it is drawn by a camera of its own.
  const bool layer2d = ready.find("no 2D layer") == std::string::npos;
  int layerDraws = layer2d && std::regex_search(ready, m, std::regex("(\\d+) sprites, (\\d+) mask"))
                       ? std::stoi(m[1]) + std::stoi(m[2])
                       : 0;
  if (layer2d) {
    EXPECT_NE(ready.find("skeleton with 3 bones drawn"), std::string::npos) << ready;
    ASSERT_TRUE(std::regex_search(heroLine, m, std::regex(", drawn in (\\d+) runs$"))) << heroLine;
    EXPECT_EQ(m[1], "1");
    layerDraws += 1;
  }
  int logged = 0;
  for (const Phase& p : phases) {
    const std::vector<int> draws = drawsPerFrame(r.at(p.name));
    ASSERT_EQ(draws.size(), 5U) << r.at(p.name);
    const int scene3d = models * (p.perModel + (layer2d ? p.layerCameraPerModel : 0)) + p.extraDraws;
    for (size_t i = 1; i < draws.size(); ++i) {
      if (layer2d) {
        EXPECT_GT(draws[i], scene3d) << r.at(p.name);
        EXPECT_LE(draws[i], scene3d + layerDraws) << r.at(p.name);
      } else {
        EXPECT_EQ(draws[i], scene3d) << r.at(p.name);
      }
    }
    for (int d : draws) logged += d;
  }
  // The run's report: no script error, and the device executed at least the draws the game counted.
  EXPECT_EQ(r.out.find("Uncaught"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", 0 script errors"), std::string::npos) << r.out;
  // Nor a frame the engine gave up (a native exception inside frameMove is reported, not thrown to script).
  EXPECT_EQ(r.out.find("Native exception"), std::string::npos) << r.out;
  // The nodes the game activated find their event methods, and every texture a draw samples is bound on
  // the Metal device (a sprite drawn without its sampler reads nothing there).
  EXPECT_EQ(r.out.find("is not a function"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("is not bounded"), std::string::npos) << r.out;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("quarn: gpu: \\d+ command buffers, (\\d+) render passes, (\\d+) draws")))
      << r.out;
  EXPECT_GE(std::stoi(m[2]), logged);
  EXPECT_GE(std::stoi(m[1]), 15);
  EXPECT_NE(r.out.find("quarn: run ended: the script called __exit(); exit code 0"), std::string::npos) << r.out;

  // The frame saved at the end is the window's size and rendered: the camera's clear colour (0.12, 0.14, 0.2)
  // is cleared first, then the skybox covers every pixel the models and the 2D layer leave, so no pixel
  // keeps it.
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << r.out;
  EXPECT_EQ(image.width, 120U);
  EXPECT_EQ(image.height, 200U);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  size_t cleared = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    cleared += std::abs(pixels[i] - 31) <= 1 && std::abs(pixels[i + 1] - 36) <= 1 && std::abs(pixels[i + 2] - 51) <= 1 &&
               pixels[i + 3] == 255;
  }
  EXPECT_EQ(cleared, 0U);

  // What the game wrote: the hot update's files in its storage, the store with its run count.
  std::ifstream level(peers.documents / "showcase-update" / "data" / "level2.json");
  std::string text((std::istreambuf_iterator<char>(level)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"title\": \"Second Wind\"}");
  EXPECT_TRUE(fs::exists(peers.documents / "jsb.sqlite"));
}

// One phase of the game saved as the screen shows it: the showcase's one-pipeline mode ({"bench": ...} in
// showcase.json) draws the scene with that pipeline for a few frames and exits, and `--dump-frame` keeps the
// last. Where things are is worked out here from the game's own numbers, not read from a frame:
// - the 3D camera stands at (0, 2, 12) looking down -z with a 45-degree vertical field of view, so the gold
//   gem at the origin is at pixel (60, 100 + 100 * (2 / 12) / tan(22.5 deg)) = (60, 140) on the 120x200
//   screen; gold (0.95, 0.8, 0.3) under the white sun is redder than it is blue, which neither the sky nor the
//   clear colour is;
// - the sky cube's side faces are (90, 130, 200); the camera's clear colour (0.12, 0.14, 0.2) is (31, 36, 51);
// - the 2D layer's canvas is 400 units tall with its origin at the screen's centre, y up: a unit is half a
//   pixel, canvas (x, y) is pixel (60 + x / 2, 100 - y / 2) (src/layer2d.js has the layout);
// - the sprites' checker alternates (240, 200, 40) and (40, 80, 200) every 4 of its 16 texels, so a 48-unit
//   sprite shows 6-pixel cells; a bar tinted (255, 128, 128) turns them into (240, 100, 20) and (40, 40, 100);
// - the hero's page is red (200, 60, 60) on its left half, the body's region.
// The deferred frame is shaded as the forward one: its G-buffer holds the forward base pass's inputs and its
// lighting pass applies the forward passes' rule, so the two agree at the models (the points projected below).
struct PhaseFrame {
  std::string pipeline;
  qn::test::Frame frame;
  std::string out;
  int status{-1};
};

// `pipelines` may name several, drawn `frames` frames each in turn (the frame saved is the last one's).
PhaseFrame runPhase(const std::vector<std::string>& pipelines, int frames) {
  PhaseFrame r;
  std::string list;
  for (const std::string& p : pipelines) {
    r.pipeline += (r.pipeline.empty() ? "" : ",") + p;
    list += (list.empty() ? "\"" : ", \"") + p + "\"";
  }
  const fs::path dir = qn::test::makeTempDir("quarn-showcase-" + pipelines.front());
  const fs::path documents = dir / "documents";
  fs::create_directories(documents);
  std::ofstream(documents / "showcase.json") << "{\"bench\": {\"pipeline\": [" << list << "], \"frames\": " << frames << "}}";
  const std::string png = (dir / "frame.png").string();
  const Showcase run = runShowcase(documents, "--dump-frame '" + png + "'");
  r.status = run.status;
  r.out = run.out;
  if (!r.frame.read(png)) r.frame = qn::test::Frame();
  return r;
}

int px(double x) { return static_cast<int>(60 + x / 2); }
int py(double y) { return static_cast<int>(100 - y / 2); }

// Pixels of [x0, x1) x [y0, y1) (pixel coordinates) that `pred` holds for.
template <typename Pred>
int countIn(const qn::test::Frame& f, int x0, int y0, int x1, int y1, Pred pred) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pred(f.at(static_cast<unsigned>(x), static_cast<unsigned>(y))) ? 1 : 0;
  return n;
}
bool near(const uint8_t* p, int r, int g, int b, int tolerance) {
  return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}
// Whether the pixel is a mix of colours a and b (what a filtered two-colour texture shows), within the
// tolerance in every channel.
bool between(const uint8_t* p, const int* a, const int* b, int tolerance) {
  double num = 0, den = 0;
  for (int c = 0; c < 3; ++c) num += (p[c] - a[c]) * (b[c] - a[c]), den += (b[c] - a[c]) * (b[c] - a[c]);
  const double t = std::min(1.0, std::max(0.0, num / den));
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - (a[c] + t * (b[c] - a[c]))) > tolerance) return false;
  }
  return true;
}

// The mask (canvas -60..60 both ways) clips the red-tinted bar (canvas x -90..90, y -20..10): its colours
// inside (`drawn`) or none there, and none where the bar reaches out on either side. The mask's own shape
// writes no colour.
void expectTheMaskClipsItsBars(const qn::test::Frame& f, bool drawn) {
  static const int kTintedA[3] = {240, 100, 20}, kTintedB[3] = {40, 40, 100};
  static const int kCheckerA[3] = {240, 200, 40}, kCheckerB[3] = {40, 80, 200};
  auto tintedRed = [](const uint8_t* p) { return between(p, kTintedA, kTintedB, 12); };
  const int barTop = py(10) + 1;
  const int barBottom = py(-20) - 1;
  // Inside the mask, left and right of the green-tinted bar drawn across it (canvas x -20..10).
  const int inside = countIn(f, px(-60) + 1, barTop, px(-20), barBottom, tintedRed) +
                     countIn(f, px(10), barTop, px(60) - 1, barBottom, tintedRed);
  const int area = (px(-20) - px(-60) - 1 + px(60) - 1 - px(10)) * (barBottom - barTop);
  EXPECT_EQ(inside, drawn ? area : 0) << f.describe(static_cast<unsigned>(px(-40)), static_cast<unsigned>(py(-5)));
  EXPECT_EQ(countIn(f, px(-90), barTop, px(-60) - 1, barBottom, tintedRed), 0)
      << f.describe(static_cast<unsigned>(px(-75)), static_cast<unsigned>(py(-5)));
  EXPECT_EQ(countIn(f, px(60) + 1, barTop, px(90), barBottom, tintedRed), 0)
      << f.describe(static_cast<unsigned>(px(75)), static_cast<unsigned>(py(-5)));
  // Inside the mask away from the bars: no checker (the mask's shape writes no colour).
  auto checker = [](const uint8_t* p) { return between(p, kCheckerA, kCheckerB, 12); };
  EXPECT_EQ(countIn(f, px(30), py(55), px(55), py(30), checker), 0)
      << f.describe(static_cast<unsigned>(px(40)), static_cast<unsigned>(py(40)));
}

// Where a model of the scene lies on the 120x200 screen after `frames` frames of 1/60 s: the camera at (0, 2, 12)
// looking down -z, 45 degrees of vertical field of view; the ring's six models stand 4 units from the centre at
// 60-degree steps (box, gem, box, ...) on a spinner turning 30 degrees a second about +y. A convex model's
// centre projects inside its outline whatever its own spin.
constexpr double kPi = 3.14159265358979323846;
struct ScreenPoint {
  const char* what;
  int x, y;
  bool red;  // a red box near the camera, barely fogged: red above green and blue whatever the light
};
ScreenPoint project(const char* what, double x, double y, double z, bool red) {
  const double t = std::tan(22.5 * kPi / 180);
  const double d = 12 - z;
  // The screen's aspect is 120 / 200 = 0.6.
  return {what, static_cast<int>(std::floor((x / (d * t * 0.6) + 1) / 2 * 120)),
          static_cast<int>(std::floor((1 - (y - 2) / (d * t)) / 2 * 200)), red};
}
ScreenPoint ringModel(const char* what, int i, int frames, bool red) {
  const double spin = frames / 60.0 * 30 * kPi / 180;
  const double a = i * kPi / 3;
  const double x = 4 * std::cos(a);
  const double z = 4 * std::sin(a);
  // A turn about +y by `spin` takes (x, z) to (x cos + z sin, -x sin + z cos).
  return project(what, x * std::cos(spin) + z * std::sin(spin), 0, -x * std::sin(spin) + z * std::cos(spin), red);
}

TEST(Showcase, EachPipelinesSavedFrameShowsTheSceneTheSpritesTheMaskAndTheSkeleton) {
  constexpr int kFrames = 8;
  std::map<std::string, qn::test::Frame> frames;
  struct Row {
    const char* pipeline;
    int background[3];  // what a corner no model or sprite reaches shows: the sky, or the clear colour
    bool mask;          // the mask and its bars are drawn
  };
  // The render graph describes a plain forward frame without the sky.
  const Row rows[] = {{"forward", {90, 130, 200}, true},
                      {"deferred", {90, 130, 200}, true},
                      {"render-graph", {31, 36, 51}, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pipeline);
    const PhaseFrame r = runPhase({row.pipeline}, kFrames);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("showcase: bench " + std::string(row.pipeline) + ": 8 frames"), std::string::npos) << r.out;
    // Every draw was executed: none left recorded only, and the masks found their stencil clear.
    EXPECT_EQ(r.out.find("recorded but not rasterised"), std::string::npos) << r.out;
    std::smatch gpu;
    if (std::regex_search(r.out, gpu, std::regex("quarn: gpu: .* draws \\((\\d+) executed, (\\d+) not executed"))) {
      EXPECT_EQ(gpu[2], "0") << gpu[0];
    }
    // Every dispatch too: the deferred phase's cluster light culling (thread-group memory, barriers, atomics).
    std::smatch dispatches;
    ASSERT_TRUE(std::regex_search(r.out, dispatches, std::regex("(\\d+) dispatches \\((\\d+) executed, (\\d+) not executed\\)"))) << r.out;
    EXPECT_EQ(dispatches[3], "0") << dispatches[0];
    EXPECT_EQ(dispatches[1], dispatches[2]) << dispatches[0];
    if (std::string(row.pipeline) == "deferred") {
      EXPECT_NE(dispatches[1], "0") << dispatches[0];
    }
    EXPECT_EQ(r.out.find("recorded but not executed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("no built-in \"default-clear-stencil\" material"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("is not bounded"), std::string::npos) << r.out;
    const qn::test::Frame& f = r.frame;
    ASSERT_EQ(f.width, 120U) << r.out;
    ASSERT_EQ(f.height, 200U);
    frames[row.pipeline] = f;
    // The screen shows no alpha: the saved frame is opaque.
    EXPECT_EQ(countIn(f, 0, 0, 120, 200, [](const uint8_t* p) { return p[3] != 255; }), 0);

    // The background in the top-left corner, left of the sprites' row.
    const int* bg = row.background;
    EXPECT_EQ(countIn(f, 0, 0, 12, 20, [bg](const uint8_t* p) { return !near(p, bg[0], bg[1], bg[2], 6); }), 0)
        << f.describe(2, 2);

    // The 3D scene: the gem at the origin covers the pixels round (60, 140), under the mask and above the
    // hero, with lit faces in colours neither the sky nor the clear colour has (a frame without the scene
    // shows one of those there).
    auto background = [](const uint8_t* p) { return near(p, 90, 130, 200, 12) || near(p, 31, 36, 51, 12); };
    EXPECT_EQ(countIn(f, 56, 136, 64, 144, background), 0) << f.describe(60, 140) << " " << f.describe(57, 137);

    // Each sprite of the row shows its texture's two colours side by side: along the band every sprite covers
    // whatever its bob (canvas y 140 to 148), each colour in runs of about 6 pixels.
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("sprite " + std::to_string(i));
      const int x0 = px(-84 + 60 * i) + 1;
      const int x1 = px(-84 + 60 * i + 48) - 1;
      const int y = py(144);
      const int yellow = countIn(f, x0, y, x1, y + 1, [](const uint8_t* p) { return near(p, 240, 200, 40, 12); });
      const int blue = countIn(f, x0, y, x1, y + 1, [](const uint8_t* p) { return near(p, 40, 80, 200, 12); });
      EXPECT_GE(yellow, 8) << f.describe(static_cast<unsigned>(x0 + 2), static_cast<unsigned>(y));
      EXPECT_GE(blue, 8) << f.describe(static_cast<unsigned>(x0 + 8), static_cast<unsigned>(y));
    }

    expectTheMaskClipsItsBars(f, row.mask);

    // The hero stands at canvas (40, -190): its body (the page's red region) over the first units above its feet.
    EXPECT_GE(countIn(f, px(36), py(-176), px(48), py(-186),
                      [](const uint8_t* p) { return near(p, 200, 60, 60, 30); }), 12)
        << f.describe(static_cast<unsigned>(px(42)), static_cast<unsigned>(py(-181)));
  }

  // The deferred frame shaded as the forward one, at the models: each point and its neighbours left and right
  // within 4 steps a channel (the G-buffer's 8-bit albedo rounds the material once, and the lighting pass fogs
  // each pixel by its own distance where the forward pass interpolates the vertices' fog).
  constexpr int kShadingTolerance = 4;
  const ScreenPoint points[] = {
      project("the centre gem (at the origin)", 0, 0, 0, false),
      ringModel("the ring's near box (model 2)", 2, kFrames, true),
      ringModel("the ring's far box (model 4)", 4, kFrames, false),
      ringModel("the ring's far gem (model 5)", 5, kFrames, false),
  };
  const qn::test::Frame& forward = frames["forward"];
  const qn::test::Frame& deferred = frames["deferred"];
  ASSERT_EQ(forward.width, deferred.width);
  ASSERT_EQ(forward.height, deferred.height);
  for (const ScreenPoint& p : points) {
    SCOPED_TRACE(p.what);
    ASSERT_TRUE(p.x >= 1 && p.x + 1 < 120 && p.y >= 0 && p.y < 200) << p.x << "," << p.y;
    for (int x : {p.x - 1, p.x, p.x + 1}) {
      const auto ux = static_cast<unsigned>(x);
      const auto uy = static_cast<unsigned>(p.y);
      const uint8_t* want = forward.at(ux, uy);
      // A model, not the sky or the clear colour.
      EXPECT_FALSE(near(want, 90, 130, 200, 12) || near(want, 31, 36, 51, 12)) << forward.describe(ux, uy);
      EXPECT_TRUE(deferred.is(ux, uy, want[0], want[1], want[2], kShadingTolerance))
          << "forward " << forward.describe(ux, uy) << ", deferred " << deferred.describe(ux, uy);
      if (p.red) {
        for (const qn::test::Frame* f : {&forward, &deferred}) {
          const uint8_t* c = f->at(ux, uy);
          EXPECT_TRUE(c[0] > c[1] + 40 && c[0] > c[2] + 40) << f->describe(ux, uy);
        }
      }
    }
  }
}

// The game back on a classic pipeline after the render graph, as it plays on after its phases: the render
// graph's module goes before the classic pipeline comes in, so the sky (a classic pass, which has no phase in
// the graph's library) and the models' forward materials compile through the classic library, the log holds no
// error and the sky fills the corner again (the render graph's frame there is the camera's clear colour).
TEST(Showcase, AClassicPipelineAfterTheRenderGraphDrawsTheSkyAgain) {
  const std::vector<std::string> sequences[] = {{"forward", "render-graph", "forward"},
                                                {"deferred", "render-graph", "forward"},
                                                {"forward", "render-graph", "deferred"}};
  for (const auto& sequence : sequences) {
    const PhaseFrame r = runPhase(sequence, 8);
    SCOPED_TRACE(r.pipeline);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("showcase: bench " + r.pipeline + ": 8 frames"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("phase not found"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
    const qn::test::Frame& f = r.frame;
    ASSERT_EQ(f.width, 120U) << r.out;
    ASSERT_EQ(f.height, 200U);
    // The sky cube's side faces, (90, 130, 200), in the top-left corner left of the sprites' row.
    EXPECT_EQ(countIn(f, 0, 0, 12, 20, [](const uint8_t* p) { return !near(p, 90, 130, 200, 6); }), 0)
        << f.describe(2, 2);
    // The centre gem drawn with its forward material: lit gold, neither the sky nor the clear colour.
    auto background = [](const uint8_t* p) { return near(p, 90, 130, 200, 12) || near(p, 31, 36, 51, 12); };
    EXPECT_EQ(countIn(f, 56, 136, 64, 144, background), 0) << f.describe(60, 140);
  }
}

// The render graph first, a classic pipeline after it: the graph's frames clear the mask's stencil level
// with a clear of the graph's phase, nothing is compiled where it has no
// program (no error line), the classic pipeline draws with sets of its own layouts after the graph's module
// is gone (no crash) and its frame shows the mask clipping its bars.
TEST(Showcase, AClassicPipelineAfterTheRenderGraphFirstDrawsTheMask) {
  const std::vector<std::string> sequences[] = {{"render-graph"}, {"render-graph", "forward"}, {"render-graph", "deferred"}};
  for (const auto& sequence : sequences) {
    const PhaseFrame r = runPhase(sequence, 8);
    SCOPED_TRACE(r.pipeline);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("showcase: bench " + r.pipeline + ": 8 frames"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("masks open without clearing their level"), std::string::npos) << r.out;
    std::smatch gpu;
    ASSERT_TRUE(std::regex_search(r.out, gpu, std::regex("quarn: gpu: .* draws \\((\\d+) executed, (\\d+) not executed"))) << r.out;
    EXPECT_EQ(gpu[2], "0") << gpu[0];
    const qn::test::Frame& f = r.frame;
    ASSERT_EQ(f.width, 120U) << r.out;
    ASSERT_EQ(f.height, 200U);
    expectTheMaskClipsItsBars(f, true);
  }
}

// The player's input through the game's handlers: a tap (began, moved, ended) opens the name box, typed
// keys reach it, the return key closes it; the game stores the name and finds it again after its restart.
// No peers: the network steps say they are skipped.
TEST(Showcase, TouchesAndTypedTextReachTheGamesHandlers) {
  const fs::path dir = qn::test::makeTempDir("quarn-showcase-events");
  const fs::path documents = dir / "documents";
  fs::create_directories(documents);
  const fs::path events = dir / "player.events";
  std::ofstream(events) << "100ms touch began 1:60,100\n"
                           "120ms touch moved 1:70,110\n"
                           "140ms touch ended 1:70,110\n"
                           "600ms key type Ada\n"
                           "650ms key return\n";
  const Showcase r = runShowcase(documents, "--events '" + events.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  // The player's input comes at its event times (virtual), the network step when the phases are through (after
  // the start-up images, decoded in real time): the two interleave either way, and both come before the
  // restart, which waits for the text box to close.
  const std::vector<std::string> order = {
      "touch start 60,100", "touch move 70,110", "touch end 70,110", "text input \"A\"", "text input \"Ad\"",
      "text input \"Ada\"", "text complete \"Ada\"", "restarting the VM",
      "start after the VM restart", "storage after restart: run 1, player Ada", "done",
  };
  int from = 0;
  for (const std::string& step : order) {
    const int i = r.find(step, from);
    ASSERT_GE(i, 0) << "missing after milestone " << from << ": " << step << "\n" << r.out;
    from = i + 1;
  }
  const int network = r.find("network: skipped");
  ASSERT_GE(network, 0) << r.out;
  EXPECT_LT(network, r.find("restarting the VM")) << r.out;
  EXPECT_NE(r.out.find(", 0 script errors"), std::string::npos) << r.out;
}

}  // namespace
