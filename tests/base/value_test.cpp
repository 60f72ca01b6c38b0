/*
 * Pins down how a tagged value converts between its types and how it behaves when copied, moved or
 * assigned from a part of itself, then checks the string helpers for splitting, formatting and
 * UTF-8 filtering. Most checks are tables whose rows hold an input and its expected results, with
 * SCOPED_TRACE naming the row that failed. The ownership tests compare the addresses of container
 * blocks before and after an assignment, because equal contents alone would not tell a reused or
 * handed-over block from a copy.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/StringUtil.h"
#include "base/Value.h"

namespace {

using qn::Value;
using Type = qn::Value::Type;

// One input and the result expected from each conversion. The float conversion has no column: it
// is compared with asDouble narrowed to float.
struct Row {
  const char* name;
  Value value;
  unsigned char asByte;
  int asInt;
  unsigned int asUnsigned;
  double asDouble;
  bool asBool;
  std::string asString;
};

TEST(Value, ConversionTable) {
  std::vector<Row> rows;
  rows.push_back({"byte", Value(static_cast<unsigned char>(65)), 65, 65, 65, 65.0, true, "A"});
  // The byte conversion keeps the low eight bits: 300 - 256 = 44.
  rows.push_back({"int 300", Value(300), 44, 300, 300, 300.0, true, "300"});
  rows.push_back({"int -1", Value(-1), 255, -1, 4294967295U, -1.0, true, "-1"});
  // Integers keep their bit pattern between signed and unsigned, so the largest unsigned reads as
  // -1 instead of stopping at the largest int. Floating-point values behave differently, as the
  // 3e10 row shows.
  rows.push_back({"unsigned max", Value(4294967295U), 255, -1, 4294967295U, 4294967295.0, true, "4294967295"});
  rows.push_back({"float 2", Value(2.0F), 2, 2, 2, 2.0, true, "2.0000000"});
  // The fraction is cut towards zero, giving -2, and the byte is that -2 modulo 256, or 254. The
  // unsigned result stops at 0 instead of wrapping. The expected double is the widened float,
  // since -2.7F and -2.7 are not the same number.
  rows.push_back({"float -2.7", Value(-2.7F), 254, -2, 0, static_cast<double>(-2.7F), true, "-2.7000000"});
  rows.push_back({"float 0", Value(0.0F), 0, 0, 0, 0.0, false, "0.0000000"});
  rows.push_back({"double 1.5", Value(1.5), 1, 1, 1, 1.5, true, "1.5000000000000000"});
  // Too large for either integer type, so each stops at its own maximum; 255 is the low byte of
  // both limits.
  rows.push_back({"double 3e10", Value(3e10), 255, 2147483647, 4294967295U, 3e10, true,
                  "30000000000.0000000000000000"});
  rows.push_back({"bool true", Value(true), 1, 1, 1, 1.0, true, "true"});
  rows.push_back({"bool false", Value(false), 0, 0, 0, 0.0, false, "false"});
  // Text is read as a number up to the first character that does not fit, and gives 0 when it
  // starts with none.
  rows.push_back({"text 42abc", Value("42abc"), 42, 42, 42, 42.0, true, "42abc"});
  rows.push_back({"text abc", Value("abc"), 0, 0, 0, 0.0, true, "abc"});
  // Truth does not follow the number or the word in the text: "0" and "false" both convert to
  // true.
  rows.push_back({"text 0", Value("0"), 0, 0, 0, 0.0, true, "0"});
  rows.push_back({"text false", Value("false"), 0, 0, 0, 0.0, true, "false"});
  rows.push_back({"text 3.14159265358979", Value("3.14159265358979"), 3, 3, 3, 3.1415926, true, "3.14159265358979"});
  rows.push_back({"text 300", Value("300"), 44, 300, 300, 300.0, true, "300"});
  rows.push_back({"none", Value(), 0, 0, 0, 0.0, false, ""});
  // Containers convert to zero, false and empty text even when they hold an element that would
  // convert to 1.
  rows.push_back({"vector", Value(qn::ValueVector{Value(1)}), 0, 0, 0, 0.0, false, ""});
  rows.push_back({"map", Value(qn::ValueMap{{"k", Value(1)}}), 0, 0, 0, 0.0, false, ""});
  rows.push_back({"int map", Value(qn::ValueMapIntKey{{1, Value(1)}}), 0, 0, 0, 0.0, false, ""});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.value.asByte(), r.asByte);
    EXPECT_EQ(r.value.asInt(), r.asInt);
    EXPECT_EQ(r.value.asUnsignedInt(), r.asUnsigned);
    EXPECT_DOUBLE_EQ(r.value.asDouble(), r.asDouble);
    EXPECT_FLOAT_EQ(r.value.asFloat(), static_cast<float>(r.asDouble));
    EXPECT_EQ(r.value.asBool(), r.asBool);
    EXPECT_EQ(r.value.asString(), r.asString);
  }
}

TEST(Value, TextToDoubleKeepsSevenDecimalsAndOnly255Characters) {
  EXPECT_DOUBLE_EQ(Value("3.14159265358979").asDouble(), 3.1415926);
  // Digits after the seventh decimal are cut, not rounded; rounding would give -0.1234568.
  EXPECT_DOUBLE_EQ(Value("-0.123456789").asDouble(), -0.1234567);
  // A number beyond the first 255 characters is not read.
  std::string padded(255, ' ');
  // The 255 spaces make the digit character 256, one too far. With 254 spaces in the next check it
  // is character 255, the last one read.
  EXPECT_DOUBLE_EQ(Value(padded + "7").asDouble(), 0.0);
  EXPECT_DOUBLE_EQ(Value(std::string(254, ' ') + "7").asDouble(), 7.0);
  // Saturating conversions never hit undefined behaviour on huge or NaN values.
  EXPECT_EQ(Value(-1e20).asInt(), -2147483647 - 1);
  // NaN has no nearest limit to stop at, so it becomes 0.
  EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()).asInt(), 0);
}

TEST(Value, TagsFromConstructorsAndAssignments) {
  EXPECT_EQ(Value().getType(), Type::NONE);
  EXPECT_EQ(Value(static_cast<unsigned char>(1)).getType(), Type::BYTE);
  EXPECT_EQ(Value(1).getType(), Type::INTEGER);
  EXPECT_EQ(Value(1U).getType(), Type::UNSIGNED);
  EXPECT_EQ(Value(1.0F).getType(), Type::FLOAT);
  EXPECT_EQ(Value(1.0).getType(), Type::DOUBLE);
  EXPECT_EQ(Value(true).getType(), Type::BOOLEAN);
  // A null C string still makes a STRING value with empty text, not NONE. The cast is needed to
  // select the const char* constructor.
  EXPECT_EQ(Value(static_cast<const char*>(nullptr)).getType(), Type::STRING);
  EXPECT_EQ(Value(static_cast<const char*>(nullptr)).asString(), "");
  EXPECT_EQ(Value(qn::ValueVector{}).getType(), Type::VECTOR);
  EXPECT_EQ(Value(qn::ValueMap{}).getType(), Type::MAP);
  EXPECT_EQ(Value(qn::ValueMapIntKey{}).getType(), Type::INT_KEY_MAP);

  Value v("text");
  v = 2.5;
  EXPECT_EQ(v.getType(), Type::DOUBLE);
  v = true;
  EXPECT_EQ(v.getType(), Type::BOOLEAN);
  // Without an overload for const char*, a literal would convert to bool in preference to
  // std::string, so the tag check below matters as much as the text.
  v = "again";
  EXPECT_EQ(v.getType(), Type::STRING);
  EXPECT_EQ(v.asString(), "again");
  v.clear();
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(Value::Null.isNull());
}

TEST(Value, MoveTakesTheBlockWithoutCopying) {
  Value src(std::string(100, 'x'));
  Value dst(std::move(src));
  EXPECT_EQ(src.getType(), Type::NONE);  // NOLINT(bugprone-use-after-move): a moved-from value is NONE
  EXPECT_EQ(dst.asString(), std::string(100, 'x'));

  // Move assignment hands over the very same container block.
  Value list(qn::ValueVector{Value(1), Value(2)});
  // The address is noted before the move; finding it again in the target proves that no new vector
  // was made.
  const qn::ValueVector* block = &list.asValueVector();
  Value target(7);
  target = std::move(list);
  EXPECT_EQ(list.getType(), Type::NONE);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(&target.asValueVector(), block);
}

TEST(Value, CopyIsDeepAndReusesSameTagBlock) {
  qn::ValueMap inner{{"n", Value(1)}};
  Value a(qn::ValueVector{Value(inner), Value("s")});
  Value b(a);
  // Changes a map nested two levels down in the copy. A copy that shared inner blocks would change
  // the original too.
  b.asValueVector()[0].asValueMap()["n"] = 2;
  EXPECT_EQ(a.asValueVector()[0].asValueMap().at("n").asInt(), 1);
  EXPECT_EQ(b.asValueVector()[0].asValueMap().at("n").asInt(), 2);

  Value c(qn::ValueVector{Value(9)});
  const qn::ValueVector* block = &c.asValueVector();
  // Both sides hold a vector already, so the assignment must refill the existing block, and
  // pointers to it stay valid.
  c = a;
  EXPECT_EQ(&c.asValueVector(), block);
  EXPECT_EQ(c, a);

  Value self("me");
  const Value& alias = self;
  // Source and target are the same object here; dropping the old text before reading the source
  // would lose it.
  self = alias;
  EXPECT_EQ(self.asString(), "me");
}

TEST(Value, AssigningOwnElementIsSafe) {
  Value v(qn::ValueVector{Value(qn::ValueVector{Value("deep")}), Value(2)});
  v = v.asValueVector()[0];  // the source lives inside the target's own list
  ASSERT_EQ(v.getType(), Type::VECTOR);
  ASSERT_EQ(v.asValueVector().size(), 1u);
  EXPECT_EQ(v.asValueVector()[0].asString(), "deep");

  Value m(qn::ValueMap{{"k", Value(qn::ValueMap{{"x", Value(5)}})}});
  // The moved entry lives inside the map that the assignment replaces, so it must be taken out
  // before that map is destroyed.
  m = std::move(m.asValueMap()["k"]);
  ASSERT_EQ(m.getType(), Type::MAP);
  EXPECT_EQ(m.asValueMap().at("x").asInt(), 5);
}

// A number, flag or byte held inside the value's own list or map is read before the container goes.
TEST(Value, AssigningOwnScalarElementIsSafe) {
  // One value for each scalar tag, plus NONE, as each tag may take its own path through
  // assignment.
  const Value scalars[] = {Value(-7), Value(42u), Value(2.5), Value(1.25F), Value(true),
                           Value(static_cast<unsigned char>(0xFA)), Value()};
  for (const Value& scalar : scalars) {
    SCOPED_TRACE(scalar.getDescription());
    Value list(qn::ValueVector{scalar, Value("tail")});
    list = list.asValueVector()[0];
    EXPECT_EQ(list, scalar);

    Value map(qn::ValueMap{{"k", scalar}});
    map = map.asValueMap().at("k");
    EXPECT_EQ(map, scalar);

    Value intKeys(qn::ValueMapIntKey{{3, scalar}});
    intKeys = intKeys.asIntKeyMap().at(3);
    EXPECT_EQ(intKeys, scalar);
  }
}

TEST(StringUtil, SplitCases) {
  struct Case {
    std::string text;
    std::string delims;
    // The greatest number of cuts, with 0 for no limit; the rest stays whole, so "a b c d" with 2
    // gives "a", "b" and "c d".
    unsigned maxSplits;
    std::vector<std::string> parts;
  };
  // Each character of delims separates on its own, and empty pieces are dropped: "a,b,,c," gives
  // three parts, and ",,," gives none.
  const std::vector<Case> cases = {
      {"a,b,,c,", ",", 0, {"a", "b", "c"}},
      {"a b c", " ", 1, {"a", "b c"}},
      {",a", ",", 0, {"a"}},
      {"", ",", 0, {}},
      {",,,", ",", 0, {}},
      {"one", ",", 0, {"one"}},
      {"k=v;x=y", "=;", 0, {"k", "v", "x", "y"}},
      {"a b c d", " ", 2, {"a", "b", "c d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qn::StringUtil::split(c.text, c.delims, c.maxSplits), c.parts);
  }
}

TEST(StringUtil, FormatCutsLongOutput) {
  EXPECT_EQ(qn::StringUtil::format("%d-%s", 7, "x"), "7-x");
  std::string big(5000, 'z');
  // Longer output is cut without an error: format returns at most 4094 characters and formatLarge
  // at most 102399.
  EXPECT_EQ(qn::StringUtil::format("%s", big.c_str()).size(), 4094u);
  std::string huge(200000, 'q');
  EXPECT_EQ(qn::StringUtil::formatLarge("%s", huge.c_str()).size(), 102399u);
  EXPECT_EQ(qn::StringUtil::formatLarge("%s", big.c_str()), big);
}

// The table gives what removal keeps; a text is valid exactly when removal keeps all of it.
TEST(StringUtil, RemoveInvalidUTF8AndValidity) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The first literal is written in two pieces because a hex escape takes in every hex digit that
  // follows, and b is one. The range rows sit on the edges: F4 8F BF BF is U+10FFFF, while F4 90
  // 80 80 would be U+110000.
  const std::vector<Case> cases = {
      {"stray FF", "a\xFF" "b", "ab"},
      {"cut three-byte sequence at end", "ok\xE2\x82", "ok"},
      {"valid text unchanged", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"overlong two-byte", "\xC0\x80x", "x"},
      {"surrogate", "\xED\xA0\x80y", "y"},
      {"above U+10FFFF", "\xF4\x90\x80\x80z", "z"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80w", "w"},
      {"lone continuation", "\x80\xBFq", "q"},
      {"E0 needs A0..BF", "\xE0\x9F\x80\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBFv", "v"},
      {"F5 lead", "\xF5\x80\x80\x80u", "u"},
      {"highest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    qn::removeInvalidUTF8(c.in, out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(qn::isValidUTF8(c.in), c.in == c.out);
  }
  // The output string is added to, not replaced, so a caller that reuses one must clear it first.
  std::string appended = "pre";
  qn::removeInvalidUTF8("x", appended);
  EXPECT_EQ(appended, "prex");
}

}  // namespace
