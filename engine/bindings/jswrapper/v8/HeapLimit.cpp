#include "bindings/jswrapper/v8/HeapLimit.h"

#include <algorithm>

#include <v8-isolate.h>

#include "bindings/jswrapper/State.h"

namespace se {

namespace {
size_t gLimit = 0;
HeapLimitHandler gHandler = nullptr;
int gRaises = 0;
bool gReportPending = false;

// The collector could not get the heap under its limit: stop the running script (it ends at its next
// check) and lend the heap room to unwind in. What the script still holds stays, so a script that goes
// on allocating comes back here; after a few loans the limit stands and V8's out-of-memory end follows.
size_t nearHeapLimit(void* data, size_t currentLimit, size_t initialLimit) {
  constexpr int kRaises = 4;
  auto* isolate = static_cast<v8::Isolate*>(data);
  if (isolate == nullptr || gRaises >= kRaises) return currentLimit;
  isolate->TerminateExecution();
  if (gRaises++ == 0) {
    const size_t limit = gLimit > 0 ? gLimit : initialLimit;
    // Counted as a script error when the report goes out (ScriptEngine::handlePromiseExceptions).
    logUncountedWithTag(1, "E/",
                        "[OOM ERROR] The script heap reached its limit of %zu MB: the running script is stopped\n",
                        limit >> 20);
    gReportPending = true;  // the exception callbacks may call script: not from inside the collector
    if (gHandler != nullptr) gHandler(limit);
  }
  return currentLimit + std::max<size_t>(initialLimit / 4, size_t{8} << 20);
}
}  // namespace

void setHeapLimit(size_t bytes) { gLimit = bytes; }
size_t getHeapLimit() { return gLimit; }
void setHeapLimitHandler(HeapLimitHandler handler) { gHandler = handler; }

namespace internal {
void watchHeapLimit(v8::Isolate* isolate) {
  gRaises = 0;
  gReportPending = false;
  isolate->AddNearHeapLimitCallback(nearHeapLimit, isolate);
}

bool takeHeapLimitReport() {
  const bool pending = gReportPending;
  gReportPending = false;
  return pending;
}
}  // namespace internal

}  // namespace se
