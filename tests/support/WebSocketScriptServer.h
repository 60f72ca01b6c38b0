#pragma once
// A loopback WebSocket peer that plays a script, for the client's tests and fuzz target: it reads the
// upgrade request, answers with the given head ("{accept}" stands for the Sec-WebSocket-Accept value the
// request's key asks for), writes the given bytes (frames made with frame()), reads what the client sends
// until the client ends the connection or the linger runs out, and ends the connection. One connection
// per server; 127.0.0.1 only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qn {
namespace test {

class WebSocketScriptServer {
 public:
  struct Script {
    std::string head = standardHead();
    std::string afterUpgrade;  // raw bytes sent right after the head
    // With waitForClient, the server waits for the client's first bytes after the upgrade (its first
    // frame), then sends afterClientFrame; the linger starts after that.
    bool waitForClient{false};
    std::string afterClientFrame;
    int lingerMs{500};  // how long to keep reading the client's frames before ending
  };
  explicit WebSocketScriptServer(Script script);
  ~WebSocketScriptServer();
  WebSocketScriptServer(const WebSocketScriptServer&) = delete;
  WebSocketScriptServer& operator=(const WebSocketScriptServer&) = delete;

  int port() const { return _port; }
  std::string url(const std::string& path = "/") const { return "ws://127.0.0.1:" + std::to_string(_port) + path; }
  // The upgrade request as the server read it (empty until it came).
  std::string request() const;
  // Whether the server has ended the connection, and when it did (steady clock).
  bool ended() const;
  std::chrono::steady_clock::time_point endedAt() const;

  // A 101 answer with the accept value and these extra header lines ("Name: value\r\n" each).
  static std::string standardHead(const std::string& extraHeaders = "");
  // An unmasked frame: first byte (FIN, RSV bits, opcode) and payload, with the length in the short,
  // 16-bit or 64-bit form the size needs.
  static std::string frame(uint8_t firstByte, const std::string& payload);
  // The Sec-WebSocket-Accept value for a key.
  static std::string acceptFor(const std::string& key);

 private:
  void run();
  Script _script;
  int _listen{-1};
  int _port{0};
  std::atomic<bool> _stop{false};
  mutable std::mutex _mutex;
  std::string _request;
  bool _ended{false};
  std::chrono::steady_clock::time_point _endedAt;
  std::thread _thread;
};

}  // namespace test
}  // namespace qn
