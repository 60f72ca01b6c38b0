// The graphics module's record hot paths, each against a raw engine callback (a V8 FunctionTemplate) doing
// the same work in the same process, with a plain script object's property access beside them:
//   - `Size.x` get and set;
//   - `Color.copy` from a plain object (four properties read and converted, the record assigned);
//   - `DrawInfo.vertexOffset` (the signed field) get and set.
// Each iteration runs a script loop of kCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_gfx_auto.h"

namespace {

// Registers hand-written V8 classes next to the bound gfx module in one script engine and times
// the same script loops over both, and over plain objects. Each raw constructor hangs a native
// record on internal field 0 of the new object, and the raw callbacks get it back through rawSelf.
// engine() builds the engine on first use; registration has to come before its set-up script,
// which constructs both kinds of target. The benchmarks then only pair the name of a script loop
// with the name of a target, and they share the script globals and gSink.
constexpr int kCalls = qn::bench::kScriptLoopCalls;
double gSink = 0;

// Gets the native record behind the receiver of a callback. T must be the type the matching
// constructor stored, because every raw class has the same single field and nothing in it tells
// the types apart.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The accessors sit on the prototype, but This() is the object the script named, such as
  // rawSize, and that object holds the pointer.
  v8::Local<v8::Object> self = info.This();
  // Reading an internal field that an object lacks is a fatal error in V8, so the count is tested
  // first. The callbacks take nullptr as a reason to return without acting.
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

void rawSizeNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Slot 0 is the one rawSelf reads, so the two indexes must agree.
  info.This()->SetAlignedPointerInInternalField(0, new qn::gfx::Size());  // kept for the process
}
void rawXGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* s = rawSelf<qn::gfx::Size>(info);
  // The cast picks the double overload of Set. Without a record the return value stays unset,
  // which script sees as undefined.
  if (s != nullptr) info.GetReturnValue().Set(static_cast<double>(s->x));
}
void rawXSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* s = rawSelf<qn::gfx::Size>(info);
  if (s == nullptr || info.Length() < 1) return;
  // Uint32Value follows the script ToUint32 rule: 2.7 converts to 2 and -1 to 4294967295. A
  // conversion that throws gives 0.
  s->x = info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

void rawDrawNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::gfx::DrawInfo());
}
void rawOffsetGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* d = rawSelf<qn::gfx::DrawInfo>(info);
  if (d != nullptr) info.GetReturnValue().Set(static_cast<double>(d->vertexOffset));
}
void rawOffsetSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* d = rawSelf<qn::gfx::DrawInfo>(info);
  if (d == nullptr || info.Length() < 1) return;
  // The conversion is signed because loopOffsetSet assigns negative numbers: for i = 5 script
  // passes -5 and Int32Value gives -5, where the unsigned conversion would give 4294967291.
  d->vertexOffset = info[0]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

void rawColorNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::gfx::Color());
}
// The same work as the binding's copy: each property read by name, skipped when undefined or null,
// converted to a float, the record assigned, this returned.
void rawColorCopy(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* c = rawSelf<qn::gfx::Color>(info);
  // With anything but exactly one object argument the record stays as it was and script gets
  // undefined, not this.
  if (c == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> src = info[0].As<v8::Object>();
  // Eternal handles last as long as the isolate, so the names are made once. As statics they tie
  // this callback to a single isolate, which holds while engine() makes the only one.
  static v8::Eternal<v8::String> names[4];
  static const char* const texts[4] = {"x", "y", "z", "w"};
  // The values gather in tmp and reach the target in one assignment. A skipped property therefore
  // ends up with the default of Color, not with the target's earlier value.
  qn::gfx::Color tmp;
  // The index i ties names, texts and fields together, so the three arrays must keep the same
  // order.
  float* fields[4] = {&tmp.x, &tmp.y, &tmp.z, &tmp.w};
  for (int i = 0; i < 4; ++i) {
    if (names[i].IsEmpty()) names[i].Set(isolate, v8::String::NewFromUtf8(isolate, texts[i], v8::NewStringType::kInternalized).ToLocalChecked());
    v8::Local<v8::Value> v;
    // Get gives an empty handle when a property getter throws, and that is skipped too. For {x:
    // 0.25, w: 1} only tmp.x and tmp.w are written.
    if (!src->Get(ctx, names[i].Get(isolate)).ToLocal(&v) || v->IsNullOrUndefined()) continue;
    *fields[i] = static_cast<float>(v->NumberValue(ctx).FromMaybe(0));
  }
  *c = tmp;
  info.GetReturnValue().Set(info.This());
}

// Builds each class in the same order: template, field count, prototype members, then GetFunction.
// V8 does not allow a template to be changed once a function has been made from it, so new members
// belong before that call.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  // The local handles below end with this scope; the classes outlive it because the global object
  // refers to them.
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> size = v8::FunctionTemplate::New(isolate, rawSizeNew);
  // Reserves the slot that the constructor fills and rawSelf counts.
  size->InstanceTemplate()->SetInternalFieldCount(1);
  size->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "x"),
                                                 v8::FunctionTemplate::New(isolate, rawXGet),
                                                 v8::FunctionTemplate::New(isolate, rawXSet));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawSize"), size->GetFunction(ctx).ToLocalChecked())
      .Check();
  v8::Local<v8::FunctionTemplate> draw = v8::FunctionTemplate::New(isolate, rawDrawNew);
  draw->InstanceTemplate()->SetInternalFieldCount(1);
  draw->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "vertexOffset"),
                                                 v8::FunctionTemplate::New(isolate, rawOffsetGet),
                                                 v8::FunctionTemplate::New(isolate, rawOffsetSet));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawDraw"), draw->GetFunction(ctx).ToLocalChecked())
      .Check();
  v8::Local<v8::FunctionTemplate> color = v8::FunctionTemplate::New(isolate, rawColorNew);
  color->InstanceTemplate()->SetInternalFieldCount(1);
  color->PrototypeTemplate()->Set(isolate, "copy", v8::FunctionTemplate::New(isolate, rawColorCopy));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawColor"), color->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

// The lambda initialises a function static, so it runs once and every benchmark shares one engine.
// Values left by a set loop are still there for a later get loop.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // All targets of a kind use the same property names, so one loop function serves them all, and
    // V8's inline cache at its property access is shared between the sides. After loopSet x is
    // 999, so loopGet returns 999000.
    eng->evalString(
        "var boundSize = new gfx.Size(), rawSize = new RawSize(), plainSize = {x: 0, y: 0, z: 0};"
        "var boundColor = new gfx.Color(), rawColor = new RawColor();"
        "var plainColor = {copy: function(s) { this.x = s.x; this.y = s.y; this.z = s.z; this.w = s.w; return this; }};"
        "var source = {x: 0.25, y: 0.5, z: 0.75, w: 1};"
        "var boundDraw = new gfx.DrawInfo(), rawDraw = new RawDraw(), plainDraw = {vertexOffset: 0};"
        "function loopOffsetGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.vertexOffset; return n; }"
        "function loopOffsetSet(o) { for (var i = 0; i < 1000; ++i) o.vertexOffset = -i; }"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.x; return n; }"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o.x = i; }"
        "function loopCopy(o) { for (var i = 0; i < 1000; ++i) o.copy(source); }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  // engine() is evaluated before the runner is entered, so the one-time start-up is not part of
  // the measured loop. The two names must match globals made by the set-up script.
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_SizeXGet_Raw(benchmark::State& s) { runLoop(s, "loopGet", "rawSize"); }
void BM_SizeXGet_Bound(benchmark::State& s) { runLoop(s, "loopGet", "boundSize"); }
void BM_SizeXGet_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plainSize"); }
void BM_SizeXSet_Raw(benchmark::State& s) { runLoop(s, "loopSet", "rawSize"); }
void BM_SizeXSet_Bound(benchmark::State& s) { runLoop(s, "loopSet", "boundSize"); }
void BM_SizeXSet_PlainObject(benchmark::State& s) { runLoop(s, "loopSet", "plainSize"); }
void BM_ColorCopy_Raw(benchmark::State& s) { runLoop(s, "loopCopy", "rawColor"); }
void BM_ColorCopy_Bound(benchmark::State& s) { runLoop(s, "loopCopy", "boundColor"); }
// This side calls a script function that reads and writes four plain properties, so no engine
// callback is involved.
void BM_ColorCopy_PlainObject(benchmark::State& s) { runLoop(s, "loopCopy", "plainColor"); }

