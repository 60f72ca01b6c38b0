// The URL-session layer against real loopback servers: URLs, header fields, status phrases, data tasks,
// errors with the platform's codes, cookies, connection reuse, TLS trust and the worker's run loop.
#include <climits>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/CurlRequest.h"
#include "foundation/NSHTTPCookie.h"
#include "foundation/NSURLSession.h"
#include "foundation/TrustSettings.h"
#include "support/HttpTestServer.h"

using namespace foundation;

namespace {

// With called false nothing was reported in time. With failed true just error is filled; otherwise
// status, headers and body are, and error keeps its default.
struct Outcome {
  bool called{false};
  std::string body;
  long status{0};
  NSHTTPHeaderFields headers;
  NSError error;
  bool failed{false};
};

// Runs one data task and waits (bounded) for its completion handler.
Outcome fetch(const NSURLRequest& request, std::chrono::seconds bound = std::chrono::seconds(15)) {
  // The handler shares ownership of the promise, so one that arrives after the wait below has
  // given up still writes to a live object instead of to a stack frame that is gone.
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> future = promise->get_future();
  auto task = NSURLSession::sharedSession()->dataTaskWithRequest(
      request, [promise](NSData* data, NSHTTPURLResponse* response, NSError* error) {
        Outcome o;
        o.called = true;
        // The response and data pointers are read just when there is no error, and the error is
        // copied by value so that the Outcome does not depend on the pointer after the handler
        // returns.
        if (error != nullptr) {
          o.failed = true;
          o.error = *error;
        } else {
          o.status = response->statusCode();
          o.headers = response->allHeaderFields();
          o.body.assign(data->bytes.begin(), data->bytes.end());
        }
        // A promise accepts one value. A handler that ran twice would throw here, so each fetch
        // also relies on the handler running at most once.
        promise->set_value(o);
      });
  task->resume();
  // A wait that runs out gives called false and failed false. A test that checks failed alone
  // would take this for success, so it should also look at called, status or body.
  if (future.wait_for(bound) != std::future_status::ready) return Outcome{};
  return future.get();
}

// The default timeout of 10 seconds lies below the 15 second bound of the wait, so a stuck
// transfer is reported as the request's own timeout error before fetch gives up.
Outcome fetch(const std::string& url, const std::string& method = "GET", double timeout = 10) {
  NSMutableURLRequest req(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalAndRemoteCacheData, timeout);
  req.setHTTPMethod(method);
  return fetch(req);
}

TEST(NSURLTest, ParsesOrRefusesTexts) {
  struct Row {
    const char* text;
    bool valid;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  };
  // The scheme comes back in lower case while the host keeps its spelling, and the brackets of an
  // IPv6 host are dropped. Port 0 means that the text names none, and a missing path reads as "/".
  // Port 99999 is refused because it exceeds 65535.
  const Row rows[] = {
      {"http://127.0.0.1:8080/a/b?x=1", true, "http", "127.0.0.1", 8080, "/a/b"},
      {"HTTPS://Example.com", true, "https", "Example.com", 0, "/"},
      {"http://[::1]:9/x", true, "http", "::1", 9, "/x"},
      {"ftp://host/file", true, "ftp", "host", 0, "/file"},
      {"", false, "", "", 0, ""},
      {"not a url", false, "", "", 0, ""},
      {"http://exa mple.com/", false, "", "", 0, ""},
      {"http://", false, "", "", 0, ""},
      {"http://host:99999/", false, "", "", 0, ""},
  };
  for (const Row& r : rows) {
    auto url = NSURL::URLWithString(r.text);
    EXPECT_EQ(url != nullptr, r.valid) << r.text;
    // A refused text gives a null URL, so the parts are compared just for rows where one is both
    // expected and present.
    if (!url || !r.valid) continue;
    EXPECT_EQ(url->scheme(), r.scheme) << r.text;
    EXPECT_EQ(url->host(), r.host) << r.text;
    EXPECT_EQ(url->port(), r.port) << r.text;
    EXPECT_EQ(url->path(), r.path) << r.text;
  }
}

TEST(NSHTTPHeaderFieldsTest, NamesIgnoreCaseRepeatsJoin) {
  NSHTTPHeaderFields f;
  f.setValue("Content-Type", "a");
  f.setValue("content-type", "b");
  f.addValue("X-Rep", "1");
  f.addValue("x-rep", "2");
  ASSERT_EQ(f.count(), 2U);
  // Setting a value under another spelling replaces the value but keeps the first spelling of the
  // name: "Content-Type" now holds "b".
  EXPECT_EQ(f.fields()[0].first, "Content-Type");
  EXPECT_EQ(*f.valueForField("CONTENT-TYPE"), "b");
  // Adding, unlike setting, appends to the existing value with a comma and a space, so two adds
  // leave one field.
  EXPECT_EQ(*f.valueForField("X-REP"), "1, 2");
  EXPECT_EQ(f.valueForField("missing"), nullptr);
  f.remove("x-REP");
  EXPECT_EQ(f.count(), 1U);
}

TEST(ResponseHeadTest, LinesParseOrAreIgnored) {
  struct Row {
    const char* line;
    HeaderLineKind kind;
    long code;           // for status lines
    const char* name;    // for fields
    const char* value;
  };
  // A status line is recognised by its "HTTP/" start even when its code is unusable. The code must
  // be exactly three digits without a leading zero, so 2000, 20 and 021 each give STATUS with code
  // 0.
  const Row rows[] = {
      {"HTTP/1.1 200 OK\r\n", HeaderLineKind::STATUS, 200, "", ""},
      {"HTTP/1.1 404", HeaderLineKind::STATUS, 404, "", ""},
      {"HTTP/1.1 2000 Huge", HeaderLineKind::STATUS, 0, "", ""},
      {"HTTP/1.1 20", HeaderLineKind::STATUS, 0, "", ""},
      {"HTTP/1.1 021 Leading zero", HeaderLineKind::STATUS, 0, "", ""},
      {"HTTP/1.1 100 Continue", HeaderLineKind::STATUS, 100, "", ""},
      {"HTTP/1.1", HeaderLineKind::STATUS, 0, "", ""},
      {"HTTP/", HeaderLineKind::STATUS, 0, "", ""},
      {"Content-Type: text/plain\r\n", HeaderLineKind::FIELD, 0, "Content-Type", "text/plain"},
      {"X-Empty:\r\n", HeaderLineKind::FIELD, 0, "X-Empty", ""},
      {"X-Tabs:\t \tv:w", HeaderLineKind::FIELD, 0, "X-Tabs", "v:w"},
      {": no name", HeaderLineKind::OTHER, 0, "", ""},
      {"no colon at all", HeaderLineKind::OTHER, 0, "", ""},
      // The empty line that ends a head, with either ending.
      {"\r\n", HeaderLineKind::END, 0, "", ""},
      {"\n", HeaderLineKind::END, 0, "", ""},
      {"", HeaderLineKind::END, 0, "", ""},
      {" \r\n", HeaderLineKind::OTHER, 0, "", ""},
  };
  for (const Row& r : rows) {
    NSHTTPHeaderFields fields;
    // A value the parser would not produce by itself shows whether it wrote to code. It must be
    // overwritten for a status line, with 0 if malformed, and left at -7 for the other kinds.
    long code = -7;
    const HeaderLineKind kind = parseResponseHeaderLine(r.line, std::strlen(r.line), &fields, &code);
    EXPECT_EQ(kind, r.kind) << r.line;
    EXPECT_EQ(code, kind == HeaderLineKind::STATUS ? r.code : -7) << r.line;
    if (kind == HeaderLineKind::FIELD) {
      // Fatal on purpose: the next two checks index the first field, which must exist.
      ASSERT_EQ(fields.count(), 1U) << r.line;
      EXPECT_EQ(fields.fields()[0].first, r.name);
      EXPECT_EQ(fields.fields()[0].second, r.value);
    } else {
      EXPECT_TRUE(fields.empty()) << r.line;
    }
  }
}

// Codes with a phrase of their own come first. A code without one falls back to its class, as 299
// to "success" and 499 to "client error", and 42 belongs to no class.
TEST(NSHTTPURLResponseTest, StatusPhrases) {
  EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(200), "no error");
  EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(404), "not found");
  EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(500), "internal server error");
  EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(299), "success");
  EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(499), "client error");
  EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(42), "unknown");
}

