/*
 * Turns UIKit callbacks into data that tests can compare: life-cycle and controller events become
 * strings in one global list, while touches are kept as structured records on the view that
 * received them. The fixture launches the delegate, which publishes itself through a static
 * pointer so that tests can reach its window and controller. Since the list and that pointer are
 * global, only one application can be observed at a time.
 */
#pragma once
// A recording application delegate, view and view controller shared by the UIKit layer's tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "uikit/UIKit.h"

namespace qn {
namespace test {

extern std::vector<std::string> calls;  // life-cycle and controller callbacks, in order

struct TouchCall {
  UITouchPhase phase;
  std::vector<UITouch*> touches;   // identity only; never dereferenced after the call
  std::vector<CGPoint> locations;  // in the receiving view
  // Size of the event's whole touch set, which may exceed the touches delivered in this call; zero
  // when there is no event.
  size_t allTouches;
};

class RecordingView : public UIView {
 public:
  using UIView::UIView;
  std::vector<TouchCall> touchCalls;
  void touchesBegan_withEvent(const UITouchSet& t, UIEvent* e) override { record(UITouchPhaseBegan, t, e); }
  void touchesMoved_withEvent(const UITouchSet& t, UIEvent* e) override { record(UITouchPhaseMoved, t, e); }
  void touchesEnded_withEvent(const UITouchSet& t, UIEvent* e) override { record(UITouchPhaseEnded, t, e); }
  void touchesCancelled_withEvent(const UITouchSet& t, UIEvent* e) override { record(UITouchPhaseCancelled, t, e); }

 private:
  // Entry n of locations belongs to entry n of touches. Positions are copied during the call
  // because a touch object's position changes as the finger moves.
  void record(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    TouchCall c{phase, {}, {}, event ? event->allTouches().size() : 0};
    for (const auto& t : touches) {
      c.touches.push_back(t.get());
      c.locations.push_back(t->locationInView(this));
    }
    touchCalls.push_back(c);
  }
};

class RecordingController : public UIViewController {
 public:
  // Tests set this to false to make the controller refuse rotation.
  bool autorotate{true};
  void loadView() override {
    // The local pointer keeps a reference while the view is set up and handed over, and drops it
    // on return.
    qn::IntrusivePtr<RecordingView> v(new RecordingView(UIScreen::mainScreen()->bounds()));
    v->setMultipleTouchEnabled(true);
    setView(v.get());
  }
  // The unchecked cast relies on loadView having installed the view; a test that sets a view of
  // another type must not call this.
  RecordingView* recordingView() { return static_cast<RecordingView*>(view()); }
  bool shouldAutorotate() const override { return autorotate; }
  void viewWillTransitionToSize_withTransitionCoordinator(CGSize size,
                                                          UIViewControllerTransitionCoordinator* coordinator) override;
  void didReceiveMemoryWarning() override { calls.push_back("controller.didReceiveMemoryWarning"); }
};

class RecordingDelegate : public UIApplicationDelegate {
 public:
  // Runs inside didFinishLaunching; the default builds a window with a RecordingController.
  static std::function<void(RecordingDelegate*)> onLaunch;
  // The most recently constructed delegate, or null once that one is destroyed. It does not own
  // the object.
  static RecordingDelegate* current;

  qn::IntrusivePtr<UIWindow> mainWindow;
  qn::IntrusivePtr<RecordingController> controller;
  qn::IntrusivePtr<CADisplayLink> link;
  qn::IntrusivePtr<CADisplayLink> link2;

  RecordingDelegate() { current = this; }
  ~RecordingDelegate() override {
    // If a newer delegate has already taken over, destroying the older one must leave the pointer
    // alone.
    if (current == this) current = nullptr;
  }
  void buildWindow();

  bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) override;
  void applicationWillResignActive(UIApplication*) override { calls.push_back("willResignActive"); }
  void applicationDidBecomeActive(UIApplication*) override { calls.push_back("didBecomeActive"); }
  void applicationDidEnterBackground(UIApplication*) override { calls.push_back("didEnterBackground"); }
  void applicationWillEnterForeground(UIApplication*) override { calls.push_back("willEnterForeground"); }
  void applicationWillTerminate(UIApplication*) override { calls.push_back("willTerminate"); }
  void applicationDidReceiveMemoryWarning(UIApplication*) override { calls.push_back("didReceiveMemoryWarning"); }
  bool application_openURL_options(UIApplication*, const std::string& url, const UIApplicationOpenURLOptions&) override {
    calls.push_back("openURL " + url);
    // Searching backwards from position 0 can match only at the start, making this a prefix test:
    // "quarn:open" is accepted, "xquarn:open" refused. Refused URLs are logged too.
    return url.rfind("quarn:", 0) == 0;
  }
  // Null until buildWindow or a launch hook fills mainWindow; ownership stays with the delegate.
  UIWindow* window() const override { return mainWindow.get(); }
};

class UIKitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Launches a RecordingDelegate application (not yet looping).
  void launch();
  // Null while no delegate exists, so call launch before using it.
  RecordingDelegate* app() { return RecordingDelegate::current; }
};

}  // namespace test
}  // namespace qn
