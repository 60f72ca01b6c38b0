// A game's script updating its content under `quarn run`: a bundle of the test's own packages version 1.0
// of a manifest; the loopback file server publishes 1.1. The script creates a manager, checks, updates and
// prints every event's code, asset id and progress; the test reads the printed events and the storage
// directory in the run's documents directory. Later tests run one game more than once (a game that quits
// and starts again) and retry from the script as a game would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/DownloadTestServer.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string manifest(const std::string& version, const std::string& base,
                     const std::vector<std::pair<std::string, std::string>>& assets) {
  std::string j = "{\"version\": \"" + version + "\", \"packageUrl\": \"" + base + "/files/\"," +
                  "\"remoteManifestUrl\": \"" + base + "/files/project.manifest\"," +
                  "\"remoteVersionUrl\": \"" + base + "/files/version.manifest\", \"assets\": {";
  for (size_t i = 0; i < assets.size(); ++i) {
    j += (i ? "," : "") + std::string("\"") + assets[i].first + "\": {\"md5\": \"" +
         qn::test::md5Hex(assets[i].second) + "\", \"size\": " + std::to_string(assets[i].second.size()) + "}";
  }
  return j + "}}";
}

TEST(AssetsManagerQuarnRun, AScriptUpdatesTheGamesContent) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  const fs::path root = qn::test::makeTempDir("quarn-hot-update-run");
  const fs::path bundle = root / "game";
  const fs::path documents = root / "documents";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(documents);
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "project.manifest") << manifest("1.0", server.base(), {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
  const std::vector<std::pair<std::string, std::string>> published{{"a.txt", "alpha"}, {"b.txt", "bravo 2"},
                                                                    {"lvl/c.txt", "charlie"}};
  server.setFile("project.manifest", manifest("1.1", server.base(), published));
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  for (const auto& a : published) server.setFile(a.first, a.second);

  std::ofstream(bundle / "main.js") << R"JS(
const storage = jsb.FileUtils.getInstance().getWritablePath() + 'hot/';
const am = new jsb.AssetsManager('project.manifest', storage);
am.setEventCallback(function (e) {
  const code = e.getEventCode();
  console.info('hotupdate: event ' + code + ' [' + e.getAssetId() + '] ' + e.getDownloadedFiles() + '/' +
               e.getTotalFiles() + ' ' + e.getPercentByFile().toFixed(2));
  if (code === 3) am.update();
  if (code === 4 || code === 8 || code === 9) {
    console.info('hotupdate: finished state ' + am.getState() + ' version ' + am.getLocalManifest().getVersion());
    __exit();
  }
});
am.checkUpdate();
globalThis.gameTick = function () {};
)JS";
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.string() + "' --frames 2000 --timeout 60", &status,
                         "QUARN_DOCUMENTS_DIR='" + documents.string() + "'");
  EXPECT_EQ(status, 0) << out;

  // The printed events, in order.
  std::vector<std::string> events;
  const std::regex line("hotupdate: event ([0-9]+) \\[([^\\]]*)\\] ([0-9]+)/([0-9]+) ([0-9.]+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    events.push_back((*it)[1].str() + ":" + (*it)[2].str() + ":" + (*it)[3].str() + "/" + (*it)[4].str() + ":" +
                     (*it)[5].str());
  }
  // The version and manifest downloads report progress first, then the check's answer and the update.
  ASSERT_GE(events.size(), 6U) << out;
  EXPECT_EQ(events[0], "5:@version:0/0:0.00") << out;
  EXPECT_EQ(events[1], "5:@manifest:0/0:0.00") << out;
  EXPECT_EQ(events[2], "3::0/2:0.00") << out;
  EXPECT_EQ(events.back(), "8::2/2:1.00") << out;
  int assetsDone = 0;
  double lastPercent = 0;
  for (const auto& e : events) {
    const double percent = std::stod(e.substr(e.rfind(':') + 1));
    EXPECT_GE(percent, lastPercent) << "file progress never goes back: " << out;
    lastPercent = percent;
    if (e.rfind("6:", 0) == 0) {
      ++assetsDone;
      EXPECT_TRUE(e.find(":b.txt:") != std::string::npos || e.find(":lvl/c.txt:") != std::string::npos) << e;
    }
    EXPECT_EQ(e.find("nan"), std::string::npos) << e;
  }
  EXPECT_EQ(assetsDone, 2) << out;
  EXPECT_NE(out.find("hotupdate: finished state 12 version 1.1"), std::string::npos) << out;

  // The storage directory holds the new version.
  const fs::path hot = documents / "hot";
  EXPECT_EQ(readAll(hot / "b.txt"), "bravo 2");
  EXPECT_EQ(readAll(hot / "lvl" / "c.txt"), "charlie");
  EXPECT_NE(readAll(hot / "project.manifest").find("\"1.1\""), std::string::npos);
  EXPECT_FALSE(fs::exists(documents / "hot_temp"));
  std::error_code ec;
  fs::remove_all(root, ec);
}


