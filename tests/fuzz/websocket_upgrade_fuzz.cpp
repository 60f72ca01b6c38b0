// WebSocket upgrade replies and frames from a server, through the real host client against a scripted
// peer on 127.0.0.1 (tests/support/WebSocketScriptServer.h). The input gives the reply head ("{accept}"
// stands for the right accept value), the bytes after it (sent with the head, or once the client's first
// frame came), the sub-protocols offered and when the client closes. Properties: every connection ends
// with exactly one terminal event (onClose or onFail) and nothing after it, and not long after the peer
// hung up; messages come only after onOpen; an open connection's sub-protocol is one of those offered (or
// none); the state ends CLOSED.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "support/WebSocketScriptServer.h"
#include "websocket/WebSocketClient.h"

using qn::host::WebSocketClient;
using qn::test::WebSocketScriptServer;

namespace {

std::mutex gMutex;
std::condition_variable gCame;
std::deque<std::function<void()>> gQueue;

// Runs what came, first waiting (up to the bound) for something to come. Deliveries run as soon as they
// come, as on a main thread with nothing else to do: a close from a callback then races the I/O thread.
void runDeliveries(std::chrono::milliseconds bound) {
  std::deque<std::function<void()>> now;
  {
    std::unique_lock<std::mutex> lock(gMutex);
    gCame.wait_for(lock, bound, [] { return !gQueue.empty(); });
    now.swap(gQueue);
  }
  for (auto& f : now) f();
}

}  // namespace

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  WebSocketClient::setDeliveryQueue([](std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(gMutex);
      gQueue.push_back(std::move(f));
    }
    gCame.notify_one();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  std::vector<std::string> offered;
  for (int i = 0; i < (mode & 3); ++i) offered.push_back("p" + std::to_string(i));
  const int closeAfter = (mode >> 2) & 3;  // close on open (0), after 1 or 2 messages, or never (3)
  WebSocketScriptServer::Script script;
  script.lingerMs = 20 * ((mode >> 4) & 3);
  const std::string head = in.text(512);
  script.head = (mode & 0x40) ? head : WebSocketScriptServer::standardHead(head.empty() ? "" : head + "\r\n");
  if (mode & 0x80) {
    script.waitForClient = true;
    script.afterClientFrame = in.rest();
  } else {
    script.afterUpgrade = in.rest();
  }
  WebSocketScriptServer server(script);
  if (server.port() == 0) return 0;

  bool opened = false;
  int terminal = 0;
  int messages = 0;
  bool afterTerminal = false;
  auto client = WebSocketClient::create(server.url(), offered, false);
  std::weak_ptr<WebSocketClient> weak = client;
  auto maybeClose = [&] {
    if (closeAfter != 3 && messages >= closeAfter) {
      if (auto c = weak.lock()) c->close(1000, "done");
    }
  };
  WebSocketClient::Callbacks cb;
  cb.onOpen = [&] {
    afterTerminal = afterTerminal || terminal > 0;
    qn::fuzz::check(!opened, "ws: opened twice");
    opened = true;
    if (auto c = weak.lock()) {
      const std::string& p = c->protocol();
      qn::fuzz::check(p.empty() || std::find(offered.begin(), offered.end(), p) != offered.end(),
                      "ws: a sub-protocol that was not offered", p);
    }
    maybeClose();
  };
  auto message = [&] {
    afterTerminal = afterTerminal || terminal > 0;
    qn::fuzz::check(opened, "ws: a message before onOpen");
    ++messages;
    maybeClose();
  };
  cb.onText = [&](const std::string&) { message(); };
  cb.onBinary = [&](const std::vector<char>&) { message(); };
  std::chrono::steady_clock::time_point endedAt;
  cb.onFail = [&](const std::string&) {
    ++terminal;
    endedAt = std::chrono::steady_clock::now();
  };
  cb.onClose = [&](int, const std::string&, bool, bool) {
    ++terminal;
    endedAt = std::chrono::steady_clock::now();
  };
  client->setCallbacks(cb);
  client->open();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (terminal == 0 && std::chrono::steady_clock::now() < until) runDeliveries(std::chrono::milliseconds(50));
  qn::fuzz::check(terminal > 0, "ws: no terminal event within 8 s");
  // A peer that hung up has said all it will: no waiting out the closing handshake's bound (3 s) after it.
  if (server.ended() && endedAt > server.endedAt()) {
    qn::fuzz::check(endedAt - server.endedAt() < std::chrono::seconds(2), "ws: ended long after the peer hung up");
  }
  // Anything still on its way arrives now.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < settle) runDeliveries(std::chrono::milliseconds(5));
  qn::fuzz::check(terminal == 1, "ws: more than one terminal event");
  qn::fuzz::check(!afterTerminal, "ws: an event after the terminal one");
  qn::fuzz::check(client->readyState() == WebSocketClient::CLOSED, "ws: the state did not end CLOSED");
  client->invalidate();
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const auto frame = WebSocketScriptServer::frame;
  // mode, head text (up to a zero byte), then the bytes after the head (mode 0x80: after the client's
  // first frame).
  qn::fuzz::writeSeed(dir, "echo", std::string("\x0D") + std::string(1, '\0') + frame(0x81, "hello") + frame(0x88, "\x03\xE8"));
  qn::fuzz::writeSeed(dir, "race", std::string(1, '\0') + std::string(1, '\0') + frame(0x01, "frag") +
                                       frame(0x00, "ment") + frame(0xC1, "reserved") + frame(0x80, "end"));
  qn::fuzz::writeSeed(dir, "protocol", std::string("\x01") + "Sec-WebSocket-Protocol: other" + std::string(1, '\0'));
  qn::fuzz::writeSeed(dir, "raw-head",
                      std::string("\x4C") + "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                            "Sec-WebSocket-Accept: {accept}\r\n\r\n" + std::string(1, '\0') +
                          frame(0x82, std::string(300, 'b')));
  qn::fuzz::writeSeed(dir, "answer-close", std::string("\x80") + std::string(1, '\0') + frame(0x81, "late"));
}
