// The key-value store over real SQLite files in a scratch writable directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/local-storage/LocalStorage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

// Exercises a key-value store that has one file open at a time, held as process-wide state behind
// free functions. A test opens it with localStorageInit, calls the item functions and ends with
// localStorageFree, since an init while a file is open keeps the old file. Small helpers turn the
// store's outputs into strings with marker values, so that an output left alone can be told from
// an empty one. What the store claims is checked from outside as well: by a separate SQLite
// connection, by a peer process and by the log and error counters. The later tests cover a killed
// writer, the growth of the write-ahead log, locks left by reads and set-ups that fail.
extern char** environ;

namespace {

using namespace qn;

// What the store logged while this lives: its messages, one per line (without the "[ERROR] file ..." line
// that heads each engine error), and the engine errors counted.
struct StoreLog {
  // The capture starts with the object, so messages logged earlier do not show up in take().
  test::LogCapture capture;
  // The engine error counter keeps running across tests, so its value at the start is kept and
  // only the difference is reported.
  uint64_t errorsBefore{errorCount(ErrorKind::Engine)};
  // Does not empty the capture: a second call returns the same lines plus whatever came since. To
  // look at one group of calls alone, create a new StoreLog just before them.
  std::string take() const {
    std::string out;
    for (const auto& m : capture.messages()) {
      // rfind with position 0 matches only at the start of the message, so a message that merely
      // contains this text further in is kept.
      if (m.rfind("[ERROR] file storage/local-storage/LocalStorage: line ", 0) != 0) out += m + "\n";
    }
    return out;
  }
  uint64_t engineErrors() const { return errorCount(ErrorKind::Engine) - errorsBefore; }
};

// Tells three results apart: the value when found, "<missing:<untouched>>" when the key is absent
// and the output was left alone, and "<missing:...>" with other text if a miss wrote to the
// output. An empty stored value comes back as "", not as missing.
std::string lookup(const std::string& key) {
  std::string out = "<untouched>";
  return localStorageGetItem(key, &out) ? out : "<missing:" + out + ">";
}

// The return value is dropped on purpose: an index without a key also answers true, so the marker
// is what shows that no key was delivered.
std::string keyAt(int32_t index) {
  std::string out = "<untouched>";
  localStorageGetKey(index, &out);
  return out;
}

// The start value is one no count can have, so a call that leaves n alone shows as -7. A store
// that is not open sets it to 0, which the failure test relies on.
int32_t length() {
  int32_t n = -7;
  localStorageGetLength(n);
  return n;
}

// Rows of the data table read straight from the file, in row-id order ("key=value;...").
std::string rawRows(const std::string& path) {
  // A connection of its own, read-only, so that the check neither creates a missing file nor goes
  // through the store under test.
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM data ORDER BY ROWID;", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int column : {0, 1}) {
          if (column == 1) out += "=";
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
          // The length comes from SQLite rather than from the terminating NUL, so bytes after an
          // embedded NUL are kept. sqlite3_column_bytes is called after sqlite3_column_text, so it
          // counts the text form.
          out.append(text, static_cast<size_t>(sqlite3_column_bytes(st, column)));
        }
        out += ";";
      }
    } else {
      out = "<no table>";
    }
    // When the prepare failed, st is still null, and finalizing null does nothing.
    sqlite3_finalize(st);
  } else {
    out = "<no file>";
  }
  // Closed on the failure path too, because SQLite usually hands out a handle even when the open
  // fails.
  sqlite3_close(db);
  return out;
}

// Runs the peer program over a store file; its standard output, or "<exit N>" when it failed.
std::string runPeer(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, while its standard input and
  // error stay those of the test.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> all{QUARN_LOCAL_STORAGE_PEER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so that vector must not change or go away before the
  // spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop: while it is open, read
  // would never report the end of the output and the loop would hang.
  close(fds[1]);
  std::string out;
  char buf[256];
  // The output is drained before waitpid. Waiting first could deadlock with a peer blocked on a
  // full pipe.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // Checked only now so that both pipe ends are closed on this path as well. With no child there
  // is no writer, so the loop above has ended at once with nothing read.
  if (spawned != 0) return "<spawn failed>";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<exit " + std::to_string(WEXITSTATUS(status)) + ">";
  return out;
}

