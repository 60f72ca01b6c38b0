// The host loop: application life cycle, main queue, display-link pacing, injected events and touches.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

#include "base/Log.h"
#include "base/threading/EngineWork.h"
#include "coremotion/CMMotionManager.h"
#include "uikit/UIHostInternal.h"

using qn::IntrusivePtr;
using namespace qn::host;
namespace detail = qn::host::detail;

// Friend of the UIKit classes: the host sets what the platform would.
struct UIKitHostAccess {
  // Location and previous location start equal, so a new touch shows no movement. The raw pointer
  // comes back for the caller to put into an IntrusivePtr at once.
  static UITouch* newTouch(long id, UIView* view, UIWindow* window, CGPoint p, double t) {
    auto* touch = new UITouch();
    touch->_id = id;
    touch->_view = view;
    touch->_window = window;
    touch->_location = touch->_previous = p;
    touch->_phase = UITouchPhaseBegan;
    touch->_timestamp = t;
    return touch;
  }
  // The old location has to be saved before the new one overwrites it. Moves, lifts and
  // cancellations injected with a point all come through here.
  static void moveTouch(UITouch* touch, UITouchPhase phase, CGPoint p, double t) {
    touch->_previous = touch->_location;
    touch->_location = p;
    touch->_phase = phase;
    touch->_timestamp = t;
  }
  // Changes the phase without a new point: previous becomes the current location, so the touch
  // shows no movement in this step.
  static void setPhase(UITouch* touch, UITouchPhase phase, double t) {
    touch->_previous = touch->_location;
    touch->_phase = phase;
    touch->_timestamp = t;
  }
  static UIEvent* newEvent(UITouchSet all, double t) {
    auto* e = new UIEvent();
    e->_all = std::move(all);
    e->_timestamp = t;
    return e;
  }
  static void setState(UIApplication* app, UIApplicationState st) { app->_state = st; }
  static void setDelegate(UIApplication* app, UIApplicationDelegate* d) { app->_delegate = d; }
  static CADisplayLink* newLink() { return new CADisplayLink(); }
  static CADisplayLink::Callback& callback(CADisplayLink* l) { return l->_callback; }
  // Runs both lists at once, with no animation in between. Each list is copied before its loop, so
  // a block may register more without disturbing the iteration. The completion list is copied only
  // after the alongside blocks ran, so completions they add still run.
  static void runCoordinator(UIViewControllerTransitionCoordinator* c) {
    auto alongside = c->_alongside;
    for (auto& b : alongside) b(c);
    auto completion = c->_completion;
    for (auto& b : completion) b(c);
  }

  // ---- display links ----
  static double period() {
    // A frame rate of zero or less in the configuration counts as 60, which also keeps the
    // division valid.
    long fps = detail::state().config.maximumFramesPerSecond;
    return 1.0 / static_cast<double>(fps > 0 ? fps : 60);
  }
  // Display refreshes per callback. With a 60 Hz maximum, a preferred 30 gives 2, and 40 gives
  // 1.5, rounded to 2, so the link then runs at 30. No preference, or one at or above the maximum,
  // gives 1.
  static int64_t divisor(const CADisplayLink* l) {
    long maxFps = detail::state().config.maximumFramesPerSecond;
    if (maxFps <= 0) maxFps = 60;
    if (l->_preferredFps <= 0 || l->_preferredFps >= maxFps) return 1;
    return std::max<int64_t>(1, std::llround(static_cast<double>(maxFps) / static_cast<double>(l->_preferredFps)));
  }
  // Picks the first refresh strictly after now: at 0.105 s and 60 Hz, 0.105 / (1/60) is 6.3, so
  // index 7. Once a frame was delivered, the next one also stays at least a divisor away from it,
  // so pausing and resuming cannot make the link run faster than it asked.
  static void schedule(CADisplayLink* l) {
    int64_t next = static_cast<int64_t>(std::floor(detail::now() / period())) + 1;
    if (l->_lastVsync >= 0) next = std::max(next, l->_lastVsync + divisor(l));
    l->_nextVsync = next;
  }
  static bool active(const CADisplayLink* l) { return l->_attached && !l->_paused && !l->_invalidated; }
  static double dueTime(CADisplayLink* l) {
    // A negative index means not scheduled; it is filled in on first demand.
    if (l->_nextVsync < 0) schedule(l);
    return static_cast<double>(l->_nextVsync) * period();
  }
  // Delivers one frame when it is due; returns whether it did.
  static bool fireIfDue(CADisplayLink* l) {
    if (!active(l)) return false;
    double now = detail::now();
    double p = period();
    double due = dueTime(l);
    if (due > now) return false;
    int64_t k = divisor(l);
    int64_t next = l->_nextVsync + k;
    // Skips in whole steps of k, so the link keeps its own rhythm. With k = 2, next = 12 and now
    // at refresh 15.5, nowIndex is 15 and next grows by ((15 - 12) / 2 + 1) * 2 = 4 to 16, the
    // first step after now.
    if (static_cast<double>(next) * p <= now) {  // late: drop the frames that were missed, as the display does
      int64_t nowIndex = static_cast<int64_t>(std::floor(now / p));
      next += ((nowIndex - next) / k + 1) * k;
    }
    // All of the link's timing is settled before the callback, which may itself pause the link or
    // change its rate and relies on these fields. The timestamp is the refresh the frame was due
    // at, not the moment it was delivered, so a late loop does not put jitter into the game's
    // time.
    l->_lastVsync = l->_nextVsync;
    l->_timestamp = due;
    l->_targetTimestamp = static_cast<double>(l->_lastVsync + k) * p;
    l->_nextVsync = next;
    ++l->_frames;
    ++detail::state().frames;
    // The callback may drop the last outside reference to the link; this one keeps it valid until
    // the function returns.
    IntrusivePtr<CADisplayLink> keep(l);
    IntrusivePtr<qn::RefCounted> keepTarget = l->_retainedTarget;  // alive until its method returns
    if (l->_callback) {
      CADisplayLink::Callback cb = l->_callback;  // the callback may invalidate the link
      cb(l);
    }
    return true;
  }
  // Takes the link off the loop and gives up the loop's reference to it. _lastVsync stays, so a
  // link added again still keeps its distance from its last frame.
  static void detach(CADisplayLink* l) {
    l->_attached = false;
    l->_nextVsync = -1;
    auto& links = detail::state().links;
    // The list may hold the last reference; keeping one here puts off the link's destruction until
    // the erase is finished.
    IntrusivePtr<CADisplayLink> keep(l);
    links.erase(std::remove_if(links.begin(), links.end(), [l](const IntrusivePtr<CADisplayLink>& x) { return x.get() == l; }),
                links.end());
  }
  // Final, unlike detach: addToRunLoop_forMode refuses an invalidated link. Dropping the callback
  // and the target releases whatever they hold, which may be the link's own owner; keep guards the
  // link while that happens.
  static void invalidate(CADisplayLink* l) {
    IntrusivePtr<CADisplayLink> keep(l);
    if (l->_attached) detach(l);
    l->_invalidated = true;
    l->_callback = nullptr;
    l->_retainedTarget.reset();
  }
};

