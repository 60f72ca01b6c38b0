// Light, box and light-probe members of the scene and light-probe modules, each against a raw V8
// FunctionTemplate callback doing the same work in the same run, with a plain script object's property
// access beside them:
//   - reading "SpotLight.position" (a live vector view of the light's field: the same object every read);
//   - "BBox.contain" of a point given as a plain object;
//   - "LightProbesData.getInterpolationWeights" on a small tetrahedralised probe set.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"  // before the kit: its rules take these conversions

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_gi_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "gi/light-probe/LightProbe.h"
#include "math/Vec4.h"
#include "scene/BBox.h"
#include "scene/SpotLight.h"

namespace {

double gSink = 0;

// Filled by engine() before eng->start(), because registerRaw dereferences them. Nothing in this
// file releases them: the light and the probe data each take a reference, and the box is a plain
// allocation.
struct Objects {
  qn::scene::SpotLight* spot{nullptr};
  qn::scene::BBox* box{nullptr};
  qn::gi::LightProbesData* probes{nullptr};
};
Objects gObjects;

// Reads field 0 without checking the field count, so the receiver must come from a template with
// one internal field. T must be the exact type whose pointer rawInstance stored, since the field
// holds an untyped pointer.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return static_cast<T*>(info.This()->GetAlignedPointerFromInternalField(0));
}
// The 0 fallbacks cover only a property read or a number conversion that throws. A missing
// property is not a failure: undefined converts to NaN, and NaN is what the caller gets.
float component(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Object> o, const char* name) {
  v8::Local<v8::Value> c;
  if (!o->Get(ctx, v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked())
           .ToLocal(&c)) {
    return 0.F;
  }
  return static_cast<float>(c->NumberValue(ctx).FromMaybe(0));
}
// The braces fix the evaluation order, so script getters would run for x, then y, then z.
qn::Vec3 vec3Of(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Object> o) {
  return {component(isolate, ctx, o, "x"), component(isolate, ctx, o, "y"), component(isolate, ctx, o, "z")};
}

// The raw position: the light found through the receiver's internal field, its position read, and the one
// script object kept for that vector handed out (live, as the bound view is).
v8::Global<v8::Object>* gRawPosition = nullptr;
// The address of the light's own vector, recorded once in registerRaw. It is the key that tells
// rawPosition which field the kept script object stands for.
const qn::Vec3* gRawPositionField = nullptr;
void rawPosition(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return;
  auto* light = static_cast<qn::scene::SpotLight*>(self->GetAlignedPointerFromInternalField(0));
  if (light == nullptr) return;
  // Compares addresses, not components, so moving the light does not break the match. This relies
  // on getPosition returning a reference to the same field on each call; any other address leaves
  // the result undefined.
  if (&light->getPosition() == gRawPositionField) info.GetReturnValue().Set(gRawPosition->Get(info.GetIsolate()));
}