// Gives a test its scratch directory and closes the store afterwards. The members are public
// because the case functions are plain lambdas that receive the fixture by reference.
class LocalStorageTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir = test::makeTempDir("quarn-storage");
    ASSERT_FALSE(dir.empty());
  }
  // Runs after a fatal assertion too, so a test that stops early does not leave its file open for
  // the next one's init.
  void TearDown() override { localStorageFree(); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// One named behaviour. `db` is a path in a directory of the case's own, where no file exists yet,
// and the case opens the store itself.
struct StoreCase {
  const char* name;
  std::function<void(LocalStorageTest&, const std::string& db)> run;
};

TEST_F(LocalStorageTest, Cases) {
  const std::vector<StoreCase> cases = {
      {"a key never written is not found and the output stays as it was",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         EXPECT_EQ(lookup("nope"), "<missing:<untouched>>");
         EXPECT_EQ(length(), 0);
       }},
      {"writing an existing key replaces it, keeps the count and moves it to the last index",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("a", "1"));
         ASSERT_TRUE(localStorageSetItem("b", "2"));
         ASSERT_TRUE(localStorageSetItem("c", "3"));
         // Rewriting "a" gives the order b, c, a: the index follows the row order in the file, and
         // a replaced key gets a new row at the end.
         ASSERT_TRUE(localStorageSetItem("a", "4"));
         EXPECT_EQ(length(), 3);
         EXPECT_EQ(lookup("a"), "4");
         EXPECT_EQ(keyAt(0), "b");
         EXPECT_EQ(keyAt(1), "c");
         EXPECT_EQ(keyAt(2), "a");
       }},
      {"key below zero prints its line and leaves the output alone",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("a", "1"));
         StoreLog cap;
         EXPECT_EQ(keyAt(-1), "<untouched>");
         // The lowest possible index must take the same path as -1, with no wrap-around into a
         // valid one.
         EXPECT_EQ(keyAt(INT32_MIN), "<untouched>");
         EXPECT_EQ(cap.take(),
                   "Error in input localStorage index Less than zero\n"
                   "Error in input localStorage index Less than zero\n");
         // The caller's index, not a failure of the store: a warning, and the read answers "no key".
         EXPECT_EQ(cap.engineErrors(), 0u);
         std::string out;
         EXPECT_TRUE(localStorageGetKey(-1, &out));
       }},
      {"key at and past the count is silent and leaves the output alone",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("a", "1"));
         ASSERT_TRUE(localStorageSetItem("b", "2"));
         StoreLog cap;
         EXPECT_EQ(keyAt(2), "<untouched>");
         EXPECT_EQ(keyAt(1000), "<untouched>");
         EXPECT_EQ(keyAt(1), "b");
         // The same check with an output that starts empty, the form in which a caller sees "no
         // key".
         std::string empty;
         localStorageGetKey(5, &empty);
         EXPECT_EQ(empty, "");
         EXPECT_EQ(cap.take(), "");
       }},
      {"clear empties the store",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("a", "1"));
         ASSERT_TRUE(localStorageSetItem("b", "2"));
         ASSERT_TRUE(localStorageClear());
         EXPECT_EQ(length(), 0);
         EXPECT_EQ(lookup("a"), "<missing:<untouched>>");
         EXPECT_EQ(keyAt(0), "<untouched>");
         // A write after the clear starts again at index 0, so no trace of the removed rows is
         // left in the numbering.
         ASSERT_TRUE(localStorageSetItem("c", "3"));
         EXPECT_EQ(keyAt(0), "c");
       }},
      {"remove takes one key; removing a key that is not there succeeds",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("a", "1"));
         ASSERT_TRUE(localStorageSetItem("b", "2"));
         StoreLog cap;
         EXPECT_TRUE(localStorageRemoveItem("a"));
         EXPECT_TRUE(localStorageRemoveItem("never"));
         EXPECT_EQ(cap.take(), "");
         EXPECT_EQ(length(), 1);
         EXPECT_EQ(lookup("a"), "<missing:<untouched>>");
         EXPECT_EQ(keyAt(0), "b");
       }},
      {"an empty path gives a store in memory whose contents end with it",
       [](LocalStorageTest& t, const std::string&) {
         ASSERT_TRUE(localStorageInit(""));
         ASSERT_TRUE(localStorageSetItem("m", "memory"));
         EXPECT_EQ(lookup("m"), "memory");
         localStorageFree();
         ASSERT_TRUE(localStorageInit(""));
         EXPECT_EQ(length(), 0);
         EXPECT_EQ(lookup("m"), "<missing:<untouched>>");
         EXPECT_TRUE(std::filesystem::is_empty(t.dir + "/in-memory")) << "nothing written to the directory";
       }},
      {"a second init while open keeps the first file",
       [](LocalStorageTest& t, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("first", "1"));
         std::string other = t.path("other.sqlite");
         // Returns true although the new path is not used. The write that follows lands in the
         // first file, as the raw rows show, and the second file is never created.
         EXPECT_TRUE(localStorageInit(other));
         ASSERT_TRUE(localStorageSetItem("second", "2"));
         localStorageFree();
         EXPECT_EQ(rawRows(db), "first=1;second=2;");
         EXPECT_FALSE(std::filesystem::exists(other));
       }},
      {"free twice closes once; init afterwards reopens the file with its data",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("k", "v"));
         ASSERT_TRUE(localStorageSetItem("k2", "v2"));
         test::LogCapture log;
         localStorageFree();
         EXPECT_FALSE(localStorageIsOpen());
         localStorageFree();
         EXPECT_TRUE(log.lines().empty());
         ASSERT_TRUE(localStorageInit(db));
         EXPECT_EQ(lookup("k"), "v");
         // The order of the keys is part of what survives a reopen, not just their values.
         EXPECT_EQ(keyAt(1), "k2");
         EXPECT_EQ(length(), 2);
       }},
      {"keys and values keep their NUL bytes, in the file too",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         // The lengths are given explicitly because a string built from the bare literal would
         // stop at the NUL: "ab\0cd" is 5 bytes and "xy\0z" is 4.
         ASSERT_TRUE(localStorageSetItem(std::string("ab\0cd", 5), std::string("xy\0z", 4)));
         ASSERT_TRUE(localStorageSetItem("ab", "plain"));
         EXPECT_EQ(lookup(std::string("ab\0cd", 5)), std::string("xy\0z", 4));
         EXPECT_EQ(lookup("ab"), "plain");
         // Shares its bytes up to the NUL with the stored key "ab". A comparison that stopped
         // there would wrongly answer "plain".
         EXPECT_EQ(lookup(std::string("ab\0other", 8)), "<missing:<untouched>>");
         EXPECT_EQ(keyAt(0), std::string("ab\0cd", 5));
         localStorageFree();
         // 20 bytes in all: 5 + 1 + 4 + 1 for the first row with its separators, then 9 for
         // "ab=plain;".
         EXPECT_EQ(rawRows(db), std::string("ab\0cd=xy\0z;ab=plain;", 20));
       }},
      {"UTF-8 keys and values round-trip and the file holds the table data(key, value)",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("名前", "😀 ü"));
         ASSERT_TRUE(localStorageSetItem("empty", ""));
         EXPECT_EQ(lookup("名前"), "😀 ü");
         // An empty value is a stored value: lookup gives "", not the missing marker.
         EXPECT_EQ(lookup("empty"), "");
         localStorageFree();
         EXPECT_EQ(rawRows(db), "名前=😀 ü;empty=;");
       }},
      {"a second process reads back what was written, while the store is open and after it closed",
       [](LocalStorageTest&, const std::string& db) {
         ASSERT_TRUE(localStorageInit(db));
         ASSERT_TRUE(localStorageSetItem("level", "7"));
         ASSERT_TRUE(localStorageSetItem("name", "Ada"));
         ASSERT_TRUE(localStorageSetItem("level", "8"));
         EXPECT_EQ(lookup("name"), "Ada");
         // Run while this process still has the file open, so the peer must see the writes without
         // waiting for a close. "level" was written again after "name", hence name at index 0 and
         // level at index 1.
         EXPECT_EQ(runPeer({db, "level", "name", "gone"}),
                   "level=8\nname=Ada\ngone missing\nlength=2\nkey[0]=name\nkey[1]=level\n");
         ASSERT_TRUE(localStorageRemoveItem("name"));
         localStorageFree();
         EXPECT_EQ(runPeer({db, "level", "name"}), "level=8\nname missing\nlength=1\nkey[0]=level\n");
       }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A directory for each case, so files left by one case cannot be found by another.
    std::string caseDir = dir + "/case" + std::to_string(i);
    std::filesystem::create_directories(caseDir);
    std::filesystem::create_directories(dir + "/in-memory");
    cases[i].run(*this, caseDir + "/jsb.sqlite");
    // A failed ASSERT inside a case returns from its lambda only, so the store may still be open
    // here. Without this, the next case's init would keep the old file.
    localStorageFree();
    ASSERT_FALSE(localStorageIsOpen());
  }
}

