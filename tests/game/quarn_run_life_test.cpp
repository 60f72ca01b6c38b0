// The life of a `quarn run` process against hostile games: a run ended by SIGINT or SIGTERM (idle, stuck in
// a tick, stuck at start-up) closes with its summary and the signal's code; an error thrown by the game's
// own jsb.onError handler is reported and counted; a restart asked for during a restart is not lost; memory the system refuses ends the run with its summary;
// script source and log text keep every byte (a zero character, lone surrogates, a line cut at the log's
// limit).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/Sanitizers.h"
#include "support/QuarnRun.h"
#include "support/ScratchBundle.h"
#include "support/SpawnedRun.h"
#include "support/TempDir.h"

extern char** environ;

namespace {
namespace life {  // the test programs are built as unity sources: names of their own

namespace fs = std::filesystem;

// A bundle of its own in a scratch directory, removed with the object.
struct Bundle : qn::test::ScratchBundle {
  explicit Bundle(const std::string& mainJs) : ScratchBundle(mainJs, "quarn-life") {}
};

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the bytes are UTF-8 with every sequence whole and no surrogate encoded.
bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    if (n == 3 && c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return false;
    i += n;
  }
  return true;
}

// The lines of the output that hold the needle.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (line.find(needle) != std::string::npos) out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// ---- SIGINT and SIGTERM ----

struct SignalledRun {
  int status{-1};  // the exit code; -1 when the process did not exit by itself
  bool sent{false};
  std::string text;
};

// Runs `quarn run BUNDLE` without a frame limit, sends `sig` once the output holds `readyAt`, and reads
// to the end. Anything still running after the bound is killed (and fails the test by its status).
SignalledRun runAndSignal(const std::string& bundle, int sig, const std::string& readyAt) {
  SignalledRun r;
  const qn::test::SpawnedRun run =
      qn::test::spawnBounded({QUARN_EXE, "run", bundle}, 90, [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
        if (!r.sent && soFar.has(readyAt)) {
          kill(pid, sig);
          r.sent = true;
        }
      });
  r.status = run.status;
  r.text = run.text;
  return r;
}

struct SignalCase {
  const char* name;
  const char* mainJs;
  bool stuck;  // the main thread is in a script that never returns when the signal comes
  const char* frames;  // the summary's frame count, when it is known
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase kSignalCases[] = {
    {"Idle",
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) console.info('case: ready'); };\n"
     "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n",
     false, nullptr},
    {"StuckInATick",
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) { console.info('case: ready'); for (;;) {} } };\n"
     "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n",
     true, nullptr},
    {"StuckAtStartUp", "console.info('case: ready');\nfor (;;) {}\n", true, "quarn: 0 frames, "},
    // Each reaction queues the next: the microtask checkpoint after the tick never ends by itself, and the
    // stop that ends it must not stay behind for every later call (the close handler's among them).
    {"StuckInAPromiseChain",
     "function step() { return Promise.resolve().then(step); }\n"
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) { console.info('case: ready'); step(); } };\n"
     "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n",
     true, nullptr},
};

struct SignalRow {
  const SignalCase* game;
  int sig;
};

void PrintTo(const SignalRow& r, std::ostream* os) { *os << r.game->name << " " << strsignal(r.sig); }

std::vector<SignalRow> signalRows() {
  std::vector<SignalRow> out;
  for (const SignalCase& c : kSignalCases) {
    for (int sig : {SIGINT, SIGTERM}) out.push_back({&c, sig});
  }
  return out;
}

class QuarnRunSignal : public ::testing::TestWithParam<SignalRow> {};

