// A script that fills the script heap, through `quarn run --heap-limit`: at every limit and with each way
// a game fills its heap, the script is stopped instead of the process, the stop is one script error that
// `jsb.onError` hears, the close handler still runs, and the run ends with its summary and exit code 6.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/QuarnRun.h"
#include "support/Sanitizers.h"
#include "support/ScratchBundle.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Filler {
  const char* name;
  // main.js after the error and close handlers; "LIMIT" stands for the limit in megabytes, "HELD" for
  // the next field.
  const char* script;
  const char* held{"0"};
  // The close handler's body after its line; empty: it exits.
  const char* onClose{""};
  // Options besides the bundle and the limit.
  const char* options{""};
  // Run only at limits below this many megabytes (0: at every limit): a shape of a fixed size fills only a
  // heap smaller than it.
  int belowMb{0};
};

const char* const kStoreGrowth =
    "const kept = [];\nlet n = 0;\n"
    "globalThis.gameTick = function () {\n"
    "  if (++n !== 2) return;\n"
    "  while (kept.length * 0.8 < LIMIT * HELD) kept.push(new Array(100000).fill(0.5));\n"
    "  const a = [];\n"
    "  for (;;) a.push(0.5);\n"
    "};\n";

const char* const kSetGrowth =
    "const kept = [];\nlet n = 0;\n"
    "globalThis.gameTick = function () {\n"
    "  if (++n !== 2) return;\n"
    "  while (kept.length * 0.8 < LIMIT * HELD) kept.push(new Array(100000).fill(0.5));\n"
    "  const s = new Set();\n"
    "  for (let i = 0;; ++i) s.add(i);\n"
    "};\n";

const Filler kFillers[] = {
    {"ArrayOfDoublesInATick",
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) { var a = []; for (;;) a.push(0.5); } };\n"},
    // Part of the heap held, then one array grows: a single growth of its store asks for half as much
    // again as the array, and where the last growth lands against the limit depends on the part held.
    {"StoreGrowthOverATenthHeld", kStoreGrowth, "0.1"},
    {"StoreGrowthOverAQuarterHeld", kStoreGrowth, "0.25"},
    {"StoreGrowthOverHalfHeld", kStoreGrowth, "0.55"},
    // Flat strings of a third of the heap each, each made in one allocation.
    {"LargeFlatStrings",
     "const kept = [];\nlet n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n !== 2) return;\n"
     "  for (;;) { const s = 'ab'.repeat(LIMIT * 174763); s.indexOf('z'); kept.push(s); }\n"
     "};\n"},
    {"GrowingString",
     "const kept = [];\nlet n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n !== 2) return;\n"
     "  let s = 'x';\n"
     "  for (;;) { s = s + s.slice(0, 1000) + n; kept.push(s); }\n"
     "};\n"},
    {"TypedArrays",
     "const kept = [];\nlet n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) for (;;) kept.push(new Float64Array(8)); };\n"},
    {"PromiseReaction",
     "let n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n === 2) Promise.resolve().then(function () { var a = []; for (;;) a.push(0.5); });\n"
     "};\n"},
    {"StartUpScript",
     "const kept = [];\n"
     "for (;;) kept.push({ at: kept.length, text: 'x'.repeat(kept.length % 100) });\n"},
    // A table that doubles as it grows asks for more at once than the heap is lent past its limit. A set
    // of nothing else at its largest size (16,777,216 entries) takes about 335 MB: from there up it may
    // reach that size (a RangeError of its own) before the limit, so it runs at 256 MB and below.
    {"GrowingSet", kSetGrowth, "0", "", "", 300},
    {"GrowingSetOverHalfHeld", kSetGrowth, "0.5"},
    // A native loop the stop cannot reach: the fill of a huge sparse array grows its dictionary, doubling,
    // without ever coming back to script.
    {"FillOfAHugeSparseArray",
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) new Array(2e8).fill(1.5); };\n"},
    // One string of 256 MB, flattened in one piece: the young generation takes it whatever the limit.
    {"OneLargeString",
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) 'x'.repeat(268435456).indexOf('y'); };\n",
     "0", "", "", 256},
    {"OneLargeStringKept",
     "const kept = [];\nlet n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n !== 2) return;\n"
     "  kept.push('x'.repeat(268435456));\n"
     "  kept[0].indexOf('y');\n"
     "};\n",
     "0", "", "", 256},
    // The close bound must not end a handler still filling a large heap on a busy machine first.
    {"CloseHandler", "globalThis.gameTick = function () {};\n", "0", "  var a = [];\n  for (;;) a.push(0.5);\n",
     "--frames 3 --close-timeout 90"},
};

