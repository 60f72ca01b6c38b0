/*
 * Checks the exact text the log macros hand to the sink: prefix, level filter, length limit and
 * the source position of engine errors. Each test first puts a CapturedLog in place, then logs and
 * compares complete lines, newline included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Log.h"

namespace {

// Collects log lines under a clock fixed at 09:05:03, whose single digits also show the zero
// padding. The sink keeps a pointer to this object, so it must stay where it was built.
struct CapturedLog {
  std::vector<std::string> lines;
  CapturedLog() {
    qn::setLogSink([this](qn::LogLevel, const char* line) { lines.emplace_back(line); });
    qn::setLogClock([] {
      std::tm t{};
      t.tm_hour = 9;
      t.tm_min = 5;
      t.tm_sec = 3;
      return t;
    });
  }
  // Without this a later log call would write into the destroyed vector.
  ~CapturedLog() {
    qn::setLogSink(nullptr);
    qn::setLogClock(nullptr);
  }
};

TEST(Log, LineFormatUnderInjectedClock) {
  CapturedLog cap;
  QN_LOGE("x");
  QN_LOGW("n=%d s=%s", 42, "ok");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "09:05:03 [ERROR]: x\n");
  EXPECT_EQ(cap.lines[1], "09:05:03 [WARN]: n=42 s=ok\n");
}

TEST(Log, DebugSuppressedAtDefaultLevelInfoWritten) {
  CapturedLog cap;
  ASSERT_EQ(qn::logLevel, qn::LogLevel::INFO);
  QN_LOGD("hidden %d", 1);
  QN_LOGI("shown");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0], "09:05:03 [INFO]: shown\n");
}

TEST(Log, LongMessageCutAt4092Characters) {
  CapturedLog cap;
  std::string msg(5000, 'a');
  QN_LOGI("%s", msg.c_str());
  ASSERT_EQ(cap.lines.size(), 1u);
  const std::string& line = cap.lines[0];
  // The limit of 4092 covers the 17-character prefix, so 4075 of the 5000 letters remain; the
  // newline is added after the cut and makes 4093.
  ASSERT_EQ(line.size(), 4093u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.substr(0, 17), "09:05:03 [INFO]: ");
}

TEST(Log, EngineErrorIsTwoLinesWithFileAndLine) {
  CapturedLog cap;
  QN_LOG_ERROR_AT("engine/x.cpp", 12, "bad %s", "thing");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "09:05:03 [ERROR]: [ERROR] file engine/x.cpp: line 12 \n");
  EXPECT_EQ(cap.lines[1], "09:05:03 [ERROR]: bad thing\n");
}

// __FILE__ of an engine file as this build names it (the test's own, with its place in the sources): the
// error lines give the path from the engine's directory, or from the source root for other files.
TEST(Log, EngineErrorNamesItsSourceFileWithoutTheBuildsRoot) {
  const std::string self = __FILE__;
  // Cuts the known tail off __FILE__, leaving whatever root the build used; the assertion below
  // confirms that the tail was really there.
  const std::string root = self.substr(0, self.size() - std::string("tests/base/log_test.cpp").size());
  ASSERT_EQ(root + "tests/base/log_test.cpp", self);
  struct Case {
    std::string file;
    const char* named;
  };
  // Two cases use roots other than this build's, so the engine directory must be found in the path
  // itself.
  const Case cases[] = {
      {root + "engine/3d/assets/Mesh.cpp", "3d/assets/Mesh.cpp"},
      {root + "host/metal/MTLDevice.cpp", "host/metal/MTLDevice.cpp"},
      {"/elsewhere/checkout/engine/core/scene-graph/Node.cpp", "core/scene-graph/Node.cpp"},
      {"../../engine/2d/renderer/UIMeshBuffer.cpp", "2d/renderer/UIMeshBuffer.cpp"},
      {"renderer/pipeline/Define", "renderer/pipeline/Define"},  // named by hand: as given
  };
  for (const Case& c : cases) EXPECT_STREQ(qn::sourceFileName(c.file.c_str()), c.named) << c.file;
  CapturedLog cap;
  QN_LOG_ERROR("refused %d", 7);
  ASSERT_EQ(cap.lines.size(), 2u);
  // rfind from position 0 tests for a prefix, which leaves the line number open to edits above.
  EXPECT_EQ(cap.lines[0].rfind("09:05:03 [ERROR]: [ERROR] file tests/base/log_test.cpp: line ", 0), 0u) << cap.lines[0];
  EXPECT_EQ(cap.lines[1], "09:05:03 [ERROR]: refused 7\n");  // no script running: no call site
}

}  // namespace
