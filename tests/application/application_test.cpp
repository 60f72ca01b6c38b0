// The application objects and the game start-up: the order of start-up, the first resize, the status
// listener, restarts through the virtual machine, exceptions and the application manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApplicationSupport.h"
#include "application/ApplicationManager.h"
#include "application/BaseGame.h"
#include "application/Engine.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/event/EventBus.h"
#include "platform/BasePlatform.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/interfaces/modules/IScreen.h"

namespace qn {
namespace {

// Records the application callbacks in the order they arrive. Of the four, onClose alone also
// calls the base version, so a close still takes its normal course after being noted.
class TestGame : public BaseGame {
 public:
  TestGame() { _debuggerInfo.enabled = false; }
  void onStart() override { calls.push_back("start"); }
  void onPause() override { calls.push_back("pause"); }
  void onResume() override { calls.push_back("resume"); }
  void onClose() override {
    calls.push_back("close");
    BaseGame::onClose();
  }
  std::vector<std::string> calls;
};

// Evaluates a script expression and reads the result as a number. A missing or invalid engine, a
// failed evaluation and a non-number all give -1, so callers should compare with values that -1
// cannot satisfy, such as a length of 2 or a difference of at least 0.
double evalNumber(const char* text) {
  se::ScriptEngine* se = se::ScriptEngine::getInstance();
  if (se == nullptr || !se->isValid()) return -1;
  se::HandleScopeGuard scope;
  se::Value v;
  if (!se->evalString(text, 0, &v) || !v.isNumber()) return -1;
  return v.toDouble();
}

class ApplicationTest : public ::testing::Test {
 protected:
  // The platform outlives each test but an application must not: anything still registered with
  // the manager is dropped before the test begins.
  void SetUp() override {
    test::ensurePlatformWithMainWindow();
    ApplicationManager::getInstance()->releaseAllApplications();
  }
  void TearDown() override { ApplicationManager::getInstance()->releaseAllApplications(); }

  // The fixture keeps a shared reference in _app, so the raw pointer stays valid until the next
  // makeGame or the end of the fixture, even after the manager has released its own reference.
  TestGame* makeGame() {
    _app = ApplicationManager::getInstance()->createApplication<TestGame>(0, nullptr);
    return static_cast<TestGame*>(_app.get());
  }
  std::shared_ptr<BaseApplication> _app;
};

TEST_F(ApplicationTest, StartUpSendsTheFirstResizeThenRunsBothScripts) {
  // Created before the game so that lines logged during init are captured too.
  test::LogCapture log{test::LogCapture::wholeLines()};
  std::vector<std::string> resizes;
  int linesAtResize = -1;
  // Must be listening before init, because the first resize is sent from inside it. The listener
  // also notes how many lines had been logged by then, which places the resize among the script
  // lines.
  events::Resize::Listener resize([&](int w, int h, uint32_t id) {
    resizes.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(id));
    linesAtResize = static_cast<int>(log.lines().size());
  });
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  // The view size in pixels: 390 x 844 points at pixel ratio 3.
  EXPECT_EQ(resizes, (std::vector<std::string>{"1170x2532 1"}));
  int adapter = log.find("fixture: adapter ran, window 390x844");
  int mainJs = log.find("fixture: main ran");
  ASSERT_GE(adapter, 0) << log.joined();
  ASSERT_GT(mainJs, adapter);
  // If 5 lines existed at the resize they hold indices 0 to 4, so an adapter line at 5 or later
  // was logged after it.
  EXPECT_GE(adapter, linesAtResize);
  // The status 0 of the first engine init comes before the application listens.
  EXPECT_TRUE(game->calls.empty());
  EXPECT_EQ(game->getEngine()->getStatusListenerCount(), 1U);
}

TEST_F(ApplicationTest, RunHandsTheTickToThePlatformAndTheTickReachesTheScript) {
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  auto* platform = static_cast<UniversalPlatform*>(BasePlatform::getPlatform());
  // run returns at once after handing over the tick; each runTask below then plays one frame.
  ASSERT_EQ(game->run(0, nullptr), 0);
  platform->runTask();
  platform->runTask();
  EXPECT_EQ(evalNumber("ticks.length"), 2);
  // Milliseconds since the script engine started, never going back.
  EXPECT_GE(evalNumber("ticks[1] - ticks[0]"), 0);
  EXPECT_EQ(game->getEngine()->getTotalFrames(), 2U);
  // The platform outlives this test, so the task is taken out again and later tests do not tick
  // this game.
  platform->runInPlatformThread(nullptr);
}

TEST_F(ApplicationTest, EngineStatusReachesTheApplicationCallbacks) {
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  auto engine = std::static_pointer_cast<Engine>(game->getEngine());
  // Five statuses go in and four calls come out: 0 to 3 give start, pause, resume and close, and 4
  // adds nothing to the list.
  for (int s = 0; s <= 4; ++s) engine->emitStatus(static_cast<BaseEngine::EngineStatus>(s));
  EXPECT_EQ(game->calls, (std::vector<std::string>{"start", "pause", "resume", "close"}));
}

TEST_F(ApplicationTest, RestartRunsTheStartUpAgainWithOneStatusListener) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  ASSERT_EQ(game->run(0, nullptr), 0);
  auto* platform = static_cast<UniversalPlatform*>(BasePlatform::getPlatform());
  platform->runTask();
  EXPECT_EQ(evalNumber("ticks.length"), 1);
  int resizes = 0;
  events::Resize::Listener resize([&](int, int, uint32_t) { ++resizes; });

