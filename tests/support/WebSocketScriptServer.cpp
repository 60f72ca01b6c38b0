/*
 * Plays one side of a WebSocket conversation on a background thread, so a client under test meets
 * a peer that sends exactly the bytes it was given. The constructor opens the listening socket and
 * starts run(), which accepts one connection, stores the request head, sends the scripted answer
 * and bytes, drains what the client sends and closes. The thread and the accessors share the
 * request and the end state under _mutex, while _stop is an atomic flag that the waiting loops
 * check between short polls. Nothing waits forever, because the waits for a connection, a head, a
 * client frame and the linger have deadlines.
 */
#include "support/WebSocketScriptServer.h"
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

namespace qn {
namespace test {

// The port is stored before the thread starts, so port() and url() need no lock. When listening
// fails no thread starts and port() stays 0.
WebSocketScriptServer::WebSocketScriptServer(Script script) : _script(std::move(script)) {
  uint16_t port = 0;
  _listen = listenOnLoopback(port, 4);
  if (_listen < 0) return;
  _port = port;
  _thread = std::thread([this] { run(); });
}

// The join comes before the close because run() may still be polling _listen. The flag is seen
// after one poll of at most 50 ms, so destruction does not wait for the longer deadlines.
WebSocketScriptServer::~WebSocketScriptServer() {
  _stop = true;
  if (_thread.joinable()) _thread.join();
  if (_listen >= 0) ::close(_listen);
}

std::string WebSocketScriptServer::request() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _request;
}

bool WebSocketScriptServer::ended() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ended;
}

std::chrono::steady_clock::time_point WebSocketScriptServer::endedAt() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _endedAt;
}

std::string WebSocketScriptServer::standardHead(const std::string& extraHeaders) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: {accept}\r\n" +
         extraHeaders + "\r\n";
}

// The second byte has its top bit clear, which marks the frame unmasked, and longer lengths follow
// in network byte order. A payload of 300 bytes gives 126, 0x01, 0x2C; one of 125 bytes gives just
// 125.
std::string WebSocketScriptServer::frame(uint8_t firstByte, const std::string& payload) {
  std::string f(1, static_cast<char>(firstByte));
  const uint64_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n < 65536) {
    f += static_cast<char>(126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  return f + payload;
}

std::string WebSocketScriptServer::acceptFor(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[64];
  // The 20 digest bytes become 28 base64 characters and a terminating NUL, which fit in out; the
  // returned count leaves the NUL out.
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

namespace {

bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // into an error return, where SIGPIPE would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The value of a header in a request head (names compared without case); empty when absent.
std::string headerValue(const std::string& head, const std::string& name) {
  // The search starts at the first line break, which skips the request line. Since just the
  // header's own name is lowered, callers pass `name` in lower case.
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const size_t colon = head.find(':', at);
    const size_t end = head.find("\r\n", at);
    // A line without a colon would find the colon of a later line, so a colon past this line's end
    // means there is no header here.
    if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
    std::string key = head.substr(at, colon - at);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != name) continue;
    size_t v = colon + 1;
    while (v < end && head[v] == ' ') ++v;
    return head.substr(v, end - v);
  }
  return std::string();
}

}  // namespace

void WebSocketScriptServer::run() {
  int fd = -1;
  const auto acceptBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!_stop && fd < 0 && std::chrono::steady_clock::now() < acceptBy) {
    pollfd p{_listen, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (fd < 0) return;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string head;
  char buf[4096];
  const auto readBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!_stop && head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < readBy) {
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _request = head;
  }
  std::string answer = _script.head;
  const std::string accept = acceptFor(headerValue(head, "sec-websocket-key"));
  // The loop ends because base64 text holds no braces, so a replacement cannot bring the
  // placeholder back.
  for (size_t at; (at = answer.find("{accept}")) != std::string::npos;) answer.replace(at, 8, accept);
  bool sent = sendAll(fd, answer + _script.afterUpgrade);
  if (sent && _script.waitForClient) {
    const auto waitBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool came = false;
    while (!_stop && !came && std::chrono::steady_clock::now() < waitBy) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      if (::recv(fd, buf, sizeof(buf), 0) <= 0) break;
      came = true;
    }
    sent = came && sendAll(fd, _script.afterClientFrame);
  }
  if (sent) {
    // Read (and drop) what the client sends until it ends the connection or the linger runs out.
    const auto lingerBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(_script.lingerMs);
    while (!_stop && std::chrono::steady_clock::now() < lingerBy) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      if (::recv(fd, buf, sizeof(buf), 0) <= 0) break;
    }
  }
  ::close(fd);
  // The end is recorded after the close, so a test that sees ended() true knows the socket is
  // already closed. When no client connected, run() has returned earlier and ended() stays false.
  std::lock_guard<std::mutex> lock(_mutex);
  _ended = true;
  _endedAt = std::chrono::steady_clock::now();
}

}  // namespace test
}  // namespace qn
