// The host loop: UIApplicationMain, the main queue, display-link pacing and frame limits.
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UIKitSupport.h"
#include "base/Log.h"
#include "base/threading/EngineWork.h"

using namespace qn::test;
using qn::IntrusivePtr;
using qn::host::MainQueue;
using qn::host::RunLoop;
using qn::host::UIHost;
using qn::host::UIHostConfig;

namespace {

// A limit of 0 is used where the test ends the run itself, through the time bound of runUntil or
// through UIHost::terminate().
UIHostConfig fastConfig(uint64_t frameLimit = 0) {
  UIHostConfig c;
  c.fastMode = true;
  c.frameLimit = frameLimit;
  return c;
}

// Starts a display link in didFinishLaunching that records its timestamps.
void launchWithLink(std::vector<double>* stamps, long preferredFps = 0) {
  // The lambda keeps the bare pointer to the caller's vector, so that vector must outlive the run.
  // The delegate holds the link, which keeps it reachable after launch.
  RecordingDelegate::onLaunch = [stamps, preferredFps](RecordingDelegate* d) {
    d->buildWindow();
    d->link = CADisplayLink::displayLinkWithTarget_selector([stamps](CADisplayLink* l) { stamps->push_back(l->timestamp()); });
    // The rate is set before the link is attached, so it already holds for the first gap. The
    // default of 0 gives one frame per refresh.
    d->link->setPreferredFramesPerSecond(preferredFps);
    d->link->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
  };
}

}  // namespace

// Both refusals come before a delegate is asked anything: main returns 1, logs one error for each
// call and leaves no application object behind.
TEST_F(UIKitTest, MainRefusesUnknownDelegateAndPrincipalClasses) {
  std::vector<std::string> errors;
  // The sink writes into a local vector by reference, so it must be taken out again before that
  // vector goes away.
  qn::setLogSink([&](qn::LogLevel level, const char* line) {
    if (level == qn::LogLevel::ERROR) errors.push_back(line);
  });
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "NoSuchDelegate"), 1);
  EXPECT_EQ(UIApplicationMain(0, nullptr, "MyApplication", "RecordingDelegate"), 1);
  qn::setLogSink(nullptr);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("NoSuchDelegate"), std::string::npos);
  EXPECT_EQ(UIApplication::sharedApplication(), nullptr);
}

// With a limit of 5 the run ends by itself after the fifth frame and still goes through
// willTerminate, so main returns 0.
TEST_F(UIKitTest, MainRunsTheLifeCycleUntilTheFrameLimit) {
  UIHost::configure(fastConfig(5));
  std::vector<double> stamps;
  launchWithLink(&stamps);
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willTerminate"}));
  EXPECT_EQ(stamps.size(), 5u);
  EXPECT_EQ(UIHost::framesDelivered(), 5u);
  EXPECT_TRUE(UIHost::isTerminated());
  // Ending at the frame limit does not send the application to the background first: the object is
  // still there and still reads as active.
  EXPECT_EQ(UIApplication::sharedApplication()->applicationState(), UIApplicationStateActive);
  // A second launch in the same process is refused.
  EXPECT_FALSE(UIHost::launch("RecordingDelegate"));
}

TEST_F(UIKitTest, FirstFrameComesOnlyAfterLaunchReturns) {
  UIHost::configure(fastConfig(1));
  // The flag is true just while the launch callback runs, and the frame callback copies it. A
  // frame fired from inside addToRunLoop would therefore copy true.
  bool launching = false;
  bool tickedDuringLaunch = false;
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    launching = true;
    d->buildWindow();
    d->link = CADisplayLink::displayLinkWithTarget_selector([&](CADisplayLink*) { tickedDuringLaunch = launching; });
    d->link->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
    launching = false;
  };
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  // Without this count the check below would also pass if no frame had come at all.
  EXPECT_EQ(UIHost::framesDelivered(), 1u);
  EXPECT_FALSE(tickedDuringLaunch);
}

TEST_F(UIKitTest, MainQueueRunsWorkFromOtherThreadsOnTheMainThreadInOrder) {
  std::vector<int> order;
  // The counter is atomic because it exists for the case where a block runs off the main thread.
  // The order vector is plain, since the blocks are expected to run one after another in the
  // drain.
  std::atomic<int> offMain{0};
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      MainQueue::async([&order, &offMain, i] {
        if (!UIHost::isMainThread()) ++offMain;
        order.push_back(i);
      });
    }
  });
  // Joining first puts all 100 blocks in the queue before the next one is added, which makes the
  // order and the drain count below exact.
  producer.join();
  // Work queued while draining waits for the next drain.
  MainQueue::async([&] { MainQueue::async([&] { order.push_back(1000); }); });
  // 100 blocks from the producer and the outer block make 101. The inner block is queued during
  // this drain, so it is left pending and the order still has 100 entries.
  EXPECT_EQ(MainQueue::drain(), 101u);
  EXPECT_EQ(order.size(), 100u);
  EXPECT_EQ(MainQueue::pending(), 1u);
  // runUntil serves the main queue while it waits, so the block left over runs here without
  // another call to drain.
  EXPECT_TRUE(UIHost::runUntil([&] { return order.size() == 101; }, 5.0));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.back(), 1000);
  EXPECT_EQ(offMain.load(), 0);
}

