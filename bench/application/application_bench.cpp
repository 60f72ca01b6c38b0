// The engine tick with no script work, the frame as the display link delivers it in fast mode, and the
// start-up from process start (or launch) to the first tick, each beside a baseline run in this process.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-primitive.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "application/ApplicationManager.h"
#include "application/Engine.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/event/EventBus.h"
#include "foundation/NSBundle.h"
#include "game/AppDelegate.h"
#include "game/SDKWrapper.h"
#include "platform/BasePlatform.h"
#include "platform/apple/IOSPlatform.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "sdk/SDKSimulator.h"
#include "uikit/UIKit.h"

namespace {

void quietLog() {
  static bool done = false;
  if (done) return;
  done = true;
  qn::setLogSink([](qn::LogLevel, const char*) {});
}

void ensurePlatform() {
  static bool done = false;
  if (done) return;
  done = true;
  qn::BasePlatform::getPlatform()->init();
  qn::ISystemWindowInfo info;
  qn::BasePlatform::getPlatform()->getInterface<qn::ISystemWindowManager>()->createWindow(info);
}

// ---- one tick with nothing listening ----

void BM_EngineTick_Empty(benchmark::State& state) {
  quietLog();
  ensurePlatform();
  auto engine = std::make_shared<qn::Engine>();
  engine->init();
  for (auto _ : state) engine->tick();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineTick_Empty);

// The least a tick must do: three bus broadcasts, two clock reads and a scheduler update.
void BM_Baseline_TickSkeleton(benchmark::State& state) {
  qn::Scheduler scheduler;
  float dt = 0.F;
  for (auto _ : state) {
    qn::events::BeforeTick::broadcast();
    auto t0 = std::chrono::steady_clock::now();
    scheduler.update(dt);
    qn::events::Tick::broadcast(dt);
    auto t1 = std::chrono::steady_clock::now();
    dt = std::chrono::duration<float>(t1 - t0).count();
    qn::events::AfterTick::broadcast();
    benchmark::DoNotOptimize(dt);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_TickSkeleton);

// ---- the tick with an empty gameTick, against V8's own call of that function ----

// The engine's tick calling the script's empty gameTick, back to back (no display link).
void BM_EngineTick_EmptyGameTick(benchmark::State& state) {
  quietLog();
  ensurePlatform();
  auto engine = std::make_shared<qn::Engine>();
  engine->init();
  se::ScriptEngine* se = se::ScriptEngine::getInstance();
  se->start();
  se->evalString("function gameTick(t) {}");
  for (int i = 0; i < 10; ++i) engine->tick();  // the first ticks find and cache the function
  for (auto _ : state) engine->tick();
  state.SetItemsProcessed(state.iterations());
  se->cleanup();
  engine.reset();
}
BENCHMARK(BM_EngineTick_EmptyGameTick);

// The floor: a raw V8 call of the same empty function with one number, in its own handle scope as the tick
// makes one. What the tick costs above this is the engine's share.
void BM_Floor_RawV8CallOfEmptyFunction(benchmark::State& state) {
  quietLog();
  ensurePlatform();
  auto engine = std::make_shared<qn::Engine>();  // the same virtual machine as the tick's, never ticked
  engine->init();
  se::ScriptEngine* se = se::ScriptEngine::getInstance();
  se->start();
  se->evalString("function gameTick(t) {}");
  {
    v8::Isolate* isolate = se->getIsolate();
    v8::HandleScope outer(isolate);  // closed before the virtual machine goes
    v8::Local<v8::Context> context = se->getContext();
    v8::Local<v8::Value> found;
    if (!context->Global()->Get(context, v8::String::NewFromUtf8Literal(isolate, "gameTick")).ToLocal(&found) ||
        !found->IsFunction()) {
      state.SkipWithError("no gameTick");
    } else {
      v8::Local<v8::Function> fn = found.As<v8::Function>();
      double ms = 0;
      for (auto _ : state) {
        v8::HandleScope scope(isolate);
        v8::Local<v8::Value> argv[1] = {v8::Number::New(isolate, ms)};
        benchmark::DoNotOptimize(fn->Call(context, v8::Undefined(isolate), 1, argv));
        ms += 16;
      }
      state.SetItemsProcessed(state.iterations());
    }
  }
  se->cleanup();
  engine.reset();
}
BENCHMARK(BM_Floor_RawV8CallOfEmptyFunction);

// ---- one display-link frame in fast mode ----

void runFrames(benchmark::State& state, bool withEngine) {
  quietLog();
  ensurePlatform();
  qn::host::UIHost::reset();
  qn::host::UIHostConfig config;
  config.fastMode = true;
  qn::host::UIHost::configure(config);
  qn::IOSPlatform platform;  // a platform of its own, with its own timer
  platform.init();
  std::shared_ptr<qn::Engine> engine;
  if (withEngine) {
    engine = std::make_shared<qn::Engine>();
    engine->init();
    platform.runInPlatformThread([e = engine.get()] { e->tick(); });
  } else {
    platform.runInPlatformThread([] {});
  }
  platform.getTimer()->start();
  for (auto _ : state) {
    const uint64_t target = qn::host::UIHost::framesDelivered() + 1;
    qn::host::UIHost::runUntil([target] { return qn::host::UIHost::framesDelivered() >= target; }, 5.0);
  }
  state.SetItemsProcessed(state.iterations());
  engine.reset();
  qn::host::UIHost::reset();
}

void BM_FastModeFrame_EmptyTick(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_FastModeFrame_EmptyTick);

void BM_Baseline_FastModeFrame_NoTask(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_Baseline_FastModeFrame_NoTask);

// ---- paced frames at 60 fps: CPU per frame ----

// CPU seconds of the calling thread or of the whole process.
double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Frames delivered by the display link on the real clock at 60 fps, as on the phone. Each iteration is one
// frame. Counters per frame: the main thread's CPU inside the frame's task (the engine tick), the CPU of
// every other thread of the process (the device thread, the GPU stand-in, the script engine's workers), and
// their sum, the whole cost of the frame to the process. The benchmark's own loop, which wakes every few
// milliseconds to look at the frame count, is left out. With an engine, its script engine runs a bundle
// whose gameTick is empty.
enum class PacedTask { kNone, kEngineTick, kRawCall };
void runPacedFrames(benchmark::State& state, PacedTask task) {
  const bool withEngine = task != PacedTask::kNone;
  quietLog();
  ensurePlatform();
  qn::host::UIHost::reset();
  qn::host::UIHostConfig config;
  config.fastMode = false;
  qn::host::UIHost::configure(config);
  qn::IOSPlatform platform;
  platform.init();
  std::shared_ptr<qn::Engine> engine;
  double taskCpu = 0;
  v8::Global<v8::Function> rawTick;
  if (withEngine) {
    engine = std::make_shared<qn::Engine>();
    engine->init();
    se::ScriptEngine* se = se::ScriptEngine::getInstance();
    se->start();
    se->evalString("function gameTick(t) {}");
    if (task == PacedTask::kEngineTick) {
      platform.runInPlatformThread([e = engine.get(), &taskCpu] {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        e->tick();
        taskCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
      });
    } else {
      // V8's own call of the same function once a frame (found once, as the tick caches it), in a handle
      // scope of its own as the tick's.
      {
        v8::Isolate* isolate = se->getIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = se->getContext();
        v8::Local<v8::Value> found;
        const auto name = v8::String::NewFromUtf8Literal(isolate, "gameTick");
        if (context->Global()->Get(context, name).ToLocal(&found) && found->IsFunction())
          rawTick.Reset(isolate, found.As<v8::Function>());
      }
      if (rawTick.IsEmpty()) {
        state.SkipWithError("no gameTick");
        se->cleanup();
        return;
      }
      platform.runInPlatformThread([se, &rawTick, &taskCpu] {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        v8::Isolate* isolate = se->getIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = se->getContext();
        v8::Local<v8::Value> argv[1] = {v8::Number::New(isolate, 16.0)};
        (void)rawTick.Get(isolate)->Call(context, v8::Undefined(isolate), 1, argv);
        taskCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
      });
    }
  } else {
    platform.runInPlatformThread([&taskCpu] {
      const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      taskCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    });
  }
  platform.getTimer()->start();
  // Settle: the first frames make the engine's lazily built state.
  uint64_t target = qn::host::UIHost::framesDelivered() + 10;
  qn::host::UIHost::runUntil([&target] { return qn::host::UIHost::framesDelivered() >= target; }, 5.0);
  taskCpu = 0;
  const double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) {
    target = qn::host::UIHost::framesDelivered() + 1;
    qn::host::UIHost::runUntil([&target] { return qn::host::UIHost::framesDelivered() >= target; }, 5.0);
  }
  const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
  const double otherCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - mainCpu;
  const auto frames = static_cast<double>(state.iterations());
  state.counters["tick_cpu_us"] = benchmark::Counter(taskCpu * 1e6 / frames);
  state.counters["other_threads_cpu_us"] = benchmark::Counter(otherCpu * 1e6 / frames);
  state.counters["frame_cpu_us"] = benchmark::Counter((taskCpu + otherCpu) * 1e6 / frames);
  platform.runInPlatformThread(nullptr);
  rawTick.Reset();
  if (withEngine) se::ScriptEngine::getInstance()->cleanup();
  engine.reset();
  qn::host::UIHost::reset();
}

void BM_PacedFrame_EmptyGameTick(benchmark::State& state) { runPacedFrames(state, PacedTask::kEngineTick); }
BENCHMARK(BM_PacedFrame_EmptyGameTick)->Iterations(120)->Unit(benchmark::kMillisecond);

// The anchor: the same paced frames with nothing to run.
void BM_Baseline_PacedFrame_NoTask(benchmark::State& state) { runPacedFrames(state, PacedTask::kNone); }

// The floor of the paced tick: the frame's task is only V8's call of the empty gameTick.
void BM_Floor_PacedFrame_RawV8Call(benchmark::State& state) { runPacedFrames(state, PacedTask::kRawCall); }
BENCHMARK(BM_Floor_PacedFrame_RawV8Call)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PacedFrame_NoTask)->Iterations(120)->Unit(benchmark::kMillisecond);

