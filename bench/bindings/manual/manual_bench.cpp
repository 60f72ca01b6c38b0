// The hand-written members on their hot paths, each against its baseline in this process:
// - Buffer.update of 64 KiB against a raw engine callback making the same native call (target 1.1x);
// - VertexAttachment.computeWorldVertices into a Float32Array against the runtime called directly on the
//   same attachment (target 1.25x), on the fixture's 3-vertex mesh and on a skinned mesh of 160 vertices with
//   two bones each; beside them a raw V8 FunctionTemplate callback doing the same call (recorded);
// - underlyingData with a Float32Array over it beside a plain `new Float32Array(4)` (recorded).
// Paired iterations (baseline then binding, back to back) keep the median ratio, so a shared machine shifts
// both sides alike.
#include <benchmark/benchmark.h>

#include <v8-array-buffer.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>
#include <v8-typed-array.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "../ScriptLoopBench.h"
#include "SpineSupport.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_spine_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_module_register.h"
#include "renderer/gfx-empty/GFXEmpty.h"
#include "spine/spine.h"

namespace {

constexpr int kCalls = qn::bench::kScriptLoopCalls;
double gSink = 0;
qn::gfx::Device* gDevice = nullptr;
qn::gfx::Buffer* gBuffer = nullptr;

// Raw callbacks: FunctionTemplate objects holding their native object in an internal field, read with the
// field-count check any binding makes.
template <typename T>
T* rawSelf(v8::Local<v8::Object> self) {
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// The buffer through the receiver, the data of a typed array or ArrayBuffer, the same size check as the
// binding, then the same native update.
void rawUpdate(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* buffer = rawSelf<qn::gfx::Buffer>(info.This());
  if (buffer == nullptr || info.Length() != 1) return;
  v8::Local<v8::Value> v = info[0];
  uint8_t* data = nullptr;
  size_t length = 0;
  if (v->IsTypedArray()) {
    auto view = v.As<v8::TypedArray>();
    data = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
    length = view->ByteLength();
  } else if (v->IsArrayBuffer()) {
    auto ab = v.As<v8::ArrayBuffer>();
    data = static_cast<uint8_t*>(ab->Data());
    length = ab->ByteLength();
  } else {
    return;
  }
  if (length > buffer->getSize()) return;
  buffer->update(data, static_cast<uint32_t>(length));
}

// computeWorldVertices(slot, start, count, target, offset, stride): the attachment through the receiver, the
// slot through its object's field, four counts, the typed array's floats checked against the span written.
void rawComputeWorldVertices(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* mesh = rawSelf<spine::VertexAttachment>(info.This());
  if (mesh == nullptr || info.Length() != 6 || !info[0]->IsObject() || !info[3]->IsTypedArray()) return;
  auto* slot = rawSelf<spine::Slot>(info[0].As<v8::Object>());
  if (slot == nullptr) return;
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  const uint32_t start = info[1]->Uint32Value(ctx).FromMaybe(0);
  const uint32_t count = info[2]->Uint32Value(ctx).FromMaybe(0);
  const uint32_t offset = info[4]->Uint32Value(ctx).FromMaybe(0);
  const uint32_t stride = info[5]->Uint32Value(ctx).FromMaybe(0);
  v8::Local<v8::TypedArray> view = info[3].As<v8::TypedArray>();
  const uint64_t span = count / 2 == 0 ? 0 : offset + (count / 2 - 1) * uint64_t{stride} + 2;
  if (view->ByteLength() / sizeof(float) < span) return;
  auto* out = reinterpret_cast<float*>(static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset());
  mesh->computeWorldVertices(*slot, start, count, out, offset, stride);
}

v8::Global<v8::FunctionTemplate> gRawTemplate;
v8::Local<v8::Object> rawObject(v8::Isolate* isolate, void* native) {
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> obj = gRawTemplate.Get(isolate)->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  obj->SetAlignedPointerInInternalField(0, native);
  return obj;
}

// The raw objects are made once the engine runs (see engine()); here only their class.
bool registerRaw(se::Object* /*global*/) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate);
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  tpl->PrototypeTemplate()->Set(isolate, "update", v8::FunctionTemplate::New(isolate, rawUpdate));
  tpl->PrototypeTemplate()->Set(isolate, "computeWorldVertices", v8::FunctionTemplate::New(isolate, rawComputeWorldVertices));
  gRawTemplate.Reset(isolate, tpl);
  return true;
}

