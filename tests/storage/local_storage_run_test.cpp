// Two games sharing one store: two `quarn run` processes on one documents directory, started together,
// each opening "jsb.sqlite" while the other does and then writing its keys while the other writes its own.
// The scripts meet through files in the documents directory: each says it is ready, waits for the other,
// writes, says which writes it made, waits for the other's list and reads both lists back. Repeated over
// fresh stores, since the two open the file at the same moment only some of the time. And a game whose store
// another process holds all along: its start waits a bounded time, and every call the store cannot make
// throws in the script and counts as an engine error.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/QuarnRun.h"
#include "support/SpawnedRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 400;

// The game of process `me` (A or B); `other` is the other's name.
std::string game(const std::string& me, const std::string& other) {
  return "const me = '" + me + "', other = '" + other + "', keys = " + std::to_string(kKeys) + ";\n" + R"JS(
const fu = jsb.FileUtils.getInstance();
const dir = fu.getWritablePath();
const store = sys.localStorage;
let phase = 'ready';
let written = [];
let failed = 0;
function report(ownMissing, otherMissing, otherWritten) {
  console.info('store: ' + me + ' wrote ' + written.length + ' failed ' + failed + ' own-missing ' + ownMissing +
               ' other-wrote ' + otherWritten + ' other-missing ' + otherMissing);
  __exit();
}
function missing(list, who) {
  let n = 0;
  for (const i of list) {
    if (store.getItem(who + i) !== who + ' value ' + i) ++n;
  }
  return n;
}
fu.writeStringToFile('ready', dir + 'ready-' + me);
globalThis.gameTick = function () {
  if (phase === 'ready') {
    if (!fu.isFileExist(dir + 'ready-' + other)) return;
    for (let i = 0; i < keys; ++i) {
      try {
        store.setItem(me + i, me + ' value ' + i);
        written.push(i);
      } catch (e) {
        ++failed;
      }
    }
    fu.writeStringToFile(JSON.stringify(written), dir + 'written-' + me + '.json');
    phase = 'written';
  }
  if (phase === 'written') {
    const theirs = fu.getStringFromFile(dir + 'written-' + other + '.json');
    if (theirs === '') return;
    const list = JSON.parse(theirs);
    report(missing(written, me), missing(list, other), list.length);
    phase = 'done';
  }
};
)JS";
}

void writeBundle(const fs::path& bundle, const std::string& me, const std::string& other) {
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// no adapter\n";
  std::ofstream(bundle / "main.js") << game(me, other);
}

struct Report {
  int wrote{-1};
  int failed{-1};
  int ownMissing{-1};
  int otherWrote{-1};
  int otherMissing{-1};
};

Report parse(const std::string& out, const std::string& me) {
  Report r;
  std::smatch m;
  const std::regex line("store: " + me +
                        " wrote ([0-9]+) failed ([0-9]+) own-missing ([0-9]+) other-wrote ([0-9]+) other-missing ([0-9]+)");
  if (std::regex_search(out, m, line)) {
    r = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
  }
  return r;
}

TEST(LocalStorageQuarnRun, TwoProcessesWritingOneStoreAtOnceKeepEveryWriteTheyMade) {
  const fs::path root = qn::test::makeTempDir("quarn-store-two-runs");
  ASSERT_FALSE(root.empty());
  writeBundle(root / "a", "A", "B");
  writeBundle(root / "b", "B", "A");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("store " + std::to_string(round));
    const fs::path documents = root / ("documents" + std::to_string(round));
    fs::create_directories(documents);
    const std::string env = "QUARN_DOCUMENTS_DIR='" + documents.string() + "'";
    std::string outA;
    std::string outB;
    int statusA = -1;
    int statusB = -1;
    const std::string args = " --fast --frames 1000000 --timeout 60";
    std::thread a([&] { outA = qn::test::runQuarn("'" + (root / "a").string() + "'" + args, &statusA, env); });
    std::thread b([&] { outB = qn::test::runQuarn("'" + (root / "b").string() + "'" + args, &statusB, env); });
    a.join();
    b.join();
    EXPECT_EQ(statusA, 0) << outA;
    EXPECT_EQ(statusB, 0) << outB;
    EXPECT_EQ(outA.find("[ERROR]"), std::string::npos) << outA;
    EXPECT_EQ(outB.find("[ERROR]"), std::string::npos) << outB;
    for (const auto& [me, out] : {std::pair<std::string, std::string>{"A", outA}, {"B", outB}}) {
      const Report r = parse(out, me);
      // Each write that did not throw is read back by the process that made it and by the other one.
      EXPECT_EQ(r.ownMissing, 0) << out;
      EXPECT_EQ(r.otherMissing, 0) << out;
      // The other holds the lock for one statement at a time: waiting for it, every write is made.
      EXPECT_EQ(r.wrote, kKeys) << out;
      EXPECT_EQ(r.failed, 0) << out;
      EXPECT_EQ(r.otherWrote, kKeys) << out;
    }
    if (HasFailure()) break;
  }
}


