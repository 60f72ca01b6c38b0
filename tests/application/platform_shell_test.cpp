// The platform object, its frame timer and life cycle, and the operating-system interfaces.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationSupport.h"
#include "application/ApplicationManager.h"
#include "application/BaseGame.h"
#include "coremotion/CMMotionManager.h"
#include "core/event/EventBus.h"
#include "platform/BasePlatform.h"
#include "platform/Device.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/apple/Reachability.h"
#include "platform/apple/View.h"
#include "platform/apple/modules/Accelerometer.h"
#include "platform/apple/modules/Battery.h"
#include "platform/apple/modules/Network.h"
#include "platform/apple/modules/Screen.h"
#include "platform/apple/modules/System.h"
#include "platform/apple/modules/SystemWindow.h"
#include "platform/apple/modules/SystemWindowManager.h"
#include "platform/apple/modules/Vibrator.h"
#include "systemconfiguration/SCNetworkReachability.h"
#include "uikit/UIKit.h"

namespace qn {
namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace platform_shell_test {

// ---- platform object and interfaces ----

TEST(PlatformShell, ThePlatformIsOneObjectWithItsInterfacesInOrder) {
  // The shared platform has to be initialised first, as the interface list is checked on it.
  test::ensurePlatformWithMainWindow();
  BasePlatform* platform = BasePlatform::getPlatform();
  EXPECT_EQ(platform, BasePlatform::getPlatform());
  ASSERT_NE(dynamic_cast<IOSPlatform*>(platform), nullptr);
  const auto& list = platform->getInterfaces();
  // The position in the list matters because a lookup by type returns the first entry that
  // matches.
  ASSERT_EQ(list.size(), 7U);
  EXPECT_NE(dynamic_cast<Accelerometer*>(list[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<Battery*>(list[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<Network*>(list[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<Screen*>(list[3].get()), nullptr);
  EXPECT_NE(dynamic_cast<System*>(list[4].get()), nullptr);
  EXPECT_NE(dynamic_cast<Vibrator*>(list[5].get()), nullptr);
  EXPECT_NE(dynamic_cast<SystemWindowManager*>(list[6].get()), nullptr);
  EXPECT_EQ(static_cast<int>(platform->getOSType()), 4);
}

// Lets tests own a platform they can initialise, close and destroy without touching the
// process-wide one.
class BareIOSPlatform : public IOSPlatform {};

TEST(PlatformShell, InterfacesAreFoundByTypeFirstMatchFirst) {
  BareIOSPlatform platform;  // not the process-wide one
  auto first = std::make_shared<Battery>();
  auto second = std::make_shared<Battery>();
  // This platform was not initialised, so its list starts empty and the lookup gives null.
  EXPECT_EQ(platform.getInterface<IBattery>(), nullptr);
  EXPECT_TRUE(platform.registerInterface(first));
  EXPECT_TRUE(platform.registerInterface(second));
  EXPECT_EQ(platform.getInterface<IBattery>(), first.get());
  EXPECT_EQ(platform.getInterface<IScreen>(), nullptr);

  test::LogCapture log{test::LogCapture::wholeLines()};
  // A duplicate is the same object, not the same type: the second Battery was accepted above,
  // while registering the first again is refused, leaves the list at 2 and logs one warning.
  EXPECT_FALSE(platform.registerInterface(first));
  EXPECT_EQ(platform.getInterfaces().size(), 2U);
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_NE(log.lines()[0].find("[WARN]: Duplicate registration interface\n"), std::string::npos);
}

TEST(PlatformShell, RunReportsAFailedApplicationEntry) {
  // This program links no game, so the entry fails and run says so without entering the loop.
  BareIOSPlatform platform;
  // The qualified name calls UniversalPlatform's own run, bypassing any override in a derived
  // class.
  EXPECT_EQ(platform.UniversalPlatform::run(0, nullptr), -1);
}

// ---- life cycle and exit ----

class IOSPlatformTest : public ::testing::Test {
 protected:
  // The UI host is reset and configured before the platform's init, so each test starts from the
  // same device state with a platform that has neither closed nor exited.
  void SetUp() override {
    test::ensurePlatformWithMainWindow();
    host::UIHost::reset();
    host::UIHostConfig config;
    config.fastMode = true;
    host::UIHost::configure(config);
    platform = std::make_unique<BareIOSPlatform>();
    ASSERT_EQ(platform->init(), 0);
    // Records the status in place of ending the process, which lets a test go on and look at what
    // an exit did.
    platform->setProcessExitHandler([this](int status) { exitStatuses.push_back(status); });
  }
  void TearDown() override {
    // Destroyed explicitly while the fixture is whole: exitStatuses is declared after the platform
    // and would otherwise be destroyed before it, though the exit handler writes to it.
    platform.reset();
    host::UIHost::reset();
  }
  std::unique_ptr<BareIOSPlatform> platform;
  std::vector<int> exitStatuses;
};

TEST_F(IOSPlatformTest, TaskRunsOnlyOnceInstalled) {
  int ticks = 0;
  // With no task installed this call does nothing, so just the second runTask counts.
  platform->runTask();
  platform->runInPlatformThread([&] { ++ticks; });
  platform->runTask();
  EXPECT_EQ(ticks, 1);
}

TEST_F(IOSPlatformTest, ExitWithoutAClosedWindowOnlyEndsTheCloseLoop) {
  // No close was requested, so the exit raises the quit flag for the close loop and leaves the
  // exit handler uncalled.
  platform->exit();
  EXPECT_TRUE(platform->isQuitLoop());
  EXPECT_FALSE(platform->isReadyToExit());
  EXPECT_TRUE(exitStatuses.empty());
}

TEST_F(IOSPlatformTest, ExitAfterTheWindowClosedEndsTheProcessWithStatusZero) {
  std::vector<int> windowEvents;
  events::WindowEvent::Listener l([&](const WindowEvent& ev) { windowEvents.push_back(static_cast<int>(ev.type)); });
  // Leaving takes two steps. The request sends the window's close event (type 7) and marks the
  // platform ready; the exit that follows reports status 0 to the handler.
  platform->requestExit();
  EXPECT_EQ(windowEvents, std::vector<int>{7});
  EXPECT_TRUE(exitStatuses.empty());
  platform->exit();
  EXPECT_EQ(exitStatuses, std::vector<int>{0});
}

TEST_F(IOSPlatformTest, AClosedWindowClosesOnlyOnce) {
  std::vector<int> windowEvents;
  events::WindowEvent::Listener l([&](const WindowEvent& ev) { windowEvents.push_back(static_cast<int>(ev.type)); });
  // A script that asks for the close every frame.
  for (int i = 0; i < 3; ++i) platform->requestExit();
  // Three requests, one event: once the platform is ready to exit, repeats send nothing.
  EXPECT_EQ(windowEvents, std::vector<int>{7});
  EXPECT_TRUE(platform->isReadyToExit());
}

TEST_F(IOSPlatformTest, TheCloseGoesOutOnceWhateverAsksForIt) {
  std::vector<int> windowEvents;
  events::WindowEvent::Listener l([&](const WindowEvent& ev) { windowEvents.push_back(static_cast<int>(ev.type)); });
  // The system terminates (close, then the close wait), and a script closes during that wait.
  platform->onClose();
  // The system's close and a script's request share one once-only rule, so whichever comes first
  // sends the event and the other two calls stay silent.
  platform->requestExit();
  platform->onClose();
  EXPECT_EQ(windowEvents, std::vector<int>{7});
  EXPECT_TRUE(platform->isReadyToExit());
  // A new run closes again.
  ASSERT_EQ(platform->init(), 0);
  // init has cleared the closed state, so this request sends a second event into the same list.
  platform->requestExit();
  EXPECT_EQ(windowEvents, (std::vector<int>{7, 7}));
}

TEST_F(IOSPlatformTest, AnExitWithTheWindowOpenTellsTheHostOnce) {
  int requests = 0;
  // The host is told when an exit arrives with the window still open. The second exit below finds
  // the quit already asked for and does not call the handler again.
  platform->setQuitRequestHandler([&] { ++requests; });
  platform->exit();
  platform->exit();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(platform->isQuitLoop());
  EXPECT_TRUE(exitStatuses.empty());
  // After the close the exit ends the process instead; the host's quit handler is not involved.
  platform->requestExit();
  platform->exit();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(exitStatuses, std::vector<int>{0});
}

TEST_F(IOSPlatformTest, ExitFromInsideATickWaitsUntilTheTickReturns) {
  // Requested first, so that the exit inside the task is one that really ends the process and not
  // one that merely raises the quit flag.
  platform->requestExit();
  bool taskFinished = false;
  platform->runInPlatformThread([&] {
    platform->exit();  // a script's __exit during its tick
    EXPECT_TRUE(exitStatuses.empty()) << "the engine went away under the running tick";
    taskFinished = true;
  });
  // The exit asked for inside the task is held back until the task has returned and is carried out
  // before runTask itself returns, so the status is there for the check below.
  platform->runTask();
  EXPECT_TRUE(taskFinished);
  EXPECT_EQ(exitStatuses, std::vector<int>{0});
}

TEST_F(IOSPlatformTest, DestroyTicksUntilAScriptExits) {
  int ticks = 0;
  // onDestroy runs the installed task by itself, over and over, until the quit flag is up. The
  // third tick raises it, so there is no fourth; and as no close was requested, the process exit
  // handler is not called.
  platform->runInPlatformThread([&] {
    if (++ticks == 3) platform->exit();
  });
  platform->onDestroy();
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(exitStatuses.empty());
}

TEST_F(IOSPlatformTest, DestroyStopsTickingAfterTheBoundWhenNoScriptExits) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  int ticks = 0;
  // The bound is in seconds. Nothing in the task exits, so the wait can end just by running out.
  platform->setCloseTimeout(0.05);
  platform->runInPlatformThread([&] { ++ticks; });
  platform->onDestroy();
  EXPECT_GT(ticks, 0);
  // A quit flag still down is what tells a wait that ran out from one ended by a script.
  EXPECT_FALSE(platform->isQuitLoop());
  EXPECT_GE(log.find("No script exited within"), 0);
}

TEST_F(IOSPlatformTest, TheCloseWaitSleepsBetweenTicksAtTheRequestedRate) {
  // 100 ticks a second for 0.2 s: about 20 ticks, never the thousands of an unpaced loop.
  platform->setFps(100);
  platform->setCloseTimeout(0.2);
  int ticks = 0;
  platform->runInPlatformThread([&] { ++ticks; });
  platform->onDestroy();
  EXPECT_GT(ticks, 0);
  // 0.2 s at 100 ticks a second is 20, with one more allowed for the tick at the very start. The
  // lower bound is merely above 0, since a busy machine may manage fewer.
  EXPECT_LE(ticks, 21);
}

TEST_F(IOSPlatformTest, ACancelledCloseWaitEndsAtItsNextStep) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  // Far longer than three ticks need, so an early return can be due to the cancel alone.
  platform->setCloseTimeout(60);
  int ticks = 0;
  platform->runInPlatformThread([&] {
    if (++ticks == 3) platform->cancelCloseWait();
  });
  platform->onDestroy();
  EXPECT_EQ(ticks, 3);
  // A cancel counts neither as a script's exit nor as a wait that ran out: the flag stays down and
  // nothing is logged.
  EXPECT_FALSE(platform->isQuitLoop());
  EXPECT_EQ(log.find("No script exited within"), -1);
}

TEST_F(IOSPlatformTest, AZeroCloseBoundEndsWithoutTicking) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  int ticks = 0;
  // Zero means no wait at all, which also differs from a bound that ran out: no tick and no
  // message.
  platform->setCloseTimeout(0);
  platform->runInPlatformThread([&] { ++ticks; });
  platform->onDestroy();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(log.find("No script exited within"), -1);
}

TEST_F(IOSPlatformTest, TheTimerTicksPerFrameAndStopsWhilePaused) {
  int ticks = 0;
  // The task is installed before loop so that the timer has something to call from its first
  // frame.
  platform->runInPlatformThread([&] { ++ticks; });
  // loop starts the application (none is linked here) and then the timer.
  platform->loop();
  // The 5.0 is a limit, not a delay: runUntil returns as soon as the condition holds, and false
  // would mean the limit was reached.
  ASSERT_TRUE(host::UIHost::runUntil([&] { return ticks >= 5; }, 5.0));

  std::vector<int> windowEvents;
  events::WindowEvent::Listener l([&](const WindowEvent& ev) { windowEvents.push_back(static_cast<int>(ev.type)); });
  platform->onPause();
  EXPECT_TRUE(platform->getTimer()->isPaused());
  const int paused = ticks;
  const double t0 = host::UIHost::currentMediaTime();
  // The condition is never true, so the whole 0.1 s is offered; at 60 frames a second an unpaused
  // timer would tick about 6 times in it.
  host::UIHost::runUntil([] { return false; }, 0.1);
  EXPECT_EQ(ticks, paused);
  EXPECT_EQ(host::UIHost::currentMediaTime(), t0);  // no frame was even due
  platform->onResume();
  // Type 5 comes from the pause and 1 from the resume, the types the engine turns into its
  // background and foreground events.
  EXPECT_EQ(windowEvents, (std::vector<int>{5, 1}));
  // The task was kept through the pause: ticks go on without installing it again, counted from the
  // value saved at the pause.
  ASSERT_TRUE(host::UIHost::runUntil([&] { return ticks >= paused + 3; }, 5.0));

  EXPECT_EQ(platform->getFps(), 60);
  platform->setFps(30);
  EXPECT_EQ(platform->getFps(), 30);
  // At 30 per second the frames are two display refreshes apart.
  const int before = ticks;
  const double start = host::UIHost::currentMediaTime();
  ASSERT_TRUE(host::UIHost::runUntil([&] { return ticks >= before + 4; }, 5.0));
  // Four frames at 30 per second take 4/30, about 0.133 s. The measurement may begin part-way
  // through a frame, so one refresh of 1/60 s is allowed either way, plus a little for rounding.
  EXPECT_NEAR(host::UIHost::currentMediaTime() - start, 4.0 / 30.0, 1.0 / 60.0 + 1e-9);
}

// ---- reachability ----

TEST(Reachability, FlagsDecideTheLink) {
  using S = Reachability::ReachabilityStatus;
  const uint32_t R = kSCNetworkReachabilityFlagsReachable, W = kSCNetworkReachabilityFlagsIsWWAN,
                 C = kSCNetworkReachabilityFlagsConnectionRequired, D = kSCNetworkReachabilityFlagsConnectionOnDemand,
                 T = kSCNetworkReachabilityFlagsConnectionOnTraffic, I = kSCNetworkReachabilityFlagsInterventionRequired;
  struct Case {
    uint32_t flags;
    S status;
  };
  const Case cases[] = {
      {0, S::UNREACHABLE},         {W, S::UNREACHABLE},         {R, S::WIFI},
      {R | W, S::CELLULAR},        {R | W | C, S::CELLULAR},    {R | C, S::UNREACHABLE},
      {R | C | D, S::WIFI},        {R | C | T, S::WIFI},        {R | C | D | I, S::UNREACHABLE},
      {R | C | T | I, S::UNREACHABLE},
  };
  // The flags are printed on failure because several rows expect the same status.
  for (const Case& c : cases) EXPECT_EQ(Reachability::statusForFlags(c.flags), c.status) << "flags " << c.flags;
}

// An interface that is up and running with an IPv4 address and netmask (host byte order).
host::NetworkInterface ipv4Interface(const char* name, uint32_t address, uint32_t netmask) {
  host::NetworkInterface i;
  i.name = name;
  i.flags = IFF_UP | IFF_RUNNING;
  // The generic address storage is filled through its IPv4 form. Callers write the address with
  // its first octet in the highest byte, and htonl turns it into the network order that sin_addr
  // holds.
  auto* a = reinterpret_cast<sockaddr_in*>(&i.address);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(address);
  auto* m = reinterpret_cast<sockaddr_in*>(&i.netmask);
  m->sin_family = AF_INET;
  m->sin_addr.s_addr = htonl(netmask);
  return i;
}

TEST(Reachability, TheDefaultRouteFollowsTheMachinesInterfaces) {
  // Replaces the machine's own interface list for the whole process, which is why the test ends by
  // setting the source back to null.
  host::setNetworkInterfaceSource([] {
    return std::vector<host::NetworkInterface>{ipv4Interface("en0", 0xC0A80102, 0xFFFFFF00)};
  });
  Reachability* r = Reachability::createForDefaultRoute();
  ASSERT_NE(r, nullptr);
  // Taken before the pool is cleared; without it the clear would drop the last reference and the
  // object with it. The release further down balances it.
  r->addRef();
  AutoreleasePool::clear();  // the pool's reference goes; ours keeps it
  EXPECT_EQ(r->currentStatus(), Reachability::ReachabilityStatus::WIFI);
  host::setNetworkInterfaceSource([] { return std::vector<host::NetworkInterface>{}; });
  // The same object now gives another answer, so the status is worked out at each call and not
  // remembered from creation.
  EXPECT_EQ(r->currentStatus(), Reachability::ReachabilityStatus::UNREACHABLE);
  r->release();

  // The network interface keeps one reachability of its own and reads it on every call.
  Network network;
  // The empty interface list set above is still in force, hence no network.
  EXPECT_EQ(network.getNetworkType(), INetwork::NetworkType::NONE);
  host::setNetworkInterfaceSource([] {
    return std::vector<host::NetworkInterface>{ipv4Interface("pdp_ip0", 0x0A000002, 0xFF000000)};
  });
  // The interface name decides the kind of link: pdp_ip0 counts as cellular, where en0 gave Wi-Fi.
  EXPECT_EQ(network.getNetworkType(), INetwork::NetworkType::WWAN);
  host::setNetworkInterfaceSource(nullptr);
}

// ---- screen, system, windows ----

TEST(Screen, DotsPerInchFollowIdiomAndScale) {
  // The expected values are a density per idiom times the scale: 163 x 3 = 489 for a phone, 132 x
  // 2 = 264 for a pad, 160 x 1 for a television. An unspecified idiom is treated as a phone, 163 x
  // 2 = 326.
  EXPECT_EQ(Screen::computeDPI(UIUserInterfaceIdiomPhone, 3), 489);
  EXPECT_EQ(Screen::computeDPI(UIUserInterfaceIdiomPad, 2), 264);
  EXPECT_EQ(Screen::computeDPI(UIUserInterfaceIdiomUnspecified, 2), 326);
  EXPECT_EQ(Screen::computeDPI(UIUserInterfaceIdiomTV, 1), 160);
}

TEST(Screen, DotsPerInchAreComputedOnceForTheProcess) {
  host::UIHost::reset();  // a phone at scale 3, as every test of this program sees it first
  Screen screen;
  const int first = screen.getDPI();
  EXPECT_EQ(first, 489);
  host::UIHostConfig pad;
  pad.idiom = UIUserInterfaceIdiomPad;
  pad.screenScale = 2;
  host::UIHost::configure(pad);
  // The device did change; the value computed first stays.
  ASSERT_EQ(Screen::computeDPI(UIDevice::currentDevice()->userInterfaceIdiom(), UIScreen::mainScreen()->scale()), 264);
  EXPECT_EQ(screen.getDPI(), first);
  // A new Screen returns the old value too, so it is kept per process and not per object.
  // Whichever test asks first decides it, and the 489 expected elsewhere relies on that being a
  // phone at scale 3.
  EXPECT_EQ(Screen().getDPI(), first);
  host::UIHost::reset();
}

TEST(System, LanguagesMapToIndicesAndShortNames) {
  struct Case {
    const char* entry;
    int index;
  };
  // The language part alone decides: region and script are ignored, and both "-" and "_" end it. A
  // language without an entry, such as "sv-SE", gets the same index 0 as English.
  const Case cases[] = {{"nb-NO", 13}, {"nl-BE", 6}, {"sv-SE", 0}, {"zh-Hans-CN", 1}, {"en", 0}, {"ja_JP", 9}, {"hi-IN", 19}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(System::languageForCode(c.entry)), c.index) << c.entry;
  }
  EXPECT_STREQ(ISystem::languageShortName(6), "du");
  EXPECT_STREQ(ISystem::languageShortName(13), "no");
  EXPECT_STREQ(ISystem::languageShortName(0), "en");
  EXPECT_STREQ(ISystem::languageShortName(19), "hi");
  // 19 is the last index with a name; one past it and a negative index both give "unknown" instead
  // of reading outside the names.
  EXPECT_STREQ(ISystem::languageShortName(20), "unknown");
  EXPECT_STREQ(ISystem::languageShortName(-1), "unknown");

  host::UIHost::reset();
  host::UIHostConfig config;
  // The first entry is the current language; the second must not show up in the results below.
  config.languages = {"nb-NO", "en-US"};
  host::UIHost::configure(config);
  System sys;
  EXPECT_EQ(static_cast<int>(sys.getCurrentLanguage()), 13);
  // The code is handed back whole, region included, while the short name is derived from the
  // index: 13 gives "no", not "nb".
  EXPECT_EQ(sys.getCurrentLanguageCode(), "nb-NO");
  EXPECT_EQ(sys.currentLanguageShortName(), "no");
  EXPECT_EQ(static_cast<int>(sys.getOSType()), 4);
  EXPECT_FALSE(sys.getDeviceModel().empty());
  sys.copyTextToClipboard("copied");
  // Read back through UIKit's pasteboard, so the text is seen to have left the System object.
  EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "copied");
  host::UIHost::reset();
}

TEST(Battery, MonitoringIsSwitchedOnToReadTheLevel) {
  host::UIHost::reset();
  host::UIHost::setBatteryOverride(0.42F, UIDeviceBatteryStateUnplugged);
  // UIKit reports no usable level while monitoring is off, so the getter has to turn it on itself
  // to return 0.42.
  UIDevice::currentDevice()->setBatteryMonitoringEnabled(false);
  Battery battery;
  EXPECT_FLOAT_EQ(battery.getBatteryLevel(), 0.42F);
  EXPECT_TRUE(UIDevice::currentDevice()->isBatteryMonitoringEnabled());
  host::UIHost::reset();
}

TEST(SystemWindows, WindowsGetIdsFromOneAndReportTheScreenInPixels) {
  test::ensurePlatformWithMainWindow();
  // A manager of its own, so the ids start at 1 again although the shared platform already has a
  // window 1.
  SystemWindowManager wm;
  EXPECT_EQ(wm.getWindow(0), nullptr);
  // Ids are handed out by createWindow, so 1 finds nothing until the first window exists.
  EXPECT_EQ(wm.getWindow(1), nullptr);
  ISystemWindowInfo info;
  ISystemWindow* first = wm.createWindow(info);
  ISystemWindow* second = wm.createWindow(info);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->getWindowId(), 1U);
  EXPECT_EQ(second->getWindowId(), 2U);
  EXPECT_EQ(wm.getWindow(1), first);
  EXPECT_EQ(wm.getWindows().size(), 2U);
  Size s = first->getViewSize();
  // The screen's 390 x 844 points times the scale of 3 give 1170 x 2532, whatever size the window
  // info carried.
  EXPECT_EQ(s.width, 1170.F);
  EXPECT_EQ(s.height, 2532.F);
  first->setViewSize(10, 10);  // the phone's window follows the screen only
  EXPECT_EQ(first->getViewSize().width, 1170.F);
}

// ---- motion ----

TEST(Motion, EnablingTwiceStartsOnceAndValuesAreScaled) {
  host::MotionSensors::reset();
  // The dispatcher is shared by the process; destroying it drops any interval or enabled state
  // left by an earlier test.
  QNMotionDispatcher::destroySharedMotionDispatcher();
  Accelerometer acc;
  acc.setAccelerometerInterval(0.05F);  // stored while disabled, applied by the next enabling
  EXPECT_FLOAT_EQ(QNMotionDispatcher::sharedMotionDispatcher()->getInterval(), 0.05F);
  acc.setAccelerometerEnabled(true);
  acc.setAccelerometerEnabled(true);
  // The second enabling finds the sensors running and must not start them again.
  EXPECT_EQ(host::MotionSensors::deviceMotionStarts(), 1U);
  // The three vectors are the acceleration without gravity, the gravity and the rotation rate, in
  // g and in radians per second.
  host::MotionSensors::setDeviceMotion({0.5, 0, 0}, {0, -1, 0}, {1, 0, -0.5});
  const auto& v = acc.getDeviceMotionValue();
  EXPECT_FLOAT_EQ(v.accelerationX, static_cast<float>(0.5 * static_cast<double>(9.80665F)));
  // The value with gravity is the sum of both vectors before scaling: X is (0.5 + 0) x 9.80665,
  // about 4.903, and Y is (0 - 1) x 9.80665. The product is formed in double and then narrowed, so
  // the expected value is rounded in that order.
  EXPECT_FLOAT_EQ(v.accelerationIncludingGravityX, static_cast<float>(0.5 * static_cast<double>(9.80665F)));
  EXPECT_FLOAT_EQ(v.accelerationIncludingGravityY, -9.80665F);
  // One radian is 57.29578 degrees, so a rate of 1 becomes that number and -0.5 about -28.648.
  EXPECT_FLOAT_EQ(v.rotationRateAlpha, 57.29578F);
  EXPECT_FLOAT_EQ(v.rotationRateGamma, static_cast<float>(-0.5 * static_cast<double>(57.29578F)));
  acc.setAccelerometerEnabled(false);
  QNMotionDispatcher::destroySharedMotionDispatcher();

  // Without fused motion only the raw accelerometer (gravity included) is read; the rest stays zero.
  host::MotionSensors::reset();
  // Set after the reset and before enabling, because the choice between fused motion and the raw
  // accelerometer is made when the sensors are started.
  host::MotionSensors::setDeviceMotionAvailable(false);
  acc.setAccelerometerEnabled(true);
  EXPECT_EQ(host::MotionSensors::accelerometerStarts(), 1U);
  host::MotionSensors::setAcceleration({0, 0, -1});
  const auto& w = acc.getDeviceMotionValue();
  EXPECT_FLOAT_EQ(w.accelerationIncludingGravityZ, -9.80665F);
  EXPECT_EQ(w.accelerationX, 0.F);
  EXPECT_EQ(w.rotationRateAlpha, 0.F);
  acc.setAccelerometerEnabled(false);
  QNMotionDispatcher::destroySharedMotionDispatcher();
  host::MotionSensors::reset();
}

// ---- device facade ----

TEST(DeviceFacade, WithoutACurrentApplicationCallsReturnNeutralValues) {
  test::ensurePlatformWithMainWindow();
  // The facade reaches the platform through the current application. With none, each getter has to
  // answer with a fixed value, though the platform itself is up and could be asked.
  ApplicationManager::getInstance()->releaseAllApplications();
  EXPECT_EQ(Device::getDPI(), 0);
  EXPECT_EQ(Device::getDevicePixelRatio(), 1.F);  // callers divide by it
  EXPECT_EQ(Device::getBatteryLevel(), -1.F);
  EXPECT_EQ(Device::getNetworkType(), Device::NetworkType::NONE);
  EXPECT_EQ(Device::getDeviceModel(), "");
  EXPECT_EQ(Device::getDeviceMotionValue().accelerationIncludingGravityZ, 0.F);
  EXPECT_EQ(Device::getDeviceOrientation(), Device::Orientation::PORTRAIT);
  // These two return nothing, so here it is enough that they come back without an application.
  Device::vibrate(0.5F);
  Device::setKeepScreenOn(true);
}

// An application that merely has to exist as the current one: the facade tests create it without
// calling init.
class QuietGame : public BaseGame {
 public:
  QuietGame() { _debuggerInfo.enabled = false; }
};

TEST(DeviceFacade, WithACurrentApplicationCallsReachThePlatformsInterfaces) {
  test::ensurePlatformWithMainWindow();
  ApplicationManager::getInstance()->createApplication<QuietGame>(0, nullptr);
  // The process-wide density again, so this holds for a phone at scale 3.
  EXPECT_EQ(Device::getDPI(), 489);
  EXPECT_EQ(Device::getDevicePixelRatio(), 3.F);
  EXPECT_FALSE(Device::getDeviceModel().empty());
  Vec4 edge = Device::getSafeAreaEdge();  // no window on screen: no insets
  EXPECT_EQ(edge.x, 0.F);
  ApplicationManager::getInstance()->releaseAllApplications();
}

// ---- view and touches ----

class ViewDelegate : public UIApplicationDelegate {
 public:
  // Builds the smallest tree that can receive touches: a View inside a controller inside a key
  // window. The smart pointers keep all three alive for as long as the delegate lives.
  bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) override {
    CGRect b = UIScreen::mainScreen()->bounds();
    win = new UIWindow(b);
    controller = new UIViewController();
    view = new View(b);
    controller->setView(view.get());
    // UIKit views take a single touch by default, and the two-finger tests need both delivered.
    view->setMultipleTouchEnabled(true);
    win->setRootViewController(controller.get());
    win->makeKeyAndVisible();
    return true;
  }
  UIWindow* window() const override { return win.get(); }
  qn::IntrusivePtr<UIWindow> win;
  qn::IntrusivePtr<UIViewController> controller;
  qn::IntrusivePtr<View> view;
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensurePlatformWithMainWindow();
    host::UIHost::reset();
    // The factory is registered under the same name that launch is given, so it has to come before
    // the launch.
    UIApplicationRegisterDelegateClass("ViewDelegate", [] { return qn::IntrusivePtr<UIApplicationDelegate>(new ViewDelegate()); });
    ASSERT_TRUE(host::UIHost::launch("ViewDelegate"));
    // Borrowed from the running application, not owned: it must not be used after the host is
    // reset in TearDown.
    delegate = static_cast<ViewDelegate*>(UIApplication::sharedApplication()->delegate());
  }
  void TearDown() override { host::UIHost::reset(); }
  ViewDelegate* delegate{nullptr};
};

