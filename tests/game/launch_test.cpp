// The application delegate's launch and life cycle, in process: window, view controller and engine view,
// the engine started through the bridge, rotation, memory warnings, URLs and termination.
#include "support/TempDir.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../application/ApplicationSupport.h"
#include "application/ApplicationManager.h"
#include "core/event/EventBus.h"
#include "foundation/NSBundle.h"
#include "game/AppDelegate.h"
#include "game/SDKServices.h"
#include "game/SDKWrapper.h"
#include "game/ViewController.h"
#include "platform/BasePlatform.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/apple/MetalLayerBridge.h"
#include "platform/apple/View.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "sdk/SDKSimulator.h"
#include "uikit/UIKit.h"

namespace qn {
namespace game {
namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace launch_test {

std::vector<std::string>& recorded() {
  static std::vector<std::string> calls;
  return calls;
}

class RecordingService : public SDKService {
 public:
  void applicationDidReceiveMemoryWarning(UIApplication*) override { recorded().push_back("service memory warning"); }
  void applicationWillTerminate(UIApplication*) override { recorded().push_back("service terminate"); }
};

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::UIHost::reset();
    host::UIHostConfig config;
    config.fastMode = true;
    host::UIHost::configure(config);
    host::resetSDKSimulators();
    recorded().clear();
    foundation::NSBundle::setMainBundlePath(std::string(QUARN_SOURCE_DIR) + "/tests/game/data/bundle");
    SDKServiceRegistry::registerClass("RecordingService", [] { return std::make_unique<RecordingService>(); });
    // The host reset above drops every display link, the platform's frame timer among them; init makes a
    // new timer. The platform itself is process-wide and cannot be replaced, so each test starts it over
    // with a fresh set of interfaces instead: a window manager without windows, so the launch makes window 1.
    BasePlatform* platform = BasePlatform::getPlatform();
    platform->unregisterAllInterfaces();
    ASSERT_EQ(platform->init(), 0);
    AppDelegate::registerClass();
  }
  void TearDown() override {
    // Let the ad SDK's start, begun at launch, finish before the simulators are reset under it.
    if (UIApplication::sharedApplication() != nullptr) {
      host::UIHost::runUntil([] { return SDKCallLog::count("start -> success") + SDKCallLog::count("start -> failure") > 0; },
                             5.0);
    }
    ApplicationManager::getInstance()->releaseAllApplications();
    SDKWrapper::destroyShared();
    host::resetSDKSimulators();
    host::UIHost::reset();
  }
  AppDelegate* delegate() { return static_cast<AppDelegate*>(UIApplication::sharedApplication()->delegate()); }
};

TEST_F(LaunchTest, LaunchBuildsTheWindowAndStartsTheEngineBeforeTheSdks) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  ASSERT_TRUE(host::UIHost::launch("AppDelegate"));
  AppDelegate* d = delegate();
  ASSERT_NE(d->window(), nullptr);
  EXPECT_TRUE(d->window()->isKeyWindow());
  auto* vc = dynamic_cast<ViewController*>(d->window()->rootViewController());
  ASSERT_NE(vc, nullptr);
  auto* view = dynamic_cast<View*>(vc->view());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->contentScaleFactor(), 3.0);
  EXPECT_TRUE(view->isMultipleTouchEnabled());
  double w = 0;
  double h = 0;
  metal_layer::getDrawableSize(view->layer(), &w, &h);
  EXPECT_EQ(w, 1170.0);
  EXPECT_EQ(h, 2532.0);
  EXPECT_EQ(metal_layer::getPixelFormat(view->layer()), 80UL);

  host::SystemChrome chrome = host::UIHost::systemChrome();
  EXPECT_TRUE(chrome.statusBarHidden);
  EXPECT_FALSE(chrome.homeIndicatorAutoHidden);
  EXPECT_EQ(chrome.deferredSystemGestureEdges, 15UL);

  // Glue first (service list, channel receiver), then the engine's start-up scripts, then the SDKs.
  int glue = log.find("oc ——————这是一条日志信息 application：didFinishLaunchingWithOptions");
  int adapter = log.find("gamefixture: adapter ran");
  int mainJs = log.find("gamefixture: main ran, window 390x844");
  ASSERT_GE(glue, 0) << log.joined();
  EXPECT_GT(adapter, glue);
  EXPECT_GT(mainJs, adapter);
  auto names = SDKCallLog::names();
  ASSERT_GE(names.size(), 2U);
  EXPECT_EQ(names[0], "launch");
  EXPECT_EQ(names[1], "start");
  EXPECT_NE(ApplicationManager::getInstance()->getCurrentApp(), nullptr);

  // One set of interfaces, and the launch's window is the main window, id 1, handing out this view.
  BasePlatform* platform = BasePlatform::getPlatform();
  EXPECT_EQ(platform->getInterfaces().size(), 7U);
  auto* wm = platform->getInterface<ISystemWindowManager>();
  ASSERT_NE(wm, nullptr);
  ASSERT_EQ(wm->getWindows().size(), 1U);
  ISystemWindow* main = wm->getWindow(1);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->getWindowHandle(), reinterpret_cast<uintptr_t>(view));
}

