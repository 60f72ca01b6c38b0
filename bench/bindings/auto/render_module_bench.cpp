// A frame's worth of render-graph set-up from script: 200 calls per frame (per render target: the
// pipeline's addRenderTarget and addRenderPass, the pass's addRenderTarget and addQueue, the queue's setVec4)
// through the "render" module, against the same native calls made through raw V8 FunctionTemplate callbacks
// in the same run (raw builders are deleted by weak callbacks, as the module's wrappers delete theirs), with
// a plain script object's property access beside them. Each loop runs five frames: 1,000 calls.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <boost/container/pmr/global_resource.hpp>
#include <memory>
#include <string>
#include <vector>

#include "../ScriptLoopBench.h"
#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "base/Log.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"

namespace {

using namespace qn::render;  // NOLINT: the module under measurement

// Times a script loop that sets up render passes on one native pipeline, reached as rawPipeline
// through hand-written callbacks and as boundPipeline through the module. makePipeline must run
// before the engine starts, because both registration callbacks use gPipeline as it then stands.
// The raw pipeline object only borrows gPipeline, while the pass and queue builders handed out on
// each call belong to their wrappers and go when those are collected. Garbage collection is thus
// part of the work that the loop causes.
constexpr qn::kit::Module kBenchModule{"bindings/auto/jsb_render_auto"};
double gSink = 0;
// Null until engine() first runs makePipeline; both sides drive this same object, and nothing here
// deletes it.
NativePipeline* gPipeline = nullptr;

// ---- raw anchors ----------------------------------------------------------------------------------

template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  // The pointer may be read only if the slot exists, since V8 treats a missing internal field as a
  // fatal error. The callbacks do nothing on nullptr.
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

std::string stringArg(const v8::FunctionCallbackInfo<v8::Value>& info, int i) {
  v8::String::Utf8Value s(info.GetIsolate(), info[i]);
  // The pointer is null when the string conversion fails, for instance because toString throws,
  // and the result is then empty. Passing the length keeps any zero bytes inside the string.
  return *s != nullptr ? std::string(*s, s.length()) : std::string();
}
uint32_t u32Arg(const v8::FunctionCallbackInfo<v8::Value>& info, int i) {
  // An argument that is absent or not numeric becomes 0, and so does one whose conversion throws;
  // -1 wraps to 4294967295.
  return info[i]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// Filled by registerRaw and read by wrapOwned on each call, so they have to outlive the handle
// scope of the registration.
v8::Global<v8::FunctionTemplate> gRawPass;
v8::Global<v8::FunctionTemplate> gRawQueue;

// A raw wrapper that owns its builder: the weak callback deletes both, as a collected module wrapper does.
template <typename B>
struct Owned {
  // Made weak by wrapOwned, so it watches the script object without keeping it alive.
  v8::Global<v8::Object> handle;
  B* builder;
};
// Runs once the collector has found the wrapper unreachable. V8 requires the handle to be reset
// here and allows no other calls into its API at this stage, so a builder's destructor must not
// touch script objects.
template <typename B>
void ownedGone(const v8::WeakCallbackInfo<Owned<B>>& data) {
  Owned<B>* owned = data.GetParameter();
  delete owned->builder;
  owned->handle.Reset();
  delete owned;
}
// Takes ownership of builder and returns a script object for it. The caller must not delete the
// builder or wrap it twice, since each wrapper deletes its own.
template <typename B>
void wrapOwned(const v8::FunctionCallbackInfo<v8::Value>& info, v8::Global<v8::FunctionTemplate>& tmpl, B* builder) {
  // A null builder gets no wrapper; script sees null.
  if (builder == nullptr) {
    info.GetReturnValue().SetNull();
    return;
  }
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Object> obj =
      tmpl.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
  obj->SetAlignedPointerInInternalField(0, builder);
  auto* owned = new Owned<B>{v8::Global<v8::Object>(isolate, obj), builder};
  // kParameter hands owned itself to the callback. Until the return value is set, the local handle
  // obj keeps the object alive, so weakening the handle here does not lose it.
  owned->handle.SetWeak(owned, &ownedGone<B>, v8::WeakCallbackType::kParameter);
  info.GetReturnValue().Set(obj);
}

void rawBeginSetup(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (auto* p = rawSelf<NativePipeline>(info)) p->beginSetup();
}
void rawAddRenderTarget(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* p = rawSelf<NativePipeline>(info);
  // The argument count must match exactly; otherwise no native call is made and script gets
  // undefined, which would turn the sum in loopFrame into NaN.
  if (p == nullptr || info.Length() != 4) return;
  const uint32_t id = p->addRenderTarget(stringArg(info, 0), static_cast<qn::gfx::Format>(u32Arg(info, 1)),
                                         u32Arg(info, 2), u32Arg(info, 3));
  info.GetReturnValue().Set(id);
}
void rawAddRenderPass(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* p = rawSelf<NativePipeline>(info);
  if (p == nullptr || info.Length() != 3) return;
  // Each call makes a new wrapper. One run of loopFrame makes 200 passes and 200 queues, so 400
  // wrappers are left for the collector.
  wrapOwned(info, gRawPass, p->addRenderPass(u32Arg(info, 0), u32Arg(info, 1), stringArg(info, 2)));
}
void rawPassAddRenderTarget(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* b = rawSelf<BasicRenderPassBuilder>(info);
  if (b == nullptr || info.Length() != 1) return;
  // loopFrame passes the name alone, so the remaining arguments are filled in here.
  b->addRenderTarget(stringArg(info, 0), qn::gfx::LoadOp::CLEAR, qn::gfx::StoreOp::STORE, qn::gfx::Color{});
}
void rawPassAddQueue(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* b = rawSelf<BasicRenderPassBuilder>(info);
  if (b == nullptr || info.Length() != 2) return;
  wrapOwned(info, gRawQueue,
            b->addQueue(static_cast<uint32_t>(info[0]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0)),
                        stringArg(info, 1)));
}
void rawQueueSetVec4(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* q = rawSelf<RenderQueueBuilder>(info);
  if (q == nullptr || info.Length() != 2 || !info[1]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> o = info[1].As<v8::Object>();
  // Reads one component, making the name string anew each time. An absent property is undefined
  // and converts to NaN; 0 results only when the read or the conversion throws.
  auto field = [&](const char* n) {
    v8::Local<v8::Value> v;
    if (!o->Get(ctx, v8::String::NewFromUtf8(isolate, n).ToLocalChecked()).ToLocal(&v)) return 0.F;
    return static_cast<float>(v->NumberValue(ctx).FromMaybe(0));
  };
  // C++ does not fix the order in which the four fields are read, but each lands in its own place:
  // {x: 1, y: 2, z: 3, w: 4} gives Vec4(1, 2, 3, 4).
  q->setVec4(stringArg(info, 0), qn::Vec4(field("x"), field("y"), field("z"), field("w")));
}

// The template has no constructor callback, because the instances used here are made in C++ from
// the kept template and get their pointer right after. Methods are added before GetFunction, after
// which V8 refuses changes to the template.
void defineClass(v8::Isolate* isolate, se::Object* global, const char* name,
                 const std::vector<std::pair<const char*, v8::FunctionCallback>>& methods,
                 v8::Global<v8::FunctionTemplate>* keep) {
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate);
  t->InstanceTemplate()->SetInternalFieldCount(1);
  for (const auto& m : methods) {
    t->PrototypeTemplate()->Set(v8::String::NewFromUtf8(isolate, m.first).ToLocalChecked(),
                                v8::FunctionTemplate::New(isolate, m.second));
  }
  keep->Reset(isolate, t);
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), t->GetFunction(ctx).ToLocalChecked())
      .Check();
}

