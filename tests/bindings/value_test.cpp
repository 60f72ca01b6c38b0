// se::Value: numeric and text conversions, ownership of strings and objects, and the conversions at the
// script boundary (arguments in, results out).
#include <cmath>
#include <cstring>
#include <limits>

#include "ScriptRig.h"

using qn::test::ScriptTest;

namespace {

// Checks se::Value on its own and then at the border between script and native code. The first
// tests convert plain values without an engine, and the object tests watch reference and root
// counts as values are copied, moved and reset. The border tests bind echo, which stores the
// arguments of the latest call in gReceived and returns gToReturn, so a test sets or reads these
// two globals around each script call. The int64 warning tests share a budget that lasts for the
// whole process, which makes their order matter.
TEST(ValueConversions, NumericReadersFollowTheTruncationAndWrapRules) {
  struct Case {
    se::Value value;
    int32_t i32;
    uint32_t u32;
    int8_t i8;
    uint8_t u8;
    int64_t i64;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Case> cases;
  // The signed 32-bit reading is clamped while the unsigned one fits. The 8-bit readings are the
  // low bytes of those two: 0x7FFFFFFF gives -1, and 3000000000, which is 0xB2D05E00, gives 0.
  cases.push_back({se::Value(3000000000.0), 2147483647, 3000000000U, -1, 0, 3000000000LL});
  cases.push_back({se::Value(-1.0), -1, 4294967295U, -1, 255, -1});
  // 200 doesn't fit a signed byte and wraps to 200 - 256 = -56.
  cases.push_back({se::Value(200.0), 200, 200, -56, 200, 200});
  // 300 keeps only its low byte, 300 - 256 = 44.
  cases.push_back({se::Value(300.0), 300, 300, 44, 44, 300});
  // The fraction is cut toward zero, giving -3, before the unsigned readings wrap to 2^32 - 3 and
  // 256 - 3.
  cases.push_back({se::Value(-3.9), -3, 4294967293U, -3, 253, -3});
  cases.push_back({se::Value(nan), 0, 0, 0, 0, 0});
  cases.push_back({se::Value(1e300), 2147483647, 4294967295U, -1, 255, std::numeric_limits<int64_t>::max()});
  // The unsigned results are 0 because the low 32 bits of the smallest int64 are zero; the largest
  // int64 above has them all set.
  cases.push_back({se::Value(-1e300), std::numeric_limits<int32_t>::min(), 0, 0, 0, std::numeric_limits<int64_t>::min()});
  // Text is read up to the first character that can't belong to a number, and text that starts
  // with none gives 0.
  cases.push_back({se::Value("12px"), 12, 12, 12, 12, 12});
  cases.push_back({se::Value("  2.5"), 2, 2, 2, 2, 2});
  cases.push_back({se::Value("px12"), 0, 0, 0, 0, 0});
  cases.push_back({se::Value(true), 1, 1, 1, 1, 1});
  cases.push_back({se::Value(false), 0, 0, 0, 0, 0});
  cases.push_back({se::Value(), 0, 0, 0, 0, 0});
  cases.push_back({se::Value::Null, 0, 0, 0, 0, 0});
  cases.push_back({se::Value(static_cast<int64_t>(-7)), -7, 4294967289U, -7, 249, -7});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.value.toStringForce());
    EXPECT_EQ(c.value.toInt32(), c.i32);
    EXPECT_EQ(c.value.toUint32(), c.u32);
    EXPECT_EQ(c.value.toInt8(), c.i8);
    EXPECT_EQ(c.value.toUint8(), c.u8);
    EXPECT_EQ(c.value.toInt64(), c.i64);
  }
  EXPECT_FLOAT_EQ(se::Value("2.5").toFloat(), 2.5F);
  // Text without any number still reads as a number, whatever its size.
  EXPECT_TRUE(std::isinf(se::Value("1e999").toDouble()));
}

