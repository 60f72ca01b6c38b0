#pragma once
// The script heap's limit. When the collector cannot get the heap under it, the running script is
// stopped and reported instead of the process dying: the engine lends the heap room to unwind in, tells
// the host, and the per-frame report (handlePromiseExceptions) hands the error to the exception callbacks.
#include <cstddef>

namespace v8 {
class Isolate;
}

namespace se {

// The limit in bytes for engines started later; 0: V8's own, from the memory size.
void setHeapLimit(size_t bytes);
size_t getHeapLimit();

// Told once per engine when its heap reached the limit, with the limit in bytes. It runs on the engine's
// thread inside the collector: it may record the fact and post work, never call into script.
using HeapLimitHandler = void (*)(size_t limitBytes);
void setHeapLimitHandler(HeapLimitHandler handler);

namespace internal {
// Called by the engine for each new isolate.
void watchHeapLimit(v8::Isolate* isolate);
// True once after the limit was reached (the per-frame report then calls the exception callbacks).
bool takeHeapLimitReport();
}  // namespace internal

}  // namespace se