// One game bundle and its documents directory; each run() is a new `quarn run` process of it.
struct HotUpdateGame {
  fs::path root, bundle, documents;
  explicit HotUpdateGame(const char* name) {
    root = qn::test::makeTempDir(name);
    bundle = root / "game";
    documents = root / "documents";
    fs::create_directories(bundle / "jsb-adapter");
    fs::create_directories(documents);
    std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
    std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// no adapter\n";
  }
  ~HotUpdateGame() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void package(const std::string& manifestText, const std::vector<std::pair<std::string, std::string>>& files) {
    std::ofstream(bundle / "project.manifest") << manifestText;
    for (const auto& f : files) {
      fs::create_directories((bundle / f.first).parent_path());
      std::ofstream(bundle / f.first, std::ios::binary) << f.second;
    }
  }
  // Runs main.js: a manager on documents/hot/ whose events are printed as "hotupdate: event CODE [ID] MESSAGE"
  // and handed to `onEvent` (a function body of `e`, `code` and `am`); `onEvent` ends the run with __exit().
  std::string run(const std::string& onEvent, int* status) {
    std::ofstream(bundle / "main.js") << R"JS(
const am = new jsb.AssetsManager('project.manifest', jsb.FileUtils.getInstance().getWritablePath() + 'hot/');
am.setEventCallback(function (e) {
  const code = e.getEventCode();
  console.info('hotupdate: event ' + code + ' [' + e.getAssetId() + '] ' + e.getMessage());
)JS" + onEvent + R"JS(
});
am.checkUpdate();
globalThis.gameTick = function () {};
)JS";
    return qn::test::runQuarn("'" + bundle.string() + "' --timeout 30", status,
                              "QUARN_DOCUMENTS_DIR='" + documents.string() + "'");
  }
  fs::path hot() const { return documents / "hot"; }
};

// A game whose manifest has search paths keeps finding, after it started again, the packaged files the update
// did not change under them, behind the new ones.
TEST(AssetsManagerQuarnRun, AfterARestartFilesUnderThePackagedSearchPathsAreStillFound) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  HotUpdateGame game("quarn-hot-update-paths");
  const auto withPaths = [](std::string text) {
    return text.replace(text.find("\"assets\""), 0, "\"searchPaths\": [\"res\"], ");
  };
  const std::vector<std::pair<std::string, std::string>> packaged{{"res/logic.js", "'logic 1.0'"},
                                                                   {"res/other.js", "'other 1.0'"}};
  game.package(withPaths(manifest("1.0", server.base(), packaged)), packaged);
  const std::vector<std::pair<std::string, std::string>> published{{"res/logic.js", "'logic 1.1'"},
                                                                    {"res/other.js", "'other 1.0'"}};
  server.setFile("project.manifest", withPaths(manifest("1.1", server.base(), published)));
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  for (const auto& f : published) server.setFile(f.first, f.second);
  const std::string report = R"JS(
  if (code === 3) am.update();
  if (code === 4 || code === 8 || code === 9) {
    console.info('hotupdate: code ' + code + ' runs ' + require('logic.js') + ', ' + require('other.js'));
    __exit();
  }
)JS";
  int status = -1;
  std::string out = game.run(report, &status);
  EXPECT_NE(out.find("hotupdate: code 8 runs logic 1.1, other 1.0"), std::string::npos) << out;
  out = game.run(report, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("hotupdate: code 4 runs logic 1.1, other 1.0"), std::string::npos) << out;
}