TEST_P(QuarnRunSignal, EndsTheRunWithItsSummaryAndTheSignalsCode) {
  const SignalRow& row = GetParam();
  const std::string name = row.sig == SIGINT ? "SIGINT" : "SIGTERM";
  Bundle bundle(row.game->mainJs);
  const SignalledRun r = runAndSignal(bundle.dir.string(), row.sig, "case: ready");
  ASSERT_TRUE(r.sent) << r.text;
  EXPECT_EQ(r.status, 128 + row.sig) << r.text;
  EXPECT_EQ(occurrences(r.text, "quarn: " + name + ": ending the run"), 1U) << r.text;
  EXPECT_EQ(occurrences(r.text, "quarn: a script still ran 1 s after " + name + ": stopping it\n"),
            row.game->stuck ? 1U : 0U)
      << r.text;
  if (row.game->frames != nullptr) EXPECT_NE(r.text.find(row.game->frames), std::string::npos) << r.text;
  // The idle game hears the close as on a terminate; the stuck tick's game too, once stopped.
  if (std::string(row.game->name) != "StuckAtStartUp") {
    EXPECT_EQ(occurrences(r.text, "case: onClose\n"), 1U) << r.text;
  }
  // The stop counts nothing (the exit code says it), however many calls it failed.
  EXPECT_NE(r.text.find("\nquarn: errors: script 0, binding 0, engine 0, "), std::string::npos) << r.text;
  EXPECT_LE(occurrences(r.text, "Invoking function"), 1U) << r.text;
  EXPECT_EQ(r.text.find("start-up failed"), std::string::npos) << r.text;
  EXPECT_TRUE(endsWith(r.text, "quarn: run ended: ended by " + name + "; exit code " +
                                   std::to_string(128 + row.sig) + "\n"))
      << r.text;
}

INSTANTIATE_TEST_SUITE_P(Games, QuarnRunSignal, ::testing::ValuesIn(signalRows()),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                           return std::string(info.param.game->name) +
                                  (info.param.sig == SIGINT ? "_SIGINT" : "_SIGTERM");
                         });

// ---- signals at the start and at the end ----

// The exit code the run's summary line names ("quarn: run ended: ...; exit code N"), -1 without one.
int summaryCode(const qn::test::SpawnedRun& r) {
  const std::string key = "; exit code ";
  const int at = r.find("quarn: run ended: ");
  if (at < 0) return -1;
  const std::string& line = r.lines[static_cast<size_t>(at)];
  const size_t code = line.rfind(key);
  return code == std::string::npos ? -1 : std::atoi(line.c_str() + code + key.size());
}

const char* const kIdleGame =
    "let n = 0;\n"
    "globalThis.gameTick = function () { if (++n === 2) console.info('case: ready'); };\n"
    "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n";

// A signal while the libraries' static initialisers run (the dynamic loader says when each begins): the
// process's own first step, before them, blocked the two signals, so the signal waits for the run to take
// it, and the run ends by it with its summary -- never by the signal's default action with no output.
// Several times: where in the start-up it lands varies.
TEST(QuarnRunLife, ASignalDuringTheStaticStartUpEndsTheRunWithItsSummary) {
  Bundle bundle(kIdleGame);
  for (int round = 0; round < 6; ++round) {
    const int sig = round % 2 == 0 ? SIGTERM : SIGINT;
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(name + ", round " + std::to_string(round + 1));
    bool sent = false;
    const qn::test::SpawnedRun r = qn::test::spawnBounded(
        {QUARN_EXE, "run", bundle.dir.string()}, 60,
        [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
          if (!sent && soFar.has("calling init: ")) {
            kill(pid, sig);
            sent = true;
          }
        },
        {"LD_DEBUG=libs"});
    ASSERT_TRUE(sent) << r.text;
    EXPECT_EQ(r.status, 128 + sig) << r.text;
    EXPECT_EQ(r.count("quarn: " + name + ": ending the run"), 1U) << r.text;
    EXPECT_EQ(r.count("quarn: run ended: ended by " + name + "; exit code " + std::to_string(128 + sig)), 1U)
        << r.text;
    EXPECT_EQ(r.count("quarn: errors: script 0, binding 0, engine 0, "), 1U) << r.text;
  }
}