TEST(ValueConversions, Uint64KeepsItsBitsAndReadsAsMinusOne) {
  se::Value v;
  // With all 64 bits set, the unsigned reading is the maximum while the signed one, used for the
  // double, is -1.
  v.setUint64(0xFFFFFFFFFFFFFFFFULL);
  EXPECT_TRUE(v.isBigInt());
  EXPECT_EQ(v.toUint64(), 0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(v.toDouble(), -1.0);
  se::Value big(static_cast<int64_t>(1) << 60);
  EXPECT_EQ(big.toInt64(), static_cast<int64_t>(1) << 60);
}

TEST(ValueConversions, ToStringForceTexts) {
  struct Case {
    se::Value value;
    const char* text;
  };
  std::vector<Case> cases;
  // Seventeen significant digits are written, enough to tell neighbouring doubles apart, so 0.1
  // shows its rounding error.
  cases.push_back({se::Value(0.1), "0.10000000000000001"});
  cases.push_back({se::Value(1.0), "1"});
  cases.push_back({se::Value(1e21), "1e+21"});
  cases.push_back({se::Value(std::numeric_limits<double>::quiet_NaN()), "nan"});
  // The sign of a NaN is dropped, while negative zero below keeps its sign.
  cases.push_back({se::Value(-std::numeric_limits<double>::quiet_NaN()), "nan"});
  cases.push_back({se::Value(std::numeric_limits<double>::infinity()), "inf"});
  cases.push_back({se::Value(-0.0), "-0"});
  cases.push_back({se::Value(static_cast<int64_t>(-5)), "-5"});
  cases.push_back({se::Value(), "undefined"});
  cases.push_back({se::Value::Null, "null"});
  cases.push_back({se::Value(true), "true"});
  cases.push_back({se::Value(false), "false"});
  for (const auto& c : cases) EXPECT_EQ(c.value.toStringForce().substr(0, std::strlen(c.text)), c.text);
  // The length is passed in because a plain C string would end at the zero after "a".
  EXPECT_EQ(se::Value(std::string("a\0b", 3)).toStringForce().size(), 3U);
}

TEST(ValueConversions, NullPointersGiveNullAndStringsAreOwned) {
  // The casts choose the overload, since a bare nullptr would fit more than one pointer type.
  EXPECT_TRUE(se::Value(static_cast<const char*>(nullptr)).isNull());
  EXPECT_TRUE(se::Value(static_cast<se::Object*>(nullptr)).isNull());
  se::Value a("text");
  se::Value b(a);
  // Changing the copy must leave the first value alone, which shows that the two don't share their
  // text.
  b.setString("other");
  EXPECT_EQ(a.toString(), "text");
  se::Value moved(std::move(a));
  EXPECT_TRUE(a.isUndefined());  // NOLINT: a moved-from value is Undefined by design
  EXPECT_EQ(moved.toString(), "text");
  se::Value& alias = moved;
  moved = alias;  // self-assignment keeps the value
  EXPECT_EQ(moved.toString(), "text");
  se::Value n(5);
  // Changing the type in place must release what the old type held: number to string, then string
  // back to number.
  n.setString(std::string("x"));
  EXPECT_TRUE(n.isString());
  n.setDouble(2);
  EXPECT_TRUE(n.isNumber());
  EXPECT_FALSE(n.isAutoRootUnroot());
}

class ValueObjectTest : public ScriptTest {};

TEST_F(ValueObjectTest, RootsAndReferencesFollowTheValue) {
  // The new object starts with one reference, which belongs to the test and is given back by
  // decRef at the end.
  se::Object* o = se::Object::createPlainObject();
  ASSERT_EQ(o->getRefCount(), 1U);
  {
    // The flag true asks the value to root the object too, so one value adds one root and one
    // reference.
    se::Value v(o, true);
    EXPECT_EQ(o->getRootCount(), 1U);
    EXPECT_EQ(o->getRefCount(), 2U);
    v.setObject(o, true);  // same object, same flag: nothing changes
    EXPECT_EQ(o->getRootCount(), 1U);
    EXPECT_EQ(o->getRefCount(), 2U);
    v.setObject(o, false);  // unroots, keeps the reference
    EXPECT_EQ(o->getRootCount(), 0U);
    EXPECT_EQ(o->getRefCount(), 2U);
    v.setObject(o, true);
    // A copy takes over the root flag and adds a root and a reference of its own, so both counts
    // rise by one.
    se::Value copy(v);
    EXPECT_EQ(o->getRootCount(), 2U);
    EXPECT_EQ(o->getRefCount(), 3U);
    // A move hands over the existing root and reference, so the counts stay put and the source
    // becomes undefined.
    se::Value moved(std::move(copy));
    EXPECT_EQ(o->getRootCount(), 2U);
    EXPECT_EQ(o->getRefCount(), 3U);
    EXPECT_TRUE(copy.isUndefined());  // NOLINT
  }
  // When the scope ends, v and moved each drop one root and one reference: 2 goes to 0 and 3 goes
  // to 1.
  EXPECT_EQ(o->getRootCount(), 0U);
  EXPECT_EQ(o->getRefCount(), 1U);

  // Moving into a value that holds another object releases that object first.
  se::Object* p = se::Object::createPlainObject();
  se::Value holder(p, true);
  se::Value source(o, true);
  holder = std::move(source);
  // Only the test's own reference to p is left, so the assignment gave up both what holder had
  // counted and its root.
  EXPECT_EQ(p->getRefCount(), 1U);
  EXPECT_EQ(p->getRootCount(), 0U);
  EXPECT_EQ(holder.toObject(), o);
  holder.setUndefined();
  EXPECT_EQ(o->getRefCount(), 1U);
  o->decRef();
  p->decRef();
}

TEST_F(ValueObjectTest, ObjectTextIsTheScriptConversion) {
  se::HandleObject o(se::Object::createPlainObject());
  EXPECT_EQ(se::Value(o.get()).toStringForce(), "[object Object]");
}

// A bound function that records what it received and returns what the test asks for.
se::ValueArray gReceived;
se::Value gToReturn;
bool echo(se::State& s) {
  gReceived = s.args();
  s.rval() = gToReturn;
  return true;
}
// Defines the native callback that _SE(echo) names in SetUp, so it has to come before that use.
SE_BIND_FUNC(echo)

class BoundaryTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    engine->getGlobalObject()->defineFunction("echo", _SE(echo));
  }
  void TearDown() override {
    // These globals outlive the fixture and may hold rooted objects, so they are emptied before
    // the base class tears down.
    gReceived.clear();
    gToReturn.setUndefined();
    ScriptTest::TearDown();
  }
};

