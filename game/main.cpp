// quarn run BUNDLE_DIR [options] -- `quarn run --help` lists them (game/RunOptions.cpp).
// Runs a game bundle headless the way the phone would: process entry, UIKit with the application
// delegate, engine start-up, then one engine tick per display frame, until the frame limit, the events
// file's termination, the script's exit, a failed start-up or the time-out. Every ending says why and
// gives an exit code a CI job can act on; at the end it prints the frame rate, the frame and tick times
// and the number of script errors.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <v8-isolate.h>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/HeapLimit.h"
#include "bindings/kit/Kit.h"
#include "core/event/EventBus.h"
#include "core/event/EventTypes.h"
#include "foundation/NSBundle.h"
#include "game/AppDelegate.h"
#include "game/ProcessEntry.h"
#include "game/RunOptions.h"
#include "game/RunReport.h"
#include "game/RunWatchdog.h"
#include "network/HttpClient.h"
#include "game/HostRender.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "openal/OpenALExtensions.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/apple/MetalLayerBridge.h"
#include "platform/apple/View.h"
#include "sdk/SDKSimulator.h"
#include "uikit/CADisplayLink.h"
#include "uikit/UIKit.h"

namespace {

namespace fs = std::filesystem;
using qn::game::ExitCode;
using Clock = std::chrono::steady_clock;

// ---- checks before the launch ----

const char* const kBundleHolds = "a bundle holds service.json, main.js and jsb-adapter/web-adapter.js";

// What is wrong with the bundle directory, or empty when the launch can go ahead. The scripts are checked
// by the start-up itself, which also says why one that exists did not run.
std::string bundleProblem(const std::string& bundle) {
  std::error_code ec;
  fs::file_status st = fs::status(bundle, ec);
  if (!fs::exists(st)) return "the bundle directory " + bundle + " does not exist";
  if (!fs::is_directory(st)) return bundle + " is not a directory: " + kBundleHolds;
  if (fs::directory_iterator(bundle, ec) == fs::directory_iterator()) {
    return "the bundle directory " + bundle + " is empty: " + kBundleHolds;
  }
  const fs::path services = fs::path(bundle) / "service.json";
  if (!fs::is_regular_file(services, ec)) {
    return services.string() + " is missing: it lists the game's native services ({\"serviceClasses\": []} for none)";
  }
  return std::string();
}

// Whether the frame can be written at the end; found out now rather than after the run.
std::string unwritablePath(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "it is a directory";
  const bool existed = fs::exists(path, ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
  return std::string();
}

// ---- the run's state ----

// Frames seen before the close: the ones the display paced. Frame times come from the display link's
// timestamps (virtual in fast mode, so a fast run reports the rate the phone would show); the tick's own
// cost is real time. The main thread writes them; the summary may be printed from another thread (a run
// whose main thread never comes back), so what it reads is written and read under RunState::summaryMutex.
struct FrameStats {
  unsigned long long frames{0};
  double firstTimestamp{0};
  double lastTargetTimestamp{0};
  double tickSeconds{0};
  Clock::time_point tickStart;
  bool closed{false};
  bool counting{false};  // the tick under way is one of the frames
};

struct RunState {
  qn::IOSPlatform* platform{nullptr};
  qn::game::RunOptions options;
  FrameStats stats;
  Clock::time_point processStart;
  // Guards what the summary reads that the main thread writes: the frame counts and times (stats' frames,
  // firstTimestamp, lastTargetTimestamp, tickSeconds), firstTickMs, gpu and gpuSeen. Held for a few stores.
  std::mutex summaryMutex;
  double firstTickMs{-1};
  // What the Metal host layer had executed at the start of the latest frame (the device is gone by the end).
  qn::game::HostGpuCounts gpu;
  bool gpuSeen{false};

  bool ending{false};       // the host asked the run to end
  std::string endReason;    // why, when the host or the script ended it
  int scriptExitStatus{-1};  // set when a script's exit after the close ended the process
  bool startupFailed{false};
  std::atomic<bool> timedOut{false};
  std::atomic<bool> inFrame{false};
  std::atomic<bool> finished{false};
  std::thread::id mainThread;
  std::atomic<bool> heapExhausted{false};
  std::atomic<bool> memoryRefused{false};  // the system gave the script engine no more memory
  std::atomic<bool> summaryTaken{false};   // a thread is printing the summary: the process ends with it
  std::atomic<bool> mainSummaryStarted{false};  // the main thread's out-of-memory end has begun its summary
  std::atomic<int> endSignal{0};  // SIGINT or SIGTERM asked the run to end
  // The watch after the signal: a probe the script engine serves while script runs on the main thread.
  std::atomic<bool> signalProbeArmed{false};
  std::atomic<unsigned long long> signalProbeProgress{0};
  size_t heapLimitBytes{0};
  // The close bound's watch over a script that never returns after the close: ticks started and ended,
  // the close handlers' start, the script engine's start and end, and (after a signal) each pass of the main
  // queue: the main thread's progress. And whether a script was stopped for it.
  std::atomic<unsigned long long> progress{0};
  std::atomic<bool> closeStuck{false};
  std::atomic<bool> closeProbeArmed{false};
  std::atomic<unsigned long long> closeProbeProgress{0};
  bool closeWatched{false};

  // The close a script asked for (__close) is bounded here; a close that comes with the termination is
  // bounded by the platform's close wait.
  bool closeArmed{false};
  double closeDeadline{0};  // host clock
  uint32_t closeFrame{0};

  // The live isolate, for the watchdog thread: set while the script engine is valid.
  std::mutex isolateMutex;
  v8::Isolate* isolate{nullptr};

  qn::game::RunWatchdog watchdog;
};
RunState* gRun = nullptr;

enum WatchdogSlot : size_t {
  kTimeoutSlot,
  kTimeoutGraceSlot,
  kCloseBoundSlot,
  kCloseWatchSlot,
  kCloseProbeSlot,
  kSignalSlot,
  kSignalProbeSlot
};

void endRun(const std::string& reason);
// Prints the summary with this ending, from any thread, and ends the process without its clean shutdown:
// for a main thread that does not come back.
[[noreturn]] void endProcessWithSummary(int code, const std::string& why);

std::string timedOutWhy() {
  char text[64];
  std::snprintf(text, sizeof(text), "timed out after %g s", gRun->options.timeout);
  return text;
}

// Stops the script running on the main thread (any thread may call this); once it has returned, wherever
// it ran, script runs again (the close handler).
void stopScript() {
  std::lock_guard<std::mutex> lock(gRun->isolateMutex);
  se::stopRunningScript(gRun->isolate);
}

void closeBoundExpired() {
  if (gRun->ending || !gRun->closeArmed) return;
  QN_LOGW("No script exited within %.1f s of the close; ending the engine", gRun->options.closeTimeout);
  char text[96];
  std::snprintf(text, sizeof(text), "no script exited within %.1f s of the close", gRun->options.closeTimeout);
  endRun(text);
}

// Main thread. Never tears the engine down on the spot: a script may be running below us.
void endRun(const std::string& reason) {
  // A run the system is terminating already ends that way (its close wait included).
  if (gRun->ending || qn::host::UIHost::isTerminated()) return;
  gRun->ending = true;
  gRun->endReason = reason;
  gRun->watchdog.disarm(kCloseBoundSlot);
  if (gRun->platform->isReadyToExit()) {
    // The window is closed and the Close went out: end as a script's exit would (after its tick).
    gRun->platform->exit();
    return;
  }
  // The system's termination, delivered by the loop at its next pass: the Close event, the close wait,
  // then the engine's end.
  qn::host::HostEvent terminate;
  terminate.kind = qn::host::HostEvent::Kind::Terminate;
  terminate.time = 0;
  qn::host::UIHost::scheduleEvents({terminate});
}

// ---- a script that does not return after the close ----
// The close bound's deadline only reaches a main thread that comes back to its loop. One stuck in a
// script (a close handler that never returns) is found by the watchdog: no tick began or ended for a
// while after the bound, and an interrupt the script engine serves while script runs confirms that the
// main thread is in script; then the script is stopped, as --timeout does.

void closeProbe(v8::Isolate* isolate, void*) {  // main thread, inside the running script
  RunState& run = *gRun;
  if (!run.closeProbeArmed.exchange(false) || run.progress != run.closeProbeProgress || run.finished) return;
  run.closeStuck = true;
  std::fprintf(stderr, "quarn: a script still ran %g s after the close (--close-timeout): stopping it\n",
               std::max(run.options.closeTimeout, 1.0));
  se::stopRunningScript(isolate);
  run.platform->setCloseTimeout(0);
  run.platform->cancelCloseWait();
  qn::host::MainQueue::async([] {
    char text[96];
    std::snprintf(text, sizeof(text), "a script did not return within %g s of the close",
                  std::max(gRun->options.closeTimeout, 1.0));
    endRun(text);
  });
}

void watchClose(unsigned long long seen) {  // watchdog thread
  RunState& run = *gRun;
  if (run.finished || run.closeStuck) return;
  const unsigned long long now = run.progress;
  if (now == seen) {
    // No tick boundary for a while: ask the main thread, if it is in script, to look.
    run.closeProbeProgress = now;
    run.closeProbeArmed = true;
    {
      std::lock_guard<std::mutex> lock(run.isolateMutex);
      if (run.isolate != nullptr) run.isolate->RequestInterrupt(closeProbe, nullptr);
    }
    // Not served soon: the main thread is not in script (the engine is ending, say); look again later.
    run.watchdog.arm(kCloseProbeSlot, 0.5, [] { gRun->closeProbeArmed = false; });
  }
  run.watchdog.arm(kCloseWatchSlot, 0.25, [now] { watchClose(now); });
}

void onTimeout() {  // watchdog thread
  RunState& run = *gRun;
  run.timedOut = true;
  const std::string script = qn::game::RunReport::shared().currentStartupScript();
  if (!script.empty()) {
    std::fprintf(stderr, "quarn: timed out after %g s: stopping %s, still running at start-up\n", run.options.timeout,
                 script.c_str());
    stopScript();
  } else if (run.inFrame) {
    std::fprintf(stderr, "quarn: timed out after %g s: stopping the frame's script, still running\n",
                 run.options.timeout);
    stopScript();
  } else {
    std::fprintf(stderr, "quarn: timed out after %g s; ending the run\n", run.options.timeout);
  }
  run.platform->cancelCloseWait();  // the main thread may be in it, where the main queue is not served
  qn::host::MainQueue::async([] {
    // No close wait: the Close event still reaches the scripts, but nothing waits for their exit.
    gRun->platform->setCloseTimeout(0);
    endRun("timed out");
  });
  // What still runs a few seconds on is stopped again, and in the end (a native call that blocks, which no
  // stop reaches) the process goes with its summary but without a clean shutdown rather than hang.
  struct Grace {
    static void check(int round) {
      if (gRun->finished) return;
      if (round >= 4) {  // 5 s after the time-out
        std::fprintf(stderr, "quarn: the run did not end within 5 s of the time-out; ending the process\n");
        endProcessWithSummary(qn::game::kExitTimedOut, timedOutWhy());
      }
      stopScript();
      gRun->watchdog.arm(kTimeoutGraceSlot, 1.0, [round] { check(round + 1); });
    }
  };
  run.watchdog.arm(kTimeoutGraceSlot, 1.0, [] { Grace::check(0); });
}

// ---- SIGINT and SIGTERM ----
// Ctrl-C or a CI job's kill ends the run as the system's termination would (jsb.onClose, the close wait),
// with its summary and the shell's code for the signal. From the signal on the watchdog watches the main
// thread's progress: one that makes none for a second and is found in script (a tick, the start-up, a
// close handler) has the script stopped, as --timeout stops it; one that makes none for 5 s more is held
// where no stop reaches (a native call that blocks, such as a read of a pipe nobody writes), and the process
// ends there with the summary. A second signal ends the process at once, with the summary.

const char* signalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }
std::string endedBy(int sig) { return std::string("ended by ") + signalName(sig); }

constexpr double kSignalStopAfter = 1.0;  // seconds without progress before a script is stopped
constexpr double kSignalGrace = 5.0;      // seconds more before the process ends
constexpr double kSignalWatchStep = 0.25;

void signalProbe(v8::Isolate* isolate, void*) {  // main thread, inside the running script
  RunState& run = *gRun;
  if (!run.signalProbeArmed.exchange(false) || run.progress != run.signalProbeProgress || run.finished) return;
  std::fprintf(stderr, "quarn: a script still ran %g s after %s: stopping it\n", kSignalStopAfter,
               signalName(run.endSignal));
  se::stopRunningScript(isolate);
  // A stopped close handler never exits: nothing waits for it.
  run.platform->setCloseTimeout(0);
  run.platform->cancelCloseWait();
}

// lastMove: when the main thread was last seen to make progress (or the signal came); lastProbe: when it
// was last probed for a script.
void watchAfterSignal(unsigned long long seen, Clock::time_point lastMove, Clock::time_point lastProbe) {
  RunState& run = *gRun;  // the watchdog thread
  if (run.finished) return;
  const Clock::time_point now = Clock::now();
  const unsigned long long progress = run.progress;
  if (progress != seen) {
    seen = progress;
    lastMove = now;
    lastProbe = now;
  }
  const auto since = [now](Clock::time_point t) { return std::chrono::duration<double>(now - t).count(); };
  if (since(lastMove) >= kSignalStopAfter + kSignalGrace) {
    std::fprintf(stderr, "quarn: the main thread did not come back for %g s after %s: ending the process\n",
                 kSignalStopAfter + kSignalGrace, signalName(run.endSignal));
    endProcessWithSummary(128 + run.endSignal, endedBy(run.endSignal));
  }
  if (since(lastProbe) >= kSignalStopAfter) {
    lastProbe = now;
    run.signalProbeProgress = progress;
    run.signalProbeArmed = true;
    {
      std::lock_guard<std::mutex> lock(run.isolateMutex);
      if (run.isolate != nullptr) run.isolate->RequestInterrupt(signalProbe, nullptr);
    }
    // Not served soon: the main thread is not in script; a later probe looks again.
    run.watchdog.arm(kSignalProbeSlot, 0.5, [] { gRun->signalProbeArmed = false; });
  }
  // A main thread back in its loop serves its queue: that is progress too.
  qn::host::MainQueue::async([] { ++gRun->progress; });
  run.watchdog.arm(kSignalSlot, kSignalWatchStep,
                   [seen, lastMove, lastProbe] { watchAfterSignal(seen, lastMove, lastProbe); });
}

void onEndSignal(int sig) {  // the signal thread
  RunState& run = *gRun;
  int first = 0;
  if (!run.endSignal.compare_exchange_strong(first, sig)) {
    std::fprintf(stderr, "quarn: %s again: ending the process\n", signalName(sig));
    endProcessWithSummary(128 + first, endedBy(first));
  }
  std::fprintf(stderr, "quarn: %s: ending the run (again to end the process at once)\n", signalName(sig));
  qn::host::MainQueue::async([] { endRun(endedBy(gRun->endSignal)); });
  const unsigned long long seen = run.progress;
  const Clock::time_point now = Clock::now();
  run.watchdog.arm(kSignalSlot, kSignalWatchStep, [seen, now] { watchAfterSignal(seen, now, now); });
}

// Blocked in every thread from the process's own first step on: the executable's pre-init step runs
// before any library's static initialisers (the script engine's among them), so every thread inherits the
// block, and a signal that comes during the start-up waits for the signal thread instead of ending the
// process by its default action, with no output. (Only the system's loader runs before it.) The raw call:
// the C library's own start is not done yet, nor a sanitizer's wrappers. The kernel's mask is 64 bits.
uint64_t gStartMask = 0;  // the mask the process was started with
constexpr uint64_t kEndSignalsMask = (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGTERM - 1));