struct EndPoint {
  const char* name;
  const char* at;       // the signal goes as soon as a line holds this
  bool afterSummary;    // the summary has been printed: the signal changes nothing
};

void PrintTo(const EndPoint& p, std::ostream* os) { *os << p.name; }

const EndPoint kEndPoints[] = {
    {"DuringTheClose", "case: onClose", false},
    {"DuringTheEnginesEnd", "Device thread detached.", false},
    {"AfterTheSummary", "quarn: run ended: ", true},
};

class QuarnRunSignalAtTheEnd : public ::testing::TestWithParam<EndPoint> {};

// A signal while the run ends: the process still ends by itself, with one summary whose exit code is the
// process's own. One after the summary changes nothing: no line follows it, and the code stays the run's.
// Several times: how far the end has got when the signal lands varies.
TEST_P(QuarnRunSignalAtTheEnd, LeavesOneSummaryWhoseCodeIsTheProcesss) {
  const EndPoint& p = GetParam();
  Bundle bundle(kIdleGame);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    bool sent = false;
    const qn::test::SpawnedRun r = qn::test::spawnBounded(
        {QUARN_EXE, "run", bundle.dir.string(), "--fast", "--frames", "3"}, 60,
        [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
          if (!sent && soFar.has(p.at)) {
            kill(pid, SIGTERM);
            sent = true;
          }
        });
    ASSERT_TRUE(sent) << r.text;
    ASSERT_GE(r.status, 0) << "not ended by itself\n" << r.text;
    EXPECT_EQ(r.count("quarn: run ended: "), 1U) << r.text;
    EXPECT_EQ(summaryCode(r), r.status) << r.text;
    EXPECT_TRUE(r.status == 0 || r.status == 128 + SIGTERM) << r.text;
    if (p.afterSummary) {
      EXPECT_EQ(r.status, 0) << r.text;
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), "quarn: run ended: after 3 frames; exit code 0") << r.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Points, QuarnRunSignalAtTheEnd, ::testing::ValuesIn(kEndPoints),
                         [](const ::testing::TestParamInfo<EndPoint>& info) { return info.param.name; });

// ---- the game's error handler ----