// The peer writes a burst and is killed with SIGKILL the moment it says so: no close, no checkpoint. Every
// call's effect is on disk for the next process, which opens the store as the game's next start would.
TEST_F(LocalStorageTest, EveryWriteSurvivesAKillRightAfterABurst) {
  const std::string db = path("killed.sqlite");
  const int kWrites = 500;
  // `out` carries the peer's announcement to the test and `in` is its standard input. The test
  // keeps the write end of `in` open until the peer is dead, so the peer sees no end of input
  // beforehand.
  int out[2];
  int in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The child drops the ends that belong to the test.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  std::vector<std::string> all{QUARN_LOCAL_STORAGE_PEER, "--burst", db, std::to_string(kWrites)};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  // Read byte by byte up to the first newline, so the kill follows the announcement directly. The
  // loop also ends if the peer closes its output without a full line, and the comparison further
  // down then fails.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  // The peer is reaped before the store is opened, so its locks and descriptors are gone by then.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out[0]);
  close(in[1]);
  ASSERT_EQ(said, "written " + std::to_string(kWrites) + "\n");
  // kill also succeeds on a process that has exited but was not yet reaped, so the status is what
  // proves that the signal ended it.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  ASSERT_TRUE(localStorageInit(db));
  int32_t expectedLength = 0;
  for (int i = 0; i < kWrites; ++i) {
    const std::string key = "key" + std::to_string(i);
    // Every tenth key, from key0 to key490, is expected to be absent. Of 500 keys that is 50,
    // which leaves a length of 450 and makes key1 the first one.
    if (i % 10 == 0) {
      EXPECT_EQ(lookup(key), "<missing:<untouched>>") << key;
    } else {
      EXPECT_EQ(lookup(key), "value" + std::to_string(i)) << key;
      ++expectedLength;
    }
  }
  EXPECT_EQ(length(), expectedLength);
  EXPECT_EQ(keyAt(0), "key1");
}