// ---- shared state and clock ----

namespace qn {
namespace host {
namespace detail {

HostState& state() {
  static HostState* s = new HostState();  // never destroyed: views may outlive static destruction order
  return *s;
}

// Seconds since the first call, which sets the epoch. The steady clock does not jump when the
// system's time is changed.
double realNow() {
  static const auto epoch = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

// The host clock behind events, delayed work, frames and touch timestamps. In fast mode it stands
// still while code runs and moves when step jumps it to the next deadline.
double now() {
  const auto& s = state();
  return s.config.fastMode ? s.virtualNow : realNow();
}

// Asks the root view controller anew and stores the answers. Without a key window or a root
// controller the chrome goes back to its defaults, so nothing of an earlier controller lingers.
void refreshChrome() {
  auto& s = state();
  UIViewController* root = s.keyWindow ? s.keyWindow->rootViewController() : nullptr;
  if (!root) {
    s.chrome = SystemChrome{};
    return;
  }
  s.chrome.statusBarHidden = root->prefersStatusBarHidden();
  s.chrome.homeIndicatorAutoHidden = root->prefersHomeIndicatorAutoHidden();
  s.chrome.deferredSystemGestureEdges = root->preferredScreenEdgesDeferringSystemGestures() & UIRectEdgeAll;
}

// The insets follow the interface orientation, not the device's. Upside down swaps top and bottom
// of the portrait insets, so 40 above and 20 below become 20 above and 40 below; left and right
// stay. Both landscape positions share one set.
UIEdgeInsets screenSafeArea() {
  const auto& s = state();
  switch (s.interfaceOrientation) {
    case UIInterfaceOrientationLandscapeLeft:
    case UIInterfaceOrientationLandscapeRight:
      return s.config.landscapeSafeArea;
    case UIInterfaceOrientationPortraitUpsideDown: {
      UIEdgeInsets p = s.config.portraitSafeArea;
      std::swap(p.top, p.bottom);
      return p;
    }
    default:
      return s.config.portraitSafeArea;
  }
}

// A URL opens when it has a scheme (a letter, then letters, digits, "+", "-" or ".", then ":") and more.
bool urlOpens(const std::string& url) {
  const auto& handler = state().config.openURLHandler;
  // A configured handler decides alone; the syntax check below is then skipped.
  if (handler) return handler(url);
  size_t colon = url.find(':');
  // "tel:5" passes, while ":5" has no scheme and "tel:" has nothing after the colon, so both fail.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= url.size()) return false;
  // The cast matters: isalpha and isalnum are undefined for negative values, which a plain char
  // can hold for bytes above 127.
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace detail
}  // namespace host
}  // namespace qn

// ---- main queue ----

namespace {

// The mutex guards work. The condition variable has two kinds of news, work queued and engine jobs
// settled, so each waiter must test its own condition after waking.
struct QueueState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> work;
};
// Built on first use and never destroyed, so threads that outlast main can still reach it. The
// settled listener is registered once, as part of that first use.
QueueState& queue() {
  static QueueState* q = [] {
    auto* made = new QueueState();
    // The last engine job's end wakes a fast loop waiting for it. Under the queue's lock: a loop that has just
    // seen the job in flight is waiting by the time the notification goes out.
    qn::EngineWork::setSettledListener([] {
      QueueState& self = queue();
      std::lock_guard<std::mutex> lock(self.mutex);
      self.cv.notify_all();
    });
    return made;
  }();
  return *q;
}

// Waits until work is queued or the real-time deadline passes; returns whether work is queued.
bool waitForWork(double realDeadline) {
  // The predicate sends a loop woken by the settled listener, or for no reason, back to sleep
  // while the queue is empty.
  auto& q = queue();
  std::unique_lock<std::mutex> lock(q.mutex);
  // An infinite deadline cannot be turned into a clock time-out, so it gets a wait without one,
  // which ends only when work is queued.
  if (!std::isfinite(realDeadline)) {
    q.cv.wait(lock, [&] { return !q.work.empty(); });
    return true;
  }
  // A deadline already past gives zero or less: no wait, just a look at the queue.
  double wait = realDeadline - detail::realNow();
  if (wait > 0) {
    q.cv.wait_for(lock, std::chrono::duration<double>(wait), [&] { return !q.work.empty(); });
  }
  return !q.work.empty();
}

const double kForever = std::numeric_limits<double>::infinity();

// Fast mode, before the virtual clock jumps: waits until no engine job is in flight or main-thread work is
// queued (a time-out ending the run, say), for at most the configured wait per jump. Returns whether it
// waited: the loop then looks again before it jumps; false once nothing is in flight or the wait is spent.
// A job still running when the wait is spent is not waited for again (nor are others) until none is in flight:
// a worker that hangs slows the run once, not every frame.
bool waitForEngineWork(double realLimit) {
  auto& s = detail::state();
  if (qn::EngineWork::inFlight() == 0) {
    s.engineWaitSpent = false;
    return false;
  }
  if (s.engineWaitSpent) return false;
  const double now = detail::realNow();
  // The start is kept over several calls, so short waits add up against one bound. With a wait of
  // 2 s begun at 10.0, the bound stays 12.0 even if runUntil limits each single wait to 5 ms. step
  // sets the start back to -1 when it jumps.
  if (s.engineWaitStart < 0) s.engineWaitStart = now;
  const double bound = s.engineWaitStart + std::max(0.0, s.config.engineWorkWait);
  if (now >= bound) {
    s.engineWaitSpent = true;
    QN_LOGW("host: the engine's work on other threads still ran %.1f s after the frame was due; the virtual clock "
            "goes on without it",
            s.config.engineWorkWait);
    return false;
  }
  auto& q = queue();
  std::unique_lock<std::mutex> lock(q.mutex);
  // The caller's limit can end this wait before the bound does. The result is true all the same,
  // so that the caller checks its own deadline before the clock moves.
  const double wait = std::min(realLimit, bound) - now;
  if (wait > 0) {
    q.cv.wait_for(lock, std::chrono::duration<double>(wait),
                  [&] { return !q.work.empty() || qn::EngineWork::inFlight() == 0; });
  }
  return true;
}

}  // namespace

// Safe to call while the queue is being drained: drain runs its batch without the lock. Empty work
// is ignored, since calling an empty std::function throws.
void MainQueue::async(std::function<void()> work) {
  if (!work) return;
  auto& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.work.push_back(std::move(work));
  }
  q.cv.notify_all();
}

// Due times are on the host clock, so in fast mode a delay costs virtual time rather than real
// time. A negative delay counts as zero, and even then the work waits for the loop. The container
// is touched without a lock, so this belongs on the main thread, unlike async.
void MainQueue::asyncAfter(double seconds, std::function<void()> work) {
  if (!work) return;
  auto& s = detail::state();
  s.delayedWork.emplace(detail::now() + std::max(0.0, seconds), std::move(work));
}

size_t MainQueue::pendingDelayed() { return detail::state().delayedWork.size(); }

// Swaps the queue out under the lock and runs the batch outside it, so work may call async without
// a deadlock. What it queues lands in the next batch; work that queues itself again therefore
// cannot keep the loop from its events and frames.
size_t MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    auto& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    batch.swap(q.work);
  }
  for (auto& w : batch) w();
  return batch.size();
}

