// The hand-written scene additions against raw engine work doing the same in the same run:
//   - a node event forwarded to its script method, against a raw V8 call of the same method from C++ (looked up
//     by name at each call and under a try-catch, as the forwarder must);
//   - the fast calls "_setPosition" and "_getWorldMatrix" through the registered float array, against raw V8
//     FunctionTemplate callbacks doing the same float copies and native calls;
//   - a write of the node's state block from script, beside a plain script property write (recorded).
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-exception.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"  // before the kit: its rules take these conversions

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/scene-graph/Node.h"

namespace {

double gSink = 0;
qn::Node* gMoved = nullptr;    // the fast calls' node (bound and raw sides alike)
qn::Node* gEvented = nullptr;  // the node whose LayerChanged reaches script
float* gRawFloats = nullptr;   // the raw side's float array (a script ArrayBuffer held by script)

// Raw callbacks: the node in the wrapper's first internal field, the floats from the array the raw side
// registered; the same copies and native calls as the fast calls.
qn::Node* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return static_cast<qn::Node*>(info.This()->GetAlignedPointerFromInternalField(0));
}
void rawSetPosition(const v8::FunctionCallbackInfo<v8::Value>& info) {
  float* t = gRawFloats;
  qn::Node* node = rawSelf(info);
  if (t == nullptr || node == nullptr) return;
  const float z = t[0] > 0.F && static_cast<uint32_t>(t[0]) == 2 ? node->getPosition().z : t[3];
  node->setPositionInternal(t[1], t[2], z, true);
}
void rawGetWorldMatrix(const v8::FunctionCallbackInfo<v8::Value>& info) {
  float* t = gRawFloats;
  qn::Node* node = rawSelf(info);
  if (t == nullptr || node == nullptr) return;
  std::memcpy(t, node->getWorldMatrix().m, sizeof(float) * 16);
}
void rawSetTempFloatArray(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() != 1 || !info[0]->IsArrayBuffer()) return;
  gRawFloats = static_cast<float*>(info[0].As<v8::ArrayBuffer>()->GetBackingStore()->Data());
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> node = v8::FunctionTemplate::New(isolate);
  node->InstanceTemplate()->SetInternalFieldCount(1);
  node->PrototypeTemplate()->Set(isolate, "_setPosition", v8::FunctionTemplate::New(isolate, rawSetPosition));
  node->PrototypeTemplate()->Set(isolate, "_getWorldMatrix", v8::FunctionTemplate::New(isolate, rawGetWorldMatrix));
  v8::Local<v8::Function> ctor = node->GetFunction(ctx).ToLocalChecked();
  ctor->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "_setTempFloatArray"),
            v8::FunctionTemplate::New(isolate, rawSetTempFloatArray)->GetFunction(ctx).ToLocalChecked())
      .Check();
  v8::Local<v8::Object> rawNode = ctor->NewInstance(ctx).ToLocalChecked();
  rawNode->SetAlignedPointerInInternalField(0, gMoved);
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawNode"), ctor).Check();
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawNode"), rawNode).Check();
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    gMoved = new qn::Node("moved");
    gMoved->addRef();
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_scene);
    eng->addRegisterCallback(register_all_scene_manual);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    {
      se::HandleScopeGuard scope;
      se::Value v;
      native_ptr_to_sevalue(gMoved, &v);
      eng->getGlobalObject()->setProperty("boundNode", v);
    }
    eng->evalString(
        "var boundFloats = new ArrayBuffer(72), rawFloats = new ArrayBuffer(72);"
        "jsb.Node._setTempFloatArray(boundFloats); RawNode._setTempFloatArray(rawFloats);"
        "var bf = new Float32Array(boundFloats), rf = new Float32Array(rawFloats);"
        "bf[0] = 3; rf[0] = 3;"
        "function loopSetPositionBound(o) { for (var i = 0; i < 1000; ++i) { bf[1] = i; o._setPosition(); } return 0; }"
        "function loopSetPositionRaw(o) { for (var i = 0; i < 1000; ++i) { rf[1] = i; o._setPosition(); } return 0; }"
        "function loopMatrixBound(o) { var n = 0; for (var i = 0; i < 1000; ++i) { o._getWorldMatrix(); n += bf[12]; } return n; }"
        "function loopMatrixRaw(o) { var n = 0; for (var i = 0; i < 1000; ++i) { o._getWorldMatrix(); n += rf[12]; } return n; }"
        // The event target: a node whose script object counts its layer changes.
        "var evented = new jsb.Node('evented'); evented._registerOnLayerChanged(); var seen = 0;"
        "evented._onLayerChanged = function(layer) { seen += layer; };"
        "var block = new Uint32Array(evented._initAndReturnSharedBuffer()); var plain = {layer: 0};"
        "function loopBlockWrite() { for (var i = 0; i < 1000; ++i) block[1] = i; return block[1]; }"
        "function loopPlainWrite() { for (var i = 0; i < 1000; ++i) plain.layer = i; return plain.layer; }");
    se::HandleScopeGuard scope;
    se::Value n;
    eng->getGlobalObject()->getProperty("evented", &n);
    gEvented = static_cast<qn::Node*>(n.toObject()->getPrivateData());
    gEvented->addRef();
    return eng;
  }();
  return e;
}