// Takes exactly one object argument; anything else returns undefined to script.
void rawContain(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* box = rawSelf<qn::scene::BBox>(info);
  if (box == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  const qn::Vec3 p = vec3Of(isolate, isolate->GetCurrentContext(), info[0].As<v8::Object>());
  // Written as "not outside on any axis", so a point on a face counts as inside, and a NaN
  // component passes because every comparison with it is false. The script's point (1, 0.5, 1.5)
  // in the box from 0 to 2 fails all six tests, which gives true.
  const bool in = !(p.x > box->max.x || p.x < box->min.x || p.y > box->max.y || p.y < box->min.y ||
                    p.z > box->max.z || p.z < box->min.z);
  info.GetReturnValue().Set(in);
}

// Needs three arguments, with objects first and third. Only the number returned by the native call
// goes back to script.
void rawWeights(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* data = rawSelf<qn::gi::LightProbesData>(info);
  if (data == nullptr || info.Length() != 3 || !info[0]->IsObject() || !info[2]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  const qn::Vec3 position = vec3Of(isolate, ctx, info[0].As<v8::Object>());
  const int32_t start = info[1]->Int32Value(ctx).FromMaybe(0);
  v8::Local<v8::Object> w = info[2].As<v8::Object>();
  // A local copy of the script's four components: whatever the native call does to it is not
  // stored back into the script object.
  qn::Vec4 weights(component(isolate, ctx, w, "x"), component(isolate, ctx, w, "y"), component(isolate, ctx, w, "z"),
                   component(isolate, ctx, w, "w"));
  info.GetReturnValue().Set(data->getInterpolationWeights(position, start, weights));
}

// The template must be complete before this call, because GetFunction instantiates it and V8 does
// not allow changes after that. It also needs its internal field count set, or there is no slot
// for the native pointer.
v8::Local<v8::Object> rawInstance(v8::Isolate* isolate, v8::Local<v8::Context> ctx,
                                  v8::Local<v8::FunctionTemplate> tpl, void* native) {
  v8::Local<v8::Object> o = tpl->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  o->SetAlignedPointerInInternalField(0, native);
  return o;
}

// Runs during eng->start(). The checked conversions and Check() abort the process on failure, so
// the function has no false result to return.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> g = global->getJSObject();

  // A FunctionTemplate class with a FunctionTemplate accessor on its prototype: the shape of the bound class.
  v8::Local<v8::FunctionTemplate> light = v8::FunctionTemplate::New(isolate);
  light->InstanceTemplate()->SetInternalFieldCount(1);
  light->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "position"),
                                                  v8::FunctionTemplate::New(isolate, rawPosition));
  // The view has an internal field but no accessors: the loop only tests the object against null
  // and never reads a component through it.
  v8::Local<v8::ObjectTemplate> view = v8::ObjectTemplate::New(isolate);
  view->SetInternalFieldCount(1);
  v8::Local<v8::Object> position = view->NewInstance(ctx).ToLocalChecked();
  gRawPositionField = &gObjects.spot->getPosition();
  position->SetAlignedPointerInInternalField(0, const_cast<qn::Vec3*>(gRawPositionField));
  // The Global keeps the view alive after this HandleScope closes. It is allocated and never
  // deleted, so no static destructor touches it after the isolate is gone.
  gRawPosition = new v8::Global<v8::Object>(isolate, position);
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawLight"), rawInstance(isolate, ctx, light, gObjects.spot))
      .Check();

  v8::Local<v8::FunctionTemplate> box = v8::FunctionTemplate::New(isolate);
  box->InstanceTemplate()->SetInternalFieldCount(1);
  box->PrototypeTemplate()->Set(isolate, "contain", v8::FunctionTemplate::New(isolate, rawContain));
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawBox"), rawInstance(isolate, ctx, box, gObjects.box)).Check();

  v8::Local<v8::FunctionTemplate> probes = v8::FunctionTemplate::New(isolate);
  probes->InstanceTemplate()->SetInternalFieldCount(1);
  probes->PrototypeTemplate()->Set(isolate, "getInterpolationWeights", v8::FunctionTemplate::New(isolate, rawWeights));
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawProbes"), rawInstance(isolate, ctx, probes, gObjects.probes))
      .Check();
  return true;
}

