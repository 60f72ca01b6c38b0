// A skeleton drawn for frames (data/scene-skeleton) on the classic forward pipeline the bundle installs: its
// data loaded by uuid from the shared skeletal fixtures (JSON and atlas written into the bundle), a renderer
// bound to it, the middleware manager rendering it and the root's 2D batcher batching it each frame; then a
// pipeline state fetched twice from script. The device log shows the skeleton's draws in every frame with the
// atlas page's texture bound; `quarn` saves the last frame, the skeleton in the page's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "SceneBundleRun.h"
#include "SkeletonFrame.h"
#include "SpineSupport.h"

namespace {

using qn::test::DeviceLog;

TEST(SceneBundles, ASkeletonIsDrawnEachFrameAndAPipelineStateFetchedFromScript) {
  const auto writeSkeleton = [](const std::filesystem::path& bundle) {
    std::filesystem::create_directories(bundle / "spine");
    std::ofstream(bundle / "spine" / "hero.atlas", std::ios::binary) << qn::test::kAtlas;
    std::ofstream(bundle / "spine" / "hero.json", std::ios::binary) << qn::test::kSkeletonJson;
  };
  const qn::test::SceneBundleRun r =
      qn::test::runSceneBundle("scene-skeleton", "--fast --frames 200 --screen 40x30@1", writeSkeleton);
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("skeleton: loaded true bones 11 bound true")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("skeleton: pipeline state true same true entity draws ")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  const DeviceLog& log = r.log;

  // The atlas page: the last 256 x 128 texture made before the first frame, sampled through its view.
  const int first = log.mark("frame 0");
  ASSERT_GE(first, 0);
  std::string page;
  std::smatch m;
  for (int i = 0; i < first; ++i) {
    if (std::regex_search(log.lines[static_cast<size_t>(i)], m, std::regex(R"(^(tex\d+)\.init\(type=1,.*size=256x128x1,)"))) {
      page = m[1];
    }
  }
  ASSERT_FALSE(page.empty());
  std::string pageView;
  for (int i = 0; i < first && pageView.empty(); ++i) {
    if (std::regex_search(log.lines[static_cast<size_t>(i)], m, std::regex("^(tex\\d+)\\.initView\\(" + page + ","))) {
      pageView = m[1];
    }
  }
  ASSERT_FALSE(pageView.empty());

  // Every frame draws the skeleton's batches, in the main pass, with the page bound.
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    const int from = log.mark("frame " + std::to_string(frame));
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> draws = log.draws("scene-skeleton", from, to);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.size(), log.draws("", from, to).size()) << "nothing else in the scene";
    for (const DeviceLog::Draw& d : draws) EXPECT_NE(d.pass.find("rect(0,0,40,30)"), std::string::npos) << d.pass;
    EXPECT_FALSE(log.find(".bindTexture(", from, to).empty());
    EXPECT_EQ(log.find("," + pageView + ",", from, to).size(), log.find(".bindTexture(", from, to).size())
        << "only the page is sampled";
  }
  // Fetching the pipeline state made one (for the window's pass); the second fetch came from the cache.
  const int fetch = log.mark("pipeline state");
  ASSERT_GE(fetch, 0);
  const std::vector<std::string> made = log.find(".init(", fetch, static_cast<int>(log.lines.size()));
  EXPECT_EQ(std::count_if(made.begin(), made.end(), [](const std::string& l) { return l.rfind("pso", 0) == 0; }), 1);

  // The same bundle on the Metal host layer, the last frame saved.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("skeleton: pipeline state true same true")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("frame written to ")) << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  EXPECT_EQ(r.frame.height, 30U);
  // The vertices stay in the skeleton's space (tens of units) and the draws' local blocks scale them into
  // the camera's view: the skeleton shows the page's colour through its slots' tints and blend modes, posed
  // as the runtime poses the fixture looping "walk" for the bundle's eight steps of 1/60 s (its own update
  // and the manager's each frame), on the camera's clear colour (0.3, 0.1, 0.1).
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  spine::Skeleton posed(data.get());
  spine::AnimationStateData stateData(data.get());
  spine::AnimationState state(&stateData);
  state.setAnimation(0, spine::String("walk"), true);
  for (int i = 0; i < 8; ++i) {
    state.update(1.F / 60);
    state.apply(posed);
    posed.updateWorldTransform();
  }
  const std::vector<qn::test::SkeletonLayer> layers = qn::test::drawnLayers(posed);
  ASSERT_FALSE(layers.empty());
  const qn::test::Rgb clear{77, 26, 26};
  const qn::test::Frame::Region shown =
      qn::test::pixelsAmong(r.frame, qn::test::reachableColours(layers, {40, 200, 90}, clear), clear);
  EXPECT_GE(shown.count, 10U);
  EXPECT_EQ(shown.count, r.frame.pixelsOtherThan(77, 26, 26)) << "nothing but the skeleton on the clear colour";
}

}  // namespace
