// A game drawing through the render-graph pipeline under `quarn run`: the bundle (tests/game/data/render-graph)
// ships the forward layout graph, initialises the module from script, registers its effects, installs the
// pipeline on the root and describes each frame with the builders (a scene pass, then a post-process quad). The test checks the run's exit, the
// game's milestones, the device's counted passes and draws, and the saved frame.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The bundle copied to a scratch directory with the layout graph written beside its script.
fs::path bundleWithLayout(const std::string& layoutBytes) {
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
  const fs::path bundle = bundleWithLayout(
      qn::render::test::writeLayoutGraph(qn::render::test::makeForwardLayoutGraph()));
  const std::string png = (bundle.parent_path() / "frame.png").string();
  int status = -1;
  const std::string out = qn::test::runQuarn(
      "'" + bundle.string() + "' --fast --frames 200 --timeout 60 --screen 64x48@1 --dump-frame '" + png + "'", &status);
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
  EXPECT_EQ(std::stoi(m[1]), 8);
  EXPECT_EQ(std::stoi(m[2]), 12);

  // The presented frame is the post-process pass's clear colour (the camera's), the window's size. (The host
  // layer clears and copies for real; draws are counted, not rasterised.)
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
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const int d = std::abs(pixels[i] - 204) + std::abs(pixels[i + 1] - 102) + std::abs(pixels[i + 2] - 51) +
                  std::abs(pixels[i + 3] - 255);
    if (d > 3) ++off;
  }
  EXPECT_EQ(off, 0U) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]) << ","
                     << int(pixels[3]);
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

}  // namespace
