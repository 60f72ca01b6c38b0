// Per-call cost of kit bindings against raw V8 FunctionTemplate callbacks doing the same work: a method
// taking three numbers, an accessor-bound property read and written, and a getter handing back an object
// that already has a wrapper. A plain script object's property access is recorded beside them.
#include <benchmark/benchmark.h>

#include <v8.h>

#include <string>
#include <unordered_map>

#include "../ScriptLoopBench.h"
#include "bindings/kit/Kit.h"

namespace {

// Exposes one small native struct to script twice, once through the kit macros and once through
// hand-built V8 templates, then times identical loops over both. The first benchmark to ask for
// the engine starts it, registers both classes, creates the script globals and links the native
// objects; later benchmarks reuse that state. Unpaired benchmarks pick a receiver by their
// argument and evaluate a freshly built loop each iteration, while paired ones call loops defined
// once by name. Because the objects persist, values written by one benchmark are still there for
// the next.
struct Body {
  float x{0.F};
  float y{0.F};
  float z{0.F};
  Body* link{nullptr};
  float add3(float a, float b, float c) {
    x += a;
    y += b;
    z += c;
    return x + y + z;
  }
  float getX() const { return x; }
  void setX(float v) { x = v; }
  Body* getLink() const { return link; }
};

constexpr qn::kit::Module kBench{"bindings/auto/jsb_bench_auto"};

}  // namespace
#define QN_KIT_MODULE kBench

QN_KIT_CLASS_GLOBALS(qn, Body)

bool js_register_qn_Body(se::Object* ns) {
  QN_KIT_BEGIN(qn, Body, Body, "Body", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(add3);
  QN_KIT_PROP(px, &Body::getX, &Body::setX);
  // Script gets no setter for link, so engine() fills the field from native code.
  QN_KIT_PROP_RO(link, &Body::getLink);
  QN_KIT_END();
}

namespace {

// ---- the same members on raw V8 templates: one internal field holds the native pointer ----
// The raw side's own native-to-wrapper map: the link getter finds the existing wrapper of the native object
// it returns, as the kit's native-pointer map does.
std::unordered_map<const Body*, v8::Global<v8::Object>>* gRawWrappers = nullptr;

// Returns null for a receiver without internal fields, so each callback must test the result
// before using it.
Body* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() < 1) return nullptr;
  return static_cast<Body*>(self->GetAlignedPointerFromInternalField(0));
}

// The pointer goes into field 0, the slot rawSelf reads back. The instance template must reserve
// that field before any object is constructed.
void rawConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* body = new Body();  // benchmark objects live as long as the process
  info.This()->SetAlignedPointerInInternalField(0, body);
}

void rawAdd3(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Body* self = rawSelf(info);
  // Any argument count other than three leaves the body untouched and the call returns undefined.
  if (self == nullptr || info.Length() != 3) return;
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  // NumberValue applies script's number conversion and can run script code, so it needs a context.
  // A conversion that fails counts as 0.
  const float a = static_cast<float>(info[0]->NumberValue(ctx).FromMaybe(0));
  const float b = static_cast<float>(info[1]->NumberValue(ctx).FromMaybe(0));
  const float c = static_cast<float>(info[2]->NumberValue(ctx).FromMaybe(0));
  // add3 accumulates into the body, so its result depends on earlier calls: on a fresh body
  // add3(0, 1.5, 2) gives 3.5, and add3(1, 1.5, 2) then gives 1 + 3 + 4 = 8.
  info.GetReturnValue().Set(static_cast<double>(self->add3(a, b, c)));
}

void rawGetX(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Body* self = rawSelf(info);
  if (self != nullptr) info.GetReturnValue().Set(static_cast<double>(self->getX()));
}

void rawSetX(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Body* self = rawSelf(info);
  if (self == nullptr || info.Length() < 1) return;
  self->setX(static_cast<float>(info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0)));
}