// The skeleton the attachment benchmark poses (runtime objects of the shared fixture).
struct Rig {
  qn::test::RecordingTextureLoader loader;
  spine::Atlas* atlas{nullptr};
  spine::SkeletonData* data{nullptr};
  spine::Skeleton* skeleton{nullptr};
  spine::Slot* slot{nullptr};
  spine::VertexAttachment* mesh{nullptr};
  spine::MeshAttachment* skin{nullptr};  // the skinned mesh: 160 vertices of two bones each
};

constexpr int kSkinVertices = 160;
Rig& rig() {
  static Rig* r = [] {
    auto* rg = new Rig();
    rg->atlas = new spine::Atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", &rg->loader);
    spine::SkeletonJson json(rg->atlas);
    rg->data = json.readSkeletonData(qn::test::kSkeletonJson);
    rg->skeleton = new spine::Skeleton(rg->data);
    rg->skeleton->updateWorldTransform();
    rg->slot = rg->skeleton->findSlot("weighted");
    rg->mesh = static_cast<spine::VertexAttachment*>(rg->slot->getAttachment());
    // A game's skinned mesh: each vertex bound to two of the skeleton's bones, weights summing to one.
    rg->skin = new spine::MeshAttachment("skin");
    const size_t boneCount = rg->skeleton->getBones().size();
    for (int i = 0; i < kSkinVertices; ++i) {
      const float w = 0.25F + 0.5F * static_cast<float>(i % 7) / 6.0F;
      const float x = static_cast<float>(i % 16) * 4.0F;
      const float y = static_cast<float>(i / 16) * 4.0F;
      rg->skin->getBones().add(2);
      rg->skin->getBones().add(static_cast<size_t>(i) % boneCount);
      rg->skin->getVertices().add(x);
      rg->skin->getVertices().add(y);
      rg->skin->getVertices().add(w);
      rg->skin->getBones().add(static_cast<size_t>(i + 3) % boneCount);
      rg->skin->getVertices().add(x - 2.0F);
      rg->skin->getVertices().add(y + 1.0F);
      rg->skin->getVertices().add(1.0F - w);
    }
    rg->skin->setWorldVerticesLength(2 * kSkinVertices);
    return rg;
  }();
  return *r;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    auto* device = new qn::gfx::EmptyDevice();
    device->initialize(qn::gfx::DeviceInfo());
    gDevice = device;
    qn::gfx::BufferInfo info;
    info.usage = qn::gfx::BufferUsageBit::UNIFORM;
    info.memUsage = qn::gfx::MemoryUsageBit::HOST;
    info.size = 64 * 1024;
    info.stride = 64 * 1024;
    gBuffer = device->createBuffer(info);
    gBuffer->addRef();
    auto* eng = new se::ScriptEngine();
    for (auto* r : {register_all_quarn, register_all_gfx, register_all_gfx_manual, register_all_geometry,
                    register_all_geometry_manual, register_all_spine, register_all_spine_manual, registerRaw}) {
      eng->addRegisterCallback(r);
    }
    eng->start();
    se::Value v;
    native_ptr_to_sevalue(gBuffer, &v);
    eng->getGlobalObject()->setProperty("buf", v);
    Rig& rg = rig();
    qn::kit::toScript(rg.slot, &v, nullptr, &qn::spinejs::kSpineModule);
    eng->getGlobalObject()->setProperty("slot", v);
    qn::kit::toScript(rg.mesh, &v, nullptr, &qn::spinejs::kSpineModule);
    eng->getGlobalObject()->setProperty("mesh", v);
    qn::kit::toScript(static_cast<spine::VertexAttachment*>(rg.skin), &v, nullptr, &qn::spinejs::kSpineModule);
    eng->getGlobalObject()->setProperty("skin", v);
    {
      v8::Isolate* isolate = v8::Isolate::GetCurrent();
      v8::HandleScope scope(isolate);
      v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
      v8::Local<v8::Object> g = eng->getGlobalObject()->getJSObject();
      auto set = [&](const char* name, void* native) {
        g->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), rawObject(isolate, native)).Check();
      };
      set("rawBuffer", gBuffer);
      set("rawSlot", rg.slot);
      set("rawMesh", static_cast<spine::VertexAttachment*>(rg.mesh));
      set("rawSkin", static_cast<spine::VertexAttachment*>(rg.skin));
    }
    eng->evalString(
        "var data = new Uint8Array(65536), verts = new Float32Array(64), n = mesh.worldVerticesLength;"
        "var skinVerts = new Float32Array(2 * 160), skinN = skin.worldVerticesLength;"
        "function loopUpdate(o) { for (var i = 0; i < 1000; ++i) o.update(data); }"
        "function loopVertices() { for (var i = 0; i < 1000; ++i) mesh.computeWorldVertices(slot, 0, n, verts, 0, 2);"
        " return verts[0]; }"
        "function loopRawVertices() { for (var i = 0; i < 1000; ++i) rawMesh.computeWorldVertices(rawSlot, 0, n, verts, 0, 2);"
        " return verts[0]; }"
        "function loopSkin() { for (var i = 0; i < 1000; ++i) skin.computeWorldVertices(slot, 0, skinN, skinVerts, 0, 2);"
        " return skinVerts[0]; }"
        "function loopRawSkin() { for (var i = 0; i < 1000; ++i) rawSkin.computeWorldVertices(rawSlot, 0, skinN, skinVerts, 0, 2);"
        " return skinVerts[0]; }"
        "var sphere = new ns.Sphere(1, 2, 3, 4);"
        "function loopUnderlying() { var s = 0; for (var i = 0; i < 1000; ++i) s += new Float32Array(sphere.underlyingData())[4];"
        " return s; }"
        "function loopPlain() { var s = 0; for (var i = 0; i < 1000; ++i) s += new Float32Array(4)[0]; return s; }"
        "function loopNothing() { return 0; }");
    return eng;
  }();
  return e;
}

