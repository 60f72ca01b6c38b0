#pragma once
// Real HTTP and HTTPS servers on 127.0.0.1 at ephemeral ports, for the network tests: cpp-httplib with a
// fixed set of routes, certificates made at test time with OpenSSL, and a raw one-shot server for answers
// no HTTP library would write (no header fields, no reason phrase).
//
// Routes of HttpTestServer:
//   /hello                 "hello" (text/plain)
//   /echo                  any method: answers 200 with the request body; the request is recorded
//   /status/<code>         that status, body "status <code>"
//   /json                  {"name":"quarn","list":[1,2,3],"nested":{"ok":true}}
//   /binary                the 256 bytes 0..255 (application/octet-stream)
//   /big?size=N            N bytes of a repeating pattern
//   /repeated              the header field X-Rep twice ("a", "b")
//   /cookie?name=N&value=V sets the cookie N=V (path "/")
//   /hold?ms=N             waits until release(), the server stops or N ms (default 60 s) pass; "held"
//   /headers               the request's header fields, one "Name: value" line each
//   /connections           the number of distinct client connections seen so far, as text
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn {
namespace test {

// PEM files made at test time in a scratch directory: an authority, a server certificate it signed for
// 127.0.0.1 and "localhost", and a self-signed server certificate no authority vouches for.
struct TestCertificates {
  std::string dir;
  std::string caCert;
  std::string serverCert;
  std::string serverKey;
  std::string selfSignedCert;
  std::string selfSignedKey;
  // Made once per process; empty paths when OpenSSL failed.
  static const TestCertificates& get();
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;
  std::string body;
};

class HttpTestServer {
 public:
  enum class Mode { PLAIN, TLS, TLS_SELF_SIGNED };
  explicit HttpTestServer(Mode mode = Mode::PLAIN);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool ok() const { return _port > 0; }
  int port() const { return _port; }
  // "http://127.0.0.1:<port>" (or https).
  std::string base() const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();
  // /hold requests being held now, and the most held at once.
  int activeHolds() const { return _active.load(); }
  int maxActiveHolds() const { return _maxActive.load(); }
  // Requests that reached the server (counted when the handler starts).
  int requestCount() const { return _count.load(); }
  // Lets every held and future /hold request answer.
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  int _port{0};
  std::atomic<int> _active{0};
  std::atomic<int> _maxActive{0};
  std::atomic<int> _count{0};
};

// Accepts connections one at a time; for each, reads the request head and body (by Content-Length),
// records the raw text, writes `answer` verbatim and closes the connection.
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string answer);
  ~RawHttpServer();
  int port() const { return _port; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }
  std::vector<std::string> rawRequests() const;

 private:
  void run();
  std::string _answer;
  int _listen{-1};
  int _port{0};
  std::atomic<bool> _stop{false};
  mutable std::mutex _mutex;
  std::vector<std::string> _raw;
  std::thread _thread;
};

// Accepts connections one at a time; for each, reads the request head, writes `head` verbatim, then the
// body a step at a time: step(n) gives the bytes of the n-th step (from 0), empty when the body is over
// (the connection then closes), with `pause` between steps. A trickling, an endless or a decompression-bomb
// body. The server notes when a client closed its connection while the body went on.
class StreamingHttpServer {
 public:
  using Step = std::function<std::string(uint64_t n)>;
  StreamingHttpServer(std::string head, Step step, std::chrono::milliseconds pause);
  ~StreamingHttpServer();
  int port() const { return _port; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }
  // Whether a client closed its connection before the body was over, and when (steady clock).
  bool clientClosed() const;
  std::chrono::steady_clock::time_point clientClosedAt() const;
  uint64_t bodyBytesSent() const { return _sent.load(); }

 private:
  void run();
  void serve(int fd);
  std::string _head;
  Step _step;
  std::chrono::milliseconds _pause;
  int _listen{-1};
  int _port{0};
  std::atomic<bool> _stop{false};
  std::atomic<uint64_t> _sent{0};
  mutable std::mutex _mutex;
  bool _closed{false};
  std::chrono::steady_clock::time_point _closedAt;
  std::thread _thread;
};

// A loopback port with nothing listening on it (bound once, then closed).
int unusedLoopbackPort();

}  // namespace test
}  // namespace qn
