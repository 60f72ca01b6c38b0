#pragma once
// The WebSocket client the engine's WebSocket drives (what a socket library gives an iOS game): ws and
// wss, sub-protocols, text and binary messages, close with code and reason, ready states. The network
// work runs on one I/O thread shared by all clients (Boost.Beast over Asio, OpenSSL for wss, kept in one
// source file); every callback is delivered on the main queue (qn::host::MainQueue), or on the delivery
// queue a test sets.
//
// TLS: the peer's certificate and name are always verified, against the system's authorities and those
// of foundation::TrustSettings; untrusted certificates are refused unless a client is made with
// allowsUntrustedSSLCertificates (the engine never does).
//
// The ready state a caller reads changes on the main thread, in step with the callbacks it has been
// given: CONNECTING until onOpen is delivered, CLOSING from close(), CLOSED once onClose or onFail is
// delivered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {
namespace host {

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
 public:
  enum ReadyState : int { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };

  struct Callbacks {
    std::function<void()> onOpen;
    // A connection that could not be made, broke, or was refused (handshake, TLS, a drop without a close
    // frame); the text describes why. No onClose follows from the client itself. Once close() was called, a
    // connection that ends without the peer's answer gives onClose 1006 (not clean) instead.
    std::function<void(const std::string& error)> onFail;
    std::function<void(const std::string& text)> onText;
    std::function<void(const std::vector<char>& data)> onBinary;
    // hasReason is false when the close frame carried no reason text.
    std::function<void(int code, const std::string& reason, bool hasReason, bool wasClean)> onClose;
  };

  using Queue = std::function<void(std::function<void()>)>;
  // Where callbacks run; empty: the main queue. Process-wide, set before clients are made (tests).
  static void setDeliveryQueue(Queue queue);

  // Null for a URL that is not ws:// or wss:// with a host.
  static std::shared_ptr<WebSocketClient> create(const std::string& url, const std::vector<std::string>& protocols,
                                                 bool allowsUntrustedSSLCertificates);
  ~WebSocketClient();

  // Main thread. Callbacks are set before open and read on the main thread at each delivery.
  void setCallbacks(Callbacks callbacks);
  void open();
  // False (nothing queued) unless the state is OPEN.
  bool sendText(const std::string& text);
  bool sendBinary(const void* data, size_t length);
  // Starts the closing handshake with the code (1000 when 0) and reason; when still connecting, abandons
  // the connection attempt (then onClose with 1006, not clean). Nothing in CLOSING or CLOSED.
  void close(int code = 1000, const std::string& reason = std::string());
  // No callback is delivered any more, and the connection is ended at once (with a close frame when
  // open). Main thread.
  void invalidate();

  ReadyState readyState() const { return _state; }
  // The sub-protocol the server chose; empty before open or when it chose none.
  const std::string& protocol() const { return _protocol; }
  const std::string& url() const { return _url; }

  struct Session;  // the Beast side

 private:
  WebSocketClient() = default;
  void deliver(std::function<void(WebSocketClient&)> event);

  std::string _url;
  std::vector<std::string> _protocols;
  bool _allowsUntrusted{false};
  Callbacks _callbacks;
  bool _invalidated{false};
  ReadyState _state{CONNECTING};
  std::string _protocol;
  std::shared_ptr<Session> _session;

  friend struct Session;
};

}  // namespace host
}  // namespace qn
