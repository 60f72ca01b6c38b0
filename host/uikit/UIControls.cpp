// Controls, buttons and toolbars.
#include <algorithm>

#include "uikit/UIHostInternal.h"

using qn::IntrusivePtr;

// ---- controls ----

void UIControl::addTarget_action_forControlEvents(const void* target, Action action, unsigned long controlEvents) {
  // A registration without events could never fire, so it is not stored.
  if (!action || controlEvents == 0) return;
  _targets.push_back(Registration{target, std::move(action), controlEvents});
}

void UIControl::removeTarget_action_forControlEvents(const void* target, unsigned long controlEvents) {
  for (auto& r : _targets) {
    // Only the named events are cleared. A registration for TouchDown and TouchUpInside that loses
    // TouchDown stays for TouchUpInside, and is erased below once no event is left.
    if (r.target == target) r.events &= ~controlEvents;
  }
  _targets.erase(std::remove_if(_targets.begin(), _targets.end(), [](const Registration& r) { return r.events == 0; }),
                 _targets.end());
}

unsigned long UIControl::allControlEvents() const {
  unsigned long all = 0;
  for (const auto& r : _targets) all |= r.events;
  return all;
}

// Counts registrations, not distinct targets: one target with two actions for the event counts as
// two.
size_t UIControl::targetCountForControlEvent(UIControlEvents event) const {
  return static_cast<size_t>(
      std::count_if(_targets.begin(), _targets.end(), [event](const Registration& r) { return (r.events & event) != 0; }));
}

void UIControl::sendActionsForControlEvents(unsigned long controlEvents) {
  IntrusivePtr<UIControl> keep(this);  // an action may drop the last other reference
  // Actions are copied out first, so one may add or remove registrations without breaking the
  // loop; an action removed meanwhile still runs this time. A registration that matches several of
  // the events runs once.
  std::vector<Action> due;
  for (const auto& r : _targets) {
    if (r.events & controlEvents) due.push_back(r.action);
  }
  for (auto& action : due) action(this);
}

unsigned long UIControl::state() const {
  unsigned long s = UIControlStateNormal;
  if (_highlighted) s |= UIControlStateHighlighted;
  if (!_enabled) s |= UIControlStateDisabled;
  if (_selected) s |= UIControlStateSelected;
  return s;
}

void UIControl::touchesBegan_withEvent(const UITouchSet& touches, UIEvent*) {
  // A disabled control never starts tracking, and the other touch handlers do nothing without it.
  if (!_enabled || touches.empty()) return;
  _tracking = true;
  _highlighted = true;
  sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesMoved_withEvent(const UITouchSet& touches, UIEvent*) {
  if (!_tracking || touches.empty()) return;
  bool inside = pointInside_withEvent(touches.front()->locationInView(this), nullptr);
  // While tracking, the highlight also remembers whether the finger was last inside, so enter and
  // exit are sent only on crossing the edge, ahead of the inside or outside event.
  if (inside != _highlighted) {
    _highlighted = inside;
    sendActionsForControlEvents(inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit);
  }
  sendActionsForControlEvents(inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside);
}

void UIControl::touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) {
  if (!_tracking || touches.empty()) return;
  // Cleared before any action runs, so actions see the control as no longer tracked or
  // highlighted.
  _tracking = false;
  _highlighted = false;
  // Needed beyond the hold in sendActionsForControlEvents, because didTapInside still runs on this
  // object after the actions.
  IntrusivePtr<UIControl> keep(this);
  if (pointInside_withEvent(touches.front()->locationInView(this), nullptr)) {
    // Both events go in one call, so an action registered for both runs once.
    sendActionsForControlEvents(UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered);
    didTapInside();
  } else {
    sendActionsForControlEvents(UIControlEventTouchUpOutside);
  }
}

void UIControl::touchesCancelled_withEvent(const UITouchSet&, UIEvent*) {
  if (!_tracking) return;
  _tracking = false;
  _highlighted = false;
  sendActionsForControlEvents(UIControlEventTouchCancel);
}

// ---- buttons ----

IntrusivePtr<UIButton> UIButton::buttonWithType(UIButtonType type) {
  IntrusivePtr<UIButton> b(new UIButton());
  b->_type = type;
  return b;
}

void UIButton::setTitle_forState(const std::string& title, unsigned long state) { _titles[state] = title; }

std::string UIButton::titleForState(unsigned long state) const {
  auto it = _titles.find(state);
  // The lookup is for the exact combination: highlighted plus selected (1 | 4 = 5) falls back
  // straight to the normal title, even if highlighted has its own.
  if (it == _titles.end()) it = _titles.find(UIControlStateNormal);
  return it == _titles.end() ? std::string() : it->second;
}

void UIButton::setTitleColor_forState(const UIColor& color, unsigned long state) { _titleColors[state] = color; }

const UIColor* UIButton::titleColorForState(unsigned long state) const {
  auto it = _titleColors.find(state);
  if (it == _titleColors.end()) it = _titleColors.find(UIControlStateNormal);
  // Points into the map, so a later setTitleColor_forState for the same entry changes the colour
  // seen through it.
  return it == _titleColors.end() ? nullptr : &it->second;
}

// ---- toolbars ----

void UIToolbar::setItems_animated(const std::vector<IntrusivePtr<UIBarButtonItem>>& items, bool) {
  std::vector<IntrusivePtr<UIBarButtonItem>> old = std::move(_items);
  _items = items;
  // Removes only views that are still in this toolbar and that no new item uses; a view carried
  // over stays attached.
  for (const auto& item : old) {
    UIView* v = item->customView();
    if (v && v->superview() == this &&
        std::none_of(_items.begin(), _items.end(), [v](const IntrusivePtr<UIBarButtonItem>& i) { return i->customView() == v; })) {
      v->removeFromSuperview();
    }
  }
  for (const auto& item : _items) {
    if (UIView* v = item->customView(); v && v->superview() != this) addSubview(v);
  }
  layoutSubviews();
}

void UIToolbar::layoutSubviews() {
  // With a 30-wide view and then a plain item of width 15, x goes 20, 60, 85. A 24-high view in a
  // 44-high bar sits at y = 10.
  CGFloat x = 20;  // 10 of margin, 10 before the first item
  const CGFloat height = frame().size.height;
  for (const auto& item : _items) {
    if (UIView* v = item->customView()) {
      CGSize size = v->frame().size;
      v->setFrame(CGRect{{x, (height - size.height) / 2}, size});
      x += size.width + 10;
    } else {
      x += item->width() + 10;
    }
  }
}
