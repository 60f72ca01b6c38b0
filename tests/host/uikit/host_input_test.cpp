// Touches, rotation, life-cycle transitions, memory warnings and URLs.
#include "UIKitSupport.h"

using namespace qn::test;
using qn::IntrusivePtr;
using qn::host::MainQueue;
using qn::host::TouchPoint;
using qn::host::UIHost;
using qn::host::UIHostConfig;

TEST_F(UIKitTest, TwoFingersDownTogetherAreOneEventWithDistinctTouches) {
  // The application and its controller are reached through app(), so launching has to come first.
  launch();
  RecordingView* view = app()->controller->recordingView();
  // Each point is a finger number followed by x and y. The two points share one call and so must
  // arrive as a single callback.
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 10, 20}, {2, 200, 300}});
  ASSERT_EQ(view->touchCalls.size(), 1u);
  // This reference points into the recorded vector and holds because nothing is injected after it;
  // another recorded call could move the elements.
  const TouchCall& began = view->touchCalls[0];
  ASSERT_EQ(began.touches.size(), 2u);
  EXPECT_NE(began.touches[0], began.touches[1]);
  EXPECT_EQ(began.allTouches, 2u);
  EXPECT_DOUBLE_EQ(began.locations[1].x, 200);
  EXPECT_DOUBLE_EQ(began.locations[1].y, 300);
}

TEST_F(UIKitTest, ATouchKeepsItsObjectFromBeganToEnded) {
  launch();
  RecordingView* view = app()->controller->recordingView();
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 10, 20}, {2, 50, 60}});
  // The callback's touches list just the fingers that changed, so finger 1 is down but absent
  // here.
  UIHost::injectTouches(UITouchPhaseMoved, {{2, 55, 65}});
  // A finger being lifted still belongs to its own event, which makes allTouches 2 here; the next
  // event counts 1.
  UIHost::injectTouches(UITouchPhaseEnded, {{1, 12, 22}});
  UIHost::injectTouches(UITouchPhaseMoved, {{2, 57, 67}});
  UIHost::injectTouches(UITouchPhaseEnded, {{2, 58, 68}});
  ASSERT_EQ(view->touchCalls.size(), 5u);
  // These pointers serve as identities: every later call for a finger must carry the very object
  // its began call had.
  UITouch* first = view->touchCalls[0].touches[0];
  UITouch* second = view->touchCalls[0].touches[1];
  EXPECT_EQ(view->touchCalls[1].touches, std::vector<UITouch*>{second});
  EXPECT_EQ(view->touchCalls[2].touches, std::vector<UITouch*>{first});
  EXPECT_EQ(view->touchCalls[2].phase, UITouchPhaseEnded);
  EXPECT_EQ(view->touchCalls[2].allTouches, 2u);  // the event still lists the other finger
  EXPECT_EQ(view->touchCalls[3].touches, std::vector<UITouch*>{second});
  EXPECT_EQ(view->touchCalls[3].allTouches, 1u);
  EXPECT_EQ(view->touchCalls[4].touches, std::vector<UITouch*>{second});
  EXPECT_DOUBLE_EQ(view->touchCalls[4].locations[0].y, 68);
  // Moves of fingers that are not down are ignored.
  UIHost::injectTouches(UITouchPhaseMoved, {{2, 1, 1}});
  EXPECT_EQ(view->touchCalls.size(), 5u);
}

