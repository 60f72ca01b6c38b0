// qn::network::WebSocket against the npm `ws` echo server: open, messages, closes, failures, sub-protocols,
// TLS trust and release while open; and against scripted loopback peers (tests/support/WebSocketScriptServer.h)
// for what a peer breaking the closing handshake gives. Delegate calls arrive through the main queue.
#include <gtest/gtest.h>

#include <algorithm>

#include "NetworkPeerTest.h"
#include "network/WebSocket.h"
#include "support/LogCapture.h"
#include "support/WebSocketScriptServer.h"

using qn::network::WebSocket;
using qn::test::WebSocketScriptServer;

namespace {

// Keeps every delegate call in arrival order in events, with payloads and close details beside it.
// closeCode starts at 0xFFFF, which no test here expects, so a code check cannot pass unless
// onClose really ran. wasClean starts true, so the tests of unclean closes see it change.
struct WebSocketRecorder : WebSocket::Delegate {
  std::vector<std::string> events;
  std::vector<std::string> texts;
  std::vector<std::vector<char>> binaries;
  uint16_t closeCode{0xFFFF};
  std::string closeReason;
  bool wasClean{true};
  bool closed{false};
  void onOpen(WebSocket*) override { events.push_back("open"); }
  void onMessage(WebSocket*, const WebSocket::Data& d) override {
    events.push_back(d.isBinary ? "binary" : "text");
    EXPECT_EQ(d.issued, 0U);
    EXPECT_EQ(d.ext, nullptr);
    if (d.isBinary) {
      // The bytes are copied into the recorder, so the tests can compare them long after the
      // callback has returned.
      binaries.emplace_back(d.bytes, d.bytes + d.len);
    } else {
      // This reads one byte past len on purpose: the terminator must be there but must not be
      // counted in len.
      EXPECT_EQ(d.bytes[d.len], '\0');  // text ends with its terminator
      texts.emplace_back(d.bytes, d.len);
    }
  }
  void onClose(WebSocket*, uint16_t code, const std::string& reason, bool clean) override {
    events.push_back("close");
    closeCode = code;
    closeReason = reason;
    wasClean = clean;
    closed = true;
  }
  void onError(WebSocket*, const WebSocket::ErrorCode& e) override { events.push_back("error " + std::to_string(e)); }
};

class WebSocketTest : public NetworkPeerTest {};

// Against a scripted peer the test starts itself: no npm peers needed.
class ScriptedPeerWebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { scheduler = qn::test::installEngineScheduler(); }
  void TearDown() override {
    // Pumping comes before the scheduler source is taken away, so the last pump still runs with
    // the engine scheduler in place.
    qn::test::pumpFor(scheduler, std::chrono::milliseconds(0));
    qn::network::setEngineSchedulerSource(nullptr);
  }
  std::shared_ptr<qn::Scheduler> scheduler;
};

TEST_F(WebSocketTest, TextAndBinaryEchoThenClose) {
  WebSocketRecorder rec;
  auto* ws = new WebSocket();
  // The test takes its own reference and gives it back with release at the end, so the object can
  // still be queried after the connection has closed.
  ws->addRef();
  // The local variable ws hides the fixture's helper of the same name, hence this->ws for the URL.
  ASSERT_TRUE(ws->init(rec, this->ws("/echo")));
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::CONNECTING);
  EXPECT_EQ(ws->getExtensions(), "");
  EXPECT_EQ(ws->getBufferedAmount(), 0U);
  {
    qn::test::LogCapture log;
    // A send while still connecting is dropped with one log line, not queued: the texts checked
    // further down hold only what was sent after the open.
    ws->send("too early");
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_EQ(log.lines()[0], "Couldn't send message since websocket wasn't opened!");
  }
  ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty(); }));
  EXPECT_EQ(rec.events[0], "open");
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
  EXPECT_EQ(ws->getProtocol(), "");
  // The explicit length keeps the NUL inside the text; built from the literal alone the string
  // would end after "a".
  ws->send(std::string("a\0b", 3));
  const unsigned char bytes[] = {0, 1, 2, 255, 0};
  // The pointer and size overload sends a binary message. The zeros at both ends show that the
  // length, not a terminator, decides what is sent.
  ws->send(bytes, sizeof(bytes));
  ws->send("plain");
  // Four events are the open and one echo for each of the three sends.
  ASSERT_TRUE(pumpUntil([&] { return rec.events.size() == 4; }));
  EXPECT_EQ(rec.texts, (std::vector<std::string>{std::string("a\0b", 3), "plain"}));
  ASSERT_EQ(rec.binaries.size(), 1U);
  EXPECT_EQ(rec.binaries[0], std::vector<char>(bytes, bytes + sizeof(bytes)));
  ws->close();
  // The state changes inside close itself, before any pumping; onClose comes later through the
  // queue.
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSING);
  {
    qn::test::LogCapture log;
    // A second close during the closing handshake only logs, and the recorder still sees the one
    // clean close with code 1000.
    ws->close();
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_NE(log.lines()[0].find("was closed, no need to close it again!"), std::string::npos);
  }
  ASSERT_TRUE(pumpUntil([&] { return rec.closed; }));
  EXPECT_EQ(rec.closeCode, 1000);
  EXPECT_TRUE(rec.wasClean);
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
  ws->release();
}

