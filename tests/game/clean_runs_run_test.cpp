// The engine's own games log no error: every sample (samples/*), with each pipeline the sample offers, at the
// README's screen and at 120x200@1, and every `quarn run` of a sample the guides show, as they show it, each run
// by `quarn run --fail-on-error`. A run fails on any [ERROR] or [FATAL] line, on an error count that is not 0,
// on a missing summary and on an exit code that is not 0. The guides' commands are read from the guides
// themselves, so a guide and this test cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace clean_runs_run_test {

namespace fs = std::filesystem;

const fs::path kSource = QUARN_SOURCE_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The screen the README shows the showcase at ("--screen 240x400@1").
std::string readmeScreen() {
  std::smatch m;
  const std::string text = readFile(kSource / "README.md");
  return std::regex_search(text, m, std::regex("--screen ([0-9]+x[0-9]+@[0-9]+)")) ? m[1].str() : std::string();
}

// What is wrong with a run's log: its error lines, a summary that counts an error, or none.
std::string faults(const std::string& out, int status) {
  std::string found;
  std::istringstream lines(out);
  std::string line;
  bool summary = false;
  while (std::getline(lines, line)) {
    if (line.find("[ERROR]") != std::string::npos || line.find("[FATAL]") != std::string::npos) {
      found += "error line: " + line + "\n";
    }
    const size_t at = line.find("quarn: errors: ");
    if (at == std::string::npos) continue;
    summary = true;
    // "script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0": every count 0.
    std::istringstream counts(line.substr(at + 15));
    std::string item;
    while (std::getline(counts, item, ',')) {
      const size_t digit = item.find_last_not_of("0123456789");
      if (digit == std::string::npos || digit + 1 == item.size() || std::stoull(item.substr(digit + 1)) != 0) {
        found += "count: " + line + "\n";
        break;
      }
    }
  }
  if (!summary) found += "no \"quarn: errors:\" summary\n";
  if (status != 0) found += "exit code " + std::to_string(status) + "\n";
  return found;
}

// ---- the samples ----

// The pipelines a sample can be made to draw with alone, beside its own run: the showcase's one-pipeline
// mode ({"bench": ...} in showcase.json) draws with the one it names. Its own run goes through all of them.
struct SamplePipelines {
  const char* sample;
  std::vector<std::string> pipelines;
};
const SamplePipelines kPipelines[] = {{"showcase", {"forward", "deferred", "render-graph"}}};

struct SampleRun {
  std::string sample;
  std::string pipeline;  // empty: the sample's own run
  std::string screen;
};

std::string nameOf(const SampleRun& r) {
  std::string name = r.sample + "_" + (r.pipeline.empty() ? "own" : r.pipeline) + "_" + r.screen;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

void PrintTo(const SampleRun& r, std::ostream* os) { *os << nameOf(r); }

std::vector<SampleRun> sampleRuns() {
  std::vector<std::string> samples;
  for (const auto& entry : fs::directory_iterator(kSource / "samples")) {
    if (fs::exists(entry.path() / "main.js")) samples.push_back(entry.path().filename().string());
  }
  std::sort(samples.begin(), samples.end());
  std::vector<SampleRun> runs;
  for (const std::string& screen : {readmeScreen(), std::string("120x200@1")}) {
    for (const std::string& sample : samples) {
      runs.push_back({sample, "", screen});
      for (const SamplePipelines& p : kPipelines) {
        if (sample != p.sample) continue;
        for (const std::string& pipeline : p.pipelines) runs.push_back({sample, pipeline, screen});
      }
    }
  }
  return runs;
}

class CleanSampleRun : public ::testing::TestWithParam<SampleRun> {};

// The sweep's list is read from the tree: it must find the README's screen and every sample named above.
TEST(CleanRuns, TheSweepFindsTheReadmeScreenAndTheSamplesWithPipelines) {
  EXPECT_FALSE(readmeScreen().empty());
  const std::vector<SampleRun> runs = sampleRuns();
  for (const SamplePipelines& p : kPipelines) {
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const SampleRun& r) { return r.sample == p.sample; }))
        << p.sample;
  }
}

