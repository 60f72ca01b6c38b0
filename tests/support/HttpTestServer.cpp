/*
 * Runs three kinds of loopback server for HTTP client tests: a routed one over plain HTTP or TLS,
 * one that gives a fixed raw answer, and one that streams a body step by step and notes when the
 * client hangs up. Each works on its own thread, started last in the constructor and joined in the
 * destructor, and shares what it has seen with the test under a mutex. The TLS modes use
 * certificates made once per process and written to a temporary directory. The two raw servers
 * handle one connection at a time and poll in short slices so that a stop is noticed.
 */
#include "support/HttpTestServer.h"
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>

#include "support/TempDir.h"

namespace qn {
namespace test {

namespace {

// The caller owns the key and frees it.
EVP_PKEY* makeKey() { return EVP_EC_gen("P-256"); }

// The context names issuer and subject because values such as "hash" and "keyid:always" are worked
// out from those certificates. The subject's public key must therefore be set before, and an
// issuer needs its own key identifier already. X509_add_ext stores a copy, so the extension is
// freed here.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

// Makes a certificate the caller must free. With a null issuer it is self-signed: its own name
// stands as issuer and its own key signs.
X509* makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool isCa, long serial) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, so a small clock difference does not make it not yet valid, until 30
  // days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quarn tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert;
  if (isCa) {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last, because the signature covers all the fields and extensions set above.
  X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

bool writeCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = PEM_write_X509(f, cert) == 1;
  std::fclose(f);
  return ok;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // No cipher is given, so the key is written unencrypted and the server can load it without a
  // passphrase.
  const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  return ok;
}

// Makes an authority, a server certificate signed by it, and a self-signed one outside that chain:
// a client that trusts only ca.pem accepts the second and refuses the third. The paths are filled
// in only when all five files were written, so an empty `caCert` tells the caller that something
// failed.
TestCertificates makeCertificates() {
  TestCertificates out;
  out.dir = makeTempDir("quarn_certs");
  if (out.dir.empty()) return out;
  EVP_PKEY* caKey = makeKey();
  EVP_PKEY* serverKey = makeKey();
  EVP_PKEY* selfKey = makeKey();
  X509* ca = makeCert(caKey, "Quarn Test Authority", nullptr, nullptr, true, 1);
  X509* server = makeCert(serverKey, "127.0.0.1", ca, caKey, false, 2);
  X509* self = makeCert(selfKey, "127.0.0.1", nullptr, nullptr, false, 3);
  const bool ok = writeCert(out.dir + "/ca.pem", ca) && writeCert(out.dir + "/server.pem", server) &&
                  writeKey(out.dir + "/server.key", serverKey) && writeCert(out.dir + "/self.pem", self) &&
                  writeKey(out.dir + "/self.key", selfKey);
  X509_free(ca);
  X509_free(server);
  X509_free(self);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(selfKey);
  if (ok) {
    out.caCert = out.dir + "/ca.pem";
    out.serverCert = out.dir + "/server.pem";
    out.serverKey = out.dir + "/server.key";
    out.selfSignedCert = out.dir + "/self.pem";
    out.selfSignedKey = out.dir + "/self.key";
  }
  return out;
}

}  // namespace

const TestCertificates& TestCertificates::get() {
  // Built on first use, and the language makes concurrent first calls wait for that one build. A
  // failed build is kept too and is not tried again.
  static TestCertificates certs = makeCertificates();
  return certs;
}

// ---- cpp-httplib server ----

struct HttpTestServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  bool tls{false};
  mutable std::mutex mutex;
  std::condition_variable cv;
  // Set once by release() and not reset, so /hold requests that come later pass straight through.
  bool released{false};
  bool stopping{false};
  std::vector<RecordedRequest> recorded;
  // Client ports stand for connections: requests reusing a connection share one port and count
  // once.
  std::set<int> connections;
};

