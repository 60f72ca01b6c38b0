// The mesh bindings' hot paths, each against a raw engine callback (a V8 FunctionTemplate) doing the same
// work in the same process, with a plain script object beside them:
//   - `Mesh.readAttribute` of 10,000 positions (the engine makes a new Float32Array of 30,000 floats; both
//     sides return that array; collected after every loop);
//   - `Mesh.copyIndices` of 29,994 indices into a Uint16Array (the target attached as a typed view, then
//     filled by the engine);
//   - `IMeshBufferView.offset` get and set.
// Each iteration runs a script loop of kScriptLoopCalls calls; the paired forms time raw and bound loops
// back to back and report the ratio.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>
#include <v8-typed-array.h>

#include "../ScriptLoopBench.h"
#include "3d/assets/Mesh.h"
#include "3d/misc/CreateMesh.h"
#include "RecordingDevice.h"
#include "base/Log.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"

namespace {

// Its address goes to the shared loop runners through runLoop and runPaired, so every benchmark in
// this program reports into one place.
double gSink = 0;
constexpr uint32_t kVertices = 10000;

// Set once by engine() from the script object boundMesh, before any RawMesh is built. The raw and
// the bound side therefore read the very same native mesh, and a difference in time comes from the
// call path and not from the data.
qn::Mesh* gMesh = nullptr;  // kept for the process

// Finds the native object behind the receiver in internal field 0. An object that does not have
// exactly one internal field gives null, and the callbacks then return without touching anything.
// The cast is unchecked, so T must be the type that the class's own constructor callback stored.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// Creates no mesh: each RawMesh borrows gMesh. The pointer is read at construction, so script may
// call new RawMesh() only after engine() has set gMesh.
void rawMeshNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, gMesh);
}
// Does by hand what a binding does: unwrap the receiver, convert two arguments, call the native
// method, hand back the array it made. A wrong receiver or argument count leaves the return value
// undefined.
void rawReadAttribute(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* m = rawSelf<qn::Mesh>(info);
  if (m == nullptr || info.Length() != 2) return;
  v8::Isolate* isolate = info.GetIsolate();
  // A conversion that throws falls back to primitive 0.
  const int32_t primitive = info[0]->Int32Value(isolate->GetCurrentContext()).FromMaybe(0);
  v8::String::Utf8Value name(isolate, info[1]);
  // The length is passed along with the pointer, so a name with an embedded NUL would not be cut
  // short.
  const qn::TypedArray out = m->readAttribute(static_cast<uint32_t>(primitive), std::string(*name, name.length()));
  // The result is a variant over element types, and only the float alternative is answered here.
  // That is enough for 'a_position', the one attribute the loops ask for.
  if (const auto* f = std::get_if<qn::TypedArrayTemp<float>>(&out)) {
    // Returns the script array that the engine already made, so no floats are copied on the way
    // out.
    if (f->getScriptTypedArray() != nullptr) info.GetReturnValue().Set(f->getScriptTypedArray()->getJSObject());
  }
}
// Wraps the caller's array as a typed view, lets the mesh fill it in place and returns the mesh's
// own success value. Only a Uint16Array is accepted, because the view below is fixed to the
// uint16_t alternative.
void rawCopyIndices(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* m = rawSelf<qn::Mesh>(info);
  if (m == nullptr || info.Length() != 2 || !info[1]->IsUint16Array()) return;
  v8::Isolate* isolate = info.GetIsolate();
  const int32_t primitive = info[0]->Int32Value(isolate->GetCurrentContext()).FromMaybe(0);
  // Makes a wrapper around the existing script array. The index memory stays the caller's, which
  // is how the results reach script.
  se::Object* target = se::Object::createWithHandle(nullptr, info[1].As<v8::Object>());
  qn::TypedArray view;
  view.emplace<qn::TypedArrayTemp<uint16_t>>().setScriptTypedArray(target);
  // Gives up the reference that came with creating the wrapper. This has to follow
  // setScriptTypedArray, since from here on the view is what must keep the wrapper alive through
  // copyIndices.
  target->decRef();
  info.GetReturnValue().Set(m->copyIndices(static_cast<uint32_t>(primitive), view));
}

// Every construction allocates its own native view. The setup script builds just one, so a single
// object stays allocated.
void rawViewNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::IMeshBufferView());  // kept for the process
}
void rawOffsetGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* v = rawSelf<qn::IMeshBufferView>(info);
  if (v != nullptr) info.GetReturnValue().Set(v->offset);
}
// Converts with ToUint32 and writes the field directly. A call without an argument changes
// nothing, and a conversion that throws stores 0.
void rawOffsetSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* v = rawSelf<qn::IMeshBufferView>(info);
  if (v == nullptr || info.Length() < 1) return;
  v->offset = info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// Publishes one raw class as a global constructor: methods and an optional accessor go on the
// prototype, and ctor fills the instance's internal field. Pass a null accessor for a class
// without one; get and set are then ignored.
void defineClass(v8::Isolate* isolate, v8::Local<v8::Context> ctx, se::Object* global, const char* name,
                 v8::FunctionCallback ctor, const std::vector<std::pair<const char*, v8::FunctionCallback>>& methods,
                 const char* accessor, v8::FunctionCallback get, v8::FunctionCallback set) {
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate, ctor);
  // Must stay 1, since rawSelf rejects a receiver with any other count, and the constructors write
  // field 0.
  t->InstanceTemplate()->SetInternalFieldCount(1);
  for (const auto& m : methods) {
    t->PrototypeTemplate()->Set(isolate, m.first, v8::FunctionTemplate::New(isolate, m.second));
  }
  if (accessor != nullptr) {
    t->PrototypeTemplate()->SetAccessorProperty(
        v8::String::NewFromUtf8(isolate, accessor, v8::NewStringType::kInternalized).ToLocalChecked(),
        v8::FunctionTemplate::New(isolate, get), v8::FunctionTemplate::New(isolate, set));
  }
  // Check() aborts the process if the global cannot be set, so a broken setup stops here and does
  // not yield figures.
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), t->GetFunction(ctx).ToLocalChecked())
      .Check();
}

