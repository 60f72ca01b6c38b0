// The examples of the guides (README.md, docs/*.md) run as written. A code block after a line
// "<!-- example file: /tmp/PATH -->" is saved at PATH; the lines of a shell block after
// "<!-- example run: NAME -->" run in the source tree, in the guides' order, with the scratch directory of the
// test standing in for /tmp, the built `quarn` for build/default/game/quarn and a time bound added to each
// `quarn run`. Then the checks of that run (below) look at what it made: saved frames by their pixels, worked
// out here from the examples' own numbers, and the log. Every run a guide shows has its checks here, and every
// check here has its run in a guide, so the guides and this test cannot drift apart.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/FramePixels.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace guide_examples_run_test {

namespace fs = std::filesystem;
using qn::test::Frame;

const fs::path kSource = QUARN_SOURCE_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One tagged block of a guide: a file to save or the shell lines of a run.
struct Block {
  std::string guide;
  int line{0};
  bool run{false};
  std::string target;  // the file's path (under /tmp/), or the run's name
  std::string text;
};

std::vector<fs::path> guides() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(kSource / "docs")) {
    if (entry.path().extension() == ".md") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  out.insert(out.begin(), kSource / "README.md");
  return out;
}

// The tagged blocks of every guide, in order. A tag must be followed at once by a fenced block.
std::vector<Block> taggedBlocks(std::vector<std::string>* problems) {
  const std::regex tag("^<!-- example (file|run): (\\S+) -->$");
  std::vector<Block> blocks;
  for (const fs::path& guide : guides()) {
    std::istringstream lines(readFile(guide));
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_match(line, m, tag)) continue;
      Block b;
      b.guide = guide.filename().string();
      b.line = number;
      b.run = m[1] == "run";
      b.target = m[2];
      std::string fence;
      if (!std::getline(lines, fence) || fence.rfind("```", 0) != 0) {
        problems->push_back(b.guide + ":" + std::to_string(number) + ": an example tag without a code block after it");
        continue;
      }
      ++number;
      bool closed = false;
      while (std::getline(lines, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
          closed = true;
          break;
        }
        b.text += line + "\n";
      }
      if (!closed) problems->push_back(b.guide + ":" + std::to_string(b.line) + ": a code block that is never closed");
      if (!b.run && b.target.rfind("/tmp/", 0) != 0) {
        problems->push_back(b.guide + ":" + std::to_string(b.line) + ": an example file outside /tmp/: " + b.target);
      }
      blocks.push_back(std::move(b));
    }
  }
  return blocks;
}

// What one shell line of a run gave.
struct Line {
  std::string text;
  std::string out;
  int status{-1};
};

struct RunResult {
  std::string name;
  std::string scratch;  // stands in for /tmp
  std::vector<Line> lines;
  // The output of the run's `quarn run` lines.
  std::string quarnOutput() const {
    std::string out;
    for (const Line& l : lines) {
      if (l.text.find("build/default/game/quarn run") != std::string::npos) out += l.out;
    }
    return out;
  }
  // The output of the run's i-th `quarn run` line (empty when there are fewer).
  std::string quarnOutput(size_t i) const {
    for (const Line& l : lines) {
      if (l.text.find("build/default/game/quarn run") == std::string::npos) continue;
      if (i-- == 0) return l.out;
    }
    return std::string();
  }
  std::string path(const std::string& tmpPath) const { return scratch + "/" + tmpPath.substr(5); }
};

std::string shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// The line as the test runs it: in the source tree, its /tmp/ paths in the scratch directory, the built quarn,
// a time bound on each run of it.
std::string asRun(const std::string& line, const std::string& scratch) {
  std::string cmd = std::regex_replace(line, std::regex("/tmp/"), scratch + "/");
  const bool quarn = cmd.find("build/default/game/quarn run") != std::string::npos;
  cmd = std::regex_replace(cmd, std::regex("build/default/game/quarn"), "'" + std::string(QUARN_EXE) + "'");
  if (quarn) cmd += " --timeout 60";
  return "cd '" + kSource.string() + "' && export QUARN_DOCUMENTS_DIR='" + scratch + "/documents' && (" + cmd + ") 2>&1";
}

