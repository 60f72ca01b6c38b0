// A sub-model given another model's input assembler and shader list from script (data/scene-swap), under the
// recording host and on the Metal host layer: the frames after the swap draw the other model's square with the
// other program though that model never joined the scene and was collected; a new input assembler each frame,
// the last one let go of while its frame may still be drawn, leaves every draw whole and the run clean.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

// Where a point of the plane z = 0 lands on an 80 x 60 screen seen by the rig's camera (at (0, 1, 8), looking
// along -z, a vertical field of view of 45 degrees): pixel column and row (from the top), as fractions.
double column(double x) {
  const double halfWidth = 8 * std::tan(M_PI / 8) * 80.0 / 60.0;
  return (x / halfWidth + 1) / 2 * 80;
}
double row(double y) {
  const double halfHeight = 8 * std::tan(M_PI / 8);
  return (1 - (y - 1) / halfHeight) / 2 * 60;
}

TEST(SceneBundles, ASubModelDrawsWithTheInputAssemblerAndShadersScriptGaveIt) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-swap", "--fast --frames 40 --screen 80x60@1");
  for (const qn::test::ProgramRun* run : {&r.recorded, &r.drawn}) {
    ASSERT_EQ(run->status, 0) << run->out;
    EXPECT_TRUE(run->has("swap: own shaders 1 input assembler true")) << run->out;
    EXPECT_TRUE(run->has("swap: swapped true true")) << run->out;
    EXPECT_TRUE(run->has("swap: b collected true")) << run->out;
    EXPECT_TRUE(run->has("swap: released 11 of 11")) << run->out;
    EXPECT_TRUE(run->has("swap: done")) << run->out;
    EXPECT_TRUE(run->has("quarn: errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0")) << run->out;
  }

  // Each frame draws the square once (6 indices) with the input assembler a's sub-model holds then: its own,
  // b's from the swap on, then a new one every churn frame, the last kept for the last frame. (The recording
  // device gives its shaders no object ids, so its pipeline-state cache tells the two programs apart by
  // nothing: which program draws is seen on the Metal frame below.)
  const DeviceLog& log = r.log;
  auto assemblerOf = [&](const std::string& step) {
    const int from = log.mark(step);
    EXPECT_GE(from, 0) << step;
    if (from < 0) return std::string();
    const int to = log.nextMark(from);
    const std::vector<DeviceLog::Draw> draws = log.draws("", from, to);
    EXPECT_EQ(draws.size(), 1U) << step;
    if (draws.size() == 1) EXPECT_NE(draws[0].call.find(",ic=6,"), std::string::npos) << step << " " << draws[0].call;
    std::string bound;
    const std::string prefix = ".bindInputAssembler(";
    for (int i = from; i < to; ++i) {
      const std::string& line = log.lines[static_cast<size_t>(i)];
      const size_t at = line.find(prefix);
      if (at != std::string::npos) bound = line.substr(at + prefix.size(), line.size() - at - prefix.size() - 1);
    }
    return bound;
  };
  const std::string own = assemblerOf("own");
  const std::string theirs = assemblerOf("swap");
  ASSERT_FALSE(own.empty());
  EXPECT_NE(theirs, own);
  EXPECT_EQ(assemblerOf("dropped"), theirs) << "b collected, its input assembler draws on";
  std::vector<std::string> churned;
  for (int i = 0; i < 12; ++i) churned.push_back(assemblerOf("churn" + std::to_string(i)));
  for (size_t i = 0; i < churned.size(); ++i) {
    EXPECT_NE(churned[i], i == 0 ? theirs : churned[i - 1]) << i;
  }
  EXPECT_EQ(assemblerOf("last"), churned.back());

  // Each input assembler let go of (a's own at the swap, every churned one but the last) is deleted, and only
  // after the frame that last drew with it was presented.
  auto lastLineWith = [&](const std::string& text) {
    int found = -1;
    for (size_t i = 0; i < log.lines.size(); ++i) {
      if (log.lines[i].find(text) != std::string::npos) found = static_cast<int>(i);
    }
    return found;
  };
  std::vector<std::string> released = {own};
  released.insert(released.end(), churned.begin(), churned.end() - 1);
  for (const std::string& ia : released) {
    SCOPED_TRACE(ia);
    const int lastDraw = lastLineWith(".bindInputAssembler(" + ia + ")");
    const int deleted = lastLineWith(ia + ".delete");
    ASSERT_GE(lastDraw, 0);
    ASSERT_GT(deleted, lastDraw);
    int presented = -1;
    for (int i = lastDraw; i < deleted && presented < 0; ++i) {
      if (log.lines[static_cast<size_t>(i)] == "device.present") presented = i;
    }
    EXPECT_GE(presented, 0) << "deleted before its frame was presented";
  }

  // The last frame: b's square on the right (x from 0.5 to 2, y from 0.25 to 1.75) in b's colour, the material's
  // (1, 0.2, 0) reversed: (0, 51, 255); nothing of a's square on the left nor of a's colour.
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  const qn::test::Frame::Region drawn = r.frame.pixelsNotOf(102, 102, 102);
  const qn::test::Frame::Region square = r.frame.pixelsOf(0, 51, 255);
  EXPECT_EQ(r.frame.pixelsOf(255, 51, 0).count, 0U);
  ASSERT_TRUE(square.filled()) << square.count;
  EXPECT_EQ(square.count, drawn.count) << "the square in b's colour on the clear colour, nothing else";
  EXPECT_NEAR(square.x0, column(0.5), 1.0);
  EXPECT_NEAR(square.x1, column(2), 1.0);
  EXPECT_NEAR(square.y0, row(1.75), 1.0);
  EXPECT_NEAR(square.y1, row(0.25), 1.0);
  EXPECT_TRUE(r.drawn.has(log.passesAndDraws())) << log.passesAndDraws() << r.drawn.out;
}

}  // namespace