v8::Global<v8::FunctionTemplate> gRawPipeline;

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  defineClass(isolate, global, "RawPipeline",
              {{"beginSetup", rawBeginSetup}, {"addRenderTarget", rawAddRenderTarget}, {"addRenderPass", rawAddRenderPass}},
              &gRawPipeline);
  defineClass(isolate, global, "RawPass", {{"addRenderTarget", rawPassAddRenderTarget}, {"addQueue", rawPassAddQueue}},
              &gRawPass);
  defineClass(isolate, global, "RawQueue", {{"setVec4", rawQueueSetVec4}}, &gRawQueue);
  v8::Local<v8::Object> raw =
      gRawPipeline.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
  // Stores a borrowed pointer with no weak callback, so collecting this object would not delete
  // the pipeline. gPipeline must already be set.
  raw->SetAlignedPointerInInternalField(0, gPipeline);
  global->getJSObject()
      ->Set(isolate->GetCurrentContext(), v8::String::NewFromUtf8(isolate, "rawPipeline").ToLocalChecked(), raw)
      .Check();
  return true;
}

// The device, the module over the forward layout graph and one native pipeline, for the process.
void makePipeline() {
  // Allocated once and never destroyed, so it outlasts the Factory and the pipeline set up over
  // it.
  static auto* device = new qn::test::RecordingDevice();
  device->initialize(qn::gfx::DeviceInfo{});
  const std::string blob = qn::test::writeLayoutGraph(qn::test::makeForwardLayoutGraph());
  // Comes before the pipeline is constructed, so that the device and layout data are in place by
  // then.
  Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
  gPipeline = new NativePipeline(PmrAllocator(boost::container::pmr::get_default_resource()));
}