size_t MainQueue::pending() {
  auto& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.work.size();
}

// ---- notifications ----

const char* const UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const UIApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
const char* const UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

// An empty observer is refused with 0 and uses up no token.
int ApplicationNotifications::addObserver(Observer observer) {
  auto& s = detail::state();
  if (!observer) return 0;
  int token = s.nextObserver++;
  s.observers.emplace_back(token, std::move(observer));
  return token;
}

// An unknown token removes nothing. A notification already going out works on its own copy of the
// list, so an observer removed meanwhile can still be called once more.
void ApplicationNotifications::removeObserver(int token) {
  auto& obs = detail::state().observers;
  obs.erase(std::remove_if(obs.begin(), obs.end(), [token](const auto& o) { return o.first == token; }), obs.end());
}

void ApplicationNotifications::post(const std::string& name) {
  // A copy: observers may come and go while the notification is out.
  auto observers = detail::state().observers;
  for (auto& o : observers) o.second(name);
}

// Reads "WxH" or "WxH@S"; without "@S" the scale already in the configuration is checked and kept.
// The configuration is written only after every check has passed, so a refused argument leaves it
// untouched.
qn::host::ScreenArgument qn::host::readScreenArgument(const std::string& arg, UIHostConfig& config) {
  double w = 0, h = 0, scale = config.screenScale;
  size_t x = arg.find('x');
  size_t at = arg.find('@');
  if (x == std::string::npos || x == 0) return ScreenArgument::Malformed;
  // The character check shuts out signs, exponents, hexadecimal and "inf", all of which strtod
  // would take. "1.2.3" passes it, but strtod stops at the second point, so *end is not the
  // terminator and the text is refused.
  auto number = [](const std::string& t, double& out) {
    if (t.empty() || t.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
  };
  std::string ws = arg.substr(0, x);
  // For "390x844@3", x is 3 and at is 7, so 7 - 3 - 1 = 3 characters from index 4 give "844". An
  // "@" before the "x" ends up in the width and is refused there.
  std::string hs = arg.substr(x + 1, at == std::string::npos ? std::string::npos : at - x - 1);
  if (!number(ws, w) || !number(hs, h)) return ScreenArgument::Malformed;
  if (at != std::string::npos && !number(arg.substr(at + 1), scale)) return ScreenArgument::Malformed;
  if (w < 1 || h < 1 || w > kLargestScreenSide || h > kLargestScreenSide || scale <= 0 || scale > kLargestScreenScale) {
    return ScreenArgument::OutOfRange;
  }
  config.screenWidth = w;
  config.screenHeight = h;
  config.screenScale = scale;
  return ScreenArgument::Ok;
}

bool qn::host::parseScreenArgument(const std::string& arg, UIHostConfig& config) {
  return readScreenArgument(arg, config) == ScreenArgument::Ok;
}

// ---- run loops ----

const char* const qn::host::kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
const char* const qn::host::kCommonRunLoopModes = "kCFRunLoopCommonModes";

RunLoop* RunLoop::main() {
  static RunLoop mainLoop;
  return &mainLoop;
}

// The thread recorded by launch or reset counts as the main one. Any other thread gets a loop of
// its own, whose pointer is good only as long as that thread lives.
RunLoop* RunLoop::current() {
  if (UIHost::isMainThread()) return main();
  thread_local RunLoop threadLoop;
  return &threadLoop;
}

// ---- display link ----

IntrusivePtr<CADisplayLink> CADisplayLink::displayLinkWithTarget_selector(Callback callback) {
  // The link delivers nothing until it is added to the main run loop.
  IntrusivePtr<CADisplayLink> link(UIKitHostAccess::newLink());
  link->_callback = std::move(callback);
  return link;
}

void CADisplayLink::addToRunLoop_forMode(RunLoop* runLoop, const std::string& mode) {
  // Adding twice has no effect, so a link is in the list at most once and fires once per due
  // frame.
  if (_invalidated || _attached) return;
  // Only the main run loop runs, and only in the default mode.
  if (runLoop != RunLoop::main() || (mode != kDefaultRunLoopMode && mode != kCommonRunLoopModes)) return;
  _attached = true;
  UIKitHostAccess::schedule(this);
  // The list's reference keeps the link alive even if its creator lets go; it ends with removal,
  // invalidation or a host reset.
  detail::state().links.push_back(IntrusivePtr<CADisplayLink>(this));
}

// Either accepted mode name removes the link, whichever one it was added with.
void CADisplayLink::removeFromRunLoop_forMode(RunLoop* runLoop, const std::string& mode) {
  if (!_attached || runLoop != RunLoop::main() || (mode != kDefaultRunLoopMode && mode != kCommonRunLoopModes)) return;
  UIKitHostAccess::detach(this);
}

void CADisplayLink::invalidate() { UIKitHostAccess::invalidate(this); }

void CADisplayLink::setPaused(bool paused) {
  if (paused == _paused) return;
  _paused = paused;
  // Scheduling afresh puts the next frame after now; the refreshes that passed during the pause do
  // not count as late ones.
  if (!paused && _attached) UIKitHostAccess::schedule(this);
}

void CADisplayLink::setPreferredFramesPerSecond(long fps) {
  _preferredFps = fps < 0 ? 0 : fps;
  // Measures the new rate from the last delivered frame, but not into the past: after frame 100, a
  // change from 60 to 30 on a 60 Hz display aims at 102 or at the next refresh, whichever is
  // later. A paused link is scheduled when it resumes, and one without a frame yet keeps its first
  // refresh.
  if (_attached && !_paused && _lastVsync >= 0) {
    _nextVsync = std::max(_lastVsync + UIKitHostAccess::divisor(this),
                          static_cast<int64_t>(std::floor(detail::now() / UIKitHostAccess::period())) + 1);
  }
}

// The display's refresh interval, not the link's: a link at 30 on a 60 Hz display still reports
// 1/60 s.
double CADisplayLink::duration() const { return UIKitHostAccess::period(); }

// ---- application ----

namespace {

// A function-local map exists by the first registration, even one made from another file's static
// initializer, whatever the order in which files are initialized.
std::map<std::string, UIApplicationDelegateFactory>& delegateClasses() {
  static auto* classes = new std::map<std::string, UIApplicationDelegateFactory>();
  return *classes;
}

std::mutex& delegateClassesMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// Registering a name again replaces its factory.
void UIApplicationRegisterDelegateClass(const std::string& name, UIApplicationDelegateFactory factory) {
  std::lock_guard<std::mutex> lock(delegateClassesMutex());
  delegateClasses()[name] = std::move(factory);
}

bool UIApplicationDelegateClassExists(const std::string& name) {
  std::lock_guard<std::mutex> lock(delegateClassesMutex());
  return delegateClasses().count(name) != 0;
}

// Null until launch has created the application and again after a host reset.
UIApplication* UIApplication::sharedApplication() { return detail::state().app.get(); }

UIWindow* UIApplication::keyWindow() const { return detail::state().keyWindow; }

std::vector<UIWindow*> UIApplication::windows() const { return detail::state().windows; }

UIInterfaceOrientation UIApplication::statusBarOrientation() const { return detail::state().interfaceOrientation; }

bool UIApplication::isStatusBarHidden() const { return detail::state().chrome.statusBarHidden; }

bool UIApplication::canOpenURL(const std::string& url) const { return detail::urlOpens(url); }

void UIApplication::openURL_options_completionHandler(const std::string& url, const UIApplicationOpenURLOptions& options,
                                                      std::function<void(bool)> completion) {
  bool ok = detail::urlOpens(url);
  detail::state().openURLs.push_back(OpenURLRecord{url, options, ok});
  // The completion goes through the main queue whether the URL opened or not, so it does not run
  // inside this call and the caller can finish its own work first.
  if (completion) MainQueue::async([completion = std::move(completion), ok] { completion(ok); });
}

// A null principal class means the default one. Unlike on the platform, this returns when the run
// ends: 0 after a normal run, 1 when the launch failed.
int UIApplicationMain(int, char*[], const char* principalClassName, const char* delegateClassName) {
  if (principalClassName && std::strcmp(principalClassName, "UIApplication") != 0) {
    QN_LOGE("UIApplicationMain: unknown principal class \"%s\"", principalClassName);
    return 1;
  }
  if (!UIHost::launch(delegateClassName)) return 1;
  return UIHost::run();
}

// ---- host control ----

void UIHost::configure(const UIHostConfig& config) {
  auto& s = detail::state();
  s.config = config;
}

const UIHostConfig& UIHost::config() { return detail::state().config; }

void UIHost::reset() {
  auto& s = detail::state();
  detail::resetKeyboard();
  // Walks a copy, because invalidating a link erases it from s.links.
  for (auto& link : std::vector<IntrusivePtr<CADisplayLink>>(s.links)) UIKitHostAccess::invalidate(link.get());
  s.links.clear();
  s.activeTouches.clear();
  s.ignoredTouches.clear();
  // Moved out of the state first, so code that runs as they are destroyed finds no application
  // there. They go before the windows, screen and device are cleared, which such code may still
  // reach.
  IntrusivePtr<UIApplicationDelegate> delegate = std::move(s.delegate);
  IntrusivePtr<UIApplication> app = std::move(s.app);
  delegate.reset();
  app.reset();
  s.keyWindow = nullptr;
  s.windows.clear();
  s.screen.reset();
  s.device.reset();
  s.config = UIHostConfig{};
  s.mainThread = std::this_thread::get_id();
  s.interfaceOrientation = UIInterfaceOrientationPortrait;
  s.deviceOrientation = UIDeviceOrientationPortrait;
  s.chrome = SystemChrome{};
  s.virtualNow = 0;
  s.engineWaitStart = -1;
  s.engineWaitSpent = false;
  s.events.clear();
  s.delayedWork.clear();
  s.nextEvent = 0;
  s.loopStart = 0;
  s.launched = s.running = s.terminated = false;
  s.frames = 0;
  s.openURLs.clear();
  s.incomingURLs.clear();
  // The token counter is not set back, so a token from before the reset cannot remove an observer
  // added after it.
  s.observers.clear();
  s.batteryOverride = false;
  // Queued work is dropped unrun, as when the process ends: what it refers to may be gone.
  std::deque<std::function<void()>> dropped;
  {
    auto& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // The swapped-out work is destroyed at the end of the function, after the lock is released:
    // destroying a closure can run destructors, and one that called async would otherwise
    // deadlock.
    dropped.swap(q.work);
  }
}

bool UIHost::launch(const char* delegateClassName, const UIApplicationLaunchOptions& options) {
  auto& s = detail::state();
  // The flag stays set after the run ends; only reset allows another launch.
  if (s.launched) {
    QN_LOGE("UIApplicationMain: the application is already running");
    return false;
  }
  UIApplicationDelegateFactory factory;
  {
    std::lock_guard<std::mutex> lock(delegateClassesMutex());
    auto it = delegateClasses().find(delegateClassName ? delegateClassName : "");
    // Copied so that the factory runs outside the lock and may itself register or look up delegate
    // classes.
    if (it != delegateClasses().end()) factory = it->second;
  }
  IntrusivePtr<UIApplicationDelegate> delegate = factory ? factory() : nullptr;
  if (!delegate) {
    QN_LOGE("UIApplicationMain: no application delegate class named \"%s\"", delegateClassName ? delegateClassName : "");
    return false;
  }
  // Whoever launches becomes the main thread. This and the application and delegate are stored
  // before the first callback, so the delegate can already use sharedApplication and
  // RunLoop::current.
  s.mainThread = std::this_thread::get_id();
  s.launched = true;
  s.terminated = false;
  s.app = new UIApplication();
  s.delegate = delegate;
  UIKitHostAccess::setDelegate(s.app.get(), delegate.get());
  UIKitHostAccess::setState(s.app.get(), UIApplicationStateInactive);
  delegate->application_didFinishLaunchingWithOptions(s.app.get(), options);
  ApplicationNotifications::post(UIApplicationDidFinishLaunchingNotification);
  // A delegate or observer may terminate during launch; the application then does not become
  // active, though launch still succeeds and the run ends at its first pass.
  if (!s.terminated) {
    UIKitHostAccess::setState(s.app.get(), UIApplicationStateActive);
    delegate->applicationDidBecomeActive(s.app.get());
    ApplicationNotifications::post(UIApplicationDidBecomeActiveNotification);
  }
  // Event times count from here, so the time spent launching does not use them up.
  s.loopStart = detail::now();
  return true;
}

namespace {

// Each returns whether it did anything.

// The events file's lines and delayed work (`MainQueue::asyncAfter`) that are due, in the order of their
// times on the host clock, however late the loop comes to them: a call due before an event (or at its
// time: it was asked for before the event came) runs first, so a slow tick changes nothing of the game.
bool runDueEventsAndDelayedWork() {
  auto& s = detail::state();
  bool any = false;
  while (!s.terminated) {
    // Read anew on each turn, since the real clock moves on and the call just made may have added
    // due work or events. An event at 1.5 with loopStart 2.0 is due at 3.5.
    const double now = detail::now();
    const bool eventDue = s.nextEvent < s.events.size() && s.loopStart + s.events[s.nextEvent].time <= now;
    const bool workDue = !s.delayedWork.empty() && s.delayedWork.begin()->first <= now;
    if (!eventDue && !workDue) break;
    if (workDue && (!eventDue || s.delayedWork.begin()->first <= s.loopStart + s.events[s.nextEvent].time)) {
      // Taken out and erased before it runs, because the work may add delayed work of its own.
      std::function<void()> work = std::move(s.delayedWork.begin()->second);
      s.delayedWork.erase(s.delayedWork.begin());
      work();
    } else {
      HostEvent ev = s.events[s.nextEvent++];  // a copy: delivery may schedule more events
      UIHost::deliver(ev);
    }
    any = true;
  }
  return any;
}

bool fireDueLinks() {
  auto& s = detail::state();
  // Callbacks may add, remove or invalidate links, so the loop walks a snapshot that also keeps
  // them alive. A link removed meanwhile is no longer active and is passed over.
  std::vector<IntrusivePtr<CADisplayLink>> snapshot = s.links;
  bool any = false;
  for (auto& link : snapshot) {
    if (s.terminated) break;
    if (!UIKitHostAccess::fireIfDue(link.get())) continue;
    any = true;
    // Ends the run at exactly the limit, before another link in the snapshot can deliver one more
    // frame. A limit of 0 means none.
    if (s.config.frameLimit && s.frames >= s.config.frameLimit) {
      UIHost::terminate();
      break;
    }
  }
  return any;
}

// The earliest host time at which something is due, possibly already past, or kForever if nothing
// is scheduled. Paused links do not count, so they cannot keep an idle run going.
double nextDeadline() {
  auto& s = detail::state();
  double d = kForever;
  if (s.nextEvent < s.events.size()) d = s.loopStart + s.events[s.nextEvent].time;
  if (!s.delayedWork.empty()) d = std::min(d, s.delayedWork.begin()->first);
  for (auto& link : s.links) {
    if (UIKitHostAccess::active(link.get())) d = std::min(d, UIKitHostAccess::dueTime(link.get()));
  }
  return d;
}

// One pass of the loop. realLimit bounds any wait; idleEnds lets a long idle end the run.
bool step(double realLimit, bool idleEnds) {
  auto& s = detail::state();
  // Due events and delayed work go first, then queued work, then frames, so a frame sees the input
  // that came before it. Any stage may terminate the application, hence the check after each;
  // false means the run is over.
  bool progressed = runDueEventsAndDelayedWork();
  if (s.terminated) return false;
  // drain stands left of || so that it runs even when progressed is already true; the same goes
  // for fireDueLinks below.
  progressed = MainQueue::drain() > 0 || progressed;
  if (s.terminated) return false;
  progressed = fireDueLinks() || progressed;
  if (s.terminated) return false;
  // Whoever runs the loop looks at its state again before anything waits.
  if (progressed || MainQueue::pending()) return true;
  double due = nextDeadline();
  if (std::isfinite(due)) {
    if (s.config.fastMode) {
      if (waitForEngineWork(realLimit)) return true;
      // The wait for this jump is over, so the next one gets its full time again.
      s.engineWaitStart = -1;
      // Jumps straight to the deadline without sleeping; max keeps the clock from running
      // backwards when the deadline is already past.
      s.virtualNow = std::max(s.virtualNow, due);
    } else {
      // Outside fast mode the host clock is the real one, so due can serve as a real-time
      // deadline. Work queued by another thread ends the wait early.
      waitForWork(std::min(realLimit, due));
    }
    return true;
  }
  if (idleEnds && s.config.idleTimeout >= 0) {
    // The idle time starts anew with each pass that gets here, so any work in between gives the
    // run a full time-out again. A negative time-out lets the run idle for good.
    double idleEnd = detail::realNow() + s.config.idleTimeout;
    // Both tests are needed: the wait may also end at realLimit, which says nothing about the idle
    // time being over.
    if (!waitForWork(std::min(realLimit, idleEnd)) && detail::realNow() >= idleEnd) {
      QN_LOGI("host: nothing left to run; ending the run");
      UIHost::terminate();
      return false;
    }
    return true;
  }
  waitForWork(realLimit);
  return true;
}

}  // namespace

int UIHost::run() {
  auto& s = detail::state();
  if (!s.launched) {
    QN_LOGE("host: run without a launched application");
    return 1;
  }
  s.running = true;
  // The whole run is in step, which returns false only once the application is terminated.
  while (step(kForever, true)) {
  }
  s.running = false;
  return 0;
}

bool UIHost::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  auto& s = detail::state();
  double deadline = detail::realNow() + timeoutSeconds;
  // Calls can nest, say from a callback inside run, so the old value is put back rather than
  // false.
  bool wasRunning = s.running;
  s.running = true;
  bool ok = false;
  while (true) {
    // Tested before the deadline, so a condition that already holds succeeds even with a time-out
    // of 0. The time-out is in real seconds, in fast mode too.
    if (done()) {
      ok = true;
      break;
    }
    if (s.terminated || detail::realNow() >= deadline) {
      ok = done();  // it may have come true on another thread while the loop waited
      break;
    }
    // Wake at least every 5 ms: the condition may come true on another thread without queuing main work.
    step(std::min(deadline, detail::realNow() + 0.005), false);
  }
  s.running = wasRunning;
  return ok;
}

void UIHost::terminate() {
  auto& s = detail::state();
  if (s.terminated) return;
  // Set before the delegate hears of it, so a second call from within applicationWillTerminate
  // returns at once. The loop itself stops at its next check, and the objects stay until reset.
  s.terminated = true;
  if (s.app && s.delegate) {
    IntrusivePtr<UIApplicationDelegate> d = s.delegate;
    d->applicationWillTerminate(s.app.get());
    ApplicationNotifications::post(UIApplicationWillTerminateNotification);
  }
}

bool UIHost::isRunning() { return detail::state().running; }
bool UIHost::isTerminated() { return detail::state().terminated; }
bool UIHost::isMainThread() { return std::this_thread::get_id() == detail::state().mainThread; }
double UIHost::currentMediaTime() { return detail::now(); }
uint64_t UIHost::framesDelivered() { return detail::state().frames; }

// ---- touches ----

namespace {

using TouchMethod = void (UIResponder::*)(const UITouchSet&, UIEvent*);

TouchMethod methodFor(UITouchPhase phase) {
  switch (phase) {
    case UITouchPhaseBegan:
      return &UIResponder::touchesBegan_withEvent;
    case UITouchPhaseMoved:
    // Views have no separate method for a stationary finger; it is reported as a move.
    case UITouchPhaseStationary:
      return &UIResponder::touchesMoved_withEvent;
    case UITouchPhaseEnded:
      return &UIResponder::touchesEnded_withEvent;
    default:
      return &UIResponder::touchesCancelled_withEvent;
  }
}

// Hands each view its touches (grouped, in first-seen order) with one event listing every finger.
void dispatchTouches(UITouchPhase phase, const UITouchSet& touches) {
  if (touches.empty()) return;
  auto& s = detail::state();
  UITouchSet all;
  // Callers must leave lifted or cancelled touches in activeTouches until this returns, or the
  // event would not list them.
  for (auto& kv : s.activeTouches) all.push_back(kv.second);
  IntrusivePtr<UIEvent> event(UIKitHostAccess::newEvent(all, detail::now()));
  // The groups hold references to their views, so a handler that removes another view does not
  // free it before its turn. Touches on A, B, A give A both of its touches in one call, then B its
  // one.
  std::vector<std::pair<IntrusivePtr<UIView>, UITouchSet>> groups;
  for (const auto& t : touches) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first.get() == t->view(); });
    if (it == groups.end()) {
      groups.emplace_back(IntrusivePtr<UIView>(t->view()), UITouchSet{t});
    } else {
      it->second.push_back(t);
    }
  }
  TouchMethod method = methodFor(phase);
  for (auto& g : groups) (g.first.get()->*method)(g.second, event.get());
}

