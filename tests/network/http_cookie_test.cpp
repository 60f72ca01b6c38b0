// The HTTP client's cookie jar: host matching, one record per domain, path and name, the cookie-file
// format, and the client's use of the jar while a cookie file is set.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/Scheduler.h"
#include "foundation/NSHTTPCookie.h"
#include "network/HttpClient.h"
#include "network/HttpCookie.h"
#include "network/SchedulerSource.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using qn::network::CookiesInfo;
using qn::network::HttpCookie;

namespace {

// Builds the record most tests start from: it applies to subdomains too, is not tied to one path,
// and carries "0" as its expiry. Tests then change the one field they are about. Jars receive
// these records by pointer through updateOrAddCookie, and the file tests pass them on through
// writeFile into a second jar, so that what comes back can only stem from the file.
CookiesInfo record(const std::string& domain, const std::string& name, const std::string& value,
                   const std::string& path = "/") {
  CookiesInfo c;
  c.domain = domain;
  c.tailmatch = true;
  c.path = path;
  c.name = name;
  c.value = value;
  c.expires = "0";
  return c;
}

// Yields an empty string if the file cannot be opened. The client test relies on that when it
// polls for a jar file that may not exist yet.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(HttpCookieTest, MatchesHostsNotSubstrings) {
  HttpCookie jar;
  CookiesInfo a = record("example.com", "a", "1");
  jar.updateOrAddCookie(&a);
  struct Row {
    const char* url;
    bool match;
  };
  const Row rows[] = {
      {"http://example.com/", true},
      {"https://www.example.com:8443/x", true},
      {"http://EXAMPLE.COM", true},
      {"http://badexample.com/", false},
      {"http://example.com.evil.org/", false},
      {"http://other.org/example.com", false},
      {"http://other.org/?next=example.com", false},
      {"http://user@example.com/", true},
  };
  for (const Row& r : rows) EXPECT_EQ(jar.getMatchCookie(r.url) != nullptr, r.match) << r.url;
  // The brackets around an IPv6 address are URL syntax and not part of the host; the colons inside
  // them must not be taken for the start of the port.
  EXPECT_EQ(HttpCookie::hostOfUrl("http://[::1]:80/x"), "::1");
}

// The search returns the first record that fits, in the order of adding. A record with an empty
// domain fits any host, so once added first it shadows the more exact one behind it.
TEST(HttpCookieTest, EmptyDomainMatchesEverythingAndHidesLaterRecords) {
  HttpCookie jar;
  CookiesInfo any = record("", "any", "1");
  CookiesInfo specific = record("example.com", "s", "2");
  jar.updateOrAddCookie(&any);
  jar.updateOrAddCookie(&specific);
  const CookiesInfo* found = jar.getMatchCookie("http://example.com/");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "any");
}

// Domain, path and name together are the key. The third record has the key of the first and
// replaces its value in place, so "3" stands at index 0 and not at the end. The fourth differs in
// its path and becomes a record of its own: four calls, three records.
TEST(HttpCookieTest, OneRecordPerDomainPathAndName) {
  HttpCookie jar;
  CookiesInfo c1 = record("example.com", "a", "1");
  CookiesInfo c2 = record("example.com", "b", "2");
  CookiesInfo c3 = record("example.com", "a", "3");
  CookiesInfo c4 = record("example.com", "a", "4", "/sub");
  for (CookiesInfo* c : {&c1, &c2, &c3, &c4}) jar.updateOrAddCookie(c);
  auto all = jar.getCookies();
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[0].value, "3");
  EXPECT_EQ(all[1].name, "b");
  EXPECT_EQ(all[2].path, "/sub");
}

