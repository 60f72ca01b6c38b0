// WebSocket echo round trips (small text) and 64 KiB binary throughput of qn::network::WebSocket, beside
// the node `ws` client against the same npm echo server in the same run; Socket.IO emit-to-event round
// trips against the npm socket.io server. Our side includes the delivery on the main queue: the benchmark
// thread drains it, as the host loop does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/SchedulerSource.h"
#include "network/SocketIO.h"
#include "network/WebSocket.h"
#include "support/NodePeers.h"
#include "uikit/UIHost.h"

namespace {

qn::test::NodePeers& peers() {
  static qn::test::NodePeers* p = [] {
    if (std::getenv("QUARN_BENCH_LOG") == nullptr) qn::setLogSink([](qn::LogLevel, const char*) {});
    return new qn::test::NodePeers();
  }();
  return *p;
}

std::string echoUrl() { return "ws://127.0.0.1:" + std::to_string(peers().port("ws")) + "/"; }

struct EchoDelegate : qn::network::WebSocket::Delegate {
  bool open{false};
  size_t received{0};
  void onOpen(qn::network::WebSocket*) override { open = true; }
  void onMessage(qn::network::WebSocket*, const qn::network::WebSocket::Data&) override { ++received; }
  void onClose(qn::network::WebSocket*, uint16_t, const std::string&, bool) override {}
  void onError(qn::network::WebSocket*, const qn::network::WebSocket::ErrorCode&) override {}
};

void spinUntil(const std::function<bool()>& done) {
  while (!done()) qn::host::MainQueue::drain();
}

void roundTrips(benchmark::State& state, bool binary, size_t size, int perIteration) {
  if (!peers().ok()) return state.SkipWithError(peers().why().c_str());
  EchoDelegate d;
  auto* ws = new qn::network::WebSocket();
  ws->addRef();
  ws->init(d, echoUrl());
  spinUntil([&] { return d.open; });
  const std::string text(size, 'x');
  const std::vector<unsigned char> bytes(size, 7);
  for (auto _ : state) {
    for (int i = 0; i < perIteration; ++i) {
      const size_t want = d.received + 1;
      if (binary) {
        ws->send(bytes.data(), static_cast<unsigned int>(bytes.size()));
      } else {
        ws->send(text);
      }
      spinUntil([&] { return d.received >= want; });
    }
  }
  state.SetItemsProcessed(state.iterations() * perIteration);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration * size * 2));
  ws->release();
  qn::host::MainQueue::drain();
}

// The node client's own timing of the same round trips (its start-up excluded).
void nodeRoundTrips(benchmark::State& state, const char* kind, size_t size, int perIteration) {
  if (!peers().ok()) return state.SkipWithError(peers().why().c_str());
  const std::string cmd = "node '" QUARN_SOURCE_DIR "/tests/peers/bench_client.js' '" + echoUrl() + "' " + kind + " " +
                          std::to_string(size) + " " + std::to_string(perIteration);
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    double ms = -1;
    if (p != nullptr) {
      if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
      pclose(p);
    }
    if (ms < 0) return state.SkipWithError("node client failed");
    state.SetIterationTime(ms / 1000.0);
  }
  state.SetItemsProcessed(state.iterations() * perIteration);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration * size * 2));
}

void BM_WebSocketEcho_SmallText(benchmark::State& state) { roundTrips(state, false, 32, 2000); }
BENCHMARK(BM_WebSocketEcho_SmallText)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_WebSocketEcho_SmallText_NodeWs(benchmark::State& state) { nodeRoundTrips(state, "text", 32, 2000); }
BENCHMARK(BM_WebSocketEcho_SmallText_NodeWs)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_WebSocketEcho_Binary64K(benchmark::State& state) { roundTrips(state, true, 64 * 1024, 500); }
BENCHMARK(BM_WebSocketEcho_Binary64K)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_WebSocketEcho_Binary64K_NodeWs(benchmark::State& state) { nodeRoundTrips(state, "binary", 64 * 1024, 500); }
BENCHMARK(BM_WebSocketEcho_Binary64K_NodeWs)->Unit(benchmark::kMillisecond)->UseManualTime();

struct SioDelegate : qn::network::SocketIO::SIODelegate {
  size_t echoes{0};
  bool closed{false};
  void onClose(qn::network::SIOClient*) override { closed = true; }
  void onError(qn::network::SIOClient*, const std::string&) override {}
  void fireEventToScript(qn::network::SIOClient*, const std::string& name, const std::string&) override {
    if (name == "echo") ++echoes;
  }
};

// emit("echo") to the "echo" event coming back, sequentially; the scheduler runs as the engine's tick.
void BM_SocketIOEmitToEvent(benchmark::State& state) {
  if (!peers().ok()) return state.SkipWithError(peers().why().c_str());
  // One scheduler for every run: the HTTP client keeps the one it met first, so when the HTTP benchmarks of
  // this program ran before, theirs is the one to drive (a new one would leave the handshake undelivered).
  static auto scheduler = [] {
    auto current = qn::network::currentEngineScheduler();
    if (current) return current;
    auto made = std::make_shared<qn::Scheduler>();
    qn::network::setEngineSchedulerSource([made] { return made; });
    return made;
  }();
  SioDelegate d;
  auto* client = qn::network::SocketIO::connect("http://127.0.0.1:" + std::to_string(peers().port("sio")), d);
  client->addRef();
  auto pump = [&](const std::function<bool()>& done) {
    while (!done()) {
      qn::host::MainQueue::drain();
      scheduler->update(0.F);
    }
  };
  pump([&] { return client->isConnected(); });
  constexpr int kPerIteration = 500;
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) {
      const size_t want = d.echoes + 1;
      client->emit("echo", R"({"n":1})");
      pump([&] { return d.echoes >= want; });
    }
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
  d.closed = false;
  client->disconnect();
  pump([&] { return d.closed; });
  client->release();
}
BENCHMARK(BM_SocketIOEmitToEvent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
