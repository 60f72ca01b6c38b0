// Cost of one script call into native code: a bound no-op method (0 and 3 number arguments), a getter and
// a setter through the call wrappers, each against a raw engine callback doing the same in this process.
// Each iteration runs a script loop of kCalls calls, so loop overhead is in both sides alike.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptLoopBench.h"
#include "bindings/jswrapper/SeApi.h"

namespace {

// Compares calls through the se binding layer with bare V8 callbacks, using script loops that run
// unchanged on either kind of object. registerBench installs both classes, engine() creates one
// object of each plus the loop functions, and the benchmarks then choose a loop and a target by
// global name. Single benchmarks time one side; paired ones alternate raw and bound inside each
// iteration and report medians. The loops spell out 1000 calls in their script text, so this
// constant has to equal 1000 for per-call times to be right.
constexpr int kCalls = qn::bench::kScriptLoopCalls;
// Handed to the constructor binding below and filled by registerBench, so it must be set before
// script first runs new Thing().
se::Class* gBenchClass = nullptr;
// Collects loop results and argument sums so that the work has a visible effect.
double gSink = 0;

struct Thing {
  double value{1};
};

// Ignores its arguments, so loop3 on the bound object measures passing three numbers without the
// callback reading them.
bool js_bench_Thing_noop(se::State&) { return true; }
SE_BIND_FUNC(js_bench_Thing_noop)
bool js_bench_Thing_value_get(se::State& s) {
  auto* t = static_cast<Thing*>(s.nativeThisObject());
  if (t) s.rval().setDouble(t->value);
  return true;
}
SE_BIND_PROP_GET(js_bench_Thing_value_get)
bool js_bench_Thing_value_set(se::State& s) {
  auto* t = static_cast<Thing*>(s.nativeThisObject());
  if (t) t->value = s.args()[0].toDouble();
  return true;
}
SE_BIND_PROP_SET(js_bench_Thing_value_set)
bool js_bench_Thing_finalize(se::State&) { return true; }
SE_BIND_FINALIZE_FUNC(js_bench_Thing_finalize)
bool js_new_bench_Thing(se::State& s) {
  // Each script Thing gets its own native Thing held by a shared_ptr, which is why the finalize
  // callback has nothing to delete.
  s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<Thing>(std::make_shared<Thing>()));
  return true;
}
SE_BIND_CTOR(js_new_bench_Thing, gBenchClass, js_bench_Thing_finalize)

// Raw engine callbacks: the same work without the layer. Like a hand-written binding, the accessors find
// their native object in the receiver's internal field, which the constructor fills.
Thing gRawThing;
// Every RawThing points at the one static gRawThing, so nothing is allocated here or needs
// freeing.
void rawConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, &gRawThing);
}
Thing* rawThis(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return static_cast<Thing*>(info.This()->GetAlignedPointerFromInternalField(0));
}
void rawNoop(const v8::FunctionCallbackInfo<v8::Value>&) {}
// What a hand-written binding taking numbers does before its work: check and read each argument.
void rawReadNumbers(const v8::FunctionCallbackInfo<v8::Value>& info) {
  double sum = 0;
  for (int i = 0; i < info.Length(); ++i) {
    // Arguments that are not numbers are skipped rather than converted, so no script code can run
    // from here.
    if (info[i]->IsNumber()) sum += info[i].As<v8::Number>()->Value();
  }
  // One loop3Read run adds 505000: the indices 0 to 999 sum to 499500, and 2.5 + 3 over 1000 calls
  // adds 5500.
  gSink += sum;
}
void rawGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (Thing* t = rawThis(info)) info.GetReturnValue().Set(t->value);
}
void rawSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Thing* t = rawThis(info);
  // A missing or non-number argument leaves the value as it was.
  if (t != nullptr && info.Length() > 0 && info[0]->IsNumber()) t->value = info[0].As<v8::Number>()->Value();
}

bool registerBench(se::Object* global) {
  se::Class* cls = se::Class::create("Thing", global, nullptr, _SE(js_new_bench_Thing));
  cls->defineFunction("noop", _SE(js_bench_Thing_noop));
  cls->defineProperty("value", _SE(js_bench_Thing_value_get), _SE(js_bench_Thing_value_set));
  cls->defineFinalizeFunction(_SE(js_bench_Thing_finalize));
  cls->install();
  gBenchClass = cls;

  // Relies on the isolate and context being entered when the engine calls this. The handle scope
  // releases the local handles made below.
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate, rawConstruct);
  // Reserves field 0, which rawConstruct writes and rawThis reads.
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  // Members named as on the bound class let one loop function serve both objects. readNumbers has
  // no bound twin.
  tpl->PrototypeTemplate()->Set(isolate, "noop", v8::FunctionTemplate::New(isolate, rawNoop));
  tpl->PrototypeTemplate()->Set(isolate, "readNumbers", v8::FunctionTemplate::New(isolate, rawReadNumbers));
  tpl->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "value"),
                                                v8::FunctionTemplate::New(isolate, rawGet),
                                                v8::FunctionTemplate::New(isolate, rawSet));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawThing"), tpl->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

