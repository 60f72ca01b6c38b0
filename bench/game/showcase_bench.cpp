// The showcase's cost per frame with each pipeline: `quarn run samples/showcase --fast` told (through
// "showcase.json" in its writable directory) to draw one pipeline for a number of frames and exit. Each
// measure runs the game twice, for a short and a long count, and takes the difference per added frame, so
// start-up (shader compiles, the scene's construction) drops out. Two figures per frame: the main thread's
// tick (quarn's "mean tick" times its frames: the engine tick with the game's script and the render
// submission) and the whole process's CPU (every thread: the device thread and the CPU "GPU" included).
// The anchor is an idle bundle (an empty gameTick) measured the same way.
// The rasterised measures run with `--dump-frame` (which has the host Metal layer run every draw's shaders
// over its pixels, as a saved frame needs) at a small screen and at `quarn`'s default one, with fewer frames:
// a rasterised frame of the default screen (1170x2532 pixels) takes seconds on the CPU.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kScreen = "390x844@1";  // the phone's screen in points, one pixel per point
// CTest's smoke run (QUARN_BENCH_SMOKE set) checks that every case runs and parses, not its figures: a few
// frames do that, the full counts take most of the test stage's time.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kShort = kSmoke ? 3 : 30;
const int kLong = kSmoke ? 13 : 330;

struct Run {
  bool ok{false};
  double tickMs{0};     // main-thread tick time over all frames
  double cpuMs{0};      // user + system CPU of the process
  double wallMs{0};     // the run's real time, start to exit
  std::string bench;    // the game's "bench ..." line
};

fs::path scratch() {
  static fs::path dir = [] {
    char t[] = "/tmp/quarn-showcase-bench-XXXXXX";
    const char* d = mkdtemp(t);
    return fs::path(d != nullptr ? d : "/tmp");
  }();
  return dir;
}

Run runQuarn(const std::string& bundle, const std::string& args, const fs::path& documents,
             const std::string& screen = kScreen) {
  Run r;
  const std::string out = (scratch() / "out.txt").string();
  // An empty screen argument is quarn's default screen.
  const std::string screenArg = screen.empty() ? std::string() : " --screen " + screen;
  const std::string cmd = "QUARN_DOCUMENTS_DIR='" + documents.string() + "' '" + QUARN_EXE + "' run '" + bundle +
                          "' --fast" + screenArg + " --timeout 900 " + args + " > '" + out + "' 2>&1";
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // The shell's own CPU is counted too (the same small amount in both runs).
  r.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("quarn: (\\d+) frames?, [0-9.]+ fps, mean frame time [0-9.]+ ms, mean tick ([0-9.]+) ms")))
    return r;
  r.tickMs = std::stod(m[1]) * std::stod(m[2]);
  if (std::regex_search(text, m, std::regex("showcase: (bench [^\\n]*)"))) r.bench = m[1];
  r.ok = true;
  return r;
}

// The per-frame difference between a long and a short run of `run(frames)`.
template <typename F>
// `byWall`: the iteration time is the real time per frame (a rasterised frame's cost is on the device and
// host threads, which the main thread's tick does not wait for), else the main thread's tick.
void perFrame(benchmark::State& state, F run, int kShort = ::kShort, int kLong = ::kLong, bool byWall = false) {
  double tick = 0;
  double cpu = 0;
  double wall = 0;
  std::string label;
  for (auto _ : state) {
    const Run a = run(kShort);
    const Run b = run(kLong);
    if (!a.ok || !b.ok) {
      state.SkipWithError("a run failed");
      return;
    }
    if (b.bench.find("not available") != std::string::npos) {
      state.SkipWithError(b.bench.c_str());
      return;
    }
    tick = (b.tickMs - a.tickMs) / (kLong - kShort);
    cpu = (b.cpuMs - a.cpuMs) / (kLong - kShort);
    wall = (b.wallMs - a.wallMs) / (kLong - kShort);
    label = b.bench;
    state.SetIterationTime((byWall ? wall : tick) / 1e3);
  }
  state.counters["main_tick_us"] = tick * 1e3;
  state.counters["process_cpu_us"] = cpu * 1e3;
  state.counters["wall_us"] = wall * 1e3;
  state.SetLabel(label);
}

