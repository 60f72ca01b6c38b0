/*
 * Forwards the application's life-cycle events to the SDK glue and, for most of them, to the
 * engine's application bridge. Launch builds the window, view controller and engine view before it
 * starts the bridge, then sets up the account and ad SDKs. Where the glue and the bridge both
 * receive an event, the glue is told first. The view controller's size change is handled here too,
 * since it finds the bridge through the application's delegate.
 */
#include "game/AppDelegate.h"

#include <cmath>

#include "game/SDKWrapper.h"
#include "game/ViewController.h"
#include "platform/apple/MetalLayerBridge.h"
#include "platform/apple/View.h"
#include "sdk/AccountSDK.h"

void AppDelegate::registerClass() {
  UIApplicationRegisterDelegateClass("AppDelegate", [] { return qn::IntrusivePtr<UIApplicationDelegate>(new AppDelegate()); });
}

// The cast holds because launch, the only place that sets this pointer, stores a ViewController in
// it.
ViewController* AppDelegate::viewController() const { return static_cast<ViewController*>(_viewController.get()); }

bool AppDelegate::application_didFinishLaunchingWithOptions(UIApplication* application,
                                                            const UIApplicationLaunchOptions& options) {
  qn::game::SDKWrapper* glue = qn::game::SDKWrapper::shared();
  glue->application_didFinishLaunchingWithOptions(application, options);

  _appDelegateBridge = new AppDelegateBridge();
  UIScreen* screen = UIScreen::mainScreen();
  CGRect bounds = screen->bounds();
  _window = new UIWindow(bounds);
  _viewController = new ViewController();
  qn::IntrusivePtr<View> view(new View(bounds));
  _viewController->setView(view.get());
  // Bounds are in points and the scale turns them into pixels: 390 x 844 points at scale 3 make
  // 1170 x 2532 pixels.
  view->setContentScaleFactor(screen->scale());
  // UIKit gives a view only the first finger of a multi-touch sequence unless this is set.
  view->setMultipleTouchEnabled(true);
  _window->setRootViewController(_viewController.get());
  _window->makeKeyAndVisible();

  _appDelegateBridge->application_didFinishLaunchingWithOptions(application, options);

  AccountSDK::shared()->application_didFinishLaunchingWithOptions(application, options);
  setupAdSDK(glue->settings().adAppId);
  return true;
}

void AppDelegate::applicationWillResignActive(UIApplication* application) {
  qn::game::SDKWrapper::shared()->applicationWillResignActive(application);
  // The bridge is made during launch, so an event that came before it would reach the glue alone.
  if (_appDelegateBridge) _appDelegateBridge->applicationWillResignActive(application);
}

void AppDelegate::applicationDidBecomeActive(UIApplication* application) {
  qn::game::SDKWrapper::shared()->applicationDidBecomeActive(application);
  if (_appDelegateBridge) _appDelegateBridge->applicationDidBecomeActive(application);
}

void AppDelegate::applicationDidEnterBackground(UIApplication* application) {
  // Entering the background or foreground goes to the glue only; the bridge follows the resign and
  // become active events.
  qn::game::SDKWrapper::shared()->applicationDidEnterBackground(application);
}

void AppDelegate::applicationWillEnterForeground(UIApplication* application) {
  qn::game::SDKWrapper::shared()->applicationWillEnterForeground(application);
}

void AppDelegate::applicationWillTerminate(UIApplication* application) {
  qn::game::SDKWrapper::shared()->applicationWillTerminate(application);
  if (_appDelegateBridge) _appDelegateBridge->applicationWillTerminate(application);
}

void AppDelegate::applicationDidReceiveMemoryWarning(UIApplication* application) {
  qn::game::SDKWrapper::shared()->applicationDidReceiveMemoryWarning(application);
  if (_appDelegateBridge) _appDelegateBridge->applicationDidReceiveMemoryWarning(application);
}

bool AppDelegate::application_openURL_options(UIApplication* application, const std::string& url,
                                              const UIApplicationOpenURLOptions& options) {
  AccountSDK::shared()->application_openURL_options(application, url, options);
  return true;
}

void AppDelegate::setupAdSDK(const std::string& appID) { qn::game::SDKWrapper::shared()->setupAdSDK(appID); }

void ViewController::viewWillTransitionToSize_withTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator* coordinator) {
  UIApplication* app = UIApplication::sharedApplication();
  auto* delegate = app ? dynamic_cast<AppDelegate*>(app->delegate()) : nullptr;
  AppDelegateBridge* bridge = delegate ? delegate->appDelegateBridge() : nullptr;
  // Null when there is no application, its delegate is of another class, or launch has not made
  // the bridge.
  if (bridge == nullptr) return;
  bridge->viewWillTransitionToSize_withTransitionCoordinator(size, coordinator);
  const float r = bridge->getPixelRatio();
  if (UIView* v = view()) {
    // The drawable is sized in whole pixels, fractions dropped: a width of 375.5 at ratio 1.5 is
    // 563.25 and becomes 563.
    qn::metal_layer::setDrawableSize(v->layer(), std::trunc(size.width * r), std::trunc(size.height * r));
  }
}
