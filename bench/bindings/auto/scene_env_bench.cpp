// Environment settings of the scene module, each against a raw V8 FunctionTemplate callback doing the same
// work in the same run, with a plain script object's property access beside them:
//   - writing "FogInfo.fogDensity" on settings linked to a fog (the public setter stores and forwards);
//   - reading "Ambient.skyColor" (the HDR or LDR colour by the pipeline's flag: a view object of the field).
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include "bindings/manual/jsb_conversions_scene.h"  // before the kit: its rules take these conversions

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"

namespace {

double gSink = 0;

struct Objects {
  qn::scene::FogInfo* info{nullptr};
  qn::scene::Fog* fog{nullptr};
  qn::scene::Ambient* ambient{nullptr};
};
Objects gObjects;

// The raw classes are FunctionTemplates whose prototypes carry FunctionTemplate accessor pairs (the shape
// the bound classes have); the native object sits in the instance's one internal field.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// The raw setter: the number converted and handed to the engine's setter, which stores and forwards.
void rawFogDensityGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (auto* self = rawSelf<qn::scene::FogInfo>(info)) info.GetReturnValue().Set(self->getFogDensity());
}
void rawFogDensitySet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = rawSelf<qn::scene::FogInfo>(info);
  if (self == nullptr || info.Length() < 1 || !info[0]->IsNumber()) return;
  self->setFogDensity(static_cast<float>(info[0].As<v8::Number>()->Value()));
}

// The raw getter: the engine's pick of the colour, handed out as the one script object kept for that field.
v8::Global<v8::Object>* gRawHdr = nullptr;
v8::Global<v8::Object>* gRawLdr = nullptr;
void rawSkyColor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = rawSelf<qn::scene::Ambient>(info);
  if (self == nullptr) return;
  const qn::Vec4& c = self->getSkyColor();
  info.GetReturnValue().Set((&c == &self->skyColorHDR ? gRawHdr : gRawLdr)->Get(info.GetIsolate()));
}

v8::Global<v8::Object>* viewOf(v8::Isolate* isolate, v8::Local<v8::Context> ctx, qn::Vec4* field) {
  v8::Local<v8::ObjectTemplate> view = v8::ObjectTemplate::New(isolate);
  view->SetInternalFieldCount(1);
  v8::Local<v8::Object> o = view->NewInstance(ctx).ToLocalChecked();
  o->SetAlignedPointerInInternalField(0, field);
  return new v8::Global<v8::Object>(isolate, o);
}

// An instance of a raw class over `native`.
v8::Local<v8::Object> rawInstance(v8::Isolate* isolate, v8::Local<v8::Context> ctx, const char* property,
                                  v8::FunctionCallback getter, v8::FunctionCallback setter, void* native) {
  v8::Local<v8::FunctionTemplate> cls = v8::FunctionTemplate::New(isolate);
  cls->InstanceTemplate()->SetInternalFieldCount(1);
  cls->PrototypeTemplate()->SetAccessorProperty(
      v8::String::NewFromUtf8(isolate, property).ToLocalChecked(), v8::FunctionTemplate::New(isolate, getter),
      setter != nullptr ? v8::FunctionTemplate::New(isolate, setter) : v8::Local<v8::FunctionTemplate>());
  v8::Local<v8::Object> o = cls->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  o->SetAlignedPointerInInternalField(0, native);
  return o;
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> g = global->getJSObject();
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawFogInfo"),
         rawInstance(isolate, ctx, "fogDensity", rawFogDensityGet, rawFogDensitySet, gObjects.info))
      .Check();
  gRawHdr = viewOf(isolate, ctx, &gObjects.ambient->skyColorHDR);
  gRawLdr = viewOf(isolate, ctx, &gObjects.ambient->skyColorLDR);
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawAmbient"),
         rawInstance(isolate, ctx, "skyColor", rawSkyColor, nullptr, gObjects.ambient))
      .Check();
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    gObjects.info = new qn::scene::FogInfo();
    gObjects.info->addRef();
    gObjects.fog = new qn::scene::Fog();
    gObjects.info->activate(gObjects.fog);
    gObjects.ambient = new qn::scene::Ambient();
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_scene);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    {
      // The bound objects, wrapped once and kept by script as a running game's would be.
      se::HandleScopeGuard scope;
      se::Value v;
      se::Object* global = eng->getGlobalObject();
      qn::kit::toScript(gObjects.info, &v, nullptr, &qn::scene_bindings::kSceneModule);
      global->setProperty("boundFogInfo", v);
      qn::kit::toScript(gObjects.ambient, &v, nullptr, &qn::scene_bindings::kSceneModule);
      global->setProperty("boundAmbient", v);
    }
    eng->evalString(
        // Every write changes the value, so the setter forwards to the fog each time.
        "function loopDensity(o) { for (var i = 0; i < 1000; ++i) o.fogDensity = i * 0.001; return o.fogDensity; }"
        "var plainFogInfo = {fogDensity: 0};"
        "function loopSkyColor(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.skyColor !== null ? 1 : 0;"
        " return n; }"
        "var plainAmbient = {skyColor: {x: 0.2, y: 0.5, z: 0.8, w: 1}};");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_Paired_FogInfoFogDensity(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopDensity", "rawFogInfo", "loopDensity", "boundFogInfo", &gSink);
}
void BM_FogInfoFogDensity_PlainObject(benchmark::State& s) { runLoop(s, "loopDensity", "plainFogInfo"); }
void BM_Paired_AmbientSkyColor(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSkyColor", "rawAmbient", "loopSkyColor", "boundAmbient", &gSink);
}
void BM_AmbientSkyColor_PlainObject(benchmark::State& s) { runLoop(s, "loopSkyColor", "plainAmbient"); }

BENCHMARK(BM_Paired_FogInfoFogDensity);
BENCHMARK(BM_FogInfoFogDensity_PlainObject);
BENCHMARK(BM_Paired_AmbientSkyColor);
BENCHMARK(BM_AmbientSkyColor_PlainObject);

}  // namespace

BENCHMARK_MAIN();
