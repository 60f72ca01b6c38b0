#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "PlatformTestSupport.h"

namespace qn {
namespace test {
namespace {

using Paths = std::vector<std::string>;

TEST_F(FileUtilsTest, InitialSearchPathsAndSingleton) {
  EXPECT_EQ(FileUtils::getInstance(), fu);
  EXPECT_EQ(FileUtils::getInstanceOrCreate(), fu);
  EXPECT_EQ(fu->getSearchPaths(), (Paths{"data/", "Resources/", ""}));
  EXPECT_EQ(fu->getOriginalSearchPaths(), (Paths{"data", "Resources"}));
  EXPECT_EQ(fu->getDefaultResourceRootPath(), "");
}

TEST_F(FileUtilsTest, SearchPathTables) {
  fu->setDefaultResourceRootPath("R");
  EXPECT_EQ(fu->getDefaultResourceRootPath(), "R/");
  // Changing the root re-derives the list from the original entries.
  EXPECT_EQ(fu->getSearchPaths(), (Paths{"R/data/", "R/Resources/", "R/"}));

  struct Case {
    Paths given;
    Paths resolved;
  } cases[] = {
      {{"a", "/abs", ""}, {"R/a/", "/abs/", "R/", "R/"}},
      {{"R/"}, {"R/R/"}},
      {{}, {"R/"}},
      {{"x/", "/y/"}, {"R/x/", "/y/", "R/"}},
  };
  for (const auto& c : cases) {
    fu->setSearchPaths(c.given);
    EXPECT_EQ(fu->getSearchPaths(), c.resolved);
    EXPECT_EQ(fu->getOriginalSearchPaths(), c.given);
  }

  fu->setSearchPaths({});
  fu->addSearchPath("x");
  fu->addSearchPath("x");
  EXPECT_EQ(fu->getSearchPaths(), (Paths{"R/", "R/x/", "R/x/"}));
  fu->addSearchPath("/front", true);
  EXPECT_EQ(fu->getSearchPaths().front(), "/front/");
  EXPECT_EQ(fu->getOriginalSearchPaths().front(), "/front");
}

TEST_F(FileUtilsTest, ResolvesThroughBundleInSearchOrder) {
  const std::string b = bundleDir();
  EXPECT_EQ(fu->fullPathForFilename("main.js"), b + "/main.js");
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt");  // data/ before Resources/
  EXPECT_EQ(fu->fullPathForFilename("config.json"), b + "/Resources/config.json");
  EXPECT_EQ(fu->fullPathForFilename("sub/dir/file.txt"), b + "/sub/dir/file.txt");
  EXPECT_EQ(fu->fullPathForFilename("missing.txt"), "");
  EXPECT_EQ(fu->fullPathForFilename(""), "");
  EXPECT_TRUE(fu->isFileExist("only-in-data.txt"));
  EXPECT_FALSE(fu->isFileExist("nope.txt"));
  // Absolute names come back normalised without an existence test.
  EXPECT_EQ(fu->fullPathForFilename("/no/such/../file"), "/no/file");
  EXPECT_FALSE(fu->isFileExist("/no/such/file"));
  EXPECT_TRUE(fu->isFileExist(b + "/sub/../main.js"));
}

TEST_F(FileUtilsTest, RelativeSearchPathWithParentComponents) {
  fu->setSearchPaths({"a/../b/"});
  EXPECT_EQ(fu->fullPathForFilename("inb.txt"), bundleDir() + "/b/inb.txt");
  // A leading ".." is handed to the bundle unchanged (there is no "b" beside the bundle).
  fu->setSearchPaths({"../b/"});
  EXPECT_EQ(fu->fullPathForFilename("inb.txt"), "");
  // Relative search paths resolve only inside the bundle, absolute ones on disk.
  writeFile(tmp + "/ondisk.txt", "x");
  fu->setSearchPaths({tmp});
  EXPECT_EQ(fu->fullPathForFilename("ondisk.txt"), tmp + "/ondisk.txt");
}

TEST_F(FileUtilsTest, CacheKeepsOldAnswersUntilPurged) {
  const std::string b = bundleDir();
  writeFile(tmp + "/dup.txt", "override");
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt");
  fu->addSearchPath(tmp, true);
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt") << "addSearchPath must not clear the cache";
  fu->purgeCachedEntries();
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), tmp + "/dup.txt");
  EXPECT_EQ(fu->getStringFromFile("dup.txt"), "override");

  // setSearchPaths clears; so does a root change, but not setting the same root.
  fu->setSearchPaths({"data"});
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt");
  fu->setDefaultResourceRootPath("");
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt");

