// The HTTP client against real loopback servers: both roads, methods and bodies, header texts, statuses,
// failures, ordering, concurrency, teardown with exchanges in flight, and TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "foundation/TrustSettings.h"
#include "network/HttpAsynConnection-apple.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"
#include "support/HttpTestServer.h"

using qn::network::HttpClient;
using qn::network::HttpRequest;
using qn::network::HttpResponse;

namespace {

// Outcome of one exchange, copied field by field out of the response inside the callback, so a
// test can read it after the response object is gone. The defaults describe a callback that has
// not come: `called` stays false until makeRequest's lambda runs, and that is the flag run() and
// the longer tests wait on.
struct Result {
  bool called{false};
  bool succeed{false};
  int64_t code{0};
  std::string header;
  std::string body;
  std::string error;
  std::string tag;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // The source hands out a locked weak pointer, so it does not prolong the scheduler's life and
  // yields null once the fixture has dropped it. The source is set before getInstance, so the
  // client finds a scheduler from its first use.
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    scheduler = std::make_shared<qn::Scheduler>();
    std::weak_ptr<qn::Scheduler> weak = scheduler;
    qn::network::setEngineSchedulerSource([weak] { return weak.lock(); });
    client = HttpClient::getInstance();
  }
  // The order matters: the client goes first, while the source still yields a scheduler, and then
  // the source is cleared. Releasing the server last lets any "/hold" request a test left behind
  // finish before the server member is destroyed.
  void TearDown() override {
    HttpClient::destroyInstance();
    qn::network::setEngineSchedulerSource(nullptr);
    server.release();
  }

  // Runs the engine thread's queue until `done` holds, at most `bound`.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so one that already holds returns true without
    // a single update.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Response callbacks run inside this call, on the test's own thread. That is why the flags
      // and strings they write need no lock, and why nothing arrives while a test is not pumping.
      scheduler->update(0.F);
      std::this_thread::yield();
    }
    return true;
  }

  // Returns a request whose initial reference passes to the client when it is sent; a test that
  // touches the request after that must call addRef first. `out` is captured as a bare pointer and
  // must stay at the same address until the callback has run.
  HttpRequest* makeRequest(HttpRequest::Type type, const std::string& url, Result* out) {
    auto* req = new HttpRequest();
    req->setRequestType(type);
    req->setUrl(url);
    req->setResponseCallback([out](HttpClient*, HttpResponse* response) {
      out->called = true;
      out->succeed = response->isSucceed();
      out->code = response->getResponseCode();
      // Copied by iterator range, not as a C string, so a zero byte would not cut the text short.
      out->header.assign(response->getResponseHeader()->begin(), response->getResponseHeader()->end());
      out->body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
      out->error = response->getErrorBuffer();
      out->tag = response->getHttpRequest()->getTag();
    });
    return req;
  }

  // Sends one request and pumps until its callback has come, which makes the asynchronous client
  // look like a plain call. `prepare` runs last before sending, so it can add to or replace what
  // makeRequest set. `immediate` picks the road: sendImmediate uses the worker pool, send the
  // ordered queue.
  Result run(HttpRequest::Type type, const std::string& url, bool immediate = true,
             const std::function<void(HttpRequest*)>& prepare = nullptr) {
    Result r;
    HttpRequest* req = makeRequest(type, url, &r);
    if (prepare) prepare(req);
    if (immediate) {
      client->sendImmediate(req);
    } else {
      client->send(req);
    }
    // An EXPECT, so a timeout is reported with the URL and the caller still gets a Result, one
    // with `called` false and code 0.
    EXPECT_TRUE(pumpUntil([&r] { return r.called; })) << url;
    return r;
  }

  qn::test::HttpTestServer server;
  std::shared_ptr<qn::Scheduler> scheduler;
  // Not owned by a smart pointer: destroyInstance ends it. A test that destroys the client itself
  // must assign a new instance here before it sends again.
  HttpClient* client{nullptr};
};

