// The engine object: the order of a tick's steps, the frame-time estimate, restarts, the preferred frame
// rate and the window events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApplicationSupport.h"
#include "application/ApplicationManager.h"
#include "application/Engine.h"
#include "base/RefCounted.h"
#include "base/Scheduler.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/data/Object.h"
#include "core/event/EventBus.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "platform/BasePlatform.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace {

int64_t gFakeNow = 0;
int64_t fakeClock() { return gFakeNow; }

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensurePlatformWithMainWindow();
    ApplicationManager::getInstance()->releaseAllApplications();
    Engine::resetTickStateForTesting();
    gFakeNow = 1000000000;
  }
  void TearDown() override {
    Engine::setTickClockForTesting(nullptr);
    Engine::resetTickStateForTesting();
  }
};

struct Counted : RefCounted {
  explicit Counted(bool* gone) : gone(gone) {}
  ~Counted() override { *gone = true; }
  bool* gone;
};

TEST_F(EngineTest, TickRunsItsStepsInOrder) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  se::ScriptEngine* script = se::ScriptEngine::getInstance();
  ASSERT_TRUE(script->start());
  std::vector<std::string> order;
  bool pooledGone = false;
  // Unhandled rejections are collected as they happen and reported in one batch per frame.
  script->setExceptionCallback([&](const char*, const char* message, const char*) {
    order.push_back(std::string("promise ") + message);
  });
  events::BeforeTick::Listener before([&] {
    order.push_back("before");
    // Queued for the main thread: the scheduler's update in this same tick runs it.
    engine->getScheduler()->performFunctionInEngineThread([&] {
      order.push_back("scheduled");
      se::HandleScopeGuard scope;
      ASSERT_TRUE(script->evalString("Promise.reject(new Error('nobody listens'));"));
    });
  });
  events::Tick::Listener tick([&](float) {
    order.push_back("tick");
    auto* obj = new Counted(&pooledGone);
    obj->addRef();
    AutoreleasePool::addObject(obj);
  });
  events::AfterTick::Listener after([&] {
    order.push_back("after");
    // The deferred-release pool is emptied between the Tick and AfterTick events.
    EXPECT_TRUE(pooledGone);
    EXPECT_EQ(AutoreleasePool::size(), 0U);
  });
  engine->tick();
  EXPECT_EQ(order, (std::vector<std::string>{"before", "scheduled", "promise unhandledRejectedPromise", "tick",
                                             "after"}));
  EXPECT_EQ(engine->getTotalFrames(), 1U);
  engine->tick();
  EXPECT_EQ(engine->getTotalFrames(), 2U);
  script->setExceptionCallback(nullptr);
}

TEST_F(EngineTest, FrameTimeStartsAtZeroThenSmoothsTheTimeBetweenFrameStarts) {
  Engine::setTickClockForTesting(&fakeClock);
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  // Frames start 10, 20 and 16 ms apart; each frame's own work takes 1 ms, which must not count on its
  // own: a light frame still advances the timers by the time that passed.
  const int64_t starts[] = {1000000000, 1010000000, 1030000000, 1046000000};
  std::vector<float> seen;
  events::Tick::Listener tick([&](float dt) {
    seen.push_back(dt);
    gFakeNow += 1000000;
  });
  // A timer without interval fires on every update with the update's dt, once it has had its first
  // (starting) update, which is given here outside the tick.
  std::vector<float> scheduled;
  int target = 0;
  engine->getScheduler()->scheduleForever([&](float dt) { scheduled.push_back(dt); }, &target, 0.F, false, "dt");
  engine->getScheduler()->update(0.5F);
  ASSERT_TRUE(scheduled.empty());
  double estimate = 16666667.0;
  std::vector<float> expected{0.F};
  for (size_t i = 0; i < 4; ++i) {
    gFakeNow = starts[i];
    engine->tick();
    if (i == 0) {
      // The first tick has no previous frame: 0, and the estimate keeps its start value.
      EXPECT_DOUBLE_EQ(Engine::getFrameTimeEstimateNS(), 16666667.0);
      continue;
    }
    estimate = estimate * 0.1 + static_cast<double>(starts[i] - starts[i - 1]) * 0.9;
    EXPECT_NEAR(Engine::getFrameTimeEstimateNS(), estimate, 1e-3) << i;
    expected.push_back(static_cast<float>(estimate / 1e9));
  }
  ASSERT_EQ(seen.size(), 4U);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(seen[i], expected[i], 1e-8) << i;
  EXPECT_EQ(seen[0], 0.F);
  EXPECT_NEAR(seen[1], 0.010666667, 1e-8);
  EXPECT_FLOAT_EQ(Engine::getFrameTime(), seen[3]);
  // The scheduler gets the same frame time as the Tick event.
  EXPECT_EQ(scheduled, seen);
}

