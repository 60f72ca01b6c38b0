// The Beast side of the WebSocket client: everything template-heavy stays in this file.
#include "websocket/WebSocketClient.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/TrustSettings.h"
#include "uikit/UIHost.h"

namespace qn {
namespace host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Close codes a peer may send end at 4999 (RFC 6455 7.4); the stream checks the ranges below that.
bool closeCodeAllowed(uint16_t code) { return code <= 4999; }

std::mutex gQueueMutex;
WebSocketClient::Queue gQueue;

void post(std::function<void()> work) {
  WebSocketClient::Queue queue;
  {
    std::lock_guard<std::mutex> lock(gQueueMutex);
    queue = gQueue;
  }
  if (queue) {
    queue(std::move(work));
  } else {
    MainQueue::async(std::move(work));
  }
}

// One I/O thread for every client, alive for the rest of the process.
struct IoThread {
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
};

asio::io_context& ioContext() {
  // Never destroyed: the thread runs until the process ends, and handlers may still be queued at exit.
  static IoThread* io = [] {
    auto* made = new IoThread();
    std::thread([made] { made->context.run(); }).detach();
    return made;
  }();
  return io->context;
}

struct ParsedUrl {
  bool secure{false};
  std::string host;
  std::string port;
  std::string target;
};

bool parseWsUrl(const std::string& url, ParsedUrl* out) {
  std::string rest;
  if (url.compare(0, 5, "ws://") == 0) {
    rest = url.substr(5);
  } else if (url.compare(0, 6, "wss://") == 0) {
    out->secure = true;
    rest = url.substr(6);
  } else {
    return false;
  }
  const size_t slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  out->target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (!out->target.empty() && out->target[0] != '/') out->target = "/" + out->target;
  const size_t hash = out->target.find('#');
  if (hash != std::string::npos) out->target.erase(hash);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    out->host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] == ':') out->port = after.substr(1);
  } else {
    const size_t colon = authority.rfind(':');
    out->host = authority.substr(0, colon);
    if (colon != std::string::npos) out->port = authority.substr(colon + 1);
  }
  if (out->host.empty()) return false;
  if (out->port.empty()) out->port = out->secure ? "443" : "80";
  for (char c : out->port) {
    if (c < '0' || c > '9') return false;
  }
  const long port = std::strtol(out->port.c_str(), nullptr, 10);
  return port > 0 && port <= 65535;
}

bool isIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

void WebSocketClient::setDeliveryQueue(Queue queue) {
  std::lock_guard<std::mutex> lock(gQueueMutex);
  gQueue = std::move(queue);
}

// Lives on the I/O thread once started; handlers keep it alive.
struct WebSocketClient::Session : std::enable_shared_from_this<WebSocketClient::Session> {
  using PlainStream = websocket::stream<beast::tcp_stream>;
  using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  struct Outgoing {
    enum Kind { TEXT, BINARY, CLOSE } kind;
    std::string bytes;
    int code{1000};
  };

  Session(std::weak_ptr<WebSocketClient> owner, ParsedUrl url, std::vector<std::string> protocols, bool untrusted)
      : owner(std::move(owner)), url(std::move(url)), protocols(std::move(protocols)), untrusted(untrusted),
        resolver(ioContext()) {}

  template <typename F>
  void withStream(F&& f) {
    if (tls) {
      f(*tls);
    } else if (plain) {
      f(*plain);
    }
  }

  // Hands an event to the client, on its delivery queue; nothing after the terminal event.
  void emit(std::function<void(WebSocketClient&)> event, bool terminal) {
    if (ended) return;
    if (terminal) ended = true;
    if (auto client = owner.lock()) client->deliver(std::move(event));
  }
  void fail(const std::string& why) {
    emit([why](WebSocketClient& c) {
      c._state = CLOSED;
      auto cb = c._callbacks.onFail;  // a copy: the callback may invalidate the client
      if (cb) cb(why);
    }, true);
    shutdown();
  }
  void closed(int code, const std::string& reason, bool hasReason, bool clean) {
    emit([code, reason, hasReason, clean](WebSocketClient& c) {
      c._state = CLOSED;
      auto cb = c._callbacks.onClose;
      if (cb) cb(code, reason, hasReason, clean);
    }, true);
    shutdown();
  }
  void shutdown() {
    beast::error_code ec;
    resolver.cancel();
    if (closeTimer) closeTimer->cancel();
    if (hangUpTimer) hangUpTimer->cancel();
    if (tls) beast::get_lowest_layer(*tls).socket().close(ec);
    if (plain) beast::get_lowest_layer(*plain).socket().close(ec);
  }