// Each row pairs the body handed to the request with the one the server received. They differ
// where the method carries no body: GET given "ignored" and DELETE given "gone" both arrive empty.
// An UNKNOWN type goes out as a GET.
TEST_F(HttpClientTest, MethodsAndBodies) {
  using T = HttpRequest::Type;
  struct Row {
    T type;
    const char* body;
    const char* method;  // as the server saw it
    const char* sent;    // body the server received
  };
  const Row rows[] = {
      {T::GET, "ignored", "GET", ""},      {T::POST, "", "POST", ""},        {T::POST, "a=1", "POST", "a=1"},
      {T::PUT, "put body", "PUT", "put body"}, {T::PATCH, "p", "PATCH", "p"}, {T::DELETE, "gone", "DELETE", ""},
      {T::UNKNOWN, "x", "GET", ""},
  };
  for (const Row& row : rows) {
    // The server keeps its record across rows; without clearing it, the count of one below would
    // hold for the first row only.
    server.clearRequests();
    Result r = run(row.type, server.base() + "/echo", true, [&row](HttpRequest* req) {
      req->setRequestData(row.body, std::strlen(row.body));
    });
    EXPECT_TRUE(r.succeed) << row.method;
    EXPECT_EQ(r.code, 200) << row.method;
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1U) << row.method;
    EXPECT_EQ(reqs[0].method, row.method);
    EXPECT_EQ(reqs[0].body, row.sent) << row.method;
    // "/echo" answers with the body it received, so this checks the way back as well as the way
    // out.
    EXPECT_EQ(r.body, row.sent) << row.method;
    // An empty POST must still state its length: the field has to be present with the value "0",
    // not be left out.
    if (row.type == T::POST && row.body[0] == '\0') {
      auto cl = reqs[0].headers.find("Content-Length");
      ASSERT_NE(cl, reqs[0].headers.end());
      EXPECT_EQ(cl->second, "0");
    }
  }
  // HEAD: status and headers, no body.
  Result head = run(T::HEAD, server.base() + "/hello");
  EXPECT_EQ(head.code, 200);
  EXPECT_EQ(head.body, "");
}