TEST_F(ViewTest, TouchesBecomeOneEventPerPhaseInPoints) {
  std::vector<TouchEvent> events;
  events::Touch::Listener l([&](const TouchEvent& ev) { events.push_back(ev); });
  // Each touch is an id with x and y in points. The id stands for a finger and ties the later
  // moves and ends to this beginning.
  host::UIHost::injectTouches(UITouchPhaseBegan, {{1, 10.5, 20}, {2, 389.9, 400}});
  host::UIHost::injectTouches(UITouchPhaseMoved, {{1, 12, 22}});
  host::UIHost::injectTouches(UITouchPhaseEnded, {{1, 12, 22}, {2, 389.9, 400}});
  // Three injections make three events, however many fingers each one carries.
  ASSERT_EQ(events.size(), 3U);
  ASSERT_EQ(events[0].touches.size(), 2U);
  EXPECT_EQ(events[0].type, TouchEvent::Type::BEGAN);
  EXPECT_EQ(events[0].windowId, 1U);
  EXPECT_EQ(events[0].touches[0].x, 10.5F);
  EXPECT_EQ(events[0].touches[0].y, 20.F);
  // In pixels this would be near 1170 (389.9 x 3), far outside the tolerance of half a point.
  EXPECT_NEAR(events[0].touches[1].x, 390.F, 0.5F);  // points, whatever the pixel ratio
  // The indices are compared with each other and not with fixed numbers, so the way they are
  // assigned stays free.
  EXPECT_NE(events[0].touches[0].index, events[0].touches[1].index);
  EXPECT_EQ(events[1].type, TouchEvent::Type::MOVED);
  // A move lists just the finger that moved; the one at rest is left out.
  ASSERT_EQ(events[1].touches.size(), 1U);
  EXPECT_EQ(events[1].touches[0].index, events[0].touches[0].index);  // a finger keeps its index
  EXPECT_EQ(events[2].type, TouchEvent::Type::ENDED);
  EXPECT_EQ(events[2].touches.size(), 2U);
}