void cancelAllTouches() {
  auto& s = detail::state();
  s.ignoredTouches.clear();
  if (s.activeTouches.empty()) return;
  UITouchSet cancelled;
  double t = detail::now();
  // Each touch gets its new phase before any view is told, so every handler sees the whole set as
  // cancelled. Fingers still down afterwards are unknown, and their later moves are ignored.
  for (auto& kv : s.activeTouches) {
    UIKitHostAccess::setPhase(kv.second.get(), UITouchPhaseCancelled, t);
    cancelled.push_back(kv.second);
  }
  dispatchTouches(UITouchPhaseCancelled, cancelled);
  s.activeTouches.clear();
}

}  // namespace

void UIHost::injectTouches(UITouchPhase phase, const std::vector<TouchPoint>& points) {
  auto& s = detail::state();
  if (!s.app || s.app->applicationState() != UIApplicationStateActive) {
    QN_LOGD("host: touches dropped while the application is not active");
    return;
  }
  UIWindow* key = s.keyWindow;
  if (!key) return;
  // A touch handler may close or replace the window; this keeps it alive to the end of the batch.
  IntrusivePtr<UIWindow> keepWindow(key);
  CGRect b = key->bounds();
  // A finger never lands beyond the last pixel of the screen.
  CGFloat lastPixel = 1.0 / (UIScreen::mainScreen()->scale() > 0 ? UIScreen::mainScreen()->scale() : 1.0);
  double t = detail::now();
  UITouchSet batch;
  std::vector<UIView*> takenSingle;  // single-touch views that took a finger in this batch
  for (const auto& tp : points) {
    // At scale 3, a point at x = 390 in a window 390 wide becomes 389.667, since the right edge
    // itself counts as outside. The inner max keeps the upper bound from going below 0, for which
    // std::clamp is undefined.
    CGPoint p{std::clamp<CGFloat>(tp.x, 0, std::max<CGFloat>(0, b.size.width - lastPixel)),
              std::clamp<CGFloat>(tp.y, 0, std::max<CGFloat>(0, b.size.height - lastPixel))};
    if (phase == UITouchPhaseBegan) {
      if (s.activeTouches.count(tp.id) || s.ignoredTouches.count(tp.id)) {
        QN_LOGW("host: touch %ld began twice; ignored", tp.id);
        continue;
      }
      UIView* hit = detail::keyboardHitTest(p);  // the keyboard covers the window below it
      if (!hit) hit = key->hitTest_withEvent(p, nullptr);
      // A finger that hits no view is not tracked, so its later moves count as not down.
      if (!hit) continue;
      if (!hit->isMultipleTouchEnabled()) {
        bool busy = std::find(takenSingle.begin(), takenSingle.end(), hit) != takenSingle.end();
        for (auto& kv : s.activeTouches) busy = busy || kv.second->view() == hit;
        if (busy) {
          // The first finger keeps a single-touch view. The id of any further one is remembered,
          // so its moves and its lift are swallowed quietly, even if it slides onto another view.
          s.ignoredTouches.insert(tp.id);
          continue;
        }
        takenSingle.push_back(hit);
      }
      IntrusivePtr<UITouch> touch(UIKitHostAccess::newTouch(tp.id, hit, key, p, t));
      s.activeTouches[tp.id] = touch;
      batch.push_back(touch);
      continue;
    }
    if (s.ignoredTouches.count(tp.id)) {
      // Lifting the finger frees its id for a new touch.
      if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) s.ignoredTouches.erase(tp.id);
      continue;
    }
    auto it = s.activeTouches.find(tp.id);
    if (it == s.activeTouches.end()) {
      QN_LOGW("host: touch %ld is not down; ignored", tp.id);
      continue;
    }
    // If an id comes twice in one batch, the first point counts; a second move would overwrite the
    // previous location and the view would miss part of the movement.
    if (std::find(batch.begin(), batch.end(), it->second) != batch.end()) continue;
    UIKitHostAccess::moveTouch(it->second.get(), phase, p, t);
    batch.push_back(it->second);
  }
  dispatchTouches(phase, batch);
  // Removed only after the dispatch, whose event must still list the lifted fingers.
  if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
    for (auto& touch : batch) s.activeTouches.erase(touch->hostIdentifier());
  }
}