// Both sessions, the downloader's included, report a failed transfer through this one table.
TEST(URLErrorCodeTest, CurlResultsMapToThePlatformsCodes) {
  // Several curl results share one platform code, such as the three TLS failures that become a
  // failed secure connection. An untrusted certificate stays apart from them, which the TLS test
  // at the end relies on.
  const struct {
    CURLcode rc;
    int code;
  } rows[] = {
      {CURLE_COULDNT_RESOLVE_HOST, NSURLErrorCannotFindHost},
      {CURLE_COULDNT_CONNECT, NSURLErrorCannotConnectToHost},
      {CURLE_OPERATION_TIMEDOUT, NSURLErrorTimedOut},
      {CURLE_PEER_FAILED_VERIFICATION, NSURLErrorServerCertificateUntrusted},
      {CURLE_SSL_CONNECT_ERROR, NSURLErrorSecureConnectionFailed},
      {CURLE_SSL_CERTPROBLEM, NSURLErrorSecureConnectionFailed},
      {CURLE_SSL_SHUTDOWN_FAILED, NSURLErrorSecureConnectionFailed},
      {CURLE_RECV_ERROR, NSURLErrorNetworkConnectionLost},
      {CURLE_HTTP2_STREAM, NSURLErrorNetworkConnectionLost},
      {CURLE_BAD_CONTENT_ENCODING, NSURLErrorCannotDecodeContentData},
      {CURLE_WRITE_ERROR, NSURLErrorUnknown},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(curlrequest::urlErrorCode(row.rc), row.code) << curl_easy_strerror(row.rc);
  }
}

