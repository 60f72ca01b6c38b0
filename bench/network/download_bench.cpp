// 1,000 small files downloaded 32 at a time by the downloader, beside the curl command line's parallel
// mode (--parallel --parallel-max 32) fetching the same files from the same loopback server in the same run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/Scheduler.h"
#include "network/Downloader.h"
#include "network/SchedulerSource.h"
#include "platform/FileUtils.h"
#include "support/DownloadTestServer.h"
#include "uikit/UIHost.h"

namespace {

// Fetches the same 2,048-byte files from a local server in three ways: to disk through Downloader,
// into memory through Downloader, and to disk with the curl program. Fixture holds the server, a
// temporary directory and the scheduler offered to the network code, and fixture() shares one
// instance between the benchmarks. The two Downloader loops queue the whole batch, then drain
// MainQueue on the benchmark thread until every task has reported success or failure.
constexpr int kFiles = 1000;
constexpr int kParallel = 32;

struct Fixture {
  qn::test::DownloadTestServer server;
  std::string dir;
  std::shared_ptr<qn::Scheduler> scheduler = std::make_shared<qn::Scheduler>();
  Fixture() {
    char tmpl[] = "/tmp/quarn-download-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so tmpl has to be a writable array and
    // not a pointer to a literal.
    dir = std::string(mkdtemp(tmpl)) + "/";
    auto* fu = qn::FileUtils::getInstanceOrCreate();
    fu->setWritablePath(dir);
    std::weak_ptr<qn::Scheduler> weak = scheduler;
    // The source captures a weak pointer, so it does not keep the scheduler alive; once the
    // scheduler is gone, lock() returns null.
    qn::network::setEngineSchedulerSource([weak] { return weak.lock(); });
    // The letter repeats after 26 files: f0 is filled with a, f27 with b.
    for (int i = 0; i < kFiles; ++i) server.setFile("f" + std::to_string(i), std::string(2048, static_cast<char>('a' + i % 26)));
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_SmallFiles_Downloader(benchmark::State& state) {
  auto& f = fixture();
  int round = 0;
  for (auto _ : state) {
    // A new directory per iteration, so no download meets a file left by an earlier round.
    const std::string out = f.dir + "d" + std::to_string(round++) + "/";
    std::filesystem::create_directories(out);
    qn::network::DownloaderHints hints;
    hints.countOfMaxProcessingTasks = kParallel;
    qn::network::Downloader d(hints);
    int done = 0;
    int failed = 0;
    d.onFileTaskSuccess = [&](const qn::network::DownloadTask&) { ++done; };
    d.onTaskError = [&](const qn::network::DownloadTask&, int, int, const std::string&) { ++failed; };
    for (int i = 0; i < kFiles; ++i) {
      d.createDownloadTask(f.server.url("files", "f" + std::to_string(i)), out + "f" + std::to_string(i));
    }
    // Failures count too: 999 successes and 1 error still end the wait, and the error is reported
    // after the loop.
    while (done + failed < kFiles) {
      qn::host::MainQueue::drain();
      std::this_thread::yield();
    }
    if (failed != 0) state.SkipWithError("downloads failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
// Real time is used because transfers do their work outside the benchmark thread, whose CPU time
// would not show it.
BENCHMARK(BM_SmallFiles_Downloader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same transfers into memory: what the file handling adds.
void BM_SmallFiles_DownloaderDataTasks(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    qn::network::DownloaderHints hints;
    hints.countOfMaxProcessingTasks = kParallel;
    qn::network::Downloader d(hints);
    int done = 0;
    int failed = 0;
    d.onDataTaskSuccess = [&](const qn::network::DownloadTask&, const std::vector<unsigned char>&) { ++done; };
    d.onTaskError = [&](const qn::network::DownloadTask&, int, int, const std::string&) { ++failed; };
    for (int i = 0; i < kFiles; ++i) d.createDataTask(f.server.url("files", "f" + std::to_string(i)));
    while (done + failed < kFiles) {
      qn::host::MainQueue::drain();
      std::this_thread::yield();
    }
    if (failed != 0) state.SkipWithError("downloads failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SmallFiles_DownloaderDataTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallFiles_CurlParallel(benchmark::State& state) {
  auto& f = fixture();
  const std::string config = f.dir + "curl.cfg";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = f.dir + "c" + std::to_string(round++) + "/";
    std::filesystem::create_directories(out);
    {
      // The inner block closes the stream, so the whole config is on disk before curl reads it.
      std::ofstream cfg(config);
      for (int i = 0; i < kFiles; ++i) {
        // In a curl config an output line pairs with a url line, so the two are written together
        // for each file.
        cfg << "url = \"" << f.server.url("files", "f" + std::to_string(i)) << "\"\noutput = \"" << out << "f" << i
            << "\"\n";
      }
    }
    state.ResumeTiming();
    const std::string cmd = "curl -s --parallel --parallel-max " + std::to_string(kParallel) + " -K '" + config + "'";
    const int st = std::system(cmd.c_str());
    // system returns a wait status; the exit code can be read from it only after WIFEXITED
    // confirms a normal exit.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SmallFiles_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
