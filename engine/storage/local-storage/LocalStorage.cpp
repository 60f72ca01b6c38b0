#include "storage/local-storage/LocalStorage.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/Log.h"

namespace qn {

namespace {

const char* const kSourceFile = "storage/local-storage/LocalStorage";

// Another process (a second run on the same documents directory) holds the file's lock only for one of its
// own statements; a call waits for it this long instead of failing at once.
constexpr int kBusyTimeoutMs = 5000;
// Opening also switches the file's journal, which needs the file to itself for a moment: a set-up that
// finds it busy is made again from the start, until this long has passed since the set-up began, all
// attempts together (a process that holds the file all along delays the start by this much, no more).
constexpr int kSetUpBoundMs = 5000;
// Between two attempts, the other process gets the file for a moment.
constexpr int kSetUpPauseMs = 10;

// Module state: one store per process.
bool gInitialized = false;
sqlite3* gDb = nullptr;
sqlite3_stmt* gStmtSelect = nullptr;
sqlite3_stmt* gStmtUpdate = nullptr;
sqlite3_stmt* gStmtRemove = nullptr;
sqlite3_stmt* gStmtClear = nullptr;
sqlite3_stmt* gStmtKey = nullptr;
sqlite3_stmt* gStmtLength = nullptr;
bool gWriteAheadLog = false;  // the open store switched the file to the write-ahead log

// Folds the write-ahead log back into the file on a thread and a connection of its own, so the syncs a
// checkpoint makes never stall the main thread; the log's pages go back into use once a checkpoint has
// copied them all. A passive checkpoint takes no lock the store's calls wait for.
class Checkpointer {
 public:
  static constexpr int kLogPages = 1000;  // SQLite's own automatic checkpoint size

  ~Checkpointer() { stop(); }  // a process that ends with the store open

  bool start(const std::string& path, int waitMs) {
    // The connection finds the file in log mode at its first read; until then a checkpoint of it does
    // nothing at all.
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(_db, waitMs) != SQLITE_OK ||
        sqlite3_exec(_db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(_db);
      _db = nullptr;
      return false;
    }
    _stop = false;
    _wanted = false;
    _pending.store(false);
    _askedAt = 0;
    _thread = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    if (!_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stop = true;
    }
    _cv.notify_one();
    _thread.join();
    sqlite3_close(_db);
    _db = nullptr;
  }
  // After a commit (main thread): the log holds `pages` pages. A checkpoint is asked for at each
  // kLogPages the log grew by since the last one was asked for (the log starts again from its beginning
  // at the first commit after a checkpoint that copied it all), and not while one is asked for or under
  // way: the commits of a burst cost no lock and no wake-up.
  void committed(int pages) {
    if (pages < _askedAt) _askedAt = 0;  // the log started again
    if (pages < _askedAt + kLogPages || _pending.exchange(true, std::memory_order_acq_rel)) return;
    _askedAt = pages;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _wanted = true;
    }
    _cv.notify_one();
  }
  // Waits (main thread) until no checkpoint is asked for or under way: one under way holds the checkpoint
  // lock, and a checkpoint the commit makes meanwhile would copy nothing.
  void waitIdle() {
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return _stop || !_pending.load(std::memory_order_acquire); });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (true) {
      _cv.wait(lock, [this] { return _stop || _wanted; });
      if (_stop) return;
      _wanted = false;
      lock.unlock();
      sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
      _pending.store(false, std::memory_order_release);
      _idle.notify_all();
    }
  }

  sqlite3* _db{nullptr};
  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _cv;
  std::condition_variable _idle;
  bool _stop{false};
  bool _wanted{false};
  std::atomic<bool> _pending{false};
  int _askedAt{0};  // the log's size when a checkpoint was last asked for (main thread)
};
Checkpointer gCheckpointer;

