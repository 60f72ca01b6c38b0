// The hand-written members on their hot paths, each against its baseline in this process:
// - Buffer.update of 64 KiB against a raw engine callback making the same native call (target 1.1x);
// - VertexAttachment.computeWorldVertices into a Float32Array against the runtime called directly on the
//   same attachment (target 1.25x);
// - underlyingData with a Float32Array over it beside a plain `new Float32Array(4)` (recorded).
// Paired iterations (baseline then binding, back to back) keep the median ratio, so a shared machine shifts
// both sides alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "../ScriptLoopBench.h"
#include "SpineFixture.h"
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

// The raw callback: the data of a typed array or ArrayBuffer, then the same native update.
void rawUpdate(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() < 1) return;
  v8::Local<v8::Value> v = info[0];
  if (v->IsArrayBufferView()) {
    auto view = v.As<v8::ArrayBufferView>();
    auto* data = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
    gBuffer->update(data, static_cast<uint32_t>(view->ByteLength()));
  }
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate);
  tpl->PrototypeTemplate()->Set(isolate, "update", v8::FunctionTemplate::New(isolate, rawUpdate));
  v8::Local<v8::Object> raw = tpl->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawBuffer"), raw).Check();
  return true;
}

// The skeleton the attachment benchmark poses (runtime objects of the shared fixture).
struct Rig {
  spinetest::RecordingTextureLoader loader;
  spine::Atlas* atlas{nullptr};
  spine::SkeletonData* data{nullptr};
  spine::Skeleton* skeleton{nullptr};
  spine::Slot* slot{nullptr};
  spine::VertexAttachment* mesh{nullptr};
};
Rig& rig() {
  static Rig* r = [] {
    auto* rg = new Rig();
    rg->atlas = new spine::Atlas(spinetest::kAtlas, static_cast<int>(std::strlen(spinetest::kAtlas)), "", &rg->loader);
    spine::SkeletonJson json(rg->atlas);
    rg->data = json.readSkeletonData(spinetest::kSkeletonJson);
    rg->skeleton = new spine::Skeleton(rg->data);
    rg->skeleton->updateWorldTransform();
    rg->slot = rg->skeleton->findSlot("weighted");
    rg->mesh = static_cast<spine::VertexAttachment*>(rg->slot->getAttachment());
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
    eng->evalString(
        "var data = new Uint8Array(65536), verts = new Float32Array(64), n = mesh.worldVerticesLength;"
        "function loopUpdate(o) { for (var i = 0; i < 1000; ++i) o.update(data); }"
        "function loopVertices() { for (var i = 0; i < 1000; ++i) mesh.computeWorldVertices(slot, 0, n, verts, 0, 2);"
        " return verts[0]; }"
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

// The runtime alone: the same 1000 calls from native code.
void BM_Paired_ComputeWorldVertices(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  Rig& rg = rig();
  se::HandleScopeGuard scope;
  se::Value fn;
  e->getGlobalObject()->getProperty("loopVertices", &fn);
  se::ValueArray none;
  se::Value out;
  std::vector<float> verts(64);
  const size_t n = rg.mesh->getWorldVerticesLength();
  std::vector<double> ratios, rawNs, boundNs;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) rg.mesh->computeWorldVertices(*rg.slot, 0, n, verts.data(), 0, 2);
    benchmark::DoNotOptimize(verts.data());
    const auto t1 = std::chrono::steady_clock::now();
    fn.toObject()->call(none, nullptr, &out);
    const auto t2 = std::chrono::steady_clock::now();
    const double r = std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls;
    const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / kCalls;
    rawNs.push_back(r);
    boundNs.push_back(b);
    ratios.push_back(b / r);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["raw_ns"] = median(rawNs);
  state.counters["bound_ns"] = median(boundNs);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_Paired_ComputeWorldVertices);

void BM_Paired_UnderlyingDataView(benchmark::State& state) {
  qn::bench::runPairedScriptLoops(state, engine(), "loopPlain", nullptr, "loopUnderlying", nullptr, &gSink);
}
BENCHMARK(BM_Paired_UnderlyingDataView);

}  // namespace

BENCHMARK_MAIN();