// The file keeps every byte of a record, a zero byte too, and no field can start another field or line.
TEST(HttpCookieTest, FileKeepsEveryByteAndRefusesFieldsThatWouldSplit) {
  const std::string dir = qn::test::makeTempDir("quarn_cookie_bytes");
  HttpCookie jar;
  jar.setCookieFileName(dir + "/cookies.txt");
  // The explicit length is needed: built from the bare literal, the string would end at the zero
  // byte and hold just "a". The four bytes are "a", zero, "b" and 0xFF.
  const std::string zeroValue("a\0b\xff", 4);
  CookiesInfo zero = record("example.com", std::string("n\0m", 3), zeroValue);
  CookiesInfo tab = record("example.com", "tab", "x\tTRUE");
  // Written as it is, the part after the line feed would read back as a complete record named
  // "forged" for another domain.
  CookiesInfo newline = record("example.com", "nl", "x\nevil.org\tTRUE\t/\tFALSE\t0\tforged\tv");
  CookiesInfo cr = record("exa\rmple.com", "cr", "v");
  CookiesInfo plain = record("example.com", "plain", "v");
  for (CookiesInfo* c : {&zero, &tab, &newline, &cr, &plain}) jar.updateOrAddCookie(c);
  jar.writeFile();
  HttpCookie again;
  again.setCookieFileName(dir + "/cookies.txt");
  ASSERT_TRUE(again.readFile());
  const std::vector<CookiesInfo> all = again.getCookies();
  // Of the five records, the ones with a tab, a line feed or a carriage return in a field are
  // missing; the zero byte, which does not split anything, comes through.
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0].name, std::string("n\0m", 3));
  EXPECT_EQ(all[0].value, zeroValue);
  EXPECT_EQ(all[1].name, "plain");
  for (const CookiesInfo& c : all) EXPECT_NE(c.name, "forged");
}

// Compares every field the cookie file stores, in order, so two jars with the same records in a
// different order count as different.
bool sameRecords(const std::vector<CookiesInfo>& a, const std::vector<CookiesInfo>& b) {
  // Also keeps the loop below from reading past the end of `b`.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].domain != b[i].domain || a[i].tailmatch != b[i].tailmatch || a[i].path != b[i].path ||
        a[i].secure != b[i].secure || a[i].name != b[i].name || a[i].value != b[i].value ||
        a[i].expires != b[i].expires) {
      return false;
    }
  }
  return true;
}

// A file holding records with a carriage return inside a field (a hand-edited or foreign file; the writer
// could not keep such a field): they are refused at reading, each with a warning naming its line, so what
// was read is what a save keeps. A CRLF line end is no field's part and reads as a line end.
TEST(HttpCookieTest, ARecordWithACarriageReturnInAFieldIsRefusedAtReading) {
  const std::string dir = qn::test::makeTempDir("quarn_cookie_cr");
  const std::string file = dir + "/cookies.txt";
  // Binary mode keeps the carriage returns as written on every platform. The stream is a
  // temporary, so the file is flushed and closed at the end of this statement, before the jar
  // reads it. In the "at-end" record, one of the two carriage returns belongs to the line end and
  // the other is left inside the value, so the record is refused.
  std::ofstream(file, std::ios::binary) << "# Netscape HTTP Cookie File\n"
                                           "\n"
                                           "example.com\tTRUE\t/\tFALSE\t0\tplain\tv\n"
                                           "example.com\tTRUE\t/\tFALSE\t0\tvalue\ta\rb\n"
                                           "exa\rmple.com\tTRUE\t/\tFALSE\t0\tdomain\tv\n"
                                           "example.com\tTRUE\t/\tFALSE\t0\tat-end\tv\r\r\n"
                                           "host.org\tFALSE\t/p\tFALSE\t0\tcrlf\ty\r\n";
  HttpCookie jar;
  jar.setCookieFileName(file);
  std::vector<std::string> warnings;
  {
    // Captures the log around the reading alone, so that the exact comparison below sees no lines
    // from other steps.
    qn::test::LogCapture log;
    ASSERT_TRUE(jar.readFile());
    warnings = log.lines();
  }
  const std::vector<CookiesInfo> read = jar.getCookies();
  ASSERT_EQ(read.size(), 2U);
  EXPECT_EQ(read[0].name, "plain");
  EXPECT_EQ(read[1].name, "crlf");
  EXPECT_EQ(read[1].value, "y");
  const std::string tail = " of the cookie file " + file + " holds a carriage return inside a field; not read";
  EXPECT_EQ(warnings, (std::vector<std::string>{"HttpCookie: line 4" + tail, "HttpCookie: line 5" + tail,
                                                "HttpCookie: line 6" + tail}));
  // Saved and read again: the same records.
  jar.writeFile();
  HttpCookie again;
  again.setCookieFileName(file);
  ASSERT_TRUE(again.readFile());
  EXPECT_TRUE(sameRecords(again.getCookies(), read));
}