// A long burst of writes, which the background checkpoints never catch up with, keeps the write-ahead log
// bounded (a few thousand pages, not one frame per write for the whole burst), and the values are all
// there.
TEST_F(LocalStorageTest, ABurstOfWritesKeepsTheLogBounded) {
  const std::string db = path("burst.sqlite");
  ASSERT_TRUE(localStorageInit(db));
  const std::string value(200, 'v');
  uintmax_t largest = 0;
  for (int i = 0; i < 8000; ++i) {
    // 8000 writes go round 3000 keys, so the table stops growing after the first round while the
    // log keeps receiving frames.
    ASSERT_TRUE(localStorageSetItem("key" + std::to_string(i % 3000), value + std::to_string(i)));
    if (i % 100 == 0) {
      std::error_code ec;
      // The error code form does not throw when the log file is absent. It then returns the
      // largest uintmax_t, which would win the maximum, hence the check of ec.
      const uintmax_t size = std::filesystem::file_size(db + "-wal", ec);
      if (!ec) largest = std::max(largest, size);
    }
  }
  // Unbounded, the log would pass 60 MB here (two or three 4 KB frames per write).
  EXPECT_GT(largest, 0U);
  // 32 MiB, about 8000 frames of 4 KB: well above a log of a few thousand pages and well below the
  // unbounded size.
  EXPECT_LT(largest, 32U << 20);
  EXPECT_EQ(length(), 3000);
  // key1999 is written at i = 1999, 4999 and 7999, so the last value ends in 7999. key2999 is
  // written at 2999 and 5999 only, as 8999 is past the end.
  EXPECT_EQ(lookup("key1999"), value + "7999");
  EXPECT_EQ(lookup("key2999"), value + "5999");
  localStorageFree();
  // SQLite folds the log into the database and deletes it when the last connection closes cleanly,
  // so a leftover file would mean that a connection was still open.
  EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
}

