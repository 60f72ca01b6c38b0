// The material property bindings' hot paths on a material of two passes (root, program library and
// built-in textures on the recording back end), each against a raw engine callback (a V8 FunctionTemplate)
// converting the same arguments and calling the same engine operation in the same process, with a plain
// script object's property access beside them:
//   - `setPropertyVec4` of a plain {x, y, z, w} object, on every pass and on pass 0;
//   - `setPropertyFloat32`;
//   - `_getProperty` of a stored colour (the same live object on every read; the raw side keeps one
//     object per stored value as well).
// Each iteration runs a script loop of kScriptLoopCalls calls; the paired forms time raw and bound loops
// back to back and report the ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include "../ScriptLoopBench.h"
#include "EffectSupport.h"
#include "SceneGraphRig.h"
#include "base/Log.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "core/assets/Material.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/GlobalDSManager.h"

namespace {

namespace v2 = boost::variant2;

// Measures material property writes and reads through the script binding against hand-written V8
// callbacks that convert the arguments and call qn::Material directly. engine() starts the script
// engine once, creates the World, then evaluates the script that builds one bound, one raw and one
// plain material with the loop functions; the raw constructor reads gWorld, so the World has to
// come before the script. The benchmarks share these three materials, and runPaired and runLoop
// pass their names to the shared helpers, which add numeric loop results to gSink.
double gSink = 0;

// The process's root, program library, built-in textures and effect (kept for the process).
struct World {
  // Members are constructed first, in declaration order, so the rig and its device log exist when
  // the pipeline is made here. One effect is registered both with the program library and as an
  // asset; the set-up script fetches 'two-pass' by name, so this has to finish before that script
  // runs.
  World() {
    qn::pipeline::GlobalDSManager::setDescriptorSetLayout();
    pipeline = new qn::test::RecordingPipeline(rig.device->log());
    rig.root->setRenderPipeline(pipeline.get());
    builtins.initBuiltinRes();
    effect = qn::test::twoPassEffect();
    lib.registerEffect(effect);
    qn::EffectAsset::registerAsset(effect);
  }
  qn::test::RootRig rig;
  qn::IntrusivePtr<qn::test::RecordingPipeline> pipeline;
  qn::ProgramLib lib;
  qn::BuiltinResMgr builtins;
  qn::IntrusivePtr<qn::EffectAsset> effect;
};
// Null until engine() sets it; rawMaterialNew reads through it, so no RawMaterial may be
// constructed earlier.
World* gWorld = nullptr;

qn::Material* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<qn::Material*>(self->GetAlignedPointerFromInternalField(0));
}
v8::Local<v8::String> key(v8::Isolate* isolate, const char* name) {
  return v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked();
}
std::string text(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  v8::String::Utf8Value s(isolate, v);
  return *s != nullptr ? std::string(*s, s.length()) : std::string();
}
// A missing property reads as undefined and converts to NaN, not 0; the 0 is for a read or
// conversion that throws.
float number(v8::Local<v8::Context> ctx, v8::Local<v8::Object> o, v8::Local<v8::String> k) {
  v8::Local<v8::Value> v;
  if (!o->Get(ctx, k).ToLocal(&v)) return 0;
  return static_cast<float>(v->NumberValue(ctx).FromMaybe(0));
}
// Tells a missing argument (-1) from a given one. loopVec4 passes two arguments, so at = 2 gives
// -1; loopVec4Pass passes 0 as the third and gives 0. An argument that is present but undefined
// converts to 0, not -1.
int32_t passIndex(const v8::FunctionCallbackInfo<v8::Value>& info, int at) {
  return info.Length() > at ? info[at]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0) : -1;
}