// Built once on first use and shared by all benchmarks, so object state carries over: after
// loopSet leaves value at 999, loopGet sums to 999000 instead of the initial 1000.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(registerBench);
    eng->start();
    eng->evalString(
        "var bound = new Thing(), raw = new RawThing();"
        "function loop0(o) { for (var i = 0; i < 1000; ++i) o.noop(); }"
        "function loop3(o) { for (var i = 0; i < 1000; ++i) o.noop(i, 2.5, 3); }"
        "function loop3Read(o) { for (var i = 0; i < 1000; ++i) o.readNumbers(i, 2.5, 3); }"
        "function loopGet(o) { var s = 0; for (var i = 0; i < 1000; ++i) s += o.value; return s; }"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o.value = i; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_Raw_NoArgs(benchmark::State& s) { runLoop(s, "loop0", "raw"); }
void BM_Bound_NoArgs(benchmark::State& s) { runLoop(s, "loop0", "bound"); }
void BM_Raw_ThreeNumbers(benchmark::State& s) { runLoop(s, "loop3", "raw"); }
void BM_Bound_ThreeNumbers(benchmark::State& s) { runLoop(s, "loop3", "bound"); }
// Has no bound counterpart here; the paired benchmark sets this loop against the bound loop3.
void BM_Raw_ThreeNumbersRead(benchmark::State& s) { runLoop(s, "loop3Read", "raw"); }
void BM_Raw_Getter(benchmark::State& s) { runLoop(s, "loopGet", "raw"); }
void BM_Bound_Getter(benchmark::State& s) { runLoop(s, "loopGet", "bound"); }
void BM_Raw_Setter(benchmark::State& s) { runLoop(s, "loopSet", "raw"); }
void BM_Bound_Setter(benchmark::State& s) { runLoop(s, "loopSet", "bound"); }

// Paired: every iteration runs the raw loop and the bound loop back to back and keeps the ratio of the two,
// so that both sides see the same machine (a loaded machine shifts both alike). Counters: the medians of
// the per-call times and of the ratios.
void runPaired(benchmark::State& state, const char* loop, const char* rawLoop) {
  se::ScriptEngine* e = engine();
  se::HandleScopeGuard scope;
  se::Value fn;
  se::Value rawFn;
  se::Value bound;
  se::Value raw;
  e->getGlobalObject()->getProperty(loop, &fn);
  e->getGlobalObject()->getProperty(rawLoop, &rawFn);
  e->getGlobalObject()->getProperty("bound", &bound);
  e->getGlobalObject()->getProperty("raw", &raw);
  // Functions and argument arrays are fetched before the timed loop, so lookups by name stay out
  // of the figures.
  se::ValueArray boundArgs{bound};
  se::ValueArray rawArgs{raw};
  se::Value out;
  std::vector<double> rawNs;
  std::vector<double> boundNs;
  std::vector<double> ratios;
  // Only the call sits between the two clock readings; storing the result happens afterwards.
  auto timeLoop = [&](se::Value& f, se::ValueArray& args) {
    const auto t0 = std::chrono::steady_clock::now();
    f.toObject()->call(args, nullptr, &out);
    const auto t1 = std::chrono::steady_clock::now();
    // Loops without a return statement give undefined, which counts as 0.
    gSink += out.isNumber() ? out.toDouble() : 0;
    // Divides the loop's time by its calls: 50000 ns over 1000 calls is 50 ns each.
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls;
  };
  for (auto _ : state) {
    const double r = timeLoop(rawFn, rawArgs);
    const double b = timeLoop(fn, boundArgs);
    rawNs.push_back(r);
    boundNs.push_back(b);
    // Above 1 means the bound side was slower: 60 ns against 50 ns gives 1.2.
    ratios.push_back(b / r);
  }
  // Reorders the vector in place and needs at least one sample. For an even count it takes the
  // upper middle value, so 1, 2, 3, 4 gives 3.
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["raw_ns"] = median(rawNs);
  state.counters["bound_ns"] = median(boundNs);
  // The median of per-iteration ratios, which can differ from bound_ns / raw_ns. Raw times 10, 20,
  // 30 with bound times 20, 22, 60 give ratios 2, 1.1, 2 and a median of 2, while the medians
  // divide to 1.1.
  state.counters["ratio"] = median(ratios);
  // Doubled because each iteration runs both a raw and a bound loop.
  state.SetItemsProcessed(state.iterations() * kCalls * 2);
}

void BM_Paired_NoArgs(benchmark::State& s) { runPaired(s, "loop0", "loop0"); }
// The raw side must read its numbers, so it runs a different loop from the bound side.
void BM_Paired_ThreeNumbersRead(benchmark::State& s) { runPaired(s, "loop3", "loop3Read"); }
void BM_Paired_Getter(benchmark::State& s) { runPaired(s, "loopGet", "loopGet"); }
void BM_Paired_Setter(benchmark::State& s) { runPaired(s, "loopSet", "loopSet"); }
BENCHMARK(BM_Paired_NoArgs);
BENCHMARK(BM_Paired_ThreeNumbersRead);
BENCHMARK(BM_Paired_Getter);
BENCHMARK(BM_Paired_Setter);

BENCHMARK(BM_Raw_NoArgs);
BENCHMARK(BM_Bound_NoArgs);
BENCHMARK(BM_Raw_ThreeNumbers);
BENCHMARK(BM_Bound_ThreeNumbers);
BENCHMARK(BM_Raw_ThreeNumbersRead);
BENCHMARK(BM_Raw_Getter);
BENCHMARK(BM_Bound_Getter);
BENCHMARK(BM_Raw_Setter);
BENCHMARK(BM_Bound_Setter);

}  // namespace

BENCHMARK_MAIN();
