// setItem and getItem through the store against SQLite called directly with the same prepared statements
// on a file of its own, in the same run: writes as autocommit steps (what the store does) and as one
// transaction (the floor a batched writer would reach); reads; and key(i) over 1,000 keys, which walks
// the keys in row order. Files live in a scratch directory removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/local-storage/LocalStorage.h"

namespace {

constexpr int kKeys = 1000;

struct Scratch {
  std::string dir;
  Scratch() {
    char pattern[] = "/tmp/quarn-storage-bench-XXXXXX";
    if (const char* made = mkdtemp(pattern)) dir = made;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kKeys; ++i) v.push_back("player.save.slot" + std::to_string(i));
    return v;
  }();
  return k;
}
const std::string kValue = R"({"level":12,"coins":4031,"name":"Ada","flags":[1,0,1]})";

// The same table and statements as the store, prepared once.
struct RawStore {
  sqlite3* db{nullptr};
  sqlite3_stmt* read{nullptr};
  sqlite3_stmt* write{nullptr};
  explicit RawStore(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key=?;", -1, &read, nullptr);
    sqlite3_prepare_v2(db, "REPLACE INTO data (key, value) VALUES (?,?);", -1, &write, nullptr);
  }
  ~RawStore() {
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_close(db);
  }
  bool set(const std::string& k, const std::string& v) {
    sqlite3_bind_text(write, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(write, 2, v.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(write);
    sqlite3_reset(write);
    return rc == SQLITE_DONE;
  }
  bool get(const std::string& k, std::string* out) {
    sqlite3_reset(read);
    sqlite3_bind_text(read, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(read) != SQLITE_ROW) return false;
    out->assign(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    return true;
  }
};

RawStore& raw() {
  static RawStore r(scratch().dir + "/raw.sqlite");
  return r;
}

void openStore() {
  static bool opened = [] {
    qn::localStorageInit(scratch().dir + "/jsb.sqlite");
    for (const auto& k : keys()) qn::localStorageSetItem(k, kValue);
    for (const auto& k : keys()) raw().set(k, kValue);
    return true;
  }();
  (void)opened;
}

void BM_RawSetItemAutocommit(benchmark::State& state) {
  openStore();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw().set(keys()[i++ % kKeys], kValue));
  }
}
BENCHMARK(BM_RawSetItemAutocommit);

void BM_RawSetItemOneTransaction(benchmark::State& state) {
  openStore();
  size_t i = 0;
  sqlite3_exec(raw().db, "BEGIN;", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw().set(keys()[i++ % kKeys], kValue));
  }
  sqlite3_exec(raw().db, "COMMIT;", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_RawSetItemOneTransaction);

void BM_StoreSetItem(benchmark::State& state) {
  openStore();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qn::localStorageSetItem(keys()[i++ % kKeys], kValue));
  }
}
BENCHMARK(BM_StoreSetItem);

void BM_RawGetItem(benchmark::State& state) {
  openStore();
  size_t i = 0;
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw().get(keys()[i++ % kKeys], &out));
  }
}
BENCHMARK(BM_RawGetItem);

void BM_StoreGetItem(benchmark::State& state) {
  openStore();
  size_t i = 0;
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qn::localStorageGetItem(keys()[i++ % kKeys], &out));
  }
}
BENCHMARK(BM_StoreGetItem);

// key(i) for every i of 1,000 keys: each call walks the keys up to i.
void BM_StoreKeyOver1000Keys(benchmark::State& state) {
  openStore();
  int32_t i = 0;
  std::string out;
  for (auto _ : state) {
    qn::localStorageGetKey(i, &out);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(BM_StoreKeyOver1000Keys);

}  // namespace

BENCHMARK_MAIN();
