// The asset module's hot paths, each against a raw engine callback (a V8 FunctionTemplate) doing the same
// work in the same process, with a plain script object's property access beside them:
//   - `TextureBase._width` get and set;
//   - `Texture2D.getMipmaps` (a new array of the images' own script objects);
//   - converting a realistic plain-object pass description to a full pass description (`IPassStates`
//     "overrides", whose argument goes through the "IPassInfoFull" struct converter).
// Each iteration runs a script loop of kCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"

namespace {

double gSink = 0;

template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// A texture kept for the process, as the bound side's script object keeps its own.
void rawTextureNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = new qn::Texture2D();
  t->addRef();
  info.This()->SetAlignedPointerInInternalField(0, t);
}
void rawWidthGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::Texture2D>(info);
  if (t != nullptr) info.GetReturnValue().Set(static_cast<double>(t->_width));
}
void rawWidthSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::Texture2D>(info);
  if (t == nullptr || info.Length() < 1) return;
  t->_width = info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}
// The same work as the binding: a new array, each image's own script object found through its link.
void rawGetMipmaps(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::Texture2D>(info);
  if (t == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  const auto& list = t->getMipmaps();
  v8::Local<v8::Array> arr = v8::Array::New(isolate, static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    se::Object* link = list[i] ? qn::kit::getScriptLink(list[i].get()) : nullptr;
    v8::Local<v8::Value> v = link != nullptr ? v8::Local<v8::Value>(link->getJSObject()) : v8::Null(isolate);
    arr->Set(ctx, static_cast<uint32_t>(i), v).Check();
  }
  info.GetReturnValue().Set(arr);
}

// The hand-written reading of the same pass description: each named property read and converted into a
// full description, then the set pass-state fields copied over the target.
v8::Local<v8::Value> prop(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Object> o, const char* name) {
  v8::Local<v8::Value> v;
  if (!o->Get(ctx, v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked())
           .ToLocal(&v)) {
    return v8::Undefined(isolate);
  }
  return v;
}
std::string text(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  v8::String::Utf8Value s(isolate, v);
  return *s != nullptr ? std::string(*s, s.length()) : std::string();
}
void rawOverrides(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = rawSelf<qn::IPassStates>(info);
  if (self == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> src = info[0].As<v8::Object>();
  qn::IPassInfoFull full;
  v8::Local<v8::Value> v = prop(isolate, ctx, src, "priority");
  if (!v->IsNullOrUndefined()) full.priority = v->Int32Value(ctx).FromMaybe(0);
  v = prop(isolate, ctx, src, "phase");
  if (!v->IsNullOrUndefined()) full.phase = text(isolate, v);
  v = prop(isolate, ctx, src, "program");
  if (!v->IsNullOrUndefined()) full.program = text(isolate, v);
  v = prop(isolate, ctx, src, "rasterizerState");
  if (v->IsObject()) {
    qn::RasterizerStateInfo rs;
    v8::Local<v8::Value> c = prop(isolate, ctx, v.As<v8::Object>(), "cullMode");
    if (!c->IsNullOrUndefined()) rs.cullMode = static_cast<qn::gfx::CullMode>(c->Uint32Value(ctx).FromMaybe(0));
    full.rasterizerState = rs;
  }
  v = prop(isolate, ctx, src, "depthStencilState");
  if (v->IsObject()) {
    qn::DepthStencilStateInfo ds;
    v8::Local<v8::Value> t = prop(isolate, ctx, v.As<v8::Object>(), "depthTest");
    if (!t->IsNullOrUndefined()) ds.depthTest = t->BooleanValue(isolate);
    t = prop(isolate, ctx, v.As<v8::Object>(), "depthWrite");
    if (!t->IsNullOrUndefined()) ds.depthWrite = t->BooleanValue(isolate);
    full.depthStencilState = ds;
  }
  v = prop(isolate, ctx, src, "blendState");
  if (v->IsObject()) {
    qn::BlendStateInfo bs;
    v8::Local<v8::Value> targets = prop(isolate, ctx, v.As<v8::Object>(), "targets");
    if (targets->IsArray()) {
      v8::Local<v8::Array> arr = targets.As<v8::Array>();
      qn::BlendTargetInfoList list(arr->Length());
      for (uint32_t i = 0; i < arr->Length(); ++i) {
        v8::Local<v8::Value> e;
        if (!arr->Get(ctx, i).ToLocal(&e) || !e->IsObject()) continue;
        v8::Local<v8::Value> b = prop(isolate, ctx, e.As<v8::Object>(), "blend");
        if (!b->IsNullOrUndefined()) list[i].blend = b->BooleanValue(isolate);
        b = prop(isolate, ctx, e.As<v8::Object>(), "blendSrc");
        if (!b->IsNullOrUndefined()) list[i].blendSrc = static_cast<qn::gfx::BlendFactor>(b->Uint32Value(ctx).FromMaybe(0));
        b = prop(isolate, ctx, e.As<v8::Object>(), "blendDst");
        if (!b->IsNullOrUndefined()) list[i].blendDst = static_cast<qn::gfx::BlendFactor>(b->Uint32Value(ctx).FromMaybe(0));
      }
      bs.targets = std::move(list);
    }
    full.blendState = bs;
  }
  v = prop(isolate, ctx, src, "defines");
  if (v->IsObject()) {
    v8::Local<v8::Object> d = v.As<v8::Object>();
    v8::Local<v8::Array> keys = d->GetOwnPropertyNames(ctx).ToLocalChecked();
    for (uint32_t i = 0; i < keys->Length(); ++i) {
      v8::Local<v8::Value> k = keys->Get(ctx, i).ToLocalChecked();
      v8::Local<v8::Value> e = d->Get(ctx, k).ToLocalChecked();
      qn::MacroValue& slot = full.defines[text(isolate, k)];
      if (e->IsNumber()) {
        slot = e->Int32Value(ctx).FromMaybe(0);
      } else if (e->IsBoolean()) {
        slot = e->BooleanValue(isolate);
      } else if (e->IsString()) {
        slot = text(isolate, e);
      }
    }
  }
  self->overrides(full);
}
void rawStatesNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::IPassStates());  // kept for the process
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> tex = v8::FunctionTemplate::New(isolate, rawTextureNew);
  tex->InstanceTemplate()->SetInternalFieldCount(1);
  tex->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "_width"),
                                                v8::FunctionTemplate::New(isolate, rawWidthGet),
                                                v8::FunctionTemplate::New(isolate, rawWidthSet));
  tex->PrototypeTemplate()->Set(isolate, "getMipmaps", v8::FunctionTemplate::New(isolate, rawGetMipmaps));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawTexture"), tex->GetFunction(ctx).ToLocalChecked())
      .Check();
  v8::Local<v8::FunctionTemplate> states = v8::FunctionTemplate::New(isolate, rawStatesNew);
  states->InstanceTemplate()->SetInternalFieldCount(1);
  states->PrototypeTemplate()->Set(isolate, "overrides", v8::FunctionTemplate::New(isolate, rawOverrides));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawPassStates"), states->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(register_all_assets);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    eng->evalString(
        "var boundTex = new jsb.Texture2D(), rawTex = new RawTexture(), plainTex = {_width: 0};"
        "var images = [new jsb.ImageAsset(), new jsb.ImageAsset(), new jsb.ImageAsset(), new jsb.ImageAsset()];"
        "boundTex.syncMipmapsForJS(images);"
        "plainTex.getMipmaps = function() { return [images[0], images[1], images[2], images[3]]; };"
        "var boundStates = new jsb.IPassStates(), rawStates = new RawPassStates();"
        "var plainStates = {overrides: function(d) { this.priority = d.priority; this.phase = d.phase;"
        " this.rasterizerState = {cullMode: d.rasterizerState.cullMode}; return this; }};"
        "var pass = {program: 'builtin-standard|standard-vs|standard-fs', priority: 128, phase: 'default',"
        " rasterizerState: {cullMode: 1}, depthStencilState: {depthTest: true, depthWrite: false},"
        " blendState: {targets: [{blend: true, blendSrc: 2, blendDst: 4}]}, defines: {USE_INSTANCING: true, LAYERS: 2}};"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o._width; return n; }"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o._width = i; }"
        "function loopMipmaps(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getMipmaps().length; return n; }"
        "function loopPass(o) { for (var i = 0; i < 1000; ++i) o.overrides(pass); }");
    // The raw texture holds the same images as the bound one.
    se::Value raw;
    eng->evalString("rawTex", -1, &raw);
    se::Value bound;
    eng->evalString("boundTex", -1, &bound);
    auto* rawTexture = static_cast<qn::Texture2D*>(
        raw.toObject()->getJSObject()->GetAlignedPointerFromInternalField(0));
    rawTexture->syncMipmapsForJS(static_cast<qn::Texture2D*>(bound.toObject()->getPrivateData())->getMipmaps());
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_TextureWidthGet_Raw(benchmark::State& s) { runLoop(s, "loopGet", "rawTex"); }
void BM_TextureWidthGet_Bound(benchmark::State& s) { runLoop(s, "loopGet", "boundTex"); }
void BM_TextureWidthGet_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plainTex"); }
void BM_TextureWidthSet_Raw(benchmark::State& s) { runLoop(s, "loopSet", "rawTex"); }
void BM_TextureWidthSet_Bound(benchmark::State& s) { runLoop(s, "loopSet", "boundTex"); }
void BM_TextureWidthSet_PlainObject(benchmark::State& s) { runLoop(s, "loopSet", "plainTex"); }
void BM_GetMipmaps_Raw(benchmark::State& s) { runLoop(s, "loopMipmaps", "rawTex"); }
void BM_GetMipmaps_Bound(benchmark::State& s) { runLoop(s, "loopMipmaps", "boundTex"); }
void BM_GetMipmaps_PlainObject(benchmark::State& s) { runLoop(s, "loopMipmaps", "plainTex"); }
void BM_PassInfoFromPlainObject_Raw(benchmark::State& s) { runLoop(s, "loopPass", "rawStates"); }
void BM_PassInfoFromPlainObject_Bound(benchmark::State& s) { runLoop(s, "loopPass", "boundStates"); }
void BM_PassInfoFromPlainObject_PlainObject(benchmark::State& s) { runLoop(s, "loopPass", "plainStates"); }

BENCHMARK(BM_TextureWidthGet_Raw);
BENCHMARK(BM_TextureWidthGet_Bound);
BENCHMARK(BM_TextureWidthGet_PlainObject);
BENCHMARK(BM_TextureWidthSet_Raw);
BENCHMARK(BM_TextureWidthSet_Bound);
BENCHMARK(BM_TextureWidthSet_PlainObject);
BENCHMARK(BM_GetMipmaps_Raw);
BENCHMARK(BM_GetMipmaps_Bound);
BENCHMARK(BM_GetMipmaps_PlainObject);
BENCHMARK(BM_PassInfoFromPlainObject_Raw);
BENCHMARK(BM_PassInfoFromPlainObject_Bound);
BENCHMARK(BM_PassInfoFromPlainObject_PlainObject);

}  // namespace

BENCHMARK_MAIN();
