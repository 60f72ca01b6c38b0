#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "PlatformSupport.h"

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

  // setSearchPaths clears the cache (the answer above came from the front path tmp).
  fu->setSearchPaths({"data"});
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt");
  // Setting the same root keeps the cache: the overriding file of a new front path stays unseen...
  fu->addSearchPath(tmp, true);
  fu->setDefaultResourceRootPath("");
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), b + "/data/dup.txt") << "setting the same root must keep the cache";
  // ...while a new root clears it and re-derives the relative entries.
  fu->setDefaultResourceRootPath("Resources");
  EXPECT_EQ(fu->getSearchPaths(), (Paths{tmp + "/", "Resources/data/", "Resources/"}));
  EXPECT_EQ(fu->fullPathForFilename("dup.txt"), tmp + "/dup.txt");
  fu->setDefaultResourceRootPath("");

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
      // ".." after empty components climbs to the named component before them, as the file system does.
      {"/a//..", "/"},
      {"/a/b//../c", "/a/c"},
      {"/a///..//x", "//x"},
      {"a//..", "a//.."},  // a relative path's first component stays
      {"x/a//..", "x"},
      {"//..", "//.."},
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
  LogCapture log{LogCapture::wholeLines()};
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

// The smallest concrete file utilities: everything but the two open operations is the portable base,
// including the directory operations the platform class replaces.
class PortableFileUtils : public FileUtils {
 public:
  std::string getWritablePath() const override { return ""; }

 protected:
  bool isFileExistInternal(const std::string& path) const override {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
  }
};

bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FileUtilsPortable, CreateAndRemoveDirectories) {
  const std::string tmp = makeTempDir("quarn-portable");
  ASSERT_FALSE(tmp.empty());
  PortableFileUtils fs;
  ASSERT_EQ(FileUtils::getInstance(), &fs);

  // Each prefix is made in turn: a/, then a/b/, then a/b/c (mkdir of a/b/c alone would fail).
  EXPECT_TRUE(fs.createDirectory(tmp + "/a/b/c"));
  EXPECT_TRUE(isDir(tmp + "/a"));
  EXPECT_TRUE(isDir(tmp + "/a/b"));
  EXPECT_TRUE(isDir(tmp + "/a/b/c"));
  // Existing prefixes are skipped; an existing directory is success; a trailing "/" is fine.
  EXPECT_TRUE(fs.createDirectory(tmp + "/a/b/d/"));
  EXPECT_TRUE(isDir(tmp + "/a/b/d"));
  EXPECT_TRUE(fs.createDirectory(tmp + "/a/b/c"));
  // A file in the way stops the walk: the prefixes before it stay, nothing after it is made.
  writeFile(tmp + "/a/file", "x");
  EXPECT_FALSE(fs.createDirectory(tmp + "/a/file/e/f"));
  EXPECT_FALSE(isDir(tmp + "/a/file/e"));
  // A file of that name is not a directory: "already exists" is no success then.
  EXPECT_FALSE(fs.createDirectory(tmp + "/a/file"));
  EXPECT_FALSE(fs.createDirectory(tmp + "/a/file/"));

  // A name without any separator is one component, made relative to the working directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  const bool solo = fs.createDirectory("solo");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(solo);
  EXPECT_TRUE(isDir(tmp + "/solo"));

  // Removal walks children before their directory.
  EXPECT_TRUE(fs.removeDirectory(tmp + "/a"));
  EXPECT_FALSE(isDir(tmp + "/a"));
  EXPECT_TRUE(isDir(tmp + "/solo"));
  // Failures: nothing to walk, or an entry that cannot be removed (procfs refuses unlinking even to root);
  // the failing entry is reported on stderr and the walk ends.
  EXPECT_FALSE(fs.removeDirectory(tmp + "/a"));
  EXPECT_FALSE(fs.removeDirectory(""));
  testing::internal::CaptureStderr();
  const bool removedProc = fs.removeDirectory("/proc/self/fdinfo");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(removedProc);
  EXPECT_EQ(err.rfind("/proc/self/fdinfo/", 0), 0u) << err;
  EXPECT_TRUE(isDir("/proc/self/fdinfo"));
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
