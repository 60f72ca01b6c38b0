// Per-call cost of a kit-bound method, getter and setter, and of constructing a small record, each
// against a hand-written binding of the same member through the same call wrappers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/Log.h"
#include "bindings/kit/Kit.h"

namespace {

struct Point {
  float v{1.F};
  float w{0.F};
  float scale(float f) const { return v * f; }
};
// Two distinct types with the same layout and members, so that each can be registered as its own
// script class. The hand-written side is keyed by its C++ type in JSBClassRegistry, which a single
// shared type would not keep apart.
struct KitPoint : Point {};
struct HandPoint : Point {};

constexpr qn::kit::Module kBench{"bindings/auto/jsb_bench_auto"};

}  // namespace
// Has to be defined before the kit macros below are expanded.
#define QN_KIT_MODULE kBench

QN_KIT_CLASS_GLOBALS(qn, KitPoint)

bool js_register_qn_KitPoint(se::Object* ns) {
  QN_KIT_BEGIN(qn, KitPoint, KitPoint, "KitPoint", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(v);
  QN_KIT_FIELD(w);
  // The unary plus turns the captureless lambda into a plain function pointer.
  QN_KIT_METHOD_FN(scale, +[](KitPoint& p, float f) { return p.scale(f); });
  QN_KIT_END();
}

// The same class written by hand against the script layer.
namespace {
// Stays null until js_register_qn_HandPoint fills it in, and the constructor binding refers to it,
// so registration must come before any script creates a HandPoint.
se::Class* gHandClass = nullptr;
const char* const kHandSource = "bindings/auto/jsb_bench_auto";

bool js_qn_HandPoint_scale(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logWithTag(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kHandSource,
                   __LINE__, static_cast<int>(args.size()), 1);
    // Returning false reports the call as failed, whereas a missing native object below returns
    // true and leaves the result unset.
    return false;
  }
  auto* self = static_cast<HandPoint*>(s.nativeThisObject());
  if (self == nullptr) return true;
  float f = args[0].toFloat();
  s.rval().setFloat(self->scale(f));
  return true;
}
SE_BIND_FUNC(js_qn_HandPoint_scale)

bool js_qn_HandPoint_v_get(se::State& s) {
  auto* self = static_cast<HandPoint*>(s.nativeThisObject());
  if (self == nullptr) return true;
  s.rval().setFloat(self->v);
  return true;
}
SE_BIND_PROP_GET(js_qn_HandPoint_v_get)

bool js_qn_HandPoint_v_set(se::State& s) {
  auto* self = static_cast<HandPoint*>(s.nativeThisObject());
  if (self == nullptr) return true;
  self->v = s.args()[0].toFloat();
  return true;
}
SE_BIND_PROP_SET(js_qn_HandPoint_v_set)

bool js_delete_qn_HandPoint(se::State&) { return true; }
// The finaliser deletes nothing because the holder set in the constructor owns the HandPoint; a
// delete there would free it twice.
SE_BIND_FINALIZE_FUNC(js_delete_qn_HandPoint)

bool js_new_qn_HandPoint(se::State& s) {
  s.thisObject()->setPrivateObject(se::makeSharedHolder(new HandPoint()));
  return true;
}
SE_BIND_CTOR(js_new_qn_HandPoint, gHandClass, js_delete_qn_HandPoint)

bool js_register_qn_HandPoint(se::Object* ns) {
  auto* cls = se::Class::create("HandPoint", ns, nullptr, SE_ENTRY(js_new_qn_HandPoint));
  cls->defineStaticProperty("__isJSB", se::Value(true), 7);
  cls->defineProperty("v", SE_ENTRY(js_qn_HandPoint_v_get), SE_ENTRY(js_qn_HandPoint_v_set));
  cls->defineFunction("scale", SE_ENTRY(js_qn_HandPoint_scale));
  cls->defineFinalizeFunction(SE_ENTRY(js_delete_qn_HandPoint));
  cls->install();
  // Done after install(), so the registry and gHandClass are given a class whose members are
  // already defined.
  se::JSBClassRegistry::insert<HandPoint>(cls);
  gHandClass = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}

bool registerBench(se::Object* global) {
  // Declared at function scope so that it lasts as long as the raw pointer ns is in use by both
  // registrations.
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "bench", &holder);
  js_register_qn_KitPoint(ns);
  js_register_qn_HandPoint(ns);
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(registerBench);
    eng->start();
    // Being globals, kp and hp stay reachable, so the collections forced by BM_NewAndCollect don't
    // take them.
    eng->evalString("var kp = new bench.KitPoint(); var hp = new bench.HandPoint();");
    return eng;
  }();
  return e;
}

constexpr int kCallsPerRun = 1000;

// Splices body into the loop as text, so it can use o, s and i. Argument 0 selects kp and 1
// selects hp. For scale with v still 1, the loop returns 0 + 1 + ... + 999 = 499500.
void runLoop(benchmark::State& state, const std::string& body) {
  se::ScriptEngine* e = engine();
  std::string fn = "(function(o) { var s = 0; for (var i = 0; i < " + std::to_string(kCallsPerRun) + "; ++i) { " +
                   body + " } return s; })";
  std::string code = fn + "(" + (state.range(0) == 0 ? "kp" : "hp") + ")";
  for (auto _ : state) {
    se::Value out;
    // The source is evaluated afresh on each pass, so that cost is timed too, spread over the 1000
    // calls.
    e->evalString(code.c_str(), static_cast<uint32_t>(code.size()), &out);
    benchmark::DoNotOptimize(out);
  }
  // Counts bound calls rather than evaluations, which makes the reported rate a per-member figure.
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.SetLabel(state.range(0) == 0 ? "kit" : "hand-written");
}

void BM_Method(benchmark::State& state) { runLoop(state, "s += o.scale(i);"); }
void BM_Getter(benchmark::State& state) { runLoop(state, "s += o.v;"); }
void BM_Setter(benchmark::State& state) { runLoop(state, "o.v = i;"); }
// Construction with its holder and native-pointer map entry, then collection of the batch.
void BM_NewAndCollect(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  std::string code = std::string("(function() { for (var i = 0; i < ") + std::to_string(kCallsPerRun) + "; ++i) new " +
                     (state.range(0) == 0 ? "bench.KitPoint" : "bench.HandPoint") + "(); })()";
  for (auto _ : state) {
    e->evalString(code.c_str(), static_cast<uint32_t>(code.size()));
    // The loop keeps no reference to its objects, so the batch is unreachable by now. The
    // collection is inside the timed region and counts towards the cost of each object.
    e->garbageCollect();
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.SetLabel(state.range(0) == 0 ? "kit" : "hand-written");
}

// The argument picks the side: 0 is the kit binding, 1 the hand-written one.
BENCHMARK(BM_Method)->Arg(0)->Arg(1);
BENCHMARK(BM_Getter)->Arg(0)->Arg(1);
BENCHMARK(BM_Setter)->Arg(0)->Arg(1);
BENCHMARK(BM_NewAndCollect)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