void blockEndSignalsAtStart(int, char**, char**) {
  const uint64_t block = kEndSignalsMask;
  syscall(SYS_rt_sigprocmask, SIG_BLOCK, &block, &gStartMask, sizeof block);
}
__attribute__((section(".preinit_array"), used)) void (*const gBlockEndSignalsAtStart)(int, char**,
                                                                                      char**) = blockEndSignalsAtStart;

// A command other than a run ends at once: the signals act as they would have without the block.
void restoreStartSignalMask() { syscall(SYS_rt_sigprocmask, SIG_SETMASK, &gStartMask, nullptr, sizeof gStartMask); }

// The thread that takes the two signals, where the run's state may be touched. It is stopped before the
// summary (a signal after it changes nothing: it stays blocked and goes with the process) and before main
// returns, so none reaches state that the end of the process destroys.
std::thread* gSignalThread = nullptr;  // never destroyed: an exit() elsewhere must not meet a joinable thread
std::atomic<bool> gSignalsDone{false};

void watchEndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // as the pre-init step did: the set sigwait takes is the blocked one
  gSignalThread = new std::thread([set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (gSignalsDone) return;
      onEndSignal(sig);
    }
  });
}

void stopWatchingEndSignals() {
  if (gSignalThread == nullptr || !gSignalThread->joinable() ||
      gSignalThread->get_id() == std::this_thread::get_id()) {
    return;
  }
  gSignalsDone = true;
  // The thread's own copy of one of its signals wakes it; a real one taken instead ends it as well.
  pthread_kill(gSignalThread->native_handle(), SIGTERM);
  gSignalThread->join();
}

