// A second process over the same store file: opens it, prints what the listed keys hold, the count and
// the keys in order, and closes it.
//   quarn_local_storage_peer DB_PATH KEY...
// Output: "KEY=VALUE" or "KEY missing" per key, then "length=N", then "key[i]=KEY" per stored key.
//   quarn_local_storage_peer --burst DB_PATH N
// Writes "key<i>" = "value<i>" for i below N (removing every tenth key again after writing it), prints
// "written N" and then waits for its standard input to close, so a test can kill it right after the burst.
//   quarn_local_storage_peer --hold DB_PATH KEY VALUE
// Stores KEY = VALUE in the file's table (made when missing) with SQLite itself, then takes the file's
// exclusive lock (BEGIN EXCLUSIVE), prints "held" and keeps the lock until its standard input closes:
// another process that holds the store all along.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/local-storage/LocalStorage.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DB_PATH KEY... | --burst DB_PATH N | --hold DB_PATH KEY VALUE\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "--hold") == 0) {
    sqlite3* db = nullptr;
    if (argc != 5 || sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
    sqlite3_stmt* put = nullptr;
    if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "REPLACE INTO data (key, value) VALUES (?,?);", -1, &put, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(put, 1, argv[3], -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(put, 2, argv[4], -1, SQLITE_TRANSIENT) != SQLITE_OK || sqlite3_step(put) != SQLITE_DONE ||
        sqlite3_finalize(put) != SQLITE_OK || sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
  }
  if (std::strcmp(argv[1], "--burst") == 0) {
    if (argc != 4 || !qn::localStorageInit(argv[2])) return 1;
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      const std::string key = "key" + std::to_string(i);
      if (!qn::localStorageSetItem(key, "value" + std::to_string(i))) return 1;
      if (i % 10 == 0 && !qn::localStorageRemoveItem(key)) return 1;
    }
    std::printf("written %d\n", n);
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    qn::localStorageFree();
    return 0;
  }
  if (!qn::localStorageInit(argv[1])) return 1;
  for (int i = 2; i < argc; ++i) {
    std::string value;
    if (qn::localStorageGetItem(argv[i], &value)) {
      std::printf("%s=%s\n", argv[i], value.c_str());
    } else {
      std::printf("%s missing\n", argv[i]);
    }
  }
  int32_t length = 0;
  qn::localStorageGetLength(length);
  std::printf("length=%d\n", length);
  for (int32_t i = 0; i < length; ++i) {
    std::string key;
    qn::localStorageGetKey(i, &key);
    std::printf("key[%d]=%s\n", i, key.c_str());
  }
  qn::localStorageFree();
  return 0;
}