// A burst of writes outruns the checkpoints, which never catch up with the last commit while commits keep
// coming, and the log would grow with every one of them. Past kMaxLogPages the commit checkpoints on the
// main thread (a sync, once every few thousand writes of a long burst), after which the next write starts
// the log again. It first waits for a checkpoint the thread has under way, which holds the checkpoint lock:
// otherwise the log would grow by every commit made while that one syncs, as long as the disk takes.
constexpr int kMaxLogPages = 4 * Checkpointer::kLogPages;

int onCommit(void*, sqlite3* db, const char* name, int pages) {
  if (pages >= kMaxLogPages) {
    gCheckpointer.waitIdle();
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else {
    gCheckpointer.committed(pages);
  }
  return SQLITE_OK;
}

// A call the store could not make is an engine error of its own, in the engine log.
void failed(int line, const char* message) { QN_LOG_ERROR_AT(kSourceFile, line, "%s", message); }

void notOpen(int line, const char* message) { QN_LOG_ERROR_AT(kSourceFile, line, "%s: store not open", message); }

// Each operation ORs the result codes of its calls and judges the sum.
inline bool writeOk(int ret) { return ret == SQLITE_OK || ret == SQLITE_DONE; }
inline bool readOk(int ret) { return ret == SQLITE_OK || ret == SQLITE_ROW || ret == SQLITE_DONE; }

sqlite3_stmt** statements[] = {&gStmtSelect, &gStmtUpdate, &gStmtRemove, &gStmtClear, &gStmtKey, &gStmtLength};

void finalizeStatements() {
  for (sqlite3_stmt** st : statements) {
    sqlite3_finalize(*st);  // a null statement is a no-op
    *st = nullptr;
  }
}

int prepare(const char* sql, sqlite3_stmt** out) { return sqlite3_prepare_v2(gDb, sql, -1, out, nullptr); }

int bindText(sqlite3_stmt* st, int index, const std::string& text) {
  // Bound with its length: a script string may hold zero characters, and all of it is kept.
  return sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Column 0 of the statement's row, all of its bytes (zero bytes included); false for NULL.
bool columnText(sqlite3_stmt* st, std::string* out) {
  const unsigned char* text = sqlite3_column_text(st, 0);
  if (text == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  return true;
}

// Every call stays its own transaction, committed before it returns. In write-ahead-log mode with
// synchronous=NORMAL a commit is an append to the log with no fsync: it is in the operating system's
// cache when the call returns, so it survives the process being killed, and only a power loss or an
// operating-system crash can take the latest commits back (never the file's consistency). The log is
// synced and copied back into the database at each checkpoint (every 1000 pages, on the checkpointer's
// thread, and at close; on the main thread when that thread's connection cannot be had). Where the
// log cannot be had (a read-only file, a file system without shared memory) the store keeps the rollback
// journal with a full sync per commit. The file goes back to the rollback journal when the store closes,
// so a closed store is one plain file that a reader without write access (which the log's shared-memory
// file needs) can still open.
void useWriteAheadLog(const std::string& path, int waitMs) {
  sqlite3_stmt* st = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(gDb, "PRAGMA journal_mode=WAL;", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* mode = sqlite3_column_text(st, 0);
    wal = mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
  }
  sqlite3_finalize(st);
  if (!wal) return;
  sqlite3_exec(gDb, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  // A log that a burst made large is cut back to 4 MB when it starts again.
  sqlite3_exec(gDb, "PRAGMA journal_size_limit=4194304;", nullptr, nullptr, nullptr);
  gWriteAheadLog = true;
  // The hook takes the place of SQLite's automatic checkpoint, which would run (and sync) in the commit.
  if (gCheckpointer.start(path, waitMs)) sqlite3_wal_hook(gDb, onCommit, nullptr);
}

// One attempt at opening: the connection, the table, the journal and the statements, waiting at most
// waitMs for a lock held elsewhere. Returns the OR of the open and prepare results (0 when the store is
// ready); *busy tells whether a lock held elsewhere was the cause, *createFailed whether the table could
// not be made. Leaves gDb open either way; the caller closes it after a failure.
int openStore(const std::string& fullpath, int waitMs, bool* busy, bool* createFailed) {
  gWriteAheadLog = false;
  *createFailed = false;
  int ret = sqlite3_open(fullpath.empty() ? ":memory:" : fullpath.c_str(), &gDb);
  if (ret == SQLITE_OK) ret = sqlite3_busy_timeout(gDb, waitMs);

  auto isBusy = [](int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; };
  sqlite3_stmt* create = nullptr;
  const int prepared = sqlite3_prepare_v2(gDb, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);",
                                          -1, &create, nullptr);
  const int stepped = sqlite3_step(create);
  const int createRet = prepared | stepped | sqlite3_finalize(create);
  *busy = isBusy(prepared) || isBusy(stepped);
  if (!writeOk(createRet)) {
    *createFailed = true;
    // Statements on a table that is not there cannot be prepared: the attempt has failed.
    return ret | createRet;
  }
  if (!fullpath.empty()) useWriteAheadLog(fullpath, waitMs);

  ret |= prepare("SELECT value FROM data WHERE key=?;", &gStmtSelect);
  ret |= prepare("REPLACE INTO data (key, value) VALUES (?,?);", &gStmtUpdate);
  ret |= prepare("DELETE FROM data WHERE key=?;", &gStmtRemove);
  ret |= prepare("DELETE FROM data;", &gStmtClear);
  ret |= prepare("SELECT key FROM data ORDER BY ROWID ASC;", &gStmtKey);
  ret |= prepare("SELECT COUNT(*) FROM data;", &gStmtLength);
  // The statements read the schema, which can be busy too.
  if (ret != SQLITE_OK && isBusy(sqlite3_errcode(gDb))) *busy = true;
  return ret;
}

// Undoes a failed attempt.
void closeFailedStore() {
  gCheckpointer.stop();
  gWriteAheadLog = false;
  finalizeStatements();
  sqlite3_close(gDb);  // sqlite3_open hands out a handle even when it fails
  gDb = nullptr;
}

}  // namespace

bool localStorageInit(const std::string& fullpath) {
  if (gInitialized) return true;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSetUpBoundMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    bool busy = false;
    bool createFailed = false;
    if (openStore(fullpath, static_cast<int>(std::max<long long>(left, 0)), &busy, &createFailed) == SQLITE_OK) {
      break;
    }
    closeFailedStore();
    if (!busy || Clock::now() + std::chrono::milliseconds(kSetUpPauseMs) >= deadline) {
      // One error, in one or two lines.
      if (createFailed) {
        QN_LOG_ERROR_AT(kSourceFile, __LINE__, "Error in CREATE TABLE");
        QN_LOG_ERROR_MORE_AT(kSourceFile, __LINE__, "Error initializing DB(%s)", fullpath.c_str());
      } else {
        QN_LOG_ERROR_AT(kSourceFile, __LINE__, "Error initializing DB(%s)", fullpath.c_str());
      }
      // A store that did not open stays closed: its calls then say so, and a later init may succeed.
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSetUpPauseMs));
  }
  // The set-up's wait is over; each call waits for another process's statement on its own.
  sqlite3_busy_timeout(gDb, kBusyTimeoutMs);
  gInitialized = true;
  return true;
}