TEST_F(ViewTest, CancelledAndPreventedTouches) {
  std::vector<TouchEvent> events;
  events::Touch::Listener l([&](const TouchEvent& ev) { events.push_back(ev); });
  host::UIHost::injectTouches(UITouchPhaseBegan, {{1, 50, 50}});
  host::UIHost::injectTouches(UITouchPhaseCancelled, {{1, 50, 50}});
  ASSERT_EQ(events.size(), 2U);
  // A cancelled touch keeps its own type, so listeners can tell it from a finger that was lifted.
  EXPECT_EQ(events[1].type, TouchEvent::Type::CANCELLED);

  events.clear();
  // Prevention swallows the whole touch: neither the beginning nor the end of the new finger 3 is
  // sent.
  delegate->view->setPreventTouch(true);
  host::UIHost::injectTouches(UITouchPhaseBegan, {{3, 50, 50}});
  host::UIHost::injectTouches(UITouchPhaseEnded, {{3, 50, 50}});
  EXPECT_TRUE(events.empty());
}

TEST_F(ViewTest, TheViewsLayerIsAMetalLayerOfTheScreensPixels) {
  View* view = delegate->view.get();
  EXPECT_NE(view->device(), nullptr);
  EXPECT_EQ(view->contentScaleFactor(), 3.0);
  SystemWindow window(1, nullptr);
  // The window was given null as its second argument, yet its handle is the address of the
  // launched view, so it finds the view on its own.
  EXPECT_EQ(window.getWindowHandle(), reinterpret_cast<uintptr_t>(view));
}

