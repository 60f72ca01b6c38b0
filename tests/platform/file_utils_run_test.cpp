// A game's files through `quarn run`: what jsb.FileUtils writes reads back as it was written, or the write
// says false and leaves the file as it was; removeDirectory removes the tree the path names and nothing
// outside it. Each test makes its bundle and its documents directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/QuarnRun.h"
#include "support/SpawnedRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using qn::test::runQuarn;

struct Game {
  fs::path bundle;
  fs::path docs;
};

// A bundle whose main.js is the given script (with `fu`, `w` and `say` defined before it, and an exit
// after it), and an empty documents directory of its own.
Game makeGame(const std::string& name, const std::string& script, bool exitAfter = true) {
  const fs::path root = qn::test::makeTempDir("quarn-files-" + name);
  Game g{root / "game", root / "docs"};
  fs::create_directories(g.bundle / "jsb-adapter");
  fs::create_directories(g.docs);
  std::ofstream(g.bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(g.bundle / "jsb-adapter" / "web-adapter.js") << "// no adapter\n";
  std::ofstream(g.bundle / "main.js") << "const fu = jsb.FileUtils.getInstance();\n"
                                         "const w = fu.getWritablePath();\n"
                                         "function say(s) { console.info('files: ' + s); }\n"
                                      << script << (exitAfter ? "\n__exit();\n" : "\n");
  return g;
}

std::string run(const Game& g, int* status) {
  return runQuarn("'" + g.bundle.string() + "' --fail-on-error --frames 3", status,
                  "QUARN_DOCUMENTS_DIR='" + g.docs.string() + "'");
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Texts through every writer and back: the plain-file writers keep every character; the property-list
// writers keep every character a property list can hold and refuse, with false, a text holding a zero
// character (XML cannot carry it), whether it is a value, a key, an element or deep inside; the refused
// write leaves the file there before it untouched.
TEST(FileUtilsRun, WrittenTextReadsBackWholeOrTheWriteSaysFalse) {
  struct Text {
    const char* name;
    const char* js;  // a script string literal
    bool plist;      // a property list can hold it
  };
  const std::vector<Text> texts = {
      {"zero", R"('x\u0000y')", false},
      {"zero-only", R"('\u0000')", false},
      {"zero-end", R"('abc\u0000')", false},
      {"astral", R"('a\ud83d\ude00b')", true},
      {"controls", R"('a\u0001b\u001fc')", true},
      {"return", R"('a\rb')", true},
      {"blanks", R"('  ')", true},
      {"markup", R"('<&>')", true},
  };
  std::string script = "const texts = {\n";
  for (const Text& t : texts) script += std::string("  '") + t.name + "': " + t.js + ",\n";
  script += "};\n";
  script += R"JS(
const before = {kept: 'before'};
for (const name in texts) {
  const v = texts[name];
  const forms = {
    value: [{v: v}, (m) => m.v === v],
    key: [{[v]: 1}, (m) => Object.keys(m).length === 1 && Object.keys(m)[0] === v],
    deep: [{a: {b: [1, v]}}, (m) => m.a !== undefined && m.a.b[1] === v],
  };
  for (const form in forms) {
    const path = w + name + '-' + form + '.plist';
    fu.writeToFile(before, path);
    const ok = fu.writeToFile(forms[form][0], path);
    const back = fu.getValueMapFromFile(path);
    say(name + ' map ' + form + ' ' + ok + ' ' + (ok ? forms[form][1](back) : back.kept === 'before'));
  }
  const vpath = w + name + '.vector';
  fu.writeValueVectorToFile(['before'], vpath);
  const vok = fu.writeValueVectorToFile([1, v], vpath);
  const vback = fu.getValueVectorFromFile(vpath);
  say(name + ' vector ' + vok + ' ' + (vok ? vback[1] === v : vback[0] === 'before'));
  say(name + ' text ' + fu.writeStringToFile(v, w + name + '.txt') + ' ' + (fu.getStringFromFile(w + name + '.txt') === v));
}
)JS";
  const Game g = makeGame("texts", script);
  int status = -1;
  const std::string out = run(g, &status);
  EXPECT_EQ(status, 0) << out;
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    const std::string name = t.name;
    const std::string ok = t.plist ? " true true" : " false true";
    for (const char* form : {"value", "key", "deep"})
      EXPECT_NE(out.find("files: " + name + " map " + form + ok + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("files: " + name + " vector" + ok + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("files: " + name + " text true true\n"), std::string::npos) << out;
  }
  // Nothing of a refused text reached the disk.
  EXPECT_EQ(readAll(g.docs / "zero-value.plist").find("<string>x"), std::string::npos);
}

// Bytes come back as written, a shorter file leaves no tail of the longer one it replaced, and a write the
// file system refuses (a missing directory, a directory in the way, no path) answers false.
TEST(FileUtilsRun, BytesReadBackExactlyAndAWriteThatCannotBeMadeSaysFalse) {
  const Game g = makeGame("bytes", R"JS(
const all = new Uint8Array(512);
for (let i = 0; i < all.length; ++i) all[i] = (i * 7) & 255;
say('bytes ' + fu.writeDataToFile(all, w + 'all.bin') + ' ' + (function () {
  const back = new Uint8Array(fu.getDataFromFile(w + 'all.bin'));
  return back.length === all.length && back.every((b, i) => b === all[i]);
})());
say('view ' + fu.writeDataToFile(new Uint8Array(all.buffer, 3, 4), w + 'view.bin') + ' ' +
    Array.from(new Uint8Array(fu.getDataFromFile(w + 'view.bin'))).join(','));
fu.writeStringToFile('a much longer first text', w + 'over.txt');
say('shorter ' + fu.writeStringToFile('short', w + 'over.txt') + ' ' + JSON.stringify(fu.getStringFromFile(w + 'over.txt')));
fu.writeDataToFile(all, w + 'over.bin');
say('empty ' + fu.writeDataToFile(new ArrayBuffer(0), w + 'over.bin') + ' ' + fu.getFileSize(w + 'over.bin'));
fu.createDirectory(w + 'dir');
const refused = {missing: w + 'no/such/dir/f', directory: w + 'dir', none: ''};
for (const name in refused) {
  const path = refused[name];
  say('refused ' + name + ' ' + fu.writeStringToFile('x', path) + ' ' + fu.writeDataToFile(all, path) + ' ' +
      fu.writeToFile({a: 1}, path) + ' ' + fu.writeValueVectorToFile([1], path));
}
say('left ' + JSON.stringify(fu.listFiles(w + 'dir').map((p) => p.substring(w.length)).sort()));
)JS");
  int status = -1;
  const std::string out = run(g, &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {"files: bytes true true\n", "files: view true 21,28,35,42\n",
                           "files: shorter true \"short\"\n", "files: empty true 0\n",
                           "files: refused missing false false false false\n",
                           "files: refused directory false false false false\n",
                           "files: refused none false false false false\n",
                           "files: left [\"dir/../\",\"dir/./\"]\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_FALSE(fs::exists(g.docs / "no"));
}

// removeDirectory takes the path as written: "link/.." is the directory holding the link, whatever the
// link points at, and "tree/." is the tree. Links inside a removed tree are removed, never followed.
TEST(FileUtilsRun, RemoveDirectoryRemovesTheTreeThePathNamesAndNothingOutsideIt) {
  const fs::path outsideRoot = qn::test::makeTempDir("quarn-files-outside");
  struct Case {
    const char* name;
    const char* path;  // relative to the writable directory
    const char* gone;  // relative to the writable directory: what the call removes
  };
  const std::vector<Case> cases = {
      {"dotdot", "box/link/..", "box"},
      {"dot", "tree/.", "tree"},
      {"inside", "holder", "holder"},
  };
  std::string script;
  for (const Case& c : cases) {
    script += std::string("say('") + c.name + " ' + fu.removeDirectory(w + '" + c.path + "') + ' ' + fu.isDirectoryExist(w + '" +
              c.gone + "'));\n";
  }
  const Game g = makeGame("remove", script);
  std::vector<fs::path> outside;
  for (const Case& c : cases) {
    const fs::path target = outsideRoot / c.name / "inner";
    fs::create_directories(target);
    std::ofstream(target / "keep.txt") << "keep";
    outside.push_back(target / "keep.txt");
  }
  fs::create_directories(g.docs / "box");
  fs::create_directory_symlink(outsideRoot / "dotdot" / "inner", g.docs / "box" / "link");
  fs::create_directories(g.docs / "tree" / "sub");
  std::ofstream(g.docs / "tree" / "sub" / "f.txt") << "f";
  fs::create_directory_symlink(outsideRoot / "dot" / "inner", g.docs / "tree" / "link");
  fs::create_directories(g.docs / "holder");
  fs::create_directory_symlink(outsideRoot / "inside" / "inner", g.docs / "holder" / "link");

  int status = -1;
  const std::string out = run(g, &status);
  EXPECT_EQ(status, 0) << out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(out.find(std::string("files: ") + c.name + " true false\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.docs / c.gone)));
  }
  for (const fs::path& keep : outside) EXPECT_EQ(readAll(keep), "keep") << keep;
  EXPECT_TRUE(fs::is_directory(g.docs));
}


// The size of the largest file under `dir` the process has open now (named or not), from /proc; -1 when
// its descriptors cannot be read.
long long largestOpenFileIn(pid_t pid, const std::string& dir) {
  std::error_code ec;
  long long largest = 0;
  fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return -1;
  for (const auto& fd : fds) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (ec || target.compare(0, dir.size(), dir) != 0) continue;
    struct stat st;
    if (stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) largest = std::max<long long>(largest, st.st_size);
  }
  return largest;
}

// A save being replaced when the process dies (SIGKILL: nothing of the game or the engine runs after it)
// is the save before or the save after, whole: never cut, never empty. The game writes 32 MB saves one
// after another, each marked with its number; the test kills it while one of them is being written (once
// the process has written a part of it, another part each round, at another write) and reads what is
// left. A last run, not killed, replaces the save once more and leaves nothing beside it: no temporary of
// the killed writes stays.
TEST(FileUtilsRun, ASaveKilledMidWriteIsTheOldSaveOrTheNewOneWhole) {
  const std::string saves = R"JS(
const size = 32 << 20;
function save(k) { const head = 'save ' + k + '\n'; return head + String.fromCharCode(97 + k % 26).repeat(size - head.length); }
)JS";
  const Game g = makeGame("killed-save", saves + R"JS(
let k = 0;
globalThis.gameTick = function () {
  const text = save(k);
  say('writing ' + k);
  say('wrote ' + k + ' ' + fu.writeStringToFile(text, w + 'save.bin'));
  ++k;
};
)JS", false);
  constexpr size_t kSize = 32u << 20;
  auto expected = [](int k) {
    const std::string head = "save " + std::to_string(k) + "\n";
    return head + std::string(kSize - head.size(), static_cast<char>('a' + k % 26));
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Killed in the write of save `at` (the one before it is on the disk by then), once the file it writes
    // holds this much of it.
    const int at = 1 + round % 3;
    const long long part = (4LL + 8 * (round % 4)) << 20;
    const std::string cue = "files: writing " + std::to_string(at);
    bool killed = false;
    long long writtenAtKill = 0;
    const qn::test::SpawnedRun r = qn::test::spawnBounded(
        {QUARN_EXE, "run", g.bundle.string(), "--frames", "1000"}, 120,
        [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
          if (killed || soFar.find(cue) < 0) return;
          const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          long long now = 0;
          while (now >= 0 && now < part && std::chrono::steady_clock::now() < bound) {
            now = largestOpenFileIn(pid, g.docs.string());
          }
          writtenAtKill = now;
          killed = kill(pid, SIGKILL) == 0;
        },
        {"QUARN_DOCUMENTS_DIR=" + g.docs.string()});
    // The kill came inside the write: that much of the new save was written.
    EXPECT_GE(writtenAtKill, part) << r.text;
    ASSERT_TRUE(killed) << r.text;
    ASSERT_EQ(r.status, -1) << r.text;  // it died by the signal, not by an end of its own
    EXPECT_GE(r.find("files: wrote " + std::to_string(at - 1) + " true"), 0) << r.text;
    const std::string left = readAll(g.docs / "save.bin");
    ASSERT_EQ(left.size(), kSize) << "a cut save: " << left.size() << " bytes";
    const int k = std::atoi(left.c_str() + 5);
    EXPECT_TRUE(k == at - 1 || k == at) << left.substr(0, 16);
    EXPECT_TRUE(left == expected(k)) << "save " << k << " is not the save it was written as";
  }
  const Game last = makeGame("killed-save-last", saves + "say('last ' + fu.writeStringToFile(save(7), w + 'save.bin'));");
  int status = -1;
  const std::string out = runQuarn("'" + last.bundle.string() + "' --fail-on-error --frames 3", &status,
                                   "QUARN_DOCUMENTS_DIR='" + g.docs.string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("files: last true"), std::string::npos) << out;
  EXPECT_TRUE(readAll(g.docs / "save.bin") == expected(7));
  for (const auto& e : fs::directory_iterator(g.docs)) {
    EXPECT_EQ(e.path().filename().string().find("save.bin."), std::string::npos) << "left beside the save: " << e.path();
  }
}

}  // namespace