// Built once, on the first call. The benchmarks pass engine() as an argument, so all of this setup
// finishes before a loop runner starts.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    gObjects.spot = new qn::scene::SpotLight();
    gObjects.spot->addRef();
    // The same corners as boundBox and plainBox in the scripts below; change all three together or
    // the sides no longer test the same box.
    gObjects.box = new qn::scene::BBox{qn::Vec3(0.F, 0.F, 0.F), qn::Vec3(2.F, 2.F, 2.F)};
    gObjects.probes = new qn::gi::LightProbesData();
    gObjects.probes->addRef();
    gObjects.probes->updateProbes({{0.F, 0.F, 0.F},
                                   {4.F, 0.2F, 0.1F},
                                   {0.3F, 4.1F, 0.2F},
                                   {0.1F, 0.4F, 3.9F},
                                   {1.F, 1.F, 1.1F},
                                   {3.2F, 3.1F, 2.9F},
                                   {-1.1F, 2.F, 1.3F},
                                   {2.2F, -0.9F, 1.7F}});
    // Must follow updateProbes, since the tetrahedra are built from the points just set.
    gObjects.probes->updateTetrahedrons();
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_scene);
    eng->addRegisterCallback(register_all_gi);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    {
      // The bound objects, wrapped once and kept by script as a running game's would be.
      se::HandleScopeGuard scope;
      se::Value v;
      se::Object* global = eng->getGlobalObject();
      // The conversion sees the light as a Light, while the raw side stores and casts back a
      // SpotLight pointer.
      native_ptr_to_sevalue(static_cast<qn::scene::Light*>(gObjects.spot), &v);
      global->setProperty("boundLight", v);
      // Constructed by script, so its native box is a separate one from gObjects.box.
      eng->evalString("var boundBox = new jsb.BBox({x: 0, y: 0, z: 0}, {x: 2, y: 2, z: 2});");
      qn::kit::toScript(gObjects.probes, &v, nullptr, &qn::scene_bindings::kSceneModule);
      global->setProperty("boundProbes", v);
    }
    // Runs after the globals above are set, because its first statement reads boundLight.position
    // at once. The literals join into one line without breaks, so each statement needs its
    // semicolon and a script line comment would swallow the rest. The kept variables hold both
    // position views, so the loops do not depend on a collected view being made again.
    eng->evalString(
        "var keptPosition = boundLight.position, keptRawPosition = rawLight.position;"
        "var plainLight = {position: keptPosition};"
        "function loopPosition(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.position !== null ? 1 : 0;"
        " return n; }"
        "var point = {x: 1, y: 0.5, z: 1.5};"
        "function loopContain(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.contain(point) ? 1 : 0; return n; }"
        "var plainBox = {min: {x: 0, y: 0, z: 0}, max: {x: 2, y: 2, z: 2},"
        " contain: function(p) { return !(p.x > this.max.x || p.x < this.min.x || p.y > this.max.y ||"
        " p.y < this.min.y || p.z > this.max.z || p.z < this.min.z); }};"
        "var where = {x: 1, y: 1, z: 0.8}, weights = {x: 0, y: 0, z: 0, w: 0};"
        "function loopWeights(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getInterpolationWeights(where, 0,"
        " weights); return n; }");
    return eng;
  }();
  return e;
}

// Both strings name script globals defined in engine(); renaming one there means renaming it here.
void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

// Raw side first, bound side second. Both go through the same loop function, so only the receiver
// differs, and its one property site sees both object shapes.
void BM_Paired_SpotLightPosition(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopPosition", "rawLight", "loopPosition", "boundLight", &gSink);
}
void BM_SpotLightPosition_PlainObject(benchmark::State& s) { runLoop(s, "loopPosition", "plainLight"); }
void BM_Paired_BBoxContainPoint(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopContain", "rawBox", "loopContain", "boundBox", &gSink);
}
// The plain box runs the same six comparisons in script, with no call into native code.
void BM_BBoxContainPoint_PlainObject(benchmark::State& s) { runLoop(s, "loopContain", "plainBox"); }
void BM_Paired_InterpolationWeights(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopWeights", "rawProbes", "loopWeights", "boundProbes", &gSink);
}

// These lines only register the functions during static initialisation; the script engine starts
// when the first of them runs.
BENCHMARK(BM_Paired_SpotLightPosition);
BENCHMARK(BM_SpotLightPosition_PlainObject);
BENCHMARK(BM_Paired_BBoxContainPoint);
BENCHMARK(BM_BBoxContainPoint_PlainObject);
BENCHMARK(BM_Paired_InterpolationWeights);

}  // namespace

BENCHMARK_MAIN();
