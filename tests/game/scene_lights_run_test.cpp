// Lights, levels of detail, the octree and light probes over one scene (data/scene-lights) on the classic
// forward pipeline the bundle installs. The device log of the recording host shows the main light's shadow
// map rendered before the main pass with the box's shadow-caster pass, the spot light's additive pass on the
// box, and the level the group shows: the box near, the square far. `quarn` saves the frame.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

size_t indexCount(const DeviceLog::Draw& d) {
  std::smatch m;
  return std::regex_search(d.call, m, std::regex(R"(ic=(\d+))")) ? std::stoul(m[1]) : 0;
}

TEST(SceneBundles, LightsLevelsOctreeAndProbesReachTheFrame) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-lights", "--fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("lights: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  const DeviceLog& log = r.log;

  // Every step's frame: the shadow map (256 x 256, as the settings asked) is rendered first with the
  // caster pass of the level shown; the main pass draws that level's base pass and the spot light's pass.
  struct Step {
    const char* name;
    size_t indices;  // of the level shown: 36 the box, 6 the square
  };
  const Step steps[] = {{"lights", 36}, {"far", 6}, {"octree", 36}, {"light probes", 36}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int from = log.mark(s.name);
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> all = log.draws("", from, to);
    const std::vector<DeviceLog::Draw> casters = log.draws("scene-caster", from, to);
    const std::vector<DeviceLog::Draw> bases = log.draws("scene-lit-base", from, to);
    const std::vector<DeviceLog::Draw> spots = log.draws("scene-lit-add", from, to);
    ASSERT_EQ(casters.size(), 1U);
    ASSERT_EQ(bases.size(), 1U);
    ASSERT_EQ(spots.size(), 1U);
    EXPECT_EQ(all.size(), 3U) << "one level of the group, nothing else";
    EXPECT_NE(casters[0].pass.find("rect(0,0,256,256)"), std::string::npos) << casters[0].pass;
    EXPECT_NE(bases[0].pass.find("rect(0,0,40,30)"), std::string::npos) << bases[0].pass;
    EXPECT_EQ(spots[0].pass, bases[0].pass);
    EXPECT_EQ(all.front().shader, casters[0].shader) << "the shadow map comes first";
    EXPECT_NE(bases[0].shader.find("|QN_SHADOW_TYPE2"), std::string::npos) << bases[0].shader;
    for (const auto* d : {&casters[0], &bases[0], &spots[0]}) EXPECT_EQ(indexCount(*d), s.indices) << d->call;
  }
  for (const char* line : {
           "lights: spot at 0,0,3 range 10 angle 0.8660",  // the spot's live position: its node's
           "lights: visible level near 0",
           "lights: visible level far 1",
           "lights: octree true sees 2 level-0 true",
           "lights: probes 9 cells ",
       }) {
    EXPECT_TRUE(r.recorded.has(line)) << line << "\n" << r.recorded.out;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.recorded.out, m, std::regex(R"(lights: probes 9 cells (\d+) empty false)"))) << r.recorded.out;
  EXPECT_GT(std::stoi(m[1]), 0);

  // The same bundle on the Metal host layer, the frame saved at the end: the box the group shows near, lit, in
  // the middle of the camera's clear colour.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("lights: done")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("frame written to ")) << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  EXPECT_EQ(r.frame.height, 30U);
  const qn::test::Frame::Region drawn = r.frame.pixelsNotOf(13, 13, 26);
  ASSERT_GT(drawn.count, 0U);
  EXPECT_TRUE(drawn.filled()) << "the box's face, seen straight on";
  EXPECT_TRUE(drawn.x0 < 20 && drawn.x1 > 20) << "the box stands in the middle";
  const uint8_t* first = r.frame.rgba.data() + (size_t(drawn.y0) * r.frame.width + drawn.x0) * 4;
  EXPECT_EQ(r.frame.pixelsOf(first[0], first[1], first[2]).count, drawn.count) << "one colour over the face";
}

}  // namespace