TEST(HttpCookieTest, FileFormatRoundTrips) {
  const std::string dir = qn::test::makeTempDir("quarn_cookie");
  HttpCookie jar;
  jar.setCookieFileName(dir + "/cookies.txt");
  // Saving an empty jar still creates the file, holding the header alone.
  jar.writeFile();
  const std::string header =
      "# Netscape HTTP Cookie File\n"
      "# https://curl.se/docs/http-cookies.html\n"
      "# This file was generated by quarnkit-x! Edit at your own risk.\n"
      "# Test quarnkit-x cookie write.\n"
      "\n";
  EXPECT_EQ(readAll(dir + "/cookies.txt"), header);

  CookiesInfo c = record(".example.com", "sid", "v 1");
  c.secure = true;
  c.expires = "4116219494";
  CookiesInfo d = record("host.org", "x", "y", "/p");
  d.tailmatch = false;
  jar.updateOrAddCookie(&c);
  jar.updateOrAddCookie(&d);
  jar.writeFile();
  // The columns are domain, tailmatch, path, secure, expires, name and value. The file equals the
  // header plus two lines, which shows that a second save replaces the first and does not append
  // to it.
  EXPECT_EQ(readAll(dir + "/cookies.txt"), header +
                                                ".example.com\tTRUE\t/\tTRUE\t4116219494\tsid\tv 1\n"
                                                "host.org\tFALSE\t/p\tFALSE\t0\tx\ty\n");

  HttpCookie again;
  again.setCookieFileName(dir + "/cookies.txt");
  ASSERT_TRUE(again.readFile());
  auto all = again.getCookies();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0].domain, ".example.com");
  EXPECT_TRUE(all[0].secure);
  // The separator is the tab, so a blank inside a value survives the trip.
  EXPECT_EQ(all[0].value, "v 1");
  EXPECT_FALSE(all[1].tailmatch);

  HttpCookie missing;
  // The directory "none" was not created, so the file can be opened neither for reading nor for
  // writing.
  missing.setCookieFileName(dir + "/none/cookies.txt");
  EXPECT_FALSE(missing.readFile());
  missing.writeFile();  // cannot open: nothing written, no crash
}

// With a cookie file set, response cookies land in the jar and the jar is written when the client goes.
TEST(HttpCookieTest, ClientRecordsCookiesWhileAFileIsSet) {
  qn::test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  auto scheduler = std::make_shared<qn::Scheduler>();
  // This source holds a shared pointer, unlike the weak one of the HTTP client tests, so the
  // scheduler lives on until the source is replaced at the end.
  qn::network::setEngineSchedulerSource([scheduler] { return scheduler; });
  const std::string dir = qn::test::makeTempDir("quarn_cookie");
  auto* client = qn::network::HttpClient::getInstance();
  // Has to come before the request: the jar takes part only while a cookie file is set.
  client->setCookieFilename(dir + "/jar.txt");
  bool done = false;
  auto* req = new qn::network::HttpRequest();
  req->setRequestType(qn::network::HttpRequest::Type::GET);
  req->setUrl(server.base() + "/cookie?name=token&value=abc");
  req->setResponseCallback([&done](qn::network::HttpClient*, qn::network::HttpResponse*) { done = true; });
  client->sendImmediate(req);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The callback runs inside update, so this loop has to keep calling it; the deadline stops the
  // test from hanging if no answer comes.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    scheduler->update(0.F);
    std::this_thread::yield();
  }
  ASSERT_TRUE(done);
  auto all = client->getCookie()->getCookies();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].name, "token");
  EXPECT_EQ(all[0].value, "abc");
  // The domain comes from the host of the request, without the server's port.
  EXPECT_EQ(all[0].domain, "127.0.0.1");
  EXPECT_TRUE(all[0].tailmatch);
  qn::network::HttpClient::destroyInstance();
  // The client goes once its threads are done; the jar is written then.
  const auto fileDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // destroyInstance returns before the jar is written, so the file is polled. Until it exists,
  // readAll gives an empty string and the loop goes on.
  while (readAll(dir + "/jar.txt").find("token\tabc") == std::string::npos &&
         std::chrono::steady_clock::now() < fileDeadline) {
    std::this_thread::yield();
  }
  EXPECT_NE(readAll(dir + "/jar.txt").find("127.0.0.1\tTRUE\t/\tFALSE\t0\ttoken\tabc\n"), std::string::npos);
  qn::network::setEngineSchedulerSource(nullptr);
  // The shared storage belongs to the whole process; a cookie left in it could be sent along by
  // later tests that talk to 127.0.0.1.
  foundation::NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
}

}  // namespace
