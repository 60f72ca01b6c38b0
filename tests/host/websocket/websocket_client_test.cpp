// The host WebSocket client against scripted peers on 127.0.0.1: whatever the peer does while the client
// closes, the connection ends with exactly one terminal event (onClose or onFail) and the CLOSED state;
// and a 101 answer naming a sub-protocol the client did not offer is refused (RFC 6455 section 4.1).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "support/WebSocketScriptServer.h"
#include "websocket/WebSocketClient.h"

using qn::host::WebSocketClient;
using qn::test::WebSocketScriptServer;

namespace {

// Deliveries run on the test's thread, as the main queue would run them.
class Deliveries {
 public:
  static Deliveries& shared() {
    static Deliveries d;
    return d;
  }
  void push(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.push_back(std::move(f));
  }
  // Runs what came until done() holds or the bound passes.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        now.swap(_queue);
      }
      for (auto& f : now) f();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      if (now.empty()) std::this_thread::yield();
    }
  }

 private:
  std::mutex _mutex;
  std::deque<std::function<void()>> _queue;
};

struct Record {
  std::vector<std::string> events;
  int terminal{0};
  bool hasReason{false};
  std::chrono::steady_clock::time_point terminalAt;
};

std::shared_ptr<WebSocketClient> connect(const std::string& url, const std::vector<std::string>& protocols, Record& r,
                                         bool closeOnOpen) {
  auto client = WebSocketClient::create(url, protocols, false);
  std::weak_ptr<WebSocketClient> weak = client;
  WebSocketClient::Callbacks cb;
  cb.onOpen = [&r, weak, closeOnOpen] {
    r.events.push_back("open");
    if (auto c = weak.lock(); c && closeOnOpen) c->close(1000, "bye");
  };
  cb.onText = [&r](const std::string& t) { r.events.push_back("text " + t); };
  cb.onBinary = [&r](const std::vector<char>&) { r.events.push_back("binary"); };
  cb.onFail = [&r](const std::string& why) {
    r.events.push_back("fail " + why);
    ++r.terminal;
    r.terminalAt = std::chrono::steady_clock::now();
  };
  cb.onClose = [&r](int code, const std::string&, bool hasReason, bool clean) {
    r.events.push_back("close " + std::to_string(code) + (clean ? " clean" : ""));
    ++r.terminal;
    r.hasReason = hasReason;
    r.terminalAt = std::chrono::steady_clock::now();
  };
  client->setCallbacks(cb);
  client->open();
  return client;
}

std::string joined(const std::vector<std::string>& events) {
  std::string s;
  for (const auto& e : events) s += "[" + e + "] ";
  return s;
}

class WebSocketClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WebSocketClient::setDeliveryQueue([](std::function<void()> f) { Deliveries::shared().push(std::move(f)); });
  }
  static bool runUntil(const std::function<bool()>& done, int ms = 10000) {
    return Deliveries::shared().runUntil(done, std::chrono::milliseconds(ms));
  }
};

// A close from onopen races a peer that sends a fragmented message, a frame with a reserved bit, and
// hangs up. Each round must end with one terminal event; some rounds lost it.
TEST_F(WebSocketClientTest, ACloseRacingABrokenPeerEndsWithOneTerminalEvent) {
  const std::string script = WebSocketScriptServer::frame(0x01, "frag") + WebSocketScriptServer::frame(0x00, "ment") +
                             WebSocketScriptServer::frame(0xC1, "reserved bit") +
                             WebSocketScriptServer::frame(0x80, "end");
  for (int round = 0; round < 30; ++round) {
    WebSocketScriptServer::Script s;
    s.afterUpgrade = script;
    s.lingerMs = round % 3 == 0 ? 0 : 50 * (round % 3);
    WebSocketScriptServer server(s);
    ASSERT_NE(server.port(), 0);
    Record r;
    auto client = connect(server.url(), {}, r, true);
    ASSERT_TRUE(runUntil([&] { return r.terminal > 0; })) << "round " << round << ": no terminal event, state "
                                                          << client->readyState() << ": " << joined(r.events);
    // Nothing else arrives after it.
    runUntil([] { return false; }, 100);
    EXPECT_EQ(r.terminal, 1) << "round " << round << ": " << joined(r.events);
    EXPECT_EQ(client->readyState(), WebSocketClient::CLOSED) << "round " << round;
  }
}

