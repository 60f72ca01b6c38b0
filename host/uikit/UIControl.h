#pragma once
// Controls and buttons. A control tracks the finger that lands on it: touch-down, then touch-up inside or
// outside its bounds when the finger lifts (or cancel), and sends the actions registered for that event.
// Targets are identified by pointer and held weakly, as the platform holds them; the action is a function
// of the sender (the platform's selector).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uikit/UIView.h"

enum UIControlEvents : unsigned long {
  UIControlEventTouchDown = 1ul << 0,
  UIControlEventTouchDownRepeat = 1ul << 1,
  UIControlEventTouchDragInside = 1ul << 2,
  UIControlEventTouchDragOutside = 1ul << 3,
  UIControlEventTouchDragEnter = 1ul << 4,
  UIControlEventTouchDragExit = 1ul << 5,
  UIControlEventTouchUpInside = 1ul << 6,
  UIControlEventTouchUpOutside = 1ul << 7,
  UIControlEventTouchCancel = 1ul << 8,
  UIControlEventValueChanged = 1ul << 12,
  UIControlEventPrimaryActionTriggered = 1ul << 13,
  UIControlEventEditingDidBegin = 1ul << 16,
  UIControlEventEditingChanged = 1ul << 17,
  UIControlEventEditingDidEnd = 1ul << 18,
  UIControlEventEditingDidEndOnExit = 1ul << 19,
  UIControlEventAllTouchEvents = 0x00000FFFul,
  UIControlEventAllEditingEvents = 0x000F0000ul,
  UIControlEventAllEvents = 0xFFFFFFFFul,
};

enum UIControlState : unsigned long {
  UIControlStateNormal = 0,
  UIControlStateHighlighted = 1ul << 0,
  UIControlStateDisabled = 1ul << 1,
  UIControlStateSelected = 1ul << 2,
};

class UIControl : public UIView {
 public:
  using Action = std::function<void(UIControl* sender)>;

  explicit UIControl(CGRect frame = CGRect{}) : UIView(frame) {}

  // addTarget:action:forControlEvents:. The same target may register several actions.
  void addTarget_action_forControlEvents(const void* target, Action action, unsigned long controlEvents);
  // Removes the target's actions for these events (all events with UIControlEventAllEvents).
  void removeTarget_action_forControlEvents(const void* target, unsigned long controlEvents);
  // The events some target is registered for.
  unsigned long allControlEvents() const;
  size_t targetCountForControlEvent(UIControlEvents event) const;
  // Calls every action registered for any of the events, in registration order.
  void sendActionsForControlEvents(unsigned long controlEvents);

  bool isEnabled() const { return _enabled; }
  void setEnabled(bool enabled) { _enabled = enabled; }
  bool isHighlighted() const { return _highlighted; }
  void setHighlighted(bool highlighted) { _highlighted = highlighted; }
  bool isSelected() const { return _selected; }
  void setSelected(bool selected) { _selected = selected; }
  bool isTracking() const { return _tracking; }
  unsigned long state() const;

  void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;

 protected:
  // A finger lifted inside the control after it began there (after the touch-up-inside actions).
  virtual void didTapInside() {}

 private:
  struct Registration {
    const void* target;
    Action action;
    unsigned long events;
  };
  std::vector<Registration> _targets;
  bool _enabled{true};
  bool _highlighted{false};
  bool _selected{false};
  bool _tracking{false};
};

enum UIButtonType : long { UIButtonTypeCustom = 0, UIButtonTypeSystem = 1 };

class UIButton : public UIControl {
 public:
  static qn::IntrusivePtr<UIButton> buttonWithType(UIButtonType type);
  explicit UIButton(CGRect frame = CGRect{}) : UIControl(frame) {}

  UIButtonType buttonType() const { return _type; }
  // Titles and title colours per state; a state without its own falls back to the normal state's.
  void setTitle_forState(const std::string& title, unsigned long state);
  std::string titleForState(unsigned long state) const;
  std::string currentTitle() const { return titleForState(this->state()); }
  void setTitleColor_forState(const UIColor& color, unsigned long state);
  // Null when neither the state nor the normal state has a colour.
  const UIColor* titleColorForState(unsigned long state) const;

 private:
  UIButtonType _type{UIButtonTypeCustom};
  std::map<unsigned long, std::string> _titles;
  std::map<unsigned long, UIColor> _titleColors;
};