TEST(NSRunLoopTest, WaitsForAPostedBlockOrTheLimit) {
  // Asking twice on one thread must give the same loop, otherwise a block posted through one
  // handle would never wake a wait on the other.
  auto loop = NSRunLoop::currentRunLoop();
  EXPECT_EQ(loop, NSRunLoop::currentRunLoop());
  const auto start = std::chrono::steady_clock::now();
  // False means that the limit passed without a block. The elapsed time is checked too, so that an
  // early return with false does not pass.
  EXPECT_FALSE(loop->runModeBeforeDate(NSDefaultRunLoopMode, start + std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  int ran = 0;
  // The loop is captured by value, so the new thread posts to this thread's loop and not to its
  // own. The post may land before or after the wait below starts, and the wait has to return true
  // in both cases.
  std::thread poster([loop, &ran] { loop->performBlock([&ran] { ++ran; }); });
  // Blocks until the other thread's block arrives, far before the limit.
  EXPECT_TRUE(loop->runModeBeforeDate(NSDefaultRunLoopMode, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  poster.join();
  EXPECT_EQ(ran, 1);
}

class URLSessionTest : public ::testing::Test {
 protected:
  // The cookie storage is shared by the process, so cookies left by an earlier test would
  // otherwise be sent in this one. A fatal failure here makes the test body be skipped.
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
  }
  // The fixture is built anew for each test, so each has its own server and its own log of
  // requests.
  qn::test::HttpTestServer server;
};

TEST_F(URLSessionTest, DataTaskReceivesStatusHeadersAndBody) {
  Outcome o = fetch(server.base() + "/json");
  ASSERT_TRUE(o.called);
  ASSERT_FALSE(o.failed) << o.error.localizedDescription;
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(o.body, R"({"name":"quarn","list":[1,2,3],"nested":{"ok":true}})");
  ASSERT_NE(o.headers.valueForField("content-type"), nullptr);
  EXPECT_EQ(*o.headers.valueForField("Content-Type"), "application/json");

  // The server's repeated field arrives as one value, joined in the same way as by addValue.
  Outcome rep = fetch(server.base() + "/repeated");
  ASSERT_NE(rep.headers.valueForField("X-Rep"), nullptr);
  EXPECT_EQ(*rep.headers.valueForField("X-Rep"), "a, b");

  // An HTTP error status is still a completed transfer: the handler gets no error, and the body
  // that came with the 404 is delivered.
  Outcome missing = fetch(server.base() + "/status/404");
  EXPECT_FALSE(missing.failed);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "status 404");
}

TEST_F(URLSessionTest, MethodsAndBodiesReachTheServer) {
  NSMutableURLRequest post(NSURL::URLWithString(server.base() + "/echo"));
  post.setHTTPMethod("POST");
  // The zero byte in the middle shows that the body travels by length. A body treated as a C
  // string would end after "a", which is why the expected text below is also built with an
  // explicit length of 3.
  post.setHTTPBody({'a', '\0', 'b'});
  post.setValue_forHTTPHeaderField("text/x-test", "Content-Type");
  Outcome o = fetch(post);
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.body, std::string("a\0b", 3));

  NSMutableURLRequest put(NSURL::URLWithString(server.base() + "/echo"));
  put.setHTTPMethod("PUT");
  fetch(put);
  // The order of the log is certain because fetch waits for the POST to complete before the PUT is
  // started.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2U);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].headers.find("Content-Type")->second, "text/x-test");
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].body, "");
}

