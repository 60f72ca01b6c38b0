// What the log adds to the run's error count: one engine error for each error it reports, whatever the number
// of lines, printed or suppressed; nothing for warnings; nothing under engine for an error counted under a kind
// of its own, or for the lines of a failure an open report settles.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/ErrorTally.h"
#include "base/Log.h"
#include "support/LogCapture.h"

namespace {

struct Counts {
  uint64_t script, binding, engine, shader, asset;
  bool operator==(const Counts& o) const {
    return script == o.script && binding == o.binding && engine == o.engine && shader == o.shader && asset == o.asset;
  }
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "script " << c.script << ", binding " << c.binding << ", engine " << c.engine << ", shader "
            << c.shader << ", asset " << c.asset;
}

Counts countsAfter(const std::function<void()>& body) {
  qn::resetErrorCounts();
  body();
  Counts c{qn::errorCount(qn::ErrorKind::Script), qn::errorCount(qn::ErrorKind::Binding),
           qn::errorCount(qn::ErrorKind::Engine), qn::errorCount(qn::ErrorKind::Shader),
           qn::errorCount(qn::ErrorKind::Asset)};
  qn::resetErrorCounts();
  return c;
}

TEST(ErrorTally, EachErrorTheLogReportsCountsOnceUnderEngine) {
  struct Case {
    const char* what;
    std::function<void()> body;
    size_t lines;
    uint64_t engine;
  };
  const Case cases[] = {
      {"an error line", [] { QN_LOGE("broken %d", 1); }, 1, 1},
      {"a fatal line", [] { QN_LOGF("gone"); }, 1, 1},
      {"a direct error line", [] { qn::log(qn::LogLevel::ERROR, "direct"); }, 1, 1},
      {"an engine error of two lines", [] { QN_LOG_ERROR_AT("engine/x", 12, "bad %s", "thing"); }, 2, 1},
      {"a warning", [] { QN_LOGW("careful"); }, 1, 0},
      {"a note", [] { QN_LOGI("fine"); }, 1, 0},
      {"a line already counted", [] { qn::logUncounted(qn::LogLevel::ERROR, "more of it"); }, 1, 0},
      {"a further message of one error",
       [] {
         QN_LOG_ERROR_AT("engine/x", 1, "first");
         QN_LOG_ERROR_MORE_AT("engine/x", 2, "second");
       },
       4, 1},
      {"three errors", [] { for (int i = 0; i < 3; ++i) QN_LOGE("again"); }, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn::test::LogCapture log;
    const Counts n = countsAfter(c.body);
    EXPECT_EQ(log.lines().size(), c.lines);
    EXPECT_EQ(n, (Counts{0, 0, c.engine, 0, 0}));
  }
}

TEST(ErrorTally, ASuppressedErrorIsStillCounted) {
  qn::test::LogCapture log;
  qn::logLevel = qn::LogLevel::FATAL;
  const Counts n = countsAfter([] {
    QN_LOGE("unseen");
    QN_LOG_ERROR_AT("engine/x", 3, "unseen too");
    QN_LOGW("not an error");
  });
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(n, (Counts{0, 0, 2, 0, 0}));
}

TEST(ErrorTally, AnErrorOfAKindOfItsOwnIsNotAlsoAnEngineError) {
  qn::test::LogCapture log;
  const Counts n = countsAfter([] {
    QN_LOG_ERROR_AS_AT(qn::ErrorKind::Shader, "gfx/shader", 7, "GLSL compile error");
    QN_LOG_ERROR_AS_AT(qn::ErrorKind::Asset, "audio/AudioEngine", 9, "the sound file does not exist");
  });
  EXPECT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(n, (Counts{0, 0, 0, 1, 1}));
}

TEST(ErrorTally, AReportSettledByItsFailureKeepsItsLinesOutOfTheEngineCount) {
  qn::test::LogCapture log;
  // A failed call: its reasons, then the failure counted under its kind.
  EXPECT_EQ(countsAfter([] {
              qn::ErrorReport report;
              QN_LOG_ERROR_AT("bindings/x", 1, "wrong number of arguments");
              QN_LOGE("Error processing arguments");
              qn::countReportedError(qn::ErrorKind::Binding);
            }),
            (Counts{0, 1, 0, 0, 0}));
  // Errors after the failure was counted are errors of their own.
  EXPECT_EQ(countsAfter([] {
              qn::ErrorReport report;
              QN_LOGE("the uncaught error");
              qn::countReportedError(qn::ErrorKind::Script);
              QN_LOGE("the error handler's own error");
            }),
            (Counts{1, 0, 1, 0, 0}));
  // A report that closes unsettled: what it held were engine errors.
  EXPECT_EQ(countsAfter([] {
              qn::ErrorReport report;
              QN_LOGE("logged by a call that then succeeded");
              QN_LOG_ERROR_AT("engine/x", 2, "and another");
            }),
            (Counts{0, 0, 2, 0, 0}));
  // A notice settles its report with no count.
  EXPECT_EQ(countsAfter([] {
              qn::ErrorReport report;
              QN_LOG_ERROR_AT("application/QuarnApplication", 173, "handlerAddedAfterPromiseRejected");
              qn::settleReportAsNotice();
            }),
            (Counts{0, 0, 0, 0, 0}));
  // Without an open report a reported error is simply counted.
  EXPECT_EQ(countsAfter([] {
              QN_LOGE("an engine error");
              qn::countReportedError(qn::ErrorKind::Binding);
            }),
            (Counts{0, 1, 1, 0, 0}));
}

TEST(ErrorTally, NestedReportsSettleOnlyTheInnermost) {
  qn::test::LogCapture log;
  // An outer call logs an error, an inner call fails with its reason: the outer error stays an engine error
  // when the outer call succeeds, and is its failure's line when it fails.
  EXPECT_EQ(countsAfter([] {
              qn::ErrorReport outer;
              QN_LOGE("outer error");
              {
                qn::ErrorReport inner;
                QN_LOGE("inner reason");
                qn::countReportedError(qn::ErrorKind::Binding);
              }
            }),
            (Counts{0, 1, 1, 0, 0}));
  EXPECT_EQ(countsAfter([] {
              qn::ErrorReport outer;
              QN_LOGE("outer reason");
              {
                qn::ErrorReport inner;
                QN_LOGE("inner error of a call that succeeded");
              }
              qn::countReportedError(qn::ErrorKind::Binding);
            }),
            (Counts{0, 1, 0, 0, 0}));
}

TEST(ErrorTally, AReportHoldsOnlyItsOwnThreadsErrors) {
  qn::test::LogCapture log;
  const Counts n = countsAfter([] {
    qn::ErrorReport report;
    std::thread other([] { QN_LOGE("another thread's error"); });
    other.join();
    qn::countReportedError(qn::ErrorKind::Binding);
  });
  EXPECT_EQ(n, (Counts{0, 1, 1, 0, 0}));
}

}  // namespace