TEST_F(EngineTest, RestartHappensAtTheStartOfTheNextTickAndKeepsTheFrameCount) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  std::vector<std::string> order;
  events::RestartVM::Listener restart([&] { order.push_back("restart"); });
  events::BeforeTick::Listener before([&] { order.push_back("before:" + std::to_string(engine->getTotalFrames())); });
  engine->tick();
  EXPECT_EQ(engine->restart(), 0);
  EXPECT_TRUE(engine->isRestartPending());
  EXPECT_EQ(order, (std::vector<std::string>{"before:1"}));  // nothing happens until the next tick
  engine->tick();
  EXPECT_FALSE(engine->isRestartPending());
  EXPECT_EQ(order, (std::vector<std::string>{"before:1", "restart", "before:2"}));
  EXPECT_EQ(engine->getTotalFrames(), 2U);
}

TEST_F(EngineTest, PreferredFrameRateGoesToTheDisplayLink) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  BasePlatform* platform = BasePlatform::getPlatform();
  platform->setFps(60);
  engine->setPreferredFramesPerSecond(0);
  EXPECT_EQ(platform->getFps(), 60);
  EXPECT_EQ(engine->getPreferredNanosecondsPerFrame(), 16666667);
  engine->setPreferredFramesPerSecond(30);
  EXPECT_EQ(platform->getFps(), 30);
  EXPECT_EQ(engine->getPreferredNanosecondsPerFrame(), 33333333);
  platform->setFps(60);
}

TEST_F(EngineTest, WindowEventsBecomeLifeCycleEvents) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  std::vector<std::string> seen;
  engine->addStatusListener([&](BaseEngine*, BaseEngine::EngineStatus s) { seen.push_back("status" + std::to_string(s)); });
  events::EnterForeground::Listener fg([&] { seen.push_back("foreground"); });
  events::EnterBackground::Listener bg([&] { seen.push_back("background"); });
  events::Close::Listener close([&] { seen.push_back("close"); });
  events::Resize::Listener resize([&](int w, int h, uint32_t id) {
    seen.push_back("resize " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(id));
  });
  BasePlatform::getPlatform()->setFps(60);

  struct Case {
    int type;
    bool result;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {0, true, {}},
      {1, true, {"status2", "foreground"}},
      {2, true, {"status2", "foreground"}},
      {3, true, {"resize 640x480 1"}},
      {4, true, {"resize 640x480 1"}},
      {5, true, {"status1", "background"}},
      {6, true, {"status1", "background"}},
      {8, false, {}},
      {7, true, {"status3", "close"}},
  };
  for (const Case& c : cases) {
    seen.clear();
    WindowEvent ev;
    ev.type = static_cast<WindowEvent::Type>(c.type);
    ev.width = 640;
    ev.height = 480;
    ev.windowId = 1;
    EXPECT_EQ(engine->handleWindowEvent(ev), c.result) << "type " << c.type;
    EXPECT_EQ(seen, c.events) << "type " << c.type;
  }
  // After the close the engine asks for 1000 frames per second so the remaining ticks run at once.
  EXPECT_EQ(BasePlatform::getPlatform()->getFps(), 1000);
  BasePlatform::getPlatform()->setFps(60);
}