TEST_F(URLSessionTest, ConnectionsAreReused) {
  // The fetches run one after another, so each connection is free again when the next request
  // needs it. With reuse, the sixth request still finds a count of 1; parallel fetches could open
  // more.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(fetch(server.base() + "/hello").body, "hello");
  Outcome o = fetch(server.base() + "/connections");
  EXPECT_EQ(o.body, "1");
}

TEST_F(URLSessionTest, ErrorsCarryThePlatformCodes) {
  // With no listener on the port the connection is refused at once, so this gives the connect
  // error rather than a timeout.
  Outcome refused = fetch("http://127.0.0.1:" + std::to_string(qn::test::unusedLoopbackPort()) + "/");
  ASSERT_TRUE(refused.failed);
  EXPECT_EQ(refused.error.code, NSURLErrorCannotConnectToHost);
  EXPECT_EQ(refused.error.domain, "NSURLErrorDomain");
  EXPECT_EQ(refused.error.localizedDescription, "Could not connect to the server.");

  // An ftp text is a valid URL, as the parsing table shows, so the refusal comes from the task and
  // reaches the handler as an error.
  Outcome unsupported = fetch("ftp://127.0.0.1/file");
  ASSERT_TRUE(unsupported.failed);
  EXPECT_EQ(unsupported.error.code, NSURLErrorUnsupportedURL);

  const auto start = std::chrono::steady_clock::now();
  // The held response never comes within the half second the request allows. The 5 second check
  // below proves that this short limit ended the transfer, not a longer default one.
  Outcome timedOut = fetch(server.base() + "/hold", "GET", 0.5);
  ASSERT_TRUE(timedOut.failed);
  EXPECT_EQ(timedOut.error.code, NSURLErrorTimedOut);
  EXPECT_EQ(timedOut.error.localizedDescription, "The request timed out.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  server.release();
}

TEST_F(URLSessionTest, CancelCompletesWithCancelled) {
  NSMutableURLRequest req(NSURL::URLWithString(server.base() + "/hold"));
  auto promise = std::make_shared<std::promise<int>>();
  auto future = promise->get_future();
  auto task = NSURLSession::sharedSession()->dataTaskWithRequest(
      req, [promise](NSData*, NSHTTPURLResponse*, NSError* error) { promise->set_value(error ? error->code : 0); });
  task->resume();
  // Cancel once the server holds the request, so the cancellation meets a running transfer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.activeHolds() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  task->cancel();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), NSURLErrorCancelled);
  // The state is read right after the future is ready, with no further wait, so the task has to be
  // marked completed before its handler runs.
  EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
  server.release();

  // Cancelled before it ever ran: the handler still runs once, with the same code.
  auto p2 = std::make_shared<std::promise<int>>();
  auto f2 = p2->get_future();
  auto never = NSURLSession::sharedSession()->dataTaskWithRequest(
      req, [p2](NSData*, NSHTTPURLResponse*, NSError* error) { p2->set_value(error ? error->code : 0); });
  // This task was never resumed, so the cancellation itself has to bring about the handler call;
  // without it the wait below would run out.
  never->cancel();
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f2.get(), NSURLErrorCancelled);
}

