// The hot-update manager against the loopback file server: up to date, an update with new, changed and
// deleted assets and a zip package, verification, retry of failed units, resume after the manager went
// away mid-download, untrusted paths and zip entries, and installs interrupted at each step by killing a
// child process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "extensions/assets-manager/AssetsManagerEx.h"
#include "network/DownloadSupport.h"
#include "support/LogCapture.h"

using qn::extension::AssetsManagerEx;
using qn::extension::EventAssetsManagerEx;
using EC = EventAssetsManagerEx::EventCode;
using State = AssetsManagerEx::State;

namespace {

struct Asset {
  Asset(std::string k, std::string c, std::string p = "", bool z = false)
      : key(std::move(k)), content(std::move(c)), path(std::move(p)), compressed(z) {}
  std::string key;
  std::string content;
  std::string path;  // defaults to key
  bool compressed{false};
  std::string md5;  // defaults to the content's
};

std::string manifestJson(const std::string& version, const std::string& base, const std::vector<Asset>& assets,
                         const std::string& extra = "") {
  std::string j = "{\"version\": \"" + version + "\", \"packageUrl\": \"" + base + "/files/\"," +
                  "\"remoteManifestUrl\": \"" + base + "/files/project.manifest\"," +
                  "\"remoteVersionUrl\": \"" + base + "/files/version.manifest\"," + extra + "\"assets\": {";
  for (size_t i = 0; i < assets.size(); ++i) {
    const Asset& a = assets[i];
    const std::string md5 = a.md5.empty() ? qn::test::md5Hex(a.content) : a.md5;
    j += (i ? "," : "") + std::string("\"") + a.key + "\": {\"md5\": \"" + md5 + "\", \"path\": \"" +
         (a.path.empty() ? a.key : a.path) + "\", \"compressed\": " + (a.compressed ? "true" : "false") +
         ", \"size\": " + std::to_string(a.content.size()) + "}";
  }
  return j + "}}";
}

struct Event {
  EC code;
  std::string assetId;
  std::string message;
  int c1;
  int c2;
};

class HotUpdateTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    storage = dir + "hot/";
    oldAssets = {{"a.txt", "alpha"}, {"b.txt", "bravo old"}, {"old.txt", "to be removed"}};
    const std::string zip = qn::test::makeZip({{"z/", ""}, {"z/1.txt", "one"}, {"z/2.txt", "two"}});
    newAssets = {{"a.txt", "alpha"}, {"b.txt", "bravo new"}, {"new/c.txt", "charlie"},
                 {"pack.zip", zip, "", true}};
    // The previous update's result: a cached manifest and its files.
    writeFile(storage + "project.manifest", manifestJson("1.0", server.base(), oldAssets));
    for (const auto& a : oldAssets) writeFile(storage + a.key, a.content);
    writeFile(dir + "pkg/project.manifest", manifestJson("1.0", server.base(), oldAssets));
    publish("1.1", newAssets);
  }
  void publish(const std::string& version, const std::vector<Asset>& assets) {
    server.setFile("project.manifest", manifestJson(version, server.base(), assets));
    server.setFile("version.manifest", "{\"version\": \"" + version + "\"}");
    for (const auto& a : assets) server.setFile(a.path.empty() ? a.key : a.path, a.content);
  }
  AssetsManagerEx* makeManager() {
    auto* m = new AssetsManagerEx(dir + "pkg/project.manifest", dir + "hot");
    m->addRef();
    m->setEventCallback([this](EventAssetsManagerEx* e) {
      events.push_back({e->getEventCode(), e->getAssetId(), e->getMessage(), e->getCURLECode(), e->getCURLMCode()});
    });
    return m;
  }
  bool sawEvent(EC code) const {
    for (const auto& e : events) {
      if (e.code == code) return true;
    }
    return false;
  }
  int countEvents(EC code) const {
    int n = 0;
    for (const auto& e : events) n += e.code == code;
    return n;
  }
  bool finished() const { return sawEvent(EC::UPDATE_DONE) || sawEvent(EC::UPDATE_FAILED); }
  void expectNewVersionInstalled() {
    EXPECT_EQ(readAll(storage + "a.txt"), "alpha");
    EXPECT_EQ(readAll(storage + "b.txt"), "bravo new");
    EXPECT_EQ(readAll(storage + "new/c.txt"), "charlie");
    EXPECT_EQ(readAll(storage + "z/1.txt"), "one");
    EXPECT_EQ(readAll(storage + "z/2.txt"), "two");
    EXPECT_FALSE(exists(storage + "old.txt"));
    EXPECT_FALSE(exists(storage + "pack.zip"));
    qn::extension::Manifest cached(storage + "project.manifest");
    EXPECT_EQ(cached.getVersion(), "1.1");
  }
  void expectOldVersionWhole() {
    for (const auto& a : oldAssets) EXPECT_EQ(readAll(storage + a.key), a.content) << a.key;
    qn::extension::Manifest cached(storage + "project.manifest");
    EXPECT_EQ(cached.getVersion(), "1.0");
  }

  std::string storage;
  std::vector<Asset> oldAssets;
  std::vector<Asset> newAssets;
  std::vector<Event> events;
};

}  // namespace

