// Script loading: a 1 MB script stored as an XXTEA-encrypted gzip twin (decrypt + inflate + compile +
// run) against running its code cache, with plain evaluation of the same text as the baseline. Touch
// dispatch: one bus Touch event reaching jsb.onTouchStart against calling the same function directly.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bindings/event/EventDispatcher.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_global_init.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/event/EventBus.h"
#include "foundation/NSBundle.h"
#include "platform/FileUtils.h"
#include "support/ScriptPacking.h"

namespace fs = std::filesystem;

namespace {

const char* const kKey = "bench-key-123456";

// About 1 MB of script: many small functions and an object table, like a bundled game module.
std::string bigScript() {
  std::string s = "var bench = bench || {};\n";
  int i = 0;
  while (s.size() < (1u << 20)) {
    s += "bench.f" + std::to_string(i) + " = function(a, b) { var t = a * " + std::to_string(i % 97) +
         " + b; if (t > 1000) { return t - 1000; } return { id: " + std::to_string(i) +
         ", name: 'item" + std::to_string(i) + "', sum: t }; };\n";
    ++i;
  }
  s += "Object.keys(bench).length;\n";
  return s;
}

struct World {
  std::string bundle;
  std::string text;
  se::ScriptEngine* engine{nullptr};

  World() {
    // The success line of every cache run is written at error level; keep the figures readable.
    qn::setLogSink([](qn::LogLevel, const char*) {});
    std::string pattern = (fs::temp_directory_path() / "quarn_bench_XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    bundle = mkdtemp(buf.data());
    foundation::NSBundle::setMainBundlePath(bundle);
    qn::FileUtils* fu = qn::FileUtils::getInstanceOrCreate();
    fu->setWritablePath(bundle + "/");
    text = bigScript();
    write("big.js", text);  // the plain file must exist; its twin is what gets read
    write("big.jsc", qn::test::xxteaEncrypt(qn::test::gzipBytes(text), kKey));
    write("plain.js", text);
    fu->purgeCachedEntries();
    jsb_set_xxtea_key(kKey);
    engine = new se::ScriptEngine();
    jsb_init_file_operation_delegate();
    jsb_register_all_modules();
    engine->start();
    qn::EventDispatcher::init();
    engine->generateByteCode("plain.js", bundle + "/cache/big.bc");
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream out(bundle + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

World& world() {
  static World w;
  return w;
}

void BM_EvalPlainText_Baseline(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    bool ok = w.engine->evalString(w.text.c_str(), static_cast<uint32_t>(w.text.size()), nullptr, "big.js");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}
BENCHMARK(BM_EvalPlainText_Baseline)->Unit(benchmark::kMillisecond);

void BM_RunEncryptedGzipTwin(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    bool ok = w.engine->runScript("big.js");
    if (!ok) state.SkipWithError("encrypted script did not run");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}
BENCHMARK(BM_RunEncryptedGzipTwin)->Unit(benchmark::kMillisecond);

void BM_RunCodeCache(benchmark::State& state) {
  World& w = world();
  const std::string bc = w.bundle + "/cache/big.bc";
  for (auto _ : state) {
    bool ok = w.engine->runByteCodeFile(bc);
    if (!ok) state.SkipWithError("code cache did not run");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}
BENCHMARK(BM_RunCodeCache)->Unit(benchmark::kMillisecond);

void BM_TouchDirectCall_Baseline(benchmark::State& state) {
  World& w = world();
  se::HandleScopeGuard scope;
  w.engine->evalString("jsb.onTouchStart = function(list, win) { return list.length + win; };");
  se::Value fn;
  jsb_get_jsb_object()->getProperty("onTouchStart", &fn);
  se::HandleObject list(se::Object::createArrayObject(2));
  se::ValueArray args;
  args.emplace_back(list.get());
  args.emplace_back(1);
  for (auto _ : state) fn.toObject()->call(args, nullptr);
}
BENCHMARK(BM_TouchDirectCall_Baseline);

void BM_TouchDispatch(benchmark::State& state) {
  World& w = world();
  w.engine->evalString("jsb.onTouchStart = function(list, win) { return list.length + win; };");
  qn::TouchEvent e;
  e.touches = {{10.F, 20.F, 0}, {30.F, 40.F, 1}};
  e.type = qn::TouchEvent::Type::BEGAN;
  e.windowId = 1;
  for (auto _ : state) qn::events::Touch::broadcast(e);
}
BENCHMARK(BM_TouchDispatch);

}  // namespace

BENCHMARK_MAIN();