// ---- the checks of each run ----

int byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// A frame of one colour with a rectangle of another: every pixel is one or the other, the rectangle's pixels
// fill [x0, x1) x [y0, y1) exactly.
void expectRectangleOn(const Frame& frame, const int background[3], const int rect[3], unsigned x0, unsigned y0,
                       unsigned x1, unsigned y1) {
  const Frame::Region r = frame.region(rect[0], rect[1], rect[2], true, 1);
  EXPECT_EQ(r.x0, x0);
  EXPECT_EQ(r.y0, y0);
  EXPECT_EQ(r.x1, x1);
  EXPECT_EQ(r.y1, y1);
  EXPECT_TRUE(r.filled()) << r.count << " pixels";
  const Frame::Region rest = frame.region(background[0], background[1], background[2], true, 1);
  EXPECT_EQ(rest.count + r.count, size_t(frame.width) * frame.height) << "pixels of neither colour";
}

// docs/RENDER-GRAPH.md: a 32-unit square at the centre of a 64 x 64 window, the orthographic camera showing 32
// units from the centre to the top: one unit a pixel, the square from 16 to 48 each way.
void renderGraphSquare(const RunResult& run, const std::string& png) {
  EXPECT_NE(run.quarnOutput().find("run ended: after 5 frames; exit code 0"), std::string::npos) << run.quarnOutput();
  Frame frame;
  ASSERT_TRUE(frame.read(run.path(png))) << run.quarnOutput();
  ASSERT_EQ(frame.width, 64u);
  ASSERT_EQ(frame.height, 64u);
  const int clear[3] = {byte(0.2), byte(0.4), byte(0.6)};
  const int square[3] = {byte(1), byte(0.5), byte(0)};
  expectRectangleOn(frame, clear, square, 16, 16, 48, 48);
}

// docs/SCRIPTING.md, "Text on the 2D layer": a 128 x 32 label centred on a 160 x 80 screen at one point a
// pixel, so over the pixels [16, 144) x [24, 56); the text centred in it, green from the third frame on (no red
// left), on the clear colour (0, 0, 0.5) where the canvas is transparent.
void label(const RunResult& run) {
  const std::string out = run.quarnOutput();
  EXPECT_NE(out.find("label: \"Best 42\" 84x27 pixels"), std::string::npos) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("label: \"Best 43\" ([0-9]+)x([0-9]+) pixels"))) << out;
  const int width = std::stoi(m[1].str());
  Frame frame;
  ASSERT_TRUE(frame.read(run.path("/tmp/label.png"))) << out;
  ASSERT_EQ(frame.width, 160u);
  ASSERT_EQ(frame.height, 80u);
  const int clear[3] = {0, 0, byte(0.5)};
  const Frame::Region ink = frame.region(clear[0], clear[1], clear[2], false, 0);
  ASSERT_GT(ink.count, 0u);
  EXPECT_GE(ink.x0, 16u);
  EXPECT_LE(ink.x1, 144u);
  EXPECT_GE(ink.y0, 24u);
  EXPECT_LE(ink.y1, 56u);
  // The glyphs' ink spans the measured width but for the side bearings, centred on the label.
  EXPECT_NEAR(static_cast<int>(ink.x1 - ink.x0), width, 4);
  EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, 80, 2);
  EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, 40, 3);
  // Every ink pixel is the green text over the clear blue, its edges blended: no red of the first text.
  EXPECT_GT(frame.pixelsOf(0, 255, 0).count, 100u);
  size_t red = 0;
  for (unsigned y = ink.y0; y < ink.y1; ++y)
    for (unsigned x = ink.x0; x < ink.x1; ++x) red += frame.at(x, y)[0] > 2 ? 1 : 0;
  EXPECT_EQ(red, 0u);
}

