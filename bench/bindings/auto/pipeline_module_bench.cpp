// The classic-pipeline module's hot paths, each against a raw engine callback (a V8 FunctionTemplate) doing
// the same work in the same process, with a plain script object's property access beside them:
//   - `RenderObject.depth` get and set on a script-made record;
//   - `PipelineSceneData.fog` (an object result: the live view of the scene data's fog, found again);
//   - the sort of a 1,000-entry transparent queue through a script comparator against the engine's own
//     comparator (recorded; a script call per comparison is expected to cost far more).
// Each script iteration runs a loop of kScriptLoopCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_pipeline_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderQueue.h"
#include "scene/Fog.h"

namespace {
// Runs bound pipeline records, raw V8 classes and plain objects through the same script loops, and
// sorts one shuffled queue with a native and a script comparator. A single engine, built on first
// use, holds all script targets; its set-up script needs the modules, the fog class and the raw
// classes registered before it. Raw objects carry their native record in internal field 0, and the
// raw fog getter also keeps a map from fog address to script object. The sorts bypass the loop
// runners: the native one needs no engine, while the script one takes its comparator from the
// sortInfo global.
constexpr qn::kit::Module kBenchScene{"bench/bindings/auto/pipeline_module_bench"};
}  // namespace
#define QN_KIT_MODULE kBenchScene
QN_KIT_CLASS_GLOBALS(bench_scene, Fog)

namespace {

using qn::pipeline::PipelineSceneData;
using qn::pipeline::RenderObject;
using qn::pipeline::RenderPass;

double gSink = 0;

// The fog class the scene module provides, as far as the bench needs it (only when no module did).
bool registerFog(se::Object* global) {
  // The registry is keyed by the type's typeid name. This callback is added after the module
  // callbacks, so a Fog class one of them registered is found here and left in place.
  if (se::JSBClassRegistry::find(typeid(qn::scene::Fog).name()) != nullptr) return true;
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "benchScene", &holder);
  QN_KIT_BEGIN(bench_scene, Fog, qn::scene::Fog, "Fog", nullptr);
  QN_KIT_END();
}

// ---- raw anchors ----------------------------------------------------------------------------------

template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  // A receiver without exactly one internal field gives nullptr, which each callback tests;
  // reading a missing field would be a fatal error in V8.
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

void rawObjectNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* obj = new RenderObject();  // lives with the process, as the bound side's benchmark objects do
  info.This()->SetAlignedPointerInInternalField(0, obj);
}
void rawDepthGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (auto* o = rawSelf<RenderObject>(info)) info.GetReturnValue().Set(static_cast<double>(o->depth));
}
void rawDepthSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* o = rawSelf<RenderObject>(info);
  double d = 0;
  // To(&d) is false when the conversion throws, as for a Symbol, and the old depth then stays. The
  // float cast rounds: setting 0.1 reads back as 0.10000000149011612.
  if (o != nullptr && info.Length() == 1 && info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).To(&d)) {
    o->depth = static_cast<float>(d);
  }
}

// A raw scene data hands out its fog's object, found again by address (as the bound side's view is).
std::unordered_map<void*, v8::Global<v8::Object>> gRawFogs;
// Filled by registerRaw and used by rawFogGet to create fog objects later. It must be a Global,
// since a local handle would end with the scope of registerRaw.
v8::Global<v8::FunctionTemplate> gRawFogTemplate;
// Stores no pointer, because rawFogGet fills the field itself after creating the object.
void rawFogNew(const v8::FunctionCallbackInfo<v8::Value>& /*info*/) {}
void rawSceneNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* data = new PipelineSceneData();
  // Takes a reference for the raw object with no release to match, so the data stays for the
  // process.
  data->addRef();
  info.This()->SetAlignedPointerInInternalField(0, data);
}
void rawFogGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* d = rawSelf<PipelineSceneData>(info);
  if (d == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  void* fog = d->getFog();
  auto it = gRawFogs.find(fog);
  // Taken on the first read of a given fog. The set-up script reads rawScene.fog once, so while
  // getFog() returns the same address the timed loop pays only for the lookup and a new local
  // handle.
  if (it == gRawFogs.end()) {
    v8::Local<v8::Object> obj =
        gRawFogTemplate.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
    obj->SetAlignedPointerInInternalField(0, fog);
    // The Global in the map is strong, so the object cannot be collected and each read returns the
    // same one: rawScene.fog === rawScene.fog holds in script.
    it = gRawFogs.emplace(fog, v8::Global<v8::Object>(isolate, obj)).first;
  }
  info.GetReturnValue().Set(it->second.Get(isolate));
}