struct EndSignalWatch {
  EndSignalWatch() { watchEndSignals(); }
  ~EndSignalWatch() { stopWatchingEndSignals(); }
  EndSignalWatch(const EndSignalWatch&) = delete;
  EndSignalWatch& operator=(const EndSignalWatch&) = delete;
};

// ---- the end ----

// Any thread (see RunState::summaryMutex).
void printStats() {
  FrameStats s;  // the guarded fields only: the rest are the main thread's
  double firstTickMs = 0;
  {
    std::lock_guard<std::mutex> lock(gRun->summaryMutex);
    s.frames = gRun->stats.frames;
    s.firstTimestamp = gRun->stats.firstTimestamp;
    s.lastTargetTimestamp = gRun->stats.lastTargetTimestamp;
    s.tickSeconds = gRun->stats.tickSeconds;
    firstTickMs = gRun->firstTickMs;
  }
  const uint64_t errors = qn::game::RunReport::shared().scriptErrors();
  const char* errorWord = errors == 1 ? "script error" : "script errors";
  if (s.frames == 0) {
    std::printf("quarn: 0 frames, %llu %s\n", static_cast<unsigned long long>(errors), errorWord);
    return;
  }
  // From the first frame's time to the time the last one was shown until.
  const double span = s.lastTargetTimestamp - s.firstTimestamp;
  const double n = static_cast<double>(s.frames);
  const double fps = span > 0 ? n / span : 0.0;
  const double frameMs = span * 1000.0 / n;
  const double tickMs = s.tickSeconds * 1000.0 / n;
  std::printf("quarn: %llu %s, %.1f fps, mean frame time %.3f ms, mean tick %.3f ms, %llu %s\n", s.frames,
              s.frames == 1 ? "frame" : "frames", fps, frameMs, tickMs, static_cast<unsigned long long>(errors),
              errorWord);
  std::printf("quarn: first tick %.3f ms after start\n", firstTickMs);
}

