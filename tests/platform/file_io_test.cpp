/*
 * Checks the file helper behind fu against real files: reading, writing, listing, renaming,
 * sizing, creating and removing, and then unpacking single zip entries. Each test builds its input
 * under tmp or uses files expected in the bundle, calls fu, and compares both the return value and
 * the resulting disk content or log text. The zip tests share a fixture that writes a small
 * archive before each test; some read it as it is, others save altered copies under new names and
 * expect the read to fail.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "PlatformSupport.h"

namespace qn {
namespace test {
namespace {

TEST_F(FileUtilsTest, GetContentsStatuses) {
  // A failed read must leave the caller's buffer alone, so the string starts with a marker value.
  // The status also depends on the kind of path: a relative name that cannot be found gives
  // NOT_EXISTS, while a missing absolute path gives OPEN_FAILED.
  std::string untouched = "keep";
  ResizableBufferAdapter<std::string> buf(&untouched);
  EXPECT_EQ(fu->getContents("", &buf), FileUtils::Status::NOT_EXISTS);
  EXPECT_EQ(untouched, "keep");
  EXPECT_EQ(fu->getContents("missing.txt", &buf), FileUtils::Status::NOT_EXISTS);
  EXPECT_EQ(fu->getContents(tmp + "/missing.txt", &buf), FileUtils::Status::OPEN_FAILED);

  std::string s;
  ResizableBufferAdapter<std::string> sbuf(&s);
  EXPECT_EQ(fu->getContents("empty.txt", &sbuf), FileUtils::Status::OK);
  EXPECT_TRUE(s.empty());
  // An empty file reads as OK, yet its Data is null, so isNull alone cannot tell an empty file
  // from a missing one.
  EXPECT_TRUE(fu->getDataFromFile("empty.txt").isNull());

  EXPECT_EQ(fu->getStringFromFile("main.js"), "// bundle root main\n");
  Data d = fu->getDataFromFile("sub/dir/file.txt");
  ASSERT_EQ(d.getSize(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d.getBytes()), d.getSize()), "deep\n");
}

TEST_F(FileUtilsTest, WriteAndReadBack) {
  const std::string path = tmp + "/out.bin";
  // The explicit length 4 keeps the bytes after the embedded NUL; without it the string would stop
  // at "a". The NUL and 0xFF show that reading and writing are not text based.
  std::string bytes("a\0b\xff", 4);
  EXPECT_TRUE(fu->writeStringToFile(bytes, path));
  EXPECT_EQ(readFile(path), bytes);
  EXPECT_EQ(fu->getStringFromFile(path), bytes);
  EXPECT_EQ(fu->getFileSize(path), 4);

  Data data;
  data.copy(reinterpret_cast<const unsigned char*>("xyz"), 3);
  EXPECT_TRUE(fu->writeDataToFile(data, path));
  EXPECT_EQ(readFile(path), "xyz");
  // Writing a null Data succeeds and still truncates: the "xyz" from the previous write must be
  // gone.
  EXPECT_TRUE(fu->writeDataToFile(Data(), path));
  EXPECT_EQ(readFile(path), "");
}

TEST_F(FileUtilsTest, WriteFailuresAreReported) {
  Data data;
  data.copy(reinterpret_cast<const unsigned char*>("xyz"), 3);
  EXPECT_FALSE(fu->writeDataToFile(data, tmp + "/no/such/dir/f"));
  EXPECT_FALSE(fu->writeDataToFile(data, tmp));  // a directory
  // The open succeeds but the data cannot reach the device: the failure must surface.
  struct stat st;
  // Writes to /dev/full fail for lack of space. The stat guard skips this part on systems without
  // that device.
  if (stat("/dev/full", &st) == 0) {
    LogCapture log{LogCapture::wholeLines()};
    EXPECT_FALSE(fu->writeDataToFile(data, "/dev/full"));
    EXPECT_FALSE(fu->writeStringToFile("abc", "/dev/full"));
    EXPECT_TRUE(log.has("ERROR", "FileUtils: writing /dev/full failed"));
  }
}

TEST_F(FileUtilsTest, ListingAndRecursiveListing) {
  const std::string x = tmp + "/x";
  ASSERT_TRUE(fu->createDirectory(x + "/sub/deeper"));
  ASSERT_TRUE(fu->createDirectory(x + "/.git"));
  writeFile(x + "/a.txt", "a");
  writeFile(x + "/.hidden", "h");
  writeFile(x + "/.git/config", "c");
  writeFile(x + "/sub/c.txt", "c");
  writeFile(x + "/sub/deeper/d.txt", "d");

  auto list = fu->listFiles(x + "/");
  std::sort(list.begin(), list.end());
  // listFiles returns full paths, marks directories with a trailing slash, and includes hidden
  // names as well as the "." and ".." entries. The recursive listing below leaves all of those
  // out, including what lies inside .git.
  std::vector<std::string> expected{x + "/.git/", x + "/.hidden", x + "/./", x + "/../", x + "/a.txt", x + "/sub/"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list, expected);

  std::vector<std::string> all;
  fu->listFilesRecursively(x, &all);
  // Sort a copy, because directory order is unspecified for the comparison but the original order
  // is needed for the pre-order checks.
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{x + "/a.txt", x + "/sub/", x + "/sub/c.txt", x + "/sub/deeper/",
                                              x + "/sub/deeper/d.txt"}));
  // Pre-order: a directory comes before its contents.
  auto pos = [&](const std::string& p) { return std::find(all.begin(), all.end(), p) - all.begin(); };
  EXPECT_LT(pos(x + "/sub/"), pos(x + "/sub/c.txt"));
  EXPECT_LT(pos(x + "/sub/deeper/"), pos(x + "/sub/deeper/d.txt"));

  EXPECT_TRUE(fu->listFiles(tmp + "/none").empty());
  std::vector<std::string> none;
  fu->listFilesRecursively("", &none);
  EXPECT_TRUE(none.empty());
  // Relative names list bundle folders.
  auto bundleList = fu->listFiles("sub");
  EXPECT_NE(std::find(bundleList.begin(), bundleList.end(), bundleDir() + "/sub/dir/"), bundleList.end());
}

TEST_F(FileUtilsTest, RenameRemoveAndSizes) {
  const std::string d = tmp + "/d";
  ASSERT_TRUE(fu->createDirectory(d));
  writeFile(d + "/a", "1234");
  // The directory and the names are simply concatenated, so the caller supplies the slash.
  EXPECT_TRUE(fu->renameFile(d + "/", "a", "b"));
  EXPECT_FALSE(fu->isFileExist(d + "/a"));
  EXPECT_TRUE(fu->isFileExist(d + "/b"));

  LogCapture log{LogCapture::wholeLines()};
  // Without a separator the parts are joined as they are: /…/da -> /…/db, which does not exist.
  EXPECT_FALSE(fu->renameFile(d, "b", "c"));
  EXPECT_TRUE(log.has("ERROR", "Fail to rename file " + d + "b to " + d + "c !Error code is -1"));

  EXPECT_EQ(fu->getFileSize(d + "/b"), 4);
  EXPECT_EQ(fu->getFileSize("main.js"), 20);
  // An unresolved relative name reports 0, but a missing absolute path reports -1.
  EXPECT_EQ(fu->getFileSize("no-such-name"), 0);
  EXPECT_EQ(fu->getFileSize(d + "/missing"), -1);

  EXPECT_TRUE(fu->removeFile(d + "/b"));
  EXPECT_FALSE(fu->removeFile(d + "/b"));
}

TEST_F(FileUtilsTest, DirectoriesCreateAndRemove) {
  const std::string base = tmp + "/a/b/c";
  EXPECT_TRUE(fu->createDirectory(base));
  EXPECT_TRUE(fu->isDirectoryExist(base));
  EXPECT_TRUE(fu->createDirectory(base));  // exists already
  writeFile(base + "/f", "f");

  LogCapture log{LogCapture::wholeLines()};
  writeFile(tmp + "/plainfile", "p");
  EXPECT_FALSE(fu->createDirectory(tmp + "/plainfile/sub"));
  // Stop here if nothing was logged, since back() on an empty list is undefined.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("Fail to create directory \"" + tmp + "/plainfile/sub\": "), std::string::npos);

  // Removal is recursive: a still holds b/c/f at this point.
  EXPECT_TRUE(fu->removeDirectory(tmp + "/a"));
  EXPECT_FALSE(fu->isDirectoryExist(tmp + "/a"));
  EXPECT_FALSE(fu->removeDirectory(tmp + "/a"));
  EXPECT_FALSE(fu->removeDirectory(""));
  EXPECT_TRUE(log.has("ERROR", "Fail to remove directory, path is empty!"));
}

// ---- zip entries ----

void addZipEntry(zipFile zf, const char* name, const std::string& content, int level) {
  zip_fileinfo info{};
  // Level 0 selects method 0, which stores the bytes unchanged; any other level selects deflate.
  ASSERT_EQ(zipOpenNewFileInZip(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, level ? Z_DEFLATED : 0, level),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
}

// Fixture that gives each test a fresh archive with a short deflated entry, a stored binary one,
// and two large ones. The large texts end in "end", so a result cut short or padded does not
// compare equal.
class ZipTest : public FileUtilsTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called explicitly, before tmp is
    // used.
    FileUtilsTest::SetUp();
    zipPath = tmp + "/pack.zip";
    big = std::string(100000, 'q') + "end";
    zipFile zf = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    addZipEntry(zf, "dir/Hello.txt", "hello zip", 9);
    addZipEntry(zf, "stored.bin", std::string("\x00\x01\x02", 3), 0);
    addZipEntry(zf, "big.txt", big, 6);
    huge = std::string(3 << 20, 'z') + "end";  // past the first buffer: read as it grows
    addZipEntry(zf, "huge.txt", huge, 1);
    // Closing writes the central directory, without which the archive cannot be opened for
    // reading.
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
  }
  std::string zipPath;
  std::string big;
  std::string huge;
};

TEST_F(ZipTest, ReadsEntriesByExactName) {
  // The value 99 is a marker: finding 0 after a failed call proves that the call reset the size.
  uint32_t size = 99;
  unsigned char* p = fu->getFileDataFromZip(zipPath, "dir/Hello.txt", &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), "hello zip");
  // The returned buffer belongs to the caller and is released with free.
  free(p);

  p = fu->getFileDataFromZip(zipPath, "stored.bin", &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), std::string("\x00\x01\x02", 3));
  free(p);

  p = fu->getFileDataFromZip(zipPath, "big.txt", &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), big);
  free(p);

  p = fu->getFileDataFromZip(zipPath, "huge.txt", &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), huge);
  free(p);

  // Lookup is case sensitive, so "dir/hello.txt" does not match "dir/Hello.txt".
  for (const char* name : {"dir/hello.txt", "missing", ""}) {
    size = 99;
    EXPECT_EQ(fu->getFileDataFromZip(zipPath, name, &size), nullptr) << name;
    EXPECT_EQ(size, 0u);
  }
  size = 99;
  EXPECT_EQ(fu->getFileDataFromZip("", "dir/Hello.txt", &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(fu->getFileDataFromZip(tmp + "/none.zip", "dir/Hello.txt", &size), nullptr);
}

// Patches the sizes recorded for an entry in both the local and the central header.
void patchUncompressedSize(std::string& zip, const std::string& name, uint32_t newSize) {
  auto put32 = [&](size_t at, uint32_t v) {
    // Zip fields are little-endian: 200000 is 0x00030D40 and is written as 40 0D 03 00.
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  size_t pos = 0;
  while ((pos = zip.find(name, pos)) != std::string::npos) {
    // In a local header the name starts at offset 30 and the uncompressed size sits at 22; in a
    // central header these are 46 and 24. Testing pos first keeps the unsigned subtraction from
    // wrapping, and the signature check skips chance matches of the name in other data.
    if (pos >= 30 && zip.compare(pos - 30, 4, "PK\x03\x04") == 0) put32(pos - 30 + 22, newSize);
    if (pos >= 46 && zip.compare(pos - 46, 4, "PK\x01\x02") == 0) put32(pos - 46 + 24, newSize);
    pos += name.size();
  }
}

TEST_F(ZipTest, LyingAndCorruptEntriesFail) {
  struct Case {
    const char* what;
    uint32_t declared;
  } cases[] = {
      {"declares more bytes than the stream holds", 200000},
      {"declares fewer bytes than the stream holds", 10},
      {"declares an absurd size", 0xFFFFFFF0u},
  };
  for (const auto& c : cases) {
    // Start from the intact archive each time so that patches do not build up. The real content is
    // 100003 bytes.
    std::string zip = readFile(zipPath);
    patchUncompressedSize(zip, "big.txt", c.declared);
    const std::string patched = tmp + "/patched.zip";
    writeFile(patched, zip);
    uint32_t size = 99;
    unsigned char* p = fu->getFileDataFromZip(patched, "big.txt", &size);
    EXPECT_EQ(p, nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
    free(p);
  }

  // A size no stream of this length can unpack to is refused before anything is allocated for it.
  for (uint32_t declared : {1u << 30, 512u << 20}) {
    std::string lying = readFile(zipPath);
    patchUncompressedSize(lying, "big.txt", declared);
    writeFile(tmp + "/huge.zip", lying);
    LogCapture log{LogCapture::wholeLines()};
    uint32_t size = 99;
    EXPECT_EQ(fu->getFileDataFromZip(tmp + "/huge.zip", "big.txt", &size), nullptr) << declared;
    EXPECT_EQ(size, 0u);
    // A null result alone would also fit a failure during inflation; the warning shows that the
    // size check refused the entry.
    EXPECT_TRUE(log.contains("[WARN]: FileUtils: zip entry big.txt declares " + std::to_string(declared) + " bytes from "))
        << declared << "\n" << log.joined();
  }

  // Flipped bytes inside the compressed stream: inflate or the checksum must catch it.
  std::string zip = readFile(zipPath);
  size_t at = zip.find("big.txt");
  ASSERT_NE(at, std::string::npos);
  // The first match is the local header. Its name takes 7 bytes, so the changes start 13 bytes
  // into the stream and leave the header intact. XOR with a nonzero value changes every byte it
  // touches.
  for (size_t i = at + 20; i < at + 60; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
  writeFile(tmp + "/corrupt.zip", zip);
  uint32_t size = 99;
  unsigned char* p = fu->getFileDataFromZip(tmp + "/corrupt.zip", "big.txt", &size);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(size, 0u);
  free(p);

  // A truncated archive.
  writeFile(tmp + "/short.zip", readFile(zipPath).substr(0, 100));
  // The first 100 bytes still contain this entry's local header, but the central directory at the
  // end is gone, so the lookup must fail.
  EXPECT_EQ(fu->getFileDataFromZip(tmp + "/short.zip", "dir/Hello.txt", &size), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace qn