// Makes a class with one internal field and puts its constructor on the global object under name.
// The members callback has to run before GetFunction, since V8 refuses changes to a template
// already turned into a function. Pass keep when instances will later be made from C++.
void defineClass(v8::Isolate* isolate, se::Object* global, const char* name, v8::FunctionCallback ctor,
                 const std::function<void(v8::Local<v8::FunctionTemplate>)>& members,
                 v8::Global<v8::FunctionTemplate>* keep = nullptr) {
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate, ctor);
  t->InstanceTemplate()->SetInternalFieldCount(1);
  members(t);
  if (keep != nullptr) keep->Reset(isolate, t);
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), t->GetFunction(ctx).ToLocalChecked())
      .Check();
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  auto str = [&](const char* s) { return v8::String::NewFromUtf8(isolate, s).ToLocalChecked(); };
  defineClass(isolate, global, "RawRenderObject", rawObjectNew, [&](v8::Local<v8::FunctionTemplate> t) {
    t->PrototypeTemplate()->SetAccessorProperty(str("depth"), v8::FunctionTemplate::New(isolate, rawDepthGet),
                                                v8::FunctionTemplate::New(isolate, rawDepthSet));
  });
  defineClass(isolate, global, "RawFog", rawFogNew, [](v8::Local<v8::FunctionTemplate>) {}, &gRawFogTemplate);
  defineClass(isolate, global, "RawSceneData", rawSceneNew, [&](v8::Local<v8::FunctionTemplate> t) {
    // No setter is given, so script can read fog but not replace it.
    t->PrototypeTemplate()->SetAccessorProperty(str("fog"), v8::FunctionTemplate::New(isolate, rawFogGet));
  });
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(register_all_pipeline);
    // Has to follow the three modules, because registerFog acts only if the registry has no Fog
    // class yet.
    eng->addRegisterCallback(registerFog);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // keepBound and keepRaw hold the fog objects in globals, so they are not collected between
    // reads and the loop finds them again. Every depth starts at 1, so loopDepthGet first returns
    // 1000. The comparator puts lower priority first, then lower hash, then greater depth: with
    // the first two equal, depth 5 goes before depth 2.
    eng->evalString(
        "var boundObject = new nr.RenderObject(), rawObject = new RawRenderObject(), plainObject = {depth: 0};"
        "boundObject.depth = 1; rawObject.depth = 1; plainObject.depth = 1;"
        "function loopDepthGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.depth; return n; }"
        "function loopDepthSet(o) { for (var i = 0; i < 1000; ++i) o.depth = i; return o.depth; }"
        "var boundScene = new nr.PipelineSceneData(), rawScene = new RawSceneData(), plainScene = {fog: {}};"
        "var keepBound = boundScene.fog, keepRaw = rawScene.fog;"
        "function loopFog(s) { var n = 0; for (var i = 0; i < 1000; ++i) if (s.fog) ++n; return n; }"
        "var sortInfo = new nr.RenderQueueCreateInfo();"
        "sortInfo.sortFunc = function(a, b) {"
        "  if (a.priority !== b.priority) return a.priority < b.priority;"
        "  if (a.hash !== b.hash) return a.hash < b.hash;"
        "  return b.depth < a.depth; };");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  // The engine argument is evaluated before the call, which keeps its start-up out of the measured
  // loop.
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}
void paired(benchmark::State& state, const char* loop, const char* rawTarget, const char* boundTarget) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, rawTarget, loop, boundTarget, &gSink);
}

void BM_DepthGet_Raw(benchmark::State& s) { runLoop(s, "loopDepthGet", "rawObject"); }
void BM_DepthGet_Bound(benchmark::State& s) { runLoop(s, "loopDepthGet", "boundObject"); }
void BM_DepthGet_PlainObject(benchmark::State& s) { runLoop(s, "loopDepthGet", "plainObject"); }
void BM_DepthSet_Raw(benchmark::State& s) { runLoop(s, "loopDepthSet", "rawObject"); }
void BM_DepthSet_Bound(benchmark::State& s) { runLoop(s, "loopDepthSet", "boundObject"); }
void BM_DepthSet_PlainObject(benchmark::State& s) { runLoop(s, "loopDepthSet", "plainObject"); }
// loopFog counts truthy reads, so a result of 1000 means that each read gave an object.
void BM_SceneFog_Raw(benchmark::State& s) { runLoop(s, "loopFog", "rawScene"); }
void BM_SceneFog_Bound(benchmark::State& s) { runLoop(s, "loopFog", "boundScene"); }
void BM_SceneFog_PlainObject(benchmark::State& s) { runLoop(s, "loopFog", "plainScene"); }

