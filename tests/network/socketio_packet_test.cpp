// Socket.IO packets of both generations, handshake replies, and incoming frames fed to a connection by
// hand (no transport: what it would send is dropped), read through a recording delegate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/SocketIO.h"
#include "support/LogCapture.h"

using qn::network::SIOClient;
using qn::network::SIOClientImpl;
using qn::network::SocketIO;
using qn::network::SocketIOPacket;
using V = qn::network::SocketIOPacket::ProtocolVersion;

namespace {

// One packet to build and the text it must encode to. The name, the arguments and the expected
// text are std::string because some rows carry zero bytes, which a char pointer would cut off. The
// encoding test feeds type, endpoint, name and arguments to a fresh packet in that order.
struct PacketRow {
  V version;
  const char* type;
  const char* endpoint;
  std::string name;
  std::vector<std::string> args;
  std::string expected;
};

TEST(SocketIOPacketTest, EncodesBothGenerations) {
  // The older form is type, id, endpoint and data divided by colons, with the id left empty. The
  // newer one is a number, then the endpoint and a comma, then a JSON array that starts with the
  // event name: "news" with "x" on "/chat" gives 42, then /chat, and then ["news","x"]. In both,
  // the endpoint "/" is the default and is left out. An empty argument is still an argument and is
  // written as "".
  const std::vector<PacketRow> rows = {
      {V::V09x, "connect", "/chat", "", {}, "1::/chat:"},
      {V::V09x, "connect", "/", "", {}, "1:::"},
      {V::V09x, "heartbeat", "", "", {}, "2:::"},
      {V::V09x, "message", "/", "", {"hi"}, "3:::hi"},
      {V::V09x, "message", "/chat", "", {"hi"}, "3::/chat:hi"},
      {V::V09x, "event", "", "news", {"x"}, R"(5:::{"name":"news","args":["x"]})"},
      {V::V09x, "event", "/chat", "news", {"x"}, R"(5::/chat:{"name":"news","args":["x"]})"},
      {V::V09x, "event", "", "news", {""}, R"(5:::{"name":"news","args":[""]})"},
      {V::V10x, "connect", "/chat", "", {}, "40/chat,"},
      {V::V10x, "connect", "/", "", {}, "40"},
      {V::V10x, "heartbeat", "", "", {}, "2"},
      {V::V10x, "event", "", "news", {"x"}, R"(42["news","x"])"},
      {V::V10x, "event", "/chat", "news", {"x"}, R"(42/chat,["news","x"])"},
      {V::V10x, "event", "", "news", {""}, R"(42["news",""])"},
      {V::V10x, "disconnect", "/chat", "", {}, "41"},
      // Escapes: quotation mark, backslash, line feed, other control bytes; "/" and UTF-8 unchanged.
      {V::V10x, "event", "", "e", {"a\"b\\c\nd\x01" "e/\xC3\xA9\t"}, "42[\"e\",\"a\\\"b\\\\c\\nd\\u0001e/\xC3\xA9\\t\"]"},
      {V::V10x, "event", "", "e", {"\x1f"}, R"(42["e","\u001F"])"},
      // Zero characters are escaped, never an end of the text.
      {V::V10x, "event", "", std::string("na\0me", 5), {std::string("ar\0g", 4)}, R"(42["na\u0000me","ar\u0000g"])"},
      {V::V09x, "event", "", "n", {std::string("x\0y", 3)}, R"(5:::{"name":"n","args":["x\u0000y"]})"},
  };
  for (const PacketRow& row : rows) {
    auto packet = SocketIOPacket::create(row.type, row.version);
    packet->setEndpoint(row.endpoint);
    packet->setEvent(row.name);
    for (const auto& a : row.args) packet->addData(a);
    EXPECT_EQ(packet->encode(), row.expected) << row.type << " " << row.endpoint;
  }
}

// In the newer generation, codes from 40 up are the transport's message type 4 followed by the
// Socket.IO type, so "error" is 4 and 4. Transport packets such as "heartbeat" and "pong" stay
// single digits.
TEST(SocketIOPacketTest, TypeCodes) {
  struct Row {
    V version;
    const char* type;
    int code;
  };
  const Row rows[] = {{V::V09x, "disconnect", 0}, {V::V09x, "noop", 8},      {V::V10x, "connect", 40},
                      {V::V10x, "error", 44},     {V::V10x, "binaryack", 46}, {V::V10x, "heartbeat", 2},
                      {V::V10x, "upgrade", 5},    {V::V10x, "pong", 3}};
  for (const Row& r : rows) EXPECT_EQ(SocketIOPacket::create(r.type, r.version)->getTypeCode(), r.code) << r.type;
}

TEST(SocketIOHandshakeTest, RepliesOfBothGenerations) {
  std::string sid;
  int ms = -1;
  // The newer reply may have a length prefix before its JSON, as "96:0" here, or none, as in the
  // next call. The interval is reported in milliseconds.
  ASSERT_TRUE(SIOClientImpl::parseHandshakeV10x(
      R"(96:0{"sid":"abc123","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":5000})", &sid, &ms));
  EXPECT_EQ(sid, "abc123");
  EXPECT_EQ(ms, 25000);
  ASSERT_TRUE(SIOClientImpl::parseHandshakeV10x(R"({"sid":"s","upgrades":[],"pingInterval":300})", &sid, &ms));
  EXPECT_EQ(ms, 300);
  // Malformed replies fail without reading outside the text.
  for (const char* bad : {"{", "{}", "{\"sid\"", "{:,", "{\"a\":\"b\",", "{\"a\":\"b\",\"c\"", "x{\"\":", "{,:"}) {
    // Recognizable values go in before each malformed reply, to show that a failed parse leaves
    // both outputs as they were.
    sid = "keep";
    ms = 7;
    EXPECT_FALSE(SIOClientImpl::parseHandshakeV10x(bad, &sid, &ms)) << bad;
    EXPECT_EQ(sid, "keep") << bad;
    EXPECT_EQ(ms, 7) << bad;
  }
  int seconds = -1;
  // The older reply is a colon-separated list whose second field is the heartbeat in seconds; 15
  // is taken and the 60 after it is not.
  ASSERT_TRUE(SIOClientImpl::parseHandshakeV09x("sid9:15:60:websocket", &sid, &seconds));
  EXPECT_EQ(sid, "sid9");
  EXPECT_EQ(seconds, 15);
  // A reply without any colon is still accepted, but gives an empty session id and a period of 0,
  // so a true result does not promise a usable id.
  ASSERT_TRUE(SIOClientImpl::parseHandshakeV09x("lonely", &sid, &seconds));
  EXPECT_EQ(sid, "");
  EXPECT_EQ(seconds, 0);
}

// Records what reaches the endpoint clients.
struct Recorder : SocketIO::SIODelegate {
  std::vector<std::string> events;
  std::vector<std::string> messages;
  // Each entry starts with or contains the client's path, so one recorder can serve both clients
  // and still show which of them was called.
  void onClose(SIOClient* client) override { events.push_back("close " + client->getPath()); }
  void onError(SIOClient* client, const std::string& data) override {
    events.push_back("error " + client->getPath() + " " + data);
  }
  // Kept apart from `events`, because one frame can reach both callbacks and the tables compare
  // the events alone.
  void onMessage(SIOClient* client, const std::string& data) override {
    messages.push_back(client->getPath() + " " + data);
  }
  void fireEventToScript(SIOClient* client, const std::string& name, const std::string& data) override {
    events.push_back(client->getPath() + " " + name + " " + data);
  }
};

// A connection with two clients, "/" and "/chat", that was never opened; frames go straight into
// onMessage. A new one is made for each table row, because a disconnect frame changes the client
// table. The clients are held by the table, so a test that keeps using one after its disconnect
// must add a reference.
struct FrameFixture {
  explicit FrameFixture(V version) {
    impl = SIOClientImpl::create(qn::network::Uri::parse("http://127.0.0.1:1"), "");
    impl->setVersion(version);
    root = new SIOClient("/", impl, rec);
    chat = new SIOClient("/chat", impl, rec);
    impl->addClient("/", root);
    impl->addClient("/chat", chat);
  }
  void feed(const std::string& frame) {
    // The copy provides a writable buffer that lives until onMessage returns. The length is passed
    // separately, so a zero byte inside a frame is delivered too.
    std::string copy = frame;
    qn::network::WebSocket::Data d;
    d.bytes = copy.data();
    d.len = static_cast<uint32_t>(frame.size());
    impl->onMessage(nullptr, d);
  }
  // Runs before the members are destroyed, so the recorder is still alive if releasing the
  // connection calls back into it.
  ~FrameFixture() { impl->release(); }
  Recorder rec;
  SIOClientImpl* impl;
  SIOClient* root;
  SIOClient* chat;
};

TEST(SocketIOFrameTest, Version1Frames) {
  struct Row {
    std::string frame;
    std::vector<std::string> events;
  };
  // Expected entries are path, event name and data, so "/ connect " ends in a blank because its
  // data is empty. The comma after an endpoint is optional. Cut-off "42" frames stay silent, while
  // a frame without a type is an error for both clients. The length 8 in the row with the zero
  // byte stops after the second quotation mark, so that frame also lacks its closing bracket.
  const std::vector<Row> rows = {
      {"40", {"/ connect "}},
      {"40/chat", {"/chat connect "}},
      {"40/chat,", {"/chat connect "}},
      {"41/chat,", {"/chat disconnect "}},
      {R"(42["news",{"a":1}])", {R"(/ news {"a":1})"}},
      {R"(42/chat,["news","x"])", {R"(/chat news "x")"}},
      {R"(42["only"])", {"/ only "}},
      {"44oops", {"/ error oops"}},
      {"2probe", {}},
      {"3probe", {}},
      {"3", {}},
      {"6", {}},
      // A frame without a packet type does not parse: every client hears it as an error (in path order).
      {"x", {"/ error Malformed packet: x", "/chat error Malformed packet: x"}},
      {"", {}},
      {"4", {}},
      {"42", {}},
      {"42[", {}},
      {"42[\"", {}},
      {"42/chat", {}},
      {"42[no quotes]", {}},
      {std::string("42[\"a\0b\"]", 8), {}},
      {"49", {}},
      {"9", {}},
  };
  for (const Row& row : rows) {
    FrameFixture f(V::V10x);
    f.feed(row.frame);
    EXPECT_EQ(f.rec.events, row.events) << row.frame;
  }
  FrameFixture f(V::V10x);
  f.feed("40/chat");
  // A connect frame marks just the client of its own endpoint as connected.
  EXPECT_TRUE(f.chat->isConnected());
  EXPECT_FALSE(f.root->isConnected());
  f.feed(R"(42["news",{"a":1}])");
  // The event reaches the client twice, as a named event and as a message holding the data alone.
  // The count of one also shows that the connect frame before it produced no message.
  ASSERT_EQ(f.rec.messages.size(), 1U);
  EXPECT_EQ(f.rec.messages[0], R"(/ {"a":1})");
  // Leaving /chat while "/" remains: the client is dropped from the table and still hears "disconnect".
  f.chat->addRef();
  f.feed("41/chat");
  EXPECT_EQ(f.rec.events.back(), "/chat disconnect ");
  EXPECT_EQ(f.impl->getClient("/chat"), nullptr);
  f.chat->release();
}

TEST(SocketIOFrameTest, Version09Frames) {
  struct Row {
    std::string frame;
    std::vector<std::string> events;
  };
  // The arguments are handed on without their brackets, so ["x","y"] arrives as "x","y". Unlike
  // the newer generation, a connect on "/chat" passes the endpoint as data. An event whose name
  // cannot be read is still fired, with an empty name, and a frame for an endpoint without a
  // client is dropped.
  const std::vector<Row> rows = {
      {"1::", {"/ connect "}},
      {"1::/chat", {"/chat connect /chat"}},
      {"3:::hi", {"/ message hi"}},
      {"4:::{\"a\":1}", {"/ json {\"a\":1}"}},
      {R"(5:::{"name":"news","args":[{"a":1}]})", {R"(/ news {"a":1})"}},
      {R"(5::/chat:{"name":"news","args":["x","y"]})", {R"(/chat news "x","y")"}},
      {"7:::boom", {"/ error boom"}},
      {"2::", {}},
      {"8::", {}},
      {"5:::", {"/  "}},
      {"5:::{\"name\"", {"/  {\"name\""}},
      {"5:::{\"n\":,", {"/  {\"n\":,"}},
      {"5:::{:\"abc\",", {"/ abc "}},
      {"3::/nobody:hi", {}},
      {"", {}},
      {"9:::x", {}},
      // Once read as control 0, the server's disconnect: now an error, and no disconnect.
      {"::::::", {"/ error Malformed packet: ::::::", "/chat error Malformed packet: ::::::"}},
  };
  for (const Row& row : rows) {
    FrameFixture f(V::V09x);
    f.feed(row.frame);
    EXPECT_EQ(f.rec.events, row.events) << row.frame;
  }
  FrameFixture f(V::V09x);
  f.feed("3:::hi");
  ASSERT_EQ(f.rec.messages.size(), 1U);
  EXPECT_EQ(f.rec.messages[0], "/ hi");
  // Without this reference the disconnect would free the client, since leaving the table drops the
  // reference held there.
  f.chat->addRef();
  f.feed("0::/chat");
  EXPECT_EQ(f.rec.events.back(), "/chat disconnect /chat");
  EXPECT_EQ(f.impl->getClient("/chat"), nullptr);
  f.chat->release();
}

TEST(SocketIOFrameTest, PayloadLinesAreDebugOnly) {
  // Capturing down to DEBUG is needed for the payload line to be seen at all.
  qn::test::LogCapture log{qn::test::LogCapture::downTo(qn::LogLevel::DEBUG)};
  FrameFixture f(V::V10x);
  f.feed(R"(42["secret","token-123"])");
  for (const auto& line : log.entries()) {
    if (line.text.find("token-123") != std::string::npos) {
      EXPECT_EQ(line.level, qn::LogLevel::DEBUG) << line.text;
    }
  }
  // The loop above would also pass if the payload were not logged anywhere; this makes sure there
  // was a line to judge.
  EXPECT_TRUE(log.contains("token-123"));
}

TEST(SocketIOHeartbeatTest, PeriodsComeFromMillisecondsWithAFloor) {
  // 0.9 of the ping interval, never below 0.1 s: a sub-second interval never makes a zero-period timer.
  struct Row {
    int ms;
    float period;
  };
  // 25000 ms gives 22.5 s. For 999 ms the product is 899.1 ms and 0.899 s is expected, so the
  // fraction of a millisecond is dropped. 100 ms would give 0.09 s and is raised to the floor of
  // 0.1, as are 1 and 0.
  const Row rows[] = {{25000, 22.5F}, {1000, 0.9F}, {500, 0.45F}, {999, 0.899F}, {100, 0.1F}, {1, 0.1F}, {0, 0.1F}};
  for (const Row& r : rows) EXPECT_FLOAT_EQ(SIOClientImpl::heartbeatPeriod(r.ms), r.period) << r.ms;
}

}  // namespace
