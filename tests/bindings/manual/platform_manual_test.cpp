// jsb.loadFont from script: fonts of our own (python3-fonttools) under a search path, the family-name map
// the canvas reads, the url('...') source syntax, and each failure with its message.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "bindings/manual/jsb_module_register.h"
#include "platform/FileUtils.h"
#include "platform/canvas/FontFamilyNameMap.h"
#include "support/TempDir.h"

namespace {

using namespace ::qn::test;

class LoadFontTest : public GfxModuleTest {
 protected:
  void addRegistrations() override { engine->addRegisterCallback(register_platform_bindings); }
  void SetUp() override {
    files = qn::FileUtils::getInstanceOrCreate();
    ASSERT_NE(files, nullptr);
    dir = qn::test::makeTempDir("loadfont");
    std::filesystem::create_directories(dir + "/fonts/folder.ttf");
    makeFont(dir + "/fonts/block.ttf", "Quarn Loader Block");
    makeFont(dir + "/fonts/spaced.ttf", "Quarn Loader Spaced");
    makeFont(dir + "/fonts/number.ttf", "Quarn Loader Number");
    std::ofstream(dir + "/fonts/junk.ttf") << "not a font at all";
    saved = files->getSearchPaths();
    files->setSearchPaths({dir});
    GfxModuleTest::SetUp();
  }
  void TearDown() override {
    GfxModuleTest::TearDown();
    files->setSearchPaths(saved);
  }
  static void makeFont(const std::string& path, const std::string& name) {
    const std::string cmd = "/usr/bin/python3 " QUARN_SOURCE_DIR "/tests/data/fonts/make_block_font.py '" + path + "' '" + name + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  qn::FileUtils* files{nullptr};
  std::string dir;
  std::vector<std::string> saved;
};

Lines invalid(const std::string& message) {
  return {"jsb: ERROR: File bindings/manual/jsb_platform_apple: Line: #, Function: JSB_loadFont", message,
          "E/ [ERROR] Failed to invoke JSB_loadFont"};
}

TEST_F(LoadFontTest, RegistersOncePerFamilyAndReportsEachFailure) {
  struct Case {
    const char* code;
    const char* result;  // JSON of the result
    Lines expected;
  };
  const Case cases[] = {
      {"jsb.loadFont('Blocks', \"src: url('fonts/block.ttf') format('truetype')\")", "\"Quarn Loader Block\"", {}},
      // A known family answers from the map, whatever the source.
      {"jsb.loadFont('Blocks', 'anything')", "\"Quarn Loader Block\"", {}},
      {"jsb.loadFont('Blocks')", "\"Quarn Loader Block\"", {}},
      // Blanks inside the parentheses and the quotes are not part of the path.
      {"jsb.loadFont('Spaced', \"url(  '  fonts/spaced.ttf  '  )\")", "\"Quarn Loader Spaced\"", {}},
      // A number names the family by its text.
      {"jsb.loadFont(12, \"url('fonts/number.ttf')\")", "\"Quarn Loader Number\"", {}},
      {"jsb.loadFont('12')", "\"Quarn Loader Number\"", {}},
      // Double quotes, a bare path, one argument: no path.
      {"jsb.loadFont('Quoted', 'url(\"fonts/block.ttf\")')", "null", {"E/ Font () doesn't exist!"}},
      {"jsb.loadFont('Bare', 'fonts/block.ttf')", "null", {"E/ Font () doesn't exist!"}},
      {"jsb.loadFont('Alone')", "null", {"E/ Font () doesn't exist!"}},
      {"jsb.loadFont('Missing', \"url('fonts/none.ttf')\")", "null", {"E/ Font (fonts/none.ttf) doesn't exist!"}},
      {"jsb.loadFont('Folder', \"url('fonts/folder.ttf')\")", "null", {"E/ load font (url('fonts/folder.ttf')) failed!"}},
      {"jsb.loadFont('Junk', \"url('fonts/junk.ttf')\")", "null",
       {"E/ Failed to load font: The operation couldn\u2019t be completed. (com.apple.CoreText.CTFontManagerErrorDomain"
        " error 104 - Could not register the CGFont '(null)')"}},
      // The same font under another family: the platform refuses a second registration.
      {"jsb.loadFont('Again', \"url('fonts/block.ttf')\")", "null",
       {"E/ Failed to load font: The operation couldn\u2019t be completed. (com.apple.CoreText.CTFontManagerErrorDomain"
        " error 105 - Could not register the CGFont 'Quarn Loader Block')"}},
      {"jsb.loadFont()", "undefined",
       {"[SE_ERROR]  (bindings/manual/jsb_platform_apple, #): wrong number of arguments: 0, was expecting 1",
        "E/ [ERROR] Failed to invoke JSB_loadFont"}},
      {"jsb.loadFont({}, \"url('fonts/block.ttf')\")", "null", invalid("Error processing argument: originalFamilyName")},
      {"jsb.loadFont('Other', [])", "null", invalid("Error processing argument: source")},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_EQ(str("String(JSON.stringify(" + std::string(c.code) + "))"), c.result) << c.code;
    EXPECT_EQ(lines(), c.expected) << c.code;
  }
  // A long source is read without recursion (a backtracking search ran out of stack here).
  clearLog();
  EXPECT_EQ(str("String(JSON.stringify(jsb.loadFont('Long', \"url('\" + 'a'.repeat(100000) + \"')\")))"), "null");
  const Lines said = lines();
  ASSERT_EQ(said.size(), 1U);
  // The line is cut at the log's length; the path it names is the long one.
  EXPECT_EQ(said[0].rfind("E/ Font (" + std::string(400, 'a'), 0), 0U) << said[0].substr(0, 80);
  // The map the canvas reads: registered families only, to the platform's names.
  auto& map = qn::fontFamilyNameMap();
  EXPECT_EQ(map.at("Blocks"), "Quarn Loader Block");
  EXPECT_EQ(map.at("Spaced"), "Quarn Loader Spaced");
  EXPECT_EQ(map.at("12"), "Quarn Loader Number");
  for (const char* failed : {"Quoted", "Bare", "Alone", "Missing", "Folder", "Junk", "Again", "Other"}) {
    EXPECT_EQ(map.count(failed), 0U) << failed;
  }
}

}  // namespace