void BM_Paired_BufferUpdate64K(benchmark::State& state) {
  qn::bench::runPairedScriptLoops(state, engine(), "loopUpdate", "rawBuffer", "loopUpdate", "buf", &gSink);
}
BENCHMARK(BM_Paired_BufferUpdate64K);

// The runtime alone: the same 1000 calls from native code, then the bound loop, then a raw callback's loop.
// `ratio` is bound against the runtime alone (the target's anchor); `cb_ratio` bound against the raw callback.
void pairedVertices(benchmark::State& state, spine::VertexAttachment* mesh, size_t floats, const char* boundLoop,
                    const char* rawLoop) {
  se::ScriptEngine* e = engine();
  Rig& rg = rig();
  se::HandleScopeGuard scope;
  se::Value fn;
  se::Value rawFn;
  e->getGlobalObject()->getProperty(boundLoop, &fn);
  e->getGlobalObject()->getProperty(rawLoop, &rawFn);
  se::ValueArray none;
  se::Value out;
  std::vector<float> verts(floats);
  const size_t n = mesh->getWorldVerticesLength();
  std::vector<double> ratios, rawNs, boundNs, cbNs, cbRatios;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) mesh->computeWorldVertices(*rg.slot, 0, n, verts.data(), 0, 2);
    benchmark::DoNotOptimize(verts.data());
    const auto t1 = std::chrono::steady_clock::now();
    fn.toObject()->call(none, nullptr, &out);
    const auto t2 = std::chrono::steady_clock::now();
    rawFn.toObject()->call(none, nullptr, &out);
    const auto t3 = std::chrono::steady_clock::now();
    const double r = std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls;
    const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / kCalls;
    const double c = std::chrono::duration<double, std::nano>(t3 - t2).count() / kCalls;
    rawNs.push_back(r);
    boundNs.push_back(b);
    cbNs.push_back(c);
    ratios.push_back(b / r);
    cbRatios.push_back(b / c);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["raw_ns"] = median(rawNs);
  state.counters["bound_ns"] = median(boundNs);
  state.counters["ratio"] = median(ratios);
  state.counters["cb_ns"] = median(cbNs);
  state.counters["cb_ratio"] = median(cbRatios);
}

// The fixture's weighted 3-vertex mesh: the call's fixed cost against a few nanoseconds of work.
void BM_Paired_ComputeWorldVertices(benchmark::State& state) {
  pairedVertices(state, rig().mesh, 64, "loopVertices", "loopRawVertices");
}
BENCHMARK(BM_Paired_ComputeWorldVertices);

// A game's skinned mesh: 160 vertices of two bones each.
void BM_Paired_ComputeWorldVerticesSkin160(benchmark::State& state) {
  pairedVertices(state, rig().skin, 2 * kSkinVertices, "loopSkin", "loopRawSkin");
}
BENCHMARK(BM_Paired_ComputeWorldVerticesSkin160);

void BM_Paired_UnderlyingDataView(benchmark::State& state) {
  qn::bench::runPairedScriptLoops(state, engine(), "loopPlain", nullptr, "loopUnderlying", nullptr, &gSink);
}
BENCHMARK(BM_Paired_UnderlyingDataView);

}  // namespace

BENCHMARK_MAIN();