  // A name resolved as a directory shares the cache with files.
  EXPECT_TRUE(fu->isDirectoryExist("sub/dir"));
  EXPECT_EQ(fu->fullPathForFilename("sub/dir"), b + "/sub/dir");
  EXPECT_FALSE(fu->isDirectoryExist("sub/none"));
  EXPECT_TRUE(fu->isDirectoryExist(b + "/sub"));
}

TEST(FileUtilsPaths, NormalizeWorksOnComponents) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/b/.", "/a/b"},
      {"a/../b", "a/../b"},  // a relative path's first component stays
      {"/x/y/z/../../w", "/x/w"},
      {"/d/file..txt", "/d/file..txt"},  // ".." inside a name is part of the name
      {"/a/..b/c", "/a/..b/c"},
      {"/a/b../c", "/a/b../c"},
      {"/a/././b", "/a/b"},
      {"./a/./b", "./a/b"},
      {"/a/b/../", "/a/"},
      {"/../b", "/../b"},
      {"../../a", "../../a"},
      {"x/a/../b", "x/b"},
      {"/a/b/../../..", "/.."},
      {"/.", "/"},
      {"", ""},
      {"plain/path", "plain/path"},
      {"/a//b/../c", "/a//c"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUtils::normalizePathComponents(c.in), c.out) << c.in;
}

TEST_F(FileUtilsTest, PurePathHelpers) {
  EXPECT_EQ(fu->getFileExtension("dir/Img.PNG"), ".png");
  EXPECT_EQ(fu->getFileExtension("a.b/c"), ".b/c");
  EXPECT_EQ(fu->getFileExtension("noext"), "");
  EXPECT_EQ(fu->getFileDir("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(fu->getFileDir("c.txt"), "");
  EXPECT_EQ(fu->fullPathFromRelativeFile("x.png", "/a/b/c.plist"), "/a/b/x.png");
  EXPECT_EQ(fu->fullPathFromRelativeFile("x.png", "c.plist"), "x.png");
  EXPECT_FALSE(fu->isAbsolutePath(""));
  EXPECT_TRUE(fu->isAbsolutePath("/"));
  EXPECT_FALSE(fu->isAbsolutePath("a/b"));
  EXPECT_EQ(fu->getSuitableFOpen("x y"), "x y");
}

TEST_F(FileUtilsTest, WritablePathDefaultsToDocuments) {
  const std::string w = fu->getWritablePath();
  EXPECT_EQ(w, documents + "/");
  struct stat st;
  EXPECT_EQ(stat(documents.c_str(), &st), 0);
  fu->setWritablePath("/x");
  EXPECT_EQ(fu->getWritablePath(), "/x");
}

TEST_F(FileUtilsTest, UntrustedNamesStayInsideTheRoots) {
  const std::string b = bundleDir();
  fu->setWritablePath(tmp + "/");
  writeFile(tmp + "/saved.txt", "s");
  LogLines log;
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"main.js", b + "/main.js"},
      {"sub/../main.js", b + "/main.js"},
      {"./sub/dir/../dir/file.txt", b + "/sub/dir/file.txt"},
      {"../main.js", ""},
      {"sub/../../main.js", ""},
      {"sub/../../../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {b + "/../bundle/main.js", b + "/main.js"},
      {b + "/../../CMakeLists.txt", ""},
      {tmp + "/saved.txt", tmp + "/saved.txt"},
      {tmp + "/../x", ""},
      {std::string("main.js\0../x", 12), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fu->fullPathForUntrustedFilename(c.name), c.expected) << c.name;
  EXPECT_TRUE(log.has("WARN", "FileUtils: refused a path outside the resource roots: ../main.js"));
  // The trusted entry keeps the platform's behaviour.
  EXPECT_EQ(fu->fullPathForFilename("/etc/passwd"), "/etc/passwd");
}

TEST_F(FileUtilsTest, ConcurrentResolutionWhileSearchPathsChange) {
  const std::string b = bundleDir();
  writeFile(tmp + "/dup.txt", "t");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        std::string p = fu->fullPathForFilename("dup.txt");
        if (p != b + "/data/dup.txt" && p != b + "/Resources/dup.txt" && p != tmp + "/dup.txt") ++bad;
        if (fu->getSearchPaths().empty()) ++bad;
        (void)fu->isDirectoryExist("sub");
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    fu->setSearchPaths(i % 2 ? Paths{"Resources", tmp} : Paths{tmp, "data"});
    fu->addSearchPath("data", i % 3 == 0);
    fu->purgeCachedEntries();
    fu->setDefaultResourceRootPath(i % 2 ? "" : "");
  }
  stop = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  // After the churn the cache answers for the final list only.
  fu->setSearchPaths({"Resources"});
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/Resources/dup.txt");
}

}  // namespace
}  // namespace test
}  // namespace qn
