#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// True once a thread blocks in a wait on s; gives up after five seconds.
bool waitForWaiter(dispatch_semaphore_t s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (dispatch_semaphore_debug_waiters(s) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}
}  // namespace

TEST(DispatchSemaphore, CountsUnitsAndTimesOutWhenEmpty) {
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  dispatch_semaphore_t s = dispatch_semaphore_create(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_FOREVER), 0);
  EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
  // Empty now: a bounded wait fails instead of blocking.
  EXPECT_NE(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)), 0);
  EXPECT_EQ(dispatch_semaphore_debug_value(s), 0);
  dispatch_semaphore_signal(s);
  EXPECT_EQ(dispatch_semaphore_debug_value(s), 1);
  EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
  dispatch_release(s);
}

TEST(DispatchSemaphore, SignalFromAnotherThreadWakesTheWaiter) {
  dispatch_semaphore_t s = dispatch_semaphore_create(0);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    EXPECT_EQ(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)), 0);
    woke = true;
  });
  // Signal only once the waiter is really blocked, so the wake-up path is the one tested.
  ASSERT_TRUE(waitForWaiter(s));
  EXPECT_EQ(dispatch_semaphore_debug_waiters(s), 1);
  EXPECT_EQ(dispatch_semaphore_signal(s), 1);  // reports that a waiter was woken
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(dispatch_semaphore_debug_value(s), 0);
  dispatch_release(s);
}

TEST(DispatchSemaphore, RetainKeepsItAliveUntilTheLastRelease) {
  dispatch_semaphore_t s = dispatch_semaphore_create(1);
  dispatch_retain(s);
  dispatch_release(s);
  // Still usable after one of two releases (asan would flag a freed semaphore here).
  EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
  dispatch_release(s);
}

TEST(DispatchTime, ForeverStaysForeverAndDeltasMoveForward) {
  EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, 5), DISPATCH_TIME_FOREVER);
  dispatch_time_t a = dispatch_time(DISPATCH_TIME_NOW, 0);
  dispatch_time_t b = dispatch_time(a, NSEC_PER_SEC);
  EXPECT_EQ(b - a, static_cast<uint64_t>(NSEC_PER_SEC));
  EXPECT_LT(dispatch_time(a, -NSEC_PER_MSEC), a);
}

TEST(DispatchSemaphore, OwnerMaySignalAndReleaseWhileAWaiterWakes) {
  // The engine's semaphore wrapper signals its count and releases at once; the woken waiter must not touch
  // freed memory (asan checks this run).
  for (int round = 0; round < 50; ++round) {
    dispatch_semaphore_t s = dispatch_semaphore_create(0);
    std::atomic<long> result{-2};
    std::thread waiter([&] { result = dispatch_semaphore_wait(s, DISPATCH_TIME_FOREVER); });
    // Only once it really waits: calling wait on a released semaphore would be the caller's fault.
    ASSERT_TRUE(waitForWaiter(s));
    dispatch_semaphore_signal(s);
    dispatch_release(s);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
  }
}