TEST_F(HotUpdateTest, StoragePathsAndUpToDateChecks) {
  publish("1.0", oldAssets);
  AssetsManagerEx* m = makeManager();
  EXPECT_EQ(m->getStoragePath(), storage);
  EXPECT_TRUE(exists(dir + "hot_temp/"));
  EXPECT_EQ(m->getState(), State::LOCAL_LOADED);
  EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.0");
  m->checkUpdate();
  m->checkUpdate();  // refused while the first check runs
  ASSERT_TRUE(pumpUntil([&] { return sawEvent(EC::NO_UPDATE_NEEDED); }));
  EXPECT_EQ(m->getState(), State::UP_TO_DATE);
  EXPECT_FALSE(exists(dir + "hot_temp/"));
  const size_t requests = server.requests().size();
  m->checkUpdate();
  EXPECT_EQ(countEvents(EC::NO_UPDATE_NEEDED), 2);
  EXPECT_EQ(server.requests().size(), requests);
  m->release();
}

TEST_F(HotUpdateTest, UpdateInstallsNewChangedAndZippedAssetsAndRemovesDeletedOnes) {
  AssetsManagerEx* m = makeManager();
  m->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  ASSERT_TRUE(sawEvent(EC::UPDATE_DONE));
  EXPECT_TRUE(sawEvent(EC::NEW_VERSION));
  EXPECT_EQ(m->getState(), State::UP_TO_DATE);
  EXPECT_EQ(m->getTotalFiles(), 3);
  EXPECT_EQ(m->getDownloadedFiles(), 3);
  EXPECT_EQ(countEvents(EC::ASSET_DONE), 3);
  EXPECT_EQ(events.front().code, EC::PROGRESS);
  expectNewVersionInstalled();
  EXPECT_FALSE(exists(dir + "hot_temp/"));
  EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.1");
  // The unchanged asset was not fetched; changed ones carry their MD5 in the query.
  EXPECT_TRUE(server.requestsFor("/files/a.txt").empty());
  EXPECT_EQ(server.requestsFor("/files/b.txt").size(), 1U);
  auto paths = fu->getSearchPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_NE(paths.front().find("hot/"), std::string::npos);
  m->release();

  // The next start finds the cached manifest and is up to date.
  events.clear();
  AssetsManagerEx* again = makeManager();
  EXPECT_EQ(again->getLocalManifest()->getVersion(), "1.1");
  again->checkUpdate();
  ASSERT_TRUE(pumpUntil([&] { return sawEvent(EC::NO_UPDATE_NEEDED); }));
  again->release();
}