// Looks up the wrapper made earlier instead of creating one. A null link, or a linked body with no
// map entry, reads as null in script.
void rawGetLink(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Body* self = rawSelf(info);
  const Body* link = self != nullptr ? self->getLink() : nullptr;
  auto it = link != nullptr && gRawWrappers != nullptr ? gRawWrappers->find(link) : decltype(gRawWrappers->end()){};
  if (link == nullptr || it == gRawWrappers->end()) {
    info.GetReturnValue().SetNull();
    return;
  }
  // Get makes a local handle from the stored global one, so script receives the same object each
  // time and identity comparisons hold.
  info.GetReturnValue().Set(it->second.Get(info.GetIsolate()));
}

// Needs a started engine, since it uses its isolate and context. The template has to be complete
// before GetFunction turns it into a constructor.
void installRawClass(se::ScriptEngine* e) {
  v8::Isolate* isolate = e->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = e->getContext();
  v8::Context::Scope ctxScope(ctx);
  v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate, rawConstruct);
  // Without this reserved field rawConstruct would have nowhere to store the native pointer.
  tmpl->InstanceTemplate()->SetInternalFieldCount(1);
  v8::Local<v8::ObjectTemplate> proto = tmpl->PrototypeTemplate();
  // With this signature V8 rejects a call whose receiver did not come from tmpl, before the
  // callback runs.
  v8::Local<v8::Signature> sig = v8::Signature::New(isolate, tmpl);
  proto->Set(isolate, "add3", v8::FunctionTemplate::New(isolate, rawAdd3, {}, sig));
  proto->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "px"),
                             v8::FunctionTemplate::New(isolate, rawGetX, {}, sig),
                             v8::FunctionTemplate::New(isolate, rawSetX, {}, sig));
  // No setter template is passed, matching the read-only property on the kit side.
  proto->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "link"),
                             v8::FunctionTemplate::New(isolate, rawGetLink, {}, sig));
  v8::Local<v8::Function> ctor = tmpl->GetFunction(ctx).ToLocalChecked();
  ctx->Global()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawBody"), ctor).Check();
}

// Puts the kit class under the bench namespace, which is why the setup script writes new
// bench.Body() but plain new RawBody().
bool registerBench(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "bench", &holder);
  js_register_qn_Body(ns);
  return true;
}

se::ScriptEngine* engine() {
  // The static initializer runs this setup once, on first use. Order matters: the callback is
  // added before start, and both classes must exist before the script constructs their objects.
  static se::ScriptEngine* e = [] {
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(registerBench);
    eng->start();
    installRawClass(eng);
    // Each object links to a second one whose wrapper already exists (the getter hands it back).
    eng->evalString("var kb = new bench.Body(); var kt = new bench.Body(); var rb = new RawBody();"
                    "var rt = new RawBody(); var plain = {px: 0, link: {px: 1}};");
    se::Value kb;
    se::Value kt;
    eng->getGlobalObject()->getProperty("kb", &kb);
    eng->getGlobalObject()->getProperty("kt", &kt);
    // Links kb's native body to kt's. Both wrappers stay reachable through their script globals.
    static_cast<Body*>(kb.toObject()->getPrivateData())->link = static_cast<Body*>(kt.toObject()->getPrivateData());
    {
      v8::Isolate* isolate = eng->getIsolate();
      v8::HandleScope scope(isolate);
      v8::Local<v8::Context> ctx = eng->getContext();
      v8::Context::Scope ctxScope(ctx);
      auto rb = ctx->Global()->Get(ctx, v8::String::NewFromUtf8Literal(isolate, "rb")).ToLocalChecked().As<v8::Object>();
      auto rt = ctx->Global()->Get(ctx, v8::String::NewFromUtf8Literal(isolate, "rt")).ToLocalChecked().As<v8::Object>();
      auto* target = static_cast<Body*>(rt->GetAlignedPointerFromInternalField(0));
      static_cast<Body*>(rb->GetAlignedPointerFromInternalField(0))->link = target;
      // The map is never freed, and its global handles are strong, so the raw wrappers cannot be
      // collected while benchmarks run. Only the entry for rt's body is found by rb.link; nothing
      // links to rb's body.
      gRawWrappers = new std::unordered_map<const Body*, v8::Global<v8::Object>>();
      gRawWrappers->emplace(static_cast<Body*>(rb->GetAlignedPointerFromInternalField(0)),
                            v8::Global<v8::Object>(isolate, rb));
      gRawWrappers->emplace(target, v8::Global<v8::Object>(isolate, rt));
    }
    return eng;
  }();
  return e;
}