bool localStorageIsOpen() { return gInitialized; }

void localStorageFree() {
  if (!gInitialized) return;
  finalizeStatements();
  gCheckpointer.stop();
  // Folds the log back into the file and removes it (fails harmlessly while another process has the file
  // open: the last one to close does it then). Not worth a wait: the other process holds the file all run.
  sqlite3_busy_timeout(gDb, 0);
  if (gWriteAheadLog) sqlite3_exec(gDb, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
  gWriteAheadLog = false;
  int ret = sqlite3_close(gDb);
  if (ret != SQLITE_OK) QN_LOG_ERROR_AT(kSourceFile, __LINE__, "sqlite3_close failed, ret: %d", ret);
  gDb = nullptr;
  gInitialized = false;
}

bool localStorageSetItem(const std::string& key, const std::string& value) {
  if (!gInitialized) {
    notOpen(__LINE__, "Error in localStorage.setItem()");
    return false;
  }
  int ok = bindText(gStmtUpdate, 1, key);
  ok |= bindText(gStmtUpdate, 2, value);
  ok |= sqlite3_step(gStmtUpdate);
  ok |= sqlite3_reset(gStmtUpdate);
  if (!writeOk(ok)) {
    failed(__LINE__, "Error in localStorage.setItem()");
    return false;
  }
  return true;
}

bool localStorageGetItem(const std::string& key, std::string* outItem) {
  bool readFailed = false;
  return localStorageGetItem(key, outItem, &readFailed);
}

bool localStorageGetItem(const std::string& key, std::string* outItem, bool* readFailed) {
  *readFailed = true;
  if (!gInitialized) {
    notOpen(__LINE__, "Error in localStorage.getItem()");
    return false;
  }
  int ok = bindText(gStmtSelect, 1, key);
  ok |= sqlite3_step(gStmtSelect);
  const bool found = readOk(ok) && columnText(gStmtSelect, outItem);
  // Reset at once: a statement left on its row keeps a read transaction open, which holds back every
  // checkpoint (the log would grow all run) and other processes' writes. The reset repeats the step's
  // code, so it is not judged.
  sqlite3_reset(gStmtSelect);
  if (!readOk(ok)) {
    failed(__LINE__, "Error in localStorage.getItem()");
    return false;
  }
  *readFailed = false;
  return found;
}

bool localStorageRemoveItem(const std::string& key) {
  if (!gInitialized) {
    notOpen(__LINE__, "Error in localStorage.removeItem()");
    return false;
  }
  int ok = bindText(gStmtRemove, 1, key);
  ok |= sqlite3_step(gStmtRemove);
  ok |= sqlite3_reset(gStmtRemove);
  if (!writeOk(ok)) {
    failed(__LINE__, "Error in localStorage.removeItem()");
    return false;
  }
  return true;
}

bool localStorageClear() {
  if (!gInitialized) {
    notOpen(__LINE__, "Error in localStorage.clear()");
    return false;
  }
  int ok = sqlite3_step(gStmtClear);
  ok |= sqlite3_reset(gStmtClear);
  if (!writeOk(ok)) {
    failed(__LINE__, "Error in localStorage.clear()");
    return false;
  }
  return true;
}

bool localStorageGetKey(int32_t nIndex, std::string* outKey) {
  if (nIndex < 0) {
    // The caller's index, not a failure of the store: the answer is "no key".
    QN_LOGW("Error in input localStorage index Less than zero");
    return true;
  }
  if (!gInitialized) {
    notOpen(__LINE__, "Error in localStorage.key(n)");
    return false;
  }
  int ok = sqlite3_step(gStmtKey);
  // The n-th key costs n + 1 steps; the statement is reset before returning, so no read transaction
  // stays open. Each step is judged on its own: an error ORed into SQLITE_ROW would read as SQLITE_DONE.
  while (ok == SQLITE_ROW) {
    if (nIndex == 0) {
      columnText(gStmtKey, outKey);
      sqlite3_reset(gStmtKey);
      return true;
    }
    ok = sqlite3_step(gStmtKey);
    --nIndex;
  }
  sqlite3_reset(gStmtKey);
  if (!writeOk(ok)) {
    failed(__LINE__, "Error in localStorage.key(n)");
    return false;
  }
  return true;
}

bool localStorageGetLength(int32_t& outLength) {
  if (!gInitialized) {
    notOpen(__LINE__, "Error in localStorage.length");
    outLength = 0;
    return false;
  }
  int ok = sqlite3_step(gStmtLength);
  const int32_t n = readOk(ok) ? sqlite3_column_int(gStmtLength, 0) : 0;
  sqlite3_reset(gStmtLength);  // no read transaction left open
  if (!readOk(ok)) {
    failed(__LINE__, "Error in localStorage.length");
    outLength = 0;
    return false;
  }
  outLength = n;
  return true;
}

}  // namespace qn