TEST_F(WebSocketTest, ServerClosesWithAndWithoutReason) {
  struct Row {
    const char* command;
    uint16_t code;
    const char* reason;
  };
  // The first row passes the server's own code and reason through. In the second the server gives
  // no reason, and the delegate gets code 1000 with the client's fixed text, which is compared
  // letter for letter.
  const Row rows[] = {{"close-reason", 4001, "bye"}, {"close-bare", 1000, "no_resaon"}};
  for (const Row& row : rows) {
    WebSocketRecorder rec;
    auto* ws = new WebSocket();
    ws->addRef();
    ASSERT_TRUE(ws->init(rec, this->ws()));
    ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty(); }));
    ws->send(row.command);
    ASSERT_TRUE(pumpUntil([&] { return rec.closed; })) << row.command;
    EXPECT_EQ(rec.closeCode, row.code);
    EXPECT_EQ(rec.closeReason, row.reason);
    EXPECT_TRUE(rec.wasClean);
    ws->release();
  }
}

TEST_F(WebSocketTest, FailuresReportErrorThenAnUncleanClose) {
  // Neither URL can be rejected by looking at it, so init returns true for both and the failure
  // arrives later through the delegate.
  const std::vector<std::string> urls = {
      "ws://127.0.0.1:" + std::to_string(qn::test::unusedLoopbackPort()) + "/",  // refused
      "ws://127.0.0.1:" + std::to_string(peers->port("sio09")) + "/nothing",    // handshake declined (404)
  };
  for (const auto& url : urls) {
    WebSocketRecorder rec;
    auto* ws = new WebSocket();
    ws->addRef();
    ASSERT_TRUE(ws->init(rec, url));
    ASSERT_TRUE(pumpUntil([&] { return rec.closed; })) << url;
    // The whole list is compared, which also proves that onOpen was not called and that the error
    // comes before the close.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 2", "close"})) << url;
    EXPECT_EQ(rec.closeCode, 0);
    EXPECT_EQ(rec.closeReason, "onerror");
    EXPECT_FALSE(rec.wasClean);
    ws->release();
  }
  // A connection dropped without a close frame fails the same way.
  WebSocketRecorder rec;
  auto* ws = new WebSocket();
  ws->addRef();
  ASSERT_TRUE(ws->init(rec, this->ws()));
  ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty(); }));
  ws->send("drop");
  ASSERT_TRUE(pumpUntil([&] { return rec.closed; }));
  // The only difference from the two failures above is the leading "open": error 2 is also what a
  // connection lost after opening reports.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "error 2", "close"}));
  EXPECT_FALSE(rec.wasClean);
  ws->release();
}

// The game closes; the peer answers with junk (or nothing) instead of a close frame and hangs up. What the
// game hears is a close that was not clean: code 1006 and the no-reason text, no error; and it hears it at
// the hang-up, not at the closing-handshake bound (3 s).
TEST_F(ScriptedPeerWebSocketTest, APeerThatHangsUpOnTheCloseGivesAnUncleanCloseAtOnce) {
  // The three answers are a frame with a reserved bit set followed by two stray bytes, a valid
  // final text frame (0x81), and no bytes at all. None of them is a close frame, so none can
  // complete the closing handshake.
  const struct Row {
    const char* what;
    std::string answer;
  } rows[] = {
      {"junk", WebSocketScriptServer::frame(0xC1, "reserved bit") + "\xFF\xFF"},
      {"a message", WebSocketScriptServer::frame(0x81, "late")},
      {"nothing", ""},
  };
  for (const Row& row : rows) {
    WebSocketScriptServer::Script script;
    script.waitForClient = true;
    script.afterClientFrame = row.answer;
    script.lingerMs = 0;
    WebSocketScriptServer server(script);
    ASSERT_NE(server.port(), 0);
    WebSocketRecorder rec;
    auto* ws = new WebSocket();
    ws->addRef();
    ASSERT_TRUE(ws->init(rec, server.url()));
    // This fixture has no pumpUntil of its own, so the free function is called with the scheduler
    // and an explicit time limit.
    ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return !rec.events.empty(); }, std::chrono::seconds(10)))
        << row.what;
    ASSERT_EQ(rec.events[0], "open") << row.what;
    ws->close();
    // The 1 s limit is the point of the test: it is shorter than the 3 s closing bound, so a
    // client that merely waits for that bound fails here.
    ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return rec.closed; }, std::chrono::seconds(1)))
        << row.what << ": no close within 1 s";
    // Only the last event is fixed, because the "late" message may or may not be delivered before
    // the close.
    EXPECT_EQ(rec.events.back(), "close") << row.what;
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "error 2"), 0) << row.what;
    EXPECT_EQ(rec.closeCode, 1006) << row.what;
    EXPECT_EQ(rec.closeReason, "no_resaon") << row.what;
    EXPECT_FALSE(rec.wasClean) << row.what;
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED) << row.what;
    ws->release();
  }
}

