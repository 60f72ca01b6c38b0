// Responders, views, windows, view controllers, screen, device and pasteboard.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/Log.h"
#include "uikit/UIHostInternal.h"

using qn::IntrusivePtr;
namespace detail = qn::host::detail;

// ---- responders and touches ----

void UIResponder::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
  // A touch climbs the responder chain through these four defaults: each passes the same set and
  // event on, an override that doesn't call its base ends the climb, and a null next responder
  // drops the touch.
  if (UIResponder* next = nextResponder()) next->touchesBegan_withEvent(touches, event);
}
void UIResponder::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesMoved_withEvent(touches, event);
}
void UIResponder::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesEnded_withEvent(touches, event);
}
void UIResponder::touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesCancelled_withEvent(touches, event);
}

CGPoint UITouch::locationInView(const UIView* view) const {
  // The stored location is in window coordinates, which is what a null view stands for in the
  // conversion. With a view whose window origin is (10, 20), a touch at (50, 80) becomes (40, 60).
  return view ? view->convertPoint_fromView(_location, nullptr) : _location;
}
CGPoint UITouch::previousLocationInView(const UIView* view) const {
  return view ? view->convertPoint_fromView(_previous, nullptr) : _previous;
}

UITouchSet UIEvent::touchesForView(const UIView* view) const {
  UITouchSet out;
  // Compares the touch's own view by identity, so touches that belong to a subview of the given
  // view are not included.
  for (const auto& t : _all) {
    if (t->view() == view) out.push_back(t);
  }
  return out;
}

// ---- views ----

UIView::UIView(CGRect frame) : _frame(frame), _contentScaleFactor(UIScreen::mainScreen()->scale()) {}

UIView::~UIView() {
  // Others may still hold references to the subviews, so their raw back pointers must be cleared
  // before this view is gone.
  for (auto& sub : _subviews) sub->_superview = nullptr;
}

void UIView::setFrame(CGRect frame) {
  // Only a change of size triggers layout; moving the view does not. The frame is stored first so
  // that a layoutSubviews override reads the new bounds.
  bool resized = frame.size.width != _frame.size.width || frame.size.height != _frame.size.height;
  _frame = frame;
  if (resized) layoutSubviews();
}

void UIView::addSubview(UIView* view) {
  if (!view || view == this) return;
  // The old superview may hold the last reference, so this one keeps the view alive between
  // leaving there and joining here. Adding a view that is already a child moves it to the end of
  // the list, which hit testing treats as frontmost.
  IntrusivePtr<UIView> keep(view);
  view->removeFromSuperview();
  view->_superview = this;
  _subviews.push_back(keep);
}

void UIView::removeFromSuperview() {
  if (!_superview) return;
  IntrusivePtr<UIView> keep(this);  // the superview may hold the last reference
  // Must run while the superview link is still intact, so that the hook can still follow the
  // view's old ancestry.
  detail::viewWillLeaveSuperview(this);
  auto& siblings = _superview->_subviews;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const IntrusivePtr<UIView>& v) { return v.get() == this; }),
                 siblings.end());
  _superview = nullptr;
}

UIWindow* UIView::window() const {
  // The walk starts at the view itself, so a window returns itself; a detached view gives null.
  for (const UIView* v = this; v; v = v->_superview) {
    if (auto* w = dynamic_cast<const UIWindow*>(v)) return const_cast<UIWindow*>(w);
  }
  return nullptr;
}

void UIView::setContentScaleFactor(CGFloat scale) {
  // Zero and negative scales are ignored and the previous factor stays.
  if (scale > 0) _contentScaleFactor = scale;
}

CGPoint UIView::originInWindow() const {
  CGPoint o;
  // Adds up frame origins but stops before the window, whose own origin must not count. In a
  // detached tree the sum runs through the topmost ancestor, its origin included.
  for (const UIView* v = this; v && !dynamic_cast<const UIWindow*>(v); v = v->_superview) {
    o.x += v->_frame.origin.x;
    o.y += v->_frame.origin.y;
  }
  return o;
}

