// The geometry and hot-update modules' hot members, each against a raw engine callback (a V8
// FunctionTemplate) doing the same work in the same process, with a plain script object's property access
// beside them:
//   - "AABB" `center` read (the live view, found again through the pointer map) and `center` write (a
//     wrapped Vec3 copied into the shape's field; a plain {x, y, z} read into it, against the Vec3 form);
//   - `Sphere.intersect` against a wrapped frustum;
//   - `Spline.getPoints(64)` (64 new owned "Vec3" objects per call, collected with the batch);
//   - `Manifest.getVersion`.
// Each iteration runs a script loop of kScriptLoopCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_extension_auto.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "extensions/assets-manager/Manifest.h"
#include "geometry/Geometry.h"
#include "math/Vec3.h"

namespace {

using qn::Vec3;
using qn::geometry::AABB;
using qn::geometry::Frustum;
using qn::geometry::Sphere;
using qn::geometry::Spline;

// Times script loops over shape, spline and manifest members, on hand-written V8 classes and on
// the bound ones, with plain objects beside some of them. engine() registers both kinds of class
// once, then evaluates a script that creates matching targets and the loop functions as globals,
// which the benchmarks pick by name. Raw vectors and views share one address map, so a repeated
// read of center gives back the same script object. The raw shapes, spline and manifest hold an
// extra reference and stay for the whole process, while raw vectors go when the collector drops
// them.
double gSink = 0;
// Kept by registerRaw for two uses: rawVecObject makes new instances from it, and rawCenterSet
// tests its argument against it.
v8::Global<v8::FunctionTemplate> gVecTemplate;   // raw vectors and raw views
// Lets rawIntersect check that its argument is a raw frustum before reading the pointer inside.
v8::Global<v8::FunctionTemplate> gFrustumTemplate;

// ---- raw anchors ----------------------------------------------------------------------------------

template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// A raw vector: an owned copy (or a view of a field), found again by address while it lives.
struct RawVec {
  // Null for a view, whose vector lives inside another object.
  std::shared_ptr<Vec3> owned;
  // The vector that script sees: owned.get() for an owned copy, or the address of a member such as
  // box->center for a view. It is also the map key and the value of the internal field, so it must
  // not change once the entry is made.
  Vec3* field{nullptr};
  v8::Global<v8::Object> handle;
};
// Finds the holder for a vector's address. Several holders may share one address, so removal
// compares holders too.
std::unordered_multimap<void*, RawVec*> gRawMap;

// Called by V8 when the script object has died. It unlinks the holder from the map before deleting
// it, so that rawCenterGet cannot find a freed holder. Deleting an owning holder frees the vector
// with it, while a view leaves the field it pointed to alone.
void rawVecGone(const v8::WeakCallbackInfo<RawVec>& data) {
  RawVec* h = data.GetParameter();
  auto range = gRawMap.equal_range(h->field);
  for (auto it = range.first; it != range.second; ++it) {
    // Another holder may sit under the same address, so only the entry for this one is erased.
    if (it->second == h) {
      gRawMap.erase(it);
      break;
    }
  }
  // V8 requires the handle to be reset before the weak callback returns.
  h->handle.Reset();
  delete h;
}

// Wraps a holder in a new script object, for vectors made on the native side. Creating from the
// instance template does not run rawVecNew, so the internal field, map entry and weak handle are
// set up here instead. h->field must already be set, and the holder belongs to the object
// afterwards.
v8::Local<v8::Object> rawVecObject(v8::Isolate* isolate, RawVec* h) {
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  // The instance comes from the same template as RawVec3, so it passes the HasInstance test in
  // rawCenterSet.
  v8::Local<v8::Object> obj = gVecTemplate.Get(isolate)->InstanceTemplate()->NewInstance(ctx).ToLocalChecked();
  obj->SetAlignedPointerInInternalField(0, h->field);
  gRawMap.emplace(h->field, h);
  h->handle.Reset(isolate, obj);
  h->handle.SetWeak(h, rawVecGone, v8::WeakCallbackType::kParameter);
  return obj;
}

// Does for a script-side new RawVec3 what rawVecObject does for native results, but on the object
// V8 has already made.
void rawVecNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Missing or non-number arguments become 0, so new RawVec3(7) gives (7, 0, 0).
  auto number = [&](int i) { return info[i]->IsNumber() ? static_cast<float>(info[i].As<v8::Number>()->Value()) : 0.F; };
  auto* h = new RawVec{std::make_shared<Vec3>(number(0), number(1), number(2)), nullptr, {}};
  // Can be set only once the holder exists, and must come before the lines that use it as pointer
  // and key.
  h->field = h->owned.get();
  info.This()->SetAlignedPointerInInternalField(0, h->field);
  gRawMap.emplace(h->field, h);
  h->handle.Reset(info.GetIsolate(), info.This());
  h->handle.SetWeak(h, rawVecGone, v8::WeakCallbackType::kParameter);
}

void rawBoxNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The same six numbers as the script's boundBox, so both sides work on equal boxes.
  auto* box = new AABB(1, 2, 3, 4, 5, 6);
  box->addRef();  // kept for the process: the anchor measures the members
  info.This()->SetAlignedPointerInInternalField(0, box);
}
// The view of the field: the live one when there is one, else a new one that keeps nothing else.
void rawCenterGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  AABB* box = rawSelf<AABB>(info);
  if (box == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  // The field's address identifies the view, so no cache is needed on the box. While script holds
  // the view, o.center === o.center is true.
  auto found = gRawMap.find(&box->center);
  if (found != gRawMap.end()) {
    info.GetReturnValue().Set(found->second->handle.Get(isolate));
    return;
  }
  // With no owner, the view does not keep the box alive; it relies on the extra reference taken in
  // rawBoxNew.
  auto* h = new RawVec{nullptr, &box->center, {}};
  info.GetReturnValue().Set(rawVecObject(isolate, h));
}
// Copies the vector's value into the box, so a later change to the argument does not reach it. A
// live view of center points at this same field and shows the new value at once. An argument that
// is not a raw vector leaves the box unchanged.
void rawCenterSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  AABB* box = rawSelf<AABB>(info);
  if (box == nullptr || info.Length() < 1 || !info[0]->IsObject()) return;
  v8::Local<v8::Object> src = info[0].As<v8::Object>();
  // The internal field may be read as a Vec3 only after this test; another object could have no
  // such field or a different pointer in it.
  if (!gVecTemplate.Get(info.GetIsolate())->HasInstance(src)) return;
  box->center = *static_cast<Vec3*>(src->GetAlignedPointerFromInternalField(0));
}

void rawSphereNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Matches the numbers given to boundSphere in the script.
  auto* s = new Sphere(0, 0, -5, 1);
  s->addRef();
  info.This()->SetAlignedPointerInInternalField(0, s);
}
void rawFrustumNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* f = new Frustum();
  f->addRef();
  // The same arguments as the script's boundFrustum, so both spheres are tested against equal
  // frustums.
  Frustum::createOrthographic(f, 10, 10, 1, 10, qn::Mat4());
  info.This()->SetAlignedPointerInInternalField(0, f);
}
// Needs exactly one raw frustum; otherwise the script gets undefined, which loopIntersect does not
// count.
void rawIntersect(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Sphere* s = rawSelf<Sphere>(info);
  if (s == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Local<v8::Object> arg = info[0].As<v8::Object>();
  if (!gFrustumTemplate.Get(info.GetIsolate())->HasInstance(arg)) return;
  info.GetReturnValue().Set(s->intersect(*static_cast<Frustum*>(arg->GetAlignedPointerFromInternalField(0))));
}

void rawSplineNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The same five points, in the same order, as boundSpline gets in the script.
  auto* s = new Spline(qn::geometry::SplineMode::CATMULL_ROM, {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 0, 2}, {6, 1, 0}});
  s->addRef();
  info.This()->SetAlignedPointerInInternalField(0, s);
}
// Samples the spline natively, then gives script an array of separately owned vectors. The count
// is cast straight to uint32_t, so it must be a number that fits; the loop passes 64.
void rawGetPoints(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Spline* s = rawSelf<Spline>(info);
  if (s == nullptr || info.Length() != 1 || !info[0]->IsNumber()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  const std::vector<Vec3> points = s->getPoints(static_cast<uint32_t>(info[0].As<v8::Number>()->Value()));
  v8::Local<v8::Array> arr = v8::Array::New(isolate, static_cast<int>(points.size()));
  for (uint32_t i = 0; i < points.size(); ++i) {
    // Each point is copied into its own allocation, because the vector of points is gone when this
    // callback returns.
    auto* h = new RawVec{std::make_shared<Vec3>(points[i]), nullptr, {}};
    h->field = h->owned.get();
    arr->Set(ctx, i, rawVecObject(isolate, h)).Check();
  }
  info.GetReturnValue().Set(arr);
}

void rawManifestNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* m = new qn::extension::Manifest("{\"version\": \"1.2.3\"}", "/");
  m->addRef();
  info.This()->SetAlignedPointerInInternalField(0, m);
}
void rawGetVersion(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* m = rawSelf<qn::extension::Manifest>(info);
  if (m == nullptr) return;
  // Bound by reference, so the only copy of the text is the one made for the script string below.
  const std::string& v = m->getVersion();
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), v.data(), v8::NewStringType::kNormal, static_cast<int>(v.size()))
          .ToLocalChecked());
}