// ---- launch to the first tick, in process ----

void BM_LaunchToFirstTick(benchmark::State& state) {
  quietLog();
  foundation::NSBundle::setMainBundlePath(std::string(QUARN_SOURCE_DIR) + "/samples/hello");
  AppDelegate::registerClass();
  for (auto _ : state) {
    qn::host::UIHost::reset();
    qn::host::UIHostConfig config;
    config.fastMode = true;
    qn::host::UIHost::configure(config);
    qn::BasePlatform::getPlatform()->init();  // a fresh frame timer after the host reset
    bool ticked = false;
    qn::events::Tick::Listener first([&ticked](float) { ticked = true; });
    qn::host::UIHost::launch("AppDelegate");
    qn::host::UIHost::runUntil([&ticked] { return ticked; }, 10.0);
    state.PauseTiming();
    qn::ApplicationManager::getInstance()->releaseAllApplications();
    qn::game::SDKWrapper::destroyShared();
    qn::host::resetSDKSimulators();
    qn::host::UIHost::reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchToFirstTick)->Unit(benchmark::kMillisecond)->Iterations(20);

// What most of a launch is: a script virtual machine made (its tear-down is not timed, as above).
void BM_Baseline_ScriptEngineStart(benchmark::State& state) {
  quietLog();
  se::ScriptEngine* se = se::ScriptEngine::getInstance();
  std::unique_ptr<se::ScriptEngine> own;
  if (se == nullptr) {
    own = std::make_unique<se::ScriptEngine>();
    se = own.get();
  }
  for (auto _ : state) {
    se->start();
    state.PauseTiming();
    se->cleanup();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Baseline_ScriptEngineStart)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- process start to the first tick ----

// Runs a command and returns its output; -1 status when it could not run.
std::string runCommand(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  while (fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

void BM_ProcessStartToFirstTick(benchmark::State& state) {
  const std::string cmd = std::string("'") + QUARN_EXE + "' run '" + QUARN_SOURCE_DIR + "/samples/hello' --fast --frames 1 2>&1";
  double total = 0;
  for (auto _ : state) {
    int status = 0;
    std::string out = runCommand(cmd, &status);
    size_t at = out.find("quarn: first tick ");
    if (status != 0 || at == std::string::npos) {
      state.SkipWithError("quarn did not tick");
      break;
    }
    const double ms = std::strtod(out.c_str() + at + 18, nullptr);
    total += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["first_tick_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessStartToFirstTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole run of one frame, process start to process end, on the wall clock.
void BM_ProcessRunOneFrame(benchmark::State& state) {
  const std::string cmd = std::string("'") + QUARN_EXE + "' run '" + QUARN_SOURCE_DIR + "/samples/hello' --fast --frames 1 2>&1";
  for (auto _ : state) {
    int status = 0;
    runCommand(cmd, &status);
    if (status != 0) state.SkipWithError("quarn run failed");
  }
}
BENCHMARK(BM_ProcessRunOneFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same program started and ended with nothing to do.
void BM_Baseline_ProcessSpawn(benchmark::State& state) {
  const std::string cmd = std::string("'") + QUARN_EXE + "' --version";
  for (auto _ : state) {
    int status = 0;
    runCommand(cmd, &status);
    if (status != 0) state.SkipWithError("quarn --version failed");
  }
}
BENCHMARK(BM_Baseline_ProcessSpawn)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
