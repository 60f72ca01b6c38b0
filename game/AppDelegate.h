#pragma once
// The application delegate: launches the glue, the window, the view controller and the engine's view,
// starts the engine through the application bridge, then the outside SDKs; forwards the life cycle.
#include "base/RefCounted.h"
#include "platform/apple/AppDelegateBridge.h"
#include "uikit/UIKit.h"

class ViewController;

class AppDelegate : public UIApplicationDelegate {
 public:
  // Makes the class known to UIApplicationMain under the name "AppDelegate".
  static void registerClass();

  bool application_didFinishLaunchingWithOptions(UIApplication* application,
                                                 const UIApplicationLaunchOptions& options) override;
  void applicationWillResignActive(UIApplication* application) override;
  void applicationDidBecomeActive(UIApplication* application) override;
  void applicationDidEnterBackground(UIApplication* application) override;
  void applicationWillEnterForeground(UIApplication* application) override;
  void applicationWillTerminate(UIApplication* application) override;
  void applicationDidReceiveMemoryWarning(UIApplication* application) override;
  // Hands the URL to the account SDK; answers true whatever the SDK says.
  bool application_openURL_options(UIApplication* application, const std::string& url,
                                   const UIApplicationOpenURLOptions& options) override;
  // Configures and starts the ad SDK with its application identifier.
  void setupAdSDK(const std::string& appID);

  UIWindow* window() const override { return _window.get(); }
  void setWindow(UIWindow* window) { _window = window; }
  AppDelegateBridge* appDelegateBridge() const { return _appDelegateBridge.get(); }
  ViewController* viewController() const;

 private:
  qn::IntrusivePtr<UIWindow> _window;
  qn::IntrusivePtr<AppDelegateBridge> _appDelegateBridge;
  qn::IntrusivePtr<UIViewController> _viewController;
};
