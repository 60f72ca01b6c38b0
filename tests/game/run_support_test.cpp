// The host program's own pieces: the run report the game application fills in, and the watchdog thread
// that keeps the run's real-time deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/ErrorTally.h"
#include "game/HostRender.h"
#include "game/RunReport.h"
#include "game/RunWatchdog.h"

namespace {

using qn::game::RunReport;
using qn::game::RunWatchdog;

TEST(RunReport, AStartUpFailureCarriesTheFirstErrorOfItsScript) {
  RunReport report;
  std::vector<RunReport::StartupFailure> seen;
  report.setStartupFailureHandler([&](const RunReport::StartupFailure& f) { seen.push_back(f); });

  report.scriptErrorReported("a.js:0:0", "Uncaught Error: before", "");  // not during a start-up script
  report.startupScriptBegins("main.js");
  EXPECT_EQ(report.currentStartupScript(), "main.js");
  report.scriptErrorReported("(see stack)", "Uncaught Error: first", " - [0]boom@main.js:3:9\n - [1]anonymous@main.js:5:1");
  report.scriptErrorReported("(see stack)", "Uncaught Error: second", " - [0]x@main.js:9:1");
  report.startupScriptEnded("main.js", false, false);
  EXPECT_EQ(report.currentStartupScript(), "");

  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].script, "main.js");
  EXPECT_EQ(seen[0].reason, "Uncaught Error: first (main.js:3:9)");
  EXPECT_EQ(report.startupFailures().size(), 1U);
  EXPECT_EQ(report.scriptErrors(), 3U);
}

TEST(RunReport, EmptyAndSuccessfulScriptsAreNoFailures) {
  RunReport report;
  int failures = 0;
  report.setStartupFailureHandler([&](const RunReport::StartupFailure&) { ++failures; });
  report.startupScriptBegins("jsb-adapter/web-adapter.js");
  report.startupScriptEnded("jsb-adapter/web-adapter.js", false, true);  // empty: nothing to run
  report.startupScriptBegins("main.js");
  report.startupScriptEnded("main.js", true, false);
  EXPECT_EQ(failures, 0);
  // A failure without a reported error (stopped, unreadable) still says where to look.
  report.startupScriptBegins("main.js");
  report.startupScriptEnded("main.js", false, false);
  ASSERT_EQ(failures, 1);
  EXPECT_NE(report.startupFailures()[0].reason.find("see the log above"), std::string::npos);
}

TEST(RunReport, APositionPlacesAFailureWhoseReportHasNone) {
  RunReport report;
  report.startupScriptBegins("main.js");
  report.scriptErrorReported("main.js:0:0", "Uncaught SyntaxError: Unexpected token ';'", "");
  report.startupScriptEnded("main.js", false, false, "main.js:2:11");
  // A reason that has its place from the stack keeps it.
  report.startupScriptBegins("b.js");
  report.scriptErrorReported("(see stack)", "Uncaught Error: x", " - [0]f@b.js:1:7");
  report.startupScriptEnded("b.js", false, false, "b.js:9:9");
  ASSERT_EQ(report.startupFailures().size(), 2U);
  EXPECT_EQ(report.startupFailures()[0].reason, "Uncaught SyntaxError: Unexpected token ';' (main.js:2:11)");
  EXPECT_EQ(report.startupFailures()[1].reason, "Uncaught Error: x (b.js:1:7)");
}

TEST(RunReport, PromiseNoticesAreNotCountedAsErrors) {
  RunReport report;
  struct Case {
    const char* location;
    const char* message;
    uint64_t counted;
  };
  const Case cases[] = {
      {"", "unhandledRejectedPromise", 1},
      {"", "handlerAddedAfterPromiseRejected", 0},
      {"", "rejectAfterPromiseResolved", 0},
      {"", "resolveAfterPromiseResolved", 0},
      {"main.js:0:0", "Uncaught SyntaxError: Unexpected token ';'", 1},
      {"", "is heap out of memory: true", 1},
  };
  uint64_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    report.scriptErrorReported(c.location, c.message, "");
    expected += c.counted;
    EXPECT_EQ(report.scriptErrors(), expected);
  }
}

