// The Socket.IO client against the real npm socket.io 4 server (revision-3 clients allowed, which this
// client's handshake is taken as), the 0.9 peer written on `ws` in tests/peers/server.js, and a raw 1.x
// peer that sends engine pings.
#include <gtest/gtest.h>

#include "NetworkPeerTest.h"
#include "network/SocketIO.h"
#include "support/LogCapture.h"

using qn::network::SIOClient;
using qn::network::SocketIO;

namespace {

struct SocketIORecorder : SocketIO::SIODelegate {
  std::vector<std::string> events;
  int closes{0};
  std::vector<std::string> errors;
  void onClose(SIOClient*) override { ++closes; }
  void onError(SIOClient*, const std::string& data) override { errors.push_back(data); }
  void fireEventToScript(SIOClient*, const std::string& name, const std::string& data) override {
    events.push_back(name + " " + data);
  }
  bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

class SocketIOTest : public NetworkPeerTest {
 protected:
  std::string sio(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(peers->port("sio")) + path; }
  std::string sio09(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(peers->port("sio09")) + path;
  }
  // connect, with the caller's reference the client gives back on close.
  SIOClient* connect(const std::string& url, SocketIORecorder& rec) {
    SIOClient* c = SocketIO::connect(url, rec);
    c->addRef();
    return c;
  }
};

TEST_F(SocketIOTest, Version1ConnectEmitAndDisconnect) {
  SocketIORecorder rec;
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};  // other threads log; the level is left alone
  SIOClient* c = connect(sio(), rec);
  c->addRef();  // kept past the close for the checks below
  ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
  EXPECT_TRUE(log.contains("SIOClientImpl::handshake() Socket.IO 1.x detected"));
  EXPECT_EQ(SocketIO::getInstance()->getSocketCount(), 1U);
  c->emit("echo", R"({"n":1,"s":"x"})");
  ASSERT_TRUE(pumpUntil([&] { return rec.has(R"(echo "{\"n\":1,\"s\":\"x\"}")"); })) << ::testing::PrintToString(rec.events);
  c->send("text");
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 0 && !rec.events.empty(); }));
  c->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 1; }));
  EXPECT_FALSE(c->isConnected());
  EXPECT_EQ(SocketIO::getInstance()->getSocketCount(), 0U);
  c->disconnect();  // a second disconnect does nothing
  c->release();
}

TEST_F(SocketIOTest, Version1EndpointsShareOneConnection) {
  SocketIORecorder rootRec;
  SocketIORecorder chatRec;
  SIOClient* root = connect(sio(), rootRec);
  ASSERT_TRUE(pumpUntil([&] { return root->isConnected(); }));
  SIOClient* chat = connect(sio("/chat"), chatRec);
  chat->addRef();
  ASSERT_TRUE(pumpUntil([&] { return chat->isConnected(); }));
  EXPECT_EQ(SocketIO::getInstance()->getSocketCount(), 1U);  // one connection per authority
  chat->emit("echo", "on chat");
  ASSERT_TRUE(pumpUntil([&] { return chatRec.has(R"(echo "on chat")"); }));
  EXPECT_FALSE(rootRec.has(R"(echo "on chat")"));
  // Leaving one of two endpoints: the other keeps working, and the one that left gets no close.
  chat->disconnect();
  root->emit("echo", "still here");
  ASSERT_TRUE(pumpUntil([&] { return rootRec.has(R"(echo "still here")"); }));
  EXPECT_EQ(chatRec.closes, 0);
  chat->release();
  chat->release();
  // Leaving the last one closes the connection.
  root->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return rootRec.closes == 1; }));
  EXPECT_EQ(SocketIO::getInstance()->getSocketCount(), 0U);
}

TEST_F(SocketIOTest, SendBeforeTheEndpointIsConfirmedIsAnError) {
  SocketIORecorder rec;
  SIOClient* c = connect(sio(), rec);
  c->emit("echo", "early");
  ASSERT_EQ(rec.errors.size(), 1U);
  EXPECT_EQ(rec.errors[0], "Client not yet connected");
  ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
  c->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 1; }));
}

TEST_F(SocketIOTest, HeartbeatsKeepAShortIntervalConnectionAlive) {
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};  // other threads log; the level is left alone
  SocketIORecorder rec;
  SIOClient* c = connect(sio(), rec);
  ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
  // The server's ping interval is 300 ms: heartbeats every 0.27 s, answered by the server's pongs.
  ASSERT_TRUE(pumpUntil([&] { return log.count("Heartbeat sent") >= 3 && log.count("Pong received") >= 2; }));
  c->emit("echo", "alive");
  ASSERT_TRUE(pumpUntil([&] { return rec.has(R"(echo "alive")"); }));
  c->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 1; }));
}

TEST_F(SocketIOTest, EnginePingsAreAnswered) {
  SocketIORecorder rec;
  SIOClient* c = connect("http://127.0.0.1:" + std::to_string(peers->port("ping")), rec);
  ASSERT_TRUE(pumpUntil([&] {
    return rec.has(R"(pong "3probe")") && rec.has(R"(pong "3")") && rec.has(R"(upgraded "5")");
  })) << ::testing::PrintToString(rec.events);
  EXPECT_TRUE(c->isConnected());
  c->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 1; }));
}

TEST_F(SocketIOTest, Version09ConnectEventsEndpoints) {
  SocketIORecorder rec;
  SocketIORecorder chatRec;
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};  // other threads log; the level is left alone
  SIOClient* c = connect(sio09(), rec);
  ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
  EXPECT_TRUE(log.contains("SIOClientImpl::handshake() Socket.IO 0.9.x detected"));
  c->emit("echo", R"({"k":[1,2]})");
  ASSERT_TRUE(pumpUntil([&] { return rec.has(R"(echo "{\"k\":[1,2]}")"); })) << ::testing::PrintToString(rec.events);
  c->send("hello 0.9");
  ASSERT_TRUE(pumpUntil([&] { return rec.has("message hello 0.9"); }));
  SIOClient* chat = connect(sio09("/chat"), chatRec);
  ASSERT_TRUE(pumpUntil([&] { return chat->isConnected(); }));
  chat->emit("echo", "x");
  ASSERT_TRUE(pumpUntil([&] { return chatRec.has(R"(echo "x")"); }));
  c->disconnect();  // the path "/" closes the whole connection
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 1 && chatRec.closes == 1; }));
}

TEST_F(SocketIOTest, HandshakeFailureOnA404) {
  SocketIORecorder rec;
  SIOClient* c = connect(ws(), rec);  // the echo server answers the handshake with 404
  ASSERT_TRUE(pumpUntil([&] { return rec.closes == 1; }));
  ASSERT_EQ(rec.errors.size(), 1U);
  EXPECT_EQ(rec.errors[0], "");
  (void)c;
  EXPECT_EQ(SocketIO::getInstance()->getSocketCount(), 0U);
}

TEST_F(SocketIOTest, TwoConnectsBeforeOpenMakeTwoConnections) {
  SocketIORecorder a;
  SocketIORecorder b;
  SIOClient* ca = connect(sio(), a);
  SIOClient* cb = connect(sio("/chat"), b);
  ASSERT_TRUE(pumpUntil([&] { return ca->isConnected() && cb->isConnected(); }));
  // Both opened; the registry keeps the one that opened last.
  EXPECT_EQ(SocketIO::getInstance()->getSocketCount(), 1U);
  ca->disconnect();
  cb->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return a.closes == 1 && b.closes == 1; }));
}

}  // namespace