bool registerBound(se::Object* global) {
  se::Value v;
  // The explicit Pipeline* converts the pointer to its base type, so the script object is made for
  // the interface and not for NativePipeline.
  qn::kit::toScript<Pipeline*>(gPipeline, &v, nullptr, &kBenchModule);
  global->setProperty("boundPipeline", v);
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    // Must come before start(), since registerRaw and registerBound both read gPipeline.
    makePipeline();
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(register_all_render);
    eng->addRegisterCallback(registerRaw);
    eng->addRegisterCallback(registerBound);
    eng->start();
    // Five calls for each of 40 targets make 200 a frame and 1,000 over five frames; the five
    // beginSetup calls come on top. The names are built beforehand, which keeps string
    // concatenation out of the timed loop. Adding up the returned ids gives the loop a result to
    // return.
    eng->evalString(
        "var names = []; for (var i = 0; i < 40; ++i) names.push('rt' + i);"
        "var size = {x: 1, y: 2, z: 3, w: 4};"
        // Five frames of 200 calls each.
        "function loopFrame(p) { var n = 0;"
        "  for (var f = 0; f < 5; ++f) { p.beginSetup();"
        "    for (var i = 0; i < 40; ++i) {"
        "      n += p.addRenderTarget(names[i], 44, 64, 64);"
        "      var pass = p.addRenderPass(64, 64, 'default');"
        "      pass.addRenderTarget(names[i]);"
        "      var q = pass.addQueue(0, 'default');"
        "      q.setVec4('qn_screenSize', size); } }"
        "  return n; }"
        "var plain = {v: 1};"
        "function loopPlain(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.v; return n; }");
    return eng;
  }();
  return e;
}

void BM_Frame_Raw(benchmark::State& s) { qn::bench::runScriptLoop(s, engine(), "loopFrame", "rawPipeline", &gSink); }
void BM_Frame_Bound(benchmark::State& s) {
  qn::bench::runScriptLoop(s, engine(), "loopFrame", "boundPipeline", &gSink);
}
// A yardstick with no native call: 1,000 property reads, the same number as the calls counted for
// loopFrame.
void BM_PlainObjectProperty(benchmark::State& s) {
  qn::bench::runScriptLoop(s, engine(), "loopPlain", "plain", &gSink);
}
void BM_Paired_Frame(benchmark::State& s) {
  // The loop is named once per side and is the same for both, so the target is the only
  // difference.
  qn::bench::runPairedScriptLoops(s, engine(), "loopFrame", "rawPipeline", "loopFrame", "boundPipeline", &gSink);
}

BENCHMARK(BM_Frame_Raw);
BENCHMARK(BM_Frame_Bound);
BENCHMARK(BM_PlainObjectProperty);
BENCHMARK(BM_Paired_Frame);

}  // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