TEST_F(UIKitTest, TouchLocationsAreInPointsOfTheReceivingView) {
  UIHostConfig c;
  c.screenScale = 2;  // the pixel ratio changes nothing about points
  UIHost::configure(c);
  launch();
  UIView* root = app()->controller->view();
  IntrusivePtr<RecordingView> child(new RecordingView(CGRectMake(100, 150, 50, 50)));
  root->addSubview(child.get());
  // The child starts at (100,150), so the window point (110,170) is (10,20) inside it.
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 110, 170}});
  ASSERT_EQ(child->touchCalls.size(), 1u);
  EXPECT_DOUBLE_EQ(child->touchCalls[0].locations[0].x, 10);
  EXPECT_DOUBLE_EQ(child->touchCalls[0].locations[0].y, 20);
  // Finger 1 is lifted so that the edge test below starts with no finger down.
  UIHost::injectTouches(UITouchPhaseEnded, {{1, 110, 170}});
  // A finger at the very right edge lands on the last pixel of the 390-point screen.
  RecordingView* view = app()->controller->recordingView();
  // The point lies on the far edge, just outside the half-open bounds, and would hit nothing
  // unless moved inside. At scale 2 one pixel is half a point, so 390 becomes 389.5 and 844
  // becomes 843.5.
  UIHost::injectTouches(UITouchPhaseBegan, {{3, 390, 844}});
  // The count of one also shows that the child's began and ended calls were not recorded by this
  // view.
  ASSERT_EQ(view->touchCalls.size(), 1u);
  EXPECT_NEAR(view->touchCalls[0].locations[0].x, 389.5, 1e-9);
  EXPECT_NEAR(view->touchCalls[0].locations[0].y, 843.5, 1e-9);
}

TEST_F(UIKitTest, SingleTouchViewsTakeOnlyTheFirstFinger) {
  launch();
  RecordingView* view = app()->controller->recordingView();
  view->setMultipleTouchEnabled(false);
  // The view takes the first finger listed and ignores the second, even though both arrive in one
  // call.
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 10, 10}, {2, 20, 20}});
  // Finger 1 is still down, so a separate began call does not get another finger in either.
  UIHost::injectTouches(UITouchPhaseBegan, {{3, 30, 30}});
  UIHost::injectTouches(UITouchPhaseMoved, {{1, 11, 11}, {2, 21, 21}, {3, 31, 31}});
  // Finger 1 is listed last on purpose: the view must pick it by identity and not by its place in
  // the list. The total is then three calls, one each for began, moved and ended.
  UIHost::injectTouches(UITouchPhaseEnded, {{2, 21, 21}, {3, 31, 31}, {1, 11, 11}});
  ASSERT_EQ(view->touchCalls.size(), 3u);
  for (const auto& call : view->touchCalls) {
    ASSERT_EQ(call.touches.size(), 1u);
    EXPECT_EQ(call.touches[0], view->touchCalls[0].touches[0]);
  }
  // With the first finger up, a new one is taken.
  UIHost::injectTouches(UITouchPhaseBegan, {{2, 5, 5}});
  EXPECT_EQ(view->touchCalls.size(), 4u);
}

TEST_F(UIKitTest, UnhandledTouchesTravelUpTheResponderChain) {
  struct Controller : UIViewController {
    int began = 0;
    // Adding the size of the set, not one per call, lets the check below count fingers.
    void touchesBegan_withEvent(const UITouchSet& t, UIEvent*) override { began += static_cast<int>(t.size()); }
  };
  IntrusivePtr<Controller> controller(new Controller());
  // The hook is set before launch, which runs it. It builds a window around this controller in
  // place of the usual recording view, so no view handles the touch.
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    d->mainWindow = new UIWindow(UIScreen::mainScreen()->bounds());
    d->mainWindow->setRootViewController(controller.get());
    d->mainWindow->makeKeyAndVisible();
  };
  launch();
  // The controller's plain view is hit and does not handle the touch. It passes to the view's next
  // responder, which is the controller.
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 10, 10}});
  EXPECT_EQ(controller->began, 1);
  EXPECT_EQ(controller->view()->nextResponder(), controller.get());
}