// ---- life cycle, rotation, memory, URLs ----

void UIHost::resignActive() {
  auto& s = detail::state();
  if (!s.app || s.app->applicationState() != UIApplicationStateActive) return;
  // Views get their cancellations while the application is still active, before the delegate hears
  // that it is not.
  cancelAllTouches();
  UIKitHostAccess::setState(s.app.get(), UIApplicationStateInactive);
  IntrusivePtr<UIApplicationDelegate> d = s.delegate;
  d->applicationWillResignActive(s.app.get());
  ApplicationNotifications::post(UIApplicationWillResignActiveNotification);
}

void UIHost::becomeActive() {
  auto& s = detail::state();
  // From the background this does nothing; enterForeground has to make the application inactive
  // first.
  if (!s.app || s.app->applicationState() != UIApplicationStateInactive) return;
  UIKitHostAccess::setState(s.app.get(), UIApplicationStateActive);
  IntrusivePtr<UIApplicationDelegate> d = s.delegate;
  d->applicationDidBecomeActive(s.app.get());
  ApplicationNotifications::post(UIApplicationDidBecomeActiveNotification);
}

void UIHost::enterBackground() {
  auto& s = detail::state();
  if (!s.app || s.app->applicationState() == UIApplicationStateBackground) return;
  // An active application passes through inactive, with its touches cancelled and both notices
  // sent in the platform's order. If it is inactive already, this does nothing.
  resignActive();
  UIKitHostAccess::setState(s.app.get(), UIApplicationStateBackground);
  IntrusivePtr<UIApplicationDelegate> d = s.delegate;
  d->applicationDidEnterBackground(s.app.get());
  ApplicationNotifications::post(UIApplicationDidEnterBackgroundNotification);
}

