// A game drawing through the render-graph pipeline under `quarn run`: the bundle (tests/game/data/render-graph)
// ships the forward layout graph, initialises the module from script, registers its effects, installs the
// pipeline on the root and describes each frame with the builders (a scene pass, then a post-process quad).
// On the Metal host layer the test checks the run's exit, the game's milestones, the device's counted passes
// and draws, and the saved frame; through the recording host it compares the device log of the frames
// described from script with the log of the same frames described natively.
#include <gtest/gtest.h>

#include <cmath>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "FramePixels.h"
#include "SceneBundleRun.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kArgs = "--fast --frames 200 --timeout 60 --screen 64x48@1";
// What the device executes over the bundle's four frames: two render passes a frame (the scene pass and the
// post-process pass), three draws a frame (both boxes and the quad).
constexpr int kRenderPasses = 8;
constexpr int kDraws = 12;

// The bundle copied to a scratch directory with the layout graph written beside its script.
fs::path bundleWithLayout(const std::string& layoutBytes = qn::test::writeLayoutGraph(
                              qn::test::makeForwardLayoutGraph())) {
  const fs::path dir = fs::path(qn::test::makeTempDir("quarn-render-graph")) / "bundle";
  fs::copy(fs::path(QUARN_SOURCE_DIR) / "tests/game/data/render-graph", dir, fs::copy_options::recursive);
  std::ofstream(dir / "forward.layout", std::ios::binary) << layoutBytes;
  return dir;
}

std::vector<std::string> milestones(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  std::string line;
  const std::string tag = "JS: rggame: ";
  while (std::getline(lines, line)) {
    const size_t at = line.find(tag);
    if (at != std::string::npos) found.push_back(line.substr(at + tag.size()));
  }
  return found;
}

TEST(RenderGraphRun, AGameDrawsItsSceneThroughTheRenderGraphPipeline) {
  const fs::path bundle = bundleWithLayout();
  const std::string png = (bundle.parent_path() / "frame.png").string();
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.string() + "' " + kArgs + " --dump-frame '" + png + "'", &status);
  ASSERT_EQ(status, 0) << out;

  const std::vector<std::string> lines = milestones(out);
  ASSERT_EQ(lines.size(), 4U) << out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("module ready, pass \\d+, phase \\d+"))) << lines[0];
  EXPECT_EQ(lines[1], "pipeline installed, window 64x48");
  EXPECT_EQ(lines[2], "scene ready, 2 models");
  // Every frame: both boxes (the scene pass's queue drew each model once) and the post-process quad. (The
  // first reading is of the frame before the first.)
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("4 frames, draws per frame [03],3,3,3"))) << out;

  EXPECT_EQ(out.find("Uncaught"), std::string::npos) << out;
  EXPECT_EQ(out.find("[ERROR]"), std::string::npos) << out;
  EXPECT_EQ(out.find("[WARN]"), std::string::npos) << out;
  EXPECT_NE(out.find(", 0 script errors"), std::string::npos) << out;
  // The device ran the scene pass and the post-process pass of every frame, and their draws.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("quarn: gpu: \\d+ command buffers, (\\d+) render passes, (\\d+) draws")))
      << out;
  EXPECT_EQ(std::stoi(m[1]), kRenderPasses);
  EXPECT_EQ(std::stoi(m[2]), kDraws);

  // The presented frame is the post-process quad: its material's white tint times (u, v, 1, 1), u across
  // the window from the left, v down from the top (the engine's quad for a y-down screen space), sampled
  // at pixel centres; the window's size.
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << out;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(image.width, 64U);
  EXPECT_EQ(image.height, 48U);
  size_t off = 0;
  std::string first;
  for (unsigned y = 0; y < image.height; ++y)
    for (unsigned x = 0; x < image.width; ++x) {
      const uint8_t* p = pixels.data() + (y * image.width + x) * 4;
      const int want[4] = {static_cast<int>(std::lround(255.0 * (x + 0.5) / image.width)),
                           static_cast<int>(std::lround(255.0 * (y + 0.5) / image.height)), 255, 255};
      bool near = true;
      for (int c = 0; c < 4; ++c) near = near && std::abs(p[c] - want[c]) <= 2;
      if (!near && off++ == 0)
        first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + "," + std::to_string(p[1]) +
                "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
    }
  EXPECT_EQ(off, 0U) << "first pixel off: " << first;
}