TEST_F(LaunchTest, RotationSendsOrientationThenTheNewSizeInPixels) {
  ASSERT_TRUE(host::UIHost::launch("AppDelegate"));
  std::vector<std::string> seen;
  events::Orientation::Listener o([&](int deg) { seen.push_back("orientation " + std::to_string(deg)); });
  events::WindowEvent::Listener we([&](const WindowEvent& ev) {
    seen.push_back("window " + std::to_string(static_cast<int>(ev.type)) + " " + std::to_string(ev.width) + "x" +
                   std::to_string(ev.height) + " " + std::to_string(ev.windowId));
  });
  test::LogCapture log{test::LogCapture::wholeLines()};
  host::UIHost::rotate(UIInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(seen, (std::vector<std::string>{"orientation -90", "window 4 2532x1170 1"}));
  double w = 0;
  double h = 0;
  metal_layer::getDrawableSize(delegate()->window()->rootViewController()->view()->layer(), &w, &h);
  EXPECT_EQ(w, 2532.0);
  EXPECT_EQ(h, 1170.0);
  int orientation = log.find("gamefixture: orientation -90");
  EXPECT_GE(orientation, 0) << log.joined();
  EXPECT_GT(log.find("gamefixture: resize 2532x1170 1"), orientation);
}

TEST_F(LaunchTest, MemoryWarningsReachTheServicesThenTheEngine) {
  ASSERT_TRUE(host::UIHost::launch("AppDelegate"));
  events::LowMemory::Listener low([] { recorded().push_back("engine low memory"); });
  test::LogCapture log{test::LogCapture::wholeLines()};
  host::UIHost::memoryWarning();
  EXPECT_EQ(recorded(), (std::vector<std::string>{"service memory warning", "engine low memory"}));
  // The engine passes it on to the script's jsb.onMemoryWarning, once.
  EXPECT_EQ(log.count("gamefixture: memory warning"), 1U) << log.joined();
}

TEST_F(LaunchTest, OpenUrlAlwaysAnswersYes) {
  ASSERT_TRUE(host::UIHost::launch("AppDelegate"));
  host::UIHost::openURL("quarnsdk://pay?ok=1");
  host::UIHost::openURL("other://x");
  ASSERT_EQ(host::UIHost::incomingURLs().size(), 2U);
  EXPECT_TRUE(host::UIHost::incomingURLs()[0].handled);
  EXPECT_TRUE(host::UIHost::incomingURLs()[1].handled);
  EXPECT_EQ(SDKCallLog::count("openURL"), 2U);
}

TEST_F(LaunchTest, TerminationClosesTheEngineAndEndsWhenTheScriptExits) {
  ASSERT_TRUE(host::UIHost::launch("AppDelegate"));
  // Frames run, and the ad SDK's start from the launch has finished (nothing is left in flight).
  ASSERT_TRUE(host::UIHost::runUntil(
      [] { return host::UIHost::framesDelivered() >= 3 && SDKCallLog::count("start -> success") > 0; }, 5.0));
  test::LogCapture log{test::LogCapture::wholeLines()};
  host::UIHost::terminate();
  int service = log.find("oc ——————这是一条日志信息 applicationWillTerminate");
  int close = log.find("gamefixture: close");
  ASSERT_GE(service, 0) << log.joined();
  EXPECT_GT(close, service);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"service terminate"}));
  // The script exited from its close handler: the applications are gone, and with them the engine.
  EXPECT_EQ(ApplicationManager::getInstance()->getCurrentApp(), nullptr);
  EXPECT_EQ(log.find("No script exited within"), -1);
}

TEST_F(LaunchTest, OnlyAFramePresentedOnTheEnginesDeviceReachesTheViewsLayer) {
  ASSERT_TRUE(host::UIHost::launch("AppDelegate"));
  ASSERT_TRUE(host::UIHost::runUntil([] { return host::UIHost::framesDelivered() >= 3; }, 5.0));
  UIView* view = delegate()->window()->rootViewController()->view();
  void* layer = view->layer();
  // Ticks that draw nothing present nothing.
  EXPECT_EQ(metal_layer::presentCount(layer), 0ULL);

  auto* agent = dynamic_cast<gfx::DeviceAgent*>(gfx::Device::getInstance());
  ASSERT_NE(agent, nullptr);
  ASSERT_NE(dynamic_cast<gfx::QNMTLDevice*>(agent->getActor()), nullptr);
  gfx::SwapchainInfo info;
  info.windowHandle = view;
  info.width = 1170;
  info.height = 2532;
  gfx::Swapchain* swapchain = agent->createSwapchain(info);
  ASSERT_NE(swapchain, nullptr);
  agent->acquire(&swapchain, 1);
  agent->present();
  ASSERT_TRUE(host::UIHost::runUntil([layer] { return metal_layer::presentCount(layer) >= 1; }, 5.0));
  EXPECT_EQ(metal_layer::presentCount(layer), 1ULL);

  // What `quarn run --dump-frame` writes.
  const std::string path = qn::test::makeTempDir("launch") + "/presented_frame.png";
  std::remove(path.c_str());
  ASSERT_TRUE(metal_layer::saveLastPresentedPNG(layer, path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char signature[8] = {};
  const size_t read = std::fread(signature, 1, sizeof(signature), f);
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_EQ(read, sizeof(signature));
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::string(signature, signature + 8), std::string(png, png + 8));

  swapchain->destroy();
  delete swapchain;
}

}  // namespace launch_test
}  // namespace
}  // namespace game
}  // namespace qn