// A session of its own, its tasks' outcomes recorded by code (0: success).
struct OwnSession {
  // Held by pointer so that a test can destroy the session at a chosen moment with reset() while
  // the server and the futures live on.
  std::unique_ptr<NSURLSession> session =
      std::make_unique<NSURLSession>(NSURLSessionConfiguration::defaultSessionConfiguration());
  // The future goes out through the pointer and the task is the return value. A caller may keep
  // the task to read its state after the session is gone, or drop it while the transfer runs.
  std::shared_ptr<NSURLSessionDataTask> start(const std::string& url, std::future<int>* outcome) {
    auto promise = std::make_shared<std::promise<int>>();
    *outcome = promise->get_future();
    auto task = session->dataTaskWithRequest(NSMutableURLRequest(NSURL::URLWithString(url)),
                                             [promise](NSData*, NSHTTPURLResponse*, NSError* error) {
                                               promise->set_value(error ? error->code : 0);
                                             });
    task->resume();
    return task;
  }
};

// Polls for up to 5 seconds until the server holds the given number of requests. Without this step
// a cancellation could come before the transfer starts and test a different path. The count is
// read again at the end, so a late arrival still counts.
bool waitForHolds(qn::test::HttpTestServer& server, int holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.activeHolds() < holds && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return server.activeHolds() >= holds;
}

TEST_F(URLSessionTest, DestroyingASessionCancelsWhatIsInFlight) {
  OwnSession own;
  std::future<int> held;
  auto task = own.start(server.base() + "/hold", &held);
  ASSERT_TRUE(waitForHolds(server, 1));
  // The handler has run by the time the session is gone.
  own.session.reset();
  // A wait of zero seconds just polls: the destructor must have run the handler before it
  // returned. The test of invalidateAndCancel allows 5 seconds instead, since that call need not
  // wait for the handler.
  ASSERT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(held.get(), NSURLErrorCancelled);
  EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
  server.release();
}

TEST_F(URLSessionTest, InvalidatedSessionCancelsEveryTaskAndStartsNoMore) {
  OwnSession own;
  std::future<int> held;
  // The returned task is dropped here, so the running transfer must not depend on the caller
  // keeping it.
  own.start(server.base() + "/hold", &held);
  ASSERT_TRUE(waitForHolds(server, 1));
  own.session->invalidateAndCancel();
  ASSERT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(held.get(), NSURLErrorCancelled);

  // Resumed after the invalidation: it completes cancelled and never reaches the server.
  std::future<int> later;
  auto task = own.start(server.base() + "/hello", &later);
  ASSERT_EQ(later.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(later.get(), NSURLErrorCancelled);
  EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
  // An outcome of cancelled alone would not prove that nothing was sent, so the server's log is
  // searched as well.
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/hello");
  server.release();

  // The shared session takes no notice of an invalidation, as on the platform: it serves the whole process.
  NSURLSession::sharedSession()->invalidateAndCancel();
  EXPECT_EQ(fetch(server.base() + "/hello").body, "hello");
}

TEST_F(URLSessionTest, CookiesAreStoredAndSentBack) {
  Outcome set = fetch(server.base() + "/cookie?name=sid&value=42");
  ASSERT_FALSE(set.failed);
  auto cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookies();
  ASSERT_EQ(cookies.size(), 1U);
  EXPECT_EQ(cookies[0]->name(), "sid");
  EXPECT_EQ(cookies[0]->domain(), "127.0.0.1");
  // Clears the cookie request from the log so that the single entry expected below is the one for
  // /hello.
  server.clearRequests();
  fetch(server.base() + "/hello");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1U);
  auto it = reqs[0].headers.find("Cookie");
  ASSERT_NE(it, reqs[0].headers.end());
  EXPECT_EQ(it->second, "sid=42");
}

TEST(NSHTTPCookieTest, DomainsMatchByEqualityOrDotBoundedSuffix) {
  struct Row {
    const char* host;
    const char* domain;
    bool match;
  };
  // A suffix counts just when a dot stands before it: "a.example.com" matches "example.com", while
  // "badexample.com" ends in the same letters but has a "d" there. A leading dot in the domain
  // changes nothing, case is ignored, and an empty domain matches no host.
  const Row rows[] = {
      {"example.com", "example.com", true},    {"a.example.com", ".example.com", true},
      {"a.example.com", "example.com", true},  {"badexample.com", "example.com", false},
      {"example.com.evil", "example.com", false}, {"EXAMPLE.com", "example.COM", true},
      {"example.com", "", false},              {"com", "example.com", false},
  };
  for (const Row& r : rows) EXPECT_EQ(cookieDomainMatches(r.host, r.domain), r.match) << r.host << " / " << r.domain;
}