// The same frames described from script (through the bindings) and natively (through the builders, by the
// recording host's twin of the bundle's description: recording.renderGraphResources / renderGraphFrame), each
// in a run of its own on the recording back end. Device objects are labelled by a counter in creation order,
// so the two logs are compared as they are, line for line: an argument the bindings dropped, defaulted or
// converted differently, or a call they added, shows as the first line that differs.
TEST(RenderGraphRun, TheFramesDescribedFromScriptRecordAsTheSameFramesDescribedNatively) {
  struct Run {
    qn::test::ProgramRun program;
    qn::test::DeviceLog log;
  };
  auto run = [](bool natively) {
    const fs::path bundle = bundleWithLayout();
    if (natively) std::ofstream(bundle / "describe-natively") << "1\n";
    Run r;
    r.program = qn::test::runProgram(QUARN_RECORDING_EXE, "'" + bundle.string() + "' " + kArgs);
    r.log = qn::test::DeviceLog::read((bundle / "device.log").string());
    return r;
  };
  const Run script = run(false);
  const Run native = run(true);
  for (const Run* r : {&script, &native}) {
    SCOPED_TRACE(r == &script ? "from script" : "natively");
    ASSERT_EQ(r->program.status, 0) << r->program.out;
    EXPECT_TRUE(r->program.has(", 0 script errors")) << r->program.out;
    EXPECT_FALSE(r->program.has("Uncaught")) << r->program.out;
    EXPECT_FALSE(r->program.has("[ERROR]")) << r->program.out;
    ASSERT_EQ(milestones(r->program.out).size(), 4U) << r->program.out;
  }
  EXPECT_EQ(milestones(script.program.out), milestones(native.program.out));
  const std::string twin = "rggame-twin: the frames are described natively";
  EXPECT_FALSE(script.program.has(twin)) << script.program.out;
  EXPECT_TRUE(native.program.has(twin)) << native.program.out;

  // What the frames are: per frame the scene pass cleared to black, then the post-process pass cleared to the
  // camera's colour, three draws and one submission; over the run the counts the Metal host layer executes.
  const qn::test::DeviceLog& log = script.log;
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    const int from = log.mark("frame " + std::to_string(frame));
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<std::string> passes = log.find(".beginRenderPass(", from, to);
    ASSERT_EQ(passes.size(), 2U);
    EXPECT_NE(passes[0].find("colors=[(0,0,0,1)]"), std::string::npos) << passes[0];
    EXPECT_NE(passes[1].find("colors=[(0.8,0.4,0.2,1)]"), std::string::npos) << passes[1];
    EXPECT_EQ(log.draws("", from, to).size(), 3U);
    EXPECT_EQ(log.find(".submit(", from, to).size(), 1U);
  }
  EXPECT_EQ(log.passesAndDraws(),
            std::to_string(kRenderPasses) + " render passes, " + std::to_string(kDraws) + " draws (");

  // Line for line, object labels included.
  const std::vector<std::string>& a = script.log.lines;
  const std::vector<std::string>& b = native.log.lines;
  const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const size_t at = static_cast<size_t>(differ.first - a.begin());
  auto around = [at](const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = at < 3 ? 0 : at - 3; i < std::min(lines.size(), at + 4); ++i) {
      out += (i == at ? "> " : "  ") + lines[i] + "\n";
    }
    return out;
  };
  EXPECT_TRUE(differ.first == a.end() && differ.second == b.end())
      << "first difference at line " << at + 1 << " of " << a.size() << " / " << b.size() << "\nfrom script:\n"
      << around(a) << "natively:\n" << around(b);
}

// A layout graph that does not load: the game hears it from `Factory.init` (null, with the reason logged)
// and stops with its own error; the run ends, nothing crashes.
TEST(RenderGraphRun, ALayoutGraphThatDoesNotLoadIsReportedToTheGame) {
  const fs::path bundle = bundleWithLayout("not a layout graph");
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.string() + "' --fast --frames 30 --timeout 60 --screen 64x48@1", &status);
  EXPECT_NE(out.find("Factory.init: "), std::string::npos) << out;
  EXPECT_NE(out.find("the render-graph module did not initialise"), std::string::npos) << out;
  EXPECT_TRUE(milestones(out).empty()) << out;
  EXPECT_NE(status, -1) << out;
}

