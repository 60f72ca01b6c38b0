// Files replaced whole: what a replacement leaves beside its target, what it keeps of the old file, and
// what other processes' files (live or left behind) it takes or leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/FileReplace.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A temporary a killed replacement left (nobody holds it) goes the first time this process replaces a file
// in its directory; one a live writer holds stays, as do files that only look alike.
TEST(FileReplace, LeftoversOfKilledWritersGoAndLiveOnesStay) {
  const fs::path dir = qn::test::makeTempDir("quarn-replace-sweep");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / ".save.bin.saving-0123456789abcdef") << "left by a killed writer";
  std::ofstream(dir / ".other.saving-fedcba9876543210") << "left too";
  std::ofstream(dir / ".save.bin.saving-live") << "not a name of ours";
  const fs::path live = dir / ".save.bin.saving-00000000000000aa";
  std::ofstream(live) << "a writer still at it";
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_TRUE(qn::replaceFileWhole((dir / "save.bin").string(), "new", 3));
  EXPECT_EQ(readAll(dir / "save.bin"), "new");
  EXPECT_EQ(names(dir), (std::vector<std::string>{".save.bin.saving-00000000000000aa", ".save.bin.saving-live",
                                                  "save.bin"}));
  close(held);
  fs::remove_all(dir);
}

// The replacement keeps the old file's permissions, writes through a link to its target, writes in place
// what is no regular file, refuses a file it may not write and a directory, and leaves nothing beside.
TEST(FileReplace, KeepsWhatTheOldFileWasAndLeavesNothingBeside) {
  const fs::path dir = qn::test::makeTempDir("quarn-replace-kept");
  ASSERT_FALSE(dir.empty());
  const fs::path file = dir / "f";
  std::ofstream(file) << "a much longer old text";
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(qn::replaceFileWhole(file.string(), "x", 1));
  EXPECT_EQ(readAll(file), "x");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_symlink("f", dir / "link");
  ASSERT_TRUE(qn::replaceFileWhole((dir / "link").string(), "through", 7));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(readAll(file), "through");

  // A pipe stays a pipe: the bytes go to its reader.
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(qn::replaceFileWhole(pipe.string(), "piped", 5));
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "piped");
  close(reader);
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);

  EXPECT_FALSE(qn::replaceFileWhole(dir.string(), "d", 1));
  EXPECT_FALSE(qn::replaceFileWhole((dir / "missing" / "f").string(), "m", 1));
  EXPECT_FALSE(qn::replaceFileWhole("", "e", 1));
  if (geteuid() != 0) {
    // Root writes any file; others are refused one they may not write, as an open would refuse it.
    ASSERT_EQ(chmod(file.c_str(), 0440), 0);
    EXPECT_FALSE(qn::replaceFileWhole(file.string(), "no", 2));
    EXPECT_EQ(readAll(file), "through");
  }
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f", "link", "pipe"}));
  fs::remove_all(dir);
}

}  // namespace
