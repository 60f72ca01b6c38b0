// How a `quarn run` ends, as a CI job sees it: SIGINT, SIGTERM and --timeout while the main thread is held
// where no script stop reaches (a native call that blocks on a named pipe nobody writes) and while a close
// handler loops -- each ends within its bound with its summary and its code; the summary's lines in every
// form the scripting guide shows, read by a parser written from the guide; --fps within the screen's rate.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScratchBundle.h"
#include "support/SpawnedRun.h"

namespace {
namespace ends {  // the test programs are built as unity sources: names of their own

using Clock = std::chrono::steady_clock;

// ---- a main thread held after the signal or the time-out ----

struct Holder {
  const char* name;
  const char* mainJs;  // PIPE stands for the named pipe's path
  const char* heldAt;  // the line that says the main thread is about to be held
};

const Holder kHolders[] = {
    // The open of a pipe nobody writes does not return: no script runs while it waits, so no stop reaches it.
    {"ABlockingNativeCall",
     "let n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n !== 2) return;\n"
     "  console.info('case: held');\n"
     "  console.info('case: got ' + jsb.FileUtils.getInstance().getStringFromFile('PIPE'));\n"
     "};\n"
     "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n",
     "case: held"},
    // The close comes with the signal or the time-out; its handler never returns.
    {"ALoopingCloseHandler",
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) console.info('case: ready'); };\n"
     "jsb.onClose = function () { console.info('case: held'); for (;;) {} };\n",
     "case: ready"},
};

struct Ending {
  const char* name;
  int sig;                 // 0: --timeout 2
  double bound;            // seconds from the signal (or the start) to the end: the limit and its grace
  const char* endLine;     // the summary's last line
};

// A signal: a script held 1 s is stopped, a main thread that does not come back 5 s more ends the process.
// The time-out: 2 s, then 5 s of grace.
const Ending kEndings[] = {
    {"SIGINT", SIGINT, 1 + 5, "quarn: run ended: ended by SIGINT; exit code 130"},
    {"SIGTERM", SIGTERM, 1 + 5, "quarn: run ended: ended by SIGTERM; exit code 143"},
    {"Timeout", 0, 2 + 5, "quarn: run ended: timed out after 2 s; exit code 3"},
};

// What a loaded two-core machine may add to a bound: the point is that the run ends, not how fast.
constexpr double kMargin = 5;

struct HeldCase {
  const Holder* holder;
  const Ending* ending;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.holder->name << " " << c.ending->name; }

std::vector<HeldCase> heldCases() {
  std::vector<HeldCase> out;
  for (const Holder& h : kHolders) {
    for (const Ending& e : kEndings) out.push_back({&h, &e});
  }
  return out;
}

class QuarnRunHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(QuarnRunHeld, EndsWithinItsBoundWithTheSummaryAndTheCode) {
  const HeldCase& c = GetParam();
  qn::test::ScratchBundle bundle("", "quarn-ends");
  const std::string pipe = (bundle.dir / "nobody-writes").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  bundle.write("main.js", qn::test::replaceAll(c.holder->mainJs, "PIPE", pipe));
  // A close bound far past every bound here: a run that waited for it would fail by its time.
  std::vector<std::string> argv{QUARN_EXE, "run", bundle.dir.string(), "--close-timeout", "60"};
  if (c.ending->sig == 0) {
    argv.push_back("--timeout");
    argv.push_back("2");
  }
  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> sentAt;
  bool held = false;
  const qn::test::SpawnedRun r =
      qn::test::spawnBounded(argv, 90, [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
        if (held || !soFar.has(c.holder->heldAt)) return;
        held = true;
        if (c.ending->sig != 0) {
          kill(pid, c.ending->sig);
          sentAt = Clock::now();
        }
      });
  const double ended = std::chrono::duration<double>(start + std::chrono::duration_cast<Clock::duration>(
                                                                 std::chrono::duration<double>(r.seconds)) -
                                                     sentAt.value_or(start))
                           .count();
  ASSERT_TRUE(held) << r.text;
  ASSERT_FALSE(r.killedAtBound) << r.text;
  EXPECT_LE(ended, c.ending->bound + kMargin) << r.text;
  EXPECT_EQ(r.status, c.ending->sig != 0 ? 128 + c.ending->sig : 3) << r.text;
  EXPECT_EQ(r.count("case: got "), 0U) << r.text;
  // The summary, whichever thread printed it: the frames the run made, every kind counted, the end.
  // Held in its second frame, the blocked game made two; the others go on until the end comes.
  const bool blocked = std::string(c.holder->name) == "ABlockingNativeCall";
  const std::regex frames(blocked ? "^quarn: 2 frames, .*" : "^quarn: [1-9][0-9]* frames, .*");
  size_t frameLines = 0;
  for (const std::string& line : r.lines) frameLines += std::regex_match(line, frames) ? 1 : 0;
  EXPECT_EQ(frameLines, 1U) << r.text;
  EXPECT_EQ(r.count("quarn: first tick "), 1U) << r.text;
  EXPECT_EQ(r.count("quarn: errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0"), 1U)
      << r.text;
  EXPECT_EQ(r.count("quarn: run ended: "), 1U) << r.text;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), c.ending->endLine) << r.text;
  if (c.ending->sig != 0) {
    const std::string name = c.ending->name;
    EXPECT_EQ(r.count("quarn: " + name + ": ending the run"), 1U) << r.text;
    // A script is stopped; a native call is waited for, then the process ends without it.
    EXPECT_EQ(r.count("quarn: a script still ran 1 s after " + name + ": stopping it"), blocked ? 0U : 1U)
        << r.text;
    EXPECT_EQ(r.count("quarn: the main thread did not come back for 6 s after " + name + ": ending the process"),
              blocked ? 1U : 0U)
        << r.text;
  } else {
    EXPECT_EQ(r.count("quarn: the run did not end within 5 s of the time-out; ending the process"),
              blocked ? 1U : 0U)
        << r.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, QuarnRunHeld, ::testing::ValuesIn(heldCases()),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.holder->name) + "_" + info.param.ending->name;
                         });

// A second signal ends the process at once, the main thread still held: with the summary, named by the
// first signal, before the grace bound's end could come.
TEST(QuarnRunEnds, ASecondSignalEndsAHeldRunAtOnceWithTheSummary) {
  qn::test::ScratchBundle bundle("", "quarn-ends");
  const std::string pipe = (bundle.dir / "nobody-writes").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  bundle.write("main.js", qn::test::replaceAll(kHolders[0].mainJs, "PIPE", pipe));
  int sent = 0;
  const auto watch = [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
    if (sent == 0 && soFar.has("case: held")) {
      kill(pid, SIGINT);
      sent = 1;
    } else if (sent == 1 && soFar.has("quarn: SIGINT: ending the run")) {
      kill(pid, SIGTERM);
      sent = 2;
    }
  };
  const qn::test::SpawnedRun r = qn::test::spawnBounded({QUARN_EXE, "run", bundle.dir.string()}, 90, watch);
  ASSERT_EQ(sent, 2) << r.text;
  ASSERT_FALSE(r.killedAtBound) << r.text;
  EXPECT_EQ(r.status, 128 + SIGINT) << r.text;
  EXPECT_EQ(r.count("quarn: SIGTERM again: ending the process"), 1U) << r.text;
  EXPECT_EQ(r.count("did not come back"), 0U) << r.text;
  EXPECT_EQ(r.count("quarn: 2 frames, "), 1U) << r.text;
  EXPECT_EQ(r.count("quarn: errors: script 0, binding 0, engine 0, "), 1U) << r.text;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "quarn: run ended: ended by SIGINT; exit code 130") << r.text;
}

// ---- the summary's forms ----

// The summary as docs/SCRIPTING.md ("Output and exit codes") describes it, read line by line.
struct Summary {
  bool found{false};
  long frames{-1};
  bool rates{false};  // the fps and the mean times
  long scriptErrors{-1};
  bool firstTick{false};
  bool errorsLine{false};
  std::string endedWhy;
  int endedCode{-1};
  bool endedLast{false};
  std::string problem;  // what did not read as the guide shows it
};

