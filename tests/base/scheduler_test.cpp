/*
 * Drives qn::Scheduler by hand with chosen update steps and checks which callbacks run, with what
 * step and in what order. A timer is addressed by a target pointer plus a string key, and the
 * first update after scheduling only starts its clock, so a test that expects a fire calls update
 * at least twice. Functions queued with performFunctionInEngineThread run inside update, after the
 * timers. Each test builds its own Scheduler, so no timer carries over to the next test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"

namespace {

using qn::Scheduler;

struct Fires {
  std::vector<float> steps;
  // The callback holds a pointer to this object, so a Fires must stay in place while a scheduler
  // can still call it.
  qn::SchedulerFunc fn() {
    return [this](float dt) { steps.push_back(dt); };
  }
};

// Only the addresses matter, as timer identities. Nothing is ever scheduled on targetC, so it
// serves as an unknown target.
int targetA;
int targetB;
int targetC;

TEST(Scheduler, IntervalRepeatForever) {
  Scheduler s;
  Fires f;
  s.scheduleForever(f.fn(), &targetA, 0.5F, false, "t");
  s.update(1.0F);  // first update only starts the clock
  EXPECT_TRUE(f.steps.empty());
  s.update(1.2F);
  EXPECT_EQ(f.steps, (std::vector<float>{0.5F, 0.5F}));
  s.update(0.3F);  // 0.2 carried + 0.3 = 0.5
  EXPECT_EQ(f.steps.size(), 3u);
}

TEST(Scheduler, TimingTable) {
  struct Case {
    const char* name;
    float interval;
    uint32_t repeat;
    float delay;
    std::vector<float> dts;            // the first update only starts the clock
    std::vector<float> expectedSteps;  // what the callback receives
    bool scheduledAfter;
  };
  // A timer fires repeat + 1 times, so repeat 2 gives three steps even within one frame of 10. A
  // delay replaces the first interval: with delay 2, 1.5 + 0.5 reaches 2.0 and fires with 2, then
  // 1.0 more fires with 1. With a non-zero interval the overshoot is not reported: 0.6 + 0.6
  // passes 1.0 to the callback, not 1.2.
  const std::vector<Case> cases = {
      {"interval 0 fires once per update with accumulated time", 0.0F, Scheduler::REPEAT_FOREVER, 0.0F,
       {0.1F, 0.25F, 0.5F}, {0.25F, 0.5F}, true},
      {"repeat 0 fires once then is cancelled", 1.0F, 0, 0.0F, {0.0F, 0.6F, 0.6F, 5.0F}, {1.0F}, false},
      {"delay 2 repeat 1 fires with 2 then 1", 1.0F, 1, 2.0F, {0.0F, 1.5F, 0.5F, 1.0F, 3.0F}, {2.0F, 1.0F}, false},
      {"repeat 2 in one long frame", 0.5F, 2, 0.0F, {0.0F, 10.0F}, {0.5F, 0.5F, 0.5F}, false},
      {"delay not reached", 1.0F, 3, 5.0F, {0.0F, 4.0F}, {}, true},
      {"delay then several intervals in one frame", 1.0F, Scheduler::REPEAT_FOREVER, 1.0F, {0.0F, 3.5F},
       {1.0F, 1.0F, 1.0F}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scheduler s;
    Fires f;
    s.schedule(f.fn(), &targetA, c.interval, c.repeat, c.delay, false, "k");
    for (float dt : c.dts) s.update(dt);
    EXPECT_EQ(f.steps, c.expectedSteps);
    EXPECT_EQ(s.isScheduled("k", &targetA), c.scheduledAfter);
    EXPECT_EQ(s.getTargetCount(), c.scheduledAfter ? 1u : 0u);
  }
}

TEST(Scheduler, RescheduleSameKeyOnlyChangesInterval) {
  Scheduler s;
  Fires first;
  Fires second;
  s.scheduleForever(first.fn(), &targetA, 1.0F, false, "k");
  // The key exists already, so the new callback and delay are dropped: 0.5 yields two fires of
  // 0.25, where a delay of 3 would have allowed none.
  s.schedule(second.fn(), &targetA, 0.25F, 5, 3.0F, false, "k");
  s.update(0.0F);
  s.update(0.5F);
  EXPECT_EQ(first.steps, (std::vector<float>{0.25F, 0.25F}));  // old callback, new interval, no delay
  EXPECT_TRUE(second.steps.empty());
}

TEST(Scheduler, PausedTargetNeverAdvancesAndKeepsItsState) {
  Scheduler s;
  Fires f;
  s.scheduleForever(f.fn(), &targetA, 0.1F, true, "a");
  // Pausing belongs to the target, so passing false with a second key does not resume it.
  s.scheduleForever(f.fn(), &targetA, 0.1F, false, "b");  // the entry stays paused
  for (int i = 0; i < 5; ++i) s.update(1.0F);
  EXPECT_TRUE(f.steps.empty());
}

TEST(Scheduler, CallbackUnschedulingItselfStaysAliveAndNextTimerStillRuns) {
  Scheduler s;
  std::vector<std::string> calls;
  s.scheduleForever(
      [&](float) {
        calls.emplace_back("self");
        // The scheduler has to keep this callable alive until it returns, although its timer is
        // already unscheduled.
        s.unschedule("self", &targetA);
      },
      &targetA, 0.1F, false, "self");
  s.scheduleForever([&](float) { calls.emplace_back("next"); }, &targetA, 1.0F, false, "next");
  s.update(0.0F);
  s.update(1.0F);  // "self" could fire ten times; it stops after unscheduling itself
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "next"}));
  EXPECT_FALSE(s.isScheduled("self", &targetA));
  EXPECT_TRUE(s.isScheduled("next", &targetA));

  // The last timer of a target removing itself: the entry goes at the end of its turn.
  Scheduler s2;
  int n = 0;
  s2.scheduleForever(
      [&](float) {
        ++n;
        s2.unschedule("only", &targetB);
      },
      &targetB, 0.0F, false, "only");
  s2.update(0.0F);
  s2.update(0.1F);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(s2.getTargetCount(), 0u);
}

TEST(Scheduler, UnscheduleAllForOwnTargetStopsTheFiringLoop) {
  Scheduler s;
  int fired = 0;
  int other = 0;
  s.scheduleForever(
      [&](float) {
        // The call below removes both timers of the target, including the one now firing. "b" is
        // due in the same update but comes after "a", so it must not run at all.
        ++fired;
        s.unscheduleAllForTarget(&targetA);
      },
      &targetA, 0.1F, false, "a");
  s.scheduleForever([&](float) { ++other; }, &targetA, 0.1F, false, "b");
  s.update(0.0F);
  s.update(1.0F);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(s.getTargetCount(), 0u);
}

TEST(Scheduler, CallbacksMayScheduleAndUnscheduleOtherTargets) {
  // Many targets so that adding more during update forces the table to rehash.
  Scheduler s;
  constexpr size_t kTargets = 64;
  std::vector<int> targets(kTargets);
  std::vector<int> fireCount(kTargets, 0);
  int created = 0;
  for (size_t i = 0; i < kTargets; ++i) {
    s.scheduleForever(
        [&, i](float) {
          ++fireCount[i];
          // Only target i removes target i + 1, which may or may not have had its turn yet.
          s.unscheduleAllForTarget(&targets[(i + 1) % kTargets]);
          for (int k = 0; k < 8; ++k) {
            auto* fresh = new int(0);
            ++created;
            s.scheduleForever([fresh](float) { ++*fresh; }, fresh, 0.0F, false, "fresh");
            // Freeing waits for the queue, which runs after the timers, and unscheduling comes
            // first because the timer callback writes through fresh. The pointer is captured by
            // value since the local is gone by then.
            s.performFunctionInEngineThread([&s, fresh] {
              s.unscheduleAllForTarget(fresh);
              delete fresh;
            });
          }
        },
        &targets[i], 0.0F, false, "k");
  }
  s.update(0.0F);
  s.update(0.1F);
  int fired = 0;
  for (size_t i = 0; i < kTargets; ++i) {
    EXPECT_LE(fireCount[i], 1) << i;
    fired += fireCount[i];
    // A target that fired removed its neighbour; one that did not fire was removed before its turn.
    if (fireCount[i] == 1) {
      EXPECT_FALSE(s.isScheduled("k", &targets[(i + 1) % kTargets])) << i;
    } else {
      EXPECT_FALSE(s.isScheduled("k", &targets[i])) << i;
    }
  }
  EXPECT_GT(fired, 0);
  EXPECT_EQ(created, fired * 8);
  size_t remaining = 0;
  for (auto& t : targets) remaining += s.isScheduled("k", &t) ? 1 : 0;
  // Each fire removes one distinct neighbour, so removals equal fires whatever the visiting order.
  // In index order 0 removes 1, 2 removes 3 and so on: 32 fire, 32 remain and 256 fresh timers are
  // created.
  EXPECT_EQ(remaining, kTargets - static_cast<size_t>(fired));
  EXPECT_EQ(s.getTargetCount(), remaining);  // the fresh ones were removed by the queued functions
}

TEST(Scheduler, UnscheduleEdgeCasesDoNothing) {
  Scheduler s;
  Fires f;
  s.scheduleForever(f.fn(), &targetA, 0.1F, false, "k");
  s.unschedule("", &targetA);
  s.unschedule("k", nullptr);
  s.unschedule("missing", &targetA);
  s.unschedule("k", &targetC);
  s.unscheduleAllForTarget(nullptr);
  s.unscheduleAllForTarget(&targetC);
  EXPECT_TRUE(s.isScheduled("k", &targetA));
  s.unscheduleAll();
  EXPECT_EQ(s.getTargetCount(), 0u);
}

TEST(Scheduler, FunctionsRunAfterTimersAndNewOnesWaitForNextUpdate) {
  Scheduler s;
  std::vector<std::string> order;
  s.scheduleForever([&](float) { order.emplace_back("timer"); }, &targetA, 0.0F, false, "t");
  s.update(0.0F);
  order.clear();
  std::thread worker([&] { s.performFunctionInEngineThread([&] { order.emplace_back("posted"); }); });
  // Joining here fixes the queue order, so "posted" comes before "outer". The posted function
  // itself runs in update on this thread, which is why order needs no lock.
  worker.join();
  s.performFunctionInEngineThread([&] {
    order.emplace_back("outer");
    s.performFunctionInEngineThread([&] { order.emplace_back("inner"); });
  });
  s.performFunctionInEngineThread(nullptr);  // ignored
  s.update(0.1F);
  EXPECT_EQ(order, (std::vector<std::string>{"timer", "posted", "outer"}));
  order.clear();
  s.update(0.1F);
  EXPECT_EQ(order, (std::vector<std::string>{"timer", "inner"}));

  s.performFunctionInEngineThread([&] { order.emplace_back("dropped"); });
  s.removeAllFunctionsToBePerformedInEngineThread();
  order.clear();
  s.update(0.1F);
  EXPECT_EQ(order, std::vector<std::string>{"timer"});
}

TEST(Scheduler, ManyThreadsPostingConcurrently) {
  Scheduler s;
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) s.performFunctionInEngineThread([&] { ran.fetch_add(1); });
    });
  }
  int updates = 0;
  // Updates overlap with the posting on purpose. The cap ends the loop if a function gets lost, so
  // the test fails instead of hanging.
  while (ran.load() < 2000 && updates < 1000000) {
    s.update(0.016F);
    ++updates;
  }
  // After the join no more posts can arrive, so one last update drains whatever the loop left
  // behind.
  for (auto& th : threads) th.join();
  s.update(0.016F);
  EXPECT_EQ(ran.load(), 2000);
}

}  // namespace