struct HandlerCase {
  const char* name;
  const char* failure;  // what goes wrong on the second frame
  const char* firstHeard;  // the message the handler hears
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

const HandlerCase kHandlerCases[] = {
    {"AfterAnErrorInATick", "throw new Error('tick broke');", "Uncaught Error: tick broke"},
    {"AfterAnUnhandledRejection", "Promise.reject(new Error('nobody handles me'));", "unhandledRejectedPromise"},
};

class QuarnRunErrorHandler : public ::testing::TestWithParam<HandlerCase> {};

// The handler's own error is the game's failure too: reported where it was thrown and counted, but never
// handed back to the handler (which would throw again, for ever).
TEST_P(QuarnRunErrorHandler, ThatThrowsIsReportedAndCountedOnce) {
  const HandlerCase& c = GetParam();
  Bundle bundle(std::string("jsb.onError(function (location, message) {\n"
                            "  console.info('case: heard ' + message);\n"
                            "  throw new Error('handler broke');\n"
                            "});\n"
                            "let n = 0;\n"
                            "globalThis.gameTick = function () { if (++n === 2) { ") +
                c.failure +
                " } };\n"
                "jsb.onClose = function () { __exit(); };\n");
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.dir.string() + "' --fast --frames 6 --fail-on-error", &status);
  EXPECT_EQ(status, 4) << out;
  EXPECT_EQ(occurrences(out, "ERROR: Uncaught Error: handler broke, location: main.js:3:3"), 1U) << out;
  EXPECT_EQ(occurrences(out, "case: heard " + std::string(c.firstHeard) + "\n"), 1U) << out;
  EXPECT_EQ(occurrences(out, "case: heard"), 1U) << out;
  EXPECT_NE(out.find("\nquarn: errors: script 2, binding 0, engine 0, "), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Failures, QuarnRunErrorHandler, ::testing::ValuesIn(kHandlerCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) { return info.param.name; });

// ---- restarts ----

// A restart asked for while a restart runs (here by the fresh engine's start-up scripts) comes at the next
// frame like any other: one start at launch, then one at each of the five frames.
TEST(QuarnRunLife, ARestartAskedForDuringARestartComesNextFrame) {
  Bundle bundle(
      "console.info('case: start');\n"
      "__restartVM();\n"
      "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n");
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.dir.string() + "' --fast --frames 5", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(occurrences(out, "case: start\n"), 6U) << out;
  EXPECT_EQ(occurrences(out, "case: onClose\n"), 1U) << out;
  EXPECT_TRUE(endsWith(out, "quarn: run ended: after 5 frames; exit code 0\n")) << out;
}

// ---- memory ----

// The system refuses the script engine memory before the heap's limit (an address-space cap below it): V8
// cannot go on, and the run ends with its summary and the code of a full heap instead of aborting.
TEST(QuarnRunLife, MemoryTheSystemRefusesEndsTheRunWithItsSummary) {
  if (qn::test::kUnderSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve their own address space: no cap can be set under them";
  }
  Bundle bundle(
      "let n = 0;\n"
      "globalThis.gameTick = function () {\n"
      "  if (++n === 2) '\\u0800'.repeat(268435392).indexOf('z');  // flattened: 512 MiB in one piece\n"
      "};\n"
      "jsb.onClose = function () { __exit(); };\n");
  int status = -1;
  const std::string out =
      // Two malloc arenas: each one glibc adds for a busy thread takes 64 MB of the cap, and on a loaded machine
      // enough of them come to leave no room for a thread's stack at launch. With two, 700 MB holds the
      // engine's launch with room to spare and not the string.
      qn::test::runQuarn("'" + bundle.dir.string() + "' --fast --frames 6", &status,
                         "export MALLOC_ARENA_MAX=2; ulimit -v 700000;");
  EXPECT_EQ(status, 6) << out;
  EXPECT_EQ(occurrences(out, "quarn: the script engine could not get memory: ending the process\n"), 1U) << out;
  EXPECT_NE(out.find("\nquarn: errors: script "), std::string::npos) << out;
  EXPECT_TRUE(endsWith(out, "quarn: run ended: the script engine could not get memory; exit code 6\n")) << out;
}

// The script engine's out-of-memory handler called on another thread (one of V8's own): the run's state is
// the main thread's, which prints the whole summary -- at its next step in script when it is stuck in one,
// at its next pass of the loop when it is not -- while the calling thread waits for the end.
TEST(QuarnRunLife, MemoryRefusedOnAnotherThreadEndsTheRunWithTheMainThreadsSummary) {
  struct Case {
    const char* name;
    const char* after;  // what the tick does after the call
  };
  const Case cases[] = {{"the main thread back in its loop", ""}, {"the main thread stuck in script", "for (;;) {}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle(std::string("let n = 0;\n"
                              "globalThis.gameTick = function () {\n"
                              "  if (++n !== 2) return;\n"
                              "  __refuseMemoryOnAThread();\n  ") +
                  c.after + "\n};\n");
    // Fast frames: a main thread back in its loop runs frames back to back, its state changing all the time.
    const qn::test::SpawnedRun r =
        qn::test::spawnBounded({QUARN_TIMER_EXE, "run", bundle.dir.string(), "--fast"}, 60);
    EXPECT_FALSE(r.killedAtBound) << r.text;
    EXPECT_EQ(r.status, 6) << r.text;
    // The process ends without its exit handlers: a sanitizer's report is seen here or nowhere.
    EXPECT_FALSE(r.has("WARNING: ThreadSanitizer") || r.has("ERROR: AddressSanitizer")) << r.text;
    EXPECT_EQ(r.count("quarn: the script engine could not get memory: ending the process"), 1U) << r.text;
    // The frame counts are the main thread's: only its summary has them.
    size_t frameLines = 0;
    for (const std::string& line : r.lines) {
      if (line.rfind("quarn: ", 0) == 0 && line.find(" frames, ") != std::string::npos) ++frameLines;
    }
    EXPECT_EQ(frameLines, 1U) << r.text;
    EXPECT_EQ(r.count("quarn: errors: script 0, binding 0, engine 0, "), 1U) << r.text;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "quarn: run ended: the script engine could not get memory; exit code 6") << r.text;
  }
}