void showcase(benchmark::State& state, const char* pipeline) {
  perFrame(state, [pipeline](int frames) {
    const fs::path docs = scratch() / (std::string(pipeline) + std::to_string(frames));
    fs::remove_all(docs);
    fs::create_directories(docs);
    std::ofstream(docs / "showcase.json") << "{\"bench\": {\"pipeline\": \"" << pipeline << "\", \"frames\": " << frames
                                          << "}}";
    return runQuarn(std::string(QUARN_SOURCE_DIR) + "/samples/showcase", "--frames 100000", docs);
  });
}

// Rasterised: `screen` as WxH@1 (pixels), or empty for quarn's default screen (390x844@3).
void showcaseRasterised(benchmark::State& state, const char* pipeline, const std::string& screen, int shortFrames,
                        int longFrames) {
  perFrame(
      state,
      [pipeline, &screen](int frames) {
        const fs::path docs = scratch() / ("raster-" + std::string(pipeline) + std::to_string(frames));
        fs::remove_all(docs);
        fs::create_directories(docs);
        std::ofstream(docs / "showcase.json")
            << "{\"bench\": {\"pipeline\": \"" << pipeline << "\", \"frames\": " << frames << "}}";
        return runQuarn(std::string(QUARN_SOURCE_DIR) + "/samples/showcase",
                        "--frames 100000 --dump-frame '" + (docs / "frame.png").string() + "'", docs, screen);
      },
      shortFrames, longFrames, true);
  const bool small = !screen.empty();
  state.counters["pixels_per_frame"] = small ? 240.0 * 400.0 : 1170.0 * 2532.0;
}

void BM_Showcase_Forward(benchmark::State& state) { showcase(state, "forward"); }
void BM_Showcase_Deferred(benchmark::State& state) { showcase(state, "deferred"); }
void BM_Showcase_RenderGraph(benchmark::State& state) { showcase(state, "render-graph"); }

// The anchor: an empty gameTick, the same frame counts.
void BM_Baseline_IdleBundle(benchmark::State& state) {
  const fs::path bundle = scratch() / "idle";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// nothing\n";
  std::ofstream(bundle / "main.js") << "globalThis.gameTick = function () {};\njsb.onClose = function () { __exit(); };\n";
  perFrame(state, [&bundle](int frames) {
    const fs::path docs = scratch() / ("idle" + std::to_string(frames));
    fs::create_directories(docs);
    return runQuarn(bundle.string(), "--frames " + std::to_string(frames), docs);
  });
}

void BM_ShowcaseRasterised_Forward_240x400(benchmark::State& state) { showcaseRasterised(state, "forward", "240x400@1", 5, kSmoke ? 8 : 25); }
void BM_ShowcaseRasterised_Deferred_240x400(benchmark::State& state) { showcaseRasterised(state, "deferred", "240x400@1", 5, kSmoke ? 8 : 25); }
void BM_ShowcaseRasterised_RenderGraph_240x400(benchmark::State& state) {
  showcaseRasterised(state, "render-graph", "240x400@1", 5, kSmoke ? 8 : 25);
}
void BM_ShowcaseRasterised_Forward_Default(benchmark::State& state) { showcaseRasterised(state, "forward", "", 2, 4); }
// A two-frame deferred run at this size presents no frame (nothing saved, the run fails); four do.
void BM_ShowcaseRasterised_Deferred_Default(benchmark::State& state) { showcaseRasterised(state, "deferred", "", 4, 6); }
void BM_ShowcaseRasterised_RenderGraph_Default(benchmark::State& state) { showcaseRasterised(state, "render-graph", "", 2, 4); }

BENCHMARK(BM_Baseline_IdleBundle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Showcase_Forward)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Showcase_Deferred)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Showcase_RenderGraph)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowcaseRasterised_Forward_240x400)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseRasterised_Deferred_240x400)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseRasterised_RenderGraph_240x400)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseRasterised_Forward_Default)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseRasterised_Deferred_Default)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseRasterised_RenderGraph_Default)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
