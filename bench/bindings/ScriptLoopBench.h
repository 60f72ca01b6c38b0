#pragma once
// The timed body the binding benchmarks share: one call of a script loop function (each loop makes
// kScriptLoopCalls member calls) on a target global, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "bindings/jswrapper/SeApi.h"

namespace qn::bench {

constexpr int kScriptLoopCalls = 1000;

// Calls global `loop` with global `target` (no argument when null) once per iteration and adds a numeric
// result to *sink; with `collect` the script heap is collected after every call.
inline void runScriptLoop(benchmark::State& state, se::ScriptEngine* e, const char* loop, const char* target,
                          double* sink, bool collect = false) {
  se::HandleScopeGuard scope;
  se::Value fn;
  se::Value obj;
  e->getGlobalObject()->getProperty(loop, &fn);
  if (target != nullptr) e->getGlobalObject()->getProperty(target, &obj);
  se::ValueArray args{obj};
  se::Value out;
  for (auto _ : state) {
    fn.toObject()->call(args, nullptr, &out);
    *sink += out.isNumber() ? out.toDouble() : 0;
    if (collect) e->garbageCollect();
  }
  state.SetItemsProcessed(state.iterations() * kScriptLoopCalls);
}

// The medians of a paired run's per-call times and of their ratio, as the benchmark's counters.
inline void reportPairedMedians(benchmark::State& state, std::vector<double>& rawNs, std::vector<double>& boundNs,
                                std::vector<double>& ratios) {
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["raw_ns"] = median(rawNs);
  state.counters["bound_ns"] = median(boundNs);
  state.counters["ratio"] = median(ratios);
}

// Paired: every iteration runs the raw loop and the bound loop back to back (each with its own target, each
// followed by a collection when `collect` is set) and keeps the ratio of the two, so that both sides see the
// same machine; a machine shared with other work shifts both alike. Counters: the medians of the per-call
// times and of the ratios. `afterLoop`, when given, runs after each loop outside the timing (for state the
// loops leave behind, such as a recording log).
inline void runPairedScriptLoops(benchmark::State& state, se::ScriptEngine* e, const char* rawLoop,
                                 const char* rawTarget, const char* boundLoop, const char* boundTarget, double* sink,
                                 bool collect = false, void (*afterLoop)() = nullptr) {
  se::HandleScopeGuard scope;
  se::Value rawFn;
  se::Value boundFn;
  se::Value rawObj;
  se::Value boundObj;
  e->getGlobalObject()->getProperty(rawLoop, &rawFn);
  e->getGlobalObject()->getProperty(boundLoop, &boundFn);
  if (rawTarget != nullptr) e->getGlobalObject()->getProperty(rawTarget, &rawObj);
  if (boundTarget != nullptr) e->getGlobalObject()->getProperty(boundTarget, &boundObj);
  se::ValueArray rawArgs{rawObj};
  se::ValueArray boundArgs{boundObj};
  se::Value out;
  std::vector<double> rawNs;
  std::vector<double> boundNs;
  std::vector<double> ratios;
  auto timeLoop = [&](se::Value& f, se::ValueArray& args) {
    const auto t0 = std::chrono::steady_clock::now();
    f.toObject()->call(args, nullptr, &out);
    if (collect) e->garbageCollect();
    const auto t1 = std::chrono::steady_clock::now();
    *sink += out.isNumber() ? out.toDouble() : 0;
    if (afterLoop != nullptr) afterLoop();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kScriptLoopCalls;
  };
  for (auto _ : state) {
    const double r = timeLoop(rawFn, rawArgs);
    const double b = timeLoop(boundFn, boundArgs);
    rawNs.push_back(r);
    boundNs.push_back(b);
    ratios.push_back(b / r);
  }
  reportPairedMedians(state, rawNs, boundNs, ratios);
  state.SetItemsProcessed(state.iterations() * kScriptLoopCalls * 2);
}

}  // namespace qn::bench