// A thread-sanitizer report fails the run however the process ends: one that ends without its exit
// handlers (here the out-of-memory end, std::_Exit) would otherwise end with its own code, the tool's
// exit-time step that sets 66 skipped. The run halts at the report with the tool's code instead.
TEST(QuarnRunLife, AThreadSanitizerReportFailsARunThatEndsWithoutItsExitHandlers) {
  if (!qn::test::kThreadSanitizer) GTEST_SKIP() << "the race is reported by the thread sanitizer only";
  Bundle bundle(
      "let n = 0;\n"
      "globalThis.gameTick = function () {\n"
      "  if (++n !== 2) return;\n"
      "  __raceOnAThread();\n"
      "  __refuseMemoryOnAThread();\n"
      "};\n");
  const qn::test::SpawnedRun r = qn::test::spawnBounded({QUARN_TIMER_EXE, "run", bundle.dir.string(), "--fast"}, 60);
  EXPECT_FALSE(r.killedAtBound) << r.text;
  EXPECT_TRUE(r.has("WARNING: ThreadSanitizer: data race")) << r.text;
  EXPECT_TRUE(r.has("racedWrite")) << r.text;
  EXPECT_EQ(r.status, 66) << r.text;
}

// ---- text ----

// A zero character written as itself inside a string literal is part of the source, in main.js and in
// what require() and requireModule() load.
TEST(QuarnRunLife, AZeroCharacterInScriptSourceIsKept) {
  const std::string zero(1, '\0');
  Bundle bundle("const s = 'a" + zero + "b';\n"
                "const t = require('plain.js');\n"
                "const m = requireModule('mod');\n"
                "console.info('case: lengths ' + s.length + ' ' + t.length + ' ' + m.text.length +\n"
                "             ' ' + s.charCodeAt(1) + t.charCodeAt(1) + m.text.charCodeAt(1) + ' ' + m.after);\n"
                "globalThis.gameTick = function () {};\n"
                "jsb.onClose = function () { __exit(); };\n");
  bundle.write("plain.js", "'x" + zero + "yz'");
  bundle.write("mod.js", "exports.text = 'p" + zero + "q';\nexports.after = 'the rest';\n");
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.dir.string() + "' --fast --frames 2 --fail-on-error", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("case: lengths 3 4 3 000 the rest\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nquarn: errors: script 0, binding 0, engine 0, "), std::string::npos) << out;
}

