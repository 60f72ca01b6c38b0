// Diffing two manifests of 10,000 assets (one in ten changed, 100 added, 100 removed) and building the
// download units from the diff, beside the anchor: the same keys and MD5 texts diffed in plain hash maps.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "extensions/assets-manager/Manifest.h"

namespace {

constexpr int kAssets = 10000;

std::string md5For(int i, int salt) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%08x%08x%08x%08x", i * 2654435761U, salt, i ^ 0x5bd1e995, i + salt);
  return buf;
}

std::string manifestText(bool next) {
  std::string j = "{\"version\": \"1\", \"packageUrl\": \"http://h/p\", \"assets\": {";
  bool first = true;
  for (int i = 0; i < kAssets + 100; ++i) {
    if (!next && i >= kAssets) break;  // the old one lacks the 100 added
    if (next && i < 100) continue;     // the new one lacks the first 100
    const int salt = next && i % 10 == 0 ? 1 : 0;
    j += (first ? "" : ",") + std::string("\"assets/dir") + std::to_string(i % 50) + "/file" + std::to_string(i) +
         ".png\": {\"md5\": \"" + md5For(i, salt) + "\", \"size\": " + std::to_string(1000 + i) + "}";
    first = false;
  }
  return j + "}}";
}

struct Data {
  qn::extension::Manifest* oldM;
  qn::extension::Manifest* newM;
  std::unordered_map<std::string, std::string> oldMap, newMap;
  Data() {
    oldM = new qn::extension::Manifest(manifestText(false), "/s/");
    newM = new qn::extension::Manifest(manifestText(true), "/s/");
    for (const auto& a : oldM->getAssets()) oldMap.emplace(a.first, a.second.md5);
    for (const auto& a : newM->getAssets()) newMap.emplace(a.first, a.second.md5);
  }
};

Data& data() {
  static Data* d = new Data();
  return *d;
}

void BM_ManifestDiffAndPrepare(benchmark::State& state) {
  auto& d = data();
  for (auto _ : state) {
    auto diff = d.oldM->diffWith(d.newM);
    qn::extension::DownloadUnits units;
    units.reserve(diff.size());
    for (const auto& e : diff) {
      if (e.second.type == qn::extension::Manifest::DiffType::DELETED) continue;
      qn::extension::DownloadUnit u;
      u.customId = e.first;
      u.srcUrl = d.newM->getPackageUrl() + e.second.asset.path + "?md5=" + e.second.asset.md5;
      u.storagePath = "/s_temp/" + e.second.asset.path;
      u.size = e.second.asset.size;
      units.emplace(e.first, std::move(u));
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetItemsProcessed(state.iterations() * kAssets);
}
BENCHMARK(BM_ManifestDiffAndPrepare)->Unit(benchmark::kMicrosecond);

// The anchor: the same comparison over plain maps of key to MD5 text, producing key lists.
void BM_PlainHashMapDiff(benchmark::State& state) {
  auto& d = data();
  for (auto _ : state) {
    std::unordered_map<std::string, int> diff;
    diff.reserve(d.oldMap.size() / 8);
    for (const auto& e : d.oldMap) {
      auto it = d.newMap.find(e.first);
      if (it == d.newMap.end()) {
        diff.emplace(e.first, 1);
      } else if (it->second != e.second) {
        diff.emplace(e.first, 2);
      }
    }
    for (const auto& e : d.newMap) {
      if (d.oldMap.find(e.first) == d.oldMap.end()) diff.emplace(e.first, 0);
    }
    benchmark::DoNotOptimize(diff);
  }
  state.SetItemsProcessed(state.iterations() * kAssets);
}
BENCHMARK(BM_PlainHashMapDiff)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