// docs/SCRIPTING.md, "Errors": the error is logged and counted in both runs; only jsb.onError(fn) hears it.
void errors(const RunResult& run) {
  const std::string called = run.quarnOutput(0);
  const std::string assigned = run.quarnOutput(1);
  for (const std::string& out : {called, assigned}) {
    EXPECT_NE(out.find("ERROR: Uncaught Error: tick broke, location: main.js:7:22"), std::string::npos) << out;
    EXPECT_NE(out.find("errors: script 1, binding 0, engine 0, shader 0, asset 0, missing hook 0"), std::string::npos)
        << out;
  }
  EXPECT_NE(called.find("JS: heard: Uncaught Error: tick broke at main.js:7:22"), std::string::npos) << called;
  EXPECT_EQ(assigned.find("heard:"), std::string::npos) << assigned;
}

// docs/SKELETONS.md: the bone at (24, 8) from the skeleton's root at the centre of a 128 x 96 screen (one unit a
// pixel, y up); past 0.5 s its slot shows the green region at 16 units: x 16 to 32, y 0 to 16 from the centre,
// the pixels [80, 96) x [32, 48), on the black clear colour.
void skeleton(const RunResult& run) {
  const std::string out = run.quarnOutput();
  EXPECT_NE(out.find("skeleton: 2 bones, 1 slot, animation turn-green of 0.5 s"), std::string::npos) << out;
  Frame frame;
  ASSERT_TRUE(frame.read(run.path("/tmp/skeleton.png"))) << out;
  ASSERT_EQ(frame.width, 128u);
  ASSERT_EQ(frame.height, 96u);
  const int black[3] = {0, 0, 0};
  const int green[3] = {0, 255, 0};
  expectRectangleOn(frame, black, green, 80, 32, 96, 48);
}

const std::map<std::string, std::function<void(const RunResult&)>>& checks() {
  static const std::map<std::string, std::function<void(const RunResult&)>> table = {
      {"render-graph", [](const RunResult& r) { renderGraphSquare(r, "/tmp/rg.png"); }},
      {"render-graph-writer", [](const RunResult& r) { renderGraphSquare(r, "/tmp/rg-writer.png"); }},
      {"label", label},
      {"errors", errors},
      {"skeleton", skeleton},
  };
  return table;
}

TEST(GuideExamples, EveryExampleRunsAsWrittenAndDoesWhatTheGuideSays) {
  std::vector<std::string> problems;
  const std::vector<Block> blocks = taggedBlocks(&problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  const std::string scratch = qn::test::makeTempDir("quarn-guide-examples");
  ASSERT_FALSE(scratch.empty());
  fs::create_directories(fs::path(scratch) / "documents");
  std::set<std::string> ran;
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.guide + ":" + std::to_string(b.line) + ": " + b.target);
    if (!b.run) {
      const fs::path file = fs::path(scratch) / b.target.substr(5);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << b.text;
      continue;
    }
    RunResult run{b.target, scratch, {}};
    std::istringstream lines(b.text);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      Line l{line, "", -1};
      l.out = shell(asRun(line, scratch), &l.status);
      EXPECT_EQ(l.status, 0) << line << "\n" << l.out;
      run.lines.push_back(l);
    }
    ran.insert(b.target);
    auto check = checks().find(b.target);
    ASSERT_NE(check, checks().end()) << "no checks for the run \"" << b.target << "\"";
    check->second(run);
  }
  for (const auto& c : checks()) EXPECT_EQ(ran.count(c.first), 1u) << "no guide shows the run \"" << c.first << "\"";
}