TEST_F(UIKitTest, RunUntilWaitsForLateWorkAndGivesUpAtItsBound) {
  std::atomic<bool> done{false};
  // The flag is set by a block in the main queue, not by the worker itself, so it can turn true
  // just when runUntil serves that queue, be it queued before or during the wait.
  std::thread worker([&] { MainQueue::async([&] { done = true; }); });
  EXPECT_TRUE(UIHost::runUntil([&] { return done.load(); }, 5.0));
  worker.join();
  // A condition that never holds makes runUntil return false after its 0.02 s. Later tests use
  // this to show that nothing more happens.
  EXPECT_FALSE(UIHost::runUntil([] { return false; }, 0.02));
}

// This test starts no display link and queues no work, so the idle timeout is what ends the run.
// It ends in the normal way, with willTerminate.
TEST_F(UIKitTest, IdleRunEndsAfterTheIdleTimeout) {
  UIHostConfig c;
  c.idleTimeout = 0.01;
  UIHost::configure(c);
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  EXPECT_EQ(calls.back(), "willTerminate");
}

TEST_F(UIKitTest, DisplayLinkPacesAtTheRefreshGridInFastMode) {
  struct Case {
    long preferred;
    // This is 60 / preferred rounded to a whole number, and at least 1: 45 gives 1.33 and so 1, 40
    // gives 1.5 and so 2, 20 gives 3. A preferred rate of 0 means each refresh.
    int refreshesPerFrame;
  };
  // The rate is the nearest whole divisor of the display's 60 Hz, never above it.
  const Case cases[] = {{0, 1}, {60, 1}, {120, 1}, {45, 1}, {30, 2}, {40, 2}, {20, 3}, {1, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    // A second launch in one process is refused, so each case needs a reset. The delegate class is
    // then registered anew, because main returns 1 for a name it does not know.
    UIHost::reset();
    UIApplicationRegisterDelegateClass("RecordingDelegate",
                                       [] { return IntrusivePtr<UIApplicationDelegate>(new RecordingDelegate()); });
    UIHost::configure(fastConfig(4));
    std::vector<double> stamps;
    launchWithLink(&stamps, c.preferred);
    EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
    ASSERT_EQ(stamps.size(), 4u);
    // The gaps are exact multiples of one refresh: a rate of 20 gives 3 / 60 = 0.05 s, and a rate
    // of 1 gives a whole second.
    for (size_t i = 1; i < stamps.size(); ++i) {
      EXPECT_NEAR(stamps[i] - stamps[i - 1], c.refreshesPerFrame / 60.0, 1e-9);
    }
    // The getter returns the rate that was asked for, not the one in effect: 45 stays 45 although
    // the link runs at 60.
    EXPECT_EQ(RecordingDelegate::current->link->preferredFramesPerSecond(), c.preferred);
  }
}

TEST_F(UIKitTest, DisplayLinkTimestampsAndRateChangesWhileRunning) {
  UIHost::configure(fastConfig(6));
  std::vector<double> stamps;
  std::vector<double> targets;
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    d->buildWindow();
    d->link = CADisplayLink::displayLinkWithTarget_selector([&](CADisplayLink* l) {
      stamps.push_back(l->timestamp());
      targets.push_back(l->targetTimestamp());
      // The duration is that of one refresh of the display. It stays 1/60 after the link has
      // dropped to 30 frames per second.
      EXPECT_NEAR(l->duration(), 1 / 60.0, 1e-12);
      // The change is made inside the third callback and counts from the next gap on: stamps 2 to
      // 3 are already two refreshes apart.
      if (stamps.size() == 3) l->setPreferredFramesPerSecond(30);
    });
    d->link->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
  };
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  ASSERT_EQ(stamps.size(), 6u);
  EXPECT_NEAR(stamps[1] - stamps[0], 1 / 60.0, 1e-9);
  EXPECT_NEAR(stamps[2] - stamps[1], 1 / 60.0, 1e-9);
  EXPECT_NEAR(stamps[3] - stamps[2], 2 / 60.0, 1e-9);
  EXPECT_NEAR(stamps[5] - stamps[4], 2 / 60.0, 1e-9);
  // The target timestamp of a frame is the time at which the next one is due.
  EXPECT_NEAR(targets[0], stamps[1], 1e-9);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
}

