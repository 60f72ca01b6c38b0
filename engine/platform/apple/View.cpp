/*
 * Sets up a Metal-backed view and passes its touches to the engine. The constructor matches the
 * view to the screen's native scale, gives the layer the default device and sizes its drawable in
 * pixels. After that the four touch callbacks feed dispatchTouchEvent, which broadcasts one event
 * per callback, unless touches are being held back.
 */
#include "platform/apple/View.h"

#include <cmath>
#include <cstdint>

#include "core/event/EventBus.h"
#include "platform/BasePlatform.h"
#include "platform/apple/MetalLayerBridge.h"
#include "uikit/UIScreen.h"

namespace {
constexpr unsigned long kPixelFormatBGRA8Unorm = 80;
}

View::View(CGRect frame) : UIView(frame), _platform(qn::BasePlatform::getPlatform()) {
  (void)_platform;
  _preventTouch = false;
  const float s = static_cast<float>(UIScreen::mainScreen()->nativeScale());
  setContentScaleFactor(s);
  void* l = layer();
  qn::metal_layer::setPixelFormat(l, kPixelFormatBGRA8Unorm);
  void* dev = qn::metal_layer::createSystemDefaultDevice();
  _device = dev;
  qn::metal_layer::setDevice(l, dev);
  qn::metal_layer::releaseDevice(dev);  // the layer holds it now
  // Points times scale, cut to whole pixels: 100.5 points at scale 3 make 301.5, so 301.
  qn::metal_layer::setDrawableSize(l, std::trunc(frame.size.width * s), std::trunc(frame.size.height * s));
}

View::~View() = default;

// The metal_layer functions cast layer() without a check, so the backing layer has to be a
// CAMetalLayer.
std::shared_ptr<void> View::makeBackingLayer() { return qn::metal_layer::createLayer(); }

void View::dispatchTouchEvent(int type, const UITouchSet& touches) {
  qn::TouchEvent ev;
  // The callbacks' 0 to 3 are cast straight to the enum, so its values must keep the order began,
  // moved, ended, cancelled.
  ev.type = static_cast<qn::TouchEvent::Type>(type);
  ev.windowId = 1;
  ev.touches.reserve(touches.size());
  for (const auto& touch : touches) {
    CGPoint p = touch->locationInView(touch->view());
    // The touch object lives from touch-down to lift-off, so its address names the finger.
    auto index = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(touch.get())));
    ev.touches.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), index);
  }
  qn::events::Touch::broadcast(ev);
}

void View::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* /*event*/) {
  if (!_preventTouch) dispatchTouchEvent(0, touches);
}
void View::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* /*event*/) {
  if (!_preventTouch) dispatchTouchEvent(1, touches);
}
void View::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* /*event*/) {
  if (!_preventTouch) dispatchTouchEvent(2, touches);
}
void View::touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* /*event*/) {
  if (!_preventTouch) dispatchTouchEvent(3, touches);
}