TEST(NSHTTPCookieTest, SetCookieValuesAndCombinedFields) {
  auto url = NSURL::URLWithString("http://shop.example.com/cart/items");
  auto c = NSHTTPCookie::cookieFromSetCookieValue("a=1; Domain=example.com; Path=/; Secure; HttpOnly", *url);
  ASSERT_TRUE(c);
  // A Domain attribute is stored with a leading dot, which marks a cookie that subdomains share.
  // Without the attribute, as for "b=2" below, the domain is the exact host.
  EXPECT_EQ(c->domain(), ".example.com");
  EXPECT_TRUE(c->isSecure());
  EXPECT_TRUE(c->isHTTPOnly());
  // Neither Expires nor Max-Age was given, so the cookie has no lifetime beyond the session.
  EXPECT_TRUE(c->isSessionOnly());
  // A server may not set cookies for another domain.
  EXPECT_FALSE(NSHTTPCookie::cookieFromSetCookieValue("a=1; Domain=other.com", *url));
  EXPECT_FALSE(NSHTTPCookie::cookieFromSetCookieValue("novalue", *url));
  auto d = NSHTTPCookie::cookieFromSetCookieValue("b=2", *url);
  ASSERT_TRUE(d);
  // Without a Path attribute the path is the URL's path up to its last slash, so "/cart/items"
  // gives "/cart".
  EXPECT_EQ(d->path(), "/cart");
  EXPECT_EQ(d->domain(), "shop.example.com");

  NSHTTPHeaderFields fields;
  // Repeated fields are joined with a comma, and this date has a comma of its own after "Wed".
  // Splitting at each comma would cut the first cookie in two, so the parser must tell a comma
  // inside a date from one between cookies.
  fields.addValue("Set-Cookie", "x=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT");
  fields.addValue("Set-Cookie", "y=2; Max-Age=60");
  auto all = NSHTTPCookie::cookiesWithResponseHeaderFields(fields, *url);
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0]->name(), "x");
  // The date as seconds since 1970: 4102444800 for the start of 2100, plus 159 days and 37094
  // seconds. 2100 is not a leap year, so February counts 28 days.
  EXPECT_EQ(all[0]->expiresDate(), 4116219494L);
  EXPECT_EQ(all[1]->name(), "y");
  // The clock is read once while parsing and again here, hence the tolerance of 5 seconds.
  EXPECT_NEAR(static_cast<double>(all[1]->expiresDate()), static_cast<double>(std::time(nullptr) + 60), 5.0);
}

// Max-Age lifetimes: a huge one (past what a long holds, or near its end) keeps the cookie to the latest
// date rather than wrapping into the past; zero or negative expires it at once.
TEST(NSHTTPCookieTest, MaxAgeLifetimesStayInRange) {
  struct Case {
    const char* header;
    long expires;  // 0: about now + 60
    bool stored;
  };
  // The second value does not fit in a long at all. The third does, being 807 below the maximum of
  // a 64-bit long, but adding the current time would overflow, so both end at LONG_MAX. Zero and
  // negative ages become 1, a date long past.
  const Case cases[] = {
      {"a=1; Max-Age=60", 0, true},
      {"a=1; Max-Age=99999999999999999999999", LONG_MAX, true},
      {"a=1; Max-Age=9223372036854775000", LONG_MAX, true},
      {"a=1; Max-Age=0", 1, false},
      {"a=1; Max-Age=-99999999999999999999999", 1, false},
  };
  auto url = NSURL::URLWithString("http://a.example.com/x");
  for (const auto& c : cases) {
    auto cookie = NSHTTPCookie::cookieFromSetCookieValue(c.header, *url);
    ASSERT_TRUE(cookie) << c.header;
    // A Max-Age of zero or less still counts as a given lifetime, so such a cookie is expired and
    // not mistaken for a session cookie.
    EXPECT_FALSE(cookie->isSessionOnly()) << c.header;
    if (c.expires == 0) {
      EXPECT_NEAR(static_cast<double>(cookie->expiresDate()), static_cast<double>(std::time(nullptr) + 60), 5.0);
    } else {
      EXPECT_EQ(cookie->expiresDate(), c.expires) << c.header;
    }
    // A new storage for each case keeps a cookie accepted in one row from showing up in the header
    // of the next, as they share the name, host and path.
    NSHTTPCookieStorage storage;
    storage.setCookie(cookie);
    EXPECT_EQ(storage.cookieHeaderForURL(*url), c.stored ? "a=1" : "") << c.header;
  }
}