void UIHost::enterForeground() {
  auto& s = detail::state();
  if (!s.app || s.app->applicationState() != UIApplicationStateBackground) return;
  UIKitHostAccess::setState(s.app.get(), UIApplicationStateInactive);
  IntrusivePtr<UIApplicationDelegate> d = s.delegate;
  d->applicationWillEnterForeground(s.app.get());
  ApplicationNotifications::post(UIApplicationWillEnterForegroundNotification);
  // Returning goes from background to inactive to active, so the delegate hears of the foreground
  // before it hears of becoming active.
  becomeActive();
}

void UIHost::memoryWarning() {
  auto& s = detail::state();
  if (!s.app) return;
  IntrusivePtr<UIApplicationDelegate> d = s.delegate;
  d->applicationDidReceiveMemoryWarning(s.app.get());
  ApplicationNotifications::post(UIApplicationDidReceiveMemoryWarningNotification);
  if (s.keyWindow) {
    // After the delegate and the observers, the warning goes from the root controller through each
    // controller presented on top of it.
    for (UIViewController* vc = s.keyWindow->rootViewController(); vc; vc = vc->presentedViewController()) {
      vc->didReceiveMemoryWarning();
    }
  }
}

void UIHost::openURL(const std::string& url) {
  auto& s = detail::state();
  if (!s.app) return;
  IntrusivePtr<UIApplicationDelegate> d = s.delegate;
  bool handled = d->application_openURL_options(s.app.get(), url, {});
  // Recorded after the delegate has answered, since its answer is part of the record.
  s.incomingURLs.push_back(IncomingURLRecord{url, handled});
}

