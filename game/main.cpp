// quarn run BUNDLE_DIR [--frames N] [--fps N] [--screen WxH@SCALE] [--events FILE] [--dump-frame out.png]
//                      [--fast] [--close-timeout SECONDS]
// Runs a game bundle headless the way the phone would: process entry, UIKit with the application
// delegate, engine start-up, then one engine tick per display frame, until the frame limit, the events
// file's termination or the script's exit. At the end it prints the frame rate and the mean frame time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/event/EventBus.h"
#include "foundation/NSBundle.h"
#include "game/AppDelegate.h"
#include "game/ProcessEntry.h"
#include "openal/OpenALExtensions.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/apple/MetalLayerBridge.h"
#include "platform/apple/View.h"
#include "sdk/SDKSimulator.h"
#include "uikit/UIKit.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: quarn run BUNDLE_DIR [--frames N] [--fps N] [--screen WxH@SCALE] [--events FILE] "
          "[--dump-frame out.png] [--fast] [--close-timeout SECONDS]\n       quarn --version\n");
  return 2;
}

bool parseLong(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

bool parseScreen(const char* text, qn::host::UIHostConfig& config) {
  double w = 0;
  double h = 0;
  double s = 0;
  char tail = 0;
  if (std::sscanf(text, "%lfx%lf@%lf%c", &w, &h, &s, &tail) != 3) return false;
  if (!(w > 0 && h > 0 && s > 0 && w <= 10000 && h <= 10000 && s <= 8)) return false;
  config.screenWidth = w;
  config.screenHeight = h;
  config.screenScale = s;
  config.nativeScale = 0;
  return true;
}

// Frames seen before the close: the ones the display paced. Frame times are on the host clock (virtual in
// fast mode, so a fast run reports the rate the phone would show); the tick's own cost is real time.
struct FrameStats {
  using Clock = std::chrono::steady_clock;
  unsigned long long frames{0};
  double first{0};
  double last{0};
  double tickSeconds{0};
  Clock::time_point tickStart;
  bool closed{false};
};
FrameStats gStats;
FrameStats::Clock::time_point gProcessStart;
double gFirstTickMs = -1;

void printStats() {
  if (gStats.frames == 0) {
    printf("quarn: 0 frames\n");
    return;
  }
  const double span = gStats.last - gStats.first;
  const double fps = (gStats.frames > 1 && span > 0) ? static_cast<double>(gStats.frames - 1) / span : 0.0;
  const double frameMs = gStats.frames > 1 ? span * 1000.0 / static_cast<double>(gStats.frames - 1) : 0.0;
  const double tickMs = gStats.tickSeconds * 1000.0 / static_cast<double>(gStats.frames);
  printf("quarn: %llu frames, %.1f fps, mean frame time %.3f ms, mean tick %.3f ms\n", gStats.frames, fps, frameMs,
         tickMs);
  printf("quarn: first tick %.3f ms after start\n", gFirstTickMs);
}

}  // namespace