TEST(NSHTTPCookieTest, StorageKeepsOneCookiePerNameDomainAndPath) {
  NSHTTPCookieStorage storage;
  auto url = NSURL::URLWithString("http://a.example.com/x/y");
  storage.setCookie(NSHTTPCookie::cookieFromSetCookieValue("n=1; Path=/", *url));
  storage.setCookie(NSHTTPCookie::cookieFromSetCookieValue("n=2; Path=/", *url));
  // The same name under another path is another cookie. Of the four stored so far and below, just
  // n=2 replaces one, which leaves three.
  storage.setCookie(NSHTTPCookie::cookieFromSetCookieValue("n=3; Path=/x", *url));
  storage.setCookie(NSHTTPCookie::cookieFromSetCookieValue("m=1; Path=/", *url));
  EXPECT_EQ(storage.cookies().size(), 3U);
  // The longer path goes first, so n=3 at /x precedes the two at "/". Those two have equal paths
  // and keep the order in which they were set.
  EXPECT_EQ(storage.cookieHeaderForURL(*url), "n=3; n=2; m=1");
  // Expired: removes the stored one of the same identity.
  storage.setCookie(NSHTTPCookie::cookieFromSetCookieValue("m=0; Path=/; Max-Age=0", *url));
  // The count falls from 3 to 2, so the expired cookie removes m=1 and is not stored in its place.
  EXPECT_EQ(storage.cookies().size(), 2U);
  EXPECT_EQ(storage.cookieHeaderForURL(*NSURL::URLWithString("http://other.com/x")), "");
}

// TLS: refused with an unknown authority, accepted once the test authority is trusted; a self-signed
// server stays refused.
TEST(URLSessionTlsTest, TrustFollowsTheAuthoritySetting) {
  // The two servers differ in who signed their certificate, the test authority or the server
  // itself, so one trust setting can be tried against both.
  qn::test::HttpTestServer tls(qn::test::HttpTestServer::Mode::TLS);
  qn::test::HttpTestServer self(qn::test::HttpTestServer::Mode::TLS_SELF_SIGNED);
  ASSERT_TRUE(tls.ok());
  ASSERT_TRUE(self.ok());
  // The setting is static and so holds for the whole process. The refusal has to be checked before
  // the authority is added.
  TrustSettings::setAdditionalCAFile("");
  Outcome refused = fetch(tls.base() + "/hello");
  ASSERT_TRUE(refused.failed);
  EXPECT_EQ(refused.error.code, NSURLErrorServerCertificateUntrusted);
  EXPECT_NE(refused.error.localizedDescription.find("127.0.0.1"), std::string::npos);
  // The handshake fails before any HTTP is sent, so the server must not have seen a request.
  EXPECT_EQ(tls.requestCount(), 0);

  TrustSettings::setAdditionalCAFile(qn::test::TestCertificates::get().caCert);
  // The same server and the same shared session are used again, so a changed setting has to reach
  // later transfers without a new session.
  Outcome accepted = fetch(tls.base() + "/hello");
  EXPECT_FALSE(accepted.failed) << accepted.error.localizedDescription;
  EXPECT_EQ(accepted.body, "hello");

  // Done while the authority is still trusted: adding one must extend the trusted set and not
  // switch the certificate check off.
  Outcome selfSigned = fetch(self.base() + "/hello");
  ASSERT_TRUE(selfSigned.failed);
  EXPECT_EQ(selfSigned.error.code, NSURLErrorServerCertificateUntrusted);
  // Puts the process-wide setting back as it was at the start, so that tests run later in this
  // process do not inherit the test authority.
  TrustSettings::setAdditionalCAFile("");
}

}  // namespace