void BM_Paired_DepthGet(benchmark::State& s) { paired(s, "loopDepthGet", "rawObject", "boundObject"); }
void BM_Paired_DepthSet(benchmark::State& s) { paired(s, "loopDepthSet", "rawObject", "boundObject"); }
void BM_Paired_SceneFog(benchmark::State& s) { paired(s, "loopFog", "rawScene", "boundScene"); }

// A transparent queue of 1,000 records in a fixed shuffled order, sorted afresh every iteration.
std::vector<RenderPass> transparentQueue() {
  std::vector<RenderPass> q(1000);
  // The standard fixes the output of mt19937 for a given seed, so both sort benchmarks and
  // repeated runs get the same records.
  std::mt19937 rng(7);
  for (size_t i = 0; i < q.size(); ++i) {
    // Four priorities and sixteen hashes make 64 pairs for 1,000 records, about 16 records a pair,
    // so comparisons often have to go on to the depth.
    q[i].priority = static_cast<uint32_t>(rng() % 4);
    q[i].hash = static_cast<uint32_t>(rng() % 16);
    // Gives depths from 0 to 999.9 in steps of a tenth; a remainder of 1234 becomes 123.4.
    q[i].depth = static_cast<float>(rng() % 10000) / 10.F;
    q[i].shaderID = static_cast<uint32_t>(i);
  }
  return q;
}

void BM_SortTransparent1000_EngineComparator(benchmark::State& state) {
  const std::vector<RenderPass> source = transparentQueue();
  for (auto _ : state) {
    // The sort works in place, so without a new copy later iterations would get a sorted queue.
    // The copy is timed, in both sort benchmarks alike.
    std::vector<RenderPass> q = source;
    std::sort(q.begin(), q.end(), qn::pipeline::transparentLess);
    benchmark::DoNotOptimize(q.data());
  }
  // Items are records, 1,000 per iteration, so the rate is records per second and not comparisons.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_SortTransparent1000_ScriptComparator(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  // The scope stays open through the loop, since the comparator calls into script each time.
  se::HandleScopeGuard scope;
  se::Value info;
  e->getGlobalObject()->getProperty("sortInfo", &info);
  // The private data is untyped; the cast relies on the set-up script having made sortInfo with
  // new nr.RenderQueueCreateInfo().
  auto* createInfo = static_cast<qn::pipeline::RenderQueueCreateInfo*>(info.toObject()->getPrivateData());
  const std::vector<RenderPass> source = transparentQueue();
  for (auto _ : state) {
    std::vector<RenderPass> q = source;
    // std::sort has undefined behaviour unless its comparator is a strict weak ordering, which a
    // script function cannot guarantee. This side goes through sortBounded instead, so the two
    // benchmarks differ in the sort routine as well as in the comparator.
    qn::pipeline::sortBounded(q, createInfo->sortFunc);
    benchmark::DoNotOptimize(q.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

BENCHMARK(BM_DepthGet_Raw);
BENCHMARK(BM_DepthGet_Bound);
BENCHMARK(BM_DepthGet_PlainObject);
BENCHMARK(BM_DepthSet_Raw);
BENCHMARK(BM_DepthSet_Bound);
BENCHMARK(BM_DepthSet_PlainObject);
BENCHMARK(BM_SceneFog_Raw);
BENCHMARK(BM_SceneFog_Bound);
BENCHMARK(BM_SceneFog_PlainObject);
BENCHMARK(BM_Paired_DepthGet);
BENCHMARK(BM_Paired_DepthSet);
BENCHMARK(BM_Paired_SceneFog);
BENCHMARK(BM_SortTransparent1000_EngineComparator);
// The count is fixed instead of being chosen by the library, which limits the run to 50 sorts per
// repetition.
BENCHMARK(BM_SortTransparent1000_ScriptComparator)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