TEST_F(UIKitTest, TouchesReachOnlyAnActiveApplication) {
  launch();
  RecordingView* view = app()->controller->recordingView();
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 10, 10}});
  // Leaving the active state cancels the finger that is down, so the view is not left waiting for
  // an end that it would never see.
  UIHost::resignActive();  // an incoming call: the finger is cancelled
  ASSERT_EQ(view->touchCalls.size(), 2u);
  EXPECT_EQ(view->touchCalls[1].phase, UITouchPhaseCancelled);
  EXPECT_EQ(view->touchCalls[1].touches, view->touchCalls[0].touches);
  UIHost::injectTouches(UITouchPhaseBegan, {{2, 10, 10}});
  // Finger 1 was already cancelled and the application is inactive, so neither this end nor the
  // began before it adds a call.
  UIHost::injectTouches(UITouchPhaseEnded, {{1, 10, 10}});
  EXPECT_EQ(view->touchCalls.size(), 2u);
  UIHost::becomeActive();
  // The cancelled finger number can be used again once the application is active.
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 10, 10}});
  EXPECT_EQ(view->touchCalls.size(), 3u);
}

TEST_F(UIKitTest, LifeCycleTransitionsFollowThePlatformsOrder) {
  launch();
  struct Step {
    void (*action)();
    std::vector<std::string> expected;
    UIApplicationState state;
  };
  // The rows form one sequence, each starting in the state the row before left behind, so they
  // cannot be reordered freely. Repeating a transition does nothing. From the background
  // becomeActive has no effect, because the way back is enterForeground, which gives two
  // callbacks. Going from active to background passes through willResignActive first.
  const Step steps[] = {
      {&UIHost::becomeActive, {}, UIApplicationStateActive},
      {&UIHost::enterForeground, {}, UIApplicationStateActive},
      {&UIHost::resignActive, {"willResignActive"}, UIApplicationStateInactive},
      {&UIHost::resignActive, {}, UIApplicationStateInactive},
      {&UIHost::becomeActive, {"didBecomeActive"}, UIApplicationStateActive},
      {&UIHost::enterBackground, {"willResignActive", "didEnterBackground"}, UIApplicationStateBackground},
      {&UIHost::enterBackground, {}, UIApplicationStateBackground},
      {&UIHost::becomeActive, {}, UIApplicationStateBackground},
      {&UIHost::enterForeground, {"willEnterForeground", "didBecomeActive"}, UIApplicationStateActive},
      {&UIHost::memoryWarning, {"didReceiveMemoryWarning", "controller.didReceiveMemoryWarning"}, UIApplicationStateActive},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    SCOPED_TRACE(i);
    // Clearing before each action leaves just that step's callbacks to compare.
    calls.clear();
    steps[i].action();
    EXPECT_EQ(calls, steps[i].expected);
    EXPECT_EQ(UIApplication::sharedApplication()->applicationState(), steps[i].state);
  }
  calls.clear();
  UIHost::terminate();
  // The second call must add nothing, since the delegate is told of termination once.
  UIHost::terminate();
  EXPECT_EQ(calls, std::vector<std::string>{"willTerminate"});
}

TEST_F(UIKitTest, RotationUpdatesOrientationThenTellsTheControllerThenResizes) {
  launch();
  UIHost::rotate(UIInterfaceOrientationLandscapeLeft);
  // During the call the orientation and screen are already new; the view is resized after it.
  EXPECT_EQ(calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive",
                                             "willTransition 844x390 orientation 4 view 390",
                                             "transitionDone view 844x390"}));
  EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeLeft);
  // Interface and device landscape names are mirrored on iOS: turning the device right makes the
  // interface landscape left.
  EXPECT_EQ(UIDevice::currentDevice()->orientation(), UIDeviceOrientationLandscapeRight);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->bounds().size.width, 844);
  EXPECT_DOUBLE_EQ(app()->mainWindow->frame().size.height, 390);
  // Native bounds do not turn with the interface, so the width stays 390 * 3 = 1170 pixels after
  // the rotation.
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->nativeBounds().size.width, 390 * 3);  // pixels stay portrait
  calls.clear();
  // Rotating to the current orientation is no change, so the controller is not called.
  UIHost::rotate(UIInterfaceOrientationLandscapeLeft);
  EXPECT_TRUE(calls.empty());
}

