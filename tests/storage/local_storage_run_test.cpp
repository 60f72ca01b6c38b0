// Two games sharing one store: two `quarn run` processes on one documents directory, started together,
// each opening "jsb.sqlite" while the other does and then writing its keys while the other writes its own.
// The scripts meet through files in the documents directory: each says it is ready, waits for the other,
// writes, says which writes it made, waits for the other's list and reads both lists back. Repeated over
// fresh stores, since the two open the file at the same moment only some of the time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/QuarnRun.h"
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

}  // namespace