TEST_F(EngineTest, WindowEventsArriveThroughTheBus) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  int resizes = 0;
  events::Resize::Listener resize([&](int w, int h, uint32_t id) {
    ++resizes;
    EXPECT_EQ(w, 2532);
    EXPECT_EQ(h, 1170);
    EXPECT_EQ(id, 1U);
  });
  WindowEvent ev;
  ev.type = WindowEvent::Type::RESIZED;
  ev.width = 2532;
  ev.height = 1170;
  ev.windowId = 1;
  events::WindowEvent::broadcast(ev);
  EXPECT_EQ(resizes, 1);
  engine.reset();  // the engine's listener leaves the bus with it
  events::WindowEvent::broadcast(ev);
  EXPECT_EQ(resizes, 1);
}

TEST_F(EngineTest, ADestroyedEngineLeavesNoTaskBehind) {
  auto* platform = static_cast<UniversalPlatform*>(BasePlatform::getPlatform());
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  ASSERT_EQ(engine->run(), 0);
  ASSERT_TRUE(platform->hasTask());
  platform->runTask();
  EXPECT_EQ(engine->getTotalFrames(), 1U);
  engine.reset();
  EXPECT_FALSE(platform->hasTask());
  platform->runTask();  // a frame after the engine went calls nothing
}

TEST_F(EngineTest, DestroyReleasesTheMiddlewareBeforeTheScriptEngine) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  ASSERT_TRUE(se::ScriptEngine::getInstance()->start());
  // The manager's shared buffers are script typed arrays: they must go while V8 is still there.
  ASSERT_NE(middleware::MiddlewareManager::getInstance()->getRenderInfoMgr()->getSharedBuffer(), nullptr);
  middleware::TypedArrayPool::getInstance()->giveBack(
      se::Object::TypedArrayType::UINT8, 1024, middleware::TypedArrayPool::getInstance()->take(se::Object::TypedArrayType::UINT8, 1024));
  engine.reset();
  EXPECT_FALSE(middleware::MiddlewareManager::hasInstance());
  EXPECT_EQ(middleware::TypedArrayPool::getInstance()->pooledCount(), 0U);
}

// An object whose finishing queues the next one's destroy, noting whether the device was still there.
struct Chained : QNObject {
  Chained(std::vector<std::string>* journal, std::string name) : QNObject(std::move(name)), journal(journal) {}
  bool _onPreDestroy() override {
    journal->push_back(_name + (gfx::Device::getInstance() != nullptr ? " with device" : " without device"));
    if (next != nullptr) next->_destroy();
    return true;
  }
  std::vector<std::string>* journal;
  QNObject* next{nullptr};
};

TEST_F(EngineTest, DestroyFinishesEveryQueuedObjectWhileTheDeviceExists) {
  std::vector<std::string> journal;
  // Longer chains than the tear-down's fixed drains: each link is only queued when the one before finishes.
  std::vector<IntrusivePtr<Chained>> chain;
  for (int i = 0; i < 6; ++i) chain.emplace_back(new Chained(&journal, "link" + std::to_string(i)));
  for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->next = chain[i + 1].get();
  {
    auto engine = std::make_shared<Engine>();
    ASSERT_EQ(engine->init(), 0);
    ASSERT_NE(gfx::Device::getInstance(), nullptr);
    chain[0]->_destroy();
  }
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 0U);
  ASSERT_EQ(journal.size(), chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(journal[i], "link" + std::to_string(i) + " with device");
    EXPECT_TRUE(chain[i]->getObjFlags() & QNObject::DESTROYED) << i;
    // Only this test's reference is left: the queue let its own go.
    EXPECT_EQ(chain[i]->getRefCount(), 1U) << i;
  }
}

TEST_F(EngineTest, CloseDropsQueuedFunctionsAndTimers) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  int ran = 0;
  int fired = 0;
  engine->getScheduler()->performFunctionInEngineThread([&] { ++ran; });
  int target = 0;
  engine->getScheduler()->scheduleForever([&](float) { ++fired; }, &target, 0.F, false, "t");
  engine->close();
  engine->tick();
  engine->tick();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(engine->getScheduler()->isScheduled("t", &target));
}

}  // namespace
}  // namespace qn