// What the Metal host layer had executed by the close (or by the start of the last frame before it).
// With `drain`, the device thread first runs what was recorded and the host finishes it (the close).
void sampleGpuCounts(bool drain) {
  qn::gfx::Device* device = qn::gfx::Device::getInstance();
  if (auto* agent = dynamic_cast<qn::gfx::DeviceAgent*>(device)) {
    if (drain && agent->getMessageQueue() != nullptr) agent->getMessageQueue()->kickAndWait();
    device = agent->getActor();
  }
  // The wait ends when the host has finished; its bound is for a GPU thread that never does (slow builds,
  // such as the sanitizers', take seconds for a frame of compute work).
  qn::game::HostGpuCounts counts;
  if (!qn::game::hostGpuCounts(device, drain ? 30000 : 0, &counts)) return;
  std::lock_guard<std::mutex> lock(gRun->summaryMutex);
  gRun->gpu = counts;
  gRun->gpuSeen = true;
}

// Any thread.
void printGpuStats() {
  qn::game::HostGpuCounts counts;
  {
    std::lock_guard<std::mutex> lock(gRun->summaryMutex);
    if (!gRun->gpuSeen) return;
    counts = gRun->gpu;
  }
  std::printf("%s\n", qn::game::hostGpuLine(counts).c_str());
}