// The wrapper's field is a plain pointer that counts nothing, so addRef takes the reference that
// keeps the material alive.
void rawMaterialNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* m = new qn::Material();  // kept for the process
  m->addRef();
  qn::IMaterialInfo mi;
  mi.effectAsset = gWorld->effect;
  m->initialize(mi);
  info.This()->SetAlignedPointerInInternalField(0, m);
}
// Makes the four keys and the name string anew on every call, so their cost is counted on the raw
// side. A call with fewer than two arguments, or with a value that isn't an object, is ignored.
void rawSetVec4(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::Material* m = rawSelf(info);
  if (m == nullptr || info.Length() < 2 || !info[1]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> o = info[1].As<v8::Object>();
  const qn::Vec4 v(number(ctx, o, key(isolate, "x")), number(ctx, o, key(isolate, "y")),
                   number(ctx, o, key(isolate, "z")), number(ctx, o, key(isolate, "w")));
  m->setPropertyVec4(text(isolate, info[0]), v, passIndex(info, 2));
}
void rawSetFloat(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::Material* m = rawSelf(info);
  if (m == nullptr || info.Length() < 2) return;
  v8::Isolate* isolate = info.GetIsolate();
  const auto f = static_cast<float>(info[1]->NumberValue(isolate->GetCurrentContext()).FromMaybe(0));
  m->setPropertyFloat32(text(isolate, info[0]), f, passIndex(info, 2));
}
// One object per stored colour, found again by the stored value's address.
std::unordered_map<const void*, v8::Global<v8::Object>>& colourObjects() {
  static std::unordered_map<const void*, v8::Global<v8::Object>> objects;
  return objects;
}
// Has three outcomes: null when nothing is stored under the name, undefined when the stored value
// isn't a single colour, and otherwise the script object kept for that colour.
void rawGetProperty(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::Material* m = rawSelf(info);
  if (m == nullptr || info.Length() < 1) return;
  v8::Isolate* isolate = info.GetIsolate();
  const qn::MaterialPropertyVariant* stored = m->getProperty(text(isolate, info[0]), passIndex(info, 1));
  if (stored == nullptr) {
    info.GetReturnValue().SetNull();
    return;
  }
  const auto* one = v2::get_if<qn::MaterialProperty>(stored);
  // Two variants are nested: the outer tells a single property from the other stored kinds, the
  // inner picks qn::Color out of the property types. When the outer test fails, `one` is null and
  // the inner test is skipped.
  const auto* colour = one != nullptr ? v2::get_if<qn::Color>(one) : nullptr;
  if (colour == nullptr) return;
  // operator[] inserts an empty handle for an address seen for the first time, and IsEmpty then
  // marks the one read that has to create the object. `slot` is a reference, so Reset fills the
  // map entry itself with a strong handle.
  auto& slot = colourObjects()[colour];
  if (slot.IsEmpty()) {
    v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
    v8::Local<v8::Object> o = v8::Object::New(isolate);
    o->Set(ctx, key(isolate, "r"), v8::Integer::New(isolate, colour->r)).Check();
    slot.Reset(isolate, o);
  }
  info.GetReturnValue().Set(slot.Get(isolate));
}

// The methods go on the prototype under the names the loops call on the bound material, so the
// same loop functions run against either target.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> material = v8::FunctionTemplate::New(isolate, rawMaterialNew);
  material->InstanceTemplate()->SetInternalFieldCount(1);
  material->PrototypeTemplate()->Set(isolate, "setPropertyVec4", v8::FunctionTemplate::New(isolate, rawSetVec4));
  material->PrototypeTemplate()->Set(isolate, "setPropertyFloat32", v8::FunctionTemplate::New(isolate, rawSetFloat));
  material->PrototypeTemplate()->Set(isolate, "_getProperty", v8::FunctionTemplate::New(isolate, rawGetProperty));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawMaterial"), material->GetFunction(ctx).ToLocalChecked())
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
    eng->addRegisterCallback(register_all_scene);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    gWorld = new World();
    // The literal 1000 in each loop has to match kScriptLoopCalls. loopVec4 passes the same object
    // every time, while loopFloat writes 0 to 0.999 in steps of 0.001, so its value changes from
    // call to call. The setter loops return 0; loopGet returns how many reads gave a truthy value,
    // at most 1000. plainMaterial ignores the pass argument and stores by name alone.
    eng->evalString(
        "var boundMaterial = new jsb.Material(); boundMaterial.initialize({effectAsset: jsb.EffectAsset.get('two-pass')});"
        "var rawMaterial = new RawMaterial();"
        "var plainMaterial = {props: {}, setPropertyVec4: function(n, v, p) { this.props[n] = v; },"
        " setPropertyFloat32: function(n, v, p) { this.props[n] = v; }, _getProperty: function(n, p) { return this.props[n]; }};"
        "var colour = {r: 255, g: 128, b: 0, a: 255};"
        "boundMaterial.setPropertyColor('mainColor', colour); plainMaterial.props.mainColor = colour;"
        "rawMaterial.setPropertyVec4('mainColor', {x: 1, y: 0.5, z: 0, w: 1});"
        "var v4 = {x: 0.5, y: 0.25, z: 1, w: 1};"
        "function loopVec4(o) { for (var i = 0; i < 1000; ++i) o.setPropertyVec4('mainColor', v4); return 0; }"
        "function loopVec4Pass(o) { for (var i = 0; i < 1000; ++i) o.setPropertyVec4('mainColor', v4, 0); return 0; }"
        "function loopFloat(o) { for (var i = 0; i < 1000; ++i) o.setPropertyFloat32('alphaThreshold', i * 0.001);"
        " return 0; }"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o._getProperty('mainColor') ? 1 : 0;"
        " return n; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}
void runPaired(benchmark::State& state, const char* loop) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, "rawMaterial", loop, "boundMaterial", &gSink);
}

void BM_MaterialSetVec4_Paired(benchmark::State& s) { runPaired(s, "loopVec4"); }
// The plain setter stores a reference to v4 without reading its components, so this shows the cost
// of a script call and a property write alone.
void BM_MaterialSetVec4_PlainObject(benchmark::State& s) { runLoop(s, "loopVec4", "plainMaterial"); }
void BM_MaterialSetVec4Pass_Paired(benchmark::State& s) { runPaired(s, "loopVec4Pass"); }
void BM_MaterialSetVec4Pass_PlainObject(benchmark::State& s) { runLoop(s, "loopVec4Pass", "plainMaterial"); }
void BM_MaterialSetFloat32_Paired(benchmark::State& s) { runPaired(s, "loopFloat"); }
void BM_MaterialSetFloat32_PlainObject(benchmark::State& s) { runLoop(s, "loopFloat", "plainMaterial"); }
void BM_MaterialGetColour_Paired(benchmark::State& s) { runPaired(s, "loopGet"); }
void BM_MaterialGetColour_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plainMaterial"); }

BENCHMARK(BM_MaterialSetVec4_Paired);
BENCHMARK(BM_MaterialSetVec4_PlainObject);
BENCHMARK(BM_MaterialSetVec4Pass_Paired);
BENCHMARK(BM_MaterialSetVec4Pass_PlainObject);
BENCHMARK(BM_MaterialSetFloat32_Paired);
BENCHMARK(BM_MaterialSetFloat32_PlainObject);
BENCHMARK(BM_MaterialGetColour_Paired);
BENCHMARK(BM_MaterialGetColour_PlainObject);

}  // namespace

BENCHMARK_MAIN();
