/*
 * Checks how engine messages turn into log lines. A message comes either from an id, which gives a
 * kind word, the number and a pointer to the help page, or from a format string whose placeholders
 * are filled from a list of std::any values. LogCapture collects what is written so that text and
 * level can be compared. The help page, the log level and the error counts are shared by the whole
 * process, so tests that depend on them set or restore them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ErrorTally.h"
#include "core/platform/Debug.h"
#include "support/LogCapture.h"

namespace {

using qn::debug::MessageKind;

std::string url() { return qn::debug::getHelpPageUrl(); }

TEST(Debug, FormatMessageById) {
  EXPECT_EQ(qn::debug::formatMessageById(MessageKind::WARN, 5000),
            "warn 5000, please go to " + url() + "#5000 to see details.");
  EXPECT_EQ(qn::debug::formatMessageById(MessageKind::LOG, 1), "log 1, please go to " + url() + "#1 to see details.");
  // A value outside the enum is treated as an assertion.
  EXPECT_EQ(qn::debug::formatMessageById(static_cast<MessageKind>(9), 3).rfind("assert 3,", 0), 0u);

  // The help page is a setting; a very long one is cut to 1023 characters.
  const std::string saved = url();
  qn::debug::setHelpPageUrl(std::string(2000, 'x'));
  // The limit covers the whole message, not just the page address.
  EXPECT_EQ(qn::debug::formatMessageById(MessageKind::ERROR, 7).size(), 1023u);
  qn::debug::setHelpPageUrl("https://example.invalid/codes");
  EXPECT_EQ(qn::debug::formatMessageById(MessageKind::ERROR, 7),
            "error 7, please go to https://example.invalid/codes#7 to see details.");
  // Later tests build their expected text from this setting.
  qn::debug::setHelpPageUrl(saved);
}

TEST(Debug, WrappersWriteWhateverTheLevel) {
  qn::test::LogCapture log;
  // FATAL would filter out ordinary warnings, yet these must still appear.
  qn::logLevel = qn::LogLevel::FATAL;
  qn::debug::warnById(5000);
  qn::debug::errorById(5001, 7);
  qn::debug::assertById(true, 5002);
  qn::debug::assertById(false, 5003);
  // Four calls give three lines, because an assertion that holds writes nothing.
  ASSERT_EQ(log.lines().size(), 3u);
  // The first "warn" is the prefix added when printing, the second belongs to the message text.
  EXPECT_EQ(log.lines()[0], "warn warn 5000, please go to " + url() + "#5000 to see details.");
  EXPECT_EQ(log.levels()[0], qn::LogLevel::WARN);
  // The text has no placeholder for the 7, so it is added at the end after a space.
  EXPECT_EQ(log.lines()[1], "error error 5001, please go to " + url() + "#5001 to see details. 7");
  EXPECT_EQ(log.levels()[1], qn::LogLevel::ERROR);
  EXPECT_EQ(log.lines()[2], "assert assert 5003, please go to " + url() + "#5003 to see details.");
  EXPECT_EQ(log.levels()[2], qn::LogLevel::FATAL);
}

TEST(Debug, KindTable) {
  struct Case {
    int kind;
    const char* word;
    qn::LogLevel level;
    uint64_t engineErrors;  // errors and failed assertions count once; warnings and notes not
  };
  // The kinds 9 and 0 are not in the enum and must behave just like 2.
  const Case cases[] = {{1, "log", qn::LogLevel::DEBUG, 0},
                        {2, "assert", qn::LogLevel::FATAL, 1},
                        {3, "warn", qn::LogLevel::WARN, 0},
                        {4, "error", qn::LogLevel::ERROR, 1},
                        {9, "assert", qn::LogLevel::FATAL, 1},
                        {0, "assert", qn::LogLevel::FATAL, 1}};
  for (const auto& c : cases) {
    qn::test::LogCapture log;
    // Counts add up over the process, so each case starts from zero.
    qn::resetErrorCounts();
    qn::debug::printFormatted(static_cast<MessageKind>(c.kind), "text", nullptr, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::string(c.word) + " text");
    EXPECT_EQ(log.levels()[0], c.level);
    EXPECT_EQ(qn::errorCount(qn::ErrorKind::Engine), c.engineErrors) << c.word;
  }
  qn::resetErrorCounts();
}

struct PlaceholderCase {
  const char* message;
  std::vector<std::any> args;
  const char* expected;
};

TEST(Debug, PlaceholderRules) {
  const char* cstr = "cc";
  // Values fill placeholders in order, whatever the letter, and those left over are appended, each
  // after a space. An unknown letter such as %x stays as text. In the %% rows the later %d is not
  // filled either, so 5 ends up at the end.
  const PlaceholderCase cases[] = {
      {"no placeholder", {7}, "no placeholder 7"},
      {"a %d b %s", {1, std::string("x")}, "a 1 b x"},
      {"%% then %d", {5}, "%% then %d 5"},
      {"%% then %d", {5, 6}, "%% then %d 5 6"},
      {"f=%f", {0.5F}, "f=0.500000"},
      {"letter need not match: %s", {42U}, "letter need not match: 42"},
      {"c %s", {cstr}, "c cc"},
      {"trailing %", {3}, "trailing % 3"},
      {"%x odd", {-4}, "%x odd -4"},
      {"%d%d", {1, 2}, "12"},
  };
  for (const auto& c : cases) {
    qn::test::LogCapture log;
    qn::debug::printFormatted(MessageKind::WARN, c.message, c.args.data(), c.args.size());
    ASSERT_EQ(log.lines().size(), 1u) << c.message;
    EXPECT_EQ(log.lines()[0], std::string("warn ") + c.expected);
  }
}

TEST(Debug, UnsupportedArgumentSuppressesMessage) {
  qn::test::LogCapture log;
  qn::resetErrorCounts();
  const std::any args[] = {1, 2.5};  // a double is not supported
  qn::debug::printFormatted(MessageKind::WARN, "v %d %d", args, 2);
  // All four lines belong to the error report, and the message itself is missing.
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(qn::errorCount(qn::ErrorKind::Engine), 1u);  // one error in four lines
  qn::resetErrorCounts();
  EXPECT_EQ(log.lines()[0].rfind("[ERROR] file core/platform/Debug: line ", 0), 0u);
  EXPECT_EQ(log.lines()[1], std::string("DebugInfos: unsupport params data type: '") + typeid(double).name() + "'");
  // The index counts from one: the double is args[1] and is reported as 2.
  EXPECT_EQ(log.lines()[3], " fmt: \"v %d %d\", parameter index: 2");
  for (auto level : log.levels()) EXPECT_EQ(level, qn::LogLevel::ERROR);

  // With the level below ERROR the error lines are not written either, and still no message.
  log.clear();
  qn::logLevel = qn::LogLevel::FATAL;
  // The argument is rejected again, but now the report is filtered by level too.
  qn::debug::warnById(1, 2.5);
  EXPECT_TRUE(log.lines().empty());
}

TEST(Debug, WrapperArguments) {
  qn::test::LogCapture log;
  // Naming the template argument checks the explicit form, while the next call lets a string
  // literal be deduced.
  qn::debug::errorById<std::string>(12, std::string("name"));
  qn::debug::warnById(13, "literal");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "error error 12, please go to " + url() + "#12 to see details. name");
  EXPECT_EQ(log.lines()[1], "warn warn 13, please go to " + url() + "#13 to see details. literal");
}

}  // namespace