// A second process holding the store's file: the peer program with the file's exclusive lock, kept until
// the holder is released (its standard input closed).
class StoreHolder {
 public:
  StoreHolder(const std::string& db, const std::string& key, const std::string& value) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args{QUARN_LOCAL_STORAGE_PEER, "--hold", db, key, value};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    _stdin = in[1];
    // The lock is held once the peer says so (or it ended without).
    std::string said;
    char c;
    while (said.find("held\n") == std::string::npos && read(out[0], &c, 1) == 1) said += c;
    close(out[0]);
    _held = said.find("held\n") != std::string::npos;
  }
  ~StoreHolder() { release(); }
  bool held() const { return _held; }
  void release() {
    if (_stdin >= 0) close(_stdin);
    _stdin = -1;
    if (_pid > 0) waitpid(_pid, nullptr, 0);
    _pid = -1;
  }

 private:
  pid_t _pid{-1};
  int _stdin{-1};
  bool _held{false};
};

// Another process holds the store's file past every wait: the game still starts, within the set-up's bound
// of five seconds for all its attempts together (it was 15 s), one engine error says the store did not
// open, and every call, a read as well as a write, throws the store's message in the script and counts
// as an engine error of its own, so --fail-on-error fails the run. Once the file is free, the next run
// reads what the holder stored.
TEST(LocalStorageQuarnRun, AStoreAnotherProcessHoldsThrowsOnEveryCallAndFailsTheRun) {
  const fs::path root = qn::test::makeTempDir("quarn-store-held");
  ASSERT_FALSE(root.empty());
  const fs::path documents = root / "documents";
  fs::create_directories(documents);
  fs::create_directories(root / "game" / "jsb-adapter");
  std::ofstream(root / "game" / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(root / "game" / "jsb-adapter" / "web-adapter.js") << "// no adapter\n";
  std::ofstream(root / "game" / "main.js") << R"JS(
const s = sys.localStorage;
function attempt(name, f) {
  try {
    console.info('store: ' + name + ' gave ' + JSON.stringify(f()));
  } catch (e) {
    console.info('store: ' + name + ' threw ' + (e instanceof Error) + ' ' + e.message);
  }
}
attempt('getItem', () => s.getItem('kept'));
attempt('key', () => s.key(0));
attempt('length', () => s.length);
attempt('setItem', () => s.setItem('new', 'x'));
__exit();
)JS";
  const std::vector<std::string> run{QUARN_EXE, "run", (root / "game").string(), "--fail-on-error", "--frames", "10"};
  const std::vector<std::string> env{"QUARN_DOCUMENTS_DIR=" + documents.string()};
  {
    StoreHolder holder((documents / "jsb.sqlite").string(), "kept", "yes");
    ASSERT_TRUE(holder.held());
    const qn::test::SpawnedRun r = qn::test::spawnBounded(run, 60, {}, env);
    EXPECT_EQ(r.status, 4) << r.text;
    for (const char* line : {"store: getItem threw true Error in localStorage.getItem()",
                             "store: key threw true Error in localStorage.key(n)",
                             "store: length threw true Error in localStorage.length",
                             "store: setItem threw true Error in localStorage.setItem()"}) {
      EXPECT_GE(r.find(line), 0) << line << "\n" << r.text;
    }
    EXPECT_GE(r.find("[ERROR]: Error initializing DB(" + (documents / "jsb.sqlite").string() + ")"), 0) << r.text;
    EXPECT_GE(r.find("[ERROR]: Error in localStorage.getItem(): store not open"), 0) << r.text;
    // The set-up that did not open, and the four calls.
    EXPECT_GE(r.find("quarn: errors: script 0, binding 0, engine 5,"), 0) << r.text;
    // Five seconds for the set-up and the run's own start and end; three waits of five seconds before.
    EXPECT_LT(r.seconds, 12.0) << r.text;
  }
  const qn::test::SpawnedRun r = qn::test::spawnBounded(run, 60, {}, env);
  EXPECT_EQ(r.status, 0) << r.text;
  for (const char* line : {"store: getItem gave \"yes\"", "store: key gave \"kept\"", "store: length gave 1",
                           "store: setItem gave undefined"}) {
    EXPECT_GE(r.find(line), 0) << line << "\n" << r.text;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
