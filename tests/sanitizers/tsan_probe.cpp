// A native function that a script calls and a thread of ours both write the same variables. With `race`
// nothing orders the writes: real data races, each found while the script-called function writes, so the
// reported stack runs through libnode's own frames below the function. With `ordered` a mutex orders them:
// nothing to report. The suppressions test (suppressions_test.cpp) runs both under the project's
// suppression file.
//
// With `copy` the thread writes the bytes of an external array buffer while the script copies them
// (`slice`): the script's side of the race is V8's own copy, a libc call made by libnode, so a suppression of
// what that library calls would hide it.
//
// The thread sanitizer misses a single such race now and then (in a few runs out of a hundred), so the
// probe races kRounds variables one after the other: a round the tool misses is followed by one it reports.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <v8-array-buffer.h>
#include <v8-isolate.h>

#include "bindings/jswrapper/SeApi.h"

namespace {

constexpr int kRounds = 16;
struct alignas(64) Round {
  int shared{0};
  // The script's call is waiting for the thread's write, and the thread's write is done. Relaxed, as the
  // flag below: they give each side its turn without ordering the writes for the thread sanitizer (only
  // acquire and release operations do). The thread writes only once the call waits: the tool forgets old
  // accesses when much happens in between (as the engine's start-up), and the race would go unseen.
  std::atomic<bool> scriptWaits{false};
  std::atomic<bool> threadWrote{false};
  unsigned char bytes[4096]{};  // the external array buffer's backing store in `copy`
};
Round gRounds[kRounds];
std::atomic<bool> gScriptDone{false};  // the script ran (or failed): the thread stops waiting
bool gOrdered = false;
bool gCopy = false;
std::mutex gOrder;
int gCalls = 0;

void writeShared(int round, int value) {
  if (gOrdered) {
    std::lock_guard<std::mutex> lock(gOrder);
    gRounds[round].shared = value;
  } else {
    gRounds[round].shared = value;
  }
}

void threadWrite() {
  for (int i = 0; i < kRounds; ++i) {
    while (!gRounds[i].scriptWaits.load(std::memory_order_relaxed)) {
      if (gScriptDone.load(std::memory_order_relaxed)) return;
      std::this_thread::yield();
    }
    if (gCopy) {
      std::memset(gRounds[i].bytes, 2, sizeof gRounds[i].bytes);
    } else {
      writeShared(i, 2);
    }
    gRounds[i].threadWrote.store(true, std::memory_order_relaxed);
  }
  while (!gScriptDone.load(std::memory_order_relaxed)) std::this_thread::yield();
}

// The round a script call names (its one argument), or -1.
int roundOf(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  const int round = args.Length() == 1 ? args[0]->Int32Value(isolate->GetCurrentContext()).FromMaybe(-1) : -1;
  return round >= 0 && round < kRounds ? round : -1;
}

// scriptCalledWrite(round): lets the thread write that round's variable, waits for it, then writes it too.
void scriptCalledWrite(const v8::FunctionCallbackInfo<v8::Value>& args) {
  const int round = roundOf(args);
  if (round < 0) return;
  gRounds[round].scriptWaits.store(true, std::memory_order_relaxed);
  while (!gRounds[round].threadWrote.load(std::memory_order_relaxed)) std::this_thread::yield();
  writeShared(round, 1);
  ++gCalls;
}

// sharedBytes(round): an array buffer over that round's bytes, which stay ours (no deleter frees them).
void sharedBytes(const v8::FunctionCallbackInfo<v8::Value>& args) {
  const int round = roundOf(args);
  if (round < 0) return;
  auto store = v8::ArrayBuffer::NewBackingStore(
      gRounds[round].bytes, sizeof gRounds[round].bytes, [](void*, size_t, void*) {}, nullptr);
  args.GetReturnValue().Set(v8::ArrayBuffer::New(args.GetIsolate(), std::move(store)));
}

// letThreadWrite(round): lets the thread write that round's bytes and waits until it has.
void letThreadWrite(const v8::FunctionCallbackInfo<v8::Value>& args) {
  const int round = roundOf(args);
  if (round < 0) return;
  gRounds[round].scriptWaits.store(true, std::memory_order_relaxed);
  while (!gRounds[round].threadWrote.load(std::memory_order_relaxed)) std::this_thread::yield();
  ++gCalls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "race") != 0 && std::strcmp(argv[1], "ordered") != 0 &&
                    std::strcmp(argv[1], "copy") != 0)) {
    std::fprintf(stderr, "usage: %s race|ordered|copy\n", argv[0]);
    return 2;
  }
  gOrdered = std::strcmp(argv[1], "ordered") == 0;
  gCopy = std::strcmp(argv[1], "copy") == 0;
  std::thread writer(threadWrite);
  auto* engine = new se::ScriptEngine();
  engine->addRegisterCallback([](se::Object* global) {
    return global->defineFunction("scriptCalledWrite", scriptCalledWrite) &&
           global->defineFunction("sharedBytes", sharedBytes) &&
           global->defineFunction("letThreadWrite", letThreadWrite);
  });
  // In `copy` every round's copy must hold the thread's bytes: the script copies only after the write.
  const char* code = gCopy ? "var ok = 0;\n"
                             "for (var i = 0; i < 16; ++i) {\n"
                             "  var b = sharedBytes(i); letThreadWrite(i);\n"
                             "  var c = new Uint8Array(b.slice(0));\n"
                             "  if (c[0] === 2 && c[4095] === 2) ++ok;\n"
                             "}\n"
                             "ok === 16 ? 'done' : 'copies wrong: ' + ok"
                           : "for (var i = 0; i < 16; ++i) scriptCalledWrite(i); 'done'";
  se::Value result;
  const bool ran = engine->start() &&
                   engine->evalString(code, static_cast<uint32_t>(std::strlen(code)), &result, "probe.js") &&
                   result.isString() && result.toString() == "done";
  gScriptDone.store(true, std::memory_order_relaxed);
  writer.join();
  engine->cleanup();
  se::ScriptEngine::destroyInstance();
  std::printf("probe %s: %d of %d script calls wrote\n", argv[1], gCalls, kRounds);
  return ran && gCalls == kRounds ? 0 : 1;
}