TEST_F(UIKitTest, RotationFollowsWhatTheControllerSupports) {
  struct Case {
    UIUserInterfaceIdiom idiom;
    bool autorotate;
    UIInterfaceOrientation to;
    UIInterfaceOrientation interfaceAfter;
  };
  // The same upside-down turn is refused on the phone and accepted on the pad. The last two rows
  // differ in autorotate alone, which shows that the flag by itself can hold the interface in
  // portrait.
  const Case cases[] = {
      {UIUserInterfaceIdiomPhone, true, UIInterfaceOrientationPortraitUpsideDown, UIInterfaceOrientationPortrait},
      {UIUserInterfaceIdiomPad, true, UIInterfaceOrientationPortraitUpsideDown, UIInterfaceOrientationPortraitUpsideDown},
      {UIUserInterfaceIdiomPhone, false, UIInterfaceOrientationLandscapeRight, UIInterfaceOrientationPortrait},
      {UIUserInterfaceIdiomPhone, true, UIInterfaceOrientationLandscapeRight, UIInterfaceOrientationLandscapeRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.to));
    // Each case needs a fresh launch with its own idiom, so the host is reset and the delegate
    // class registered again before launching.
    UIHost::reset();
    UIApplicationRegisterDelegateClass("RecordingDelegate",
                                       [] { return IntrusivePtr<UIApplicationDelegate>(new RecordingDelegate()); });
    UIHostConfig config;
    config.idiom = c.idiom;
    UIHost::configure(config);
    launch();
    // The controller exists only after launch, so the flag is set here, before the rotation that
    // consults it.
    app()->controller->autorotate = c.autorotate;
    UIHost::rotate(c.to);
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), c.interfaceAfter);
    // The device orientation follows the turn even when the interface refuses it. The two enums
    // are compared as numbers because their landscape names are swapped while the values agree.
    EXPECT_EQ(static_cast<long>(UIDevice::currentDevice()->orientation()), static_cast<long>(c.to));
  }
}

TEST_F(UIKitTest, SafeAreaInsetsFollowOrientationAndViewPosition) {
  launch();
  UIView* root = app()->controller->view();
  UIEdgeInsets in = root->safeAreaInsets();
  EXPECT_DOUBLE_EQ(in.top, 47);
  EXPECT_DOUBLE_EQ(in.bottom, 34);
  EXPECT_DOUBLE_EQ(in.left, 0);
  // This view covers 100 to 200 points down the screen, clear of the top 47 and the bottom 34, so
  // all its insets are zero.
  IntrusivePtr<UIView> middle(new UIView(CGRectMake(20, 100, 100, 100)));
  root->addSubview(middle.get());
  UIEdgeInsets mid = middle->safeAreaInsets();
  EXPECT_DOUBLE_EQ(mid.top + mid.left + mid.bottom + mid.right, 0);
  // The strip starts 10 points down, so 47 - 10 = 37 points of it lie under the top inset.
  IntrusivePtr<UIView> topStrip(new UIView(CGRectMake(0, 10, 390, 100)));
  root->addSubview(topStrip.get());
  EXPECT_DOUBLE_EQ(topStrip->safeAreaInsets().top, 37);
  // In landscape the 47 points apply to both sides, the top has none and the bottom shrinks from
  // 34 to 21.
  UIHost::rotate(UIInterfaceOrientationLandscapeRight);
  in = root->safeAreaInsets();
  EXPECT_DOUBLE_EQ(in.top, 0);
  EXPECT_DOUBLE_EQ(in.left, 47);
  EXPECT_DOUBLE_EQ(in.right, 47);
  EXPECT_DOUBLE_EQ(in.bottom, 21);
  // A view outside any window has no position on the screen, and its insets are zero.
  IntrusivePtr<UIView> detached(new UIView(CGRectMake(0, 0, 10, 10)));
  EXPECT_DOUBLE_EQ(detached->safeAreaInsets().top, 0);
}