void BM_Paired_FastSetPosition(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSetPositionRaw", "rawNode", "loopSetPositionBound", "boundNode",
                                  &gSink);
}
void BM_Paired_FastGetWorldMatrix(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopMatrixRaw", "rawNode", "loopMatrixBound", "boundNode", &gSink);
}
void BM_StateBlockWrite(benchmark::State& s) { qn::bench::runScriptLoop(s, engine(), "loopBlockWrite", nullptr, &gSink); }
void BM_PlainPropertyWrite(benchmark::State& s) {
  qn::bench::runScriptLoop(s, engine(), "loopPlainWrite", nullptr, &gSink);
}

// A node event forwarded to its script method (1,000 LayerChanged emits) against 1,000 raw V8 calls of the same
// method on the same object with the same argument, paired per iteration. The raw calls catch a throw per call
// as the forwarder must; without the try-catch (`catchThrows` false) the raw side does less than the forwarder
// and is kept for comparison with the earlier figures only.
void pairedNodeEventForward(benchmark::State& state, bool catchThrows) {
  se::ScriptEngine* e = engine();
  v8::Isolate* isolate = e->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = e->getContext();
  se::Value evented;
  e->getGlobalObject()->getProperty("evented", &evented);
  v8::Local<v8::Object> target = evented.toObject()->getJSObject();
  // The raw side looks the method up by name at every call, as an event must (script may replace it).
  v8::Local<v8::String> name = v8::String::NewFromUtf8Literal(isolate, "_onLayerChanged", v8::NewStringType::kInternalized);
  std::vector<double> raw;
  std::vector<double> bound;
  std::vector<double> ratios;
  auto rawCall = [&](uint32_t i) {
    v8::Local<v8::Value> arg = v8::Number::New(isolate, static_cast<double>(i));
    v8::Local<v8::Value> method;
    if (!target->Get(ctx, name).ToLocal(&method) || !method->IsFunction()) return;
    benchmark::DoNotOptimize(method.As<v8::Function>()->Call(ctx, target, 1, &arg));
  };
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 1000; ++i) {
      v8::HandleScope inner(isolate);
      if (catchThrows) {
        // A native caller must survive a throwing method and leave nothing pending for the next one, as the
        // forwarder does: the throw is caught per call and handed to the engine's report.
        v8::TryCatch tryCatch(isolate);
        rawCall(i);
        if (tryCatch.HasCaught() && !tryCatch.Message().IsEmpty()) e->onMessage(tryCatch.Message());
      } else {
        rawCall(i);
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 1000; ++i) gEvented->emit<qn::Node::LayerChanged>(i);
    const auto t2 = std::chrono::steady_clock::now();
    raw.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / 1000);
    bound.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / 1000);
    ratios.push_back(bound.back() / raw.back());
  }
  qn::bench::reportPairedMedians(state, raw, bound, ratios);
  state.SetItemsProcessed(state.iterations() * 2000);
}
void BM_Paired_NodeEventForward(benchmark::State& state) { pairedNodeEventForward(state, true); }
void BM_Paired_NodeEventForward_RawWithoutTryCatch(benchmark::State& state) { pairedNodeEventForward(state, false); }

BENCHMARK(BM_Paired_NodeEventForward);
BENCHMARK(BM_Paired_NodeEventForward_RawWithoutTryCatch);
BENCHMARK(BM_Paired_FastSetPosition);
BENCHMARK(BM_Paired_FastGetWorldMatrix);
BENCHMARK(BM_StateBlockWrite);
BENCHMARK(BM_PlainPropertyWrite);

}  // namespace

BENCHMARK_MAIN();