HttpTestServer::HttpTestServer(Mode mode) : _impl(std::make_unique<Impl>()) {
  if (mode == Mode::PLAIN) {
    _impl->server = std::make_unique<httplib::Server>();
  } else {
    const TestCertificates& certs = TestCertificates::get();
    // Leaves `server` null and starts no thread; the destructor checks for both.
    if (certs.caCert.empty()) return;
    const bool self = mode == Mode::TLS_SELF_SIGNED;
    _impl->server = std::make_unique<httplib::SSLServer>((self ? certs.selfSignedCert : certs.serverCert).c_str(),
                                                         (self ? certs.selfSignedKey : certs.serverKey).c_str());
    _impl->tls = true;
  }
  httplib::Server& svr = *_impl->server;
  // A high limit keeps the server from closing a reused connection in mid-test, which would show
  // up as an extra connection in the count.
  svr.set_keep_alive_max_count(1000);
  // Idle kept-alive connections hold a server thread; a short wait lets the server stop quickly.
  svr.set_keep_alive_timeout(1);
  // Head and body go out as separate writes: without this, small answers wait for a delayed ack.
  svr.set_tcp_nodelay(true);
  Impl* impl = _impl.get();
  // Handlers call this first, so a request is visible to the test before its answer goes out, even
  // while /hold keeps it waiting.
  auto record = [this, impl](const httplib::Request& req) {
    ++_count;
    std::lock_guard<std::mutex> lock(impl->mutex);
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& h : req.headers) r.headers.emplace(h.first, h.second);
    r.body = req.body;
    impl->recorded.push_back(std::move(r));
    impl->connections.insert(req.remote_port);
  };

  svr.Get("/hello", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content("hello", "text/plain");
  });
  auto echo = [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(req.body, "application/octet-stream");
  };
  svr.Get("/echo", echo);
  svr.Post("/echo", echo);
  svr.Put("/echo", echo);
  svr.Patch("/echo", echo);
  svr.Delete("/echo", echo);
  svr.Options("/echo", echo);
  svr.Get(R"(/status/(\d+))", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.status = std::stoi(req.matches[1]);
    res.set_content("status " + std::string(req.matches[1]), "text/plain");
  });
  svr.Get("/json", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(R"({"name":"quarn","list":[1,2,3],"nested":{"ok":true}})", "application/json");
  });
  svr.Get("/binary", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    // Holds each byte value once, starting with NUL, so a client that treats the body as a C
    // string would see it as empty.
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    res.set_content(bytes, "application/octet-stream");
  });
  svr.Get("/big", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    const size_t size = req.has_param("size") ? std::stoull(req.get_param_value("size")) : 1024;
    // Large bodies are made once per size and served from memory, so timing the client measures the
    // transfer rather than the server filling a buffer.
    static std::mutex cacheMutex;
    // Static, so all servers in the process share the bodies, and each size asked for stays in
    // memory until exit.
    static std::map<size_t, std::shared_ptr<const std::string>> cache;
    std::shared_ptr<const std::string> bytes;
    {
      std::lock_guard<std::mutex> lock(cacheMutex);
      // The body is filled with the lock held: a second request for the same size waits and then
      // finds it ready, rather than building it again.
      auto& slot = cache[size];
      if (!slot) {
        auto made = std::make_shared<std::string>(size, '\0');
        // The pattern depends only on the position, so a test can check any part of the body: byte
        // 27 is 'a' + 1, thus 'b'.
        for (size_t i = 0; i < size; ++i) (*made)[i] = static_cast<char>('a' + i % 26);
        slot = made;
      }
      bytes = slot;
    }
    // The provider may be called many times, each time with the current offset; capturing `bytes`
    // keeps the body alive after the handler returns.
    res.set_content_provider(size, "application/octet-stream",
                             [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(bytes->data() + offset, length);
                             });
  });
  svr.Get("/repeated", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_header("X-Rep", "a");
    // set_header adds rather than replaces, so the answer carries two X-Rep lines.
    res.set_header("X-Rep", "b");
    res.set_content("repeated", "text/plain");
  });
  svr.Get("/cookie", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_header("Set-Cookie", req.get_param_value("name") + "=" + req.get_param_value("value") + "; Path=/");
    res.set_content("cookie", "text/plain");
  });
  svr.Get("/hold", [this, impl, record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    const int now = ++_active;
    int seen = _maxActive.load();
    // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends once
    // the stored value is at least `now`.
    while (now > seen && !_maxActive.compare_exchange_weak(seen, now)) {
    }
    {
      std::unique_lock<std::mutex> lock(impl->mutex);
      // ?ms=N answers after N milliseconds at most, for clients that give up or abort meanwhile.
      const long ms = req.has_param("ms") ? std::stol(req.get_param_value("ms")) : 60000L;
      // The answer is the same "held" whether the wait ended by release(), by the time limit or by
      // shutdown.
      impl->cv.wait_for(lock, std::chrono::milliseconds(ms), [impl] { return impl->released || impl->stopping; });
    }
    --_active;
    res.set_content("held", "text/plain");
  });
  svr.Get("/headers", [record](const httplib::Request& req, httplib::Response& res) {
    record(req);
    std::string text;
    for (const auto& h : req.headers) text += h.first + ": " + h.second + "\n";
    res.set_content(text, "text/plain");
  });
  // This request is not recorded, so asking leaves requests() unchanged, but its own port is
  // added. Asked over a connection that has already carried two requests, it answers 1; asked over
  // a new one, 2.
  svr.Get("/connections", [impl](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->connections.insert(req.remote_port);
    res.set_content(std::to_string(impl->connections.size()), "text/plain");
  });

  const int port = svr.bind_to_any_port("127.0.0.1");
  // Without a port there is nothing to listen on, so the thread is not started and `_port` is not
  // set.
  if (port <= 0) return;
  _impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // Bounded wait for the accept loop; requests sent before it runs would wait in the backlog anyway.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!svr.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  _port = port;
}