// Creates a class from a constructor callback and puts its function on the global object. The
// members callback adds accessors or methods, and keep, when given, receives the template for
// later instance checks.
void defineClass(v8::Isolate* isolate, se::Object* global, const char* name, v8::FunctionCallback ctor,
                 const std::function<void(v8::Local<v8::FunctionTemplate>)>& members,
                 v8::Global<v8::FunctionTemplate>* keep = nullptr) {
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate, ctor);
  t->InstanceTemplate()->SetInternalFieldCount(1);
  // Members and the field count must be in place before GetFunction, since a template must not be
  // changed once it is instantiated.
  members(t);
  if (keep != nullptr) keep->Reset(isolate, t);
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), t->GetFunction(ctx).ToLocalChecked())
      .Check();
}

// Defines the raw classes that the script constructs by name. The member lambdas capture isolate
// and str by reference, which holds because defineClass runs them before it returns.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  auto str = [&](const char* s) { return v8::String::NewFromUtf8(isolate, s).ToLocalChecked(); };
  defineClass(isolate, global, "RawVec3", rawVecNew, [](v8::Local<v8::FunctionTemplate>) {}, &gVecTemplate);
  defineClass(isolate, global, "RawAABB", rawBoxNew, [&](v8::Local<v8::FunctionTemplate> t) {
    // On the prototype, so reading or writing o.center calls the native function with o as the
    // receiver.
    t->PrototypeTemplate()->SetAccessorProperty(str("center"), v8::FunctionTemplate::New(isolate, rawCenterGet),
                                                v8::FunctionTemplate::New(isolate, rawCenterSet));
  });
  defineClass(isolate, global, "RawFrustum", rawFrustumNew, [](v8::Local<v8::FunctionTemplate>) {}, &gFrustumTemplate);
  defineClass(isolate, global, "RawSphere", rawSphereNew, [&](v8::Local<v8::FunctionTemplate> t) {
    t->PrototypeTemplate()->Set(isolate, "intersect", v8::FunctionTemplate::New(isolate, rawIntersect));
  });
  defineClass(isolate, global, "RawSpline", rawSplineNew, [&](v8::Local<v8::FunctionTemplate> t) {
    t->PrototypeTemplate()->Set(isolate, "getPoints", v8::FunctionTemplate::New(isolate, rawGetPoints));
  });
  defineClass(isolate, global, "RawManifest", rawManifestNew, [&](v8::Local<v8::FunctionTemplate> t) {
    t->PrototypeTemplate()->Set(isolate, "getVersion", v8::FunctionTemplate::New(isolate, rawGetVersion));
  });
  return true;
}