  void start() {
    if (url.secure) {
      sslContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      if (untrusted) {
        sslContext->set_verify_mode(asio::ssl::verify_none);
      } else {
        sslContext->set_verify_mode(asio::ssl::verify_peer);
        sslContext->set_default_verify_paths();
        foundation::TrustSettings::addAdditionalAuthorities(SSL_CTX_get_cert_store(sslContext->native_handle()));
      }
      tls = std::make_unique<TlsStream>(ioContext(), *sslContext);
    } else {
      plain = std::make_unique<PlainStream>(ioContext());
    }
    auto self = shared_from_this();
    resolver.async_resolve(url.host, url.port, [self](beast::error_code ec, tcp::resolver::results_type results) {
      if (self->abandoned) return;
      if (ec) return self->fail("resolve: " + ec.message());
      self->withStream([&](auto& ws) {
        beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
        beast::get_lowest_layer(ws).async_connect(
            results, [self](beast::error_code cec, const tcp::endpoint&) { self->onConnected(cec); });
      });
    });
  }

  void onConnected(beast::error_code ec) {
    if (abandoned) return;
    if (ec) return fail("connect: " + ec.message());
    // Messages go out at once: without this a message's last segment waits for the peer's delayed ack.
    withStream([](auto& ws) {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
    });
    auto self = shared_from_this();
    if (tls) {
      SSL* ssl = tls->next_layer().native_handle();
      if (!isIpAddress(url.host)) SSL_set_tlsext_host_name(ssl, url.host.c_str());
      if (!untrusted) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (isIpAddress(url.host)) {
          X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
        } else {
          X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0);
        }
      }
      tls->next_layer().async_handshake(asio::ssl::stream_base::client, [self](beast::error_code hec) {
        if (self->abandoned) return;
        if (hec) return self->fail("TLS: " + hec.message());
        self->upgrade();
      });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    auto self = shared_from_this();
    withStream([&](auto& ws) {
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      std::string offered;
      for (const auto& p : protocols) offered += (offered.empty() ? "" : ", ") + p;
      ws.set_option(websocket::stream_base::decorator([offered](websocket::request_type& req) {
        req.set(beast::http::field::user_agent, "quarn WebSocket");
        if (!offered.empty()) req.set(beast::http::field::sec_websocket_protocol, offered);
      }));
      const bool defaultPort = (url.secure && url.port == "443") || (!url.secure && url.port == "80");
      std::string hostHeader = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
      if (!defaultPort) hostHeader += ":" + url.port;
      ws.async_handshake(response, hostHeader, url.target, [self](beast::error_code ec) { self->onUpgraded(ec); });
    });
  }

  void onUpgraded(beast::error_code ec) {
    if (abandoned) return;
    if (ec) return fail("handshake: " + ec.message());
    // The server may only choose one of the sub-protocols offered, and none when none was (RFC 6455 4.1).
    std::string chosen;
    auto header = response.find(beast::http::field::sec_websocket_protocol);
    if (header != response.end()) {
      chosen = std::string(header->value());
      if (std::find(protocols.begin(), protocols.end(), chosen) == protocols.end()) {
        return fail("handshake: the server chose the sub-protocol \"" + chosen + "\", which was not offered");
      }
    }
    open = true;
    emit([chosen](WebSocketClient& c) {
      c._protocol = chosen;
      if (c._state == CONNECTING) c._state = OPEN;
      auto cb = c._callbacks.onOpen;
      if (cb) cb();
    }, false);
    read();
    flush();
  }

  void read() {
    auto self = shared_from_this();
    withStream([&](auto& ws) {
      // A message is gathered from reads of a fixed size into the buffer: beast's whole-message read sizes
      // each read from the frame header, which a closing handshake draining the peer's frames leaves at a
      // final frame with nothing remaining (an assertion in its debug builds, a zero-sized read otherwise).
      ws.async_read_some(buffer.prepare(kReadChunk),
                         [self](beast::error_code ec, size_t n) { self->onRead(ec, n); });
    });
  }

  void onRead(beast::error_code ec, size_t bytesRead) {
    if (ec) {
      if (abandoned) return shutdown();
      if (ec == websocket::error::closed) {
        websocket::close_reason reason;
        withStream([&](auto& ws) { reason = ws.reason(); });
        // The stream refuses the codes no peer may send, all but those past 4999 (RFC 6455 7.4.2):
        // these fail the connection as the others do.
        if (!closeCodeAllowed(reason.code)) {
          return fail("read: " + beast::error_code(websocket::error::bad_close_code).message());
        }
        const std::string text(reason.reason.data(), reason.reason.size());
        return closed(reason.code, text, !text.empty(), true);
      }
      if (closeRequested) {
        // Our own closing handshake took the reading over and reports the outcome when it completes.
        if (ec == asio::error::operation_aborted) return;
        // The connection broke while closing: the close the owner asked for, not answered.
        return closed(1006, "", false, false);
      }
      return fail("read: " + ec.message());
    }
    buffer.commit(bytesRead);
    bool text = false;
    bool whole = false;
    withStream([&](auto& ws) {
      text = ws.got_text();
      whole = ws.is_message_done();
    });
    if (!whole) return read();
    const auto data = buffer.data();
    const char* bytes = static_cast<const char*>(data.data());
    if (text) {
      std::string message(bytes, data.size());
      emit([message](WebSocketClient& c) {
        auto cb = c._callbacks.onText;
        if (cb) cb(message);
      }, false);
    } else {
      std::vector<char> message(bytes, bytes + data.size());
      emit([message](WebSocketClient& c) {
        auto cb = c._callbacks.onBinary;
        if (cb) cb(message);
      }, false);
    }
    buffer.consume(buffer.size());
    read();
  }

  void enqueue(Outgoing out) {
    if (ended || closeQueued) return;
    if (out.kind == Outgoing::CLOSE) closeQueued = true;
    queue.push_back(std::move(out));
    if (open) flush();
  }

  void flush() {
    if (writing || queue.empty() || ended) return;
    writing = true;
    auto self = shared_from_this();
    Outgoing& front = queue.front();
    withStream([&](auto& ws) {
      if (front.kind == Outgoing::CLOSE) {
        websocket::close_reason reason(static_cast<websocket::close_code>(front.code));
        reason.reason = front.bytes.substr(0, 123);  // the most a close frame carries
        // The closing handshake and the read loop can wait on each other inside the stream when the
        // peer breaks the protocol and hangs up meanwhile; neither then completes. The connection ends
        // at this bound whatever the stream does, with its one terminal event.
        closeTimer = std::make_unique<asio::steady_timer>(ioContext());
        closeTimer->expires_after(kClosingHandshakeBound);
        closeTimer->async_wait([self](beast::error_code tec) {
          if (tec) return;
          // An abandoned connection is ended (reported) already; its socket still has to go.
          if (self->abandoned) return self->shutdown();
          if (self->ended) return;
          self->closed(1006, "", false, false);
        });
        watchHangUp();
        ws.async_close(reason, [self](beast::error_code ec) {
          self->writing = false;
          self->queue.clear();
          if (self->abandoned) return self->shutdown();
          if (ec) return self->closed(1006, "", false, false);
          // The peer answered our close frame: a clean close with the peer's code and reason.
          websocket::close_reason answer;
          self->withStream([&](auto& s) { answer = s.reason(); });
          // An answer with a code no peer may send is no answer, as the stream takes the others.
          if (!closeCodeAllowed(answer.code)) return self->closed(1006, "", false, false);
          const std::string text(answer.reason.data(), answer.reason.size());
          self->closed(answer.code, text, !text.empty(), true);
        });
        return;
      }
      ws.text(front.kind == Outgoing::TEXT);
      ws.async_write(asio::buffer(front.bytes), [self](beast::error_code ec, size_t) {
        self->writing = false;
        if (!self->queue.empty()) self->queue.pop_front();
        if (ec) return;  // the read loop reports the broken connection
        self->flush();
      });
    });
  }

  // While our closing handshake runs: a peer that hung up has said all it will. The stream's close and a
  // read that met a protocol error can each hold the lock the other waits for, and then nobody reads the
  // socket to see the hang-up; so it is watched here. A hang-up seen on two checks in a row, with the
  // handshake still not done, ends the connection there (the stream itself needs microseconds for the
  // bytes that came before the hang-up, such as the peer's close frame).
  void watchHangUp() {
    hangUpTimer = std::make_unique<asio::steady_timer>(ioContext());
    hangUpTimer->expires_after(kHangUpCheck);
    auto self = shared_from_this();
    hangUpTimer->async_wait([self](beast::error_code ec) {
      if (ec || (self->ended && !self->abandoned)) return;
      const bool hungUp = self->peerHungUp();
      if (hungUp && self->hangUpSeen) {
        if (self->abandoned) return self->shutdown();
        return self->closed(1006, "", false, false);
      }
      self->hangUpSeen = hungUp;
      self->watchHangUp();
    });
  }
  bool peerHungUp() {
    int fd = -1;
    withStream([&](auto& ws) { fd = beast::get_lowest_layer(ws).socket().native_handle(); });
    if (fd < 0) return true;
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  // Close requested by the owner.
  void requestClose(int code, const std::string& reason) {
    if (ended) return;
    closeRequested = true;
    if (!open) {
      // Still connecting: give the attempt up.
      closed(1006, "", false, false);
      return;
    }
    enqueue(Outgoing{Outgoing::CLOSE, reason, code});
  }

  // The owner is gone: end the connection, politely when it is open, and report nothing.
  void abandon() {
    abandoned = true;
    ended = true;
    if (!open) return shutdown();
    if (!closeQueued) {
      closeQueued = true;
      queue.push_back(Outgoing{Outgoing::CLOSE, "", 1001});
    }
    flush();
  }

  std::weak_ptr<WebSocketClient> owner;
  ParsedUrl url;
  std::vector<std::string> protocols;
  bool untrusted;
  tcp::resolver resolver;
  static constexpr std::chrono::seconds kClosingHandshakeBound{3};
  static constexpr std::chrono::milliseconds kHangUpCheck{50};
  // One read's share of a message; beast still bounds the whole message by its read_message_max.
  static constexpr size_t kReadChunk = 64 * 1024;
  std::unique_ptr<asio::steady_timer> closeTimer;
  std::unique_ptr<asio::steady_timer> hangUpTimer;
  std::unique_ptr<asio::ssl::context> sslContext;
  std::unique_ptr<PlainStream> plain;
  std::unique_ptr<TlsStream> tls;
  websocket::response_type response;
  beast::flat_buffer buffer;
  std::deque<Outgoing> queue;
  bool open{false};
  bool writing{false};
  bool ended{false};
  bool abandoned{false};
  bool closeQueued{false};
  bool closeRequested{false};
  bool hangUpSeen{false};
};

