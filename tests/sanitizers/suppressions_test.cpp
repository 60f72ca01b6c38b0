// The project's thread-sanitizer suppressions must not hide our own races: a native function that a script
// calls has libnode's frames below it, and a suppression matching that library (or any frame of V8's call
// path) would drop every race between a binding and the device, audio or network threads. The probe
// (tsan_probe.cpp) races a script-called function against a thread; run with the suppression file the test
// runs use, the race is reported and names the function, while the same calls ordered by a mutex are clean.
#include <gtest/gtest.h>

#include <string>

#include "support/SpawnedRun.h"

namespace {

// What scripts/test hands every test program.
const std::string kTsanOptions = "TSAN_OPTIONS=suppressions=" QUARN_SOURCE_DIR
                                 "/tests/sanitizers/tsan.supp:second_deadlock_stack=1:allocator_may_return_null=1";
constexpr int kReportExitCode = 66;  // the sanitizer's exit status after a report

qn::test::SpawnedRun runProbe(const char* mode) {
  return qn::test::spawnBounded({QUARN_TSAN_PROBE, mode}, 120, {}, {kTsanOptions});
}

TEST(ThreadSanitizerSuppressions, ARaceOfAScriptCalledFunctionIsReported) {
  const qn::test::SpawnedRun run = runProbe("race");
  ASSERT_FALSE(run.killedAtBound) << run.text;
  EXPECT_TRUE(run.has("probe race: 16 of 16 script calls wrote")) << run.text;
  // One report: the tool reports a pair of stacks once, and every round races through the same two.
  EXPECT_EQ(run.count("WARNING: ThreadSanitizer: data race"), 1U) << run.text;
  // Both sides of the race: the function the script called (with V8's frames below it) and the probe's
  // own thread.
  EXPECT_TRUE(run.has("scriptCalledWrite")) << run.text;
  EXPECT_TRUE(run.has("libnode.so")) << run.text;
  EXPECT_TRUE(run.has("threadWrite")) << run.text;
  EXPECT_EQ(run.status, kReportExitCode) << run.text;
}

TEST(ThreadSanitizerSuppressions, TheSameCallsOrderedByAMutexAreClean) {
  const qn::test::SpawnedRun run = runProbe("ordered");
  ASSERT_FALSE(run.killedAtBound) << run.text;
  EXPECT_TRUE(run.has("probe ordered: 16 of 16 script calls wrote")) << run.text;
  EXPECT_FALSE(run.has("ThreadSanitizer")) << run.text;
  EXPECT_EQ(run.status, 0) << run.text;
}

// The script's side of this race is V8's copy of the buffer (libc's memmove, called by libnode): nothing of
// ours is on that stack, so only a suppression file that leaves libnode's libc calls checked reports it.
TEST(ThreadSanitizerSuppressions, ARaceWithACopyV8MakesIsReported) {
  const qn::test::SpawnedRun run = runProbe("copy");
  ASSERT_FALSE(run.killedAtBound) << run.text;
  EXPECT_TRUE(run.has("probe copy: 16 of 16 script calls wrote")) << run.text;
  EXPECT_GE(run.count("WARNING: ThreadSanitizer: data race"), 1U) << run.text;
  EXPECT_TRUE(run.has("threadWrite")) << run.text;
  EXPECT_TRUE(run.has("libnode.so")) << run.text;
  EXPECT_EQ(run.status, kReportExitCode) << run.text;
}

}  // namespace
