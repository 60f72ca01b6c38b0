#include "bindings/jswrapper/v8/HeapLimit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <v8-debug.h>
#include <v8-isolate.h>
#include <v8-local-handle.h>
#include <v8-statistics.h>

#include "bindings/jswrapper/State.h"

namespace se {

namespace {
size_t gLimit = 0;
HeapLimitHandler gHandler = nullptr;
bool gStopping = false;       // a stop was asked for and not yet settled
bool gReportPending = false;  // settled stops not yet handed to the exception callbacks
size_t gYoungLargeSpace = SIZE_MAX;  // the index of the young generation's large-object space
bool gTearingDown = false;           // the engine is going: its scripts have run

// The heap reached its limit: the stop begins, once until it is settled. With `terminate` the running
// script is stopped (it ends at its next check); without, the script that went over has returned already.
void beginStop(v8::Isolate* isolate, size_t initialLimit, bool terminate) {
  if (terminate) isolate->TerminateExecution();
  if (gStopping) return;
  gStopping = true;
  gReportPending = true;  // the exception callbacks may call script: not from inside the collector
  const size_t limit = gLimit > 0 ? gLimit : initialLimit;
  // Counted as a script error when the report goes out (ScriptEngine::handleHeapLimitStop).
  logUncountedWithTag(1, "E/",
                      "[OOM ERROR] The script heap reached its limit of %zu MB: the running script is stopped\n",
                      limit >> 20);
  if (gHandler != nullptr) gHandler(limit);
}

// The collector could not get the heap under its limit: stop the running script and lend the heap room to
// unwind in. Every call until the stop is settled lends from what the heap holds now, as often as the
// unwinding needs: V8 ends the process when the heap is still over the limit after this returns. An
// allocation larger than the loan (one growth of a large table, one large string), or a native loop that
// the stop cannot reach and that keeps allocating (a fill of a huge sparse array), is not given more: V8
// then calls its out-of-memory handler, where the stop ends instead (takeHeapLimitStop).
size_t nearHeapLimit(void* data, size_t currentLimit, size_t initialLimit) {
  auto* isolate = static_cast<v8::Isolate*>(data);
  if (isolate == nullptr) return currentLimit;
  v8::HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  const size_t heap = std::max(stats.total_heap_size(), stats.used_heap_size());
  // V8 asks here also as its last resort when the system refused it memory: a heap far below its limit has
  // not reached it (the largest growth, a table's doubling, comes at a third of the limit). Its
  // out-of-memory handler says what happened.
  if (!gStopping && heap < currentLimit / 4) return currentLimit;
  // While the engine goes, collections of what the scripts held come one after another near the limit:
  // no script runs to be stopped.
  if (!gTearingDown) beginStop(isolate, initialLimit, true);
  return std::max(currentLimit, heap) + std::max<size_t>(initialLimit / 4, size_t{8} << 20);
}

// The young generation takes its first large object whatever its size (a 256 MB string under a 16 MB
// limit): the limit is only measured when the object moves to the old generation, at a collection that
// may never come. So the heap is measured here too, whichever comes first after such an object is made:
// the start of a collection (the script that made it is stopped) or the return of the outermost script
// call (that script went over).
bool overLimitByAYoungLargeObject(v8::Isolate* isolate) {
  if (gLimit == 0 || gStopping || gTearingDown || gYoungLargeSpace == SIZE_MAX) return false;
  v8::HeapSpaceStatistics young;
  if (!isolate->GetHeapSpaceStatistics(&young, gYoungLargeSpace) || young.space_used_size() == 0) return false;
  v8::HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  return stats.used_heap_size() > stats.heap_size_limit();
}

void beforeCollection(v8::Isolate* isolate, v8::GCType, v8::GCCallbackFlags) {
  if (overLimitByAYoungLargeObject(isolate)) beginStop(isolate, gLimit, true);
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

namespace {
// A host's stop (a time-out, a signal) not yet lifted. Asked for and lifted under the lock, so a stop asked
// for while the last one is lifted is never lifted with it unseen.
std::mutex gStopMutex;
std::atomic<bool> gStopAsked{false};
uint64_t gLiftedStops = 0;  // engine thread

// Whatever stopped the script has done its work once it has returned. A termination left behind (V8 keeps
// the one that ended a microtask checkpoint, and one asked for again while the script unwound) would stop
// every later script at its first step: the error callbacks, the next frame, the close handler.
void liftStop(v8::Isolate* isolate) {
  if (!gStopAsked.load() && !gStopping) return;  // every outermost call comes here: no lock for nothing
  std::lock_guard<std::mutex> lock(gStopMutex);
  if (isolate->IsExecutionTerminating()) ++gLiftedStops;
  isolate->CancelTerminateExecution();
  gStopAsked = false;
}

// The outermost script call has returned, its microtask checkpoint run.
void afterOutermostCall(v8::Isolate* isolate) {
  liftStop(isolate);
  if (!overLimitByAYoungLargeObject(isolate)) return;
  beginStop(isolate, gLimit, false);
  // Collected now, outside script: what is kept moves to the old generation (within the stop's loan) and
  // the rest goes, so the same object does not count as going over again.
  isolate->LowMemoryNotification();
}
}  // namespace

void stopRunningScript(v8::Isolate* isolate) {
  if (isolate == nullptr) return;
  std::lock_guard<std::mutex> lock(gStopMutex);
  gStopAsked = true;
  isolate->TerminateExecution();
}

namespace internal {
void watchHeapLimit(v8::Isolate* isolate) {
  gStopping = false;
  gReportPending = false;
  gStopAsked = false;
  gTearingDown = false;
  gYoungLargeSpace = SIZE_MAX;
  for (size_t i = 0; i < isolate->NumberOfHeapSpaces(); ++i) {
    v8::HeapSpaceStatistics space;
    if (isolate->GetHeapSpaceStatistics(&space, i) &&
        std::string(space.space_name()) == "new_large_object_space") {
      gYoungLargeSpace = i;
    }
  }
  isolate->AddNearHeapLimitCallback(nearHeapLimit, isolate);
  isolate->AddGCPrologueCallback(beforeCollection);
  isolate->AddCallCompletedCallback(afterOutermostCall);
  // Once a script lets go of what it held, the limit it was stopped at holds again.
  isolate->AutomaticallyRestoreInitialHeapLimit();
}

bool settleHeapLimitStop(v8::Isolate* isolate) {
  // A close asked for from script comes here with that script still on the stack: a stop lifted now would
  // let a stopped script go on. Its own return lifts it, and the report waits for the next time.
  {
    v8::HandleScope scope(isolate);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(isolate, 1);
    if (!stack.IsEmpty() && stack->GetFrameCount() > 0) return false;
  }
  // What the stopped script left is collected while the stop still lends for it (what it kept moves to the
  // old generation within the loan): its leftovers are not a new stop.
  if (gStopping) isolate->LowMemoryNotification();
  // Between scripts: also a stop asked for while no script ran, which no returning call lifted. A heap
  // stop lends from what the heap holds until here.
  liftStop(isolate);
  gStopping = false;
  const bool pending = gReportPending;
  gReportPending = false;
  return pending;
}

void heapLimitTearDown() { gTearingDown = true; }

uint64_t liftedStops() { return gLiftedStops; }

bool takeHeapLimitStop(v8::Isolate* isolate) {
  if (!gStopping) return false;
  liftStop(isolate);
  gStopping = false;
  gReportPending = false;
  return true;
}
}  // namespace internal

}  // namespace se