  // The restart is just requested here. The next runTask carries it out and then plays a frame, so
  // one tick covers the tear-down, the new start-up and the first tick of the new scripts.
  game->restart();
  platform->runTask();
  // The old virtual machine heard the restart; the new one ran both scripts and got this tick.
  int restartLine = log.find("fixture: onRestartVM");
  ASSERT_GE(restartLine, 0) << log.joined();
  // The log spans both virtual machines, so the search begins at the restart line; from 0 it would
  // find the first start-up's adapter line.
  EXPECT_GT(log.find("fixture: adapter ran", restartLine), restartLine);
  EXPECT_EQ(log.count("fixture: main ran"), 2U);
  // Still 1, not 2: the script array was created anew with the new virtual machine.
  EXPECT_EQ(evalNumber("ticks.length"), 1);
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(game->getEngine()->getStatusListenerCount(), 1U);
  // The new engine init's status 0 reached the listener of the first init before it was replaced.
  EXPECT_EQ(game->calls, (std::vector<std::string>{"start"}));
  // One frame before the restart and one in the tick that performed it; the engine's count
  // survives while the script's does not.
  EXPECT_EQ(game->getEngine()->getTotalFrames(), 2U);

  // A script can ask for the restart itself.
  {
    // The scope closes before the next tick, since handles must not outlive the virtual machine
    // that tick replaces.
    se::HandleScopeGuard scope;
    ASSERT_TRUE(se::ScriptEngine::getInstance()->evalString("__restartVM();"));
  }
  platform->runTask();
  EXPECT_EQ(log.count("fixture: main ran"), 3U);
  EXPECT_EQ(game->getEngine()->getStatusListenerCount(), 1U);
  platform->runInPlatformThread(nullptr);
}

TEST_F(ApplicationTest, ExceptionsAreLoggedWithTheApplicationsSourcePosition) {
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  // Captures from after init, so the two lines counted below can come from nothing but the
  // exception.
  test::LogCapture log{test::LogCapture::wholeLines()};
  game->handleException("here", "it broke", "at f (x.js:1)");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2U);
  // The source position is part of the expected text, so a change to the reported line number has
  // to be repeated here.
  EXPECT_NE(lines[0].find("[ERROR]: [ERROR] file application/QuarnApplication: line 173 \n"), std::string::npos);
  EXPECT_NE(lines[1].find("[ERROR]: \nUncaught Exception:\n - location :  here\n - msg : it broke\n - detail : \n"
                          "      at f (x.js:1)\n"),
            std::string::npos);

  // An uncaught script error takes the same road.
  {
    se::HandleScopeGuard scope;
    se::ScriptEngine::getInstance()->evalString("throw new Error('boom');");
  }
  EXPECT_GE(log.find("Uncaught Exception:"), 0);
  EXPECT_NE(log.joined().find("boom"), std::string::npos);
}

