#pragma once
// The timed body the binding benchmarks share: one call of a script loop function (each loop makes
// kScriptLoopCalls member calls) on a target global, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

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

}  // namespace qn::bench