// The failures of the run by kind, and the script hooks native code called that the script lacks. Any
// thread: the tally is.
void printErrorCounts() {
  std::printf("quarn: errors: %s\n", qn::game::RunReport::countsByKind().c_str());
  for (const std::string& hook : qn::game::RunReport::missingHookLines()) {
    std::printf("quarn: missing script hook %s\n", hook.c_str());
  }
}

// --api-dump: every bound member's signature, one line each, once the start-up scripts have run.
void writeApiDump(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "quarn: --api-dump cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  for (const std::string& line : qn::kit::installedSignatures()) std::fprintf(f, "%s\n", line.c_str());
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    std::fprintf(stderr, "quarn: --api-dump cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

bool dumpFrame(const std::string& path) {
  UIApplication* app = UIApplication::sharedApplication();
  UIApplicationDelegate* delegate = app ? app->delegate() : nullptr;
  UIWindow* window = delegate ? delegate->window() : nullptr;
  UIViewController* root = window ? window->rootViewController() : nullptr;
  void* layer = root && root->view() ? root->view()->layer() : nullptr;
  if (qn::metal_layer::presentCount(layer) == 0) {
    // Nothing to save is a failed save: a CI job asking for the frame must not pass on an empty run.
    std::fprintf(stderr, "quarn: no frame presented, %s not written\n", path.c_str());
    return false;
  }
  if (qn::metal_layer::saveLastPresentedPNG(layer, path)) {
    std::printf("frame written to %s\n", path.c_str());
    return true;
  }
  std::fprintf(stderr, "quarn: the frame could not be written to %s\n", path.c_str());
  return false;
}

// The summary's last line, the one every end of a run prints.
void printEnd(int code, const std::string& why) {
  std::printf("quarn: run ended: %s; exit code %d\n", why.c_str(), code);
  std::fflush(stdout);
}

// The first thread to come prints the summary; the process ends with it.
bool takeSummary() { return !gRun->summaryTaken.exchange(true); }

// Another thread prints the summary and ends the process: wait for it.
[[noreturn]] void awaitTheEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

[[noreturn]] void exitWith(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void printCounts() {
  printStats();
  printGpuStats();
  printErrorCounts();
}

void endProcessWithSummary(int code, const std::string& why) {
  if (!takeSummary()) awaitTheEnd();
  printCounts();
  printEnd(code, why);
  exitWith(code);
}

// Main thread, at the end: no signal nor deadline acts from here on (a thread already ending the process
// with its summary finishes first), and the code below is the run's.
void stopTheWatches() {
  RunState& run = *gRun;
  stopWatchingEndSignals();
  run.finished = true;
  run.watchdog.stop();
}

// A run refused before it started, or whose launch failed: its summary too.
int refuse(int code, const std::string& why) {
  stopTheWatches();
  if (!takeSummary()) awaitTheEnd();
  printCounts();
  printEnd(code, why);
  return code;
}

int finish(int launchResult) {
  RunState& run = *gRun;
  stopTheWatches();
  int code = qn::game::kExitOk;
  std::string why;
  if (run.endSignal != 0) {
    code = 128 + run.endSignal;
    why = endedBy(run.endSignal);
  } else if (run.timedOut) {
    code = qn::game::kExitTimedOut;
    why = timedOutWhy();
  } else if (run.memoryRefused) {
    code = qn::game::kExitOutOfMemory;
    why = "the script engine could not get memory";
  } else if (run.heapExhausted) {
    code = qn::game::kExitOutOfMemory;
    why = "the script heap reached its limit of " + std::to_string(run.heapLimitBytes >> 20) + " MB";
  } else if (run.closeStuck) {
    code = qn::game::kExitCloseStuck;
    char text[96];
    std::snprintf(text, sizeof(text), "a script did not return within %g s of the close",
                  std::max(run.options.closeTimeout, 1.0));
    why = text;
  } else if (run.startupFailed) {
    code = qn::game::kExitFailed;
    why = "the start-up failed";
  } else if (launchResult != 0) {
    code = qn::game::kExitFailed;
    why = "the launch failed";
  } else if (!run.endReason.empty()) {
    why = run.endReason;
  } else if (run.options.frames > 0 && qn::host::UIHost::framesDelivered() >= run.options.host.frameLimit) {
    why = "after " + std::to_string(run.options.frames) + (run.options.frames == 1 ? " frame" : " frames");
  } else {
    why = "the application was terminated";
  }
  if (code == qn::game::kExitOk && run.scriptExitStatus > 0) code = run.scriptExitStatus;
  if (!run.options.dumpFrame.empty() && !dumpFrame(run.options.dumpFrame) && code == qn::game::kExitOk) {
    code = qn::game::kExitFailed;
  }
  if (!takeSummary()) awaitTheEnd();
  printCounts();
  // Every kind a developer must fix fails the run, not only script errors.
  const uint64_t errors = qn::game::RunReport::errors();
  if (code == qn::game::kExitOk && run.options.failOnError && errors > 0) {
    std::fprintf(stderr, "quarn: %s %s reported and --fail-on-error is set\n",
                 qn::game::RunReport::describeCounts().c_str(), errors == 1 ? "was" : "were");
    code = qn::game::kExitScriptErrors;
  }
  const uint64_t notExecuted = run.gpuSeen ? run.gpu.notExecuted() : 0;  // the device is gone: no writer
  if (code == qn::game::kExitOk && run.options.failOnError && notExecuted > 0) {
    std::fprintf(stderr, "quarn: %llu %s not executed by the Metal host layer and --fail-on-error is set\n",
                 static_cast<unsigned long long>(notExecuted),
                 notExecuted == 1 ? "draw or dispatch was" : "draws or dispatches were");
    code = qn::game::kExitScriptErrors;
  }
  printEnd(code, why);
  return code;
}

// ---- the end when the script engine cannot get memory ----
// V8 cannot go on and aborts when its handler returns: the run ends here instead, with its summary.

// The summary on the main thread, where the run's state is (the frame can be saved there).
void summaryOnMainThread() {
  if (gRun->mainSummaryStarted) exitWith(qn::game::kExitOutOfMemory);  // its own summary failed
  gRun->mainSummaryStarted = true;
  exitWith(finish(0));
}

// On another thread (one of V8's own): the run's state is the main thread's, which is asked to print the
// summary at its next step in script (an interrupt) or its next pass of the loop, whichever comes first,
// while this thread waits. A main thread that does neither within the bound (held up by this one, say)
// leaves the summary to this thread (without the saved frame).
[[noreturn]] void summaryFromAnotherThread() {
  qn::host::MainQueue::async(summaryOnMainThread);
  {
    std::lock_guard<std::mutex> lock(gRun->isolateMutex);
    if (gRun->isolate != nullptr) {
      gRun->isolate->RequestInterrupt([](v8::Isolate*, void*) { summaryOnMainThread(); }, nullptr);
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  if (gRun->mainSummaryStarted) {
    std::this_thread::sleep_for(std::chrono::seconds(10));  // the main thread is printing it
    exitWith(qn::game::kExitOutOfMemory);
  }
  endProcessWithSummary(qn::game::kExitOutOfMemory, "the script engine could not get memory");
}

// atHeapLimit (main thread): the memory a script the heap limit had stopped asked for past what the heap
// was lent, the stop reported; the run ends as the stop ends it, with the close (jsb.onClose) on top of the
// stopped script, then the summary. Otherwise the system refused the engine memory below its limit (an
// address-space cap, say), on any thread.
void endOutOfMemory(bool atHeapLimit) {
  RunState& run = *gRun;
  if (!atHeapLimit && !run.memoryRefused.exchange(true)) {
    std::fprintf(stderr, "quarn: the script engine could not get memory: ending the process\n");
  }
  if (std::this_thread::get_id() != run.mainThread) summaryFromAnotherThread();
  if (atHeapLimit && !run.mainSummaryStarted) {
    run.platform->setCloseTimeout(0);
    run.platform->onClose();  // once per run: nothing when the window had closed already
  }
  summaryOnMainThread();
}

// The host clock as the scripts' clock: in fast mode gameTick and performance.now see the virtual time
// the frames run on.
std::chrono::steady_clock::time_point hostClock() {
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(qn::host::UIHost::currentMediaTime())));
}

}  // namespace

// Under the thread sanitizer a report ends the process at once, with the tool's code (66): it would set that
// code only in its exit-time step, which the ends without a clean shutdown (std::_Exit: a full heap, a main
// thread that does not come back) skip, so a report would not fail their run. TSAN_OPTIONS can override it.
#if defined(__SANITIZE_THREAD__)
#define QN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QN_THREAD_SANITIZER 1
#endif
#endif
#if defined(QN_THREAD_SANITIZER)
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_options() {
  return "halt_on_error=1";
}
#endif

int main(int argc, char** argv) {
  // Each line goes out as it is written, to a pipe or a file too: a run that is killed or hangs keeps
  // everything it printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Clock::time_point processStart = Clock::now();

  const std::string command = argc >= 2 ? argv[1] : "";
  if (command != "run") restoreStartSignalMask();
  if (command == "--version" || command == "version") {
    std::printf("quarn %s\n", QUARN_VERSION);
    return qn::game::kExitOk;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(qn::game::mainHelpText(), stdout);
    std::fputs("\n", stdout);
    std::fputs(qn::game::runHelpText(), stdout);
    return qn::game::kExitOk;
  }
  if (command != "run") {
    if (!command.empty()) std::fprintf(stderr, "quarn: unknown command %s\n", command.c_str());
    std::fputs(qn::game::usageText(), stderr);
    return qn::game::kExitUsage;
  }

  static RunState run;
  gRun = &run;
  run.mainThread = std::this_thread::get_id();
  const EndSignalWatch signalWatch;
  run.processStart = processStart;
  std::string error;
  switch (qn::game::parseRunOptions(std::vector<std::string>(argv + 2, argv + argc), run.options, error)) {
    case qn::game::ParseOutcome::Help:
      std::fputs(qn::game::runHelpText(), stdout);
      return qn::game::kExitOk;
    case qn::game::ParseOutcome::Error:
      std::fprintf(stderr, "quarn: %s\n", error.c_str());
      std::fputs(qn::game::usageText(), stderr);
      return qn::game::kExitUsage;
    case qn::game::ParseOutcome::Run:
      break;
  }
  const qn::game::RunOptions& options = run.options;

  // From here every end prints the summary, a run refused before it starts too.
  const std::string problem = bundleProblem(options.bundle);
  if (!problem.empty()) {
    std::fprintf(stderr, "quarn: %s\n", problem.c_str());
    return refuse(qn::game::kExitFailed, problem);
  }
  if (!options.dumpFrame.empty()) {
    const std::string why = unwritablePath(options.dumpFrame);
    if (!why.empty()) {
      std::fprintf(stderr, "quarn: --dump-frame cannot write %s: %s\n", options.dumpFrame.c_str(), why.c_str());
      return refuse(qn::game::kExitUsage, "--dump-frame cannot write " + options.dumpFrame);
    }
    // The saved frame shows what the draws rendered: the host Metal layer rasterises for the whole run.
    qn::game::rasterizeOnHostMetal();
  }
  if (!options.apiDump.empty()) {
    const std::string why = unwritablePath(options.apiDump);
    if (!why.empty()) {
      std::fprintf(stderr, "quarn: --api-dump cannot write %s: %s\n", options.apiDump.c_str(), why.c_str());
      return refuse(qn::game::kExitUsage, "--api-dump cannot write " + options.apiDump);
    }
  }

  qn::host::UIHostConfig config = options.host;  // --fps is within the screen's rate (RunOptions)
  // A run with a frame limit ends there; otherwise it ends when the script exits or the events end it.
  if (config.frameLimit == 0) config.idleTimeout = -1;
  qn::host::UIHost::configure(config);
  // No speaker here: OpenAL mixes to its null output unless the environment chose one (a wave file).
  qn::host::OpenALOutput::useHeadlessDefault();
  foundation::NSBundle::setMainBundlePath(options.bundle);
  if (!qn::host::configureSDKSimulatorsFromEnvironment()) {
    return refuse(qn::game::kExitUsage, "the SDK simulators' settings in the environment are not usable");
  }
  if (!options.eventsFile.empty()) {
    std::vector<std::string> problems;
    if (!qn::host::UIHost::loadEventsFile(options.eventsFile, &problems)) {
      for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
      std::fprintf(stderr, "quarn: cannot use the events file %s\n", options.eventsFile.c_str());
      return refuse(qn::game::kExitUsage, "cannot use the events file " + options.eventsFile);
    }
  }
  se::ScriptEngine::setClock(&hostClock);
  if (options.heapLimitMb > 0) se::setHeapLimit(static_cast<size_t>(options.heapLimitMb) << 20);
  if (options.httpBodyLimitMb > 0) {
    qn::network::HttpClient::setResponseBodyLimit(static_cast<uint64_t>(options.httpBodyLimitMb) << 20);
  }
  // Inside the collector, on the main thread: the script is being stopped; end the run after it.
  se::setHeapLimitHandler([](size_t limit) {
    RunState& r = *gRun;
    if (r.heapExhausted.exchange(true)) return;
    r.heapLimitBytes = limit;
    std::fprintf(stderr, "quarn: the script heap reached its limit of %zu MB: stopping the script\n", limit >> 20);
    r.platform->cancelCloseWait();
    qn::host::MainQueue::async([] {
      gRun->platform->setCloseTimeout(0);
      endRun("the script heap reached its limit");
    });
  });

  se::setOutOfMemoryHandler(endOutOfMemory);

  auto* platform = dynamic_cast<qn::IOSPlatform*>(qn::BasePlatform::getPlatform());
  run.platform = platform;
  platform->setCloseTimeout(options.closeTimeout);
  // A script's exit after closing the window ends the run here instead of ending the process at once.
  platform->setProcessExitHandler([](int status) {
    gRun->scriptExitStatus = status;
    if (!gRun->ending && !qn::host::UIHost::isTerminated()) {
      gRun->ending = true;
      gRun->endReason = "the script called __exit() after closing its window";
    }
    gRun->watchdog.disarm(kCloseBoundSlot);
    qn::host::UIHost::terminate();
  });
  // A script's exit with the window open ends the run after the current frame; the Close event then
  // reaches the scripts once, and the engine does not wait for another exit.
  platform->setQuitRequestHandler([] { endRun("the script called __exit()"); });

  qn::game::RunReport& report = qn::game::RunReport::shared();
  report.setStartupFailureHandler([](const qn::game::RunReport::StartupFailure& failure) {
    gRun->startupFailed = true;
    if (!gRun->timedOut && gRun->endSignal == 0) {
      std::fprintf(stderr, "quarn: start-up failed: %s: %s (bundle %s)\n", failure.script.c_str(),
                   failure.reason.c_str(), gRun->options.bundle.c_str());
    }
    gRun->platform->setCloseTimeout(0);
    endRun("the start-up failed");
  });

  qn::events::ScriptEngine::Listener engineLife([](int phase) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    ++gRun->progress;
    std::lock_guard<std::mutex> lock(gRun->isolateMutex);
    gRun->isolate = phase == 1 && engine != nullptr ? engine->getIsolate() : nullptr;
  });
  qn::events::BeforeTick::Listener beforeTick([] {
    RunState& r = *gRun;
    ++r.progress;
    r.inFrame = true;
    if (!r.stats.closed) sampleGpuCounts(false);
    r.stats.counting = !r.stats.closed;
    if (!r.stats.counting) return;
    CADisplayLink* link = r.platform->getTimer() ? r.platform->getTimer()->displayLink() : nullptr;
    const double now = link ? link->timestamp() : qn::host::UIHost::currentMediaTime();
    if (r.stats.frames == 0 && !r.options.apiDump.empty()) writeApiDump(r.options.apiDump);
    {
      std::lock_guard<std::mutex> lock(r.summaryMutex);
      if (r.stats.frames == 0) {
        r.stats.firstTimestamp = now;
        r.firstTickMs = std::chrono::duration<double, std::milli>(Clock::now() - r.processStart).count();
      }
      r.stats.lastTargetTimestamp = link ? link->targetTimestamp() : now;
      ++r.stats.frames;
    }
    r.stats.tickStart = Clock::now();
  });
  qn::events::AfterTick::Listener afterTick([] {
    RunState& r = *gRun;
    ++r.progress;
    r.inFrame = false;
    if (r.closeArmed && !r.ending && r.stats.frames > r.closeFrame &&
        qn::host::UIHost::currentMediaTime() >= r.closeDeadline) {
      closeBoundExpired();  // on the host clock: a fast run gets its bound in virtual time
    }
    if (!r.stats.counting) return;
    r.stats.counting = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - r.stats.tickStart).count();
    std::lock_guard<std::mutex> lock(r.summaryMutex);
    r.stats.tickSeconds += seconds;
  });
  // The window's close comes before the engine's Close event, which the scripts' close handlers hear
  // (the engine listens after us): from here the watchdog sees that the main thread comes back within
  // the bound, whichever close this is.
  qn::events::WindowEvent::Listener closeWatch([](const qn::WindowEvent& ev) {
    RunState& r = *gRun;
    if (ev.type != qn::WindowEvent::Type::CLOSE) return;
    ++r.progress;  // the close handlers come next: a watch times them from here
    if (r.closeWatched) return;
    r.closeWatched = true;
    const unsigned long long seen = r.progress;
    // A handler gets at least a second, also under --close-timeout 0 (which only skips the wait for
    // __exit()).
    r.watchdog.arm(kCloseWatchSlot, std::max(r.options.closeTimeout, 1.0) + 0.25, [seen] { watchClose(seen); });
  });
  qn::events::Close::Listener onClose([] {
    RunState& r = *gRun;
    r.stats.closed = true;
    sampleGpuCounts(true);
    // A close the script asked for: the platform keeps ticking until the script exits; bound it. A close
    // that comes with the termination is bounded by the platform's own close wait.
    if (!qn::host::UIHost::isTerminated() && r.platform->isReadyToExit() && !r.closeArmed && !r.ending) {
      r.closeArmed = true;
      r.closeFrame = static_cast<uint32_t>(r.stats.frames);
      r.closeDeadline = qn::host::UIHost::currentMediaTime() + r.options.closeTimeout;
      r.watchdog.arm(kCloseBoundSlot, r.options.closeTimeout + 0.05,
                     [] { qn::host::MainQueue::async([] { closeBoundExpired(); }); });
    }
  });
  // What the engine tells the scripts about the window, as a developer would want to see it.
  qn::events::Resize::Listener onResize([](int width, int height, uint32_t windowId) {
    std::printf("quarn: resize %dx%d window %u\n", width, height, windowId);
  });
  // The requested rate replaces the platform's 60 once the timer exists (the first frame).
  bool fpsApplied = options.fps == 0;
  qn::events::Tick::Listener applyFps([&fpsApplied, &options, platform](float) {
    if (fpsApplied) return;
    fpsApplied = true;
    platform->setFps(static_cast<int32_t>(options.fps));
  });

  if (options.timeout > 0) run.watchdog.arm(kTimeoutSlot, options.timeout, onTimeout);
  if (options.frames == 0) endRun("--frames 0: the start-up only");

  int result = 0;
  try {
    result = quarnProcessEntry(argc, argv);
  } catch (const std::exception& e) {
    // The glue reads the service list at launch; what it refuses ends here.
    std::fprintf(stderr, "quarn: launch failed: %s (bundle %s)\n", e.what(), options.bundle.c_str());
    return refuse(qn::game::kExitFailed, "the launch failed");
  }
  return finish(result);
}
