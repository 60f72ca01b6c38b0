#pragma once
// The script heap's limit. When the collector cannot get the heap under it, the running script is
// stopped and reported instead of the process dying: the engine lends the heap the room the pending
// request and the unwinding need, tells the host, and once the script has returned
// (ScriptEngine::handleHeapLimitStop, from the per-frame report and the close) hands the error to the
// exception callbacks.
#include <cstddef>
#include <cstdint>

namespace v8 {
class Isolate;
}

namespace se {

// The limit in bytes for engines started later; 0: V8's own, from the memory size.
void setHeapLimit(size_t bytes);
size_t getHeapLimit();

// Told at each stop, when the heap reached the limit, with the limit in bytes. It runs on the engine's
// thread inside the collector: it may record the fact and post work, never call into script.
using HeapLimitHandler = void (*)(size_t limitBytes);
void setHeapLimitHandler(HeapLimitHandler handler);

// Told when the engine could not get memory at all: V8 cannot go on, and the process ends when the handler
// returns. The host says so and ends the process its way. atHeapLimit: the memory was the heap limit's, asked
// for by the script a stop had stopped and not reached yet (an allocation larger than the loan); the stop
// has been reported, and on this thread (the engine's) script may still run on top of the stopped one: the
// close handler. Otherwise the system refused the memory (below the limit), on any thread.
using OutOfMemoryHandler = void (*)(bool atHeapLimit);
void setOutOfMemoryHandler(OutOfMemoryHandler handler);
OutOfMemoryHandler getOutOfMemoryHandler();

// Stops the script running on the engine's thread; any thread may call it (a host's time-out or signal). The
// script ends at its next check, and once it has returned (from whatever native call or microtask checkpoint
// it ran in) script runs again: the error callbacks, the next frame, the close handler.
void stopRunningScript(v8::Isolate* isolate);

namespace internal {
// Called by the engine for each new isolate.
void watchHeapLimit(v8::Isolate* isolate);
// Between scripts, after the stopped script returned: lets script run again (also after a host's stop) and
// answers true once per heap-limit stop (the caller then calls the exception callbacks).
bool settleHeapLimitStop(v8::Isolate* isolate);
// How many stops a returning outermost call has lifted: a caller that compares the count before and after
// its call knows the call was stopped (its TryCatch no longer says so once the stop is lifted).
uint64_t liftedStops();
// The engine is being torn down, its last stop reported: the heap is lent what it needs, and nothing more
// is a stop.
void heapLimitTearDown();
// On the engine's thread, outside the collector, when V8 could not get the memory a stopped script asked
// for and will end the process: true when a heap-limit stop is under way, which is then settled on top of
// the stopped script (it never resumes), so that script may run again before the end.
bool takeHeapLimitStop(v8::Isolate* isolate);
}  // namespace internal

}  // namespace se