std::shared_ptr<WebSocketClient> WebSocketClient::create(const std::string& url,
                                                         const std::vector<std::string>& protocols,
                                                         bool allowsUntrustedSSLCertificates) {
  ParsedUrl parsed;
  if (!parseWsUrl(url, &parsed)) return nullptr;
  std::shared_ptr<WebSocketClient> client(new WebSocketClient());
  client->_url = url;
  client->_protocols = protocols;
  client->_allowsUntrusted = allowsUntrustedSSLCertificates;
  client->_session = std::make_shared<Session>(client, parsed, protocols, allowsUntrustedSSLCertificates);
  return client;
}

WebSocketClient::~WebSocketClient() {
  if (_session) {
    auto session = _session;
    asio::post(ioContext(), [session] { session->abandon(); });
  }
}

void WebSocketClient::setCallbacks(Callbacks callbacks) { _callbacks = std::move(callbacks); }

void WebSocketClient::deliver(std::function<void(WebSocketClient&)> event) {
  auto self = shared_from_this();
  post([self, event = std::move(event)] {
    if (self->_invalidated) return;
    event(*self);
  });
}

void WebSocketClient::open() {
  auto session = _session;
  asio::post(ioContext(), [session] { session->start(); });
}

bool WebSocketClient::sendText(const std::string& text) {
  if (_state != OPEN) return false;
  auto session = _session;
  asio::post(ioContext(), [session, text] { session->enqueue(Session::Outgoing{Session::Outgoing::TEXT, text}); });
  return true;
}

bool WebSocketClient::sendBinary(const void* data, size_t length) {
  if (_state != OPEN) return false;
  auto session = _session;
  std::string bytes(static_cast<const char*>(data), length);
  asio::post(ioContext(), [session, bytes = std::move(bytes)]() mutable {
    session->enqueue(Session::Outgoing{Session::Outgoing::BINARY, std::move(bytes)});
  });
  return true;
}

void WebSocketClient::close(int code, const std::string& reason) {
  if (_state == CLOSING || _state == CLOSED) return;
  _state = CLOSING;
  auto session = _session;
  const int sent = code == 0 ? 1000 : code;
  asio::post(ioContext(), [session, sent, reason] { session->requestClose(sent, reason); });
}

void WebSocketClient::invalidate() {
  _invalidated = true;
  _callbacks = Callbacks();
  if (_state != CLOSED) _state = CLOSED;
  auto session = _session;
  asio::post(ioContext(), [session] { session->abandon(); });
}

}  // namespace host
}  // namespace qn
