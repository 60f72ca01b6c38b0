// Hot-update manifests: parsing, version comparison, diff, resume units, search paths and save round trips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/RefCounted.h"
#include "extensions/assets-manager/Manifest.h"
#include "platform/FileUtils.h"
#include "support/TempDir.h"

using qn::extension::Manifest;

namespace {
// Reads in binary mode, so the bytes come back as they were written. A file that cannot be opened
// gives an empty string, and the text searches in the save test then fail.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file utilities are one shared instance. SetUp keeps their search paths and TearDown puts
// them back, so paths installed by one test do not reach the next.
class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fu = qn::FileUtils::getInstanceOrCreate();
    saved = fu->getSearchPaths();
    // The trailing slash lets tests append a file name directly, and it matches the form
    // getManifestRoot() returns.
    dir = qn::test::makeTempDir("manifest") + "/";
  }
  void TearDown() override { fu->setSearchPaths(saved); }
  qn::FileUtils* fu{nullptr};
  std::vector<std::string> saved;
  std::string dir;
};
}  // namespace

TEST_F(ManifestTest, ParsesFieldsWithTheirDefaults) {
  const char* json = R"({
    "packageUrl": "http://h/p", "remoteManifestUrl": "http://h/m", "remoteVersionUrl": "http://h/v",
    "version": "1.2", "engineVersion": "e1", "groupVersions": {"g1": "3", "g2": 4},
    "assets": {
      "plain": {"md5": "aa"},
      "full": {"md5": "bb", "path": "sub/full.bin", "compressed": true, "size": 12, "downloadState": 2},
      "fraction": {"size": 1.5}, "huge": {"size": 3000000000}, "weird": 7, "plain": {"md5": "zz"}
    },
    "searchPaths": ["a", 5, "b/"], "extra": {"kept": true}
  })";
  // The second argument is the manifest root, which the search paths below are resolved against.
  Manifest m(json, "/root/");
  ASSERT_TRUE(m.isLoaded());
  EXPECT_TRUE(m.isVersionLoaded());
  // The package URL gains a closing slash so that asset paths can be appended to it; the two file
  // URLs stay as given.
  EXPECT_EQ(m.getPackageUrl(), "http://h/p/");
  EXPECT_EQ(m.getManifestFileUrl(), "http://h/m");
  EXPECT_EQ(m.getVersionFileUrl(), "http://h/v");
  EXPECT_EQ(m.getVersion(), "1.2");
  EXPECT_EQ(m.getEngineVersion(), "e1");
  EXPECT_EQ(m.getGroups(), (std::vector<std::string>{"g1", "g2"}));
  // The version of g2 is the number 4, not a string, so it reads as "0", yet the group stays
  // listed.
  EXPECT_EQ(m.getGroupVersions().at("g2"), "0");
  const auto& a = m.getAssets();
  // Five keys: plain, full, fraction, huge and weird. The second "plain" adds none.
  ASSERT_EQ(a.size(), 5U);
  EXPECT_EQ(a.at("plain").md5, "aa");  // the first of a repeated key counts
  // Without a "path" member the key itself is the path, and without "downloadState" the state is
  // 3.
  EXPECT_EQ(a.at("plain").path, "plain");
  EXPECT_EQ(a.at("plain").downloadState, 3);
  EXPECT_FALSE(a.at("plain").compressed);
  EXPECT_EQ(a.at("full").path, "sub/full.bin");
  EXPECT_TRUE(a.at("full").compressed);
  EXPECT_EQ(a.at("full").size, 12.F);
  EXPECT_EQ(a.at("full").downloadState, 2);
  // Sizes that are no whole number (1.5) or lie above 2147483647 (3000000000) read as 0, while 12
  // is kept.
  EXPECT_EQ(a.at("fraction").size, 0.F);
  EXPECT_EQ(a.at("huge").size, 0.F);
  // A value that is no object still makes an asset, with the key as its path.
  EXPECT_EQ(a.at("weird").path, "weird");
  // The root comes first, then the entries in reverse order, each with one closing slash. The 5 is
  // skipped because it is not a string.
  EXPECT_EQ(m.getSearchPaths(), (std::vector<std::string>{"/root/", "/root/b/", "/root/a/"}));

  // An empty object counts as loaded, and an empty package URL gets no slash.
  Manifest empty("{}", "/r/");
  EXPECT_TRUE(empty.isLoaded());
  EXPECT_EQ(empty.getPackageUrl(), "");
  // Empty text, an array at the top, broken JSON and text after the object all leave the manifest
  // not loaded.
  for (const char* bad : {"", "[1]", "{bad", "{} x"}) {
    Manifest m2(bad, "/r/");
    EXPECT_FALSE(m2.isLoaded()) << bad;
  }
  // The constructor with one argument takes a file path, not JSON text.
  Manifest missing(dir + "nothing.manifest");
  EXPECT_FALSE(missing.isLoaded());
}

