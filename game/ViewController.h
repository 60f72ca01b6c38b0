#pragma once
// The root view controller: rotates, hides the status bar, defers system gestures at every edge, and
// hands size transitions to the engine before resizing the view's drawable.
#include "uikit/UIViewController.h"

class ViewController : public UIViewController {
 public:
  bool shouldAutorotate() const override { return true; }
  bool prefersStatusBarHidden() const override { return true; }
  unsigned long preferredScreenEdgesDeferringSystemGestures() const override { return 15; }
  bool prefersHomeIndicatorAutoHidden() const override { return false; }
  void viewWillTransitionToSize_withTransitionCoordinator(CGSize size,
                                                          UIViewControllerTransitionCoordinator* coordinator) override;
};
