// Conversions of tagged values and the member-field rule.
#include <string>

#include "ScriptTestSupport.h"
#include "bindings/manual/jsb_conversions.h"

namespace {

class ValueConversionTest : public qn_test::ScriptTest {};

TEST_F(ValueConversionTest, UndefinedAndNullGiveNoneAndAnEmptyMap) {
  for (const char* code : {"undefined", "null"}) {
    qn::Value v(5);
    EXPECT_TRUE(sevalue_to_native(run(code), &v, nullptr)) << code;
    EXPECT_EQ(v.getType(), qn::Value::Type::NONE) << code;
    qn::ValueMap map{{"k", qn::Value(1)}};
    EXPECT_TRUE(sevalue_to_native(run(code), &map, nullptr)) << code;
    EXPECT_TRUE(map.empty()) << code;
  }
  qn::ValueMap map{{"k", qn::Value(1)}};
  EXPECT_FALSE(sevalue_to_native(run("7"), &map, nullptr));  // any other non-object: emptied, no report
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ValueConversionTest, BigIntIsRefused) {
  qn::Value v(5);
  EXPECT_FALSE(sevalue_to_native(run("10n"), &v, nullptr));
  EXPECT_EQ(v.getType(), qn::Value::Type::INTEGER);
  EXPECT_EQ(v.asInt(), 5);
  std::string head = log.find("jsb: ERROR: File");
  EXPECT_EQ(head.rfind("jsb: ERROR: File bindings/manual/jsb_conversions: Line: ", 0), 0U) << head;
  EXPECT_NE(head.find(", Function: sevalue_to_native"), std::string::npos);
  EXPECT_TRUE(log.contains("type not supported!"));

  qn::ValueMap map{{"old", qn::Value(1)}};
  EXPECT_FALSE(sevalue_to_native(run("({a: 1, b: 2n})"), &map, nullptr));
  EXPECT_TRUE(map.empty());
}

TEST_F(ValueConversionTest, ObjectBecomesAMapOfTaggedValues) {
  qn::Value v;
  ASSERT_TRUE(sevalue_to_native(run("({a: 1, b: 'text', c: [true]})"), &v, nullptr));
  ASSERT_EQ(v.getType(), qn::Value::Type::MAP);
  const qn::ValueMap& m = v.asValueMap();
  ASSERT_EQ(m.size(), 3U);
  EXPECT_EQ(m.at("a").getType(), qn::Value::Type::DOUBLE);
  EXPECT_EQ(m.at("a").asDouble(), 1.0);
  EXPECT_EQ(m.at("b").getType(), qn::Value::Type::STRING);
  EXPECT_EQ(m.at("b").asString(), "text");
  ASSERT_EQ(m.at("c").getType(), qn::Value::Type::VECTOR);
  ASSERT_EQ(m.at("c").asValueVector().size(), 1U);
  EXPECT_EQ(m.at("c").asValueVector()[0].getType(), qn::Value::Type::BOOLEAN);
  EXPECT_TRUE(m.at("c").asValueVector()[0].asBool());

  // Reading into a filled map adds without replacing.
  qn::ValueMap into{{"a", qn::Value("kept")}};
  ASSERT_TRUE(sevalue_to_native(run("({a: 1, z: null})"), &into, nullptr));
  EXPECT_EQ(into.at("a").asString(), "kept");
  EXPECT_EQ(into.at("z").getType(), qn::Value::Type::NONE);
  // Numeric keys arrive as decimal text.
  qn::ValueMap numeric;
  ASSERT_TRUE(sevalue_to_native(run("({7: 'x'})"), &numeric, nullptr));
  EXPECT_EQ(numeric.count("7"), 1U);
}

TEST_F(ValueConversionTest, ListsOfTaggedValues) {
  qn::ValueVector list{qn::Value(1)};
  EXPECT_TRUE(sevalue_to_native(run("null"), &list, nullptr));
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(sevalue_to_native(run("new Proxy([1, 'a', 3n], {})"), &list, nullptr));
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[1].asString(), "a");
  EXPECT_NE(log.find("E/ vector ").find(" convert error at 2"), std::string::npos) << log.find("E/ vector ");
  log.clear();
  EXPECT_FALSE(sevalue_to_native(run("({})"), &list, nullptr));
  EXPECT_TRUE(log.contains("E/ [warn] failed to convert to qnstd::vector"));
  EXPECT_EQ(list.size(), 3U);
}

