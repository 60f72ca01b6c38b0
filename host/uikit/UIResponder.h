#pragma once
// Responders, touches and touch events. A UITouch object stands for one finger from touch-down to lift-off:
// the same object is handed to every phase, so its address identifies the finger.
#include <vector>

#include "base/RefCounted.h"
#include "uikit/UIGeometry.h"

class UIView;
class UIWindow;
class UITouch;
class UIEvent;
struct UIKitHostAccess;

// A set of touches in enumeration order; each touch is held for the length of the call.
using UITouchSet = std::vector<qn::IntrusivePtr<UITouch>>;

class UIResponder : public qn::RefCounted {
 public:
  virtual UIResponder* nextResponder() const { return nullptr; }

  // Touches a responder does not handle travel up the responder chain.
  virtual void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event);
  virtual void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event);
  virtual void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event);
  virtual void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event);

  // First responder: the one responder that receives keyboard input. A text input that becomes first
  // responder brings up the keyboard with its input accessory view; the keyboard goes when no text input
  // is first. A view can become first responder only while it is in a window or in the keyboard's
  // accessory view; becoming first asks the current first responder to resign, and fails when it refuses.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Shown above the keyboard while this responder is first; null for none.
  virtual UIView* inputAccessoryView() const { return nullptr; }
};

class UITouch : public qn::RefCounted {
 public:
  // Location in the coordinates of the view; null gives window coordinates.
  CGPoint locationInView(const UIView* view) const;
  CGPoint previousLocationInView(const UIView* view) const;
  UITouchPhase phase() const { return _phase; }
  double timestamp() const { return _timestamp; }
  unsigned long tapCount() const { return 1; }
  UIView* view() const { return _view.get(); }
  UIWindow* window() const { return _window; }

  // The finger id the touch had in the injected event stream (host only).
  long hostIdentifier() const { return _id; }

 private:
  friend struct UIKitHostAccess;
  long _id{0};
  qn::IntrusivePtr<UIView> _view;
  UIWindow* _window{nullptr};
  CGPoint _location;  // window coordinates
  CGPoint _previous;
  UITouchPhase _phase{UITouchPhaseBegan};
  double _timestamp{0};
};

enum UIEventType : long { UIEventTypeTouches = 0, UIEventTypeMotion = 1 };

class UIEvent : public qn::RefCounted {
 public:
  UIEventType type() const { return UIEventTypeTouches; }
  double timestamp() const { return _timestamp; }
  // Every finger on the screen at the time of the event.
  const UITouchSet& allTouches() const { return _all; }
  UITouchSet touchesForView(const UIView* view) const;

 private:
  friend struct UIKitHostAccess;
  UITouchSet _all;
  double _timestamp{0};
};