Summary readSummary(const std::vector<std::string>& lines) {
  // "quarn: N frame(s)[, F fps, mean frame time T ms, mean tick K ms], E script error(s)": "frame" and
  // "script error" for exactly one, the rates only when a frame ran.
  static const std::regex first(
      R"(^quarn: (\d+) (frames?)(, \d+\.\d fps, mean frame time \d+\.\d{3} ms, mean tick \d+\.\d{3} ms)?, (\d+) (script errors?)$)");
  static const std::regex tick(R"(^quarn: first tick \d+\.\d{3} ms after start$)");
  static const std::regex errors(
      R"(^quarn: errors: script \d+, binding \d+, engine \d+, shader \d+, asset \d+, missing hook \d+$)");
  static const std::regex ended(R"(^quarn: run ended: (.+); exit code (\d+)$)");
  Summary s;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, first)) {
      if (s.found) s.problem += "two frame lines; ";
      s.found = true;
      s.frames = std::stol(m[1]);
      s.rates = m[3].matched;
      s.scriptErrors = std::stol(m[4]);
      if ((s.frames == 1) != (m[2] == "frame")) s.problem += "frame count and word disagree; ";
      if ((s.scriptErrors == 1) != (m[5] == "script error")) s.problem += "error count and word disagree; ";
      if (s.rates != (s.frames > 0)) s.problem += "rates with no frame, or none with frames; ";
    } else if (std::regex_match(lines[i], tick)) {
      s.firstTick = true;
    } else if (std::regex_match(lines[i], errors)) {
      s.errorsLine = true;
    } else if (std::regex_match(lines[i], m, ended)) {
      s.endedWhy = m[1];
      s.endedCode = std::stoi(m[2]);
      s.endedLast = i + 1 == lines.size();
    } else if (lines[i].rfind("quarn: ", 0) == 0 &&
               (lines[i].find(" frame") != std::string::npos || lines[i].find("run ended") != std::string::npos)) {
      s.problem += "a summary line of no form the guide shows: \"" + lines[i] + "\"; ";
    }
  }
  if (s.firstTick != (s.frames > 0)) s.problem += "the first tick line with no frame, or none with frames; ";
  return s;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The guide's own summary lines read as its text says they read: the parser and the guide agree.
TEST(QuarnRunSummary, TheGuidesExampleLinesReadAsItSays) {
  std::ifstream doc(std::string(QUARN_SOURCE_DIR) + "/docs/SCRIPTING.md");
  ASSERT_TRUE(doc) << "docs/SCRIPTING.md";
  std::stringstream text;
  text << doc.rdbuf();
  std::vector<std::string> frameLines;
  for (const std::string& line : splitLines(text.str())) {
    if (std::regex_search(line, std::regex(R"(^quarn: \d+ frames?,)"))) frameLines.push_back(line);
  }
  // The forms: many frames, one frame and one error, no frame.
  ASSERT_GE(frameLines.size(), 3U);
  bool none = false, one = false, many = false;
  for (const std::string& line : frameLines) {
    SCOPED_TRACE(line);
    const Summary s = readSummary({line});
    ASSERT_TRUE(s.found);
    EXPECT_TRUE(s.problem.empty() || s.problem == "the first tick line with no frame, or none with frames; ")
        << s.problem;
    none = none || s.frames == 0;
    one = one || (s.frames == 1 && s.scriptErrors == 1);
    many = many || s.frames > 1;
  }
  EXPECT_TRUE(none && one && many);
}