// The codes of the printed events, in order, without progress (5).
std::vector<int> eventCodes(const std::string& out) {
  std::vector<int> codes;
  const std::regex line("hotupdate: event ([0-9]+) ");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    const int code = std::stoi((*it)[1].str());
    if (code != 5) codes.push_back(code);
  }
  return codes;
}

// The codes an update of two files, one of which fails, gives: 3 (a new version), 6 and 7 (the file updated,
// the one that failed) in the order the two downloads happen to end, then 9 (the update failed).
std::vector<int> twoFilesOneFailedInOrder(std::vector<int> codes) {
  if (codes.size() == 4 && codes[1] == 7 && codes[2] == 6) std::swap(codes[1], codes[2]);
  return codes;
}

// A game that retries from the failure's own callback (as a game shows "retrying" and goes on) gets a second
// attempt with its answer, never a manager that does nothing and refuses every later call.
TEST(AssetsManagerQuarnRun, ACheckRetriedFromAManifestFailureEventRunsAgain) {
  struct Case {
    const char* name;
    bool publishManifest;  // else the server answers 404
    int failure;           // the event each attempt ends with
  };
  for (const Case& c : {Case{"unreadable manifest", true, 2}, Case{"manifest download failed", false, 1}}) {
    SCOPED_TRACE(c.name);
    qn::test::DownloadTestServer server;
    ASSERT_TRUE(server.ok());
    HotUpdateGame game("quarn-hot-update-retry");
    game.package(manifest("1.0", server.base(), {{"a.txt", "alpha"}}), {{"a.txt", "alpha"}});
    if (c.publishManifest) server.setFile("project.manifest", "{\"version\": \"1.1\", ");
    server.setFile("version.manifest", "{\"version\": \"1.1\"}");
    int status = -1;
    const std::string out = game.run(R"JS(
  if (code === 1 || code === 2) {
    globalThis.failures = (globalThis.failures || 0) + 1;
    if (globalThis.failures === 1) { am.checkUpdate(); return; }
    console.info('hotupdate: retried, state ' + am.getState());
    __exit();
  }
)JS", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(eventCodes(out), (std::vector<int>{c.failure, c.failure})) << out;
    EXPECT_NE(out.find("hotupdate: retried"), std::string::npos) << out;
    EXPECT_EQ(out.find("updateEntry isn't NONE"), std::string::npos) << out;
    EXPECT_EQ(server.requestsFor("/files/version.manifest").size(), 2U) << "the retry fetched again";
  }
}

// An update that failed and was left (the game quit) resumes at the next start. When a new packaged version of
// the game came in between, the content the new version needs differs from what the unfinished update
// recorded: the resumed update fetches that too, and installs exactly the new version.
TEST(AssetsManagerQuarnRun, AnUpdateResumedAfterANewPackagedVersionInstallsEveryFileTheVersionNeeds) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  HotUpdateGame game("quarn-hot-update-resume");
  game.package(manifest("1.0", server.base(), {{"a.txt", "alpha"}, {"x.txt", "x 1.0"}}),
               {{"a.txt", "alpha"}, {"x.txt", "x 1.0"}});
  const std::vector<std::pair<std::string, std::string>> published{
      {"a.txt", "alpha 1.1"}, {"x.txt", "x 1.0"}, {"b.txt", "bravo"}};
  server.setFile("project.manifest", manifest("1.1", server.base(), published));
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  server.setFile("a.txt", "alpha 1.1");
  server.setFile("x.txt", "x 1.0");  // b.txt is not there yet: the first run's update fails
  const std::string stop = R"JS(
  if (code === 3) am.update();
  if (code === 8 || code === 9) {
    console.info('hotupdate: finished state ' + am.getState() + ' version ' + am.getLocalManifest().getVersion());
    __exit();
  }
)JS";
  int status = -1;
  std::string out = game.run(stop, &status);
  ASSERT_EQ(twoFilesOneFailedInOrder(eventCodes(out)), (std::vector<int>{3, 6, 7, 9})) << out;

  // The game's store update: packaged 1.0.5 changed x.txt; the server publishes what was missing.
  game.package(manifest("1.0.5", server.base(), {{"a.txt", "alpha"}, {"x.txt", "x 1.0.5"}}),
               {{"a.txt", "alpha"}, {"x.txt", "x 1.0.5"}});
  server.setFile("b.txt", "bravo");
  out = game.run(stop, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("hotupdate: finished state 12 version 1.1"), std::string::npos) << out;
  EXPECT_EQ(readAll(game.hot() / "a.txt"), "alpha 1.1");
  EXPECT_EQ(readAll(game.hot() / "b.txt"), "bravo");
  EXPECT_EQ(readAll(game.hot() / "x.txt"), "x 1.0") << "1.1's x.txt, not the packaged 1.0.5 one";
  EXPECT_EQ(server.requestsFor("/files/a.txt").size(), 1U) << "what the first run downloaded is kept";
}