TEST_F(HotUpdateTest, VerificationFailureThenRetryOfFailedUnits) {
  auto broken = newAssets;
  publish("1.1", newAssets);
  server.setFile("b.txt", "tampered");  // not what the manifest's MD5 says
  AssetsManagerEx* m = makeManager();
  m->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  ASSERT_TRUE(sawEvent(EC::UPDATE_FAILED));
  EXPECT_EQ(m->getState(), State::FAILED);
  bool sawFailure = false;
  for (const auto& e : events) {
    if (e.code == EC::ASSET_FAILED) {
      EXPECT_EQ(e.assetId, "b.txt");
      EXPECT_EQ(e.message, "Asset file verification failed after downloaded");
      sawFailure = true;
    }
  }
  EXPECT_TRUE(sawFailure);
  expectOldVersionWhole();

  server.setFile("b.txt", "bravo new");
  server.clearRequests();
  events.clear();
  m->downloadFailedAssets();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  ASSERT_TRUE(sawEvent(EC::UPDATE_DONE));
  EXPECT_EQ(server.requests().size(), 1U);  // only the failed unit
  expectNewVersionInstalled();
  m->release();
}

TEST_F(HotUpdateTest, VerifyCallbackDecides) {
  AssetsManagerEx* m = makeManager();
  std::vector<std::string> checked;
  m->setVerifyCallback([&](const std::string& path, qn::extension::ManifestAsset asset) {
    checked.push_back(asset.path);
    EXPECT_TRUE(exists(path));
    return asset.path != "new/c.txt";
  });
  m->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  EXPECT_TRUE(sawEvent(EC::UPDATE_FAILED));
  EXPECT_EQ(checked.size(), 3U);
  int failed = 0;
  for (const auto& e : events) failed += e.code == EC::ASSET_FAILED && e.assetId == "new/c.txt";
  EXPECT_EQ(failed, 1);
  m->release();
}

TEST_F(HotUpdateTest, UntrustedPathsAndZipEntriesWriteNothingOutside) {
  const std::string slip = qn::test::makeZip({{"ok.txt", "fine"}, {"../../slipped.txt", "evil"}});
  std::vector<Asset> evil = {{"a.txt", "alpha"},
                             {"escape", "evil", "../escaped.txt"},
                             {"abs", "evil", "/tmp/absolute-quarn.txt"},
                             {"back", "evil", "x\\\\..\\\\..\\\\back.txt"},  // JSON-escaped backslashes
                             {"slip.zip", slip, "", true}};
  server.setFile("project.manifest", manifestJson("1.1", server.base(), evil));
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  server.setFile("slip.zip", slip);
  server.setFile("escaped.txt", "evil");
  AssetsManagerEx* m = makeManager();
  m->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); })) << [&] {
    std::string s;
    for (const auto& e : events) s += std::to_string(static_cast<int>(e.code)) + ":" + e.assetId + ":" + e.message + "\n";
    return s;
  }();
  EXPECT_TRUE(sawEvent(EC::UPDATE_FAILED));
  EXPECT_TRUE(sawEvent(EC::DECOMPRESS_FAILED));
  EXPECT_EQ(countEvents(EC::ASSET_FAILED), 4);
  EXPECT_FALSE(exists(dir + "escaped.txt"));
  EXPECT_FALSE(exists(dir + "slipped.txt"));
  EXPECT_FALSE(exists(dir + "hot_temp/../escaped.txt"));
  EXPECT_FALSE(exists("/tmp/absolute-quarn.txt"));
  EXPECT_FALSE(exists(dir + "back.txt"));
  expectOldVersionWhole();
  m->release();
}