// Starts the engine on the first call and returns that one afterwards, so the benchmarks share its
// globals. The register callbacks go in before start, because the script uses ns, jsb and the Raw
// classes straight away.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_geometry);
    eng->addRegisterCallback(register_all_extension);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // Each box carries its source vector as vec, which loopCenterSet reads once before looping, so
    // that lookup is not repeated per call. On plainBox the assignment only stores a reference,
    // while the raw setter copies a vector. loopVersionPlain reads a property where loopVersion
    // calls a method.
    eng->evalString(
        "var boundBox = new ns.AABB(1, 2, 3, 4, 5, 6), rawBox = new RawAABB();"
        "var boundVec = new jsb.Vec3(7, 8, 9), rawVec = new RawVec3(7, 8, 9);"
        "var plainBox = {center: {x: 1, y: 2, z: 3}}; var plainVec = {x: 7, y: 8, z: 9};"
        "boundBox.vec = boundVec; rawBox.vec = rawVec; plainBox.vec = plainVec;"
        "var boundBoxFromPlain = new ns.AABB(1, 2, 3, 4, 5, 6); boundBoxFromPlain.vec = {x: 7, y: 8, z: 9};"
        "var keepBound = boundBox.center, keepRaw = rawBox.center;"  // the live views the reads find again
        "function loopCenterGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) if (o.center) ++n; return n; }"
        "function loopCenterSet(o) { var v = o.vec; for (var i = 0; i < 1000; ++i) o.center = v; }"
        "var boundFrustum = new ns.Frustum(); boundFrustum.createOrthographic(10, 10, 1, 10, new jsb.Mat4());"
        "var boundSphere = new ns.Sphere(0, 0, -5, 1); boundSphere.f = boundFrustum;"
        "var rawSphere = new RawSphere(); rawSphere.f = new RawFrustum();"
        "var plainSphere = {f: {planes: []}, intersect: function(f) { return f.planes.length === 0; }};"
        "function loopIntersect(s) { var f = s.f, n = 0; for (var i = 0; i < 1000; ++i) if (s.intersect(f)) ++n; return n; }"
        "var boundSpline = new ns.Spline(2, [{x:0,y:0,z:0},{x:1,y:2,z:0},{x:3,y:1,z:1},{x:4,y:0,z:2},{x:6,y:1,z:0}]);"
        "var rawSpline = new RawSpline();"
        "function loopPoints(s) { var n = 0; for (var i = 0; i < 1000; ++i) n += s.getPoints(64).length; return n; }"
        "var boundManifest = new jsb.Manifest('{\"version\": \"1.2.3\"}', '/'), rawManifest = new RawManifest();"
        "var plainManifest = {version: '1.2.3'};"
        "function loopVersion(m) { var n = 0; for (var i = 0; i < 1000; ++i) n += m.getVersion().length; return n; }"
        "function loopVersionPlain(m) { var n = 0; for (var i = 0; i < 1000; ++i) n += m.version.length; return n; }");
    return eng;
  }();
  return e;
}

// Runs one side. Both names must be globals from the script above; collect is set where the loop
// leaves a batch of vectors behind.
void runLoop(benchmark::State& state, const char* loop, const char* target, bool collect = false) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink, collect);
}
// Uses one loop for both sides and varies just the target, so the script code around the calls is
// the same.
void paired(benchmark::State& state, const char* loop, const char* rawTarget, const char* boundTarget,
            bool collect = false) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, rawTarget, loop, boundTarget, &gSink, collect);
}