// Rendering the render-graph pipeline straight from script, more often than the device presents: three
// frames recorded and submitted in one turn, none of them presented, then the game's own frames. The run must
// go on and end by itself (the device's frame pacing once kept a unit per submission and then waited forever).
TEST(RenderGraphRun, RenderingWithoutPresentingDoesNotStopTheRun) {
  const fs::path bundle = bundleWithLayout();
  std::ofstream(bundle / "main.js", std::ios::trunc) << R"JS(
const say = (text) => console.info('rggame: ' + text);
const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
const fu = jsb.FileUtils.getInstance();
const module = render.Factory.init(device, new Uint8Array(fu.getDataFromFile('forward.layout')));
const ppl = render.Factory.createPipeline();
say('activated ' + ppl.activate(null));
for (let i = 0; i < 3; ++i) ppl.render([]);
say('rendered three times');
let frame = 0;
globalThis.gameTick = function () {
  ppl.render([]);
  if (++frame === 5) {
    say('five more frames');
    __exit();
  }
};
jsb.onClose = function () { __exit(); };
)JS";
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.string() + "' --fast --frames 60 --timeout 30 --screen 64x48@1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(milestones(out), (std::vector<std::string>{"activated true", "rendered three times", "five more frames"}))
      << out;
  EXPECT_EQ(out.find("Uncaught"), std::string::npos) << out;
}


// The start of a game that draws into the window through the render-graph pipeline: the module, the pipeline
// and its window ("window"), and an empty scene's camera, which makes the root render every frame.
constexpr const char* kWindowGame = R"JS(
const say = (text) => console.info('rggame: ' + text);
const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
jsb.BuiltinResMgr.getInstance().initBuiltinRes();
const fu = jsb.FileUtils.getInstance();
const module = render.Factory.init(device, new Uint8Array(fu.getDataFromFile('forward.layout')));
if (!module || !root.setRenderPipeline()) throw new Error('the render-graph pipeline did not install');
const ppl = render.Factory.createPipeline();
const win = root.mainWindow;
ppl.addRenderWindow('window', 36, win.width, win.height, win);
const scene = new jsb.Scene('window-game');
const eye = new jsb.Node('eye');
scene.addChild(eye);
const camera = root.createCamera();
camera.initialize({ name: 'main', node: eye, window: win, priority: 0, projection: 1 });
scene.getRenderScene().addCamera(camera);
camera.enabled = true;
scene._load();
jsb.onClose = function () { __exit(); };
)JS";