// A small download that inflates past the unpack bound fails the update and leaves nothing unpacked;
// under the bound the same package installs.
TEST_F(HotUpdateTest, APackageThatInflatesPastItsBoundFailsCleanly) {
  const std::string zeros(4 << 20, '\0');
  const std::string bomb = qn::test::makeZip({{"bomb/a.bin", zeros}, {"bomb/b.bin", zeros}}, true);
  ASSERT_LT(bomb.size(), 64U << 10);  // about 1000:1
  std::vector<Asset> assets = oldAssets;
  assets.push_back({"bomb.zip", bomb, "", true});
  publish("1.1", assets);
  AssetsManagerEx* m = makeManager();
  m->setMaxUnpackedSize(6 << 20);  // the first entry fits, the second does not
  m->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  EXPECT_TRUE(sawEvent(EC::DECOMPRESS_FAILED));
  EXPECT_TRUE(sawEvent(EC::UPDATE_FAILED));
  for (const char* file : {"bomb/a.bin", "bomb/b.bin", "bomb.zip"}) {
    EXPECT_FALSE(exists(storage + file)) << file;
    EXPECT_FALSE(exists(dir + "hot_temp/" + file)) << file;
  }
  expectOldVersionWhole();
  m->release();

  events.clear();
  AssetsManagerEx* again = makeManager();
  EXPECT_EQ(again->getMaxUnpackedSize(), uint64_t{256} << 20);
  again->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  EXPECT_TRUE(sawEvent(EC::UPDATE_DONE));
  EXPECT_EQ(readAll(storage + "bomb/b.bin"), zeros);
  again->release();
}

namespace {
// The files under a directory (relative paths) with their bytes.
std::map<std::string, std::string> filesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[std::filesystem::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The zip with the first byte of the named entry's data (right after its local header's name) replaced.
std::string damaged(std::string zip, const std::string& entry, char byte) {
  const size_t at = zip.find(entry);
  if (at != std::string::npos) zip[at + entry.size()] = byte;
  return zip;
}
}  // namespace

// A package the unpacking refuses after it wrote part of it, then the same version republished with a
// good package and an asset of its own: the failed update leaves nothing of the package behind, and the
// next one installs exactly the good version, nothing the refused one left or never unpacked.
TEST_F(HotUpdateTest, ARefusedPackageThenAGoodUpdateLeavesExactlyTheGoodVersion) {
  const std::string bigText = pattern(20000);
  const struct {
    const char* why;
    std::string zip;
  } refused[] = {
      // The second entry's stored bytes no longer match its checksum.
      {"a checksum that fails", damaged(qn::test::makeZip({{"bad/1.txt", "first"}, {"bad/2.txt", "second"}}),
                                        "bad/2.txt", 'S')},
      {"an entry name leading out", qn::test::makeZip({{"bad/1.txt", "first"}, {"../bad.txt", "out"}})},
      // 0xFF opens a deflate block of the reserved type: the stream cannot be read.
      {"a stream that cannot be read",
       damaged(qn::test::makeZip({{"bad/1.txt", "first"}, {"bad/2.txt", bigText}}, true), "bad/2.txt", '\xFF')},
      // Unpacked, it would land on the archive being read (and go with the archive afterwards).
      {"an entry named as the package itself", qn::test::makeZip({{"bad/1.txt", "first"}, {"pack.zip", "self"}})},
      {"an entry naming the package another way", qn::test::makeZip({{"bad/1.txt", "first"}, {"./pack.zip", "self"}})},
  };
  const std::string good = qn::test::makeZip({{"z/1.txt", "one"}, {"z/2.txt", "two"}});
  const std::vector<Asset> goodAssets = {
      {"a.txt", "alpha"}, {"b.txt", "bravo new"}, {"d.txt", "delta"}, {"good.zip", good, "", true}};
  const std::map<std::string, std::string> goodFiles = {
      {"a.txt", "alpha"}, {"b.txt", "bravo new"}, {"d.txt", "delta"}, {"z/1.txt", "one"}, {"z/2.txt", "two"}};
  for (const auto& bad : refused) {
    SCOPED_TRACE(bad.why);
    std::error_code ec;
    std::filesystem::remove_all(storage, ec);
    std::filesystem::remove_all(dir + "hot_temp/", ec);
    writeFile(storage + "project.manifest", manifestJson("1.0", server.base(), oldAssets));
    for (const auto& a : oldAssets) writeFile(storage + a.key, a.content);
    events.clear();
    publish("1.1", {{"a.txt", "alpha"}, {"b.txt", "bravo new"}, {"pack.zip", bad.zip, "", true}});
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_TRUE(sawEvent(EC::DECOMPRESS_FAILED));
    EXPECT_TRUE(sawEvent(EC::UPDATE_FAILED));
    for (const auto& e : events) {
      EXPECT_EQ(e.message.find("was not downloaded"), std::string::npos) << e.message;  // the package was
    }
    m->release();
    expectOldVersionWhole();
    EXPECT_FALSE(exists(dir + "hot_temp/bad/1.txt")) << "a refused package takes back what it wrote";
    EXPECT_FALSE(exists(dir + "hot_temp/bad/"));
    EXPECT_FALSE(exists(dir + "hot_temp/pack.zip"));

    events.clear();
    publish("1.1", goodAssets);  // pack.zip is still served, but no longer named
    AssetsManagerEx* next = makeManager();
    next->update();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_TRUE(sawEvent(EC::UPDATE_DONE));
    EXPECT_FALSE(sawEvent(EC::UPDATE_FAILED));
    std::map<std::string, std::string> installed = filesUnder(storage);
    ASSERT_EQ(installed.count("project.manifest"), 1U);
    EXPECT_EQ(qn::extension::Manifest(storage + "project.manifest").getVersion(), "1.1");
    installed.erase("project.manifest");
    EXPECT_EQ(installed, goodFiles);
    EXPECT_FALSE(exists(dir + "hot_temp"));
    next->release();
  }
}