// What the log shows of a script's text is valid UTF-8 and whole: a lone surrogate is U+FFFD (also in
// the bytes TextEncoder makes), a zero character shows as its escape instead of ending the line, and a line
// past the log's limit is cut before a character, never inside one.
TEST(QuarnRunLife, LogTextKeepsItsBytesAndStaysValidUtf8) {
  Bundle bundle(
      "console.log('case: lone [\\uD800] [\\uDFFF] pair [\\uD83D\\uDE00]');\n"
      "console.error('case: error lone [\\uDBFF]');\n"
      "log('case: log lone [\\uDC00]');\n"
      "console.log('case: zero [a\\u0000b] and the rest');\n"
      "console.log('case: encoded ' + Array.from(new TextEncoder().encode('a\\uD800b')).join(','));\n"
      "// After the 22 bytes before case, each length cuts inside a character of two, three or four bytes.\n"
      "console.log('case: long2 x' + '\\u00e9'.repeat(3000));\n"
      "console.log('case: long3 ' + '\\u4e2d'.repeat(2000));\n"
      "console.log('case: long4 ' + 'x'.repeat(4056) + '\\uD83D\\uDE00'.repeat(10));\n"
      "console.error('case: long4e ' + 'x'.repeat(4054) + '\\uD83D\\uDE00'.repeat(10));\n"
      "globalThis.gameTick = function () {};\n"
      "jsb.onClose = function () { __exit(); };\n");
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.dir.string() + "' --fast --frames 2", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(validUtf8(out)) << out;
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_NE(out.find("JS: case: lone [" + fffd + "] [" + fffd + "] pair [\xF0\x9F\x98\x80]\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("JS: case: error lone [" + fffd + "]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("JS: case: log lone [" + fffd + "]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("JS: case: zero [a\\u0000b] and the rest\n"), std::string::npos) << out;
  EXPECT_NE(out.find("JS: case: encoded 97,239,191,189,98\n"), std::string::npos) << out;
  for (const char* tag : {"case: long2 ", "case: long3 ", "case: long4 ", "case: long4e "}) {
    const std::vector<std::string> lines = linesWith(out, tag);
    ASSERT_EQ(lines.size(), 1U) << tag << out;
    EXPECT_LE(lines[0].size(), 4092U) << tag;
    EXPECT_GE(lines[0].size(), 4089U) << tag;
    EXPECT_TRUE(validUtf8(lines[0])) << tag;
  }
}

// An uncaught error's line holds its whole message (here past 512 bytes, in characters of two bytes), where
// it was thrown and its stack, as valid UTF-8. A message too long for the log's line is cut before a
// character, and its location and stack still follow it; jsb.onError hears it whole.
TEST(QuarnRunLife, AnUncaughtErrorLineKeepsItsMessageLocationAndStack) {
  Bundle bundle(
      "jsb.onError(function (location, message) { console.info('case: heard ' + message.length); });\n"
      "function thrower(text) {\n"
      "  throw new Error(text);\n"
      "}\n"
      "let n = 0;\n"
      "globalThis.gameTick = function () {\n"
      "  ++n;\n"
      "  if (n === 2) thrower('a' + '\\u00e9'.repeat(300));\n"
      "  if (n === 3) thrower('b' + '\\u00e9'.repeat(3000));\n"
      "};\n"
      "jsb.onClose = function () { __exit(); };\n");
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.dir.string() + "' --fast --frames 4", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(validUtf8(out)) << out;
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "\xC3\xA9";
  const std::string stack = "\nSTACK:\n - [0]thrower@main.js:3:9\n - [1]anonymous@main.js:8:";
  EXPECT_NE(out.find("E/ ERROR: Uncaught Error: a" + e300 + ", location: main.js:3:3" + stack), std::string::npos)
      << out;
  // "Uncaught Error: " and the 6,001 bytes of the text; the callback hears 3,001 characters of it.
  const std::vector<std::string> cut = linesWith(out, "E/ ERROR: Uncaught Error: b");
  ASSERT_EQ(cut.size(), 1U) << out;
  EXPECT_NE(cut[0].find("... (6017 bytes in all), location: main.js:3:3"), std::string::npos) << cut[0];
  EXPECT_NE(out.find("(6017 bytes in all), location: main.js:3:3\nSTACK:\n - [0]thrower@main.js:3:9\n - "
                     "[1]anonymous@main.js:9:"),
            std::string::npos)
      << out;
  EXPECT_LE(cut[0].size(), 4092U);
  EXPECT_NE(out.find("case: heard 317\n"), std::string::npos) << out;
  EXPECT_NE(out.find("case: heard 3017\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nquarn: errors: script 2, binding 0, engine 0, "), std::string::npos) << out;
}

// An uncaught error's message too long for its line is cut before a character wherever the cut falls: at
// each position inside a character of two, three and four bytes (a run of x's before the characters moves
// them across the cut). The cut keeps as much as the line holds: the longest kept text is where the line's
// room ends, and every other stops less than one character short of it.
TEST(QuarnRunLife, AnUncaughtErrorLinesCutFallsBeforeACharacterWhereverItComes) {
  struct Width {
    int bytes;
    const char* js;    // the character as a script literal
    const char* utf8;  // its bytes
  };
  const Width widths[] = {{2, "\\u00e9", "\xC3\xA9"}, {3, "\\u4e2d", "\xE4\xB8\xAD"},
                          {4, "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"}};
  struct Row {
    std::string tag;  // "r00 ": the same length in every row
    int xs;
    const Width* width;
    std::string message;  // the whole message the line starts with
  };
  std::vector<Row> rows;
  std::string table;
  for (const Width& w : widths) {
    for (int xs = 0; xs < 4; ++xs) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "r%02zu ", rows.size());
      const int count = 6000 / w.bytes;  // every message between 1,000 and 9,999 bytes: markers of one size
      std::string message = std::string("Uncaught Error: ") + tag + std::string(static_cast<size_t>(xs), 'x');
      for (int i = 0; i < count; ++i) message += w.utf8;
      rows.push_back({tag, xs, &w, message});
      table += std::string("  ['") + tag + "', " + std::to_string(xs) + ", '" + w.js + "', " +
               std::to_string(count) + "],\n";
    }
  }
  // Every error thrown from the same place with the same stack: the room before the location is the same.
  Bundle bundle("const rows = [\n" + table +
                "];\n"
                "function thrower(text) { throw new Error(text); }\n"
                "let n = 0;\n"
                "globalThis.gameTick = function () {\n"
                "  const row = rows[n++];\n"
                "  if (row) thrower(row[0] + 'x'.repeat(row[1]) + row[2].repeat(row[3]));\n"
                "};\n"
                "jsb.onClose = function () { __exit(); };\n");
  int status = -1;
  const std::string out = qn::test::runQuarn(
      "'" + bundle.dir.string() + "' --fast --frames " + std::to_string(rows.size() + 2), &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<size_t> kept(rows.size(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.tag + std::to_string(row.width->bytes) + "-byte characters after " + std::to_string(row.xs) +
                 " x's");
    const std::vector<std::string> lines = linesWith(out, "E/ ERROR: " + row.message.substr(0, 20));
    ASSERT_EQ(lines.size(), 1U) << out;
    const std::string& line = lines[0];
    EXPECT_TRUE(validUtf8(line));
    EXPECT_LE(line.size(), 4092U);
    const size_t start = line.find("ERROR: Uncaught Error: ") + 7;
    const std::string marker = "... (" + std::to_string(row.message.size()) + " bytes in all), location: main.js:";
    const size_t end = line.find(marker);
    ASSERT_NE(end, std::string::npos) << line;
    kept[i] = end - start;
    // What is kept is the message's beginning, ending on a character's boundary.
    EXPECT_EQ(line.compare(start, kept[i], row.message, 0, kept[i]), 0);
    const size_t after = kept[i] - 16 - row.tag.size() - static_cast<size_t>(row.xs);
    EXPECT_EQ(after % static_cast<size_t>(row.width->bytes), 0U) << "cut inside a character";
  }
  const size_t room = *std::max_element(kept.begin(), kept.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LT(room - kept[i], static_cast<size_t>(rows[i].width->bytes)) << rows[i].tag << "kept " << kept[i];
  }
  EXPECT_NE(out.find("\nquarn: errors: script " + std::to_string(rows.size()) + ", binding 0, engine 0, "),
            std::string::npos)
      << out;
}

}  // namespace life
}  // namespace
