// Script loading: a 1 MB script stored as an XXTEA-encrypted gzip twin (decrypt + inflate + compile +
// run) against running its code cache, with plain evaluation of the same text as the baseline. Touch
// dispatch: one bus Touch event reaching jsb.onTouchStart against calling the same function directly.
#include <benchmark/benchmark.h>
#include <zlib.h>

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

namespace fs = std::filesystem;

namespace {

const char* const kKey = "bench-key-123456";

std::string encrypt(const std::string& plain) {
  const uint32_t n = static_cast<uint32_t>(plain.size());
  std::vector<uint32_t> v((n + 3) / 4 + 1, 0);
  for (uint32_t i = 0; i < n; ++i) v[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(plain[i])) << (8 * (i % 4));
  v.back() = n;
  uint32_t k[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) k[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(kKey[i])) << (8 * (i % 4));
  const uint32_t w = static_cast<uint32_t>(v.size());
  uint32_t q = 6 + 52 / w, sum = 0, z = v[w - 1], y;
  while (q-- > 0) {
    sum += 0x9E3779B9U;
    uint32_t e = (sum >> 2) & 3, p;
    for (p = 0; p < w - 1; ++p) {
      y = v[p + 1];
      z = v[p] += ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    }
    y = v[0];
    z = v[w - 1] += ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
  }
  std::string out(w * 4, '\0');
  for (uint32_t i = 0; i < w * 4; ++i) out[i] = static_cast<char>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

std::string gzip(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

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
    write("big.jsc", encrypt(gzip(text)));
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