UIEdgeInsets UIView::safeAreaInsets() const {
  UIWindow* w = window();
  if (!w) return {};
  UIEdgeInsets screen = detail::screenSafeArea();
  CGRect wb = w->bounds();
  CGPoint o = originInWindow();
  CGSize s = _frame.size;
  if (w == this) o = CGPoint{};
  UIEdgeInsets in;
  // Each inset is the overlap between the view and the covered strip at that edge. With a top
  // strip of 47, a view at y 20 gets 27. With a bottom strip of 34 in a window 844 high, a view
  // from 800 to 844 gets 844 - 810 = 34.
  in.top = std::max<CGFloat>(0, screen.top - o.y);
  in.left = std::max<CGFloat>(0, screen.left - o.x);
  in.bottom = std::max<CGFloat>(0, (o.y + s.height) - (wb.size.height - screen.bottom));
  in.right = std::max<CGFloat>(0, (o.x + s.width) - (wb.size.width - screen.right));
  // An inset can't exceed the view's own size: a view 10 points high at the very top, under a
  // 47-point strip, reports 10.
  in.top = std::min(in.top, s.height);
  in.bottom = std::min(in.bottom, s.height);
  in.left = std::min(in.left, s.width);
  in.right = std::min(in.right, s.width);
  return in;
}

CGPoint UIView::convertPoint_toView(CGPoint point, const UIView* view) const {
  // Conversions go through window coordinates: add this view's origin, then subtract the target's.
  // A null target leaves the result in window coordinates.
  CGPoint o = originInWindow();
  CGPoint inWindow{point.x + o.x, point.y + o.y};
  if (!view) return inWindow;
  CGPoint vo = view->originInWindow();
  return CGPoint{inWindow.x - vo.x, inWindow.y - vo.y};
}

CGPoint UIView::convertPoint_fromView(CGPoint point, const UIView* view) const {
  CGPoint inWindow = view ? view->convertPoint_toView(point, nullptr) : point;
  CGPoint o = originInWindow();
  return CGPoint{inWindow.x - o.x, inWindow.y - o.y};
}

bool UIView::pointInside_withEvent(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds(), point); }

UIView* UIView::hitTest_withEvent(CGPoint point, UIEvent* event) {
  // Failing here rules out the whole subtree, so a subview can't be hit where it sticks out of its
  // parent's bounds.
  if (_hidden || !_interaction || !pointInside_withEvent(point, event)) return nullptr;
  // Later subviews lie in front, so the search runs backwards and the first hit wins. The point is
  // shifted into each subview's own coordinates: (30, 40) becomes (20, 30) for a subview at (10,
  // 10).
  for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
    UIView* sub = it->get();
    CGPoint p{point.x - sub->_frame.origin.x, point.y - sub->_frame.origin.y};
    if (UIView* hit = sub->hitTest_withEvent(p, event)) return hit;
  }
  return this;
}

void* UIView::layer() {
  if (!_layerMade) {
    // Set before the virtual call, so a null result is remembered instead of asked for again, and
    // a makeBackingLayer that calls layer() gets null instead of recursing.
    _layerMade = true;
    _layer = makeBackingLayer();
  }
  return _layer.get();
}

void UIView::setLayer(std::shared_ptr<void> layer) {
  // Marks the slot as filled, even with null, so that layer() won't replace it with one from
  // makeBackingLayer.
  _layerMade = true;
  _layer = std::move(layer);
}

UIResponder* UIView::nextResponder() const {
  // A root view goes to its controller first; the controller then continues with the view's
  // superview, so the chain skips nobody.
  if (_viewController) return _viewController;
  return _superview;
}

// ---- windows ----

UIWindow::UIWindow(CGRect frame) : UIView(frame) { detail::state().windows.push_back(this); }

UIWindow::~UIWindow() {
  auto& s = detail::state();
  // The constructor registered this window by address, so both the list and the key window must
  // forget it here.
  s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), this), s.windows.end());
  if (s.keyWindow == this) s.keyWindow = nullptr;
}

void UIWindow::setRootViewController(UIViewController* controller) {
  if (_root.get() == controller) return;
  // Checked first because view() would load a view just to remove it. The old view has to leave
  // before the assignment below, which may release the old controller.
  if (_root && _root->isViewLoaded()) _root->view()->removeFromSuperview();
  _root = controller;
  if (_root) {
    // Loads the view if needed. A null controller leaves the window without content.
    UIView* v = _root->view();
    v->setFrame(bounds());
    addSubview(v);
  }
  if (isKeyWindow()) detail::refreshChrome();
}

void UIWindow::makeKeyAndVisible() {
  // Set before the refresh, so that the refresh finds this window as the key one.
  detail::state().keyWindow = this;
  setHidden(false);
  detail::refreshChrome();
}

bool UIWindow::isKeyWindow() const { return detail::state().keyWindow == this; }

UIScreen* UIWindow::screen() const { return UIScreen::mainScreen(); }

void UIWindow::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  // Keeps the root view filling the window, without forcing a view to load merely because the
  // window was resized.
  if (_root && _root->isViewLoaded()) _root->view()->setFrame(bounds());
}

UIResponder* UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }

// ---- view controllers ----