TEST_F(UIKitTest, PausedLinkDeliversNothingUntilResumed) {
  UIHost::configure(fastConfig());
  int frames = 0;
  IntrusivePtr<CADisplayLink> link = CADisplayLink::displayLinkWithTarget_selector([&](CADisplayLink*) { ++frames; });
  // No application is launched here: a link on the main run loop gets its frames from runUntil
  // alone.
  link->addToRunLoop_forMode(RunLoop::main(), qn::host::kDefaultRunLoopMode);
  EXPECT_TRUE(UIHost::runUntil([&] { return frames == 3; }, 5.0));
  link->setPaused(true);
  EXPECT_TRUE(link->isPaused());
  // The wait must run into its bound, since a paused link adds no frame. After the resume the
  // count goes on from 3.
  EXPECT_FALSE(UIHost::runUntil([&] { return frames > 3; }, 0.02));
  EXPECT_EQ(frames, 3);
  link->setPaused(false);
  EXPECT_TRUE(UIHost::runUntil([&] { return frames == 5; }, 5.0));
}

TEST_F(UIKitTest, LinksOutsideTheMainDefaultModeNeverFire) {
  UIHost::configure(fastConfig());
  int frames = 0;
  auto count = [&](CADisplayLink*) { ++frames; };
  IntrusivePtr<CADisplayLink> tracking = CADisplayLink::displayLinkWithTarget_selector(count);
  tracking->addToRunLoop_forMode(RunLoop::main(), "UITrackingRunLoopMode");
  IntrusivePtr<CADisplayLink> otherThread = CADisplayLink::displayLinkWithTarget_selector(count);
  // RunLoop::current() is evaluated on the new thread, so the link joins that thread's loop and
  // not the main one. The join comes before the test goes on, as the lambda uses a local by
  // reference.
  std::thread([&] { otherThread->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode); }).join();
  // This link has its own empty callback, so it leaves the shared counter alone. Its three frames
  // show that the loop did run while the other two links stayed silent.
  IntrusivePtr<CADisplayLink> common = CADisplayLink::displayLinkWithTarget_selector([](CADisplayLink*) {});
  common->addToRunLoop_forMode(RunLoop::main(), qn::host::kCommonRunLoopModes);
  EXPECT_TRUE(UIHost::runUntil([&] { return common->hostFrameCount() == 3; }, 5.0));
  EXPECT_EQ(frames, 0);
  common->removeFromRunLoop_forMode(RunLoop::main(), qn::host::kCommonRunLoopModes);
  EXPECT_FALSE(UIHost::runUntil([&] { return common->hostFrameCount() > 3; }, 0.02));
}

namespace {
// Counts its live instances, so a test can see when the last reference to a target is dropped.
struct Target : qn::RefCounted {
  static int alive;
  int frames = 0;
  Target() { ++alive; }
  ~Target() override { --alive; }
  void renderScene(CADisplayLink* link) {
    // Invalidating from inside the callback is allowed, and makes the link let go of the very
    // object whose method is running.
    if (++frames == 2) link->invalidate();
  }
};
int Target::alive = 0;
}  // namespace

TEST_F(UIKitTest, LinkHoldsItsTargetUntilInvalidated) {
  UIHost::configure(fastConfig());
  IntrusivePtr<CADisplayLink> link;
  Target* raw = nullptr;
  {
    // The smart pointer ends with this block, so from then on the link's own reference is what
    // keeps the target alive.
    IntrusivePtr<Target> target(new Target());
    raw = target.get();
    link = CADisplayLink::displayLinkWithTarget_selector(target.get(), &Target::renderScene);
  }
  EXPECT_EQ(Target::alive, 1);
  link->addToRunLoop_forMode(RunLoop::main(), qn::host::kDefaultRunLoopMode);
  // The second frame invalidates the link, which frees the target. The link itself lives on
  // through the local pointer and keeps its count of 2.
  EXPECT_TRUE(UIHost::runUntil([&] { return Target::alive == 0; }, 5.0));
  (void)raw;
  EXPECT_EQ(link->hostFrameCount(), 2u);
  // An invalidated link cannot be attached again.
  link->addToRunLoop_forMode(RunLoop::main(), qn::host::kDefaultRunLoopMode);
  EXPECT_FALSE(UIHost::runUntil([&] { return link->hostFrameCount() > 2; }, 0.02));
}

TEST_F(UIKitTest, FrameLimitCountsEveryLinkAndStopsExactly) {
  UIHost::configure(fastConfig(7));
  std::vector<double> a, b;
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    d->buildWindow();
    d->link = CADisplayLink::displayLinkWithTarget_selector([&](CADisplayLink* l) { a.push_back(l->timestamp()); });
    d->link->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
    d->link2 = CADisplayLink::displayLinkWithTarget_selector([&](CADisplayLink* l) { b.push_back(l->timestamp()); });
    d->link2->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
  };
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  // The limit counts callbacks, not refreshes. Both links fire on each refresh, the first one
  // attached going first, so the seventh callback is the first link's fourth and the second link
  // stays at three.
  EXPECT_EQ(a.size() + b.size(), 7u);
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(UIHost::framesDelivered(), 7u);
}