TEST_F(ValueConversionTest, TaggedValuesToScriptByType) {
  struct Case {
    qn::Value value;
    const char* check;  // script predicate on `v`
  };
  const Case cases[] = {
      {qn::Value(), "v === null"},
      {qn::Value(-3), "v === -3"},
      {qn::Value(4000000000U), "v === 4000000000"},
      {qn::Value(1.5F), "v === 1.5"},
      {qn::Value(0.25), "v === 0.25"},
      {qn::Value(true), "v === true"},
      {qn::Value("s"), "v === 's'"},
      {qn::Value(qn::ValueVector{qn::Value(1), qn::Value("b")}), "Array.isArray(v) && v[1] === 'b'"},
      {qn::Value(qn::ValueMap{{"k", qn::Value(2)}}), "v.k === 2"},
      {qn::Value(qn::ValueMapIntKey{{3, qn::Value("t")}}), "Object.keys(v).join() === '3' && v[3] === 't'"},
  };
  for (const auto& c : cases) {
    se::Value out;
    ASSERT_TRUE(native_to_sevalue(c.value, &out, nullptr)) << c.check;
    engine->getGlobalObject()->setProperty("v", out);
    EXPECT_TRUE(run(c.check).toBoolean()) << c.check;
  }
}

TEST_F(ValueConversionTest, UnconvertibleTaggedValuesFail) {
  se::Value out(42);
  EXPECT_FALSE(native_to_sevalue(qn::Value(static_cast<unsigned char>(9)), &out, nullptr));
  EXPECT_TRUE(out.isNumber());  // unchanged
  EXPECT_TRUE(log.contains("E/ Could not the way to convert qn::Value::Type (1) type!"));

  qn::ValueMap map{{"b", qn::Value(static_cast<unsigned char>(1))}};
  EXPECT_FALSE(native_to_sevalue(map, &out, nullptr));
  EXPECT_TRUE(out.isUndefined());
  qn::ValueMapIntKey imap{{1, qn::Value(static_cast<unsigned char>(1))}};
  out.setNull();
  EXPECT_FALSE(native_to_sevalue(imap, &out, nullptr));
  EXPECT_TRUE(out.isUndefined());

  // In a list, such an element becomes undefined and the others still arrive.
  ASSERT_TRUE(native_to_sevalue(qn::ValueVector{qn::Value(1), qn::Value(static_cast<unsigned char>(1)), qn::Value("c")},
                                &out, nullptr));
  engine->getGlobalObject()->setProperty("v", out);
  EXPECT_TRUE(run("v.length === 3 && v[0] === 1 && 1 in v && v[1] === undefined && v[2] === 'c'").toBoolean());

  // An empty key is skipped.
  ASSERT_TRUE(native_to_sevalue(qn::ValueMap{{"", qn::Value(1)}, {"a", qn::Value(2)}}, &out, nullptr));
  engine->getGlobalObject()->setProperty("v", out);
  EXPECT_TRUE(run("Object.keys(v).join() === 'a'").toBoolean());
}

TEST_F(ValueConversionTest, MemberFieldReportsMissingAndFailedProperties) {
  se::Value obj = run("({present: {x: 1, y: 2, z: 3}, wrong: 5})");
  se::Value tmp;
  qn::ValueMap member{{"keep", qn::Value(1)}};
  EXPECT_FALSE(set_member_field(obj.toObject(), &member, "absent", tmp, nullptr));
  EXPECT_EQ(member.size(), 1U);
  EXPECT_TRUE(log.contains("Property 'absent' is not set"));
  EXPECT_NE(log.find("Function: set_member_field").size(), 0U);
  log.clear();
  qn::Value big;
  se::Value withBig = run("({b: 1n})");
  big = qn::Value(3);
  EXPECT_FALSE(set_member_field(withBig.toObject(), &big, "b", tmp, nullptr));
  EXPECT_EQ(big.asInt(), 3);
  EXPECT_TRUE(log.contains("Convert property 'b' failed"));
  EXPECT_TRUE(set_member_field(obj.toObject(), &member, "present", tmp, nullptr));
  EXPECT_EQ(member.size(), 4U);
}

TEST_F(ValueConversionTest, ReportsFollowTheLogLevel) {
  qn::logLevel = qn::LogLevel::FATAL;
  qn::Value v;
  EXPECT_FALSE(sevalue_to_native(run("1n"), &v, nullptr));
  qn::logLevel = qn::LogLevel::DEBUG;
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