// Entry names through both readers of a package: the unpacking writes each entry under the name
// FileUtils::getFileDataFromZip finds it by. Without the UTF-8 flag a name that is not UTF-8 (a Latin-1
// byte, as older tools write them) reads as code page 437; UTF-8 bytes read as themselves, flag or not; a
// flagged name that is not UTF-8, or one holding a zero byte, has no name and the package is refused.
TEST_F(HotUpdateTest, EntryNamesReadAlikeInTheUnpackingAndTheEntryReader) {
  const struct {
    std::string raw;
    bool utf8Flag;
    std::string name;  // as both readers give it; empty: no name, the package is refused
  } cases[] = {
      {"caf\xE9.txt", false, "caf\xCE\x98.txt"},                 // 0xE9 is U+0398 in code page 437
      {"dir/\x82t\x82.txt", false, "dir/\xC3\xA9t\xC3\xA9.txt"},  // 0x82 is U+00E9
      {"\xB0\xDB\xFF.bin", false, "\xE2\x96\x91\xE2\x96\x88\xC2\xA0.bin"},
      {"caf\xC3\xA9.txt", false, "caf\xC3\xA9.txt"},
      {"caf\xC3\xA9.txt", true, "caf\xC3\xA9.txt"},
      {"caf\xE9.txt", true, ""},
      {std::string("a\0b.txt", 7), false, ""},
  };
  AssetsManagerEx* m = makeManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.empty() ? c.raw : c.name);
    const std::string root = dir + "names/";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::string zip = qn::test::makeZip({{"plain.txt", "plain"}, {c.raw, "named"}});
    if (c.utf8Flag) {
      // General-purpose bit 11 of the second entry, in its local header and its central-directory record.
      const size_t local = zip.find("PK\x03\x04", 1);
      const size_t central = zip.find("PK\x01\x02", zip.find("PK\x01\x02") + 1);
      ASSERT_NE(local, std::string::npos);
      ASSERT_NE(central, std::string::npos);
      zip[local + 7] = '\x08';
      zip[central + 9] = '\x08';
    }
    writeFile(root + "pack.zip", zip);
    const bool unpacked = m->decompress(root + "pack.zip");
    uint32_t size = 0;
    if (c.name.empty()) {
      EXPECT_FALSE(unpacked);
      EXPECT_FALSE(exists(root + "plain.txt")) << "a refused package leaves nothing";
      EXPECT_EQ(fu->getFileDataFromZip(root + "pack.zip", c.raw, &size), nullptr);
      continue;
    }
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(readAll(root + c.name), "named");
    unsigned char* bytes = fu->getFileDataFromZip(root + "pack.zip", c.name, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "named");
    free(bytes);
    if (c.raw != c.name) {
      EXPECT_FALSE(exists(root + c.raw));
      EXPECT_EQ(fu->getFileDataFromZip(root + "pack.zip", c.raw, &size), nullptr) << "one name per entry";
    }
  }
  m->release();
}

