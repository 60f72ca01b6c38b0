// The text input box end to end: `quarn run` on a small bundle whose script opens input boxes at set frames
// and prints every jsb.onTextInput event, driven by keyboard, touch and rotation lines of an events file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct TextInputRunResult {
  int status{-1};
  std::vector<std::string> lines;
  std::string text;
};

TextInputRunResult runQuarnTextInput(const std::string& args) {
  TextInputRunResult r;
  std::string cmd = std::string("'") + QUARN_EXE + "' run " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[8192];
  while (fgets(buf, sizeof(buf), p) != nullptr) {
    r.text += buf;
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    r.lines.push_back(line);
  }
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The text after "box: " of each line that has it, in output order.
std::vector<std::string> boxLines(const TextInputRunResult& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines) {
    size_t at = l.find("box: ");
    if (at != std::string::npos) out.push_back(l.substr(at + 5));
  }
  return out;
}

const char* const kMainJs = R"JS(
jsb.onTextInput = function (name, text) { console.info('box: ' + name + ' ' + JSON.stringify(text)); };
const boxes = {
  6: { defaultValue: '', maxLength: 5, multiple: false, confirmType: 'done' },
  30: { defaultValue: 'x', maxLength: -1, multiple: false, confirmHold: true },
  54: { defaultValue: '', maxLength: 10, multiple: false, inputType: 'password' },
  78: { defaultValue: 't', maxLength: 10, multiple: false, inputType: 'text' },
  102: { defaultValue: '', maxLength: 10, multiple: true },
  126: { defaultValue: '', maxLength: 10, multiple: false },
};
let frame = 0;
globalThis.gameTick = function () {
  frame++;
  if (boxes[frame]) {
    console.info('box: show ' + frame);
    jsb.showInputBox(boxes[frame]);
  }
  if (frame === 150) { console.info('box: hide'); jsb.hideInputBox(); }
  if (frame === 170) { console.info('box: done'); __close(); }
};
jsb.onClose = function () { __exit(); };
)JS";

TEST(QuarnRunTextInput, KeyboardLinesDriveTheInputBoxAndScriptHearsEveryEventInOrder) {
  fs::path bundle = fs::path(qn::test::makeTempDir("quarn-run-text")) / "bundle";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << kMainJs;
  const std::string events = (bundle.parent_path() / "keys.events").string();
  std::ofstream(events) << "# single line, limit 5: the emoji would cross it and is dropped whole\n"
                           "300ms key type abcd%F0%9F%98%80\n"
                           "320ms key delete\n"
                           "340ms key type e\n"
                           "360ms key return\n"
                           "# composition: nothing reaches script until the commit; confirm with hold\n"
                           "700ms key compose n\n"
                           "710ms key compose ni\n"
                           "720ms key commit %E4%BD%A0\n"
                           "740ms key confirm\n"
                           "760ms touch began 1:100,100\n"
                           "770ms touch ended 1:100,100\n"
                           "# password, confirmed without hold\n"
                           "1100ms key type pw\n"
                           "1150ms key confirm\n"
                           "# text on the same field, closed by a resize\n"
                           "1500ms key type s\n"
                           "1550ms rotate landscape-left\n"
                           "# multi-line: return is a new line\n"
                           "1900ms key type a\n"
                           "1910ms key return\n"
                           "1920ms key type b\n"
                           "1950ms key confirm\n"
                           "# hideInputBox closes silently; a later touch sends nothing\n"
                           "2300ms key type q\n"
                           "2600ms touch began 2:100,100\n"
                           "2610ms touch ended 2:100,100\n";
  TextInputRunResult r = runQuarnTextInput("'" + bundle.string() + "' --fast --events '" + events + "'");
  ASSERT_EQ(r.status, 0) << r.text;
  const std::vector<std::string> expected = {
      "show 6",
      "input \"a\"", "input \"ab\"", "input \"abc\"", "input \"abcd\"", "input \"abcd\"",
      "input \"abc\"", "input \"abce\"",
      "complete \"abce\"",
      "show 30",
      "input \"x\xE4\xBD\xA0\"",
      "confirm \"x\xE4\xBD\xA0\"",
      "complete \"x\xE4\xBD\xA0\"",
      "show 54",
      "input \"p\"", "input \"pw\"",
      "confirm \"pw\"", "complete \"pw\"",
      "show 78",
      "input \"ts\"",
      "complete \"ts\"",
      "show 102",
      "input \"a\"", "input \"a\\n\"", "input \"a\\nb\"",
      "confirm \"a\\nb\"", "complete \"a\\nb\"",
      "show 126",
      "input \"q\"",
      "hide",
      "done",
  };
  EXPECT_EQ(boxLines(r), expected) << r.text;
  EXPECT_EQ(r.text.find("dropped"), std::string::npos) << "every keyboard line found the keyboard up\n" << r.text;
  EXPECT_EQ(r.text.find("becomeFirstResponder error"), std::string::npos) << r.text;
}

TEST(QuarnRunTextInput, AMalformedKeyboardLineRejectsTheEventsFile) {
  fs::path dir = fs::path(qn::test::makeTempDir("quarn-run-text-bad"));
  const std::string events = (dir / "bad.events").string();
  std::ofstream(events) << "100ms key type hello\n200ms key type a%G1\n";
  TextInputRunResult r = runQuarnTextInput("'" + std::string(QUARN_SOURCE_DIR) + "/samples/hello' --fast --frames 5 --events '" + events + "'");
  EXPECT_NE(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("bad.events:2: bad escape in key text"), std::string::npos) << r.text;
}

}  // namespace