bool UIViewControllerTransitionCoordinator::animateAlongsideTransition_completion(Block alongside, Block completion) {
  // The blocks are only stored here, and empty ones are left out so that the lists hold nothing
  // uncallable.
  if (alongside) _alongside.push_back(std::move(alongside));
  if (completion) _completion.push_back(std::move(completion));
  return true;
}

UIViewController::~UIViewController() {
  // The view can outlive its controller. The comparison matters because the view may since have
  // been given to another controller, whose link must stay.
  if (_view && _view->_viewController == this) _view->_viewController = nullptr;
  if (_presented && _presented->_presenting == this) _presented->_presenting = nullptr;
}

UIView* UIViewController::view() {
  if (!_view) {
    // A loadView override must call setView rather than view(), which would start loading again.
    // If it sets nothing, a plain screen-sized view is used. The view is in place before
    // viewDidLoad, so view() is fine to call there.
    loadView();
    if (!_view) setView(IntrusivePtr<UIView>(new UIView(UIScreen::mainScreen()->bounds())).get());
    viewDidLoad();
  }
  return _view.get();
}

void UIViewController::setView(UIView* view) {
  // The old view's link is cleared before the assignment, which may destroy that view. Setting the
  // same view again ends with the link restored.
  if (_view && _view->_viewController == this) _view->_viewController = nullptr;
  _view = view;
  if (_view) _view->_viewController = this;
}

void UIViewController::loadView() {
  IntrusivePtr<UIView> v(new UIView(UIScreen::mainScreen()->bounds()));
  setView(v.get());
}

unsigned long UIViewController::supportedInterfaceOrientations() const {
  return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone
             ? UIInterfaceOrientationMaskAllButUpsideDown
             : UIInterfaceOrientationMaskAll;
}

void UIViewController::viewWillTransitionToSize_withTransitionCoordinator(CGSize, UIViewControllerTransitionCoordinator*) {}

// Only the root controller of the key window affects the system chrome; update requests from other
// controllers do nothing.
static bool isKeyRoot(const UIViewController* vc) {
  UIWindow* key = detail::state().keyWindow;
  return key && key->rootViewController() == vc;
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
  if (isKeyRoot(this)) detail::refreshChrome();
}
void UIViewController::setNeedsUpdateOfScreenEdgesDeferringSystemGestures() {
  if (isKeyRoot(this)) detail::refreshChrome();
}
void UIViewController::setNeedsUpdateOfHomeIndicatorAutoHidden() {
  if (isKeyRoot(this)) detail::refreshChrome();
}

void UIViewController::presentViewController_animated_completion(UIViewController* controller, bool,
                                                                  std::function<void()> completion) {
  if (!controller) return;
  // One presentation at a time: a second one is dropped, and its completion is not run.
  if (_presented) {
    QN_LOGW("UIViewController: already presenting a view controller; presentation ignored");
    return;
  }
  // Records the relation only; the presented view is not added to a window here. The presenter
  // owns the presented controller, while the link back is a raw pointer. The completion is queued,
  // not called inline.
  _presented = controller;
  controller->_presenting = this;
  if (completion) qn::host::MainQueue::async(std::move(completion));
}

void UIViewController::dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion) {
  if (!_presented) {
    // A presented controller passes the call to its presenter: if A presents B, dismissing on B
    // makes A drop B. That may release this object, so no member may be used afterwards. With no
    // presenter either, the completion is not run.
    if (_presenting) _presenting->dismissViewControllerAnimated_completion(animated, std::move(completion));
    return;
  }
  // Must come before the reset, which may destroy the presented controller.
  _presented->_presenting = nullptr;
  _presented.reset();
  if (completion) qn::host::MainQueue::async(std::move(completion));
}

UIResponder* UIViewController::nextResponder() const {
  if (_view && _view->superview()) return _view->superview();
  return _presenting;
}

// ---- screen ----

UIScreen* UIScreen::mainScreen() {
  auto& s = detail::state();
  if (!s.screen) s.screen = new UIScreen();
  return s.screen.get();
}

CGRect UIScreen::bounds() const {
  const auto& s = detail::state();
  // The configured size is the portrait one, swapped by interface orientation and not device
  // orientation: 390 x 844 becomes 844 x 390 in landscape.
  CGFloat w = s.config.screenWidth, h = s.config.screenHeight;
  bool landscape = s.interfaceOrientation == UIInterfaceOrientationLandscapeLeft ||
                   s.interfaceOrientation == UIInterfaceOrientationLandscapeRight;
  return landscape ? CGRectMake(0, 0, h, w) : CGRectMake(0, 0, w, h);
}

CGFloat UIScreen::scale() const { return detail::state().config.screenScale; }