// A read leaves no transaction open: another connection (another process's, in a game's case) can write
// the file and fold the write-ahead log back into it, and the store sees that write at once.
TEST_F(LocalStorageTest, ReadsLeaveNoTransactionOpen) {
  const std::string db = path("reads.sqlite");
  ASSERT_TRUE(localStorageInit(db));
  ASSERT_TRUE(localStorageSetItem("a", "1"));
  ASSERT_TRUE(localStorageSetItem("b", "2"));
  sqlite3* other = nullptr;
  // No busy timeout is set on this connection, so a lock still held by the store shows at once as
  // an error instead of being waited out.
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  struct Read {
    const char* name;
    std::function<void()> run;
  } reads[] = {
      {"getItem", [] { EXPECT_EQ(lookup("a"), "1"); }},
      {"key", [] { EXPECT_EQ(keyAt(0), "a"); }},
      {"length", [] { EXPECT_EQ(length(), 2); }},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    r.run();
    // Replaces "b" only, so "a" stays at index 0 and the count stays 2 for the reads of the later
    // rounds. The value is the round's name, which makes each write distinguishable.
    const std::string sql = std::string("REPLACE INTO data (key, value) VALUES ('b', '") + r.name + "');";
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    int logFrames = -1;
    int copied = -1;
    // The truncating checkpoint needs the log to itself: a read transaction left open by the store
    // would make it return SQLITE_BUSY.
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied), SQLITE_OK)
        << sqlite3_errmsg(other);
    // A completed truncation reports 0 frames. The start value of -1 would remain if the call had
    // set nothing.
    EXPECT_EQ(logFrames, 0);
    EXPECT_EQ(lookup("b"), r.name);
  }
  sqlite3_close(other);
}

// While alive, the process acts as an unprivileged user for file access, so permission bits hold even when
// the tests run as root. The real user stays root, so the old identity comes back.
class Unprivileged {
 public:
  Unprivileged() {
    // The group goes first, because once the user is dropped the process may no longer change its
    // group. Without root nothing is done, as the permission bits apply already.
    if (geteuid() == 0) _dropped = setegid(65534) == 0 && seteuid(65534) == 0;
  }
  ~Unprivileged() {
    // The reverse order: the user comes back first, since that is what gives the right to restore
    // the group.
    if (_dropped) {
      (void)seteuid(0);
      (void)setegid(0);
    }
  }

 private:
  bool _dropped{false};
};

struct FailureCase {
  // The name is also the value written to the good store at the end of the round.
  const char* name;
  // Makes the bad location; returns the path to open.
  std::function<std::string(const std::string& dir)> prepare;
  bool opens;  // a read-only file opens, and only its writes fail
  // A printf format whose %s takes the path that was opened. An empty string means the set-up must
  // log nothing.
  const char* initOutput;
};