void UIHost::rotate(UIInterfaceOrientation orientation) {
  auto& s = detail::state();
  if (orientation < UIInterfaceOrientationPortrait || orientation > UIInterfaceOrientationLandscapeLeft) return;
  // Interface and device orientations share their numbers for the four upright positions.
  UIDeviceOrientation device = static_cast<UIDeviceOrientation>(orientation);
  // The device turns even if the interface then refuses to, so orientation observers hear of it
  // before the root controller is asked.
  if (device != s.deviceOrientation) {
    s.deviceOrientation = device;
    if (UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications()) {
      ApplicationNotifications::post(UIDeviceOrientationDidChangeNotification);
    }
  }
  if (orientation == s.interfaceOrientation) return;
  UIViewController* root = s.keyWindow ? s.keyWindow->rootViewController() : nullptr;
  IntrusivePtr<UIViewController> keepRoot(root);
  // Orientation 3 tests bit 1 << 3 = 8, which the mask 26 contains; upside down tests 4, which it
  // does not. Without a root controller nothing can object.
  if (root && (!root->shouldAutorotate() || !(root->supportedInterfaceOrientations() & (1ul << orientation)))) return;
  s.interfaceOrientation = orientation;  // the screen's bounds follow
  CGSize size = UIScreen::mainScreen()->bounds().size;
  IntrusivePtr<UIViewControllerTransitionCoordinator> coordinator(new UIViewControllerTransitionCoordinator());
  // The controller learns the new size before the windows take it, so it can still read the old
  // layout. The coordinator's blocks run last, when windows and keyboard have changed.
  if (root) root->viewWillTransitionToSize_withTransitionCoordinator(size, coordinator.get());
  // Walks a copy, as laying out a window may open or close others.
  for (UIWindow* w : std::vector<UIWindow*>(s.windows)) w->setFrame(CGRect{{0, 0}, size});
  detail::keyboardScreenChanged();
  UIKitHostAccess::runCoordinator(coordinator.get());
}