CGFloat UIScreen::nativeScale() const {
  const auto& c = detail::state().config;
  // A native scale of zero or less means it isn't configured, and the normal scale is used.
  return c.nativeScale > 0 ? c.nativeScale : c.screenScale;
}

CGRect UIScreen::nativeBounds() const {
  const auto& c = detail::state().config;
  // Stays in portrait whatever the orientation, unlike bounds(): 390 x 844 at scale 3 gives 1170 x
  // 2532.
  return CGRectMake(0, 0, c.screenWidth * nativeScale(), c.screenHeight * nativeScale());
}

long UIScreen::maximumFramesPerSecond() const { return detail::state().config.maximumFramesPerSecond; }

// ---- device ----

UIDevice* UIDevice::currentDevice() {
  auto& s = detail::state();
  if (!s.device) s.device = new UIDevice();
  return s.device.get();
}

std::string UIDevice::name() const { return detail::state().config.deviceName; }
std::string UIDevice::model() const { return detail::state().config.deviceModel; }
std::string UIDevice::systemVersion() const { return detail::state().config.systemVersion; }
UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const { return detail::state().config.idiom; }
UIDeviceOrientation UIDevice::orientation() const { return detail::state().deviceOrientation; }

namespace {

std::string readTrimmed(const std::filesystem::path& p) {
  // Reads the first line only. A missing or empty file gives an empty string, which callers treat
  // as no value.
  std::ifstream in(p);
  std::string s;
  if (!in || !std::getline(in, s)) return {};
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

struct BatteryReading {
  bool present{false};
  float level{-1.f};
  UIDeviceBatteryState state{UIDeviceBatteryStateUnknown};
};

// The first power supply of type "Battery" (by name) under root.
BatteryReading readBattery(const std::string& root) {
  BatteryReading r;
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  // With the error code overloads a missing or unreadable directory ends the loop instead of
  // throwing, and the reading keeps its unknown defaults.
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the choice between several batteries the same on
  // each call.
  std::sort(entries.begin(), entries.end());
  for (const auto& dir : entries) {
    if (readTrimmed(dir / "type") != "Battery") continue;
    r.present = true;
    std::string cap = readTrimmed(dir / "capacity");
    if (!cap.empty()) {
      char* end = nullptr;
      // strtol sets errno only on failure, so an old error must be cleared first. The whole string
      // must be a number from 0 to 100: "87" gives 0.87, while "87%" or "150" leaves the level at
      // -1.
      errno = 0;
      long v = std::strtol(cap.c_str(), &end, 10);
      if (errno == 0 && end && *end == '\0' && v >= 0 && v <= 100) r.level = static_cast<float>(v) / 100.f;
    }
    // Independent of the level: an unrecognised or missing status leaves the state unknown even
    // when the capacity was read.
    std::string status = readTrimmed(dir / "status");
    if (status == "Charging") {
      r.state = UIDeviceBatteryStateCharging;
    } else if (status == "Discharging" || status == "Not charging") {
      r.state = UIDeviceBatteryStateUnplugged;
    } else if (status == "Full") {
      r.state = UIDeviceBatteryStateFull;
    }
    return r;
  }
  return r;
}

}  // namespace

float UIDevice::batteryLevel() const {
  // Monitoring must be switched on first. An override then wins over the files, which are
  // otherwise read afresh on each call.
  if (!_batteryMonitoring) return -1.f;
  const auto& s = detail::state();
  if (s.batteryOverride) return s.batteryLevel;
  return readBattery(s.config.powerSupplyRoot).level;
}

UIDeviceBatteryState UIDevice::batteryState() const {
  if (!_batteryMonitoring) return UIDeviceBatteryStateUnknown;
  const auto& s = detail::state();
  if (s.batteryOverride) return s.batteryState;
  return readBattery(s.config.powerSupplyRoot).state;
}

// ---- pasteboard ----

UIPasteboard* UIPasteboard::generalPasteboard() {
  // Shared by every thread; made once and kept across host resets like the system's.
  static UIPasteboard* const board = [] {
    auto* b = new UIPasteboard();
    // This reference is never released, so callers that take and drop their own can't destroy the
    // board.
    b->addRef();
    return b;
  }();
  return board;
}

std::string UIPasteboard::string() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _string;
}

void UIPasteboard::setString(const std::string& text) {
  std::lock_guard<std::mutex> lock(_mutex);
  // All three fields change under one lock. The count rises even when the text is the same, and an
  // empty string still counts as having one.
  _string = text;
  _hasString = true;
  ++_changeCount;
}

bool UIPasteboard::hasStrings() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _hasString;
}

long UIPasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _changeCount;
}
