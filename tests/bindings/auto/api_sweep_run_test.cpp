// The sweep of the whole script API under `quarn run` (tests/js/api_sweep.js): every class and member of the
// binding tables called with hostile values, foreign receivers and on destroyed objects, spread over frames
// with allocation pressure between the calls. Nothing may crash or hang (the run must end by itself, well
// inside its bound), and no live object may read back as undefined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Sanitizers.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Members that change the process or the machine rather than an object, or that reach outside it: their own
// tests cover them.
const char* const kSkip[][2] = {
    {"FileUtils.*", "writes, renames and removes files"},
    {"XMLHttpRequest.*", "network"},
    {"WebSocket.*", "network"},
    {"SocketIO.*", "network"},
    {"SIOClient.*", "network"},
    {"Downloader.*", "network"},
    {"CanvasRenderingContext2D.font", "long font text: parsed by the canvas (another change)"},
    {"jsb.loadFont", "long font text: parsed by the canvas (another change)"},
    {"jsb.saveImageData", "writes files"},
    {"jsb.saveByteCode", "writes files"},
    {"jsb.openURL", "reaches outside the process"},
    {"RenderPipeline.activate", "activate(null) then render: mended elsewhere"},
    {"Pipeline.activate", "activate(null) then render: mended elsewhere"},
    {"Pipeline.render", "activate(null) then render: mended elsewhere"},
    {"RenderPipeline.render", "activate(null) then render: mended elsewhere"},
};

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Every row of every binding table: [class, kind, member] ("path" rows name a hand-written member's script path).
std::string tableScript() {
  std::ostringstream js;
  js << "globalThis.__sweepTable = [\n";
  const fs::path root = fs::path(QUARN_SOURCE_DIR) / "tests" / "bindings";
  std::vector<fs::path> tables;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() == ".bindings") tables.push_back(e.path());
  }
  std::sort(tables.begin(), tables.end());
  for (const fs::path& t : tables) {
    std::ifstream in(t);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream row(line);
      std::string a, b, c;
      row >> a >> b >> c;
      if (a.find('.') != std::string::npos) {
        js << "  ['', 'path', " << quoted(a) << "],\n";
      } else if (!c.empty()) {
        js << "  [" << quoted(a) << ", " << quoted(b) << ", " << quoted(c) << "],\n";
      }
    }
  }
  js << "];\nglobalThis.__sweepSkip = [\n";
  for (const auto& s : kSkip) js << "  [" << quoted(s[0]) << ", " << quoted(s[1]) << "],\n";
  js << "];\n";
  return js.str();
}

TEST(QuarnRunApiSweep, EveryMemberTakesHostileValuesWithoutCrashOrHangOrDeadWrappers) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-api-sweep")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ifstream sweep(fs::path(QUARN_SOURCE_DIR) / "tests" / "js" / "api_sweep.js");
  ASSERT_TRUE(sweep.good());
  std::ostringstream body;
  body << sweep.rdbuf();
  std::ofstream(bundle / "main.js") << tableScript() << body.str();
  int status = -1;
  // Frames back to back; the bound is far above what the sweep takes (see docs/BINDINGS.md). Counts from the
  // hostile values ask for huge allocations: the run gets an address-space cap, so they fail as reported
  // native exceptions instead of exhausting the machine (the sanitizers reserve their own address space and
  // bound allocations themselves).
  // Each sanitizer reads its own options; without the cap a thread-sanitized run commits what it is asked for.
  const std::string asanCap = "ASAN_OPTIONS=\"${ASAN_OPTIONS}:allocator_may_return_null=1:max_allocation_size_mb=2048\"";
  const std::string tsanCap = "TSAN_OPTIONS=\"${TSAN_OPTIONS}:allocator_may_return_null=1:max_allocation_size_mb=2048\"";
  const std::string cap = qn::test::kAddressSanitizer  ? asanCap
                          : qn::test::kThreadSanitizer ? tsanCap
                                                       : std::string("ulimit -v 6000000;");
  const std::string out =
      qn::test::runQuarn("'" + bundle.string() + "' --fast --frames 100000 --timeout 240", &status, cap);
  const size_t start = out.find("sweep: start ");
  ASSERT_NE(start, std::string::npos) << out.substr(0, 4000);
  const size_t done = out.find("sweep: done ");
  ASSERT_NE(done, std::string::npos) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  const std::string line = out.substr(done, out.find('\n', done) - done);
  EXPECT_NE(line.find(" 0 misses"), std::string::npos) << line;
  EXPECT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  // A sweep that reached almost nothing proves nothing: most classes of the tables are found and called.
  unsigned calls = 0, members = 0, classes = 0, misses = 0, watched = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "sweep: done %u calls %u members %u classes %u misses %u watched", &calls,
                        &members, &classes, &misses, &watched),
            5)
      << line;
  EXPECT_GT(classes, 300U) << line;
  EXPECT_GT(members, 4000U) << line;
  EXPECT_GT(watched, 50U) << line;  // live wrappers were read again after every member
  std::cout << line << "\n";
}

}  // namespace
