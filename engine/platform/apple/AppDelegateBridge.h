#pragma once
// AppDelegateBridge: how the application delegate hands launch, activity changes, termination, memory
// warnings and view-size changes to the engine's platform. Main thread only.
#include "base/RefCounted.h"
#include "uikit/UIKit.h"

namespace qn {
class IOSPlatform;
}

class AppDelegateBridge : public qn::RefCounted {
 public:
  // Creates the main system window (id 1) with the screen size in points and enters the platform loop,
  // which starts the game and the frame timer.
  bool application_didFinishLaunchingWithOptions(UIApplication* application, const UIApplicationLaunchOptions& options);
  void applicationWillResignActive(UIApplication* application);
  void applicationDidBecomeActive(UIApplication* application);
  void applicationWillTerminate(UIApplication* application);
  void applicationDidReceiveMemoryWarning(UIApplication* application);
  float getPixelRatio() const;
  // Orientation first, then a resize window event in pixels for window 1.
  void viewWillTransitionToSize_withTransitionCoordinator(CGSize size, UIViewControllerTransitionCoordinator* coordinator);
  void dispatchTouchEvent(int type, const UITouchSet& touches, UIEvent* event);

  // The platform between launch and termination; null outside it.
  static qn::IOSPlatform* platform();
};
