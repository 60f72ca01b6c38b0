// Skeletons read from both file formats by the animation's own factories (data/scene-skeleton-files:
// `createWithJsonFile` and `createWithBinaryFile` over the shared skeletal fixtures the test writes), each over
// an atlas of its own whose page images the test writes beside it (no script texture callback: the engine
// decodes them), attached to dynamic render entities of the 2D layer and drawn by the root's batcher in the
// classic forward pipeline. Each plays "walk" mixed into "idle" driven by the
// middleware manager: the listeners hear what the runtime's own animation state produces for the same steps,
// each frame draws both skeletons with their textures, and the Metal host layer executes the same draws, the
// saved frame showing each skeleton in its page's colour where its node places it.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SceneBundleRun.h"
#include "SkeletonFrame.h"
#include "SpineSupport.h"
#include "spine/spine.h"

namespace {

using qn::test::DeviceLog;

TEST(SceneBundles, SkeletonsFromBothFileFormatsPlayWithListenersAndAreDrawnOnTheTwoDLayer) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  // A w x h RGBA page image of one colour.
  const auto writePage = [](const std::filesystem::path& path, uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.string().c_str(), 0, pixels.data(), 0, nullptr) != 0;
  };
  const auto writeSkeletons = [&bytes, &writePage](const std::filesystem::path& bundle) {
    // The JSON skeleton's pages are green and 16 x 16, the binary one's blue and 8 x 8 (the atlas's second
    // page holds no region the skeleton shows).
    const struct {
      const char* dir;
      uint32_t size;
      std::vector<uint8_t> rgba;
    } atlases[] = {{"json", 16, {40, 200, 90, 255}}, {"binary", 8, {30, 60, 220, 255}}};
    for (const auto& a : atlases) {
      std::filesystem::create_directories(bundle / "spine" / a.dir);
      std::ofstream(bundle / "spine" / a.dir / "hero.atlas", std::ios::binary) << qn::test::kAtlas;
      ASSERT_TRUE(writePage(bundle / "spine" / a.dir / "hero.png", a.size, a.size, a.rgba));
      ASSERT_TRUE(writePage(bundle / "spine" / a.dir / "extra.png", 4, 4, {0, 0, 0, 255}));
    }
    std::ofstream(bundle / "spine" / "hero.json", std::ios::binary) << qn::test::kSkeletonJson;
    std::ofstream(bundle / "spine" / "hero.skel", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  };
  const qn::test::SceneBundleRun r =
      qn::test::runSceneBundle("scene-skeleton-files", "--fast --frames 200 --screen 40x30@1", writeSkeletons);
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("skeletons: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;

  // Both formats give the fixture's skeleton, and the listeners hear the runtime's own sequence with the
  // animation as `this`.
  const std::string heard = qn::test::heardWhileWalkMixesIntoIdle(data.get());
  ASSERT_NE(heard.find("start walk|event walk step"), std::string::npos) << heard;
  ASSERT_NE(heard.find("start idle"), std::string::npos) << heard;
  const std::string bones = " bones " + std::to_string(data->getBones().size()) + " textured ";
  for (const char* format : {"json", "binary"}) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(r.recorded.has(std::string("skeletons: ") + format + bones)) << r.recorded.out;
    const std::string line = std::string("skeletons: ") + format + " heard " + heard + " draws ";
    EXPECT_TRUE(r.recorded.has(line)) << line << "\n" << r.recorded.out;
  }

  // Each frame draws both skeletons in the window's pass through their material, sampling only their two
  // decoded page textures (the JSON skeleton's 16 x 16, the binary one's 8 x 8), each at least once.
  const DeviceLog& log = r.log;
  const int first = log.mark("frame 0");
  ASSERT_GE(first, 0) << r.recorded.out;
  const std::set<std::string> textures = {log.textureSized("16x16x1", first), log.textureSized("8x8x1", first)};
  ASSERT_EQ(textures.size(), 2U);
  ASSERT_EQ(textures.count(""), 0U);
  for (int frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    const int from = log.mark("frame " + std::to_string(frame));
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> draws = log.draws("scene-skeleton-files", from, to);
    EXPECT_EQ(draws.size(), log.draws("", from, to).size()) << "nothing else in the scene";
    std::set<std::string> sampled;
    for (const DeviceLog::Draw& d : draws) {
      EXPECT_NE(d.pass.find("rect(0,0,40,30)"), std::string::npos) << d.pass;
      ASSERT_EQ(d.sets.count(2), 1U);
      sampled.insert(log.textureOf(d.sets.at(2), 12, to));
    }
    EXPECT_EQ(sampled, textures);
  }

  // On the Metal host layer: the same passes and draws executed and rasterised; the frame saved. Each
  // skeleton shows its page's colour through its slots' tints and blend modes, posed as the runtime poses
  // the fixture for the same steps, in its own part of the frame: the JSON skeleton (green) left of the
  // middle, the binary one (blue) right of it; the clear colour everywhere else.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(", 0 script errors")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(std::string("skeletons: json heard ") + heard)) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has(log.passesAndDraws())) << log.passesAndDraws() << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  ASSERT_EQ(r.frame.width, 40U);
  spine::Skeleton posed(data.get());
  spine::AnimationStateData stateData(data.get());
  spine::AnimationState state(&stateData);
  stateData.setMix(spine::String("walk"), spine::String("idle"), 0.25F);
  state.setAnimation(0, spine::String("walk"), false);
  state.addAnimation(0, spine::String("idle"), true, 0);
  for (int i = 0; i < 8; ++i) {
    state.update(0.2F);
    state.apply(posed);
    posed.updateWorldTransform();
  }
  const std::vector<qn::test::SkeletonLayer> layers = qn::test::drawnLayers(posed);
  ASSERT_FALSE(layers.empty());
  const qn::test::Rgb clear{77, 26, 26};
  const std::set<qn::test::Rgb> green = qn::test::reachableColours(layers, {40, 200, 90}, clear);
  const std::set<qn::test::Rgb> blue = qn::test::reachableColours(layers, {30, 60, 220}, clear);
  for (const qn::test::Rgb& g : green) {
    for (const qn::test::Rgb& b : blue) {
      if (g == clear && b == clear) continue;
      EXPECT_GT(std::max({std::abs(g[0] - b[0]), std::abs(g[1] - b[1]), std::abs(g[2] - b[2])}), 4)
          << "a colour either skeleton may show";
    }
  }
  const qn::test::Frame::Region left = qn::test::pixelsAmong(r.frame, green, clear);
  const qn::test::Frame::Region right = qn::test::pixelsAmong(r.frame, blue, clear);
  EXPECT_GE(left.count, 10U);
  EXPECT_GE(right.count, 10U);
  EXPECT_EQ(left.count + right.count, r.frame.pixelsOtherThan(77, 26, 26))
      << "nothing but the two skeletons on the clear colour";
  EXPECT_LE(left.x1, 20U) << "the JSON skeleton left of the middle";
  EXPECT_GE(right.x0, 20U) << "the binary one right of it";
  EXPECT_LT(left.y0, right.y1) << "side by side";
  EXPECT_LT(right.y0, left.y1);
}

}  // namespace