// The sample's layout-graph writer (samples/showcase/src/layoutgraph.js), the module a game copies whole: its
// bytes for the smallest layout are those of the guide's listing, written number by number; a layout of two
// passes with a phase each, a texture in one pass's set and a block in a phase's set loads, its vertices where
// the engine looks them up.
TEST(GuideExamples, TheSampleLayoutWriterWritesTheListingsBytesAndLayoutsThatLoad) {
  std::vector<std::string> problems;
  std::map<std::string, std::string> files;
  for (const Block& b : taggedBlocks(&problems)) {
    if (!b.run) files[b.target] = b.text;
  }
  ASSERT_EQ(files.count("/tmp/rg/layout.js"), 1u);
  ASSERT_EQ(files.count("/tmp/rg-writer/layout.js"), 1u);
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-layout-writer")) / "bundle";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// no web names\n";
  std::ofstream(bundle / "service.json") << "{\"serviceClasses\": []}";
  std::ofstream(bundle / "listing.js") << files["/tmp/rg/layout.js"];
  std::ofstream(bundle / "writer.js") << files["/tmp/rg-writer/layout.js"];
  fs::copy_file(kSource / "samples" / "showcase" / "src" / "layoutgraph.js", bundle / "layoutgraph.js");
  std::ofstream(bundle / "main.js") << R"JS(
const lg = requireModule('layoutgraph');
const a = requireModule('listing');
const b = requireModule('writer');
let differ = a.length === b.length ? -1 : Math.min(a.length, b.length);
for (let i = 0; i < a.length && differ < 0; ++i) if (a[i] !== b[i]) differ = i;
console.log('layout: ' + a.length + ' and ' + b.length + ' bytes, first difference ' + differ);
const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
const camera = { name: 'QNCamera', order: lg.UNIFORM_BUFFER, visibility: lg.Stage.VERTEX | lg.Stage.FRAGMENT,
                 members: [{ name: 'qn_matViewProj', type: lg.Type.MAT4 }, { name: 'qn_cameraPos', type: lg.Type.FLOAT4 }] };
const graph = render.Factory.init(device, lg.write([
  { name: 'shadow', sets: [{ level: lg.PER_PASS, descriptors: [camera] }], phases: [{ name: 'caster' }] },
  { name: 'main',
    sets: [{ level: lg.PER_PASS, descriptors: [camera, { name: 'shadowMap', order: lg.SAMPLER_TEXTURE,
                                                          visibility: lg.Stage.FRAGMENT, type: lg.Type.SAMPLER2D }] }],
    phases: [{ name: 'opaque', sets: [{ level: lg.PER_PHASE, descriptors: [{ name: 'Tint', order: lg.UNIFORM_BUFFER,
                                        visibility: lg.Stage.FRAGMENT, members: [{ name: 'tint', type: lg.Type.FLOAT4 }] }] }] },
             { name: 'transparent' }] },
]));
const id = (pass, phase) => graph.getPhaseID(graph.getPassID(pass), phase);
console.log('graph: passes ' + graph.getPassID('shadow') + ' ' + graph.getPassID('main') + ', phases ' +
            id('shadow', 'caster') + ' ' + id('main', 'opaque') + ' ' + id('main', 'transparent') + ', none ' +
            (graph.getPassID('missing') === 4294967295));
__close();
jsb.onClose = function () { __exit(); };
)JS";
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 3 --fail-on-error --timeout 60", &status);
  EXPECT_EQ(status, 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("layout: ([0-9]+) and ([0-9]+) bytes, first difference (-?[0-9]+)")))
      << out;
  EXPECT_GT(std::stoul(m[1].str()), 0u);
  EXPECT_EQ(m[1].str(), m[2].str());
  EXPECT_EQ(m[3].str(), "-1");
  // The vertices in the writer's order: each pass, then its phases.
  EXPECT_NE(out.find("graph: passes 0 2, phases 1 3 4, none true"), std::string::npos) << out;
}

}  // namespace guide_examples_run_test
}  // namespace
