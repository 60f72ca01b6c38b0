// NSString's UTF-16 model: lengths, composed character sequences, cuts and the UTF-8 round trip.
#include <gtest/gtest.h>

#include "foundation/NSString.h"

using foundation::NSMakeRange;
using foundation::NSRange;
using foundation::NSString;

namespace {

TEST(NSStringTest, LengthsCountUTF16CodeUnits) {
  // An accented letter counts 1, an emoji outside the BMP 2, so "a😀b" is 1 + 2 + 1 = 4. Its
  // literal is split before the b because b is a hex digit and would otherwise be read into the
  // \x80 escape.
  const struct {
    const char* text;
    unsigned long length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9t\xC3\xA9", 3},              // été
      {"\xE4\xB8\xAD\xE6\x96\x87", 2},       // 中文
      {"\xF0\x9F\x98\x80", 2},               // 😀 outside the BMP
      {"a\xF0\x9F\x98\x80" "b", 4},
      {"e\xCC\x81", 2},                      // e + combining acute
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 4},  // 🇯🇵
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    NSString s(c.text);
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(s.UTF8String(), c.text);
    EXPECT_EQ(foundation::utf16Length(c.text), c.length);
  }
}

TEST(NSStringTest, ComposedCharacterSequencesNeverSplitWhatTheUserSeesAsOne) {
  // In the two-flag row each flag is two regional indicators of 2 units, so index 5 falls in the
  // second flag and gives {4, 4}, not the whole run of 8.
  const struct {
    const char* text;
    unsigned long index;
    NSRange range;
  } cases[] = {
      {"abc", 1, {1, 1}},
      {"a\xF0\x9F\x98\x80" "b", 1, {1, 2}},  // high surrogate of 😀
      {"a\xF0\x9F\x98\x80" "b", 2, {1, 2}},  // low surrogate of 😀
      {"a\xF0\x9F\x98\x80" "b", 3, {3, 1}},
      {"xe\xCC\x81y", 2, {1, 2}},            // the combining mark belongs to its base
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 3, {0, 4}},  // 👍🏽: a modifier joins the emoji
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 5, {4, 4}},  // 🇯🇵🇫🇷: flags pair up
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 3, {0, 5}},  // 👩‍💻: a zero-width-joiner sequence
      {"\r\n", 1, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.index));
    EXPECT_EQ(NSString(c.text).rangeOfComposedCharacterSequenceAtIndex(c.index), c.range);
  }
  // An index equal to the length yields an empty range at that index rather than a failure.
  EXPECT_EQ(NSString("ab").rangeOfComposedCharacterSequenceAtIndex(2), NSMakeRange(2, 0)) << "past the end";
}

TEST(NSStringTest, CutsReplacementsAndMalformedInput) {
  // Units are h 0, é 1, l 2, l 3, o 4 and 😀 5 to 6, 7 in total. The cuts below count in these, so
  // {1, 4} covers "éllo" and {5, 1} takes just the high surrogate.
  NSString s("h\xC3\xA9llo\xF0\x9F\x98\x80");
  EXPECT_EQ(s.substringToIndex(2).UTF8String(), "h\xC3\xA9");
  EXPECT_EQ(s.substringFromIndex(5).UTF8String(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(s.substringToIndex(99).length(), s.length());
  EXPECT_EQ(s.stringByReplacingCharactersInRange_withString(NSMakeRange(1, 4), "i").UTF8String(), "hi\xF0\x9F\x98\x80");
  EXPECT_EQ(s.substringWithRange(NSMakeRange(5, 1)).UTF8String(), "\xEF\xBF\xBD") << "a lone surrogate prints as U+FFFD";
  EXPECT_EQ(NSString("a\xFF" "b").UTF8String(), "a\xEF\xBF\xBD" "b");
  // The lead byte E4 announces three bytes but two are present.
  EXPECT_EQ(NSString("\xE4\xB8").length(), 2u) << "each byte of a cut sequence is one replacement";
  EXPECT_EQ(NSString("\xC0\xAF").length(), 2u) << "overlong forms are malformed";
  EXPECT_TRUE(NSString("x") == NSString(std::string("x")));
}

}  // namespace
