// A game's script updating its content under `quarn run`: a bundle of the test's own packages version 1.0
// of a manifest; the loopback file server publishes 1.1. The script creates a manager, checks, updates and
// prints every event's code, asset id and progress; the test reads the printed events and the storage
// directory in the run's documents directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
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

}  // namespace
