#pragma once
// Shared set-up of the WebSocket and Socket.IO tests: the npm peers (one process per test program), an
// engine scheduler for the network code, and a loop that runs the main queue and the scheduler until a
// condition holds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "SchedulerPump.h"
#include "base/Scheduler.h"
#include "foundation/TrustSettings.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"
#include "support/HttpTestServer.h"
#include "support/NodePeers.h"
#include "uikit/UIHost.h"

class NetworkPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (peers == nullptr) peers = new qn::test::NodePeers({"--ping-ms", "300"});
  }
  void SetUp() override {
    if (!peers->ok()) GTEST_SKIP() << peers->why();
    scheduler = qn::test::installEngineScheduler();
  }
  void TearDown() override {
    // Deliveries still queued for this test's objects run (and find nothing) before the next test.
    pumpFor(std::chrono::milliseconds(0));
    qn::network::HttpClient::destroyInstance();
    qn::network::setEngineSchedulerSource(nullptr);
    foundation::TrustSettings::setAdditionalCAFile("");
  }

  // Runs the main queue and the scheduler (with real elapsed time) until done() or the bound.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return qn::test::pumpUntil(scheduler, done, bound);
  }
  // Runs the loop for a while when a test must show that something does not happen.
  void pumpFor(std::chrono::milliseconds span) {
    qn::test::pumpFor(scheduler, span);
  }

  std::string ws(const std::string& path = "/") const { return "ws://127.0.0.1:" + std::to_string(peers->port("ws")) + path; }
  std::string wss(const std::string& path = "/") const {
    return "wss://127.0.0.1:" + std::to_string(peers->port("wss")) + path;
  }

  // One peer process for the program, however many suites share the fixture.
  inline static qn::test::NodePeers* peers = nullptr;
  std::shared_ptr<qn::Scheduler> scheduler;
};