TEST_F(ViewTest, OpenUrlReportsTheFlagAsItStandsWhenItReturns) {
  System sys;
  EXPECT_FALSE(sys.openURL("https://example.invalid/page"));  // the system answers later
  ASSERT_EQ(host::UIHost::openedURLs().size(), 1U);
  EXPECT_EQ(host::UIHost::openedURLs()[0].url, "https://example.invalid/page");
  // The host did open the address; openURL returned false just because the answer was still
  // waiting in the main queue.
  EXPECT_TRUE(host::UIHost::openedURLs()[0].success);
  host::MainQueue::drain();  // the completion runs and finds nothing waiting on it
}

TEST_F(ViewTest, OrientationFollowsTheInterface) {
  Screen screen;
  EXPECT_EQ(screen.getDeviceOrientation(), IScreen::Orientation::PORTRAIT);
  host::UIHost::rotate(UIInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(screen.getDeviceOrientation(), IScreen::Orientation::LANDSCAPE_LEFT);
  host::UIHost::rotate(UIInterfaceOrientationLandscapeRight);
  EXPECT_EQ(screen.getDeviceOrientation(), IScreen::Orientation::LANDSCAPE_RIGHT);
  // The enumerators are degrees, so callers can use the value as a rotation; landscape left is
  // -90.
  EXPECT_EQ(static_cast<int>(screen.getDeviceOrientation()), 90);
  screen.setKeepScreenOn(true);
  // Keeping the screen on means disabling the idle timer, so the two flags agree: true gives true.
  EXPECT_TRUE(UIApplication::sharedApplication()->isIdleTimerDisabled());
  screen.setKeepScreenOn(false);
  EXPECT_FALSE(UIApplication::sharedApplication()->isIdleTimerDisabled());
  // Landscape: the notch side is inset.
  Vec4 edge = screen.getSafeAreaEdge();
  // The two components are added so that an inset on either one is enough.
  EXPECT_GT(edge.y + edge.w, 0.F);
}

TEST(ScreenOrientation, TheStatusBarGivesDegreesAndUnknownGivesZero) {
  test::ensurePlatformWithMainWindow();
  // Leaves the host without a launched application, which the first half of this test depends on.
  host::UIHost::reset();
  Screen screen;
  // No application yet, so no status bar: the orientation is unknown (0), which reads as 0 degrees.
  ASSERT_EQ(UIApplication::sharedApplication(), nullptr);
  EXPECT_EQ(static_cast<int>(screen.getDeviceOrientation()), 0);

  host::UIHostConfig config;
  config.idiom = UIUserInterfaceIdiomPad;  // a pad turns to all four sides, upside down included
  // Configured before the launch, so the application starts on the pad.
  host::UIHost::configure(config);
  UIApplicationRegisterDelegateClass("ViewDelegate", [] { return qn::IntrusivePtr<UIApplicationDelegate>(new ViewDelegate()); });
  ASSERT_TRUE(host::UIHost::launch("ViewDelegate"));
  struct Case {
    UIInterfaceOrientation orientation;
    int degrees;
  };
  // Each row differs from the orientation before it, beginning from portrait, so every step is a
  // real turn and the last one comes back to 0.
  const Case cases[] = {{UIInterfaceOrientationPortraitUpsideDown, 180},
                        {UIInterfaceOrientationLandscapeRight, 90},
                        {UIInterfaceOrientationLandscapeLeft, -90},
                        {UIInterfaceOrientationPortrait, 0}};
  for (const Case& c : cases) {
    host::UIHost::rotate(c.orientation);
    // Confirms that the turn took place, so that a refused rotation is not mistaken for wrong
    // degrees.
    ASSERT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), c.orientation);
    EXPECT_EQ(static_cast<int>(screen.getDeviceOrientation()), c.degrees) << "orientation " << c.orientation;
  }
  host::UIHost::reset();
}