TEST_F(UIKitTest, RealTimeLinkDeliversFramesWithRisingTimestamps) {
  // Real clock: only the order of things is asserted, never durations.
  UIHostConfig c;
  // The limit ends the run, so the test needs no time bound of its own.
  c.frameLimit = 3;
  UIHost::configure(c);
  std::vector<double> stamps;
  launchWithLink(&stamps);
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_LT(stamps[0], stamps[1]);
  EXPECT_LT(stamps[1], stamps[2]);
}

// ---- fast mode and the engine's own work on other threads ----

namespace {
// A display link started in didFinishLaunching that calls `frame` with the frame's number (from 1).
void launchWithFrames(std::function<void(int)> frame) {
  RecordingDelegate::onLaunch = [frame = std::move(frame)](RecordingDelegate* d) {
    d->buildWindow();
    // The counter is on the heap and shared, so copies of the callback go on counting together,
    // and the lambda can raise it without being mutable.
    auto count = std::make_shared<int>(0);
    d->link = CADisplayLink::displayLinkWithTarget_selector([frame, count](CADisplayLink*) { frame(++*count); });
    d->link->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
  };
}
}  // namespace

TEST_F(UIKitTest, AFastFrameBeginsOnlyOnceTheEngineWorkInFlightHasQueuedItsResult) {
  UIHost::configure(fastConfig(4));
  std::vector<std::thread> workers;
  // A plain int is enough: the workers never touch it themselves, they queue blocks that raise it
  // on the main thread, where the frames read it too.
  int results = 0;
  std::vector<int> seen;  // the results come by the start of each frame
  launchWithFrames([&](int frame) {
    seen.push_back(results);
    if (frame > 2) return;
    // Frames 1 and 2 each hand a worker a job whose result comes back through the main queue.
    workers.emplace_back([job = qn::EngineWork::start(), &results] {
      MainQueue::async([&results] { ++results; });
      // The job is finished after its result is queued. The other way round, the next frame could
      // begin with no work in flight and the result not yet in the queue.
      job.finish();
    });
  });
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  for (std::thread& w : workers) w.join();
  // Frame 1 sees nothing, frame 2 the result of frame 1, and frame 3 both. Frame 4 sees no more,
  // as frame 3 started no job.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(qn::EngineWork::inFlight(), 0u);
}

TEST_F(UIKitTest, AJobOutlastingTheFastWaitLetsTheVirtualClockGoOnOnceWarned) {
  UIHostConfig c = fastConfig(5);
  c.engineWorkWait = 0.1;
  UIHost::configure(c);
  std::vector<std::string> warnings;
  qn::setLogSink([&](qn::LogLevel level, const char* line) {
    if (level == qn::LogLevel::WARN) warnings.push_back(line);
  });
  // Declared outside the callback, so the job stays in flight after frame 1 returns and through
  // the rest of the run.
  qn::EngineWork::Job held;  // a worker that hangs
  launchWithFrames([&](int frame) {
    if (frame == 1) held = qn::EngineWork::start();
  });
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  qn::setLogSink(nullptr);
  EXPECT_EQ(UIHost::framesDelivered(), 5u);
  // Waited for once, not before each of the four frames after it.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("the engine's work on other threads still ran 0.1 s after the frame was due"),
            std::string::npos)
      << warnings[0];
  // The count of jobs in flight is shared by the process, so the job is ended here to bring it
  // back to 0.
  held.finish();
  EXPECT_EQ(qn::EngineWork::inFlight(), 0u);
}

TEST_F(UIKitTest, MainQueueWorkIsServedWhileTheFastLoopWaitsForEngineWork) {
  // A run's time-out or signal ends it through the main queue: that must not wait for a job that never ends.
  UIHostConfig c = fastConfig();
  // The wait is far longer than a test may take, so the run ends soon just if the queued terminate
  // is served during the wait.
  c.engineWorkWait = 600;
  UIHost::configure(c);
  qn::EngineWork::Job held;
  std::thread poster;
  launchWithFrames([&](int frame) {
    if (frame != 1) return;
    held = qn::EngineWork::start();
    poster = std::thread([] { MainQueue::async([] { UIHost::terminate(); }); });
  });
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  poster.join();
  // The run ends while frame 2 is still held back by the unfinished job, so frame 1 stays the only
  // one.
  EXPECT_EQ(UIHost::framesDelivered(), 1u);
  held.finish();
}
