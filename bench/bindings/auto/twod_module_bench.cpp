// The 2D renderer and middleware modules' hot members, each against a raw engine callback (a V8
// FunctionTemplate) doing the same work in the same process, with a plain script object's property access
// beside them:
//   - `RenderDrawInfo.vertexOffset` get and set (a field of the draw info's attribute block);
//   - `MiddlewareManager.getVBTypedArray(format, 0)` (the native storage's typed array handed back);
//   - an entity's colour and opacity written per node and frame through its shared buffer (typed views over
//     the attribute block) beside the same written through "EntityAttrLayout" property setters (recorded).
// Each iteration runs a script loop of kScriptLoopCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

#include "../ScriptLoopBench.h"
#include "2d/renderer/RenderDrawInfo.h"
#include "base/Log.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "editor-support/middleware/MiddlewareManager.h"

namespace {

// Both run helpers below pass its address on, so every benchmark in this program shares one
// double.
double gSink = 0;

// Recovers the native pointer that a raw constructor stored in internal field 0 of the receiver.
// The field count is tested first because reading a field that doesn't exist is a fatal V8 error;
// a receiver such as a plain object gives nullptr instead. T must be the type the constructor
// stored.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

void rawDrawInfoNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Slot 0 exists only because rawClass reserved it on the instance template.
  info.This()->SetAlignedPointerInInternalField(0, new qn::RenderDrawInfo());  // kept for the process
}
void rawVertexOffsetGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* d = rawSelf<qn::RenderDrawInfo>(info);
  // With no native object the return value is left unset, so script sees undefined.
  if (d != nullptr) info.GetReturnValue().Set(static_cast<double>(d->getVertexOffset()));
}
void rawVertexOffsetSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* d = rawSelf<qn::RenderDrawInfo>(info);
  if (d == nullptr || info.Length() < 1) return;
  double v = 0;
  // NumberValue applies the script's ToNumber, which can run a valueOf and throw. An empty result
  // then leaves the stored offset as it was.
  if (!info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).To(&v)) return;
  // Going through int64_t first makes integers outside the uint32_t range wrap modulo 2^32: -1
  // becomes 4294967295 and 4294967297 becomes 1. A direct conversion from double would be
  // undefined for them.
  d->setVertexOffset(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

void rawManagerNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Stores the singleton rather than a fresh object, so constructing a RawManager from script
  // creates no second manager.
  info.This()->SetAlignedPointerInInternalField(0, qn::middleware::MiddlewareManager::getInstance());
}
void rawGetVB(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* m = rawSelf<qn::middleware::MiddlewareManager>(info);
  // Demands exactly two int32 arguments, which the loop's (9, 0) satisfies. Any other call returns
  // undefined.
  if (m == nullptr || info.Length() != 2 || !info[0]->IsInt32() || !info[1]->IsInt32()) return;
  se::Object* arr = m->getVBTypedArray(info[0].As<v8::Int32>()->Value(), info[1].As<v8::Int32>()->Value());
  if (arr == nullptr) {
    info.GetReturnValue().SetNull();
  } else {
    // Hands back the JS object that the engine wrapper already holds; no new typed array is built
    // here.
    info.GetReturnValue().Set(arr->getJSObject());
  }
}

// Sets the internal field count before any function is made from the template, so each instance
// has the single slot that rawSelf insists on.
v8::Local<v8::FunctionTemplate> rawClass(v8::Isolate* isolate, v8::FunctionCallback ctor) {
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate, ctor);
  t->InstanceTemplate()->SetInternalFieldCount(1);
  return t;
}

// Runs as a register callback, so an isolate and a current context must already exist. Members go
// on the templates before GetFunction is called, since V8 doesn't allow a template to change once
// it has been instantiated.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  auto str = [&](const char* s) { return v8::String::NewFromUtf8(isolate, s).ToLocalChecked(); };
  v8::Local<v8::FunctionTemplate> drawInfo = rawClass(isolate, rawDrawInfoNew);
  // The accessor sits on the prototype, so reading or writing vertexOffset on an instance ends up
  // in one of these two callbacks.
  drawInfo->PrototypeTemplate()->SetAccessorProperty(str("vertexOffset"),
                                                     v8::FunctionTemplate::New(isolate, rawVertexOffsetGet),
                                                     v8::FunctionTemplate::New(isolate, rawVertexOffsetSet));
  v8::Local<v8::FunctionTemplate> manager = rawClass(isolate, rawManagerNew);
  manager->PrototypeTemplate()->Set(isolate, "getVBTypedArray", v8::FunctionTemplate::New(isolate, rawGetVB));
  // ToLocalChecked and Check abort the process on failure, so the benchmarks can't go on with this
  // global missing.
  global->getJSObject()->Set(ctx, str("RawDrawInfo"), drawInfo->GetFunction(ctx).ToLocalChecked()).Check();
  global->getJSObject()->Set(ctx, str("RawManager"), manager->GetFunction(ctx).ToLocalChecked()).Check();
  return true;
}