// A game whose update failed checks again in the same run (here the first verification refuses b.txt): the
// new check finds the same version and the update it starts finishes it.
TEST(AssetsManagerQuarnRun, ACheckAfterAFailedUpdateInTheSameRunFinishesIt) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  HotUpdateGame game("quarn-hot-update-recheck");
  game.package(manifest("1.0", server.base(), {{"a.txt", "alpha"}}), {{"a.txt", "alpha"}});
  const std::vector<std::pair<std::string, std::string>> published{{"a.txt", "alpha 1.1"}, {"b.txt", "bravo"}};
  server.setFile("project.manifest", manifest("1.1", server.base(), published));
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  for (const auto& f : published) server.setFile(f.first, f.second);
  int status = -1;
  const std::string out = game.run(R"JS(
  if (!globalThis.verifying) {
    globalThis.verifying = true;
    am.setVerifyCallback(function (path, asset) {
      if (asset.path === 'b.txt' && !globalThis.refused) { globalThis.refused = true; return false; }
      return true;
    });
  }
  if (code === 3) am.update();
  if (code === 9 && !globalThis.checkedAgain) { globalThis.checkedAgain = true; am.checkUpdate(); return; }
  if (code === 8 || code === 9) {
    console.info('hotupdate: finished state ' + am.getState() + ' version ' + am.getLocalManifest().getVersion());
    __exit();
  }
)JS", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("hotupdate: finished state 12 version 1.1"), std::string::npos) << out;
  EXPECT_EQ(readAll(game.hot() / "a.txt"), "alpha 1.1");
  EXPECT_EQ(readAll(game.hot() / "b.txt"), "bravo");
}

// An update that failed and was left resumes at the next start from where the remote manifest now says the
// content is, also when the same version moved to another place on the server.
TEST(AssetsManagerQuarnRun, AResumedUpdateFetchesFromThePackageUrlOfNow) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  HotUpdateGame game("quarn-hot-update-moved");
  game.package(manifest("1.0", server.base(), {{"a.txt", "alpha"}}), {{"a.txt", "alpha"}});
  const std::vector<std::pair<std::string, std::string>> published{{"a.txt", "alpha 1.1"}, {"b.txt", "bravo"}};
  const auto publishAt = [&](const std::string& dir) {
    std::string text = manifest("1.1", server.base(), published);
    const std::string package = "/files/\",";
    text.replace(text.find(package), package.size(), "/files/" + dir + "/\",");
    server.setFile("project.manifest", text);
  };
  publishAt("old");
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  server.setFile("old/a.txt", "alpha 1.1");  // old/b.txt is missing: the first run's update fails
  const std::string stop = R"JS(
  if (code === 3) am.update();
  if (code === 8 || code === 9) {
    console.info('hotupdate: finished state ' + am.getState() + ' resuming ' + am.isResuming());
    __exit();
  }
)JS";
  int status = -1;
  std::string out = game.run(stop, &status);
  ASSERT_EQ(twoFilesOneFailedInOrder(eventCodes(out)), (std::vector<int>{3, 6, 7, 9})) << out;

  // The content moves; the old place is gone.
  server.removeFile("old/a.txt");
  server.setFile("new/a.txt", "alpha 1.1");
  server.setFile("new/b.txt", "bravo");
  publishAt("new");
  out = game.run(stop, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("hotupdate: finished state 12 resuming true"), std::string::npos) << out;
  EXPECT_EQ(readAll(game.hot() / "a.txt"), "alpha 1.1");
  EXPECT_EQ(readAll(game.hot() / "b.txt"), "bravo");
  EXPECT_TRUE(server.requestsFor("/files/new/a.txt").empty()) << "what the first run downloaded is kept";
}