TEST_F(UIKitTest, OpenURLIsRecordedAndCompletesLaterOnTheMainQueue) {
  launch();
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {{"https://example.com/pay", true}, {"weixin://x", true}, {"no scheme", false},
                        {"1http://x", false}, {"mailto:", false}, {"", false}};
  // -1 marks an answer that has not come yet, distinct from the 0 or 1 that the completion stores.
  std::vector<int> results(sizeof(cases) / sizeof(cases[0]), -1);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop variable changes and is gone when the
    // completion runs. The vector is captured by reference and must keep its size and outlive the
    // calls.
    UIApplication::sharedApplication()->openURL_options_completionHandler(cases[i].url, {{"k", "v"}},
                                                                         [&results, i](bool ok) { results[i] = ok; });
  }
  for (int r : results) EXPECT_EQ(r, -1);  // not yet: the system answers later
  // Waiting for the last answer is enough if completions run in the order of the calls; the loop
  // below checks every result anyway. The limit of 5 seconds turns a lost completion into a
  // failure instead of a hang.
  EXPECT_TRUE(UIHost::runUntil([&] { return results.back() != -1; }, 5.0));
  // Refused URLs are recorded too, with success set to false, so the list matches the cases one to
  // one.
  ASSERT_EQ(UIHost::openedURLs().size(), results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_EQ(results[i], cases[i].ok ? 1 : 0);
    EXPECT_EQ(UIHost::openedURLs()[i].url, cases[i].url);
    EXPECT_EQ(UIHost::openedURLs()[i].success, cases[i].ok);
    EXPECT_EQ(UIHost::openedURLs()[i].options.at("k"), "v");
    EXPECT_EQ(UIApplication::sharedApplication()->canOpenURL(cases[i].url), cases[i].ok);
  }
}

TEST_F(UIKitTest, SystemChromeReadsTheRootControllersPreferences) {
  // The overrides answer from hideStatus or fixed values, so a change of the flag is visible just
  // when the host asks again.
  struct Controller : UIViewController {
    bool hideStatus = true;
    bool prefersStatusBarHidden() const override { return hideStatus; }
    unsigned long preferredScreenEdgesDeferringSystemGestures() const override { return UIRectEdgeAll; }
    bool prefersHomeIndicatorAutoHidden() const override { return false; }
  };
  IntrusivePtr<Controller> controller(new Controller());
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    d->mainWindow = new UIWindow(UIScreen::mainScreen()->bounds());
    d->mainWindow->setRootViewController(controller.get());
    // The controller already prefers a hidden bar here, so the false shows that setting it as root
    // does not apply its preferences.
    EXPECT_FALSE(UIHost::systemChrome().statusBarHidden);  // not read before the window is key
    d->mainWindow->makeKeyAndVisible();
  };
  launch();
  EXPECT_TRUE(UIHost::systemChrome().statusBarHidden);
  EXPECT_TRUE(UIApplication::sharedApplication()->isStatusBarHidden());
  // The four edge bits 1, 2, 4 and 8 together make 15.
  EXPECT_EQ(UIHost::systemChrome().deferredSystemGestureEdges, 15u);
  EXPECT_FALSE(UIHost::systemChrome().homeIndicatorAutoHidden);
  // The chrome keeps the answer it last read, so changing the flag alone alters nothing until
  // setNeedsStatusBarAppearanceUpdate is called.
  controller->hideStatus = false;
  EXPECT_TRUE(UIHost::systemChrome().statusBarHidden);  // until the controller asks for an update
  controller->setNeedsStatusBarAppearanceUpdate();
  EXPECT_FALSE(UIHost::systemChrome().statusBarHidden);
}

