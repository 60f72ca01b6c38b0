// Event broadcast cost per listener, against calling the same number of std::function objects.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/event/EventBus.h"
#include "core/event/EventTarget.h"

namespace {

// Measures the cost of calling 1, 16 or 256 listeners through the Tick event bus, a plain vector
// of std::function and a target's own listener list. Listeners are registered before the timed
// loop, and each adds its argument to a captured float, so the loop times dispatch and one
// addition per listener. Items processed is iterations times listeners, which makes the reported
// rates comparable across the three ways and the three counts.
void BM_BusBroadcast(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  float sink = 0.F;
  // Declared after sink, so the listeners are destroyed before the float that their callbacks
  // write to.
  std::vector<std::unique_ptr<qn::events::Tick::Listener>> listeners;
  for (size_t i = 0; i < n; ++i) {
    listeners.push_back(std::make_unique<qn::events::Tick::Listener>([&sink](float dt) { sink += dt; }));
  }
  for (auto _ : state) {
    qn::events::Tick::broadcast(0.016F);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_BusBroadcast)->Arg(1)->Arg(16)->Arg(256);

void BM_PlainFunctionCalls(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  float sink = 0.F;
  std::vector<std::function<void(float)>> fns;
  for (size_t i = 0; i < n; ++i) fns.emplace_back([&sink](float dt) { sink += dt; });
  for (auto _ : state) {
    for (auto& f : fns) f(0.016F);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_PlainFunctionCalls)->Arg(1)->Arg(16)->Arg(256);

struct Emitter {
  QN_TARGET_EVENT(Changed, Emitter, 0, float);
  qn::event::TargetEventListenerList listeners{1};
};

void BM_TargetEmit(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  float sink = 0.F;
  Emitter e;
  // The list belongs to e, so this registration ends with the run and does not add listeners to
  // the next one.
  for (size_t i = 0; i < n; ++i) e.listeners.on<Emitter::Changed>([&sink](Emitter*, float v) { sink += v; });
  for (auto _ : state) {
    e.listeners.emit<Emitter::Changed>(&e, 0.016F);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_TargetEmit)->Arg(1)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
