#pragma once
// State shared by the UIKit layer's sources; not part of the layer's interface.
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "uikit/UIKit.h"

struct UIKitHostAccess;

namespace qn {
namespace host {
namespace detail {

struct HostState {
  UIHostConfig config;
  std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};  // read from any thread

  qn::IntrusivePtr<UIApplication> app;
  qn::IntrusivePtr<UIApplicationDelegate> delegate;
  qn::IntrusivePtr<UIScreen> screen;
  qn::IntrusivePtr<UIDevice> device;

  UIInterfaceOrientation interfaceOrientation{UIInterfaceOrientationPortrait};
  UIDeviceOrientation deviceOrientation{UIDeviceOrientationPortrait};
  std::vector<UIWindow*> windows;
  UIWindow* keyWindow{nullptr};
  SystemChrome chrome;

  std::map<long, qn::IntrusivePtr<UITouch>> activeTouches;
  std::set<long> ignoredTouches;  // fingers a single-touch view did not take, until they lift

  std::vector<qn::IntrusivePtr<CADisplayLink>> links;  // attached to the main run loop

  double virtualNow{0};
  double engineWaitStart{-1};  // real time the loop began waiting for engine work before the next jump; -1: not
  bool engineWaitSpent{false};  // a wait ran out with work in flight: none until nothing is in flight
  std::vector<HostEvent> events;  // sorted by time, stable
  std::multimap<double, std::function<void()>> delayedWork;  // by deadline on the host clock
  size_t nextEvent{0};
  double loopStart{0};
  bool launched{false};
  bool running{false};
  bool terminated{false};
  uint64_t frames{0};

  std::vector<OpenURLRecord> openURLs;
  std::vector<IncomingURLRecord> incomingURLs;

  std::vector<std::pair<int, ApplicationNotifications::Observer>> observers;
  int nextObserver{1};

  bool batteryOverride{false};
  float batteryLevel{-1.f};
  UIDeviceBatteryState batteryState{UIDeviceBatteryStateUnknown};
};

HostState& state();
double now();
double realNow();
// Reads the root view controller's preferences into the system chrome record.
void refreshChrome();
UIEdgeInsets screenSafeArea();
bool urlOpens(const std::string& url);

// The keyboard (UITextInput.cpp): dropped by UIHost::reset; the view a touch at a window point lands on
// when the keyboard covers it (null otherwise); a view leaving its superview takes first responder along.
void resetKeyboard();
UIView* keyboardHitTest(CGPoint windowPoint);
void viewWillLeaveSuperview(UIView* view);
// The screen turned: a keyboard that is up takes the new width and its height for the orientation.
void keyboardScreenChanged();

}  // namespace detail
}  // namespace host
}  // namespace qn
