// The engine-core module's hot paths, each against a raw engine callback (a V8 FunctionTemplate) doing the
// same work in the same process, with a plain script object's property access beside them:
//   - `new Vec3(x, y, z)` with its holder and native-pointer map entry, then collection of the batch;
//   - "QNObject" `name` get and set;
//   - "QNObject" `_destroy`.
// Each iteration runs a script loop of kCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "core/data/Object.h"
#include "math/Vec3.h"

namespace {

// Times script loops that build vectors, read and write a name and call a method, on hand-written
// V8 classes and on the bound ones, with plain objects as a third side except for destroy. The
// first benchmark to need engine() starts it, which registers both kinds of class and evaluates a
// script that defines the targets and loops as globals. Benchmarks then pick a loop and target by
// name, so those strings must match the script. The targets are shared between runs, so state such
// as the last name set carries over.
constexpr int kCalls = qn::bench::kScriptLoopCalls;
double gSink = 0;

// ---- raw anchors ----------------------------------------------------------------------------------

// What the binding keeps per vector: a shared value, a map entry and a weak handle that frees both.
struct RawVec3 {
  // Its address is the key in gRawMap, so the map entry has to go before this pointer is released.
  std::shared_ptr<qn::Vec3> value;
  // Made weak in rawVec3New, so holding it here does not keep the script object alive.
  v8::Global<v8::Object> handle;
};
// Keyed by the vector's address. Equal keys are allowed, so removal must match the holder as well
// as the key.
std::unordered_multimap<void*, RawVec3*> gRawMap;

// Called by V8 once the script object is found dead. The map entry goes first, because the key is
// read through h->value and the map must not be left pointing at a deleted holder. Deleting the
// holder then drops its share of the vector.
void rawVec3Gone(const v8::WeakCallbackInfo<RawVec3>& data) {
  RawVec3* h = data.GetParameter();
  auto range = gRawMap.equal_range(h->value.get());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == h) {
      // Erasing invalidates the iterator, so the loop has to stop here.
      gRawMap.erase(it);
      break;
    }
  }
  // V8 requires a weak callback to reset its handle before it returns.
  h->handle.Reset();
  delete h;
}

// Ties four things together: the vector, its holder, the script object's internal field and the
// map entry. The holder belongs to the script object from here on and is deleted in rawVec3Gone.
void rawVec3New(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // A missing or non-number argument counts as 0, so new RawVec3(5) gives (5, 0, 0).
  auto number = [&](int i) { return info[i]->IsNumber() ? static_cast<float>(info[i].As<v8::Number>()->Value()) : 0.F; };
  auto* h = new RawVec3{std::make_shared<qn::Vec3>(number(0), number(1), number(2)), {}};
  info.This()->SetAlignedPointerInInternalField(0, h);
  gRawMap.emplace(h->value.get(), h);
  h->handle.Reset(isolate, info.This());
  // The handle must be set before it is made weak. kParameter makes V8 pass h itself to the
  // callback.
  h->handle.SetWeak(h, rawVec3Gone, v8::WeakCallbackType::kParameter);
}

// Finds the native object behind a call. A receiver without exactly one internal field, such as a
// plain object, gives null, and the callers then return undefined to the script.
qn::QNObject* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<qn::QNObject*>(self->GetAlignedPointerFromInternalField(0));
}

void rawObjectNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* o = new qn::QNObject("raw");
  o->addRef();  // kept for the process: the anchor measures the members, not the object's life
  info.This()->SetAlignedPointerInInternalField(0, o);
}
void rawNameGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::QNObject* o = rawSelf(info);
  if (o == nullptr) return;
  const std::string& n = o->getName();
  // The explicit length spares a scan for the terminator and keeps embedded NULs. The text is
  // copied into a new script string on each read.
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), n.data(), v8::NewStringType::kNormal, static_cast<int>(n.size()))
          .ToLocalChecked());
}
void rawNameSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::QNObject* o = rawSelf(info);
  // A call without a string argument leaves the name as it was.
  if (o == nullptr || info.Length() < 1 || !info[0]->IsString()) return;
  v8::String::Utf8Value text(info.GetIsolate(), info[0]);
  o->setName(std::string(*text, static_cast<size_t>(text.length())));
}
void rawDestroy(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::QNObject* o = rawSelf(info);
  if (o == nullptr) return;
  info.GetReturnValue().Set(o->_destroy());
}

// Puts RawVec3 and RawObject on the global object, where the script in engine() constructs them by
// those names.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();

  v8::Local<v8::FunctionTemplate> vec = v8::FunctionTemplate::New(isolate, rawVec3New);
  // The one slot that rawVec3New fills. It has to be declared before GetFunction instantiates the
  // template.
  vec->InstanceTemplate()->SetInternalFieldCount(1);
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawVec3"), vec->GetFunction(ctx).ToLocalChecked())
      .Check();

  v8::Local<v8::FunctionTemplate> obj = v8::FunctionTemplate::New(isolate, rawObjectNew);
  obj->InstanceTemplate()->SetInternalFieldCount(1);
  // The accessor sits on the prototype, so o.name reaches rawNameGet or rawNameSet with o as the
  // receiver.
  obj->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "name"),
                                                v8::FunctionTemplate::New(isolate, rawNameGet),
                                                v8::FunctionTemplate::New(isolate, rawNameSet));
  obj->PrototypeTemplate()->Set(isolate, "_destroy", v8::FunctionTemplate::New(isolate, rawDestroy));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawObject"), obj->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

