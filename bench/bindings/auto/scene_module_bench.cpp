// Handing scene objects that already have script objects back to script, each against a raw engine
// callback (a V8 FunctionTemplate) doing the same work in the same process, with a plain script object's
// property access beside them:
//   - a node through its own script object (the engine-object fast path);
//   - a level-of-detail record through the native-pointer map (no script link);
//   - a list of 1,000 models held by intrusive references, as a new array of their script objects.
// The bound side is a small holder class written with the binding kit over the scene conversions.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"  // before the kit: its rules take these conversions

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Node.h"
#include "scene/LODGroup.h"
#include "scene/Model.h"

namespace {

double gSink = 0;
constexpr int kModels = 1000;

// What both sides hand out; kept for the process.
struct Objects {
  qn::Node* node{nullptr};
  qn::scene::LODData* lod{nullptr};
  std::vector<qn::IntrusivePtr<qn::scene::Model>> models;
};
Objects gShelf;

// The bound side's class: its members read the shared objects.
struct Shelf {
  qn::Node* getNode() { return gShelf.node; }
  qn::scene::LODData* getLod() { return gShelf.lod; }
  const std::vector<qn::IntrusivePtr<qn::scene::Model>>& getModels() { return gShelf.models; }
};

}  // namespace

QN_KIT_CLASS_GLOBALS(bench, Shelf)

namespace {

bool registerShelf(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "bench", &holder);
  QN_KIT_BEGIN(bench, Shelf, Shelf, "Shelf", nullptr);
  QN_KIT_CTOR_DEFAULT(bench, Shelf);
  QN_KIT_METHOD(bench, Shelf, getNode);
  QN_KIT_METHOD(bench, Shelf, getLod);
  QN_KIT_METHOD(bench, Shelf, getModels);
  return kitClass.install(js_bench_Shelf_class, js_bench_Shelf_proto);
}

void rawGetNode(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::Object* link = qn::kit::getScriptLink(gShelf.node);
  if (link != nullptr) info.GetReturnValue().Set(link->getJSObject());
}
void rawGetLod(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::Object* found = se::NativePtrToObjectMap::findLast(gShelf.lod, js_qn_scene_LODData_class);
  if (found != nullptr) info.GetReturnValue().Set(found->getJSObject());
}
void rawGetModels(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Array> arr = v8::Array::New(isolate, static_cast<int>(gShelf.models.size()));
  for (size_t i = 0; i < gShelf.models.size(); ++i) {
    se::Object* found = se::NativePtrToObjectMap::findLast(gShelf.models[i].get(), js_qn_scene_Model_class);
    v8::Local<v8::Value> v = v8::Null(isolate);
    if (found != nullptr) v = found->getJSObject();
    arr->Set(ctx, static_cast<uint32_t>(i), v).Check();
  }
  info.GetReturnValue().Set(arr);
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> shelf = v8::FunctionTemplate::New(isolate);
  shelf->PrototypeTemplate()->Set(isolate, "getNode", v8::FunctionTemplate::New(isolate, rawGetNode));
  shelf->PrototypeTemplate()->Set(isolate, "getLod", v8::FunctionTemplate::New(isolate, rawGetLod));
  shelf->PrototypeTemplate()->Set(isolate, "getModels", v8::FunctionTemplate::New(isolate, rawGetModels));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawShelf"), shelf->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_scene);
    eng->addRegisterCallback(registerShelf);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    gShelf.node = new qn::Node("bench");
    gShelf.node->addRef();
    gShelf.lod = new qn::scene::LODData();
    gShelf.lod->addRef();
    for (int i = 0; i < kModels; ++i) gShelf.models.emplace_back(new qn::scene::Model());
    {
      // Every object gets its script object once, kept alive by script, as a running game's would be.
      se::HandleScopeGuard scope;
      se::Value v;
      se::Object* global = eng->getGlobalObject();
      native_ptr_to_sevalue(gShelf.node, &v);
      global->setProperty("keptNode", v);
      native_ptr_to_sevalue(gShelf.lod, &v);
      global->setProperty("keptLod", v);
      qn::kit::toScript(gShelf.models, &v, nullptr, &qn::scene_bindings::kSceneModule);
      global->setProperty("keptModels", v);
    }
    eng->evalString(
        "var boundShelf = new bench.Shelf(), rawShelf = new RawShelf();"
        "var plainShelf = {node: keptNode, lod: keptLod, models: keptModels,"
        " getNode: function() { return this.node; }, getLod: function() { return this.lod; },"
        " getModels: function() { return this.models.slice(); }};"
        "function loopNode(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getNode() === keptNode ? 1 : 0; return n; }"
        "function loopLod(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getLod() === keptLod ? 1 : 0; return n; }"
        "function loopModels(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getModels().length; return n; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_NodeFastPath_Raw(benchmark::State& s) { runLoop(s, "loopNode", "rawShelf"); }
void BM_NodeFastPath_Bound(benchmark::State& s) { runLoop(s, "loopNode", "boundShelf"); }
void BM_NodeFastPath_PlainObject(benchmark::State& s) { runLoop(s, "loopNode", "plainShelf"); }
void BM_LodThroughMap_Raw(benchmark::State& s) { runLoop(s, "loopLod", "rawShelf"); }
void BM_LodThroughMap_Bound(benchmark::State& s) { runLoop(s, "loopLod", "boundShelf"); }
void BM_LodThroughMap_PlainObject(benchmark::State& s) { runLoop(s, "loopLod", "plainShelf"); }
void BM_ThousandModels_Raw(benchmark::State& s) { runLoop(s, "loopModels", "rawShelf"); }
void BM_ThousandModels_Bound(benchmark::State& s) { runLoop(s, "loopModels", "boundShelf"); }
void BM_ThousandModels_PlainObject(benchmark::State& s) { runLoop(s, "loopModels", "plainShelf"); }

BENCHMARK(BM_NodeFastPath_Raw);
BENCHMARK(BM_NodeFastPath_Bound);
BENCHMARK(BM_NodeFastPath_PlainObject);
BENCHMARK(BM_LodThroughMap_Raw);
BENCHMARK(BM_LodThroughMap_Bound);
BENCHMARK(BM_LodThroughMap_PlainObject);
BENCHMARK(BM_ThousandModels_Raw);
BENCHMARK(BM_ThousandModels_Bound);
BENCHMARK(BM_ThousandModels_PlainObject);

}  // namespace

BENCHMARK_MAIN();