// The flag and the notify free /hold handlers first; otherwise the join could wait out their time
// limit, 60 s by default.
HttpTestServer::~HttpTestServer() {
  if (_impl->server) {
    {
      std::lock_guard<std::mutex> lock(_impl->mutex);
      _impl->stopping = true;
    }
    _impl->cv.notify_all();
    _impl->server->stop();
  }
  if (_impl->thread.joinable()) _impl->thread.join();
}

std::string HttpTestServer::base() const {
  return std::string(_impl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->recorded;
}

// Clears the recorded requests only; the request count and the known connections carry on.
void HttpTestServer::clearRequests() {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->recorded.clear();
}

void HttpTestServer::release() {
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->released = true;
  }
  _impl->cv.notify_all();
}

// ---- raw server ----

RawHttpServer::RawHttpServer(std::string answer) : _answer(std::move(answer)) {
  uint16_t port = 0;
  _listen = listenOnLoopback(port);
  if (_listen < 0) return;
  _port = port;
  // Started last, since run() uses the listening socket and the answer at once.
  _thread = std::thread([this] { run(); });
}

// The listener is closed only after the join, because the loop would otherwise poll a descriptor
// that is closed or already reused. An idle loop sees the flag within its 50 ms poll; one that is
// reading a request may first use up its 5 s limit.
RawHttpServer::~RawHttpServer() {
  _stop = true;
  if (_thread.joinable()) _thread.join();
  if (_listen >= 0) ::close(_listen);
}

std::vector<std::string> RawHttpServer::rawRequests() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _raw;
}

