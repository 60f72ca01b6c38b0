#pragma once
// View: the engine's UIView. Its backing layer is a CAMetalLayer that the graphics back end draws into, it
// holds the system's default Metal device, and it turns UIKit touches into the engine's Touch bus event.
#include "uikit/UIView.h"

namespace qn {
class BasePlatform;
}

class View : public UIView {
 public:
  explicit View(CGRect frame);  // initWithFrame:
  ~View() override;

  bool preventTouch() const { return _preventTouch; }
  void setPreventTouch(bool prevent) { _preventTouch = prevent; }
  void setPreventTouchEvent(bool prevent) { _preventTouch = prevent; }

  // The Metal device (not retained; the layer keeps it alive) and the layer, both opaque here.
  void* device() const { return _device; }
  void setDevice(void* device) { _device = device; }
  void* metalLayer() { return layer(); }

  void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;

  // Converts the touches to one Touch event of the given type (0 began .. 3 cancelled) and broadcasts it.
  static void dispatchTouchEvent(int type, const UITouchSet& touches);

 protected:
  std::shared_ptr<void> makeBackingLayer() override;

 private:
  qn::BasePlatform* _platform;
  void* _device{nullptr};
  bool _preventTouch{false};
};