namespace {
std::function<void(bool)>& audioInterruptionHandler() {
  static std::function<void(bool)> handler;
  return handler;
}
}  // namespace

void UIHost::deliver(const HostEvent& ev) {
  switch (ev.kind) {
    case HostEvent::Kind::Touch:
      injectTouches(ev.phase, ev.touches);
      break;
    case HostEvent::Kind::Rotate:
      rotate(ev.orientation);
      break;
    case HostEvent::Kind::ResignActive:
      resignActive();
      break;
    case HostEvent::Kind::BecomeActive:
      becomeActive();
      break;
    case HostEvent::Kind::EnterBackground:
      enterBackground();
      break;
    case HostEvent::Kind::EnterForeground:
      enterForeground();
      break;
    case HostEvent::Kind::Terminate:
      terminate();
      break;
    case HostEvent::Kind::MemoryWarning:
      memoryWarning();
      break;
    case HostEvent::Kind::OpenURL:
      openURL(ev.url);
      break;
    case HostEvent::Kind::Keyboard:
      UIHostKeyboard::deliver(ev);
      break;
    case HostEvent::Kind::Motion:
      MotionSensors::setDeviceMotion({ev.motion[0], ev.motion[1], ev.motion[2]}, {ev.motion[3], ev.motion[4], ev.motion[5]},
                                     {ev.motion[6], ev.motion[7], ev.motion[8]});
      break;
    case HostEvent::Kind::AudioInterruption:
      // Without a handler the interruption is dropped.
      if (audioInterruptionHandler()) audioInterruptionHandler()(ev.interruptionBegan);
      break;
  }
}

void UIHost::setAudioInterruptionHandler(std::function<void(bool began)> handler) {
  audioInterruptionHandler() = std::move(handler);
}

void UIHost::scheduleEvents(const std::vector<HostEvent>& events) {
  auto& s = detail::state();
  // Events already delivered are left behind, and the new ones join those still waiting. The
  // stable sort keeps the order of events with equal times, earlier scheduled ones first. Times
  // count from loopStart, not from this call, so one already past is delivered on the next pass.
  std::vector<HostEvent> pending(s.events.begin() + static_cast<std::ptrdiff_t>(s.nextEvent), s.events.end());
  pending.insert(pending.end(), events.begin(), events.end());
  std::stable_sort(pending.begin(), pending.end(), [](const HostEvent& a, const HostEvent& b) { return a.time < b.time; });
  s.events = std::move(pending);
  s.nextEvent = 0;
}

size_t UIHost::pendingEvents() {
  const auto& s = detail::state();
  // Delivered events stay in the vector before nextEvent, so its size alone would count too many.
  return s.events.size() - s.nextEvent;
}

const std::vector<OpenURLRecord>& UIHost::openedURLs() { return detail::state().openURLs; }
const std::vector<IncomingURLRecord>& UIHost::incomingURLs() { return detail::state().incomingURLs; }
SystemChrome UIHost::systemChrome() { return detail::state().chrome; }

void UIHost::setBatteryOverride(float level, UIDeviceBatteryState state) {
  auto& s = detail::state();
  s.batteryOverride = true;
  s.batteryLevel = level;
  s.batteryState = state;
}

// Only the flag is cleared; the stored level and state stay but no longer count as an override.
void UIHost::clearBatteryOverride() { detail::state().batteryOverride = false; }