TEST_F(HotUpdateTest, ResumesAfterTheManagerWentAwayMidDownload) {
  server.holdFile("new/c.txt");
  server.closeGate();
  AssetsManagerEx* m = makeManager();
  m->update();
  // The zip and b.txt finish; c.txt is held.
  ASSERT_TRUE(pumpUntil([&] { return countEvents(EC::ASSET_DONE) == 2 || finished(); }));
  ASSERT_EQ(countEvents(EC::ASSET_DONE), 2);
  m->release();  // as a killed process would, mid-download
  pumpFor(std::chrono::milliseconds(50));
  server.openGate();
  server.clearRequests();
  events.clear();

  AssetsManagerEx* next = makeManager();
  next->update();
  ASSERT_TRUE(pumpUntil([&] { return finished(); }));
  ASSERT_TRUE(sawEvent(EC::UPDATE_DONE));
  EXPECT_TRUE(next->isResuming());
  std::string startMessage;
  for (const auto& e : events) {
    if (e.code == EC::PROGRESS && startMessage.empty()) startMessage = e.message;
  }
  EXPECT_EQ(startMessage, "Resuming from previous unfinished update, 1 files remains to be finished.");
  EXPECT_EQ(server.requestsFor("/files/new/c.txt").size(), 1U);
  EXPECT_TRUE(server.requestsFor("/files/b.txt").empty());
  EXPECT_TRUE(server.requestsFor("/files/pack.zip").empty());
  expectNewVersionInstalled();
  next->release();
}

// The child half of the install test (run only by it): an update that ends the process at one install step.
TEST_F(HotUpdateTest, DISABLED_ChildInstallUntilKilled) {
  const char* env = std::getenv("QUARN_HOT_UPDATE_CHILD");
  ASSERT_NE(env, nullptr) << "runs only as the child of InstallInterruptedAtEachStep";
  // "<dir>|<base url>|<step>|<nth>"
  std::string spec = env;
  const size_t p1 = spec.find('|'), p2 = spec.find('|', p1 + 1), p3 = spec.find('|', p2 + 1);
  const std::string childDir = spec.substr(0, p1);
  const std::string base = spec.substr(p1 + 1, p2 - p1 - 1);
  const int step = std::stoi(spec.substr(p2 + 1, p3 - p2 - 1));
  const int nth = std::stoi(spec.substr(p3 + 1));
  fu->setWritablePath(childDir + "writable/");
  int seen = 0;
  AssetsManagerEx::setInstallStepHook([&](AssetsManagerEx::InstallStep s) {
    if (static_cast<int>(s) == step && ++seen == nth) _exit(0);
  });
  auto* m = new AssetsManagerEx(childDir + "pkg/project.manifest", childDir + "hot");
  m->addRef();
  bool done = false;
  m->setEventCallback([&](EventAssetsManagerEx* e) {
    done = done || e->getEventCode() == EC::UPDATE_DONE || e->getEventCode() == EC::UPDATE_FAILED;
  });
  m->update();
  pumpUntil([&] { return done; });
  _exit(3);  // the step was never reached
}

