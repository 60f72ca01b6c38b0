#pragma once
// The headless host loop that stands in for the phone's UIKit: configuration (screen, device, pacing),
// the main run loop and main queue, life-cycle and touch injection (from a test or an events file), and the
// records tests read back. Everything here runs on the main thread except MainQueue::async and
// UIHost::isMainThread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uikit/UIApplication.h"
#include "uikit/UIGeometry.h"

// Notifications the application posts right after the matching delegate callback (the value is the name).
extern const char* const UIApplicationDidFinishLaunchingNotification;
extern const char* const UIApplicationDidBecomeActiveNotification;
extern const char* const UIApplicationWillResignActiveNotification;
extern const char* const UIApplicationDidEnterBackgroundNotification;
extern const char* const UIApplicationWillEnterForegroundNotification;
extern const char* const UIApplicationWillTerminateNotification;
extern const char* const UIApplicationDidReceiveMemoryWarningNotification;
// Posted when the device turns while the device generates orientation notifications.
extern const char* const UIDeviceOrientationDidChangeNotification;

namespace qn {
namespace host {

struct UIHostConfig {
  // Main screen in portrait, points and scale. nativeScale 0 means the same as scale.
  CGFloat screenWidth{390};
  CGFloat screenHeight{844};
  CGFloat screenScale{3};
  CGFloat nativeScale{0};
  long maximumFramesPerSecond{60};
  UIEdgeInsets portraitSafeArea{47, 0, 34, 0};
  UIEdgeInsets landscapeSafeArea{0, 47, 21, 47};

  UIUserInterfaceIdiom idiom{UIUserInterfaceIdiomPhone};
  std::string deviceModel{"iPhone"};
  std::string deviceName{"Quarn Host"};
  std::string systemVersion{"16.0"};
  // Preferred languages ("AppleLanguages"); empty: from LANGUAGE and LANG.
  std::vector<std::string> languages;
  std::string powerSupplyRoot{"/sys/class/power_supply"};

  // Fast mode runs on a virtual clock that jumps to the next due frame or event, so frames run back to back
  // with the same timestamps a real-time run would give. Before each jump the loop waits for the engine's own
  // work on other threads (qn::EngineWork: decodes, loads) to queue its results, so they come at the same
  // frame in every run; at most engineWorkWait seconds of real time per jump, then the clock goes on.
  bool fastMode{false};
  double engineWorkWait{10.0};
  // The run ends (applicationWillTerminate, then the loop returns) after this many frames; 0: no limit.
  uint64_t frameLimit{0};
  // With no frame or event due and nothing queued, the run ends after this many seconds of real time;
  // negative: wait for work without end.
  double idleTimeout{2.0};
  // Whether openURL succeeds for a URL; empty: any URL with a scheme.
  std::function<bool(const std::string&)> openURLHandler;
};

// A run loop that display links attach to. Only the main one is ever run.
class RunLoop {
 public:
  static RunLoop* main();
  // The main run loop on the main thread, a run loop that never runs on any other thread.
  static RunLoop* current();
};
extern const char* const kDefaultRunLoopMode;  // "kCFRunLoopDefaultMode"
extern const char* const kCommonRunLoopModes;  // "kCFRunLoopCommonModes"

// The main dispatch queue: work posted from any thread runs on the main thread, in posting order, when the
// loop drains it.
class MainQueue {
 public:
  static void async(std::function<void()> work);
  // Runs work on the main thread once `seconds` have passed on the host clock (the virtual clock in fast
  // mode), after work queued earlier for the same time (dispatch_after on the main queue). Main thread.
  static void asyncAfter(double seconds, std::function<void()> work);
  // Runs what was queued before the call; work queued meanwhile waits for the next drain. Main thread.
  static size_t drain();
  static size_t pending();
  // Work queued with asyncAfter that has not run yet.
  static size_t pendingDelayed();
};

// Where the application's notifications go (a notification centre connects here). Main thread.
class ApplicationNotifications {
 public:
  using Observer = std::function<void(const std::string& name)>;
  // Returns a token for removeObserver. Observers are dropped by UIHost::reset.
  static int addObserver(Observer observer);
  static void removeObserver(int token);
  static void post(const std::string& name);
};

// The screens the host stands in for: sides of 1 to kLargestScreenSide points, a scale above 0 up to
// kLargestScreenScale.
constexpr CGFloat kLargestScreenSide = 10000;
constexpr CGFloat kLargestScreenScale = 10;

enum class ScreenArgument { Ok, Malformed, OutOfRange };
// "WxH@SCALE" or "WxH" in points ("390x844@3"), as the command line gives the screen, into config. Malformed
// for anything else, OutOfRange for a screen of that form past the limits above; config changes only on Ok.
ScreenArgument readScreenArgument(const std::string& arg, UIHostConfig& config);
// True when readScreenArgument is Ok.
bool parseScreenArgument(const std::string& arg, UIHostConfig& config);

struct TouchPoint {
  long id{0};
  CGFloat x{0};  // window points
  CGFloat y{0};
};

struct HostEvent {
  enum class Kind {
    Touch,
    Rotate,
    ResignActive,
    BecomeActive,
    EnterBackground,
    EnterForeground,
    Terminate,
    MemoryWarning,
    OpenURL,
    Keyboard,
    Motion,
    AudioInterruption,
  };
  // What a keyboard event does (UIHostKeyboard): type text key by key, paste it at once, compose marked
  // text, commit the composition, delete backward, press return, tap the button above the keyboard.
  enum class KeyAction { Type, Paste, Compose, Commit, Delete, Return, Button };
  double time{0};  // seconds after the loop starts, on the host clock
  Kind kind{Kind::Touch};
  UITouchPhase phase{UITouchPhaseBegan};
  std::vector<TouchPoint> touches;
  UIInterfaceOrientation orientation{UIInterfaceOrientationPortrait};
  std::string url;
  KeyAction key{KeyAction::Type};
  std::string text;  // UTF-8, for type, paste, compose and commit
  int count{1};      // for delete
  // For motion: user acceleration x, y, z and gravity x, y, z in g, rotation rate x, y, z in radians per second.
  double motion[9]{};
  bool interruptionBegan{false};  // AudioInterruption: began (true) or ended
};

// Parses an events text (format in UIHostEvents.cpp and the host notes). Each malformed line is reported as
// "<source>:<line>: <reason>" -- into errors when given, else to the log -- and then the result is false
// with nothing appended.
bool parseHostEvents(const std::string& text, const std::string& sourceName, std::vector<HostEvent>& out,
                     std::vector<std::string>* errors = nullptr);

struct OpenURLRecord {
  std::string url;
  UIApplicationOpenURLOptions options;
  bool success{false};
};
struct IncomingURLRecord {
  std::string url;
  bool handled{false};
};
// What the system shows, as last read from the root view controller.
struct SystemChrome {
  bool statusBarHidden{false};
  bool homeIndicatorAutoHidden{false};
  unsigned long deferredSystemGestureEdges{UIRectEdgeNone};
};

class UIHost {
 public:
  // Before launch. The screen and device take the new values at once.
  static void configure(const UIHostConfig& config);
  static const UIHostConfig& config();
  // Tears everything down (application, delegate, windows, display links, queue, events, records, sensors of
  // this layer) and restores the default configuration. Makes the calling thread the main thread.
  static void reset();

