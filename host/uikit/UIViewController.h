#pragma once
// View controllers: the root controller decides rotation, status bar, home indicator and the screen edges
// whose system gestures need a second swipe, and hears size transitions.
#include <functional>
#include <vector>

#include "uikit/UIView.h"

class UIViewControllerTransitionCoordinator : public qn::RefCounted {
 public:
  using Block = std::function<void(UIViewControllerTransitionCoordinator*)>;
  // The alongside block runs once the new size is in place, the completion block after it.
  bool animateAlongsideTransition_completion(Block alongside, Block completion);
  double transitionDuration() const { return 0.3; }
  bool isAnimated() const { return true; }
  bool isCancelled() const { return false; }

 private:
  friend struct UIKitHostAccess;
  std::vector<Block> _alongside;
  std::vector<Block> _completion;
};

class UIViewController : public UIResponder {
 public:
  UIViewController() = default;
  ~UIViewController() override;
  UIViewController(const UIViewController&) = delete;
  UIViewController& operator=(const UIViewController&) = delete;

  // Loads the view on first access (loadView, then viewDidLoad).
  UIView* view();
  void setView(UIView* view);
  bool isViewLoaded() const { return _view.get() != nullptr; }
  virtual void loadView();
  virtual void viewDidLoad() {}

  virtual bool shouldAutorotate() const { return true; }
  // All but upside down on a phone, all four on other devices.
  virtual unsigned long supportedInterfaceOrientations() const;
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual unsigned long preferredScreenEdgesDeferringSystemGestures() const { return UIRectEdgeNone; }
  virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
  virtual void viewWillTransitionToSize_withTransitionCoordinator(CGSize size,
                                                                  UIViewControllerTransitionCoordinator* coordinator);
  virtual void didReceiveMemoryWarning() {}

  // Ask the system to read the preferences above again.
  void setNeedsStatusBarAppearanceUpdate();
  void setNeedsUpdateOfScreenEdgesDeferringSystemGestures();
  void setNeedsUpdateOfHomeIndicatorAutoHidden();

  void presentViewController_animated_completion(UIViewController* controller, bool animated,
                                                 std::function<void()> completion);
  void dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion);
  UIViewController* presentedViewController() const { return _presented.get(); }
  UIViewController* presentingViewController() const { return _presenting; }

  UIResponder* nextResponder() const override;

 private:
  qn::IntrusivePtr<UIView> _view;
  qn::IntrusivePtr<UIViewController> _presented;
  UIViewController* _presenting{nullptr};
};