// Frames that differ in shape: odd frames clear an off-screen target in two passes (the second over the left
// half only) and copy it into the window, even frames clear the window in one pass. Both passes of the target
// are the same record, so the framebuffer cache must still keep the render pass each of them needs, and
// nothing it lets go may be destroyed while the device thread has yet to run the frame that drew with it.
// The run ends on an odd frame and on an even one; the device executes every frame's passes.
TEST(RenderGraphRun, FramesOfAlternatingShapeAreAllDrawn) {
  struct Ending {
    int frames;
    bool odd;
  };
  for (const Ending ending : {Ending{39, true}, Ending{40, false}}) {
    SCOPED_TRACE(ending.frames);
    const fs::path bundle = bundleWithLayout();
    std::ofstream(bundle / "main.js", std::ios::trunc) << kWindowGame << "const FRAMES = " << ending.frames << ";\n"
                                                      << R"JS(
ppl.addRenderTarget('offscreen', 35, win.width, win.height);
const CLEAR = 1, STORE = 0;
let frame = 0;
globalThis.gameTick = function () {
  ++frame;
  ppl.beginSetup();
  if (frame % 2 === 1) {
    const whole = ppl.addRenderPass(win.width, win.height, 'default');
    whole.addRenderTarget('offscreen', CLEAR, STORE, { x: 1, y: 0, z: 0, w: 1 });
    const left = ppl.addRenderPass(win.width, win.height, 'default');
    left.addRenderTarget('offscreen', CLEAR, STORE, { x: 0, y: 1, z: 0, w: 1 });
    left.setViewport({ left: 0, top: 0, width: win.width / 2, height: win.height, minDepth: 0, maxDepth: 1 });
    ppl.addCopyPass([{ source: 'offscreen', target: 'window', mipLevels: 1, numSlices: 1 }]);
  } else {
    const only = ppl.addRenderPass(win.width, win.height, 'default');
    only.addRenderTarget('window', CLEAR, STORE, { x: 0, y: 0, z: 1, w: 1 });
  }
  ppl.endSetup();
  root.frameMove(1 / 60, frame);
  if (frame === FRAMES) {
    say(FRAMES + ' frames');
    __exit();
  }
};
)JS";
    const std::string png = (bundle.parent_path() / "frame.png").string();
    const qn::test::ProgramRun run = qn::test::runProgram(
        QUARN_EXE, "'" + bundle.string() + "' --fast --frames 200 --timeout 60 --screen 64x48@1 --dump-frame '" +
                       png + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(milestones(run.out), std::vector<std::string>{std::to_string(ending.frames) + " frames"}) << run.out;
    EXPECT_FALSE(run.has("[ERROR]")) << run.out;
    EXPECT_FALSE(run.has("Uncaught")) << run.out;
    // Two render passes on every odd frame, one on every even frame.
    const int odd = (ending.frames + 1) / 2;
    const int even = ending.frames / 2;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("quarn: gpu: \\d+ command buffers, (\\d+) render passes")))
        << run.out;
    EXPECT_EQ(std::stoi(m[1]), 2 * odd + even) << run.out;

    qn::test::Frame shot;
    ASSERT_TRUE(shot.read(png)) << run.out;
    ASSERT_EQ(shot.width, 64U);
    ASSERT_EQ(shot.height, 48U);
    if (ending.odd) {
      // The second pass cleared the left half green over the first pass's red.
      const auto green = shot.pixelsOf(0, 255, 0);
      const auto red = shot.pixelsOf(255, 0, 0);
      EXPECT_EQ(green.count, 32U * 48U) << shot.describe(0, 0);
      EXPECT_TRUE(green.filled() && green.x0 == 0 && green.x1 == 32) << shot.describe(0, 0);
      EXPECT_EQ(red.count, 32U * 48U) << shot.describe(63, 0);
      EXPECT_TRUE(red.filled() && red.x0 == 32 && red.x1 == 64) << shot.describe(63, 0);
    } else {
      EXPECT_EQ(shot.pixelsOtherThan(0, 0, 255), 0U) << shot.describe(0, 0);
    }
  }
}

// Frames the pipeline cannot draw count among the run's errors, each with one line saying why: a pass drawing
// into a name no resource is registered under fails its frame; a set-up never ended is refused at its frame.
// The frame between them draws.
TEST(RenderGraphRun, FramesThatFailAreCountedInTheRunSummary) {
  const fs::path bundle = bundleWithLayout();
  std::ofstream(bundle / "main.js", std::ios::trunc) << kWindowGame << R"JS(
let frame = 0;
globalThis.gameTick = function () {
  ++frame;
  ppl.beginSetup();
  const pass = ppl.addRenderPass(win.width, win.height, 'default');
  pass.addRenderTarget(frame === 1 ? 'nosuch' : 'window', 1, 0, { x: 0, y: 0, z: 1, w: 1 });
  if (frame !== 3) ppl.endSetup();
  root.frameMove(1 / 60, frame);
  if (frame === 3) __exit();
};
)JS";
  const qn::test::ProgramRun run =
      qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fast --frames 60 --timeout 30 --screen 64x48@1");
  ASSERT_EQ(run.status, 0) << run.out;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = run.out.find(text); at != std::string::npos; at = run.out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("render-graph frame failed: pass \"default\" uses \"nosuch\", which is no registered resource"), 1U)
      << run.out;
  EXPECT_EQ(count("render-graph frame refused: beginSetup was not followed by endSetup (passes \"default\")"), 1U)
      << run.out;
  EXPECT_TRUE(run.has("quarn: errors: script 0, binding 0, engine 2,")) << run.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("quarn: gpu: \\d+ command buffers, (\\d+) render passes")))
      << run.out;
  EXPECT_EQ(std::stoi(m[1]), 1) << "the second frame's pass, and only it";
}

}  // namespace