TEST_F(LocalStorageTest, FailuresAreReportedAndAGoodInitStillWorks) {
  // The user switched to later has to pass through this directory to reach the files, while
  // writing to it stays with the owner.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const std::vector<FailureCase> cases = {
      {"a directory that cannot be written",
       [](const std::string& d) {
         std::string ro = d + "/readonly-dir";
         std::filesystem::create_directory(ro);
         chmod(ro.c_str(), 0555);
         return ro + "/jsb.sqlite";
       },
       false, "Error in CREATE TABLE\nError initializing DB(%s)\n"},
      {"a path under a regular file",
       [](const std::string& d) {
         std::ofstream(d + "/plain") << "x";
         return d + "/plain/jsb.sqlite";
       },
       false, "Error in CREATE TABLE\nError initializing DB(%s)\n"},
      {"a file that is not a database",
       [](const std::string& d) {
         std::string p = d + "/notadb.sqlite";
         std::ofstream out(p);
         // The content matters: SQLite would accept an empty file as a new database, whereas this
         // text does not begin with its header.
         for (int i = 0; i < 64; ++i) out << "this is a text file and not a database at all\n";
         return p;
       },
       false, "Error in CREATE TABLE\nError initializing DB(%s)\n"},
      {"a read-only file",
       [](const std::string& d) {
         std::string p = d + "/readonly.sqlite";
         // Made with the test's own rights, before the switch of user, and closed before the mode
         // changes. The one key stored here is what the later reads find, hence the expected count
         // of 1.
         if (localStorageInit(p)) {
           localStorageSetItem("kept", "yes");
           localStorageFree();
         }
         chmod(p.c_str(), 0444);
         return p;
       },
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = c.prepare(dir);
    {
      // Declared first, so it is destroyed last: the whole round, including localStorageFree, runs
      // with the reduced rights, and they are back before the good file is opened.
      Unprivileged user;
      StoreLog cap;
      bool opened = localStorageInit(p);
      std::string out = cap.take();
      char expected[512];
      std::snprintf(expected, sizeof expected, c.initOutput, p.c_str());
      EXPECT_EQ(opened, c.opens);
      EXPECT_EQ(localStorageIsOpen(), c.opens);
      EXPECT_EQ(out, expected);
      // One engine error for a set-up that failed, however many lines tell it.
      EXPECT_EQ(cap.engineErrors(), c.opens ? 0u : 1u);
      // A second log, so the three failing writes are counted apart from the set-up's error.
      StoreLog ops;
      EXPECT_FALSE(localStorageSetItem("k", "v"));
      EXPECT_FALSE(localStorageRemoveItem("kept"));
      EXPECT_FALSE(localStorageClear());
      std::string printed = ops.take();
      EXPECT_EQ(ops.engineErrors(), 3u);
      if (c.opens) {
        // The plain messages, without "store not open": here the store is open and the statement
        // itself was refused.
        EXPECT_EQ(printed,
                  "Error in localStorage.setItem()\nError in localStorage.removeItem()\nError in localStorage.clear()\n");
        // Reads of a read-only file are made.
        bool readFailed = true;
        std::string kept;
        EXPECT_TRUE(localStorageGetItem("kept", &kept, &readFailed));
        EXPECT_FALSE(readFailed);
        EXPECT_EQ(kept, "yes");
        int32_t n = 0;
        EXPECT_TRUE(localStorageGetLength(n));
        EXPECT_EQ(n, 1);
      } else {
        EXPECT_EQ(printed,
                  "Error in localStorage.setItem(): store not open\n"
                  "Error in localStorage.removeItem(): store not open\n"
                  "Error in localStorage.clear(): store not open\n");
        StoreLog reads;
        EXPECT_EQ(lookup("k"), "<missing:<untouched>>");
        EXPECT_EQ(keyAt(0), "<untouched>");
        EXPECT_EQ(length(), 0);
        EXPECT_EQ(reads.take(),
                  "Error in localStorage.getItem(): store not open\n"
                  "Error in localStorage.key(n): store not open\n"
                  "Error in localStorage.length: store not open\n");
        EXPECT_EQ(reads.engineErrors(), 3u);
        // Each read says it could not be made, apart from what a missing key answers.
        bool readFailed = false;
        std::string value;
        EXPECT_FALSE(localStorageGetItem("k", &value, &readFailed));
        EXPECT_TRUE(readFailed);
        EXPECT_FALSE(localStorageGetKey(0, &value));
        int32_t n = -1;
        EXPECT_FALSE(localStorageGetLength(n));
        // A failed length call still writes its output, replacing the -1 with 0.
        EXPECT_EQ(n, 0);
      }
      localStorageFree();
    }
    // The store is usable again with a good file.
    std::string good = dir + "/good.sqlite";
    // The same good file serves each round, so from the second round on this also reopens existing
    // data. Looking up the case's name shows that this round's write, not an older one, was kept.
    ASSERT_TRUE(localStorageInit(good));
    EXPECT_TRUE(localStorageSetItem("after", c.name));
    EXPECT_EQ(lookup("after"), c.name);
    localStorageFree();
  }
}

}  // namespace