// ---- device facade with a running UIKit application ----

host::NetworkInterface upInterface(const char* name) {
  // Address and mask are the same for every name, so swapping en0 for pdp_ip0 changes the name
  // alone and with it the kind of link.
  return ipv4Interface(name, 0x0A000002, 0xFF000000);
}

// Gives each interface a reading that differs from the facade's neutral value, so a test can tell
// an answer that came from the platform from one the facade made up.
class DeviceFacadeTest : public ViewTest {
 protected:
  void SetUp() override {
    // Runs first because the rotation below needs the launched application.
    ViewTest::SetUp();
    ApplicationManager::getInstance()->releaseAllApplications();
    QNMotionDispatcher::destroySharedMotionDispatcher();
    host::MotionSensors::reset();
    // What the interfaces would report if asked: a battery level, a Wi-Fi link, motion, a turned screen.
    host::UIHost::setBatteryOverride(0.42F, UIDeviceBatteryStateUnplugged);
    host::setNetworkInterfaceSource([] { return std::vector<host::NetworkInterface>{upInterface("en0")}; });
    host::MotionSensors::setDeviceMotion({0.5, 0, 0}, {0, -1, 0}, {1, 0, 0});
    host::UIHost::rotate(UIInterfaceOrientationLandscapeRight);
  }
  void TearDown() override {
    // The application and the sensors are put away before the base fixture resets the UI host, the
    // reverse of the order in SetUp.
    ApplicationManager::getInstance()->releaseAllApplications();
    QNMotionDispatcher::destroySharedMotionDispatcher();
    host::MotionSensors::reset();
    host::setNetworkInterfaceSource(nullptr);
    ViewTest::TearDown();
  }
  static bool idleTimerDisabled() { return UIApplication::sharedApplication()->isIdleTimerDisabled(); }
};