// The run's tally by kind: the summary's counts line, the same in words for --fail-on-error, and a missing
// hook counted once per VM with every call it missed.
TEST(RunReport, CountsEveryKindAndEachMissingHookOncePerVm) {
  qn::resetErrorCounts();
  EXPECT_EQ(RunReport::countsByKind(), "script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0");
  EXPECT_EQ(RunReport::describeCounts(), "");
  EXPECT_EQ(RunReport::errors(), 0U);
  qn::countError(qn::ErrorKind::Binding);
  qn::countError(qn::ErrorKind::Binding);
  qn::countError(qn::ErrorKind::Shader);
  EXPECT_EQ(RunReport::describeCounts(), "2 failed binding calls and 1 shader compile error");
  qn::countError(qn::ErrorKind::Asset);
  EXPECT_EQ(RunReport::describeCounts(), "2 failed binding calls, 1 shader compile error and 1 asset load failure");

  EXPECT_TRUE(qn::noteMissingHook("_onA", 1));
  EXPECT_FALSE(qn::noteMissingHook("_onA", 1));  // the same VM: counted, not reported again
  EXPECT_TRUE(qn::noteMissingHook("_onA", 2));   // a restarted VM reports it once more
  EXPECT_TRUE(qn::noteMissingHook("_onB", 2));
  EXPECT_EQ(qn::errorCount(qn::ErrorKind::MissingHook), 3U);
  EXPECT_EQ(RunReport::missingHookLines(), (std::vector<std::string>{"_onA: 3 calls", "_onB: 1 call"}));
  EXPECT_EQ(RunReport::countsByKind(), "script 0, binding 2, engine 0, shader 1, asset 1, missing hook 3");
  EXPECT_EQ(RunReport::errors(), 7U);

  qn::resetErrorCounts();
  EXPECT_EQ(RunReport::errors(), 0U);
  EXPECT_TRUE(RunReport::missingHookLines().empty());
}

TEST(RunReport, DescribeAddsTheTopFrameOnly) {
  EXPECT_EQ(RunReport::describe("Uncaught Error: x", " - [0]f@src/a.js:1:2\n - [1]g@b.js:3:4"),
            "Uncaught Error: x (src/a.js:1:2)");
  EXPECT_EQ(RunReport::describe("Uncaught SyntaxError: y", ""), "Uncaught SyntaxError: y");
  EXPECT_EQ(RunReport::describe("m", "garbage"), "m");
  EXPECT_EQ(RunReport::describe(nullptr, nullptr), "");
}

// Records which slots fired, in order, and lets the test wait for a count with a bound.
struct Fired {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  RunWatchdog::Handler make(int slot) {
    return [this, slot] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(slot);
      cv.notify_all();
    };
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() >= n; });
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
};

TEST(RunWatchdog, DeadlinesFireOnceInTimeOrderAndDisarmedOnesNever) {
  Fired fired;
  RunWatchdog dog;
  dog.arm(0, 0.08, fired.make(0));
  dog.arm(1, 0.01, fired.make(1));
  dog.arm(2, 0.02, fired.make(2));
  dog.disarm(2);
  dog.arm(3, 3600, fired.make(3));
  dog.arm(3, 0.04, fired.make(30));  // re-armed: replaces the far deadline
  ASSERT_TRUE(fired.waitFor(3));
  EXPECT_EQ(fired.snapshot(), (std::vector<int>{1, 30, 0}));
}

TEST(RunWatchdog, AHandlerMayArmTheNextDeadline) {
  Fired fired;
  RunWatchdog dog;
  dog.arm(0, 0.01, [&] {
    fired.make(0)();
    dog.arm(1, 0.01, fired.make(1));
  });
  ASSERT_TRUE(fired.waitFor(2));
  EXPECT_EQ(fired.snapshot(), (std::vector<int>{0, 1}));
}

TEST(RunWatchdog, StoppingDropsWhatIsStillArmed) {
  Fired fired;
  {
    RunWatchdog dog;
    dog.arm(0, 3600, fired.make(0));
    dog.stop();
    dog.arm(1, 0.0, fired.make(1));  // after the stop: ignored
  }  // the destructor does not wait for the hour
  EXPECT_TRUE(fired.snapshot().empty());
}

}  // namespace

// The gpu line of a run: draws and dispatches executed, not executed (saying how many of those the device
// refused) and (when the layer only recorded) recorded only.
TEST(HostGpuLine, CountsWhatRanApartFromWhatDidNot) {
  struct Case {
    qn::game::HostGpuCounts counts;
    const char* line;
    uint64_t notExecuted;
  } cases[] = {
      {{12, 6, 18, 18, 0, 0, 0, 0},
       "quarn: gpu: 12 command buffers, 6 render passes, 18 draws (18 executed, 0 not executed), 0 dispatches "
       "(0 executed, 0 not executed)",
       0},
      {{8, 10, 20, 17, 3, 5, 2, 3},
       "quarn: gpu: 8 command buffers, 10 render passes, 20 draws (17 executed, 3 not executed), 5 dispatches "
       "(2 executed, 3 not executed)",
       6},
      {{4, 2, 9, 0, 2, 3, 0, 1},
       "quarn: gpu: 4 command buffers, 2 render passes, 9 draws (0 executed, 2 not executed, 7 recorded only), 3 "
       "dispatches (0 executed, 1 not executed, 2 recorded only)",
       3},
      {{4, 2, 6, 3, 3, 2, 0, 2, 2, 1},
       "quarn: gpu: 4 command buffers, 2 render passes, 6 draws (3 executed, 3 not executed: 2 refused by the device), "
       "2 dispatches (0 executed, 2 not executed: 1 refused by the device)",
       5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qn::game::hostGpuLine(c.counts), c.line);
    EXPECT_EQ(c.counts.notExecuted(), c.notExecuted);
  }
}