// Takes one request per connection, stores its bytes, sends the fixed answer whatever was asked,
// and closes.
void RawHttpServer::run() {
  while (!_stop) {
    pollfd p{_listen, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string raw;
    char buf[4096];
    // npos means that the end of the head has not been seen yet; after that it is the total size
    // to read.
    size_t needed = std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (needed != std::string::npos && raw.size() >= needed) break;
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
      // Searches all the bytes so far, so a blank line split between two reads is still found.
      const size_t end = raw.find("\r\n\r\n");
      if (end != std::string::npos && needed == std::string::npos) {
        size_t length = 0;
        const size_t cl = raw.find("Content-Length:");
        // A match beyond the head belongs to the body and is ignored; 15 is the length of
        // "Content-Length:".
        if (cl != std::string::npos && cl < end) length = std::stoul(raw.substr(cl + 15));
        // With the blank line at index 40 and a length of 5, reading stops at 40 + 4 + 5 = 49
        // bytes.
        needed = end + 4 + length;
      }
    }
    {
      // Stored before the answer is sent, so a client that has its answer will find its request in
      // rawRequests(). A request cut off by the deadline or a hang-up is stored as far as it came.
      std::lock_guard<std::mutex> lock(_mutex);
      _raw.push_back(raw);
    }
    size_t sent = 0;
    while (sent < _answer.size()) {
      // send may take only part of the answer, hence the loop; MSG_NOSIGNAL turns a vanished
      // client into an error rather than a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd, _answer.data() + sent, _answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

StreamingHttpServer::StreamingHttpServer(std::string head, Step step, std::chrono::milliseconds pause)
    : _head(std::move(head)), _step(std::move(step)), _pause(pause) {
  uint16_t port = 0;
  _listen = listenOnLoopback(port);
  if (_listen < 0) return;
  _port = port;
  _thread = std::thread([this] { run(); });
}

// The step function runs on the server thread, so the join also waits for a call in progress.
StreamingHttpServer::~StreamingHttpServer() {
  _stop = true;
  if (_thread.joinable()) _thread.join();
  if (_listen >= 0) ::close(_listen);
}

bool StreamingHttpServer::clientClosed() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _closed;
}

// Meaningful only once clientClosed() is true.
std::chrono::steady_clock::time_point StreamingHttpServer::clientClosedAt() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _closedAt;
}

void StreamingHttpServer::run() {
  while (!_stop) {
    pollfd p{_listen, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// Reads the request head, sends `_head`, then sends what `_step` returns for 0, 1, 2 and so on,
// pausing after each, until a step is empty, the client goes or the server stops. The caller
// closes the descriptor.
void StreamingHttpServer::serve(int fd) {
  std::string request;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && !_stop) {
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  // Whether the client has hung up: its end of the connection reads as closed (or broken).
  auto hungUp = [fd] {
    char c;
    // Peeking leaves a waiting byte in place, and MSG_DONTWAIT keeps the check from blocking. Zero
    // is an orderly close; "would block" only means that the client is silent.
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  };
  auto noteClosed = [this] {
    std::lock_guard<std::mutex> lock(_mutex);
    // Keeps the time of the first hang-up, also across later connections.
    if (!_closed) _closedAt = std::chrono::steady_clock::now();
    _closed = true;
  };
  // Sends everything unless the client goes (or the server stops): false then.
  auto sendAll = [&](const std::string& bytes, bool body) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      if (_stop) return false;
      pollfd q{fd, POLLOUT, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      if ((q.revents & (POLLERR | POLLHUP)) != 0) return false;
      // Non-blocking, so a client that stops reading cannot hold the thread here: the loop returns
      // to the poll and sees `_stop` within about 50 ms.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
      // Counts body bytes only, as the kernel accepts them, so a step that was partly sent is
      // included.
      if (body) _sent += static_cast<uint64_t>(n);
    }
    return true;
  };
  if (!sendAll(_head, false)) return noteClosed();
  for (uint64_t step = 0;; ++step) {
    const std::string bytes = _step(step);
    // An empty step is the normal end of the body and is not noted as a hang-up.
    if (bytes.empty()) return;
    if (!sendAll(bytes, true)) {
      // sendAll also fails when the server is stopping, which says nothing about the client.
      if (!_stop) noteClosed();
      return;
    }
    // The pause, watching for the client's hang-up.
    const auto until = std::chrono::steady_clock::now() + _pause;
    // The body runs at least once, so the client is checked after each step even when the pause is
    // zero.
    do {
      if (_stop) return;
      if (hungUp()) return noteClosed();
      // The remaining time is clamped to 0..50 ms: 120 left waits 50, and -3 waits 0, where a
      // negative timeout would make poll wait without limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd q{fd, POLLIN | POLLRDHUP, 0};
      ::poll(&q, 1, static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), 50))));
    } while (std::chrono::steady_clock::now() < until);
  }
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
// never listens and is closed, so connecting to the port should be refused. Nothing reserves it
// afterwards, so use it soon.
int unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace test
}  // namespace qn
