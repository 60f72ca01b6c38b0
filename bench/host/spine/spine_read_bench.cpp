// Reading about 1 MB of skeleton JSON against parsing the same text into a RapidJSON document (the anchor),
// with the binary read of the same skeleton beside it.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SpineSupport.h"
#include "spine/SkeletonBinary.h"
#include "spine/SkeletonJson.h"

namespace {

// Compares the time to load one generated skeleton as a RapidJSON document, through SkeletonJson
// and through SkeletonBinary. makeSkeleton writes the JSON text; Env reads it once and turns the
// result into the binary form, so both inputs describe the same skeleton. env() builds this on
// first use, before a benchmark enters its timed loop, and the loops then read it without changing
// it. Bytes per second is worked out from the input's own size, so compare JSON with binary by
// time per iteration.
const char kAtlasText[] = "page.png\nsize: 256, 256\nbody\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n"
                          "  orig: 32, 32\n  offset: 0, 0\n  index: -1\n";

// A skeleton of bones, slots and region attachments, animated by rotate, translate and scale keys with
// bezier curves: text of about a megabyte.
std::string makeSkeleton(int bones, int animations, int keys) {
  std::string s = "{\"skeleton\":{\"spine\":\"3.8.99\"},\"bones\":[{\"name\":\"b0\"}";
  char buf[256];
  for (int i = 1; i < bones; ++i) {
    // Bone i hangs from bone (i - 1) / 2, a binary tree: b1 and b2 under b0, b5 and b6 under b2. A
    // parent has a lower index than its child, so it is already listed when the child is read.
    std::snprintf(buf, sizeof buf,
                  ",{\"name\":\"b%d\",\"parent\":\"b%d\",\"x\":%.3f,\"y\":%.3f,\"rotation\":%.2f,\"length\":%d}", i,
                  (i - 1) / 2, i * 1.5, i * -0.75, i * 7.0, 10 + i % 20);
    s += buf;
  }
  s += "],\"slots\":[";
  for (int i = 0; i < bones; ++i) {
    std::snprintf(buf, sizeof buf, "%s{\"name\":\"s%d\",\"bone\":\"b%d\",\"attachment\":\"body\"}", i ? "," : "", i, i);
    s += buf;
  }
  s += "],\"skins\":[{\"name\":\"default\",\"attachments\":{";
  for (int i = 0; i < bones; ++i) {
    // The skin is keyed by slot name, then by attachment name. Both must match the slots written
    // above, and body must also be a region of kAtlasText for the attachment to load.
    std::snprintf(buf, sizeof buf, "%s\"s%d\":{\"body\":{\"x\":%d,\"width\":32,\"height\":32}}", i ? "," : "", i, i);
    s += buf;
  }
  s += "}}],\"animations\":{";
  for (int a = 0; a < animations; ++a) {
    std::snprintf(buf, sizeof buf, "%s\"anim%d\":{\"bones\":{", a ? "," : "", a);
    s += buf;
    for (int b = 0; b < bones; ++b) {
      std::snprintf(buf, sizeof buf, "%s\"b%d\":{", b ? "," : "", b);
      s += buf;
      const char* types[] = {"rotate", "translate", "scale"};
      for (int t = 0; t < 3; ++t) {
        std::snprintf(buf, sizeof buf, "%s\"%s\":[", t ? "," : "", types[t]);
        s += buf;
        for (int k = 0; k < keys; ++k) {
          if (t == 0) {
            // Keys are 0.1 apart in time and 13 degrees in angle: bone 5, key 3 gives (39 + 5) %
            // 360 = 44.
            std::snprintf(buf, sizeof buf, "%s{\"time\":%.4f,\"angle\":%.3f,\"curve\":0.25,\"c3\":0.75}", k ? "," : "",
                          k * 0.1, (k * 13 + b) % 360 * 1.0);
          } else {
            std::snprintf(buf, sizeof buf, "%s{\"time\":%.4f,\"x\":%.3f,\"y\":%.3f}", k ? "," : "", k * 0.1,
                          1 + k * 0.01, 1 - b * 0.001);
          }
          s += buf;
        }
        s += "]";
      }
      s += "}";
    }
    s += "}}";
  }
  s += "}}";
  return s;
}

struct Env {
  // sizeof counts the literal's closing zero byte, so 1 is taken off to get the length of the
  // text.
  Env() : atlas(kAtlasText, static_cast<int>(sizeof kAtlasText - 1), "", nullptr) {
    // 13 animations x 100 bones x 3 timelines x 6 keys make 23,400 keys, the bulk of the text.
    json = makeSkeleton(100, 13, 6);
    spine::SkeletonJson reader(&atlas);
    spine::SkeletonData* data = reader.readSkeletonData(json.c_str());
    if (data == nullptr) {
      std::fprintf(stderr, "bench skeleton does not read: %s\n", reader.getError().buffer());
      std::abort();
    }
    binary = qn::test::writeBinary(*data);
    delete data;
  }
  spine::Atlas atlas;
  std::string json;
  std::vector<uint8_t> binary;
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_RapidJsonDocument(benchmark::State& state) {
  const std::string& json = env().json;
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    benchmark::DoNotOptimize(doc.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_RapidJsonDocument)->Unit(benchmark::kMillisecond);

void BM_SkeletonJsonRead(benchmark::State& state) {
  const std::string& json = env().json;
  spine::SkeletonJson reader(&env().atlas);
  for (auto _ : state) {
    spine::SkeletonData* data = reader.readSkeletonData(json.c_str(), json.size());
    benchmark::DoNotOptimize(data);
    // Freeing is timed here, as the document's destructor is in BM_RapidJsonDocument.
    delete data;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_SkeletonJsonRead)->Unit(benchmark::kMillisecond);

void BM_SkeletonBinaryRead(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = env().binary;
  spine::SkeletonBinary reader(&env().atlas);
  for (auto _ : state) {
    spine::SkeletonData* data = reader.readSkeletonData(bytes.data(), static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(data);
    delete data;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SkeletonBinaryRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