// A manifest whose size for a file is smaller than the file: the byte progress the script reads stays within
// 0 to 1 however many bytes come.
TEST(AssetsManagerQuarnRun, ByteProgressStaysWithinOneWhenAManifestUnderstatesASize) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  HotUpdateGame game("quarn-hot-update-sizes");
  game.package(manifest("1.0", server.base(), {{"a.txt", "alpha"}}), {{"a.txt", "alpha"}});
  const std::string big(300000, 'x');
  std::string text = manifest("1.1", server.base(), {{"a.txt", "alpha 1.1"}, {"big.bin", big}});
  const std::string size = "\"size\": " + std::to_string(big.size());
  text.replace(text.find(size), size.size(), "\"size\": 1000");
  server.setFile("project.manifest", text);
  server.setFile("version.manifest", "{\"version\": \"1.1\"}");
  server.setFile("a.txt", "alpha 1.1");
  server.setFile("big.bin", big);
  int status = -1;
  const std::string out = game.run(R"JS(
  const p = e.getPercent();
  if (!(p >= 0 && p <= 1)) console.info('hotupdate: percent out of range ' + p);
  if (code === 3) am.update();
  if (code === 8 || code === 9) { console.info('hotupdate: last percent ' + p); __exit(); }
)JS", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(eventCodes(out).back(), 8) << out;
  EXPECT_EQ(out.find("percent out of range"), std::string::npos) << out;
  EXPECT_NE(out.find("hotupdate: last percent 1"), std::string::npos) << out;
}

// An asset or package entry named like one of the update's own files at the top of the temporary or storage
// directory would overwrite that file or be overwritten by it: it fails, and the update with it.
TEST(AssetsManagerQuarnRun, AnAssetNamedLikeTheUpdatesOwnFilesFails) {
  struct Case {
    const char* name;
    bool zipped;  // the name is an entry of a package
  };
  for (const Case& c : {Case{"project.manifest.install", false}, Case{"project.manifest", false},
                        Case{"project.manifest.temp", true}, Case{"project.manifest.unpacked", true},
                        Case{"project.manifest.unpacked/x.txt", true}}) {
    SCOPED_TRACE(c.name);
    qn::test::DownloadTestServer server;
    ASSERT_TRUE(server.ok());
    HotUpdateGame game("quarn-hot-update-names");
    // The manifest is published as remote.manifest: project.manifest may be the asset itself.
    std::string local = manifest("1.0", server.base(), {{"a.txt", "alpha"}});
    const std::string published = "/files/project.manifest\"";
    local.replace(local.find(published), published.size(), "/files/remote.manifest\"");
    game.package(local, {{"a.txt", "alpha"}});
    const std::string content = c.zipped ? qn::test::makeZip({{"res/x.txt", "x"}, {c.name, "a.txt\n"}})
                                         : std::string("a.txt\n");
    const std::string key = c.zipped ? "pkg.zip" : c.name;
    std::string text = manifest("1.1", server.base(), {{"a.txt", "alpha 1.1"}, {key, content}});
    if (c.zipped) {
      const std::string entry = "\"" + key + "\": {";
      text.replace(text.find(entry), entry.size(), entry + "\"compressed\": true, ");
    }
    server.setFile("remote.manifest", text);
    server.setFile("version.manifest", "{\"version\": \"1.1\"}");
    server.setFile("a.txt", "alpha 1.1");
    server.setFile(key, content);
    int status = -1;
    const std::string out = game.run(R"JS(
  if (code === 3) am.update();
  if (code === 8 || code === 9) __exit();
)JS", &status);
    EXPECT_EQ(status, 0) << out;
    const std::vector<int> codes = eventCodes(out);
    ASSERT_FALSE(codes.empty()) << out;
    EXPECT_EQ(codes.back(), 9) << out;
    EXPECT_NE(out.find("hotupdate: event 7 [" + key + "]"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(game.hot() / "a.txt")) << "nothing of a failed update is installed";
    if (c.zipped) {
      // A refused package takes away what it unpacked.
      const fs::path temp = game.hot().string() + "_temp";
      EXPECT_NE(out.find("hotupdate: event 10"), std::string::npos) << out;
      EXPECT_NE(out.find("its path is not allowed"), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(temp / "res" / "x.txt"));
      if (std::string(c.name).find('/') != std::string::npos) EXPECT_FALSE(fs::exists(temp / c.name));
    }
  }
}

}  // namespace