TEST_F(ApplicationTest, DisplayStatisticsAreAskedOfTheScripts) {
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  auto* screen = BasePlatform::getPlatform()->getInterface<IScreen>();
  ASSERT_NE(screen, nullptr);
  {
    test::LogCapture quiet{test::LogCapture::wholeLines()};  // the failed evaluation is reported by the script engine
    EXPECT_FALSE(screen->isDisplayStats());  // the scripts define no query
  }
  {
    se::HandleScopeGuard scope;
    // The flag lives in the script object, so reading back what was set shows that both the call
    // and its argument got through.
    ASSERT_TRUE(se::ScriptEngine::getInstance()->evalString(
        "globalThis.qn = {debug: {shown: false, isDisplayStats() { return this.shown; },"
        " setDisplayStats(v) { this.shown = v; }}};"));
  }
  EXPECT_FALSE(screen->isDisplayStats());
  screen->setDisplayStats(true);
  EXPECT_TRUE(screen->isDisplayStats());
  screen->setDisplayStats(false);
  EXPECT_FALSE(screen->isDisplayStats());
}

TEST_F(ApplicationTest, ApplicationManagerKeepsTheCurrentApplication) {
  const char* args[] = {"quarn", "run", "bundle"};
  auto app = ApplicationManager::getInstance()->createApplication<TestGame>(3, args);
  EXPECT_EQ(ApplicationManager::getInstance()->getCurrentApp(), app);
  EXPECT_EQ(app->getArguments(), (std::vector<std::string>{"quarn", "run", "bundle"}));
  // Setting replaces the list instead of appending to it, so zero arguments empty the three given
  // above.
  app->setArgumentsInternal(0, nullptr);
  EXPECT_TRUE(app->getArguments().empty());
  // Held weakly, and the test's own application reference is dropped before the release; a strong
  // one of either kind would keep the engine alive and the last check would fail.
  std::weak_ptr<BaseEngine> engine = app->getEngine();
  app.reset();
  ApplicationManager::getInstance()->releaseAllApplications();
  EXPECT_EQ(ApplicationManager::getInstance()->getCurrentApp(), nullptr);
  EXPECT_EQ(ApplicationManager::getInstance()->getCurrentAppSafe(), nullptr);
  EXPECT_TRUE(engine.expired());
}

TEST_F(ApplicationTest, CloseGoesThroughTheMainWindowToThePlatform) {
  // The window asks the process-wide platform to exit; it raises the close without ending anything yet.
  TestGame* game = makeGame();
  ASSERT_EQ(game->init(), 0);
  int closes = 0;
  events::Close::Listener close([&] { ++closes; });
  auto* platform = dynamic_cast<IOSPlatform*>(BasePlatform::getPlatform());
  ASSERT_NE(platform, nullptr);
  int exits = 0;
  // Counts a process exit, should one come. It captures locals by reference, so it has to be
  // removed from the shared platform before the test returns.
  platform->setProcessExitHandler([&](int status) {
    EXPECT_EQ(status, 0);
    ++exits;
  });
  game->close();
  EXPECT_TRUE(platform->isReadyToExit());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(game->calls, (std::vector<std::string>{"close"}));
  platform->setProcessExitHandler(nullptr);
  // The close leaves the platform ready to exit, but the exit itself is a separate step that
  // nothing here has asked for.
  EXPECT_EQ(exits, 0);
}

}  // namespace
}  // namespace qn
