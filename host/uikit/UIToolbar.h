#pragma once
// A toolbar and its items. Items with a custom view place that view in the toolbar, left to right after a
// 10-point margin with 10 points between items, vertically centred; a fixed space takes its width.
#include <vector>

#include "uikit/UIView.h"

enum UIBarButtonSystemItem : long { UIBarButtonSystemItemFlexibleSpace = 5, UIBarButtonSystemItemFixedSpace = 6 };

class UIBarButtonItem : public qn::RefCounted {
 public:
  // initWithCustomView:
  explicit UIBarButtonItem(UIView* customView) : _customView(customView) {}
  // initWithBarButtonSystemItem:target:action: for the two spaces.
  explicit UIBarButtonItem(UIBarButtonSystemItem item) : _systemItem(item) {}

  UIView* customView() const { return _customView.get(); }
  CGFloat width() const { return _width; }
  void setWidth(CGFloat width) { _width = width; }
  bool isSystemItem() const { return _systemItem >= 0; }

 private:
  qn::IntrusivePtr<UIView> _customView;
  long _systemItem{-1};
  CGFloat _width{0};
};

class UIToolbar : public UIView {
 public:
  explicit UIToolbar(CGRect frame = CGRect{}) : UIView(frame) {}

  const std::vector<qn::IntrusivePtr<UIBarButtonItem>>& items() const { return _items; }
  // Replaces the items: the old items' views leave the toolbar, the new ones join it and are placed.
  void setItems_animated(const std::vector<qn::IntrusivePtr<UIBarButtonItem>>& items, bool animated);
  const UIColor* barTintColor() const { return _hasBarTint ? &_barTint : nullptr; }
  void setBarTintColor(const UIColor& color) {
    _barTint = color;
    _hasBarTint = true;
  }

  // Places the item views (also after one of them changed size).
  void layoutSubviews() override;

 private:
  std::vector<qn::IntrusivePtr<UIBarButtonItem>> _items;
  UIColor _barTint;
  bool _hasBarTint{false};
};
