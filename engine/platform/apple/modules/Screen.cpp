/*
 * Answers the engine's questions about the phone's display from UIKit and controls the idle timer.
 * The application, its window and its root view may be missing, so those paths test each link and
 * fall back to a default. The statistics display lives in script, so its getter and setter
 * evaluate a line of text in the script engine. Only the DPI is kept between calls.
 */
#include "platform/apple/modules/Screen.h"

#include <cmath>

#include "bindings/jswrapper/SeApi.h"
#include "uikit/UIKit.h"

namespace qn {

namespace {
int gDPI = -1;  // computed on first use, then kept for the process

// Null as soon as one link from the application to its root view controller is missing.
UIView* rootView() {
  UIApplication* app = UIApplication::sharedApplication();
  UIApplicationDelegate* delegate = app ? app->delegate() : nullptr;
  UIWindow* window = delegate ? delegate->window() : nullptr;
  UIViewController* root = window ? window->rootViewController() : nullptr;
  return root ? root->view() : nullptr;
}

// False without a valid script engine. A caller that needs no value passes a null result, as
// setDisplayStats does.
bool evalInScript(const char* text, se::Value* result) {
  se::ScriptEngine* se = se::ScriptEngine::getInstance();
  if (se == nullptr || !se->isValid()) return false;
  se::HandleScopeGuard guard;
  return se->evalString(text, 0, result);
}
}  // namespace

// A pad at scale 2 gives 132 * 2 = 264 and a phone at scale 3 gives 163 * 3 = 489; other idioms
// start from 160. A fraction is cut off, not rounded.
int Screen::computeDPI(long idiom, double scale) {
  double base = 160;
  if (idiom == UIUserInterfaceIdiomPad) {
    base = 132;
  } else if (idiom == UIUserInterfaceIdiomPhone || idiom == UIUserInterfaceIdiomUnspecified) {
    base = 163;
  }
  return static_cast<int>(std::trunc(base * scale));
}

int Screen::getDPI() const {
  if (gDPI < 0) {
    gDPI = computeDPI(UIDevice::currentDevice()->userInterfaceIdiom(), UIScreen::mainScreen()->scale());
  }
  return gDPI;
}

float Screen::getDevicePixelRatio() const { return static_cast<float>(UIScreen::mainScreen()->nativeScale()); }

IScreen::Orientation Screen::getDeviceOrientation() const {
  UIApplication* app = UIApplication::sharedApplication();
  UIInterfaceOrientation o = app ? app->statusBarOrientation() : UIInterfaceOrientationUnknown;
  switch (o) {
    case UIInterfaceOrientationPortraitUpsideDown:
      return Orientation::PORTRAIT_UPSIDE_DOWN;
    case UIInterfaceOrientationLandscapeRight:
      return Orientation::LANDSCAPE_RIGHT;
    case UIInterfaceOrientationLandscapeLeft:
      return Orientation::LANDSCAPE_LEFT;
    // An unknown orientation, which also stands in for a missing application, counts as portrait.
    default:
      return Orientation::PORTRAIT;
  }
}

bool Screen::isDisplayStats() {
  se::Value ret;
  if (!evalInScript("qn.debug.isDisplayStats();", &ret)) return false;
  return ret.toBoolean();
}

void Screen::setDisplayStats(bool isShow) {
  evalInScript(isShow ? "qn.debug.setDisplayStats(true);" : "qn.debug.setDisplayStats(false);", nullptr);
}

void Screen::setKeepScreenOn(bool keepScreenOn) {
  // While the idle timer is disabled, the system does not dim or lock the screen for lack of
  // touches.
  if (UIApplication* app = UIApplication::sharedApplication()) app->setIdleTimerDisabled(keepScreenOn);
}

Vec4 Screen::getSafeAreaEdge() const {
  UIView* view = rootView();
  if (view == nullptr) return Vec4();
  // UIKit gives the insets in points; they are passed on unscaled, in the order top, left, bottom,
  // right.
  UIEdgeInsets s = view->safeAreaInsets();
  return Vec4(static_cast<float>(s.top), static_cast<float>(s.left), static_cast<float>(s.bottom),
              static_cast<float>(s.right));
}

}  // namespace qn