TEST_F(ManifestTest, UnsafeSearchPathsAreRefused) {
  // In the raw string "c\\d" is JSON for c, one backslash, d. Four entries are dropped and the
  // other two stay in reverse order.
  Manifest m(R"({"searchPaths": ["ok", "../up", "/abs", "a/../../b", "c\\d", "fine/x"]})", "/s/");
  EXPECT_EQ(m.getSearchPaths(), (std::vector<std::string>{"/s/", "/s/fine/x/", "/s/ok/"}));
  // Two dots are refused only as a whole segment: "a..b/c" passes, but "a/../b" fails even though
  // it would stay under the root.
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {{"a/b.png", true}, {"a..b/c", true}, {"", false}, {"..", false}, {"a/../b", false},
               {"/etc/passwd", false}, {"a\\b", false}, {"C:x", false}, {"./a", true}, {"a/./b/..", false}};
  for (const auto& c : cases) EXPECT_EQ(Manifest::isSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(ManifestVersions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    // Parts compare as numbers, so 1.10 is above 1.9. Absent parts count as 0 and a fifth part is
    // ignored, which makes 1.2.3.4.5 equal to 1.2.3.4.
    int sign;
  } cases[] = {{"1.0.10", "1.0.9", 1}, {"2", "2.0.0.0", 0}, {"1.2", "1.2.0.0", 0}, {"1.10", "1.9", 1},
               {"1.2.3.4.5", "1.2.3.4", 0}, {"", "0.0.0.1", -1}, {"1.0", "abc", -1}, {"abc", "abd", -1},
               {"0.9", "1.0", -1}};
  for (const auto& c : cases) {
    const int r = Manifest::compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters here.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  Manifest older(R"({"version": "1.0"})", "/r/");
  Manifest newer(R"({"version": "1.1"})", "/r/");
  EXPECT_TRUE(newer.isNewerThan(&older, nullptr));
  EXPECT_FALSE(older.isNotOlderThan(&newer, nullptr));
  // A given comparator replaces the built-in comparison. This one calls all versions equal, so 1.0
  // is not older than 1.1 and 1.1 is not newer than 1.0.
  auto same = [](const std::string&, const std::string&) { return 0; };
  EXPECT_TRUE(older.isNotOlderThan(&newer, same));
  EXPECT_FALSE(newer.isNewerThan(&older, same));

  // All three hold the same versions, but g2 lists its groups in another order, and order is part
  // of the match.
  Manifest g1(R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}})", "/r/");
  Manifest g2(R"({"version": "1", "groupVersions": {"b": "2", "a": "1"}})", "/r/");
  Manifest g3(R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}})", "/r/");
  EXPECT_FALSE(g1.versionMatches(&g2));
  EXPECT_TRUE(g1.versionMatches(&g3));
}

