/*
 * Connects the engine's window interface to UIKit: closing goes to the platform object, the handle
 * is the root view, and the size is worked out from the main screen.
 */
#include "platform/apple/modules/SystemWindow.h"

#include "platform/apple/IOSPlatform.h"
#include "uikit/UIKit.h"

namespace qn {

void SystemWindow::closeWindow() {
  // Without a platform, or with one of another type, the cast gives null and nothing happens.
  if (auto* platform = dynamic_cast<IOSPlatform*>(BasePlatform::getPlatform())) platform->requestExit();
}

ISystemWindow::WindowHandle SystemWindow::getWindowHandle() const {
  UIApplication* app = UIApplication::sharedApplication();
  UIApplicationDelegate* delegate = app ? app->delegate() : nullptr;
  UIWindow* window = delegate ? delegate->window() : nullptr;
  UIViewController* root = window ? window->rootViewController() : nullptr;
  return reinterpret_cast<WindowHandle>(root ? root->view() : nullptr);
}

Size SystemWindow::getViewSize() const {
  UIScreen* screen = UIScreen::mainScreen();
  CGRect b = screen->bounds();
  // Bounds are in points: 390 x 844 at a native scale of 3 gives 1170 x 2532.
  const double r = static_cast<float>(screen->nativeScale());
  return Size(static_cast<float>(b.size.width * r), static_cast<float>(b.size.height * r));
}

}  // namespace qn