namespace {

struct KillPoint {
  AssetsManagerEx::InstallStep step;
  int nth;
};

// Two versions of storage: the one installed and the one published.
struct Shape {
  const char* name;
  std::vector<Asset> before;
  std::vector<Asset> after;
};

// A file becomes a folder, and a folder a file (a.txt changes beside it).
const Shape kFileToFolder{"a file becomes a folder",
                          {{"a.txt", "alpha"}, {"thing", "a file"}},
                          {{"a.txt", "alpha 1.1"}, {"thing/inner.txt", "inner"}}};
const Shape kFolderToFile{"a folder becomes a file",
                          {{"a.txt", "alpha"}, {"thing/inner.txt", "inner"}},
                          {{"a.txt", "alpha 1.1"}, {"thing", "a file now"}}};

class HotUpdateInstallTest : public HotUpdateTest {
 protected:
  // Storage holds `version` of `assets`, nothing more, and no install is pending.
  void install(const std::string& version, const std::vector<Asset>& assets) {
    std::filesystem::remove_all(storage);
    std::filesystem::remove_all(dir + "hot_temp");
    writeFile(storage + "project.manifest", manifestJson(version, server.base(), assets));
    for (const auto& a : assets) writeFile(storage + a.key, a.content);
  }
  // Storage holds `version` whole: its manifest and every file of it, and no file of `other` it lacks.
  void expectWhole(const std::string& version, const std::vector<Asset>& assets, const std::vector<Asset>& other) {
    qn::extension::Manifest cached(storage + "project.manifest");
    EXPECT_EQ(cached.getVersion(), version);
    for (const auto& a : assets) {
      EXPECT_TRUE(std::filesystem::is_regular_file(storage + a.key)) << a.key;
      EXPECT_EQ(readAll(storage + a.key), a.content) << a.key;
    }
    for (const auto& o : other) {
      bool kept = false;
      for (const auto& a : assets) kept = kept || a.key == o.key;
      if (!kept) EXPECT_FALSE(std::filesystem::is_regular_file(storage + o.key)) << o.key;
    }
  }
  // Runs an update in a child process that ends itself at the nth time the install reaches `step`.
  void runChildUntil(const KillPoint& kill) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string env = dir + "|" + server.base() + "|" + std::to_string(static_cast<int>(kill.step)) + "|" +
                            std::to_string(kill.nth);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("QUARN_HOT_UPDATE_CHILD", env.c_str(), 1);
      execl(self.c_str(), self.c_str(), "--gtest_filter=HotUpdateTest.DISABLED_ChildInstallUntilKilled",
            "--gtest_also_run_disabled_tests", nullptr);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not stop at the step";
  }
};

}  // namespace

// Every kill point of an install, for the usual update and for updates whose files and folders trade
// places: the restart finds one version whole, and an update from there reaches the new one.
TEST_F(HotUpdateInstallTest, InstallInterruptedAtEachStepLeavesOldOrNewAndReachesNew) {
  using Step = AssetsManagerEx::InstallStep;
  const Shape usual{"new, changed, zipped and removed assets", oldAssets, newAssets};
  for (const Shape* shape : {&usual, &kFileToFolder, &kFolderToFile}) {
    std::vector<KillPoint> kills = {{Step::JOURNAL_WRITTEN, 1}, {Step::PATH_SET_ASIDE, 1}, {Step::PATH_SET_ASIDE, 2},
                                    {Step::DELETIONS_DONE, 1},  {Step::FILE_MOVED, 1},     {Step::FILE_MOVED, 2},
                                    {Step::COMMITTED, 1}};
    if (shape == &usual) kills.push_back({Step::FILE_MOVED, 3});
    publish("1.1", shape->after);
    for (const KillPoint& kill : kills) {
      SCOPED_TRACE(std::string(shape->name) + ", step " + std::to_string(static_cast<int>(kill.step)) + " #" +
                   std::to_string(kill.nth));
      install("1.0", shape->before);
      runChildUntil(kill);
      if (HasFatalFailure()) return;

      // The restart: whatever was interrupted is finished before the manager reads storage.
      events.clear();
      AssetsManagerEx* m = makeManager();
      const std::string version = m->getLocalManifest()->getVersion();
      const bool usualShape = shape == &usual;
      if (version == "1.0") {
        usualShape ? expectOldVersionWhole() : expectWhole("1.0", shape->before, shape->after);
      } else {
        EXPECT_EQ(version, "1.1");
        usualShape ? expectNewVersionInstalled() : expectWhole("1.1", shape->after, shape->before);
      }
      m->update();
      ASSERT_TRUE(pumpUntil([&] { return finished() || sawEvent(EC::NO_UPDATE_NEEDED); }));
      EXPECT_FALSE(sawEvent(EC::UPDATE_FAILED));
      usualShape ? expectNewVersionInstalled() : expectWhole("1.1", shape->after, shape->before);
      m->release();
    }
  }
}

