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

// One events file gives one game on any machine: the box opens (as the script starts, at host clock 0 or just
// before, or at the first tick) and takes its field's focus 0.1 s later on the host clock. Keys after that
// go into the box even when the first tick runs 300 ms (so the focus and the keys are all overdue when the
// loop comes back), and a key at the very time of the focus comes after it. A key before the focus (the box
// opens at the first tick, which is never before the clock's 0) says it found no input box, and is lost.
TEST(QuarnRunTextInput, AnEventsFileTypesTheSameUnderASlowFirstTickAndUnderFast) {
  struct Case {
    const char* what;
    const char* options;
    int busyMs;        // the first tick's length
    bool openAtStart;  // the box opens as the script starts, not at the first tick
    const char* events;
    bool early;  // the events file types a key before the focus
  };
  const char* const kKeys = "250ms key type Ann\n260ms key return\n";
  const char* const kAtTheFocus = "100ms key type Ann\n100ms key return\n";
  const char* const kEarly = "50ms key type x\n";
  const Case cases[] = {
      {"real time", "", 0, true, kKeys, false},
      {"real time, a slow first tick", "", 300, true, kKeys, false},
      {"real time, a slow first tick, keys at the focus's time", "", 300, true, kAtTheFocus, false},
      {"fast", "--fast", 0, false, kKeys, false},
      {"fast, a slow first tick", "--fast", 300, false, kKeys, false},
      {"fast, keys at the focus's time", "--fast", 0, true, kAtTheFocus, false},
      {"fast, a slow first tick, keys at the focus's time", "--fast", 300, true, kAtTheFocus, false},
      {"real time, a slow first tick, a key before the focus", "", 300, false, kEarly, true},
      {"fast, a key before the focus", "--fast", 0, false, kEarly, true},
  };
  const fs::path root = qn::test::makeTempDir("quarn-run-text-clock");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path bundle = root / ("bundle" + std::to_string(&c - cases));
    fs::create_directories(bundle / "jsb-adapter");
    std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
    std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
    std::ofstream(bundle / "main.js") << "const busyMs = " << c.busyMs << ";\nconst openAtStart = "
                                      << (c.openAtStart ? "true" : "false") << ";\n" << R"JS(
jsb.onTextInput = function (name, text) { console.info('box: ' + name + ' ' + JSON.stringify(text)); };
function open() {
  console.info('box: show');
  jsb.showInputBox({ defaultValue: '', maxLength: 10, multiple: false, confirmType: 'done' });
}
if (openAtStart) open();
let frame = 0;
globalThis.gameTick = function () {
  frame++;
  if (frame === 1) {
    if (!openAtStart) open();
    const end = Date.now() + busyMs;
    while (Date.now() < end) {}
  }
  if (frame === 40) __close();
};
jsb.onClose = function () { __exit(); };
)JS";
    const std::string events = (bundle.parent_path() / (bundle.filename().string() + ".events")).string();
    std::ofstream(events) << c.events;
    TextInputRunResult r =
        runQuarnTextInput("'" + bundle.string() + "' " + c.options + " --events '" + events + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    const std::vector<std::string> typed = {"show", "input \"A\"", "input \"An\"", "input \"Ann\"",
                                            "complete \"Ann\""};
    EXPECT_EQ(boxLines(r), c.early ? std::vector<std::string>{"show"} : typed) << r.text;
    const bool dropped = r.text.find("host: keyboard text dropped: no input box is shown") != std::string::npos;
    EXPECT_EQ(dropped, c.early) << r.text;
    EXPECT_EQ(r.text.find("becomeFirstResponder error"), std::string::npos) << r.text;
  }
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
