#pragma once
// The application object, its delegate protocol and UIApplicationMain. Delegate classes are found by name in
// a small registry, as the platform finds them in its object runtime.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uikit/UIResponder.h"

class UIApplication;

using UIApplicationLaunchOptions = std::map<std::string, std::string>;
using UIApplicationOpenURLOptions = std::map<std::string, std::string>;

// Every callback has the platform's default: nothing happens.
class UIApplicationDelegate : public qn::RefCounted {
 public:
  virtual bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) {
    return true;
  }
  virtual void applicationWillResignActive(UIApplication*) {}
  virtual void applicationDidBecomeActive(UIApplication*) {}
  virtual void applicationDidEnterBackground(UIApplication*) {}
  virtual void applicationWillEnterForeground(UIApplication*) {}
  virtual void applicationWillTerminate(UIApplication*) {}
  virtual void applicationDidReceiveMemoryWarning(UIApplication*) {}
  virtual bool application_openURL_options(UIApplication*, const std::string& url, const UIApplicationOpenURLOptions&) {
    (void)url;
    return false;
  }
  virtual UIWindow* window() const { return nullptr; }
};

class UIApplication : public UIResponder {
 public:
  // Null before UIApplicationMain (or the host's launch) has created it.
  static UIApplication* sharedApplication();

  UIApplicationDelegate* delegate() const { return _delegate; }
  UIApplicationState applicationState() const { return _state; }
  UIWindow* keyWindow() const;
  std::vector<UIWindow*> windows() const;
  UIInterfaceOrientation statusBarOrientation() const;
  // What the root view controller asked for when the system last read its preferences.
  bool isStatusBarHidden() const;

  bool isIdleTimerDisabled() const { return _idleTimerDisabled; }
  void setIdleTimerDisabled(bool disabled) { _idleTimerDisabled = disabled; }

  bool canOpenURL(const std::string& url) const;
  // Records the request; the completion runs later on the main queue with the success flag.
  void openURL_options_completionHandler(const std::string& url, const UIApplicationOpenURLOptions& options,
                                         std::function<void(bool)> completion);

 private:
  friend struct UIKitHostAccess;
  UIApplicationDelegate* _delegate{nullptr};
  UIApplicationState _state{UIApplicationStateInactive};
  bool _idleTimerDisabled{false};
};

// Creates the application and the delegate of the given class, launches, and runs the main loop until the
// application terminates. The platform's version never returns; this one returns 0 when the loop ends and
// 1 when launch is impossible (unknown delegate class, a principal class other than UIApplication, already
// running).
int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName);

using UIApplicationDelegateFactory = std::function<qn::IntrusivePtr<UIApplicationDelegate>()>;
// Makes a delegate class known by name; a second registration of a name replaces the first.
void UIApplicationRegisterDelegateClass(const std::string& name, UIApplicationDelegateFactory factory);
bool UIApplicationDelegateClassExists(const std::string& name);