// An update that turns a file into a folder or a folder into a file installs whole, the next start finds
// the new version, and the update back the other way installs whole too.
TEST_F(HotUpdateInstallTest, FilesAndFoldersThatTradePlacesInstallWhole) {
  for (const Shape* shape : {&kFileToFolder, &kFolderToFile}) {
    SCOPED_TRACE(shape->name);
    install("1.0", shape->before);
    publish("1.1", shape->after);
    events.clear();
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_TRUE(sawEvent(EC::UPDATE_DONE));
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.1");
    expectWhole("1.1", shape->after, shape->before);
    EXPECT_FALSE(exists(dir + "hot_temp/"));
    m->release();

    // The next start runs the new version, and is up to date.
    events.clear();
    AssetsManagerEx* again = makeManager();
    EXPECT_EQ(again->getLocalManifest()->getVersion(), "1.1");
    expectWhole("1.1", shape->after, shape->before);
    again->checkUpdate();
    ASSERT_TRUE(pumpUntil([&] { return sawEvent(EC::NO_UPDATE_NEEDED); }));
    again->release();

    // And back.
    publish("1.2", shape->before);
    events.clear();
    AssetsManagerEx* back = makeManager();
    back->update();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_TRUE(sawEvent(EC::UPDATE_DONE));
    expectWhole("1.2", shape->before, shape->after);
    back->release();
  }
}

// A start that finds a journal it cannot finish (its new manifest damaged, its install list gone, a file
// it was to move gone) gives the old version back whole, says so, and leaves no journal: the next start
// runs the old version too, and an update from there installs the new one.
TEST_F(HotUpdateInstallTest, AJournalThatCannotBeFinishedGivesTheOldVersionBackWhole) {
  using Step = AssetsManagerEx::InstallStep;
  struct Case {
    const char* what;
    KillPoint kill;
    const char* damaged;  // in the temporary directory
    const char* with;     // nullptr: removed
  } cases[] = {
      {"the new manifest is damaged", {Step::FILE_MOVED, 1}, "project.manifest.ready", "{\"version\": \"1.1\", "},
      {"the new manifest is damaged before anything moved", {Step::PATH_SET_ASIDE, 2}, "project.manifest.ready", "{"},
      {"the install list is gone", {Step::PATH_SET_ASIDE, 1}, "project.manifest.install", nullptr},
      {"a file to move is gone", {Step::FILE_MOVED, 1}, "z/2.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install("1.0", oldAssets);
    runChildUntil(c.kill);
    if (HasFatalFailure()) return;
    const std::string damaged = dir + "hot_temp/" + c.damaged;
    ASSERT_TRUE(exists(damaged));
    if (c.with != nullptr) {
      writeFile(damaged, c.with);
    } else {
      std::filesystem::remove(damaged);
    }

    events.clear();
    {
      qn::test::LogCapture log;
      AssetsManagerEx* m = makeManager();
      EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.0");
      m->release();
      bool said = false;
      for (const auto& e : log.entries()) {
        said = said || (e.level == qn::LogLevel::WARN &&
                        e.text.find("the version installed before it is restored") != std::string::npos);
      }
      EXPECT_TRUE(said) << "the restore is not reported";
    }
    expectOldVersionWhole();
    EXPECT_FALSE(exists(storage + "new/c.txt"));
    EXPECT_FALSE(exists(storage + "z/1.txt"));
    EXPECT_FALSE(exists(dir + "hot_temp/project.manifest.ready"));

    AssetsManagerEx* again = makeManager();
    EXPECT_EQ(again->getLocalManifest()->getVersion(), "1.0");
    expectOldVersionWhole();
    again->update();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_TRUE(sawEvent(EC::UPDATE_DONE));
    expectNewVersionInstalled();
    again->release();
  }
}