TEST_F(UIKitTest, PresentingAndDismissingAViewController) {
  launch();
  UIViewController* root = app()->controller.get();
  IntrusivePtr<UIViewController> ad(new UIViewController());
  bool presented = false, dismissed = false;
  // The presenting links are set when the call returns, while the completion is awaited below by
  // running the loop.
  root->presentViewController_animated_completion(ad.get(), true, [&] { presented = true; });
  EXPECT_EQ(root->presentedViewController(), ad.get());
  EXPECT_EQ(ad->presentingViewController(), root);
  IntrusivePtr<UIViewController> second(new UIViewController());
  // A refused presentation must leave the existing one in place; passing nullptr shows that the
  // completion is optional.
  root->presentViewController_animated_completion(second.get(), true, nullptr);  // refused: already presenting
  EXPECT_EQ(root->presentedViewController(), ad.get());
  EXPECT_TRUE(UIHost::runUntil([&] { return presented; }, 5.0));
  // The dismissal is sent to the presented controller and takes effect on its presenter, whose
  // link is cleared before the completion is awaited.
  ad->dismissViewControllerAnimated_completion(true, [&] { dismissed = true; });
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_TRUE(UIHost::runUntil([&] { return dismissed; }, 5.0));
}

TEST_F(UIKitTest, NotificationsFollowTheirDelegateCallbacks) {
  using qn::host::ApplicationNotifications;
  // This observer writes to the same list as the delegate, so the expected sequence fixes the
  // order between the two.
  int token = ApplicationNotifications::addObserver([](const std::string& name) { calls.push_back("note " + name); });
  int once = 0;
  int onceToken = 0;
  // The token is captured by reference because addObserver returns it after the lambda has been
  // built; a copy would hold the initial 0 and remove the wrong observer.
  onceToken = ApplicationNotifications::addObserver([&](const std::string&) {
    ++once;
    // Removal during delivery must not disturb the other observer, whose notes go on to the end of
    // the expected list.
    ApplicationNotifications::removeObserver(onceToken);  // leaving while the notification is out
  });
  launch();
  UIHost::enterBackground();
  UIHost::enterForeground();
  UIHost::memoryWarning();
  // Orientation notices go out just between the begin and end calls. The turn back to portrait
  // comes after the end, so it yields the two controller entries and no note.
  UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
  UIHost::rotate(UIInterfaceOrientationLandscapeLeft);
  UIHost::rotate(UIInterfaceOrientationLandscapeLeft);  // no change, no notification
  UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
  UIHost::rotate(UIInterfaceOrientationPortrait);
  // The observer leaves before termination, which is why the expected list ends with willTerminate
  // and no note after it.
  ApplicationNotifications::removeObserver(token);
  UIHost::terminate();
  // The application delegate comes before the matching note in each pair. For a memory warning the
  // controller follows the note, and for a rotation the device note precedes the controller's
  // transition.
  const std::vector<std::string> expected = {
      "didFinishLaunching",
      "note UIApplicationDidFinishLaunchingNotification",
      "didBecomeActive",
      "note UIApplicationDidBecomeActiveNotification",
      "willResignActive",
      "note UIApplicationWillResignActiveNotification",
      "didEnterBackground",
      "note UIApplicationDidEnterBackgroundNotification",
      "willEnterForeground",
      "note UIApplicationWillEnterForegroundNotification",
      "didBecomeActive",
      "note UIApplicationDidBecomeActiveNotification",
      "didReceiveMemoryWarning",
      "note UIApplicationDidReceiveMemoryWarningNotification",
      "controller.didReceiveMemoryWarning",
      "note UIDeviceOrientationDidChangeNotification",
      "willTransition 844x390 orientation 4 view 390",
      "transitionDone view 844x390",
      "willTransition 390x844 orientation 1 view 844",
      "transitionDone view 390x844",
      "willTerminate",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(once, 1);
}