TEST_F(DeviceFacadeTest, WithoutACurrentApplicationNothingReachesTheInterfaces) {
  // Checks the starting state; were the timer already disabled, the checks below could not show
  // that a call was held back.
  ASSERT_FALSE(idleTimerDisabled());
  EXPECT_EQ(Device::getBatteryLevel(), -1.F);
  EXPECT_EQ(Device::getNetworkType(), Device::NetworkType::NONE);
  EXPECT_EQ(Device::getDeviceOrientation(), Device::Orientation::PORTRAIT);
  Device::setKeepScreenOn(true);
  EXPECT_FALSE(idleTimerDisabled());
  Device::vibrate(0.5F);
  EXPECT_FALSE(idleTimerDisabled());
  Device::setAccelerometerInterval(0.05F);
  Device::setAccelerometerEnabled(true);
  // No start was counted although enabling was asked for, so the call stopped at the facade.
  EXPECT_EQ(host::MotionSensors::deviceMotionStarts(), 0U);
  EXPECT_EQ(Device::getDeviceMotionValue().accelerationX, 0.F);
  // SetUp destroyed the dispatcher, so this one is new and still has its default interval of 1/60
  // s; the 0.05 s did not arrive.
  EXPECT_FLOAT_EQ(QNMotionDispatcher::sharedMotionDispatcher()->getInterval(), 1.F / 60.F);

  // The same calls once the screen is kept on: turning it off is not forwarded either.
  UIApplication::sharedApplication()->setIdleTimerDisabled(true);
  Device::setKeepScreenOn(false);
  Device::vibrate(0.5F);
  EXPECT_TRUE(idleTimerDisabled());
}