void BM_CenterGet_Raw(benchmark::State& s) { runLoop(s, "loopCenterGet", "rawBox"); }
void BM_CenterGet_Bound(benchmark::State& s) { runLoop(s, "loopCenterGet", "boundBox"); }
void BM_CenterGet_PlainObject(benchmark::State& s) { runLoop(s, "loopCenterGet", "plainBox"); }
void BM_CenterSet_Raw(benchmark::State& s) { runLoop(s, "loopCenterSet", "rawBox"); }
void BM_CenterSet_Bound(benchmark::State& s) { runLoop(s, "loopCenterSet", "boundBox"); }
void BM_CenterSet_PlainObject(benchmark::State& s) { runLoop(s, "loopCenterSet", "plainBox"); }
void BM_SphereIntersectFrustum_Raw(benchmark::State& s) { runLoop(s, "loopIntersect", "rawSphere"); }
void BM_SphereIntersectFrustum_Bound(benchmark::State& s) { runLoop(s, "loopIntersect", "boundSphere"); }
// The plain side checks an array length in a script function, so it shows the cost of a script
// call without any geometry.
void BM_SphereIntersectFrustum_PlainObject(benchmark::State& s) { runLoop(s, "loopIntersect", "plainSphere"); }
void BM_SplineGetPoints64_Raw(benchmark::State& s) { runLoop(s, "loopPoints", "rawSpline", true); }
void BM_SplineGetPoints64_Bound(benchmark::State& s) { runLoop(s, "loopPoints", "boundSpline", true); }
void BM_ManifestGetVersion_Raw(benchmark::State& s) { runLoop(s, "loopVersion", "rawManifest"); }
void BM_ManifestGetVersion_Bound(benchmark::State& s) { runLoop(s, "loopVersion", "boundManifest"); }
void BM_ManifestGetVersion_PlainObject(benchmark::State& s) { runLoop(s, "loopVersionPlain", "plainManifest"); }

// Paired (raw and bound back to back per iteration; the ratio counter is the figure to judge).
void BM_Paired_CenterGet(benchmark::State& s) { paired(s, "loopCenterGet", "rawBox", "boundBox"); }
void BM_Paired_CenterSet(benchmark::State& s) { paired(s, "loopCenterSet", "rawBox", "boundBox"); }
// A plain {x, y, z} into the field against the same setter given a "Vec3" (the "raw" side here).
void BM_Paired_CenterSetPlainVsVec3(benchmark::State& s) {
  // Both targets are bound boxes that differ in vec: one holds a Vec3, the other a plain object.
  // The ratio therefore compares the two argument forms, not raw with bound.
  paired(s, "loopCenterSet", "boundBox", "boundBoxFromPlain");
}
void BM_Paired_SphereIntersectFrustum(benchmark::State& s) { paired(s, "loopIntersect", "rawSphere", "boundSphere"); }
void BM_Paired_SplineGetPoints64(benchmark::State& s) { paired(s, "loopPoints", "rawSpline", "boundSpline", true); }
void BM_Paired_ManifestGetVersion(benchmark::State& s) { paired(s, "loopVersion", "rawManifest", "boundManifest"); }

BENCHMARK(BM_CenterGet_Raw);
BENCHMARK(BM_CenterGet_Bound);
BENCHMARK(BM_CenterGet_PlainObject);
BENCHMARK(BM_CenterSet_Raw);
BENCHMARK(BM_CenterSet_Bound);
BENCHMARK(BM_CenterSet_PlainObject);
BENCHMARK(BM_SphereIntersectFrustum_Raw);
BENCHMARK(BM_SphereIntersectFrustum_Bound);
BENCHMARK(BM_SphereIntersectFrustum_PlainObject);
// A loop of 1000 calls makes 64,000 vectors, each with a holder, map entry and weak handle. The
// fixed count of 20 iterations keeps that to 1,280,000 instead of letting the library choose how
// many to run.
BENCHMARK(BM_SplineGetPoints64_Raw)->Iterations(20);
BENCHMARK(BM_SplineGetPoints64_Bound)->Iterations(20);
BENCHMARK(BM_ManifestGetVersion_Raw);
BENCHMARK(BM_ManifestGetVersion_Bound);
BENCHMARK(BM_ManifestGetVersion_PlainObject);

BENCHMARK(BM_Paired_CenterGet);
BENCHMARK(BM_Paired_CenterSet);
BENCHMARK(BM_Paired_CenterSetPlainVsVec3);
BENCHMARK(BM_Paired_SphereIntersectFrustum);
// Runs the raw and bound loops in each iteration, so 20 iterations already make 2,560,000 vectors.
BENCHMARK(BM_Paired_SplineGetPoints64)->Iterations(20);
BENCHMARK(BM_Paired_ManifestGetVersion);

}  // namespace

BENCHMARK_MAIN();
