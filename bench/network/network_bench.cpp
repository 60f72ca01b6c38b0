// HTTP client throughput and per-request latency beside the curl command line, against one cpp-httplib
// server on loopback started here. The client's figures include the engine-thread callback: a loop on
// the benchmark thread runs the scheduler's queue, as the engine's tick does.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"
#include "support/HttpTestServer.h"

namespace {

constexpr size_t kBigBody = 64U << 20;

qn::test::HttpTestServer& server() {
  static qn::test::HttpTestServer s;
  return s;
}

std::shared_ptr<qn::Scheduler>& scheduler() {
  static std::shared_ptr<qn::Scheduler> s = [] {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    auto made = std::make_shared<qn::Scheduler>();
    std::weak_ptr<qn::Scheduler> weak = made;
    qn::network::setEngineSchedulerSource([weak] { return weak.lock(); });
    return made;
  }();
  return s;
}

// One exchange on the immediate road, waited for on this (engine) thread. Returns the body size.
size_t fetchImmediate(const std::string& url) {
  auto& sched = scheduler();
  size_t got = 0;
  bool done = false;
  auto* req = new qn::network::HttpRequest();
  req->setRequestType(qn::network::HttpRequest::Type::GET);
  req->setUrl(url);
  req->setResponseCallback([&](qn::network::HttpClient*, qn::network::HttpResponse* response) {
    got = response->getResponseData()->size();
    done = true;
  });
  qn::network::HttpClient::getInstance()->sendImmediate(req);
  while (!done) {
    sched->update(0.F);
    std::this_thread::yield();
  }
  return got;
}

int runCommand(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void BM_LargeBody_HttpClient(benchmark::State& state) {
  const std::string url = server().base() + "/big?size=" + std::to_string(kBigBody);
  fetchImmediate(url);  // warm: the server makes the body once
  for (auto _ : state) {
    if (fetchImmediate(url) != kBigBody) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
}
BENCHMARK(BM_LargeBody_HttpClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeBody_CurlCommandLine(benchmark::State& state) {
  const std::string url = server().base() + "/big?size=" + std::to_string(kBigBody);
  const std::string cmd = "curl -s -o /dev/null '" + url + "'";
  runCommand(cmd);
  for (auto _ : state) {
    if (runCommand(cmd) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
}
BENCHMARK(BM_LargeBody_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kSmallBatch = 500;
// 64 bytes of application/octet-stream: the server compresses text for clients that accept it (ours does,
// the curl command line does not), which would time the server's encoder rather than the clients.
const char* const kSmallPath = "/big?size=64";

// kSmallBatch sequential GETs per iteration over the client's reused connection; time per request.
void BM_SmallGets_HttpClient(benchmark::State& state) {
  const std::string url = server().base() + kSmallPath;
  fetchImmediate(url);
  for (auto _ : state) {
    for (int i = 0; i < kSmallBatch; ++i) {
      if (fetchImmediate(url) != 64) state.SkipWithError("bad body");
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallBatch);
  state.counters["per_request_us"] = benchmark::Counter(static_cast<double>(state.iterations() * kSmallBatch),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                        benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_SmallGets_HttpClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batch as one curl command line (curl reuses its connection across the URLs it is given).
void BM_SmallGets_CurlCommandLine(benchmark::State& state) {
  const std::string url = server().base() + kSmallPath;
  std::string cmd = "curl -s";
  for (int i = 0; i < kSmallBatch; ++i) cmd += " '" + url + "'";
  cmd += " > /dev/null";
  runCommand(cmd);
  for (auto _ : state) {
    if (runCommand(cmd) != 0) state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations() * kSmallBatch);
  state.counters["per_request_us"] = benchmark::Counter(static_cast<double>(state.iterations() * kSmallBatch),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                        benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_SmallGets_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