// Round and odd sizes over the range a game is given.
const int kLimitsMb[] = {16, 17, 24, 32, 48, 64, 77, 96, 128, 192, 256, 333, 384, 512};

struct HeapCase {
  const Filler* filler;
  int limitMb;
};

void PrintTo(const HeapCase& c, std::ostream* os) { *os << c.filler->name << " at " << c.limitMb << " MB"; }

std::vector<HeapCase> heapCases() {
  std::vector<HeapCase> out;
  for (const Filler& f : kFillers) {
    for (int mb : kLimitsMb) {
      if (f.belowMb == 0 || mb < f.belowMb) out.push_back({&f, mb});
    }
  }
  return out;
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class QuarnRunHeapLimit : public ::testing::TestWithParam<HeapCase> {};

TEST_P(QuarnRunHeapLimit, StopsTheScriptReportsItOnceAndCloses) {
  const HeapCase& c = GetParam();
  const std::string mb = std::to_string(c.limitMb);
  const fs::path bundle = qn::test::makeTempDir("quarn-heap");
  ASSERT_FALSE(bundle.empty());
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// nothing to adapt\n";
  const std::string onClose = *c.filler->onClose != '\0' ? c.filler->onClose : "  __exit();\n";
  std::ofstream(bundle / "main.js")
      << "jsb.onError(function (location, message) { console.info('case: onError ' + message); });\n"
      << "jsb.onClose = function () {\n  console.info('case: onClose');\n" << onClose << "};\n"
      << qn::test::replaceAll(qn::test::replaceAll(c.filler->script, "LIMIT", mb), "HELD", c.filler->held);

  int status = -1;
  // --timeout only bounds a run that the stop failed to end (it would end with 3). The sanitizers' builds fill
  // a heap several times slower (a fill of 512 MB took 112 s beside a loaded suite under the thread sanitizer).
  const char* bound = qn::test::kUnderSanitizer ? " --timeout 400 " : " --timeout 100 ";
  const std::string out = qn::test::runQuarn(
      "'" + bundle.string() + "' --heap-limit " + mb + bound + c.filler->options, &status);

  EXPECT_EQ(status, 6) << out;
  const std::string limit = "the script heap reached its limit of " + mb + " MB";
  EXPECT_EQ(occurrences(out, "[OOM ERROR] The script heap reached its limit of " + mb +
                                 " MB: the running script is stopped\n"),
            1U)
      << out;
  EXPECT_EQ(occurrences(out, "quarn: " + limit + ": stopping the script\n"), 1U) << out;
  EXPECT_EQ(occurrences(out, "case: onError the script heap reached its limit\n"), 1U) << out;
  EXPECT_EQ(occurrences(out, "case: onError"), 1U) << out;
  EXPECT_EQ(occurrences(out, "case: onClose\n"), 1U) << out;
  EXPECT_NE(out.find("\nquarn: errors: script 1, binding 0, engine 0, "), std::string::npos) << out;
  EXPECT_NE(out.find(" 1 script error\n"), std::string::npos) << out;
  const std::string last = "quarn: run ended: " + limit + "; exit code 6\n";
  ASSERT_GE(out.size(), last.size()) << out;
  EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
  EXPECT_EQ(out.find("is heap out of memory"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Fillers, QuarnRunHeapLimit, ::testing::ValuesIn(heapCases()),
                         [](const ::testing::TestParamInfo<HeapCase>& info) {
                           return std::string(info.param.filler->name) + "_" +
                                  std::to_string(info.param.limitMb) + "MB";
                         });

}  // namespace
