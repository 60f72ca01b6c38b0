#include "storage/local-storage/LocalStorage.h"

#include <sqlite3.h>

#include <cstdio>

#include "base/Log.h"

namespace qn {

namespace {

const char* const kSourceFile = "storage/local-storage/LocalStorage";

// Module state: one store per process.
bool gInitialized = false;
sqlite3* gDb = nullptr;
sqlite3_stmt* gStmtSelect = nullptr;
sqlite3_stmt* gStmtUpdate = nullptr;
sqlite3_stmt* gStmtRemove = nullptr;
sqlite3_stmt* gStmtClear = nullptr;
sqlite3_stmt* gStmtKey = nullptr;
sqlite3_stmt* gStmtLength = nullptr;

// The store's problems are plain lines on standard output, apart from the engine log.
void say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void notOpen(const char* message) {
  std::printf("%s: store not open\n", message);
  std::fflush(stdout);
}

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
  // NUL-terminated on purpose: a key or value is stored up to its first NUL byte.
  return sqlite3_bind_text(st, index, text.c_str(), -1, SQLITE_TRANSIENT);
}

}  // namespace

bool localStorageInit(const std::string& fullpath) {
  if (gInitialized) return true;

  int ret = sqlite3_open(fullpath.empty() ? ":memory:" : fullpath.c_str(), &gDb);

  sqlite3_stmt* create = nullptr;
  int createRet = sqlite3_prepare_v2(gDb, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", -1,
                                     &create, nullptr);
  createRet |= sqlite3_step(create);
  createRet |= sqlite3_finalize(create);
  if (!writeOk(createRet)) say("Error in CREATE TABLE");

  ret |= prepare("SELECT value FROM data WHERE key=?;", &gStmtSelect);
  ret |= prepare("REPLACE INTO data (key, value) VALUES (?,?);", &gStmtUpdate);
  ret |= prepare("DELETE FROM data WHERE key=?;", &gStmtRemove);
  ret |= prepare("DELETE FROM data;", &gStmtClear);
  ret |= prepare("SELECT key FROM data ORDER BY ROWID ASC;", &gStmtKey);
  ret |= prepare("SELECT COUNT(*) FROM data;", &gStmtLength);

  if (ret != SQLITE_OK) {
    std::printf("Error initializing DB(%s)\n", fullpath.c_str());
    std::fflush(stdout);
    // A store that did not open stays closed: its calls then say so, and a later init may succeed.
    finalizeStatements();
    sqlite3_close(gDb);  // sqlite3_open hands out a handle even when it fails
    gDb = nullptr;
    return false;
  }
  gInitialized = true;
  return true;
}

bool localStorageIsOpen() { return gInitialized; }

void localStorageFree() {
  if (!gInitialized) return;
  finalizeStatements();
  int ret = sqlite3_close(gDb);
  if (ret != SQLITE_OK) QN_LOG_ERROR_AT(kSourceFile, __LINE__, "sqlite3_close failed, ret: %d", ret);
  gDb = nullptr;
  gInitialized = false;
}

bool localStorageSetItem(const std::string& key, const std::string& value) {
  if (!gInitialized) {
    notOpen("Error in localStorage.setItem()");
    return false;
  }
  int ok = bindText(gStmtUpdate, 1, key);
  ok |= bindText(gStmtUpdate, 2, value);
  ok |= sqlite3_step(gStmtUpdate);
  ok |= sqlite3_reset(gStmtUpdate);
  if (!writeOk(ok)) {
    say("Error in localStorage.setItem()");
    return false;
  }
  return true;
}

bool localStorageGetItem(const std::string& key, std::string* outItem) {
  if (!gInitialized) {
    notOpen("Error in localStorage.getItem()");
    return false;
  }
  // Reset before use: the previous read leaves the statement on its row. The reset repeats the previous
  // step's code, so it is not judged.
  sqlite3_reset(gStmtSelect);
  int ok = bindText(gStmtSelect, 1, key);
  ok |= sqlite3_step(gStmtSelect);
  const unsigned char* text = sqlite3_column_text(gStmtSelect, 0);
  if (!readOk(ok)) {
    say("Error in localStorage.getItem()");
    return false;
  }
  if (text == nullptr) return false;
  outItem->assign(reinterpret_cast<const char*>(text));
  return true;
}

bool localStorageRemoveItem(const std::string& key) {
  if (!gInitialized) {
    notOpen("Error in localStorage.removeItem()");
    return false;
  }
  int ok = bindText(gStmtRemove, 1, key);
  ok |= sqlite3_step(gStmtRemove);
  ok |= sqlite3_reset(gStmtRemove);
  if (!writeOk(ok)) {
    say("Error in localStorage.removeItem()");
    return false;
  }
  return true;
}

bool localStorageClear() {
  if (!gInitialized) {
    notOpen("Error in localStorage.clear()");
    return false;
  }
  int ok = sqlite3_step(gStmtClear);
  ok |= sqlite3_reset(gStmtClear);
  if (!writeOk(ok)) {
    say("Error in localStorage.clear()");
    return false;
  }
  return true;
}

void localStorageGetKey(int32_t nIndex, std::string* outKey) {
  if (nIndex < 0) {
    say("Error in input localStorage index Less than zero");
    return;
  }
  if (!gInitialized) {
    notOpen("Error in localStorage.key(n)");
    return;
  }
  sqlite3_reset(gStmtKey);
  int ok = sqlite3_step(gStmtKey);
  // The n-th key costs n + 1 steps; the statement stays on its row until the next call resets it. Each
  // step is judged on its own: an error ORed into SQLITE_ROW would read as SQLITE_DONE.
  while (ok == SQLITE_ROW) {
    if (nIndex == 0) {
      const unsigned char* text = sqlite3_column_text(gStmtKey, 0);
      if (text != nullptr) outKey->assign(reinterpret_cast<const char*>(text));
      return;
    }
    ok = sqlite3_step(gStmtKey);
    --nIndex;
  }
  if (!writeOk(ok)) say("Error in localStorage.key(n)");
}

void localStorageGetLength(int32_t& outLength) {
  if (!gInitialized) {
    notOpen("Error in localStorage.length");
    outLength = 0;
    return;
  }
  sqlite3_reset(gStmtLength);
  int ok = sqlite3_step(gStmtLength);
  if (!readOk(ok)) {
    say("Error in localStorage.length");
    outLength = 0;
    return;
  }
  outLength = sqlite3_column_int(gStmtLength, 0);
}

}  // namespace qn
