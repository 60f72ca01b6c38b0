#include "bindings/jswrapper/v8/HeapLimit.h"

#include <algorithm>
#include <atomic>

#include <v8-isolate.h>
#include <v8-statistics.h>

#include "bindings/jswrapper/State.h"

namespace se {

namespace {
size_t gLimit = 0;
HeapLimitHandler gHandler = nullptr;
bool gStopping = false;       // a stop was asked for and not yet settled
bool gReportPending = false;  // settled stops not yet handed to the exception callbacks

// The collector could not get the heap under its limit: stop the running script (it ends at its next
// check) and lend the heap room to unwind in. The request that brought the collector here may be far
// larger than any fixed loan (one growth of a large array's store is half as large again as the array),
// and V8 ends the process when the heap is still over the limit after this returns: so every call until
// the stop is settled lends from what the heap holds now, as often as the unwinding needs. The script
// stops at its next check; what it still holds stays, with room on top for the close handler.
size_t nearHeapLimit(void* data, size_t currentLimit, size_t initialLimit) {
  auto* isolate = static_cast<v8::Isolate*>(data);
  if (isolate == nullptr) return currentLimit;
  isolate->TerminateExecution();
  if (!gStopping) {
    gStopping = true;
    gReportPending = true;  // the exception callbacks may call script: not from inside the collector
    const size_t limit = gLimit > 0 ? gLimit : initialLimit;
    // Counted as a script error when the report goes out (ScriptEngine::handleHeapLimitStop).
    logUncountedWithTag(1, "E/",
                        "[OOM ERROR] The script heap reached its limit of %zu MB: the running script is stopped\n",
                        limit >> 20);
    if (gHandler != nullptr) gHandler(limit);
  }
  v8::HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  const size_t held = std::max({currentLimit, stats.total_heap_size(), stats.used_heap_size()});
  return held + std::max<size_t>(initialLimit / 4, size_t{8} << 20);
}
}  // namespace

void setHeapLimit(size_t bytes) { gLimit = bytes; }
size_t getHeapLimit() { return gLimit; }
void setHeapLimitHandler(HeapLimitHandler handler) { gHandler = handler; }

namespace {
std::atomic<OutOfMemoryHandler> gOutOfMemoryHandler{nullptr};
}
void setOutOfMemoryHandler(OutOfMemoryHandler handler) { gOutOfMemoryHandler = handler; }
OutOfMemoryHandler getOutOfMemoryHandler() { return gOutOfMemoryHandler; }

namespace internal {
void watchHeapLimit(v8::Isolate* isolate) {
  gStopping = false;
  gReportPending = false;
  isolate->AddNearHeapLimitCallback(nearHeapLimit, isolate);
  // Once a script lets go of what it held, the limit it was stopped at holds again.
  isolate->AutomaticallyRestoreInitialHeapLimit();
}

bool settleHeapLimitStop(v8::Isolate* isolate) {
  if (gStopping) {
    // The stopped script has returned. A termination asked for again while it unwound, or one a promise
    // reaction's stop left behind, would stop the next script at its first step: the error callbacks and
    // the close handler among them.
    isolate->CancelTerminateExecution();
    gStopping = false;
  }
  const bool pending = gReportPending;
  gReportPending = false;
  return pending;
}
}  // namespace internal

}  // namespace se