  // UIApplicationMain in two halves: launch (application, delegate, didFinishLaunching, didBecomeActive)
  // and the loop. run returns 0 when the run ends.
  static bool launch(const char* delegateClassName, const UIApplicationLaunchOptions& options = {});
  static int run();
  // Runs the loop until done() holds (true) or timeoutSeconds of real time pass (false). Idle time does not
  // end the run here.
  static bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // applicationWillTerminate once, then the loop ends.
  static void terminate();
  static bool isRunning();
  static bool isTerminated();

  static bool isMainThread();
  // Seconds on the host clock (virtual in fast mode), the time base of display links and touches.
  static double currentMediaTime();
  // Frames delivered by all display links since launch.
  static uint64_t framesDelivered();

  // Injection, main thread. Touch points are in window points; touches are delivered only while active.
  static void injectTouches(UITouchPhase phase, const std::vector<TouchPoint>& touches);
  static void rotate(UIInterfaceOrientation orientation);
  static void resignActive();
  static void becomeActive();
  static void enterBackground();  // resigns active first when active
  static void enterForeground();  // becomes active afterwards
  static void memoryWarning();
  static void openURL(const std::string& url);  // another application opens a URL of ours
  static void deliver(const HostEvent& event);
  // Where "audio-interruption" events go (the audio session registers itself when it is created); kept
  // across reset. Without one such events are dropped.
  static void setAudioInterruptionHandler(std::function<void(bool began)> handler);

  // Timed events; times count from the start of the loop.
  static void scheduleEvents(const std::vector<HostEvent>& events);
  // Reads and schedules an events file. A file that cannot be read, a directory, or any malformed line
  // fails it with nothing scheduled; the reasons go into errors when given, else to the log.
  static bool loadEventsFile(const std::string& path, std::vector<std::string>* errors = nullptr);
  static size_t pendingEvents();

  static const std::vector<OpenURLRecord>& openedURLs();
  static const std::vector<IncomingURLRecord>& incomingURLs();
  static SystemChrome systemChrome();

  // Battery seen by UIDevice instead of the machine's; cleared by reset.
  static void setBatteryOverride(float level, UIDeviceBatteryState state);
  static void clearBatteryOverride();
};

// The user's preferred languages as the platform lists them ("zh-Hans-CN", "en-US"), from the config or the
// environment.
std::vector<std::string> preferredLanguages();
// LANGUAGE is a colon-separated list, LANG one locale ("nb_NO.UTF-8"); either may be null. Malformed entries,
// "C" and "POSIX" are skipped; the result is never empty ("en").
std::vector<std::string> languagesFromEnvironment(const char* language, const char* lang);

}  // namespace host
}  // namespace qn
