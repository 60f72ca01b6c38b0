// setItem, getItem and removeItem through the store against SQLite called directly with the same prepared
// statements and the same settings (write-ahead log, synchronous=NORMAL, passive checkpoints on a thread of
// their own, reads reset at once) on a file of
// its own, in the same run: writes as autocommit steps (what the store does) and as one transaction (the
// floor a batched writer would reach); reads; removals; a frame that saves 100 keys; the rollback journal
// with a full sync per commit (the store's former settings) for comparison; and key(i) over 1,000 keys,
// which walks the keys in row order. Files live in a scratch directory removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Passive checkpoints on a thread and a connection of their own at each 1000 pages the log grew by, and on
// the writing thread past 4000 pages, as the store makes them.
struct RawCheckpointer {
  sqlite3* db{nullptr};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  bool stop{false};
  bool wanted{false};
  std::atomic<bool> pending{false};
  int askedAt{0};
  explicit RawCheckpointer(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);  // finds the log
    thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex);
      while (true) {
        cv.wait(lock, [this] { return stop || wanted; });
        if (stop) return;
        wanted = false;
        lock.unlock();
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        pending = false;
        lock.lock();
      }
    });
  }
  ~RawCheckpointer() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    cv.notify_one();
    thread.join();
    sqlite3_close(db);
  }
  static int onCommit(void* self, sqlite3* db, const char* name, int pages) {
    auto* c = static_cast<RawCheckpointer*>(self);
    if (pages >= 4000) {
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      return SQLITE_OK;
    }
    if (pages < c->askedAt) c->askedAt = 0;
    if (pages >= c->askedAt + 1000 && !c->pending.exchange(true)) {
      c->askedAt = pages;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->wanted = true;
      }
      c->cv.notify_one();
    }
    return SQLITE_OK;
  }
};

// The same table, statements and settings as the store, prepared once; rollback: the former settings.
struct RawStore {
  std::unique_ptr<RawCheckpointer> checkpointer;
  sqlite3* db{nullptr};
  sqlite3_stmt* read{nullptr};
  sqlite3_stmt* write{nullptr};
  sqlite3_stmt* remove{nullptr};
  explicit RawStore(const std::string& path, bool rollback = false) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", nullptr, nullptr, nullptr);
    if (!rollback) {
      sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "PRAGMA journal_size_limit=4194304;", nullptr, nullptr, nullptr);
      checkpointer = std::make_unique<RawCheckpointer>(path);
      sqlite3_wal_hook(db, &RawCheckpointer::onCommit, checkpointer.get());
    }
    sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key=?;", -1, &read, nullptr);
    sqlite3_prepare_v2(db, "REPLACE INTO data (key, value) VALUES (?,?);", -1, &write, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM data WHERE key=?;", -1, &remove, nullptr);
  }
  ~RawStore() {
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_finalize(remove);
    checkpointer.reset();
    sqlite3_close(db);
  }
  bool erase(const std::string& k) {
    sqlite3_bind_text(remove, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(remove);
    sqlite3_reset(remove);
    return rc == SQLITE_DONE;
  }
  bool set(const std::string& k, const std::string& v) {
    sqlite3_bind_text(write, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(write, 2, v.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(write);
    sqlite3_reset(write);
    return rc == SQLITE_DONE;
  }
  bool get(const std::string& k, std::string* out) {
    sqlite3_bind_text(read, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(read) == SQLITE_ROW;
    if (found) out->assign(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    sqlite3_reset(read);
    return found;
  }
};

RawStore& raw() {
  static RawStore r(scratch().dir + "/raw.sqlite");
  return r;
}
RawStore& rawRollback() {
  static RawStore r(scratch().dir + "/rollback.sqlite", true);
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

// Removal of a present key: each iteration writes the key back first, so both sides pay one write and
// one removal.
void BM_RawRemoveItem(benchmark::State& state) {
  openStore();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys()[i++ % kKeys];
    raw().set(k, kValue);
    benchmark::DoNotOptimize(raw().erase(k));
  }
}
BENCHMARK(BM_RawRemoveItem);

void BM_StoreRemoveItem(benchmark::State& state) {
  openStore();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys()[i++ % kKeys];
    qn::localStorageSetItem(k, kValue);
    benchmark::DoNotOptimize(qn::localStorageRemoveItem(k));
  }
}
BENCHMARK(BM_StoreRemoveItem);

// A frame in which the game saves 100 keys, each its own setItem call.
void BM_RawSave100Keys(benchmark::State& state) {
  openStore();
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) benchmark::DoNotOptimize(raw().set(keys()[k], kValue));
  }
}
BENCHMARK(BM_RawSave100Keys)->Unit(benchmark::kMicrosecond);

void BM_StoreSave100Keys(benchmark::State& state) {
  openStore();
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) benchmark::DoNotOptimize(qn::localStorageSetItem(keys()[k], kValue));
  }
}
BENCHMARK(BM_StoreSave100Keys)->Unit(benchmark::kMicrosecond);

// The former settings: the rollback journal, a full sync per commit.
void BM_RawSetItemRollbackFullSync(benchmark::State& state) {
  openStore();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rawRollback().set(keys()[i++ % kKeys], kValue));
  }
}
BENCHMARK(BM_RawSetItemRollbackFullSync)->Unit(benchmark::kMillisecond);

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