int main(int argc, char** argv) {
  gProcessStart = FrameStats::Clock::now();
  if (argc >= 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "version") == 0)) {
    printf("quarn %s\n", QUARN_VERSION);
    return 0;
  }
  if (argc < 3 || strcmp(argv[1], "run") != 0) return usage();

  qn::host::UIHostConfig config;
  std::string eventsFile;
  std::string dumpFrame;
  long fps = 0;
  double closeTimeout = 5.0;
  for (int i = 3; i < argc; ++i) {
    std::string opt = argv[i];
    bool hasValue = i + 1 < argc;
    long v = 0;
    if (opt == "--frames" && hasValue && parseLong(argv[i + 1], 1, 100000000, v)) {
      config.frameLimit = static_cast<uint64_t>(v);
      ++i;
    } else if (opt == "--fps" && hasValue && parseLong(argv[i + 1], 1, 1000, v)) {
      fps = v;
      ++i;
    } else if (opt == "--screen" && hasValue && parseScreen(argv[i + 1], config)) {
      ++i;
    } else if (opt == "--events" && hasValue) {
      eventsFile = argv[++i];
    } else if (opt == "--dump-frame" && hasValue) {
      dumpFrame = argv[++i];
    } else if (opt == "--fast") {
      config.fastMode = true;
    } else if (opt == "--close-timeout" && hasValue) {
      closeTimeout = std::strtod(argv[++i], nullptr);
      if (!(closeTimeout >= 0 && closeTimeout <= 3600)) return usage();
    } else {
      fprintf(stderr, "quarn: bad option %s\n", opt.c_str());
      return usage();
    }
  }
  if (fps > config.maximumFramesPerSecond) config.maximumFramesPerSecond = fps;
  // A run with a frame limit ends there; otherwise it ends when the script exits or the events end it.
  if (config.frameLimit == 0) config.idleTimeout = -1;

  qn::host::UIHost::configure(config);
  // No speaker here: OpenAL mixes to its null output unless the environment chose one (a wave file).
  qn::host::OpenALOutput::useHeadlessDefault();
  foundation::NSBundle::setMainBundlePath(argv[2]);
  if (!qn::host::configureSDKSimulatorsFromEnvironment()) return 2;
  if (!eventsFile.empty() && !qn::host::UIHost::loadEventsFile(eventsFile)) {
    fprintf(stderr, "quarn: cannot use the events file %s\n", eventsFile.c_str());
    return 2;
  }

  auto* platform = dynamic_cast<qn::IOSPlatform*>(qn::BasePlatform::getPlatform());
  int exitStatus = -1;
  platform->setCloseTimeout(closeTimeout);
  // A script's exit after closing the window ends the run here instead of ending the process at once.
  platform->setProcessExitHandler([&exitStatus](int status) {
    exitStatus = status;
    qn::host::UIHost::terminate();
  });

  qn::events::BeforeTick::Listener beforeTick([] {
    if (gStats.closed) return;
    const double now = qn::host::UIHost::currentMediaTime();
    if (gStats.frames == 0) {
      gStats.first = now;
      gFirstTickMs = std::chrono::duration<double, std::milli>(FrameStats::Clock::now() - gProcessStart).count();
    }
    gStats.last = now;
    gStats.tickStart = FrameStats::Clock::now();
    ++gStats.frames;
  });
  qn::events::AfterTick::Listener afterTick([] {
    if (gStats.closed) return;
    gStats.tickSeconds += std::chrono::duration<double>(FrameStats::Clock::now() - gStats.tickStart).count();
  });
  qn::events::Close::Listener onClose([] { gStats.closed = true; });
  // What the engine tells the scripts about the window, as a developer would want to see it.
  qn::events::Resize::Listener onResize([](int width, int height, uint32_t windowId) {
    printf("quarn: resize %dx%d window %u\n", width, height, windowId);
    fflush(stdout);
  });
  // The requested rate replaces the platform's 60 once the timer exists (the first frame).
  bool fpsApplied = fps == 0;
  qn::events::Tick::Listener applyFps([&fpsApplied, fps, platform](float) {
    if (fpsApplied) return;
    fpsApplied = true;
    platform->setFps(static_cast<int32_t>(fps));
  });

  int result = 0;
  try {
    result = quarnProcessEntry(argc, argv);
  } catch (const std::exception& e) {
    fprintf(stderr, "quarn: launch failed: %s\n", e.what());
    return 1;
  }

  if (!dumpFrame.empty()) {
    UIApplication* app = UIApplication::sharedApplication();
    UIApplicationDelegate* delegate = app ? app->delegate() : nullptr;
    UIWindow* window = delegate ? delegate->window() : nullptr;
    UIViewController* root = window ? window->rootViewController() : nullptr;
    void* layer = root && root->view() ? root->view()->layer() : nullptr;
    if (qn::metal_layer::presentCount(layer) == 0) {
      printf("no frame presented\n");
    } else if (qn::metal_layer::saveLastPresentedPNG(layer, dumpFrame)) {
      printf("frame written to %s\n", dumpFrame.c_str());
    } else {
      printf("frame could not be written to %s\n", dumpFrame.c_str());
    }
  }
  printStats();
  fflush(stdout);
  if (exitStatus >= 0) return exitStatus;
  return result;
}