TEST_F(DeviceFacadeTest, WithACurrentApplicationBatteryNetworkMotionAndScreenGoThrough) {
  // Creating the application is enough to make it current, and the manager keeps it alive although
  // the returned pointer is dropped.
  ApplicationManager::getInstance()->createApplication<QuietGame>(0, nullptr);
  EXPECT_FLOAT_EQ(Device::getBatteryLevel(), 0.42F);
  EXPECT_EQ(Device::getNetworkType(), Device::NetworkType::LAN);
  host::setNetworkInterfaceSource([] { return std::vector<host::NetworkInterface>{upInterface("pdp_ip0")}; });
  // The answer follows the new interface list at once, with the same application, because the link
  // is read on each call.
  EXPECT_EQ(Device::getNetworkType(), Device::NetworkType::WWAN);
  EXPECT_EQ(Device::getDeviceOrientation(), Device::Orientation::LANDSCAPE_RIGHT);

  // Set before enabling, so the sensors start with this interval already stored.
  Device::setAccelerometerInterval(0.05F);
  EXPECT_FLOAT_EQ(QNMotionDispatcher::sharedMotionDispatcher()->getInterval(), 0.05F);
  Device::setAccelerometerEnabled(true);
  EXPECT_TRUE(QNMotionDispatcher::sharedMotionDispatcher()->isEnabled());
  EXPECT_EQ(host::MotionSensors::deviceMotionStarts(), 1U);
  const Device::MotionValue& v = Device::getDeviceMotionValue();
  // 0.5 g without gravity, about 4.903 m/s²; with no application the same reading came back as 0.
  EXPECT_FLOAT_EQ(v.accelerationX, static_cast<float>(0.5 * static_cast<double>(9.80665F)));
  EXPECT_FLOAT_EQ(v.accelerationIncludingGravityY, -9.80665F);
  EXPECT_FLOAT_EQ(v.rotationRateAlpha, 57.29578F);
  Device::setAccelerometerEnabled(false);
  EXPECT_FALSE(QNMotionDispatcher::sharedMotionDispatcher()->isEnabled());

  Device::setKeepScreenOn(true);
  EXPECT_TRUE(idleTimerDisabled());
  Device::vibrate(0.5F);  // no effect on this platform
  EXPECT_TRUE(idleTimerDisabled());
  Device::setKeepScreenOn(false);
  EXPECT_FALSE(idleTimerDisabled());
}

}  // namespace platform_shell_test
}  // namespace
}  // namespace qn
