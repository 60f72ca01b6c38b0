/*
 * Exercises the host versions of the bundle, path, file manager and property list calls. The file
 * tests work in a temporary folder that the fixture creates and deletes. The bundle root and the
 * document directory are process-wide settings, so a test sets the one it needs before reading it.
 * Property lists go through a round trip: an object tree is written as XML, to a string or a file,
 * parsed again and compared with the original. Much of that part deals with white space, which an
 * XML reader would otherwise drop or change.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "foundation/NSBundle.h"
#include "foundation/NSPropertyList.h"
#include "support/TempDir.h"

namespace foundation {
namespace {

std::string makeTemp() { return qn::test::makeTempDir("quarn-foundation"); }

// Gives each test its own folder. Tests that need no files use plain TEST and skip this work.
class FoundationTest : public ::testing::Test {
 protected:
  void SetUp() override { tmp = makeTemp(); }
  // The path goes through a shell inside single quotes, so it must not contain a single quote
  // itself.
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + tmp + "'").c_str()), 0); }
  std::string tmp;
};

TEST_F(FoundationTest, BundleLooksUpResourcesInFolders) {
  const std::string root = std::string(QUARN_TEST_DATA_DIR) + "/bundle";
  // The trailing slash has to disappear: resourcePath is compared with the root without it.
  NSBundle::setMainBundlePath(root + "/");
  NSBundle* b = NSBundle::mainBundle();
  EXPECT_EQ(b->resourcePath(), root);
  EXPECT_EQ(b->pathForResource("main.js", "", ""), root + "/main.js");
  // The name and the extension may come apart or joined, as in the line above; both forms give the
  // same file.
  EXPECT_EQ(b->pathForResource("main", "js", ""), root + "/main.js");
  EXPECT_EQ(b->pathForResource("file.txt", "", "sub/dir/"), root + "/sub/dir/file.txt");
  EXPECT_EQ(b->pathForResource("dir", "", "sub"), root + "/sub/dir");  // folders are resources too
  // A resource that does not exist and an empty name both give an empty path, never a guess such
  // as the folder itself.
  EXPECT_EQ(b->pathForResource("missing", "", ""), "");
  EXPECT_EQ(b->pathForResource("", "", "sub"), "");
}

TEST(FoundationBundle, RootChangesWhileWorkersResolve) {
  // Worker threads resolve resources while the main thread moves the bundle; every answer must come from
  // one root or the other, never from a half-replaced one (the tsan build checks the locking).
  const std::string rootA = std::string(QUARN_TEST_DATA_DIR) + "/bundle";
  // A folder inside the first root. dir/file.txt exists below this one, so the lookup in the
  // workers gives a path or an empty string depending on the root in force.
  const std::string rootB = rootA + "/sub";
  NSBundle::setMainBundlePath(rootA);
  NSBundle* b = NSBundle::mainBundle();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // Counts finished rounds, so that the main thread can tell whether the workers have really run
  // alongside it.
  std::atomic<int> answers{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        const std::string root = b->resourcePath();
        if (root != rootA && root != rootB) ++bad;
        // The root may move between the two calls, so this answer is not compared with the root
        // read above. Either an empty string or the full path below rootB is right.
        const std::string p = b->pathForResource("file.txt", "", "dir");
        if (p != "" && p != rootB + "/dir/file.txt") ++bad;
        ++answers;
      }
    });
  }
  // Makes at least 2000 changes and goes on until the workers have finished 100 rounds, so that
  // slow-starting threads still overlap with them. The cap of two million stops the loop if they
  // never get there. Even steps set rootB, odd ones rootA.
  for (int i = 0; i < 2000 || (answers.load() < 100 && i < 2000000); ++i) NSBundle::setMainBundlePath(i % 2 ? rootA : rootB);
  stop = true;
  // The workers use the counters by reference, so they are joined before the result is read.
  for (auto& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  NSBundle::setMainBundlePath(rootA);
  EXPECT_EQ(b->resourcePath(), rootA);
}

TEST_F(FoundationTest, RelativeRootsBecomeAbsolute) {
  // A bundle given relative to the working directory (`quarn run samples/hello`) must not yield relative
  // "full" paths, which would be resolved against the search paths a second time.
  char cwd[4096];
  // Kept so that the working directory, which the whole process shares, can be put back below.
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(mkdir((tmp + "/game").c_str(), 0755), 0);
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  NSBundle::setMainBundlePath("game/./");
  setDocumentDirectory("saves/");
  // Both paths are read while the process is still inside tmp, and the old directory is restored
  // before they are checked. A failed check therefore does not leave later tests running in a
  // folder that TearDown deletes.
  const std::string bundleRoot = NSBundle::mainBundle()->resourcePath();
  auto docs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
  ASSERT_EQ(chdir(cwd), 0);
  // The "/./" at the end is cleaned away as well as the path being made absolute.
  EXPECT_EQ(bundleRoot, tmp + "/game");
  ASSERT_EQ(docs.size(), 1U);
  EXPECT_EQ(docs[0], tmp + "/saves");
  // The setting outlives the test, so the path into tmp is dropped before the folder goes away.
  setDocumentDirectory("");
}

TEST(FoundationPaths, ComponentsAndJoining) {
  // Joining puts exactly one slash between parts, folds doubled ones and drops the last, so "/a/"
  // and "/b//c/" give "/a/b/c".
  EXPECT_EQ(stringByAppendingPathComponent("/a/", "/b//c/"), "/a/b/c");
  EXPECT_EQ(stringByAppendingPathComponent("a", ""), "a");
  // A leading slash and a trailing slash each become a component of their own, while doubled
  // slashes in the middle leave no empty one.
  EXPECT_EQ(pathComponents("/a/b/"), (std::vector<std::string>{"/", "a", "b", "/"}));
  EXPECT_EQ(pathComponents("a//b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(pathWithComponents({"/", "a", "b"}), "/a/b");
  // Joining works on the text alone: ".." is kept and not resolved.
  EXPECT_EQ(pathWithComponents({"a", "..", "b"}), "a/../b");
}

TEST_F(FoundationTest, DocumentDirectoryIsASetting) {
  setDocumentDirectory(tmp + "/docs/");
  auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], tmp + "/docs");
  bool isDir = false;
  // The test never creates docs itself, so one of the two calls above has to make the folder.
  EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(paths[0], &isDir));
  EXPECT_TRUE(isDir);
  setDocumentDirectory("");
}

TEST_F(FoundationTest, FileManagerCreatesDirectoriesAndReportsErrors) {
  NSFileManager* fm = NSFileManager::defaultManager();
  NSError err;
  // The parent folder a does not exist and the flag forbids creating it, so the system error
  // ENOENT comes back in the code.
  EXPECT_FALSE(fm->createDirectoryAtPath(tmp + "/a/b", false, &err));
  EXPECT_EQ(err.code, ENOENT);
  EXPECT_TRUE(fm->createDirectoryAtPath(tmp + "/a/b", true, &err));
  EXPECT_TRUE(fm->fileExistsAtPath(tmp + "/a/b"));
  EXPECT_TRUE(fm->createDirectoryAtPath(tmp + "/a/b", true, nullptr));  // existing is fine
  // A regular file where a folder is needed: even with parents allowed, nothing can be created
  // below it.
  std::ofstream(tmp + "/file") << "x";
  NSError err2;
  EXPECT_FALSE(fm->createDirectoryAtPath(tmp + "/file/sub", true, &err2));
  EXPECT_EQ(err2.code, ENOTDIR);
  EXPECT_NE(err2.localizedDescription.find("Not a directory"), std::string::npos);
  // The folder still contains b, so removal has to take the contents along.
  EXPECT_TRUE(fm->removeItemAtPath(tmp + "/a", nullptr));
  EXPECT_FALSE(fm->fileExistsAtPath(tmp + "/a"));
  EXPECT_FALSE(fm->fileExistsAtPath(""));
}

// Parses XML held in a string. On failure the output is set to a null object, whatever it held
// before.
bool parse(const std::string& xml, PlistObject* out) {
  return NSPropertyListSerialization::propertyListWithData(xml.data(), xml.size(), out);
}

TEST(PropertyLists, ParseKindsAndTypes) {
  PlistObject o;
  // Six keys with b twice, so five entries remain. The second b overwrites -3 with 9 but keeps its
  // place at the front.
  ASSERT_TRUE(parse("<plist version=\"1.0\"><dict><key>b</key><integer>-3</integer><key>a</key><real>1e3</real>"
                    "<key>s</key><string/><key>t</key><true/><key>d</key><date>2024-01-01T00:00:00Z</date>"
                    "<key>b</key><integer>9</integer></dict></plist>",
                    &o));
  ASSERT_EQ(o.kind(), PlistObject::Kind::Dictionary);
  ASSERT_EQ(o.entries().size(), 5u);
  EXPECT_EQ(o.entries()[0].first, "b");  // document order; a repeated key replaces the value in place
  EXPECT_EQ(o.objectForKey("b")->longLongValue(), 9);
  // The type code 'd' stands for double: a real stays a floating-point number even when its value,
  // 1000, is whole.
  EXPECT_EQ(o.objectForKey("a")->objCType(), 'd');
  EXPECT_DOUBLE_EQ(o.objectForKey("a")->doubleValue(), 1000.0);
  EXPECT_EQ(o.objectForKey("s")->text(), "");
  EXPECT_EQ(o.objectForKey("t")->kind(), PlistObject::Kind::Boolean);
  EXPECT_EQ(o.objectForKey("d")->kind(), PlistObject::Kind::Date);

  ASSERT_TRUE(parse("<plist><integer>4294967297</integer></plist>", &o));
  // 4294967297 is 2^32 + 1, so the low 32 bits leave 1, while the 64-bit reading keeps the full
  // value.
  EXPECT_EQ(o.intValue(), 1);
  EXPECT_EQ(o.longLongValue(), 4294967297LL);

  const char* bad[] = {
      "",
      "not xml",
      "<plist><dict><key>a</key></dict></plist>",          // key without value
      "<plist><dict><string>x</string></dict></plist>",     // value without key
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>99999999999999999999999</integer></plist>",
      "<plist><real>abc</real></plist>",
      "<plist><widget/></plist>",
      "<plist></plist>",
      "<plist><dict><key>a</key><string>x</string></plist>",
  };
  for (const char* x : bad) {
    EXPECT_FALSE(parse(x, &o)) << x;
    // The first bad input finds o holding the number parsed above, so this shows that a failure
    // clears the old result.
    EXPECT_TRUE(o.isNull());
  }

  // A document nested deeper than any property list needs is refused, not recursed into.
  std::string deep = "<plist>";
  // The tags are balanced, so the depth of 2000 is the only reason to refuse this text.
  for (int i = 0; i < 2000; ++i) deep += "<array>";
  for (int i = 0; i < 2000; ++i) deep += "</array>";
  deep += "</plist>";
  EXPECT_FALSE(parse(deep, &o));
}

// Writes strings and keys that are blank, padded or empty to a file, looks at the raw XML, and
// then compares what comes back. Blank text is written as character references, because a reader
// may take raw blanks between tags for layout and drop them.
TEST_F(FoundationTest, WhitespaceOnlyStringsAndKeysSurvive) {
  PlistObject d = PlistObject::dictionary();
  d.setObject("spaces", PlistObject::string("   "));
  d.setObject("tabnl", PlistObject::string("\t\n"));
  d.setObject("crlf", PlistObject::string("\r\n"));
  d.setObject(" ", PlistObject::string("key is one blank"));
  d.setObject("inner", PlistObject::string("a  b\tc"));
  d.setObject("padded", PlistObject::string("  x  "));
  d.setObject("empty", PlistObject::string(""));
  PlistObject arr = PlistObject::array();
  arr.addObject(PlistObject::string(" "));
  d.setObject("list", arr);
  const std::string path = tmp + "/ws.plist";
  ASSERT_TRUE(writePropertyListToFile(d, path, true));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<key>&#x20;</key>"), std::string::npos) << text;
  EXPECT_NE(text.find("<string>&#x20;&#x20;&#x20;</string>"), std::string::npos) << text;
  EXPECT_NE(text.find("<string>&#x9;&#xA;</string>"), std::string::npos) << text;
  // Text with at least one visible character keeps its blanks and tabs as they are.
  EXPECT_NE(text.find("<string>a  b\tc</string>"), std::string::npos) << text;

  PlistObject back;
  ASSERT_TRUE(readPropertyListFromFile(path, &back));
  ASSERT_EQ(back.entries().size(), d.entries().size());
  for (const auto& e : d.entries()) {
    SCOPED_TRACE("key \"" + e.first + "\"");
    const PlistObject* v = back.objectForKey(e.first);
    ASSERT_NE(v, nullptr);
    // The list entry has no text of its own; its contents are checked after the loop.
    if (e.second.kind() == PlistObject::Kind::String) {
      EXPECT_EQ(v->text(), e.second.text());
    }
  }
  ASSERT_EQ(back.objectForKey("list")->items().size(), 1u);
  EXPECT_EQ(back.objectForKey("list")->items()[0].text(), " ");
}

// Carriage returns inside other text and blank text with form feeds or vertical tabs: a reader turns a raw
// carriage return into a line feed and drops blank text, so the writer puts both out as character
// references. Strings, keys and dates all come back byte for byte.
TEST(PropertyLists, EveryTextRoundTripsExactly) {
  // Covers a carriage return at the end, middle and start of text, blank strings built from form
  // feeds and vertical tabs, and carriage returns next to characters that XML escapes. The last
  // entry is an ordinary string for comparison.
  const std::string texts[] = {"e\r", "a\rb", "\r x \r\n", "\f", " \f", "\v\t", "x\fy", "\f\v\r\n ",
                               "<&>\r", "]]>\r", "plain"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(::testing::PrintToString(t));
    PlistObject d = PlistObject::dictionary();
    // The same text serves as key and as value, so both ways of writing it are tested at once. No
    // text equals "list", which would clash with the key set below.
    d.setObject(t, PlistObject::string(t));
    PlistObject list = PlistObject::array();
    list.addObject(PlistObject::string(t));
    list.addObject(PlistObject::date("2026-12-17" + t + "T00:00:00Z"));  // a reader trims the ends of dates
    d.setObject("list", list);
    std::string xml;
    ASSERT_TRUE(NSPropertyListSerialization::dataWithPropertyList(d, &xml));
    PlistObject back;
    ASSERT_TRUE(NSPropertyListSerialization::propertyListWithData(xml.data(), xml.size(), &back)) << xml;
    ASSERT_NE(back.objectForKey(t), nullptr) << xml;
    EXPECT_EQ(back.objectForKey(t)->text(), t) << xml;
    ASSERT_NE(back.objectForKey("list"), nullptr);
    ASSERT_EQ(back.objectForKey("list")->items().size(), 2u);
    EXPECT_EQ(back.objectForKey("list")->items()[0].text(), t);
    EXPECT_EQ(back.objectForKey("list")->items()[1].text(), "2026-12-17" + t + "T00:00:00Z");
  }
}

// The inputs fuzzing found, read, written and read again.
TEST(PropertyLists, FoundRoundTripInputs) {
  // A saved input file and the string it has to parse to. The top-level object in these files is
  // the string itself, with no dictionary around it.
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {{"crash-carriage-return-reference", "e\r"}, {"crash-formfeed-whitespace-string", " \f"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(QUARN_SOURCE_DIR) + "/tests/fuzz/corpus/plist_round_trip/" + c.file, std::ios::binary);
    std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PlistObject first;
    ASSERT_TRUE(NSPropertyListSerialization::propertyListWithData(doc.data(), doc.size(), &first));
    // Checked before writing as well, so that a fault in reading is told apart from one in
    // writing.
    EXPECT_EQ(first.text(), c.text);
    std::string xml;
    ASSERT_TRUE(NSPropertyListSerialization::dataWithPropertyList(first, &xml));
    PlistObject second;
    ASSERT_TRUE(NSPropertyListSerialization::propertyListWithData(xml.data(), xml.size(), &second));
    EXPECT_EQ(second.kind(), PlistObject::Kind::String);
    EXPECT_EQ(second.text(), c.text) << xml;
  }
}

// A dictionary of twenty thousand keys (found by fuzzing: each insert used to scan every key) keeps them
// in document order, each found by its key; setting a key again replaces the value in place.
TEST(PropertyLists, LargeDictionariesKeepOrderAndLookUp) {
  std::ifstream in(std::string(QUARN_SOURCE_DIR) + "/tests/fuzz/corpus/plist/timeout-dict-20000-keys.plist",
                   std::ios::binary);
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PlistObject d;
  ASSERT_TRUE(NSPropertyListSerialization::propertyListWithData(doc.data(), doc.size(), &d));
  ASSERT_EQ(d.entries().size(), 20000u);
  // A step of 997 samples 21 positions, from 0 to 19940, and so reaches both ends of the
  // dictionary without testing every key.
  for (size_t i = 0; i < d.entries().size(); i += 997) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(d.entries()[i].first, key);
    ASSERT_NE(d.objectForKey(key), nullptr);
    // Compares addresses: the lookup has to return the very value stored in the entry list, not a
    // copy.
    EXPECT_EQ(d.objectForKey(key), &d.entries()[i].second);
  }
  // The keys run from k0 to k19999, so this is the first one past the end.
  EXPECT_EQ(d.objectForKey("k20000"), nullptr);
  d.setObject("k5", PlistObject::string("replaced"));
  EXPECT_EQ(d.entries().size(), 20000u);
  EXPECT_EQ(d.entries()[5].second.text(), "replaced");
  PlistObject copy = d;  // copies keep their own index
  copy.setObject("new", PlistObject::numberWithInt(1));
  // The pointer has to lead into the entries of the copy. An index shared with the original would
  // point to the wrong list or make the new key visible in d.
  EXPECT_EQ(copy.objectForKey("new"), &copy.entries().back().second);
  EXPECT_EQ(d.objectForKey("new"), nullptr);
}

// Blank text typed directly into a document has to survive too, although it is not written as
// character references. The comment and the CDATA section contain something that looks like a
// blank string element; the first must add no entry and the second must come back letter for
// letter.
TEST(PropertyLists, HandWrittenWhitespaceOnlyText) {
  PlistObject o;
  ASSERT_TRUE(parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                    "  <key>two</key>\n  <string>  </string>\n"
                    "  <key>\t</key>\n  <string>tab key</string>\n"
                    "  <key>lines</key>\n  <string>\n\n</string>\n"
                    "  <key>self</key>\n  <string/>\n"
                    "  <!-- <string> </string> is left alone inside a comment -->\n"
                    "  <key>cdata</key>\n  <string><![CDATA[<string> </string>]]></string>\n"
                    "  <key>after</key>\n  <string> </string>\n"
                    "</dict>\n</plist>\n",
                    &o));
  ASSERT_EQ(o.kind(), PlistObject::Kind::Dictionary);
  // The keys are two, a tab, lines, self, cdata and after.
  EXPECT_EQ(o.entries().size(), 6u);
  ASSERT_NE(o.objectForKey("two"), nullptr);
  EXPECT_EQ(o.objectForKey("two")->text(), "  ");
  ASSERT_NE(o.objectForKey("\t"), nullptr);
  EXPECT_EQ(o.objectForKey("\t")->text(), "tab key");
  EXPECT_EQ(o.objectForKey("lines")->text(), "\n\n");
  EXPECT_EQ(o.objectForKey("self")->text(), "");
  EXPECT_EQ(o.objectForKey("cdata")->text(), "<string> </string>");
  EXPECT_EQ(o.objectForKey("after")->text(), " ");

  // Whitespace between elements is still only layout, and an unterminated string is still an error.
  ASSERT_TRUE(parse("<plist>\n <array>\n  <string> </string>\n </array>\n</plist>", &o));
  ASSERT_EQ(o.items().size(), 1u);
  EXPECT_EQ(o.items()[0].text(), " ");
  EXPECT_FALSE(parse("<plist><string>  ", &o));
  // The string is closed by the wrong tag, which is as much an error as no closing tag at all.
  EXPECT_FALSE(parse("<plist><string>  </key></plist>", &o));
}

// Writes one file, checks its text and its values, and then tries several writes that have to
// fail. The first file must still be readable afterwards and be the only one in the folder.
TEST_F(FoundationTest, WritesAreAtomicAndRefuseWhatAPlistCannotHold) {
  PlistObject d = PlistObject::dictionary();
  d.setObject("zeta", PlistObject::numberWithInt(1));
  d.setObject("alpha", PlistObject::string("a&b<c>"));
  PlistObject arr = PlistObject::array();
  arr.addObject(PlistObject::numberWithFloat(0.1F));
  arr.addObject(PlistObject::numberWithBool(false));
  // Above the largest signed 32-bit value, 2147483647. Stored as a signed int it would come back
  // as -294967296.
  arr.addObject(PlistObject::numberWithUnsignedInt(4000000000u));
  d.setObject("list", arr);
  const std::string path = tmp + "/out.plist";
  ASSERT_TRUE(writePropertyListToFile(d, path, true));

  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the XML declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_NE(text.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""), std::string::npos);
  // zeta was added first, so the order in the file comes from sorting in the writer. The reader,
  // in contrast, keeps the order of the document.
  EXPECT_LT(text.find("<key>alpha</key>"), text.find("<key>zeta</key>"));  // keys sorted
  EXPECT_NE(text.find("a&amp;b&lt;c&gt;"), std::string::npos);

  PlistObject back;
  ASSERT_TRUE(readPropertyListFromFile(path, &back));
  EXPECT_EQ(back.objectForKey("alpha")->text(), "a&b<c>");
  const auto& items = back.objectForKey("list")->items();
  ASSERT_EQ(items.size(), 3u);
  // The number passes through decimal text, so it is compared as a float with a small tolerance.
  EXPECT_FLOAT_EQ(items[0].floatValue(), 0.1F);
  EXPECT_FALSE(items[1].boolValue());
  EXPECT_EQ(items[2].longLongValue(), 4000000000LL);

  // Null objects and invalid UTF-8 fail and leave the existing file as it was.
  PlistObject withNull = PlistObject::array();
  // A default-made object is null, and a property list has no element for that.
  withNull.addObject(PlistObject());
  EXPECT_FALSE(writePropertyListToFile(withNull, path, true));
  PlistObject badKey = PlistObject::dictionary();
  // These two bytes are an overlong form of a slash, which UTF-8 forbids. Keys are checked as well
  // as values.
  badKey.setObject(std::string("\xC0\xAF"), PlistObject::numberWithInt(1));
  EXPECT_FALSE(writePropertyListToFile(badKey, path, true));
  // Reads the same path again: the value 1 from the first write shows that neither failed write
  // replaced the file.
  ASSERT_TRUE(readPropertyListFromFile(path, &back));
  EXPECT_EQ(back.objectForKey("zeta")->intValue(), 1);
  // The writer does not create missing parent folders.
  EXPECT_FALSE(writePropertyListToFile(d, tmp + "/missing/dir/x.plist", true));

  // No temporary files are left behind.
  int entries = 0;
  DIR* dir = opendir(tmp.c_str());
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++entries;
  closedir(dir);
  // The one entry is out.plist; names that start with a dot, such as "." and "..", are not
  // counted.
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(readPropertyListFromFile(tmp + "/none.plist", &back));
}

}  // namespace
}  // namespace foundation