TEST_F(WebSocketTest, InitRefusesWhatItCannotOpen) {
  WebSocketRecorder rec;
  // These are refused by init itself: an empty text, a scheme that is not a WebSocket one, a
  // missing host and a port above 65535. The object still has to be released afterwards.
  for (const char* url : {"", "http://127.0.0.1/", "ws://", "ws://host:99999/"}) {
    auto* ws = new WebSocket();
    ws->addRef();
    EXPECT_FALSE(ws->init(rec, url)) << url;
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    ws->release();
  }
  // Delegate calls come through the queue, so an empty list means something only after the queue
  // has had time to run.
  pumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(WebSocketTest, SubProtocolNegotiation) {
  struct Row {
    std::vector<std::string> offered;
    const char* chosen;
  };
  // The server picks from what is offered: "superchat" when present, "chat" when the other name is
  // unknown to it. An empty list negotiates nothing and leaves the protocol empty.
  const std::vector<Row> rows = {{{"superchat", "chat"}, "superchat"}, {{"other", "chat"}, "chat"}, {{}, ""}};
  for (const Row& row : rows) {
    WebSocketRecorder rec;
    auto* ws = new WebSocket();
    ws->addRef();
    ASSERT_TRUE(ws->init(rec, this->ws(), &row.offered));
    ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty(); }));
    EXPECT_EQ(rec.events[0], "open");
    EXPECT_EQ(ws->getProtocol(), row.chosen);
    ws->close();
    ASSERT_TRUE(pumpUntil([&] { return rec.closed; }));
    ws->release();
  }
}

TEST_F(WebSocketTest, WssTrustFollowsTheAuthoritySetting) {
  if (peers->port("wss") == 0) GTEST_SKIP() << "no TLS peer";
  {
    // The authority file is a static setting shared by the whole process, so the untrusted half
    // sets it explicitly and does not depend on which test ran before.
    foundation::TrustSettings::setAdditionalCAFile("");
    WebSocketRecorder rec;
    auto* ws = new WebSocket();
    ws->addRef();
    ASSERT_TRUE(ws->init(rec, wss()));
    ASSERT_TRUE(pumpUntil([&] { return rec.closed; }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 2", "close"}));
    ws->release();
  }
  // The same peer is accepted once the test authority is set, which shows the setting is taken up
  // by connections made after it changes.
  foundation::TrustSettings::setAdditionalCAFile(qn::test::TestCertificates::get().caCert);
  WebSocketRecorder rec;
  auto* ws = new WebSocket();
  ws->addRef();
  ASSERT_TRUE(ws->init(rec, wss()));
  ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty(); }));
  ASSERT_EQ(rec.events[0], "open");
  ws->send("over tls");
  ASSERT_TRUE(pumpUntil([&] { return rec.texts.size() == 1; }));
  EXPECT_EQ(rec.texts[0], "over tls");
  ws->release();
}

TEST_F(WebSocketTest, ReleaseWhileOpenEndsTheConnectionSilently) {
  WebSocketRecorder rec;
  // The count is compared with its value at the start and not with zero, so instances held
  // elsewhere do not matter.
  const size_t before = WebSocket::liveInstanceCount();
  auto* ws = new WebSocket();
  ws->addRef();
  EXPECT_EQ(WebSocket::liveInstanceCount(), before + 1);
  ASSERT_TRUE(ws->init(rec, this->ws()));
  ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty(); }));
  ws->send("in flight");
  ws->release();
  // The count falls back at once, without pumping: release destroys the object even though the
  // connection was open and an echo was under way.
  EXPECT_EQ(WebSocket::liveInstanceCount(), before);
  // The echo of "in flight" and the close both arrive after the release: neither reaches the delegate.
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"open"}));
}

}  // namespace