TEST(ManifestDiff, AddedDeletedModifiedAndResumeUnits) {
  Manifest oldM(R"({"assets": {"same": {"md5": "1"}, "moved": {"md5": "2", "path": "x"},
                               "changed": {"md5": "3"}, "gone": {"md5": "4"}}})", "/r/");
  Manifest newM(R"({"packageUrl": "http://h/", "assets": {"same": {"md5": "1"}, "moved": {"md5": "2", "path": "y"},
                               "changed": {"md5": "33"}, "new": {"md5": "5", "downloadState": 1},
                               "done": {"md5": "6", "downloadState": 2}}})", "/t/");
  // The diff leads from the old manifest to the new one. "moved" is missing from it because only
  // its path changed, not its md5.
  auto diff = oldM.diffWith(&newM);
  ASSERT_EQ(diff.size(), 4U);
  EXPECT_EQ(diff.at("changed").type, Manifest::DiffType::MODIFIED);
  // A modified entry carries the asset of the new manifest, the one to fetch.
  EXPECT_EQ(diff.at("changed").asset.md5, "33");
  EXPECT_EQ(diff.at("gone").type, Manifest::DiffType::DELETED);
  EXPECT_EQ(diff.at("new").type, Manifest::DiffType::ADDED);
  EXPECT_EQ(diff.at("done").type, Manifest::DiffType::ADDED);
  EXPECT_TRUE(oldM.diffWith(&oldM).empty());

  qn::extension::DownloadUnits units;
  newM.collectResumeUnits(&units);
  // Only "new", in state 1, is resumed. "done" is in state 2, and the others have no state and so
  // read as 3. The URL joins package URL and path, the storage path joins root and path.
  ASSERT_EQ(units.size(), 1U);
  EXPECT_EQ(units.at("new").srcUrl, "http://h/new");
  EXPECT_EQ(units.at("new").storagePath, "/t/new");
  EXPECT_EQ(units.at("new").customId, "new");
}

TEST_F(ManifestTest, SaveKeepsUnknownMembersAndRecordsStates) {
  const std::string path = dir + "project.manifest";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // manifest reads it.
  std::ofstream(path) << R"({"version": "2", "custom": {"x": [1, 2]}, "assets": {"a": {"md5": "m"}, "b": {"md5": "n", "downloadState": 0}}})";
  Manifest m(path);
  ASSERT_TRUE(m.isLoaded());
  // A manifest loaded from a file takes that file's directory as its root.
  EXPECT_EQ(m.getManifestRoot(), dir);
  m.setUpdating(true);
  m.setAssetState("a", Manifest::DownloadState::DOWNLOADING);
  m.setAssetState("b", Manifest::DownloadState::DOWNLOADED);
  // No asset has this key; the call must not keep the save below from succeeding.
  m.setAssetState("nope", Manifest::DownloadState::DOWNLOADED);
  ASSERT_TRUE(m.saveToFile(path));
  const std::string text = readAll(path);
  EXPECT_NE(text.find("\"custom\""), std::string::npos);
  EXPECT_NE(text.find("    \"version\""), std::string::npos);  // four spaces per level
  EXPECT_LT(text.find("\"assets\""), text.find("\"updating\""));  // appended last
  Manifest back(path);
  ASSERT_TRUE(back.isLoaded());
  EXPECT_TRUE(back.isUpdating());
  // Asset a had no state in the file, so saving has to add the member, while for b it replaces the
  // 0.
  EXPECT_EQ(back.getAssets().at("a").downloadState, 1);
  EXPECT_EQ(back.getAssets().at("b").downloadState, 2);
  // Setters have no effect on a manifest that never loaded.
  Manifest notLoaded;
  notLoaded.setUpdating(true);
  EXPECT_FALSE(notLoaded.isUpdating());
}

TEST_F(ManifestTest, InstallSearchPathsGoInFront) {
  fu->setSearchPaths({"X/"});
  Manifest m(R"({"searchPaths": ["a", "b/"]})", "/s/");
  m.installSearchPaths();
  auto paths = fu->getSearchPaths();
  // The file utilities may make paths absolute; the order is what counts.
  ASSERT_GE(paths.size(), 4U);
  // Installing reverses the order of getSearchPaths(): the entries come as the JSON lists them,
  // then the root, then the paths that were there before.
  EXPECT_EQ(paths[0], "/s/a/");
  EXPECT_EQ(paths[1], "/s/b/");
  EXPECT_EQ(paths[2], "/s/");
  EXPECT_NE(paths[3].find("X/"), std::string::npos);
}
