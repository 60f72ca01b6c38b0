/*
 * Translates application delegate callbacks into platform calls and event broadcasts. A successful
 * launch stores the platform in gPlatform, which all bridge objects share; pause, resume and
 * terminate act only while it is set, and termination clears it. Memory warnings and view-size
 * changes do not need it: they go out as events, with the screen looked up afresh on each use.
 */
#include "platform/apple/AppDelegateBridge.h"

#include <cmath>

#include "core/event/EventBus.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/apple/View.h"
#include "platform/interfaces/modules/IScreen.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"

namespace {
qn::IOSPlatform* gPlatform = nullptr;

// Asks BasePlatform rather than gPlatform, so it does not depend on launch having run. Callers
// must handle null.
qn::IScreen* screen() {
  qn::BasePlatform* p = qn::BasePlatform::getPlatform();
  return p ? p->getInterface<qn::IScreen>() : nullptr;
}
}  // namespace

qn::IOSPlatform* AppDelegateBridge::platform() { return gPlatform; }

bool AppDelegateBridge::application_didFinishLaunchingWithOptions(UIApplication* /*application*/,
                                                                 const UIApplicationLaunchOptions& /*options*/) {
  gPlatform = dynamic_cast<qn::IOSPlatform*>(qn::BasePlatform::getPlatform());
  // Null covers both no platform and one of another class; launch then fails before a window is
  // created.
  if (gPlatform == nullptr) return false;
  CGRect bounds = UIScreen::mainScreen()->bounds();
  qn::ISystemWindowInfo info;
  info.title = "";
  info.x = -1;
  info.y = -1;
  info.width = static_cast<int32_t>(bounds.size.width);
  info.height = static_cast<int32_t>(bounds.size.height);
  info.flags = 0xFFFFFFFFU;
  info.externalHandle = nullptr;
  if (auto* wm = gPlatform->getInterface<qn::ISystemWindowManager>()) wm->createWindow(info);
  gPlatform->loop();
  return true;
}

void AppDelegateBridge::applicationWillResignActive(UIApplication* /*application*/) {
  if (gPlatform) gPlatform->onPause();
}

void AppDelegateBridge::applicationDidBecomeActive(UIApplication* /*application*/) {
  if (gPlatform) gPlatform->onResume();
}

void AppDelegateBridge::applicationWillTerminate(UIApplication* /*application*/) {
  if (gPlatform == nullptr) return;
  // Both calls need the pointer, so it is cleared last; a repeated terminate or a late pause then
  // does nothing.
  gPlatform->onClose();
  gPlatform->onDestroy();
  gPlatform = nullptr;
}

void AppDelegateBridge::applicationDidReceiveMemoryWarning(UIApplication* /*application*/) {
  qn::events::LowMemory::broadcast();
}

float AppDelegateBridge::getPixelRatio() const {
  qn::IScreen* s = screen();
  return s ? s->getDevicePixelRatio() : 1.F;
}

void AppDelegateBridge::viewWillTransitionToSize_withTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator* /*coordinator*/) {
  qn::IScreen* s = screen();
  const int orientation = s ? static_cast<int>(s->getDeviceOrientation()) : 0;
  qn::events::Orientation::broadcast(orientation);
  const float r = getPixelRatio();
  qn::WindowEvent ev;
  ev.type = qn::WindowEvent::Type::RESIZED;
  // Points become pixels, cut to whole numbers: 390 points at ratio 3 give 1170.
  ev.width = static_cast<int32_t>(size.width * r);
  ev.height = static_cast<int32_t>(size.height * r);
  ev.windowId = 1;
  qn::events::WindowEvent::broadcast(ev);
}

void AppDelegateBridge::dispatchTouchEvent(int type, const UITouchSet& touches, UIEvent* /*event*/) {
  View::dispatchTouchEvent(type, touches);
}