// Runs as a register callback of the script engine, so both constructors exist by the time the
// setup script names them.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  defineClass(isolate, ctx, global, "RawMesh", rawMeshNew,
              {{"readAttribute", rawReadAttribute}, {"copyIndices", rawCopyIndices}}, nullptr, nullptr, nullptr);
  defineClass(isolate, ctx, global, "RawView", rawViewNew, {}, "offset", rawOffsetGet, rawOffsetSet);
  return true;
}

// Builds the shared script world on first use and returns the same engine afterwards. The order
// matters: the device comes before the mesh that needs buffers, registration before the scripts,
// and gMesh before the first new RawMesh().
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* device = new qn::test::RecordingDevice();  // kept for the process: the mesh's buffers
    device->initialize(qn::gfx::DeviceInfo());
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(register_all_assets);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // A strip of 10,000 vertices: 9,998 triangles of 16-bit indices.
    eng->evalString(
        "var positions = new Array(30000); for (var i = 0; i < 30000; ++i) positions[i] = i * 0.5;"
        "var indices = []; for (var t = 0; t + 2 < 10000; ++t) indices.push(t, t + 1, t + 2);"
        "var boundMesh = jsb.MeshUtils.createMesh({positions: positions, indices: indices});");
    se::Value bound;
    eng->getGlobalObject()->getProperty("boundMesh", &bound);
    // The native mesh is taken out of the bound script object, so no second mesh is built for the
    // raw side.
    gMesh = static_cast<qn::Mesh*>(bound.toObject()->getPrivateData());
    // The raw side holds its own reference, so the mesh does not depend on the bound script object
    // staying alive.
    gMesh->addRef();
    // The target array fits exactly: 9,998 triangles of 3 indices make 29,994. loopRead sums
    // lengths, so a full run gives 1000 x 30,000 = 30,000,000, and loopCopy gives 1000 when each
    // copy succeeds. A smaller result shows that a side did not do its work.
    eng->evalString(
        "var rawMesh = new RawMesh();"
        "var plainMesh = {positions: new Float32Array(30000), readAttribute: function(i, n) { return this.positions; },"
        " copyIndices: function(i, out) { return out.length > 0; }};"
        "function loopRead(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.readAttribute(0, 'a_position').length;"
        " return n; }"
        "var out16 = new Uint16Array(29994);"
        "function loopCopy(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.copyIndices(0, out16) ? 1 : 0;"
        " return n; }"
        "var boundView = new jsb.IMeshBufferView(), rawView = new RawView(), plainView = {offset: 0};"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.offset; return n; }"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o.offset = i; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target, bool collect = false) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink, collect);
}
// The same loop function runs on both sides and only the target object differs.
void runPaired(benchmark::State& state, const char* loop, const char* raw, const char* bound, bool collect = false) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, raw, loop, bound, &gSink, collect);
}

// Collection is on because each call makes 30,000 floats, or 120,000 bytes; one loop of 1000 calls
// leaves about 120 MB of arrays behind.
void BM_ReadAttribute10kPositions_Paired(benchmark::State& s) { runPaired(s, "loopRead", "rawMesh", "boundMesh", true); }
// The plain method returns one stored array and allocates nothing, so it shows the bare cost of
// the call and the length read.
void BM_ReadAttribute10kPositions_PlainObject(benchmark::State& s) { runLoop(s, "loopRead", "plainMesh", true); }
// Needs no collection between loops: each call fills the same out16 again.
void BM_CopyIndicesUint16_Paired(benchmark::State& s) { runPaired(s, "loopCopy", "rawMesh", "boundMesh"); }
// The plain copyIndices only tests the target's length and copies no indices, so this is a floor
// for the call and not for the copy.
void BM_CopyIndicesUint16_PlainObject(benchmark::State& s) { runLoop(s, "loopCopy", "plainMesh"); }
void BM_MeshBufferViewOffsetGet_Paired(benchmark::State& s) { runPaired(s, "loopGet", "rawView", "boundView"); }
void BM_MeshBufferViewOffsetGet_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plainView"); }
// Each loop writes 0 to 999, so the views hold 999 afterwards.
void BM_MeshBufferViewOffsetSet_Paired(benchmark::State& s) { runPaired(s, "loopSet", "rawView", "boundView"); }
void BM_MeshBufferViewOffsetSet_PlainObject(benchmark::State& s) { runLoop(s, "loopSet", "plainView"); }

BENCHMARK(BM_ReadAttribute10kPositions_Paired);
BENCHMARK(BM_ReadAttribute10kPositions_PlainObject);
BENCHMARK(BM_CopyIndicesUint16_Paired);
BENCHMARK(BM_CopyIndicesUint16_PlainObject);
BENCHMARK(BM_MeshBufferViewOffsetGet_Paired);
BENCHMARK(BM_MeshBufferViewOffsetGet_PlainObject);
BENCHMARK(BM_MeshBufferViewOffsetSet_Paired);
BENCHMARK(BM_MeshBufferViewOffsetSet_PlainObject);

}  // namespace

BENCHMARK_MAIN();
