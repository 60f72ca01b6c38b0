// The tests' log capture: what its readers return under each option, what it changes while it lives and
// restores after, and lines from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "support/LogCapture.h"

namespace {

using qn::LogLevel;
using qn::test::LogCapture;

// With default options the kept line is the bare message, so lines() and messages() agree, and a
// debug line under the level floor leaves no entry at all.
TEST(LogCapture, KeepsMessagesAndLevelsByDefault) {
  LogCapture log;
  QN_LOGW("first %d", 1);
  QN_LOGE("second: x");
  QN_LOGD("below the floor");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"first 1", "second: x"}));
  EXPECT_EQ(log.messages(), log.lines());
  EXPECT_EQ(log.levels(), (std::vector<LogLevel>{LogLevel::WARN, LogLevel::ERROR}));
  ASSERT_EQ(log.entries().size(), 2U);
  EXPECT_EQ(log.entries()[1].level, LogLevel::ERROR);
  EXPECT_EQ(log.entries()[1].text, "second: x");
  EXPECT_EQ(log.joined(), "first 1\nsecond: x\n");
  EXPECT_EQ(log.message(0), "first 1");
  EXPECT_EQ(log.level(1), LogLevel::ERROR);
  // Two entries give indexes 0 and 1; an index past the end throws instead of returning an empty
  // text.
  EXPECT_THROW(log.message(2), std::out_of_range);
}

// Runs the same three log calls with bare messages and with whole lines under a fixed noon clock.
// The searched words do not occur in the line prefix, so the finders must give the same indexes
// both times.
TEST(LogCapture, FindersMatchTheKeptText) {
  struct Case {
    const char* what;
    LogCapture::Options options;
    std::string firstLine;
  } cases[] = {
      {"messages", LogCapture::Options{}, "alpha beta"},
      {"whole lines", LogCapture::noonLines(), "12:00:00 [INFO]: alpha beta\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log{c.options};
    QN_LOGI("alpha beta");
    QN_LOGW("beta gamma");
    QN_LOGE("delta");
    EXPECT_EQ(log.lines()[0], c.firstLine);
    EXPECT_EQ(log.size(), 3U);
    EXPECT_EQ(log.find("beta"), 0);
    // The second argument is the first index looked at, itself included: from 1 the search finds
    // "beta gamma", from 2 only "delta" is left and the result is -1.
    EXPECT_EQ(log.find("beta", 1), 1);
    EXPECT_EQ(log.find("beta", 2), -1);
    EXPECT_EQ(log.find("omega"), -1);
    EXPECT_EQ(log.count("beta"), 2U);
    EXPECT_TRUE(log.contains("gamma"));
    EXPECT_EQ(log.lineWith("gamma"), log.lines()[1]);
    EXPECT_EQ(log.lineWith("omega"), "");
    EXPECT_TRUE(log.hasLine(c.firstLine));
    // hasLine compares the whole kept line, where contains accepts a part of it.
    EXPECT_FALSE(log.hasLine("alpha"));
    // Message readers ignore the option.
    EXPECT_EQ(log.message(0), "alpha beta");
    EXPECT_TRUE(log.hasMessage("delta"));
    EXPECT_FALSE(log.hasMessage("delt"));
    EXPECT_EQ(log.findPrefix("beta"), 1);
    EXPECT_EQ(log.findPrefix("gamma"), -1);
    EXPECT_TRUE(log.has("WARN", "beta gamma"));
    EXPECT_FALSE(log.has("ERROR", "beta gamma"));
    log.clear();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(log.find("beta"), -1);
  }
}

TEST(LogCapture, WholeLinesKeepThePrefixAndTheNewline) {
  LogCapture log{LogCapture::wholeLines()};
  QN_LOGE("x");
  ASSERT_EQ(log.size(), 1U);
  const std::string line = log.lines()[0];
  // "hh:mm:ss [ERROR]: x\n" from whatever clock is in force.
  ASSERT_EQ(line.size(), 20U) << line;
  // The clock takes 8 characters and this tail 12, which gives the 20 above. The digits are left
  // unchecked because the real time varies.
  EXPECT_EQ(line.substr(8), " [ERROR]: x\n");
  EXPECT_EQ(line[2], ':');
  EXPECT_EQ(log.joined(), line);
  EXPECT_EQ(log.message(0), "x");
}

TEST(LogCapture, TheLevelFloorHoldsWhileItLivesAndTheLevelComesBack) {
  const LogLevel before = qn::logLevel;
  // If the level were DEBUG already, the checks below could not tell a changed level from an
  // untouched one.
  ASSERT_NE(before, LogLevel::DEBUG);
  {
    LogCapture log{LogCapture::downTo(LogLevel::DEBUG)};
    EXPECT_EQ(qn::logLevel, LogLevel::DEBUG);
    QN_LOGD("seen");
    EXPECT_EQ(log.entries().at(0).level, LogLevel::DEBUG);
    EXPECT_EQ(log.entries().at(0).text, "seen");
  }
  EXPECT_EQ(qn::logLevel, before);
  {
    LogCapture log;  // a level the test sets itself goes with the capture
    qn::logLevel = LogLevel::FATAL;
  }
  EXPECT_EQ(qn::logLevel, before);
}

// Four threads write while this one reads, so the capture has to guard its entries against both.
TEST(LogCapture, LinesFromSeveralThreadsAreAllKeptWhileTheTestReads) {
  LogCapture log{LogCapture::wholeLines()};
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &finished] {
      for (int i = 0; i < kLines; ++i) QN_LOGI("thread %d line %d", t, i);
      // Counted after the thread's last line, so the reading loop ends only when all lines have
      // been written.
      ++finished;
    });
  }
  // Readers run while the threads write.
  size_t seen = 0;
  while (finished.load() < kThreads) {
    const size_t now = log.size();
    // Nothing clears the capture here, so its size may grow or stand still between two reads but
    // not shrink.
    EXPECT_GE(now, seen);
    seen = now;
    (void)log.find("line 199");
    (void)log.lines();
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(log.size(), static_cast<size_t>(kThreads * kLines));
  // The space after the number ends it, so the search matches that thread's number as a whole.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(log.count("thread " + std::to_string(t) + " "), size_t{kLines});
}

}  // namespace