// The client closes; the peer sends junk instead of a close frame and hangs up, either racing the close
// (junk after a message or two, with the upgrade answer) or answering the client's close frame. The
// connection is gone at the hang-up, so it ends there, well before the closing-handshake bound (3 s) the
// client would otherwise wait out (the stream's close and its read can each wait on the other when a
// protocol error meets the close). It ends with one event that tells no clean close: a close with 1006 and
// no reason, or a failure when the junk was read before the close was under way.
TEST_F(WebSocketClientTest, AClosingClientEndsAtThePeersHangUpAfterJunk) {
  const auto frame = WebSocketScriptServer::frame;
  const struct Row {
    const char* what;
    std::string junk;
  } rows[] = {
      {"a frame with a reserved bit", frame(0xC1, "reserved bit")},
      {"an unknown opcode", frame(0x83, "what")},
      {"a masked frame", std::string("\x81\x84\x01\x02\x03\x04") + "abcd"},
      {"a control frame too long", frame(0x89, std::string(200, 'p'))},
      {"a fragmented close", frame(0x08, "\x03\xE8")},
      {"text that is not UTF-8", frame(0x81, "\xFF\xFE")},
      {"a frame cut short", std::string("\x82\x7E\x01\x00") + "abc"},
      {"bytes that are no frame", "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"a fragment, then reserved bits", frame(0x01, "frag") + frame(0xC0, "ment")},
      {"a message, no close frame", frame(0x81, "late")},
      {"nothing", ""},
  };
  // -1: the junk answers the client's close frame; 0 to 2: it follows that many messages, sent with the
  // upgrade answer (one or two messages gave the stuck close most often).
  for (const Row& row : rows) {
    for (int before = -1; before <= 2; ++before) {
      for (int round = 0; round < 4; ++round) {
        const std::string what = std::string(row.what) + ", " +
                                 (before < 0 ? std::string("answering the close")
                                             : "after " + std::to_string(before) + " messages") +
                                 ", round " + std::to_string(round);
        WebSocketScriptServer::Script s;
        if (before < 0) {
          s.waitForClient = true;
          s.afterClientFrame = row.junk;
        } else {
          for (int i = 0; i < before; ++i) s.afterUpgrade += frame(0x81, "m");
          s.afterUpgrade += row.junk;
        }
        s.lingerMs = 0;
        WebSocketScriptServer server(s);
        ASSERT_NE(server.port(), 0);
        Record r;
        auto client = connect(server.url(), {}, r, true);
        ASSERT_TRUE(runUntil([&] { return r.terminal > 0; })) << what << ": " << joined(r.events);
        // Ended after the hang-up: how long after it.
        if (server.ended() && r.terminalAt > server.endedAt()) {
          const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(r.terminalAt - server.endedAt());
          EXPECT_LT(late.count(), 1000) << what << ": the end came " << late.count() << " ms after the hang-up";
        }
        runUntil([] { return false; }, 20);
        EXPECT_EQ(r.terminal, 1) << what << ": " << joined(r.events);
        const std::string& end = r.events.back();
        if (before < 0) {
          EXPECT_EQ(end, "close 1006") << what << ": " << joined(r.events);
        } else {
          EXPECT_TRUE(end == "close 1006" || end.rfind("fail ", 0) == 0) << what << ": " << joined(r.events);
        }
        if (end == "close 1006") EXPECT_FALSE(r.hasReason) << what;
        EXPECT_EQ(client->readyState(), WebSocketClient::CLOSED) << what;
      }
    }
  }
}

// The close codes a peer sends (RFC 6455 7.4): those a peer may send end cleanly with the peer's code; the
// others (below 1000, the reserved ones, anything past 4999) fail the connection, whether the peer starts
// the close or answers the client's. The peer-started close is read with the upgrade answer.
TEST_F(WebSocketClientTest, APeersCloseCodeIsTakenOnlyWhenAPeerMaySendIt) {
  const auto closeFrame = [](int code) {
    const std::string payload{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    return WebSocketScriptServer::frame(0x88, payload + "why");
  };
  const struct Row {
    int code;
    bool allowed;
  } rows[] = {
      {1000, true}, {1001, true}, {3000, true}, {4000, true}, {4999, true},
      {999, false}, {1005, false}, {1006, false}, {2999, false}, {5000, false}, {5001, false}, {65535, false},
  };
  for (const Row& row : rows) {
    for (const bool peerStarts : {true, false}) {
      const std::string what = std::to_string(row.code) + (peerStarts ? ", the peer's close" : ", answering ours");
      WebSocketScriptServer::Script s;
      if (peerStarts) {
        s.afterUpgrade = closeFrame(row.code);
      } else {
        s.waitForClient = true;
        s.afterClientFrame = closeFrame(row.code);
      }
      s.lingerMs = 100;
      WebSocketScriptServer server(s);
      ASSERT_NE(server.port(), 0);
      Record r;
      auto client = connect(server.url(), {}, r, !peerStarts);
      ASSERT_TRUE(runUntil([&] { return r.terminal > 0; })) << what << ": " << joined(r.events);
      runUntil([] { return false; }, 20);
      EXPECT_EQ(r.terminal, 1) << what << ": " << joined(r.events);
      const std::string& end = r.events.back();
      if (row.allowed) {
        EXPECT_EQ(end, "close " + std::to_string(row.code) + " clean") << what;
        EXPECT_TRUE(r.hasReason) << what;
      } else if (peerStarts) {
        EXPECT_EQ(end, "fail read: The WebSocket close frame reason code was invalid") << what;
      } else {
        EXPECT_EQ(end, "close 1006") << what;
      }
      EXPECT_EQ(client->readyState(), WebSocketClient::CLOSED) << what;
    }
  }
}

// The server may only choose one of the offered sub-protocols, and none when none was offered.
TEST_F(WebSocketClientTest, ASubProtocolThatWasNotOfferedIsRefused) {
  struct Row {
    std::vector<std::string> offered;
    const char* answered;  // the Sec-WebSocket-Protocol header's value; null: no header
    bool opens;
  } rows[] = {
      {{"chat", "superchat"}, "superchat", true},
      {{"chat"}, nullptr, true},
      {{}, nullptr, true},
      {{"chat"}, "evil", false},
      {{}, "chat", false},
      {{"chat", "superchat"}, "chat, superchat", false},
      {{"chat"}, "", false},
  };
  for (const Row& row : rows) {
    WebSocketScriptServer::Script s;
    if (row.answered != nullptr) {
      s.head = WebSocketScriptServer::standardHead(std::string("Sec-WebSocket-Protocol: ") + row.answered + "\r\n");
    }
    WebSocketScriptServer server(s);
    Record r;
    auto client = connect(server.url(), row.offered, r, true);
    const std::string what = std::string("answered ") + (row.answered ? row.answered : "(none)");
    ASSERT_TRUE(runUntil([&] { return r.terminal > 0; })) << what << ": " << joined(r.events);
    runUntil([] { return false; }, 50);
    EXPECT_EQ(r.terminal, 1) << what << ": " << joined(r.events);
    ASSERT_FALSE(r.events.empty());
    if (row.opens) {
      EXPECT_EQ(r.events[0], "open") << what << ": " << joined(r.events);
      EXPECT_EQ(client->protocol(), row.answered ? row.answered : "") << what;
    } else {
      EXPECT_EQ(r.events.size(), 1U) << what << ": " << joined(r.events);
      EXPECT_EQ(r.events[0].rfind("fail handshake: the server chose the sub-protocol", 0), 0U)
          << what << ": " << joined(r.events);
      EXPECT_EQ(client->protocol(), "") << what;
    }
    EXPECT_EQ(client->readyState(), WebSocketClient::CLOSED) << what;
  }
}

}  // namespace