TEST_F(BoundaryTest, ArgumentsArriveAsTheirTypes) {
  // The sum 2n**64n + 5n doesn't fit 64 bits and keeps only the low part, 5. The last argument,
  // -(2n**63n), is exactly the smallest int64 and must arrive unchanged.
  run("echo(1.5, 2n**64n + 5n, 'a\\0b', true, null, undefined, Symbol('s'), {k: 1}, -(2n**63n))");
  ASSERT_EQ(gReceived.size(), 9U);
  EXPECT_TRUE(gReceived[0].isNumber());
  EXPECT_EQ(gReceived[0].toDouble(), 1.5);
  EXPECT_TRUE(gReceived[1].isBigInt());
  EXPECT_EQ(gReceived[1].toInt64(), 5);  // low 64 bits
  ASSERT_TRUE(gReceived[2].isString());
  EXPECT_EQ(gReceived[2].toString(), std::string("a\0b", 3));  // every character, the zero one too
  EXPECT_TRUE(gReceived[3].isBoolean());
  EXPECT_TRUE(gReceived[3].toBoolean());
  EXPECT_TRUE(gReceived[4].isNull());
  EXPECT_TRUE(gReceived[5].isUndefined());
  EXPECT_TRUE(gReceived[6].isUndefined());  // a symbol
  ASSERT_TRUE(gReceived[7].isObject());
  EXPECT_TRUE(gReceived[7].isAutoRootUnroot());
  EXPECT_EQ(gReceived[8].toInt64(), std::numeric_limits<int64_t>::min());
}