constexpr int kCallsPerRun = 1000;
double gPairedSink = 0;
// Indexed by the benchmark argument together with kReceivers, so both arrays must keep the same
// order: 1 selects the label raw V8 and the global rb.
const char* const kLabels[] = {"kit", "raw V8", "plain object"};
const char* const kReceivers[] = {"kb", "rb", "plain"};

void runLoop(benchmark::State& state, const std::string& body) {
  se::ScriptEngine* e = engine();
  const std::string fn = "(function(o) { var s = 0; for (var i = 0; i < " + std::to_string(kCallsPerRun) + "; ++i) { " +
                         body + " } return s; })";
  // For argument 1 and the body s += o.px; this yields a function looping 1000 times, called at
  // once with rb.
  const std::string code = fn + "(" + kReceivers[state.range(0)] + ")";
  for (auto _ : state) {
    se::Value out;
    // The whole text is evaluated every iteration, so the time includes that evaluation as well as
    // the 1000 accesses.
    e->evalString(code.c_str(), static_cast<uint32_t>(code.size()), &out);
    benchmark::DoNotOptimize(out);
  }
  // Counts single accesses, not loops: 50 iterations report 50000 items.
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.SetLabel(kLabels[state.range(0)]);
}

void BM_MethodThreeNumbers(benchmark::State& state) { runLoop(state, "s += o.add3(i, 1.5, 2);"); }
void BM_AccessorGet(benchmark::State& state) { runLoop(state, "s += o.px;"); }
void BM_AccessorSet(benchmark::State& state) { runLoop(state, "o.px = i;"); }
// The comparison adds 1 for each non-null link, so a run sums to 1000 when the links are set up.
void BM_GetterExistingWrapper(benchmark::State& state) { runLoop(state, "s += (o.link !== null);"); }

// Paired: the kit's and the raw class's loops back to back per iteration (the ratio counter is the figure
// to judge), through the shared timed body.
void paired(benchmark::State& state, const char* loop) {
  se::ScriptEngine* e = engine();
  // The paired benchmarks share one engine, and the library may enter a benchmark function several
  // times, so the loops are defined on the first entry only.
  static bool defined = false;
  if (!defined) {
    e->evalString(
        "function pairedAdd3(o) { var s = 0; for (var i = 0; i < 1000; ++i) { s += o.add3(i, 1.5, 2); } return s; }"
        "function pairedGet(o) { var s = 0; for (var i = 0; i < 1000; ++i) { s += o.px; } return s; }"
        "function pairedSet(o) { for (var i = 0; i < 1000; ++i) { o.px = i; } return 0; }"
        "function pairedLink(o) { var s = 0; for (var i = 0; i < 1000; ++i) { s += (o.link !== null); } return s; }");
    defined = true;
  }
  // The same loop name serves both sides and only the receiver differs: rb is the baseline, kb the
  // side under test.
  qn::bench::runPairedScriptLoops(state, e, loop, "rb", loop, "kb", &gPairedSink);
}
void BM_Paired_MethodThreeNumbers(benchmark::State& s) { paired(s, "pairedAdd3"); }
void BM_Paired_AccessorGet(benchmark::State& s) { paired(s, "pairedGet"); }
void BM_Paired_AccessorSet(benchmark::State& s) { paired(s, "pairedSet"); }
void BM_Paired_GetterExistingWrapper(benchmark::State& s) { paired(s, "pairedLink"); }

// Argument 2 is left out because the plain object has no add3, and calling it would throw.
BENCHMARK(BM_MethodThreeNumbers)->Arg(0)->Arg(1);
BENCHMARK(BM_AccessorGet)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AccessorSet)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_GetterExistingWrapper)->Arg(0)->Arg(1)->Arg(2);

// These take no argument, since paired() fixes both receivers.
BENCHMARK(BM_Paired_MethodThreeNumbers);
BENCHMARK(BM_Paired_AccessorGet);
BENCHMARK(BM_Paired_AccessorSet);
BENCHMARK(BM_Paired_GetterExistingWrapper);

}  // namespace

BENCHMARK_MAIN();
