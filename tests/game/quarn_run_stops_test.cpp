// A script the run stops, through `quarn run`: by --timeout or by the heap limit, wherever it ran -- a tick,
// a function native code calls (a node walk over two nodes, a skeleton listener, an engine timer), a
// promise reaction, a promise chain that never ends. Once it has returned, script runs again (the close
// handler), and the stop is counted once, as the docs say: nothing for the time-out (its exit code says
// it), one script error for the heap limit, which jsb.onError hears; never an engine error per call the
// stop failed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/ScratchBundle.h"
#include "support/SpawnedRun.h"

namespace {
namespace stops {  // the test programs are built as unity sources: names of their own

struct Place {
  const char* name;
  // main.js after the handlers: STUCK stands for the statement that does not end by itself, GROW for one
  // step of a chain's growth.
  const char* script;
  bool timerHost{false};  // run through the host with the engine timer (__engineTimer)
  std::vector<std::pair<std::string, std::string>> files{};
};

const Place kPlaces[] = {
    {"InATick", "let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) { STUCK } };\n"},
    {"InAWalkOverTwoNodes",
     "const root = new jsb.Node('root');\n"
     "root.addChild(new jsb.Node('child'));\n"
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) root.walk(function () { STUCK }); };\n"},
    {"InASkeletonListener",
     "const hero = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n"
     "hero.setStartListener(function () { STUCK });\n"
     "let n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n === 2) hero.setAnimation(0, 'walk', false);\n"
     "  hero.update(0.25);\n"
     "};\n",
     false,
     {{"hero.atlas", "hero.png\nsize: 8, 8\nbody\n  xy: 0, 0\n  size: 8, 8\n"},
      {"hero.png", qn::test::onePixelPng()},
      {"hero.json",
       "{\"bones\": [{\"name\": \"root\"}],\n"
       " \"animations\": {\"walk\": {\"bones\": {\"root\": {\"rotate\": [{\"time\": 0},\n"
       "                                                   {\"time\": 1, \"angle\": 90}]}}}}}"}}},
    {"InAnEngineTimer",
     "let n = 0;\n"
     "globalThis.__engineTimerFired = function () { STUCK };\n"
     "globalThis.gameTick = function () { if (++n === 2) __engineTimer(0.05, 1); };\n",
     true},
    {"InAPromiseReaction",
     "let n = 0;\n"
     "globalThis.gameTick = function () {\n"
     "  if (++n === 2) Promise.resolve().then(function () { STUCK });\n"
     "};\n"},
    // Each reaction queues the next: the microtask checkpoint after the tick never ends by itself.
    {"InAPromiseChain",
     "const kept = [];\n"
     "function step() { GROW return Promise.resolve().then(step); }\n"
     "let n = 0;\n"
     "globalThis.gameTick = function () { if (++n === 2) { console.info('case: stuck'); step(); } };\n"},
};

struct Kind {
  const char* name;
  std::vector<std::string> options;
  const char* stuck;
  const char* grow;
  int exitCode;
  const char* stopLine;  // what quarn says when it stops the script
  const char* counts;
  const char* end;
  bool heard;  // jsb.onError hears the stop
};

const Kind kKinds[] = {
    {"TimeOut", {"--timeout", "2"}, "console.info('case: stuck'); for (;;) {}", "", 3,
     "quarn: timed out after 2 s: stopping the frame's script, still running",
     "quarn: errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0",
     "quarn: run ended: timed out after 2 s; exit code 3", false},
    // --timeout only bounds a run the stop failed to end (it would end with 3).
    {"HeapLimit", {"--heap-limit", "32", "--timeout", "100"},
     "console.info('case: stuck'); const a = []; for (;;) a.push(0.5);", "kept.push(new Array(1000).fill(0.5));", 6,
     "quarn: the script heap reached its limit of 32 MB: stopping the script",
     "quarn: errors: script 1, binding 0, engine 0, shader 0, asset 0, missing hook 0",
     "quarn: run ended: the script heap reached its limit of 32 MB; exit code 6", true},
};

struct StopCase {
  const Place* place;
  const Kind* kind;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.place->name << " " << c.kind->name; }

std::vector<StopCase> stopCases() {
  std::vector<StopCase> out;
  for (const Place& p : kPlaces) {
    for (const Kind& k : kKinds) out.push_back({&p, &k});
  }
  return out;
}

class QuarnRunStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(QuarnRunStop, EndsTheRunClosesAndCountsTheStopOnce) {
  const StopCase& c = GetParam();
  qn::test::ScratchBundle bundle(
      "jsb.onError(function (location, message) { console.info('case: onError ' + message); });\n"
      "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n" +
          qn::test::replaceAll(qn::test::replaceAll(c.place->script, "STUCK", c.kind->stuck), "GROW", c.kind->grow),
      "quarn-stops");
  for (const auto& [path, text] : c.place->files) bundle.write(path, text);
  std::vector<std::string> argv{c.place->timerHost ? QUARN_TIMER_EXE : QUARN_EXE, "run", bundle.dir.string()};
  argv.insert(argv.end(), c.kind->options.begin(), c.kind->options.end());
  const qn::test::SpawnedRun r = qn::test::spawnBounded(argv, 110);

  EXPECT_FALSE(r.killedAtBound) << r.text;
  EXPECT_EQ(r.status, c.kind->exitCode) << r.text;
  // The stuck script ran once (a walk's call for the second node fails at once) and was stopped there.
  EXPECT_EQ(r.count("case: stuck"), 1U) << r.text;
  EXPECT_EQ(r.count(c.kind->stopLine), 1U) << r.text;
  EXPECT_EQ(r.count("case: onClose"), 1U) << r.text;
  EXPECT_EQ(r.count("case: onError"), c.kind->heard ? 1U : 0U) << r.text;
  if (c.kind->heard) EXPECT_EQ(r.count("case: onError the script heap reached its limit"), 1U) << r.text;
  EXPECT_EQ(r.count(c.kind->counts), 1U) << r.text;
  // The stopped call's own line at most, not one per call the pending stop failed.
  EXPECT_LE(r.count("Invoking function"), 1U) << r.text;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), c.kind->end) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Places, QuarnRunStop, ::testing::ValuesIn(stopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.place->name) + "_" + info.param.kind->name;
                         });

}  // namespace stops
}  // namespace