struct SummaryCase {
  const char* name;
  const char* mainJs;
  std::vector<std::string> options;
  const char* serviceJson;  // nullptr: none listed
  int status;
  long frames;
  long scriptErrors;
  const char* why;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

const char* const kExitOnClose = "jsb.onClose = function () { __exit(); };\n";

const SummaryCase kSummaryCases[] = {
    {"NoFrame", "globalThis.gameTick = function () {};\n", {"--frames", "0"}, nullptr, 0, 0, 0,
     "--frames 0: the start-up only"},
    {"OneFrame", "globalThis.gameTick = function () {};\n", {"--fast", "--frames", "1"}, nullptr, 0, 1, 0,
     "after 1 frame"},
    {"ManyFrames", "globalThis.gameTick = function () {};\n", {"--fast", "--frames", "3"}, nullptr, 0, 3, 0,
     "after 3 frames"},
    {"OneScriptError", "let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) throw new Error('once'); };\n",
     {"--fast", "--frames", "3"}, nullptr, 0, 3, 1, "after 3 frames"},
    {"ManyScriptErrors", "globalThis.gameTick = function () { throw new Error('every frame'); };\n",
     {"--fast", "--frames", "3"}, nullptr, 0, 3, 3, "after 3 frames"},
    {"AFailedStartUp", "throw new Error('at start-up');\n", {"--fast", "--frames", "3"}, nullptr, 1, 0, 1,
     "the start-up failed"},
    {"AServiceListRefusal", "globalThis.gameTick = function () {};\n", {"--fast", "--frames", "3"},
     R"({"serviceClasses": ["NoSuchService"]})", 1, 0, 0, "the launch failed"},
};

class QuarnRunSummaryForms : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(QuarnRunSummaryForms, ReadAsTheGuideShowsThem) {
  const SummaryCase& c = GetParam();
  qn::test::ScratchBundle bundle(std::string(c.mainJs) + kExitOnClose, "quarn-summary");
  if (c.serviceJson != nullptr) bundle.write("service.json", c.serviceJson);
  std::vector<std::string> argv{QUARN_EXE, "run", bundle.dir.string()};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  const qn::test::SpawnedRun r = qn::test::spawnBounded(argv, 60);
  ASSERT_FALSE(r.killedAtBound) << r.text;
  EXPECT_EQ(r.status, c.status) << r.text;
  const Summary s = readSummary(r.lines);
  EXPECT_TRUE(s.problem.empty()) << s.problem << "\n" << r.text;
  EXPECT_TRUE(s.found) << r.text;
  EXPECT_EQ(s.frames, c.frames) << r.text;
  EXPECT_EQ(s.scriptErrors, c.scriptErrors) << r.text;
  EXPECT_TRUE(s.errorsLine) << r.text;
  EXPECT_EQ(s.endedWhy, c.why) << r.text;
  EXPECT_EQ(s.endedCode, r.status) << r.text;
  EXPECT_TRUE(s.endedLast) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Runs, QuarnRunSummaryForms, ::testing::ValuesIn(kSummaryCases),
                         [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

// ---- --fps ----

struct FpsCase {
  const char* value;
  int status;
  const char* line;  // a line the run prints
};

void PrintTo(const FpsCase& c, std::ostream* os) { *os << "--fps " << c.value; }

// The screen refreshes 60 times a second: a rate above it is refused naming the range, the screen's own
// rate runs. Fast mode reports the rate the display paced.
const FpsCase kFpsCases[] = {
    {"61", 2, "quarn: --fps needs a whole number of frames per second from 1 to 60 (the screen's rate is the most), "
              "not \"61\""},
    {"1000", 2, "quarn: --fps needs a whole number of frames per second from 1 to 60 (the screen's rate is the "
                "most), not \"1000\""},
    {"60", 0, "quarn: 30 frames, 60.0 fps, mean frame time 16.667 ms"},
    {"30", 0, "quarn: 30 frames, "},
};

class QuarnRunFps : public ::testing::TestWithParam<FpsCase> {};

TEST_P(QuarnRunFps, IsServedWithinTheScreensRate) {
  const FpsCase& c = GetParam();
  qn::test::ScratchBundle bundle(std::string("globalThis.gameTick = function () {};\n") + kExitOnClose,
                                 "quarn-fps");
  const qn::test::SpawnedRun r =
      qn::test::spawnBounded({QUARN_EXE, "run", bundle.dir.string(), "--fast", "--frames", "30", "--fps", c.value},
                             60);
  ASSERT_FALSE(r.killedAtBound) << r.text;
  EXPECT_EQ(r.status, c.status) << r.text;
  EXPECT_TRUE(r.has(c.line)) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Rates, QuarnRunFps, ::testing::ValuesIn(kFpsCases),
                         [](const ::testing::TestParamInfo<FpsCase>& info) {
                           return std::string("Fps") + info.param.value;
                         });

}  // namespace ends
}  // namespace