TEST_F(BoundaryTest, ResultsGoOutByTheReturnRules) {
  struct Case {
    se::Value value;
    const char* check;  // script expression over r that must be true
  };
  std::vector<Case> cases;
  cases.push_back({se::Value(2.5), "r === 2.5"});
  cases.push_back({se::Value(true), "r === true"});
  cases.push_back({se::Value::Null, "r === null"});
  cases.push_back({se::Value(), "r === undefined"});
  cases.push_back({se::Value(std::string("a\0b", 3)), "r === 'a\\0b' && r.length === 3"});
  // An int64 result leaves as a number, not a bigint. 2^60 is a power of two, so the double holds
  // it exactly.
  cases.push_back({se::Value(static_cast<int64_t>(1) << 60), "typeof r === 'number' && r === 1152921504606846976"});
  cases.push_back({se::Value(static_cast<int64_t>(-42)), "r === -42"});
  for (auto& c : cases) {
    gToReturn = c.value;
    // The result goes into a local r inside a function, so the check can use it several times
    // while echo is called once.
    se::Value ok = run(std::string("(function(){ var r = echo(); return ") + c.check + "; })()");
    // The type is checked as well, so a check that yields something other than a boolean can't
    // pass.
    EXPECT_TRUE(ok.isBoolean() && ok.toBoolean()) << c.check;
  }
}

TEST_F(BoundaryTest, Int64WarningIsUsedUpWhetherOrNotItIsPrinted) {
  // Runs before the test that spends the rest of the process-wide budget.
  const uint32_t left = se::internal::int64WarningsLeft();
  // Four returns are needed: three with warnings switched off and one that must be printed.
  if (left < 4) GTEST_SKIP() << "the warning budget was spent by an earlier test";
  qn::logLevel = qn::LogLevel::ERROR;  // warnings not printed; the capture restores the level
  log.clear();
  // 2^53 is the first magnitude past the safe integer range of a double. Each of the three values
  // is still exact as a double, so only the range triggers the warning.
  for (int64_t v : {static_cast<int64_t>(1) << 53, -(static_cast<int64_t>(1) << 53), std::numeric_limits<int64_t>::min()}) {
    gToReturn = se::Value(v);
    EXPECT_EQ(run("echo()").toDouble(), static_cast<double>(v));
  }
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(se::internal::int64WarningsLeft(), left - 3);
  qn::logLevel = qn::LogLevel::DEBUG;
  // The value to return is still the smallest int64 from the last pass of the loop, so this is the
  // fourth use.
  run("echo()");
  EXPECT_EQ(log.count("int64 value is out of range for double"), 1U);
  EXPECT_EQ(se::internal::int64WarningsLeft(), left - 4);
}

TEST_F(BoundaryTest, Int64OutOfRangeWarnsWithinABudget) {
  // The budget is process-wide: use up what is left, then check the 101st return is silent.
  gToReturn = se::Value(static_cast<int64_t>(1) << 60);
  uint32_t left = se::internal::int64WarningsLeft();
  log.clear();
  for (uint32_t i = 0; i < left; ++i) run("echo()");
  EXPECT_EQ(log.count("int64 value is out of range for double"), left);
  EXPECT_EQ(se::internal::int64WarningsLeft(), 0U);
  log.clear();
  se::Value r = run("echo()");
  // With the budget spent the conversion still works as before; only the message is gone.
  EXPECT_EQ(r.toDouble(), 1152921504606846976.0);
  EXPECT_EQ(log.count("int64 value is out of range for double"), 0U);
  // In range: never a warning.
  gToReturn = se::Value(static_cast<int64_t>(9007199254740991LL));
  run("echo()");
  EXPECT_EQ(log.count("out of range"), 0U);
}

TEST_F(BoundaryTest, CallKeepsEmbeddedNulsAndFullValues) {
  // One number encodes three checks: the string length times 100, plus 10 for a bigint, plus 1 for
  // the global object. The expected 311 is 3 * 100 + 10 + 1.
  se::Value fn = run("(function(s, b, o) { return s.length * 100 + (typeof b === 'bigint' ? 10 : 0) + (o === globalThis ? 1 : 0); })");
  ASSERT_TRUE(fn.isObject());
  se::ValueArray args;
  args.emplace_back(std::string("a\0b", 3));
  // As a call argument an int64 arrives in script as a bigint, unlike a returned int64, which
  // becomes a number.
  args.emplace_back(static_cast<int64_t>(7));
  args.emplace_back(engine->getGlobalObject());
  se::Value out;
  ASSERT_TRUE(fn.toObject()->call(args, nullptr, &out));
  EXPECT_EQ(out.toDouble(), 311.0);
}

}  // namespace