// Builds the engine on first use and returns the same one afterwards. The callbacks are added
// before start, since the script evaluated next needs both jsb and the raw classes.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // The names 'n0' to 'n999' are built up front, so loopSet does not time string concatenation.
    // loopGet and loopDestroy return totals, which gives their calls a used result.
    eng->evalString(
        "var Vec3 = jsb.Vec3;"
        "var bound = new jsb.QNObject('bound'), raw = new RawObject(), plain = {name: 'plain'};"
        "bound._destroy(); raw._destroy();"  // queued once: the loops measure the call itself
        "function loopNewVec3() { for (var i = 0; i < 1000; ++i) new Vec3(i, 2, 3); }"
        "function loopNewRaw() { for (var i = 0; i < 1000; ++i) new RawVec3(i, 2, 3); }"
        "function loopNewPlain() { for (var i = 0; i < 1000; ++i) ({x: i, y: 2, z: 3}); }"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.name.length; return n; }"
        "var names = []; for (var k = 0; k < 1000; ++k) names.push('n' + k);"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o.name = names[i]; }"
        "function loopDestroy(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o._destroy() ? 1 : 0; return n; }");
    return eng;
  }();
  return e;
}

// The loop and target are names of script globals; the constructor loops take no argument and pass
// null. With collect set, the batch's collection is part of the run.
void runLoop(benchmark::State& state, const char* loop, const char* target, bool collect = false) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink, collect);
}

void BM_NewVec3AndCollect_Raw(benchmark::State& s) { runLoop(s, "loopNewRaw", nullptr, true); }
void BM_NewVec3AndCollect_Bound(benchmark::State& s) { runLoop(s, "loopNewVec3", nullptr, true); }
void BM_NewVec3AndCollect_PlainObject(benchmark::State& s) { runLoop(s, "loopNewPlain", nullptr, true); }
void BM_NameGet_Raw(benchmark::State& s) { runLoop(s, "loopGet", "raw"); }
void BM_NameGet_Bound(benchmark::State& s) { runLoop(s, "loopGet", "bound"); }
void BM_NameGet_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plain"); }
void BM_NameSet_Raw(benchmark::State& s) { runLoop(s, "loopSet", "raw"); }
void BM_NameSet_Bound(benchmark::State& s) { runLoop(s, "loopSet", "bound"); }
void BM_NameSet_PlainObject(benchmark::State& s) { runLoop(s, "loopSet", "plain"); }
void BM_Destroy_Raw(benchmark::State& s) { runLoop(s, "loopDestroy", "raw"); }
void BM_Destroy_Bound(benchmark::State& s) { runLoop(s, "loopDestroy", "bound"); }

// Paired (raw and bound back to back per iteration; the ratio counter is the figure to judge).
void paired(benchmark::State& state, const char* rawLoop, const char* rawTarget, const char* boundLoop,
            const char* boundTarget, bool collect = false) {
  qn::bench::runPairedScriptLoops(state, engine(), rawLoop, rawTarget, boundLoop, boundTarget, &gSink, collect);
}
void BM_Paired_NewVec3AndCollect(benchmark::State& s) { paired(s, "loopNewRaw", nullptr, "loopNewVec3", nullptr, true); }
void BM_Paired_NameGet(benchmark::State& s) { paired(s, "loopGet", "raw", "loopGet", "bound"); }
void BM_Paired_NameSet(benchmark::State& s) { paired(s, "loopSet", "raw", "loopSet", "bound"); }
void BM_Paired_Destroy(benchmark::State& s) { paired(s, "loopDestroy", "raw", "loopDestroy", "bound"); }

BENCHMARK(BM_NewVec3AndCollect_Raw);
BENCHMARK(BM_NewVec3AndCollect_Bound);
BENCHMARK(BM_NewVec3AndCollect_PlainObject);
BENCHMARK(BM_NameGet_Raw);
BENCHMARK(BM_NameGet_Bound);
BENCHMARK(BM_NameGet_PlainObject);
BENCHMARK(BM_NameSet_Raw);
BENCHMARK(BM_NameSet_Bound);
BENCHMARK(BM_NameSet_PlainObject);
BENCHMARK(BM_Destroy_Raw);
BENCHMARK(BM_Destroy_Bound);

BENCHMARK(BM_Paired_NewVec3AndCollect);
BENCHMARK(BM_Paired_NameGet);
BENCHMARK(BM_Paired_NameSet);
BENCHMARK(BM_Paired_Destroy);

}  // namespace

BENCHMARK_MAIN();
