// The URI parser: the shapes the Socket.IO client meets, failures with their messages, refused ports.
#include <gtest/gtest.h>

#include "network/Uri.h"
#include "support/LogCapture.h"

using qn::network::Uri;

namespace {

TEST(UriTest, ParsesTheShapes) {
  // One row holds the expected result of each getter for one text, and the loop checks them all,
  // so a change in one part of the parser that shifts another part shows up. A missing part is
  // expected as an empty string, or as 0 for the port.
  struct Row {
    const char* text;
    const char* scheme;
    bool secure;
    const char* user;
    const char* password;
    const char* host;
    const char* hostName;
    bool hasAuthority;
    uint16_t port;
    const char* authority;
    const char* path;
    const char* query;
    const char* fragment;
    const char* pathEtc;
  };
  const Row rows[] = {
      {"server:8080", "", false, "", "", "server", "server", true, 8080, "server:8080", "", "", "", ""},
      {"HTTPS://Server/a/b?x=1#top", "https", true, "", "", "Server", "Server", true, 0, "Server", "/a/b", "x=1", "top",
       "/a/b?x=1#top"},
      {"ws://[::1]:3000/socket", "ws", false, "", "", "[::1]", "::1", true, 3000, "[::1]:3000", "/socket", "", "",
       "/socket"},
      {"ws://user:pw@host:/p", "ws", false, "user", "pw", "host", "host", true, 0, "user:pw@host", "/p", "", "", "/p"},
      {"wss://:pw@host", "wss", true, "", "pw", "host", "host", true, 0, ":pw@host", "", "", "", ""},
      {"ws://user@host", "ws", false, "user", "", "host", "host", true, 0, "user@host", "", "", "", ""},
      {"file:///tmp/x", "file", false, "", "", "", "", true, 0, "", "/tmp/x", "", "", "/tmp/x"},
      {"a:b://c", "a", false, "", "", "", "", false, 0, "", "b://c", "", "", "b://c"},
      {"http://host:0/x", "http", false, "", "", "host", "host", true, 0, "host", "/x", "", "", "/x"},
      {"http://host:65535", "http", false, "", "", "host", "host", true, 65535, "host:65535", "", "", "", ""},
  };
  for (const Row& r : rows) {
    Uri u = Uri::parse(r.text);
    ASSERT_TRUE(u.isValid()) << r.text;
    EXPECT_EQ(u.getScheme(), r.scheme) << r.text;
    EXPECT_EQ(u.isSecure(), r.secure) << r.text;
    EXPECT_EQ(u.getUserName(), r.user) << r.text;
    EXPECT_EQ(u.getPassword(), r.password) << r.text;
    EXPECT_EQ(u.getHost(), r.host) << r.text;
    EXPECT_EQ(u.getHostName(), r.hostName) << r.text;
    EXPECT_EQ(u.hasAuthority(), r.hasAuthority) << r.text;
    EXPECT_EQ(u.getPort(), r.port) << r.text;
    EXPECT_EQ(u.getAuthority(), r.authority) << r.text;
    EXPECT_EQ(u.getPath(), r.path) << r.text;
    EXPECT_EQ(u.getQuery(), r.query) << r.text;
    EXPECT_EQ(u.getFragment(), r.fragment) << r.text;
    EXPECT_EQ(u.getPathEtc(), r.pathEtc) << r.text;
  }
}

TEST(UriTest, FailuresAreLoggedAndLeaveNothing) {
  struct Row {
    const char* text;
    const char* message;
  };
  // The ports sit just past the 16-bit range (65536) and past what 64 bits can hold, so the number
  // must be refused without wrapping round to a valid one. The message repeats the port as it was
  // written.
  const Row rows[] = {
      {"", "Empty URI is invalid!"},
      {"mailto:someone", "Invalid URI authority: mailto:someone"},
      {"server/path?u=ws://x", "Invalid URI: server/path?u=ws://x"},
      {"ws://host:65536/x", "Invalid URI port: 65536"},
      {"ws://host:99999999999999999999/x", "Invalid URI port: 99999999999999999999"},
  };
  for (const Row& r : rows) {
    // A fresh capture for each row makes the two lines counted below belong to this one parse: a
    // header line, then the message.
    qn::test::LogCapture log;
    Uri u = Uri::parse(r.text);
    EXPECT_FALSE(u.isValid()) << r.text;
    EXPECT_EQ(u.getHost(), "") << r.text;
    EXPECT_EQ(u.getPort(), 0) << r.text;
    EXPECT_EQ(u.getAuthority(), "") << r.text;
    EXPECT_FALSE(u.hasAuthority()) << r.text;
    ASSERT_EQ(log.lines().size(), 2U) << r.text;
    // rfind with position 0 looks only at the start of the line, so this is a prefix test that
    // leaves out the varying rest of the header.
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] file ", 0), 0U) << log.lines()[0];
    EXPECT_EQ(log.lines()[1], r.message);
  }
}

TEST(UriTest, OverlongTextsAreRefusedNotRecursedInto) {
  qn::test::LogCapture log;
  const std::string longText = "ws://" + std::string(200000, 'a') + "/x";
  EXPECT_FALSE(Uri::parse(longText).isValid());
  ASSERT_EQ(log.lines().size(), 2U);
  EXPECT_EQ(log.lines()[1], "Invalid URI: ws://" + std::string(59, 'a') + "... (too long)");
  const std::string atBound = "ws://h/" + std::string(4096 - 7, 'p');
  EXPECT_TRUE(Uri::parse(atBound).isValid());
}

TEST(UriTest, MovingClearsTheSource) {
  Uri a = Uri::parse("wss://h:1/p");
  Uri b = std::move(a);
  EXPECT_TRUE(b.isValid());
  EXPECT_FALSE(a.isValid());  // NOLINT: moved-from state is specified
  EXPECT_EQ(a.getHost(), "");
  // c is a copy, so it must carry the authority "h:1" itself. Clearing it must also reset the
  // secure flag that "wss" had set, not just the strings.
  Uri c = b;
  EXPECT_EQ(c.getAuthority(), "h:1");
  c.clear();
  EXPECT_FALSE(c.isValid());
  EXPECT_FALSE(c.isSecure());
}

}  // namespace
