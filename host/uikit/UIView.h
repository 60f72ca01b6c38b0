#pragma once
// Views and windows. A view's backing layer is an opaque object supplied by a subclass (a CAMetalLayer for the
// engine's view), so this layer does not depend on QuartzCore.
#include <functional>
#include <memory>
#include <vector>

#include "coregraphics/UIKitDrawing.h"
#include "uikit/UIResponder.h"

using UIColor = coregraphics::UIColor;

class UIViewController;
class UIScreen;

class UIView : public UIResponder {
 public:
  explicit UIView(CGRect frame = CGRect{});  // initWithFrame:
  ~UIView() override;
  UIView(const UIView&) = delete;
  UIView& operator=(const UIView&) = delete;

  CGRect frame() const { return _frame; }
  virtual void setFrame(CGRect frame);
  CGRect bounds() const { return CGRect{{0, 0}, _frame.size}; }

  UIView* superview() const { return _superview; }
  const std::vector<qn::IntrusivePtr<UIView>>& subviews() const { return _subviews; }
  void addSubview(UIView* view);
  void removeFromSuperview();
  UIWindow* window() const;
  // The view controller whose root view this is, if any.
  UIViewController* viewController() const { return _viewController; }

  CGFloat contentScaleFactor() const { return _contentScaleFactor; }
  void setContentScaleFactor(CGFloat scale);
  bool isMultipleTouchEnabled() const { return _multipleTouch; }
  void setMultipleTouchEnabled(bool on) { _multipleTouch = on; }
  bool isUserInteractionEnabled() const { return _interaction; }
  void setUserInteractionEnabled(bool on) { _interaction = on; }
  bool isHidden() const { return _hidden; }
  void setHidden(bool hidden) { _hidden = hidden; }
  // Null: no background (clear).
  const UIColor* backgroundColor() const { return _hasBackground ? &_background : nullptr; }
  void setBackgroundColor(const UIColor& color) {
    _background = color;
    _hasBackground = true;
  }
  bool clipsToBounds() const { return _clipsToBounds; }
  void setClipsToBounds(bool clips) { _clipsToBounds = clips; }
  // layer.cornerRadius: kept on the view, since the backing layer is an opaque slot here.
  CGFloat layerCornerRadius() const { return _cornerRadius; }
  void setLayerCornerRadius(CGFloat radius) { _cornerRadius = radius; }

  // The part of the view covered by the status bar, notch and home indicator area, in points.
  UIEdgeInsets safeAreaInsets() const;

  CGPoint convertPoint_toView(CGPoint point, const UIView* view) const;
  CGPoint convertPoint_fromView(CGPoint point, const UIView* view) const;
  virtual bool pointInside_withEvent(CGPoint point, UIEvent* event) const;
  virtual UIView* hitTest_withEvent(CGPoint point, UIEvent* event);

  // The backing layer, made on first use by makeBackingLayer (the stand-in for +layerClass); null for a
  // plain view. layerAs<T>() casts it to the type the subclass made.
  void* layer();
  template <typename T>
  T* layerAs() {
    return static_cast<T*>(layer());
  }
  // Replaces the backing layer with an object the caller made (the engine view may fill the slot itself).
  void setLayer(std::shared_ptr<void> layer);

  UIResponder* nextResponder() const override;

  virtual void layoutSubviews() {}

 protected:
  virtual std::shared_ptr<void> makeBackingLayer() { return nullptr; }

 private:
  friend class UIViewController;
  CGPoint originInWindow() const;

  CGRect _frame;
  UIView* _superview{nullptr};
  std::vector<qn::IntrusivePtr<UIView>> _subviews;
  UIViewController* _viewController{nullptr};
  CGFloat _contentScaleFactor;
  bool _multipleTouch{false};
  bool _interaction{true};
  bool _hidden{false};
  bool _hasBackground{false};
  bool _clipsToBounds{false};
  UIColor _background;
  CGFloat _cornerRadius{0};
  bool _layerMade{false};
  std::shared_ptr<void> _layer;
};

class UIWindow : public UIView {
 public:
  explicit UIWindow(CGRect frame = CGRect{});
  ~UIWindow() override;

  UIViewController* rootViewController() const { return _root.get(); }
  // Installs the controller's view as the window's content, sized to the window.
  void setRootViewController(UIViewController* controller);
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  UIScreen* screen() const;
  void setFrame(CGRect frame) override;

  UIResponder* nextResponder() const override;

 private:
  qn::IntrusivePtr<UIViewController> _root;
};