// Pins how a "Name:value" text becomes a wire line. "X-A:v1" gains a blank after the colon, the
// line feed ending "X-B: v2\n" is dropped, both blanks of "X-C:  v3" survive, a second colon stays
// in the value, and a text without a colon serves as both name and value.
TEST_F(HttpClientTest, HeaderTextShapesReachTheWire) {
  // A raw server is used because it keeps the request bytes as they came; a parsed header map
  // would hide the blanks being checked.
  qn::test::RawHttpServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  Result r = run(HttpRequest::Type::GET, raw.base() + "/h", true, [](HttpRequest* req) {
    req->setHeaders({"X-A:v1", "X-B: v2\n", "X-C:  v3", "X-Colon: a:b", "NoColon"});
  });
  EXPECT_TRUE(r.succeed);
  auto raws = raw.rawRequests();
  ASSERT_EQ(raws.size(), 1U);
  const std::string& wire = raws[0];
  // The line breaks on both sides make this match a whole header line, so a leftover line feed or
  // an extra blank would fail it.
  EXPECT_NE(wire.find("\r\nX-A: v1\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("\r\nX-B: v2\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("\r\nX-C:  v3\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("\r\nX-Colon: a:b\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("\r\nNoColon: NoColon\r\n"), std::string::npos) << wire;
}

// An HTTP status of any class listed here is a completed exchange: `succeed` is true and the error
// is empty even for 404 and 500. Callers must look at the code to tell a refusal from a result.
// 299 and 300 sit on either side of the point where the connection itself starts to record a
// response error, which must not leak into this result.
TEST_F(HttpClientTest, StatusesOnBothEdgesAreAnswersNotFailures) {
  struct Row {
    int code;
    const char* statusLine;
  };
  const Row rows[] = {{200, "HTTP/1.1 200 OK"},           {201, "HTTP/1.1 201 created"},
                      {299, "HTTP/1.1 299 success"},      {300, "HTTP/1.1 300 multiple choices"},
                      {404, "HTTP/1.1 404 not found"},    {500, "HTTP/1.1 500 internal server error"}};
  for (const Row& row : rows) {
    for (bool immediate : {true, false}) {
      Result r = run(HttpRequest::Type::GET, server.base() + "/status/" + std::to_string(row.code), immediate);
      EXPECT_TRUE(r.succeed) << row.code;
      EXPECT_EQ(r.code, row.code);
      EXPECT_EQ(r.error, "") << row.code;
      // The header text starts with a status line and separates its lines with a single line feed.
      // With code 201 the piece before the first line feed is "HTTP/1.1 201 created".
      EXPECT_EQ(r.header.substr(0, r.header.find('\n')), row.statusLine);
      EXPECT_EQ(r.body, "status " + std::to_string(row.code));
      EXPECT_NE(r.header.find("\nContent-Type: text/plain"), std::string::npos) << r.header;
      // Line feeds stand between lines and not after the last one, so a parser that splits on them
      // gets no empty tail.
      EXPECT_NE(r.header.back(), '\n');
    }
  }
}

// Fields repeated under one name are folded into one line, joined by a comma and a blank. An
// answer without any fields leaves just the status line as its header text.
TEST_F(HttpClientTest, RepeatedAndMissingHeaderFields) {
  Result rep = run(HttpRequest::Type::GET, server.base() + "/repeated");
  EXPECT_NE(rep.header.find("\nX-Rep: a, b"), std::string::npos) << rep.header;

  // With neither a length nor a chunked encoding, the body runs until the connection closes, and
  // that must count as a complete answer.
  qn::test::RawHttpServer bare("HTTP/1.1 200 OK\r\n\r\nbare body");
  Result r = run(HttpRequest::Type::GET, bare.base() + "/");
  EXPECT_TRUE(r.succeed);
  EXPECT_EQ(r.header, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, "bare body");
}

// Failures without an HTTP answer share one shape on both roads: `succeed` false, code -1, an
// empty header and a fixed error text. This is the counterpart of the status test, where 404 and
// 500 count as success.
TEST_F(HttpClientTest, ConnectionLevelFailures) {
  struct Row {
    std::string url;
    float timeout;
    const char* error;
  };
  // "/hold" does not answer until the server is released, so the 0.5 second limit is what ends
  // that row. The other rows have 10 seconds, within pumpUntil's 15, and fail for their own
  // reason. A blank in the host and an empty text are bad URLs, while a well-formed one with a
  // foreign scheme is unsupported.
  const std::vector<Row> rows = {
      {server.base() + "/hold", 0.5F, "The request timed out."},
      {"http://127.0.0.1:" + std::to_string(qn::test::unusedLoopbackPort()) + "/", 10.F,
       "Could not connect to the server."},
      {"not a url", 10.F, "bad URL"},
      {"http://exa mple.com/", 10.F, "bad URL"},
      {"", 10.F, "bad URL"},
      {"ftp://127.0.0.1/x", 10.F, "unsupported URL"},
  };
  for (const Row& row : rows) {
    for (bool immediate : {true, false}) {
      Result r = run(HttpRequest::Type::GET, row.url, immediate, [&row](HttpRequest* req) {
        req->setTimeout(row.timeout);
      });
      EXPECT_FALSE(r.succeed) << row.url;
      EXPECT_EQ(r.code, -1) << row.url;
      EXPECT_EQ(r.error, row.error) << row.url;
      EXPECT_EQ(r.header, "") << row.url;
    }
  }
}

// The first request fetches 300000 bytes and the later two are tiny. If queued requests ran side
// by side, the small answers could overtake the big one; the expected order requires them to be
// delivered in the order of the send calls.
TEST_F(HttpClientTest, QueuedCallbacksArriveInCallOrder) {
  std::vector<std::string> order;
  for (const char* tag : {"first", "second", "third"}) {
    auto* req = new HttpRequest();
    req->setRequestType(HttpRequest::Type::GET);
    // The tag is turned into a std::string so that its text is compared; comparing the two char
    // pointers would compare addresses.
    req->setUrl(server.base() + (std::string(tag) == "first" ? "/big?size=300000" : "/hello"));
    req->setTag(tag);
    req->setResponseCallback([&order](HttpClient*, HttpResponse* response) {
      order.push_back(response->getHttpRequest()->getTag());
    });
    client->send(req);
  }
  ASSERT_TRUE(pumpUntil([&order] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(HttpClientTest, SendWithNullStartsTheThreadAndQueuesNothing) {
  client->send(nullptr);
  // Goes down the same queue right after the null. Its answer shows that the null neither blocked
  // the queue nor took the place of a real request.
  Result r = run(HttpRequest::Type::GET, server.base() + "/hello", false);
  EXPECT_EQ(r.body, "hello");
  client->sendImmediate(nullptr);
}

TEST_F(HttpClientTest, AtMostFourImmediateExchangesAtOnce) {
  // Sized up front because each request keeps the address of its element; growing the vector later
  // could move the elements and leave those pointers dangling.
  std::vector<Result> results(8);
  for (auto& r : results) client->sendImmediate(makeRequest(HttpRequest::Type::GET, server.base() + "/hold", &r));
  ASSERT_TRUE(pumpUntil([this] { return server.activeHolds() == 4; }));
  // Four are held; the other four wait in the pool, so the server never sees a fifth.
  EXPECT_EQ(server.requestCount(), 4);
  // Lets the four held answers go, which frees their workers for the four requests still waiting.
  server.release();
  ASSERT_TRUE(pumpUntil([&results] {
    for (auto& r : results) {
      if (!r.called) return false;
    }
    return true;
  }));
  // The peak covers the whole run, so it also shows that the second batch did not push past four
  // while the first was leaving.
  EXPECT_EQ(server.maxActiveHolds(), 4);
  for (auto& r : results) EXPECT_EQ(r.body, "held");
}

// A cancelled request ends as a failed exchange ("cancelled", code -1) and its callback still comes: one
// running (held by the server) at once, and one still waiting for a worker without ever reaching the server.
TEST_F(HttpClientTest, ACancelledRequestEndsAtOnceWhereverItIs) {
  std::vector<Result> running(4);
  std::vector<HttpRequest*> requests;
  for (auto& r : running) {
    requests.push_back(makeRequest(HttpRequest::Type::GET, server.base() + "/hold", &r));
    // The test needs its own reference: the client drops its own after the callback, yet cancel
    // and release are called through these pointers later.
    requests.back()->addRef();
    client->sendImmediate(requests.back());
  }
  Result waiting;
  HttpRequest* waitingRequest = makeRequest(HttpRequest::Type::GET, server.base() + "/hello", &waiting);
  waitingRequest->addRef();
  client->sendImmediate(waitingRequest);
  // Waits until all four workers are busy at the server. Cancelling earlier could hit a request
  // that had not started, which is the other case under test.
  ASSERT_TRUE(pumpUntil([this] { return server.activeHolds() == 4; }));
  // The waiting request is cancelled before the running one. In the other order the freed worker
  // could pick it up uncancelled and send it to the server.
  waitingRequest->cancel();
  requests[0]->cancel();
  ASSERT_TRUE(pumpUntil([&] { return running[0].called && waiting.called; }));
  for (const Result* r : {&running[0], &waiting}) {
    EXPECT_FALSE(r->succeed);
    EXPECT_EQ(r->code, -1);
    EXPECT_EQ(r->error, "cancelled");
  }
  // The cancelled one gave its worker back, which took the waiting one: cancelled, it never reached the
  // server. The other three are still held.
  EXPECT_EQ(server.requestCount(), 4);
  EXPECT_FALSE(running[1].called || running[2].called || running[3].called);
  server.release();
  ASSERT_TRUE(pumpUntil([&] { return running[1].called && running[2].called && running[3].called; }));
  // Starts at 1 because element 0 was cancelled and has no body.
  for (size_t i = 1; i < running.size(); ++i) EXPECT_EQ(running[i].body, "held");
  for (HttpRequest* r : requests) r->release();
  waitingRequest->release();
}

// The client's body bound, counted after content decoding: an answer past it fails (code -1, "resource
// exceeds maximum size", nothing kept), one at it succeeds whole.
TEST_F(HttpClientTest, AnAnswerPastTheBodyBoundFails) {
  // The limit is static and outlives this test. Restoring it in a destructor also covers a return
  // forced by a failed assertion or an exception.
  struct BoundScope {
    ~BoundScope() { HttpClient::setResponseBodyLimit(HttpClient::kDefaultResponseBodyLimit); }
  } restore;
  HttpClient::setResponseBodyLimit(100000);
  EXPECT_EQ(HttpClient::getResponseBodyLimit(), 100000U);
  // The bound is inclusive: 100000 bytes pass with a limit of 100000, and the next request, one
  // byte longer, fails.
  const Result atBound = run(HttpRequest::Type::GET, server.base() + "/big?size=100000");
  EXPECT_TRUE(atBound.succeed);
  EXPECT_EQ(atBound.body.size(), 100000U);
  const Result past = run(HttpRequest::Type::GET, server.base() + "/big?size=100001");
  EXPECT_FALSE(past.succeed);
  EXPECT_EQ(past.code, -1);
  EXPECT_EQ(past.error, "resource exceeds maximum size");
  // No truncated body is handed over, so a caller cannot mistake part of an answer for the whole.
  EXPECT_TRUE(past.body.empty());
  // A bound past what a script can be handed is that bound.
  HttpClient::setResponseBodyLimit(HttpClient::kDefaultResponseBodyLimit * 2);
  EXPECT_EQ(HttpClient::getResponseBodyLimit(), HttpClient::kDefaultResponseBodyLimit);
}

// Puts one held exchange on each road, destroys the client under them, and lets them finish
// afterwards. Their worker threads then complete without a client to report to, so they must park
// the objects and not call back.
TEST_F(HttpClientTest, DestroyInstanceWithExchangesInFlight) {
  Result queued;
  Result immediate;
  client->send(makeRequest(HttpRequest::Type::GET, server.base() + "/hold", &queued));
  client->sendImmediate(makeRequest(HttpRequest::Type::GET, server.base() + "/hold", &immediate));
  // Both must have reached the server; otherwise the client could be destroyed before an exchange
  // is in flight.
  ASSERT_TRUE(pumpUntil([this] { return server.activeHolds() == 2; }));
  HttpClient::destroyInstance();
  server.release();
  // Both results are dropped: their objects wait for the engine thread instead of reaching a callback.
  ASSERT_TRUE(pumpUntil([] { return HttpClient::deferredObjectCount() == 4; }));
  // One more turn of the queue gives a stray callback its chance to run before the two flags are
  // read.
  scheduler->update(0.F);
  EXPECT_FALSE(queued.called);
  EXPECT_FALSE(immediate.called);
  // Called on the test's thread, which plays the engine thread here; the count must drop from four
  // to zero.
  HttpClient::releaseDeferredObjects();
  EXPECT_EQ(HttpClient::deferredObjectCount(), 0U);
  // A later getInstance makes a new, working client.
  client = HttpClient::getInstance();
  Result after = run(HttpRequest::Type::GET, server.base() + "/hello");
  EXPECT_EQ(after.body, "hello");
}

// Follows the count through one exchange. A new request starts at 1, addRef makes it 2, and
// sending adds the response's reference for 3. After the callback the client's and the response's
// references are given back, leaving the caller's 1.
TEST_F(HttpClientTest, ReferencesAreGivenBackAfterTheCallback) {
  auto* req = new HttpRequest();
  req->addRef();  // the caller keeps the request, as the script XMLHttpRequest does
  req->setRequestType(HttpRequest::Type::GET);
  req->setUrl(server.base() + "/hello");
  uint32_t countInCallback = 0;
  bool done = false;
  req->setResponseCallback([&](HttpClient*, HttpResponse* response) {
    countInCallback = response->getHttpRequest()->getRefCount();
    done = true;
  });
  client->sendImmediate(req);
  // Can be read right after sending because the callback, and the releases after it, wait for the
  // scheduler to be pumped.
  EXPECT_EQ(req->getRefCount(), 3U);  // caller, client, response
  ASSERT_TRUE(pumpUntil([&done] { return done; }));
  EXPECT_EQ(countInCallback, 3U);
  // pumpUntil looks at `done` again only after the update has returned, so the releases that
  // follow the callback have already happened.
  EXPECT_EQ(req->getRefCount(), 1U);
  req->release();
}

TEST_F(HttpClientTest, TlsRefusedWithUnknownAuthorityAcceptedWithTestAuthority) {
  qn::test::HttpTestServer tls(qn::test::HttpTestServer::Mode::TLS);
  ASSERT_TRUE(tls.ok());
  // The setting is static, hence shared with every later test in the process. It is set here to
  // start from a known state, and again at the end to take the test authority back out.
  foundation::TrustSettings::setAdditionalCAFile("");
  Result refused = run(HttpRequest::Type::GET, tls.base() + "/hello");
  EXPECT_FALSE(refused.succeed);
  EXPECT_EQ(refused.code, -1);
  // Searching backwards from position 0 can match at the start only, so this is a prefix check;
  // more detail may follow the sentence.
  EXPECT_EQ(refused.error.rfind("The certificate for this server is invalid.", 0), 0U) << refused.error;
  EXPECT_LE(refused.error.size(), 255U);

  foundation::TrustSettings::setAdditionalCAFile(qn::test::TestCertificates::get().caCert);
  Result accepted = run(HttpRequest::Type::GET, tls.base() + "/json");
  EXPECT_TRUE(accepted.succeed) << accepted.error;
  EXPECT_EQ(accepted.code, 200);
  foundation::TrustSettings::setAdditionalCAFile("");
}

// Drives the connection directly, without HttpClient. It keeps two kinds of error apart: connError
// for an exchange that broke down, and responseError for a finished one with an unwelcome status.
// 299 sets neither, while 300 sets responseError and leaves connError empty.
TEST_F(HttpClientTest, ConnectionRecordsStatusErrorsAndPhrases) {
  struct Row {
    int code;
    bool responseError;
    const char* status;
  };
  const Row rows[] = {{200, false, "OK"}, {201, false, "created"}, {299, false, "success"},
                      {300, true, "multiple choices"}, {404, true, "not found"}};
  for (const Row& row : rows) {
    auto connection = qn::network::HttpAsynConnection::create();
    foundation::NSMutableURLRequest req(
        foundation::NSURL::URLWithString(server.base() + "/status/" + std::to_string(row.code)));
    connection->startRequest(req);
    // Blocks until the connection is finished, so no scheduler has to be pumped here.
    ASSERT_TRUE(connection->waitUntilFinished(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_TRUE(connection->finish());
    EXPECT_FALSE(connection->connError());
    EXPECT_EQ(connection->responseCode(), row.code);
    EXPECT_EQ(connection->statusString(), row.status);
    EXPECT_EQ(connection->responseError().has_value(), row.responseError) << row.code;
    if (row.responseError) {
      EXPECT_EQ(connection->responseError()->domain, "QNBackendDomain");
      EXPECT_EQ(connection->responseError()->code, row.code);
      EXPECT_EQ(connection->responseError()->localizedDescription, "Bad HTTP Response Code");
    }
  }
  // A 204 has no body by definition, so the exchange must finish with empty data, although the
  // answer gives no length.
  qn::test::RawHttpServer empty("HTTP/1.1 204 No Content\r\n\r\n");
  auto connection = qn::network::HttpAsynConnection::create();
  connection->startRequest(foundation::NSMutableURLRequest(foundation::NSURL::URLWithString(empty.base() + "/")));
  ASSERT_TRUE(connection->waitUntilFinished(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_TRUE(connection->responseData().empty());
}

}  // namespace
