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
#include <condition_variable>
#include <cstdint>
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

// A loopback port with nothing listening on it (bound once, then closed).
int unusedLoopbackPort();

}  // namespace test
}  // namespace qn
