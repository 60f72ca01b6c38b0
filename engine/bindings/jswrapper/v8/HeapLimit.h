#pragma once
// The script heap's limit. When the collector cannot get the heap under it, the running script is
// stopped and reported instead of the process dying: the engine lends the heap the room the pending
// request and the unwinding need, tells the host, and once the script has returned
// (ScriptEngine::handleHeapLimitStop, from the per-frame report and the close) hands the error to the
// exception callbacks.
#include <cstddef>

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

// Told when the engine could not get memory at all (the system refused it before the limit): V8 cannot
// go on, and the process ends when the handler returns. The host says so and ends the process its way.
using OutOfMemoryHandler = void (*)();
void setOutOfMemoryHandler(OutOfMemoryHandler handler);
OutOfMemoryHandler getOutOfMemoryHandler();

namespace internal {
// Called by the engine for each new isolate.
void watchHeapLimit(v8::Isolate* isolate);
// Between scripts, after the stopped script returned: lets script run again and answers true once per
// stop (the caller then calls the exception callbacks).
bool settleHeapLimitStop(v8::Isolate* isolate);
}  // namespace internal

}  // namespace se