se::ScriptEngine* engine() {
  // Built on first use and never freed. The static initialiser runs once, so all benchmarks share
  // one engine and one set of script globals.
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_2d);
    eng->addRegisterCallback(register_all_editor_support);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // Has to follow start(), because the script uses the classes that the callbacks register. The
    // literal 1000 in each loop must agree with kScriptLoopCalls. Raw, bound and plain targets go
    // through the same function object, so its call sites see several object shapes within one
    // run. In the shared-buffer loop f32[0] covers bytes 0 to 3, clear of the colour bytes 4 to 7
    // and of byte 9. Both colour loops make six stores a pass, and i & 255 keeps the red value in
    // a byte: the last pass, 999, stores 231.
    eng->evalString(
        "var boundInfo = new n2d.RenderDrawInfo(), rawInfo = new RawDrawInfo(), plainInfo = {vertexOffset: 0};"
        "function loopOffsetGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.vertexOffset; return n; }"
        "function loopOffsetSet(o) { for (var i = 0; i < 1000; ++i) o.vertexOffset = i; return 0; }"
        "var boundManager = middleware.MiddlewareManager.getInstance(); boundManager.getBufferCount(9);"
        "var rawManager = new RawManager();"
        "var plainManager = {vb: new Float32Array(4), getVBTypedArray: function(f, p) { return this.vb; }};"
        "function loopVB(m) { var n = 0; for (var i = 0; i < 1000; ++i) if (m.getVBTypedArray(9, 0)) ++n; return n; }"
        // One entity per node: its colour and opacity each frame.
        "var entity = new n2d.RenderEntity(0), buf = entity.getEntitySharedBufferForJS();"
        "var u8 = new Uint8Array(buf), f32 = new Float32Array(buf);"
        "function loopColorShared() { for (var i = 0; i < 1000; ++i) {"
        "  u8[4] = i & 255; u8[5] = 128; u8[6] = 64; u8[7] = 255; f32[0] = 0.5; u8[9] = 1; } return u8[4]; }"
        "var layout = new n2d.EntityAttrLayout();"
        "function loopColorSetters() { for (var i = 0; i < 1000; ++i) {"
        "  layout.colorR = i & 255; layout.colorG = 128; layout.colorB = 64; layout.colorA = 255; layout.localOpacity = 0.5;"
        "  layout.colorDirtyBit = 1; } return layout.colorR; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}
// Gives both sides the same loop, so that only the target object differs between them.
void paired(benchmark::State& state, const char* loop, const char* rawTarget, const char* boundTarget) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, rawTarget, loop, boundTarget, &gSink);
}

void BM_VertexOffsetGet_Raw(benchmark::State& s) { runLoop(s, "loopOffsetGet", "rawInfo"); }
void BM_VertexOffsetGet_Bound(benchmark::State& s) { runLoop(s, "loopOffsetGet", "boundInfo"); }
void BM_VertexOffsetGet_PlainObject(benchmark::State& s) { runLoop(s, "loopOffsetGet", "plainInfo"); }
void BM_VertexOffsetSet_Raw(benchmark::State& s) { runLoop(s, "loopOffsetSet", "rawInfo"); }
void BM_VertexOffsetSet_Bound(benchmark::State& s) { runLoop(s, "loopOffsetSet", "boundInfo"); }
void BM_VertexOffsetSet_PlainObject(benchmark::State& s) { runLoop(s, "loopOffsetSet", "plainInfo"); }
void BM_GetVBTypedArray_Raw(benchmark::State& s) { runLoop(s, "loopVB", "rawManager"); }
void BM_GetVBTypedArray_Bound(benchmark::State& s) { runLoop(s, "loopVB", "boundManager"); }
// Here getVBTypedArray is itself a script function returning a stored array, so the loop never
// crosses into native code.
void BM_GetVBTypedArray_PlainObject(benchmark::State& s) { runLoop(s, "loopVB", "plainManager"); }
// The colour loops take no parameter and reach their objects through script globals, hence the
// null target.
void BM_EntityColor_SharedBuffer(benchmark::State& s) { runLoop(s, "loopColorShared", nullptr); }
void BM_EntityColor_PropertySetters(benchmark::State& s) { runLoop(s, "loopColorSetters", nullptr); }

void BM_Paired_VertexOffsetGet(benchmark::State& s) { paired(s, "loopOffsetGet", "rawInfo", "boundInfo"); }
void BM_Paired_VertexOffsetSet(benchmark::State& s) { paired(s, "loopOffsetSet", "rawInfo", "boundInfo"); }
void BM_Paired_GetVBTypedArray(benchmark::State& s) { paired(s, "loopVB", "rawManager", "boundManager"); }

BENCHMARK(BM_VertexOffsetGet_Raw);
BENCHMARK(BM_VertexOffsetGet_Bound);
BENCHMARK(BM_VertexOffsetGet_PlainObject);
BENCHMARK(BM_VertexOffsetSet_Raw);
BENCHMARK(BM_VertexOffsetSet_Bound);
BENCHMARK(BM_VertexOffsetSet_PlainObject);
BENCHMARK(BM_GetVBTypedArray_Raw);
BENCHMARK(BM_GetVBTypedArray_Bound);
BENCHMARK(BM_GetVBTypedArray_PlainObject);
BENCHMARK(BM_EntityColor_SharedBuffer);
BENCHMARK(BM_EntityColor_PropertySetters);
BENCHMARK(BM_Paired_VertexOffsetGet);
BENCHMARK(BM_Paired_VertexOffsetSet);
BENCHMARK(BM_Paired_GetVBTypedArray);

}  // namespace

BENCHMARK_MAIN();