void BM_DrawOffsetGet_Raw(benchmark::State& s) { runLoop(s, "loopOffsetGet", "rawDraw"); }
void BM_DrawOffsetGet_Bound(benchmark::State& s) { runLoop(s, "loopOffsetGet", "boundDraw"); }
void BM_DrawOffsetGet_PlainObject(benchmark::State& s) { runLoop(s, "loopOffsetGet", "plainDraw"); }
void BM_DrawOffsetSet_Raw(benchmark::State& s) { runLoop(s, "loopOffsetSet", "rawDraw"); }
void BM_DrawOffsetSet_Bound(benchmark::State& s) { runLoop(s, "loopOffsetSet", "boundDraw"); }
void BM_DrawOffsetSet_PlainObject(benchmark::State& s) { runLoop(s, "loopOffsetSet", "plainDraw"); }

// Paired (raw and bound back to back per iteration; the ratio counter is the figure to judge).
void paired(benchmark::State& state, const char* loop, const char* rawTarget, const char* boundTarget) {
  // The runner takes a loop name for each side; giving it the same one twice leaves the target as
  // the only difference.
  qn::bench::runPairedScriptLoops(state, engine(), loop, rawTarget, loop, boundTarget, &gSink);
}
void BM_Paired_ColorCopy(benchmark::State& s) { paired(s, "loopCopy", "rawColor", "boundColor"); }
void BM_Paired_SizeXGet(benchmark::State& s) { paired(s, "loopGet", "rawSize", "boundSize"); }
void BM_Paired_SizeXSet(benchmark::State& s) { paired(s, "loopSet", "rawSize", "boundSize"); }
void BM_Paired_DrawOffsetGet(benchmark::State& s) { paired(s, "loopOffsetGet", "rawDraw", "boundDraw"); }
void BM_Paired_DrawOffsetSet(benchmark::State& s) { paired(s, "loopOffsetSet", "rawDraw", "boundDraw"); }

// Registration happens during static initialisation, before main, and builds no engine; the first
// benchmark that calls engine() does.
BENCHMARK(BM_DrawOffsetGet_Raw);
BENCHMARK(BM_DrawOffsetGet_Bound);
BENCHMARK(BM_DrawOffsetGet_PlainObject);
BENCHMARK(BM_DrawOffsetSet_Raw);
BENCHMARK(BM_DrawOffsetSet_Bound);
BENCHMARK(BM_DrawOffsetSet_PlainObject);
BENCHMARK(BM_SizeXGet_Raw);
BENCHMARK(BM_SizeXGet_Bound);
BENCHMARK(BM_SizeXGet_PlainObject);
BENCHMARK(BM_SizeXSet_Raw);
BENCHMARK(BM_SizeXSet_Bound);
BENCHMARK(BM_SizeXSet_PlainObject);
BENCHMARK(BM_ColorCopy_Raw);
BENCHMARK(BM_ColorCopy_Bound);
BENCHMARK(BM_ColorCopy_PlainObject);

BENCHMARK(BM_Paired_ColorCopy);
BENCHMARK(BM_Paired_SizeXGet);
BENCHMARK(BM_Paired_SizeXSet);
BENCHMARK(BM_Paired_DrawOffsetGet);
BENCHMARK(BM_Paired_DrawOffsetSet);

}  // namespace

// The macro defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