TEST_P(CleanSampleRun, LogsNoErrorWithFailOnError) {
  const SampleRun& run = GetParam();
  ASSERT_FALSE(run.screen.empty()) << "the README shows no --screen";
  const fs::path documents = qn::test::makeTempDir("quarn-clean-" + run.sample);
  // Samples that end by themselves end so; the others draw their frames and the frame limit ends them.
  std::string frames = "--frames 600";
  if (run.sample == "showcase") {
    // It ends by itself, in its own run and its one-pipeline run alike, after waiting for images decoded in
    // real time, which fast frames outrun on a busy machine: the time-out bounds it.
    frames = "--frames 100000000";
  }
  if (!run.pipeline.empty()) {
    std::ofstream(documents / "showcase.json") << "{\"bench\": {\"pipeline\": \"" << run.pipeline << "\", \"frames\": 8}}";
  }
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + (kSource / "samples" / run.sample).string() + "' --fail-on-error --fast " +
                                                 frames + " --timeout 120 --screen " + run.screen,
                                             &status, "QUARN_DOCUMENTS_DIR='" + documents.string() + "'");
  EXPECT_EQ(faults(out, status), "") << out;
  if (!run.pipeline.empty()) {
    // The pipeline did draw: a name the sample no longer knows says "not available" instead.
    EXPECT_NE(out.find("showcase: bench " + run.pipeline + ": 8 frames"), std::string::npos) << out;
  } else if (run.sample == "showcase") {
    EXPECT_NE(out.find("showcase: done"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, CleanSampleRun, ::testing::ValuesIn(sampleRuns()),
                         [](const ::testing::TestParamInfo<SampleRun>& info) { return nameOf(info.param); });

// ---- the guides' runs ----

// A shell line of a guide's code block that runs a bundle of the repository with the built `quarn`, or makes
// a file such a run reads (an events file, an OpenAL configuration).
struct GuideLine {
  std::string guide;
  int line;
  std::string text;
  bool run;  // a `quarn run`, else a line that prepares one
};

std::vector<GuideLine> guideLines() {
  std::vector<fs::path> guides = {kSource / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSource / "docs")) {
    if (entry.path().extension() == ".md") guides.push_back(entry.path());
  }
  std::sort(guides.begin(), guides.end());
  const std::regex run("^(?:[A-Z_]+=\\S+ )*build/default/game/quarn run (samples/[A-Za-z0-9_-]+)(?: .*)?$");
  const std::regex prepare("^printf .*> /tmp/\\S+$");
  std::vector<GuideLine> out;
  for (const fs::path& guide : guides) {
    std::istringstream lines(readFile(guide));
    std::string line;
    bool inShell = false;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      if (line.rfind("```", 0) == 0) {
        inShell = !inShell && line.rfind("```sh", 0) == 0;
        continue;
      }
      if (!inShell) continue;
      std::smatch m;
      // A comment after the command is the guide's, not the shell's concern; a fresh directory the command
      // makes is the test's scratch one.
      const std::string command =
          std::regex_replace(line.substr(0, line.find("  #")), std::regex("\\$\\(mktemp -d\\)"), "@DOCUMENTS@");
      if (std::regex_match(command, m, run) && fs::exists(kSource / m[1].str() / "main.js")) {
        out.push_back({guide.filename().string(), number, command, true});
      } else if (std::regex_match(command, prepare)) {
        out.push_back({guide.filename().string(), number, command, false});
      }
    }
  }
  return out;
}

// The line as the test runs it: its files in the scratch directory, the built `quarn`, the source's samples,
// a scratch writable directory, `--fail-on-error` and a time bound.
std::string asRun(const GuideLine& g, const std::string& scratch) {
  std::string cmd = std::regex_replace(g.text, std::regex("/tmp/"), scratch + "/");
  cmd = std::regex_replace(cmd, std::regex("@DOCUMENTS@"), scratch + "/documents");
  if (!g.run) return cmd;
  cmd = std::regex_replace(cmd, std::regex("build/default/game/quarn run samples/"),
                           "'" + std::string(QUARN_EXE) + "' run '" + (kSource / "samples").string() + "'/");
  const std::string env = g.text.rfind("QUARN_DOCUMENTS_DIR=", 0) == 0 ? "" : "QUARN_DOCUMENTS_DIR='" + scratch + "/documents' ";
  return env + cmd + " --fail-on-error --timeout 60 2>&1";
}

TEST(CleanRuns, EveryRunTheGuidesShowLogsNoErrorWithFailOnError) {
  const std::vector<GuideLine> lines = guideLines();
  ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const GuideLine& g) { return g.run; }))
      << "no guide shows a `build/default/game/quarn run samples/...` line";
  const std::string scratch = qn::test::makeTempDir("quarn-guides");
  fs::create_directories(fs::path(scratch) / "documents");
  // In the guides' order: a run reads the files the lines before it made.
  for (const GuideLine& g : lines) {
    SCOPED_TRACE(g.guide + ":" + std::to_string(g.line) + ": " + g.text);
    const std::string cmd = asRun(g, scratch);
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    const int st = pclose(p);
    const int status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (!g.run) {
      EXPECT_EQ(status, 0) << out;
      continue;
    }
    EXPECT_EQ(faults(out, status), "") << out;
  }
}

}  // namespace clean_runs_run_test
}  // namespace
