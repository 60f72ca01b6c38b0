// Conversions of tagged values and the member-field rule.
#include <string>

#include "ScriptRig.h"
#include "bindings/manual/jsb_conversions.h"

namespace {

class ValueConversionTest : public qn::test::ScriptTest {};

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
  std::string head = log.lineWith("jsb: ERROR: File");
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
  EXPECT_NE(log.lineWith("E/ vector ").find(" convert error at 2"), std::string::npos) << log.lineWith("E/ vector ");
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

// Cyclic and very deep script objects used to recurse until the stack overflowed. The conversion now
// fails with one clear report, whichever container type is asked for, and shared (acyclic) objects still
// convert.
TEST_F(ValueConversionTest, CyclesAndDeepNestingFailClearly) {
  run("var selfMap = {a: 1}; selfMap.me = selfMap;"
      "var selfList = [1]; selfList.push(selfList);"
      "var mutualA = {}; var mutualB = {back: mutualA}; mutualA.next = [mutualB];"
      "var deep = {}; for (var i = 0, o = deep; i < 100000; ++i) o = o.child = {};"
      "var deepList = []; for (var i = 0, l = deepList; i < 100000; ++i) { var n = []; l.push(n); l = n; }");
  struct Case {
    const char* code;
    const char* message;
  } cases[] = {
      {"selfMap", "the object refers back to itself (a cycle), it cannot become a qn::Value"},
      {"selfList", "the object refers back to itself (a cycle), it cannot become a qn::Value"},
      {"mutualA", "the object refers back to itself (a cycle), it cannot become a qn::Value"},
      {"deep", "objects nested deeper than 256 levels cannot become a qn::Value"},
      {"deepList", "objects nested deeper than 256 levels cannot become a qn::Value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const se::Value from = run(c.code);
    log.clear();
    qn::Value v(5);
    EXPECT_FALSE(sevalue_to_native(from, &v, nullptr));
    EXPECT_EQ(v.getType(), qn::Value::Type::NONE);
    EXPECT_TRUE(log.contains(c.message));
    qn::ValueMap map{{"old", qn::Value(1)}};
    qn::ValueVector list{qn::Value(1)};
    if (from.toObject()->isArray()) {
      EXPECT_FALSE(sevalue_to_native(from, &list, nullptr));
      EXPECT_TRUE(list.empty());
    } else {
      EXPECT_FALSE(sevalue_to_native(from, &map, nullptr));
      EXPECT_TRUE(map.empty());
    }
  }

  // The same object reached twice without a cycle, and nesting within the bound, convert.
  qn::Value shared;
  ASSERT_TRUE(sevalue_to_native(run("var s = {x: 1}; ({a: s, b: [s, s]})"), &shared, nullptr));
  EXPECT_EQ(shared.asValueMap().at("b").asValueVector()[1].asValueMap().at("x").asDouble(), 1.0);
  qn::Value nested;
  ASSERT_TRUE(sevalue_to_native(run("var n = {}; for (var i = 0, o = n; i < 200; ++i) o = o.c = {}; n"), &nested,
                                nullptr));
  int depth = 0;
  for (const qn::Value* p = &nested; p->getType() == qn::Value::Type::MAP && !p->asValueMap().empty();
       p = &p->asValueMap().at("c"))
    ++depth;
  EXPECT_EQ(depth, 200);
  // A failed conversion leaves nothing behind for the next one.
  qn::Value after;
  EXPECT_TRUE(sevalue_to_native(run("({ok: true})"), &after, nullptr));
}

// Map keys become own members, as JSON.parse makes them: "__proto__" from a settings file or a message no
// longer replaces the prototype of the object script receives (and its value is not lost).
TEST_F(ValueConversionTest, MapKeysBecomeOwnMembers) {
  qn::ValueMap map{{"__proto__", qn::Value(qn::ValueMap{{"polluted", qn::Value(true)}})},
                   {"constructor", qn::Value("text")},
                   {std::string("nul\0key", 7), qn::Value(3)},
                   {"plain", qn::Value(1)}};
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(map, &out, nullptr));
  engine->getGlobalObject()->setProperty("converted", out);
  EXPECT_TRUE(run("Object.getPrototypeOf(converted) === Object.prototype").toBoolean());
  EXPECT_TRUE(run("Object.prototype.hasOwnProperty.call(converted, '__proto__')").toBoolean());
  EXPECT_TRUE(run("Object.getOwnPropertyDescriptor(converted, '__proto__').value.polluted === true").toBoolean());
  EXPECT_TRUE(run("converted.polluted === undefined && ({}).polluted === undefined").toBoolean());
  EXPECT_EQ(run("converted.constructor").toString(), "text");
  EXPECT_EQ(run("converted['nul\\0key']").toInt32(), 3);
  EXPECT_EQ(run("converted.plain").toInt32(), 1);

  // The same map through a tagged value, and back into native form.
  se::Value viaValue;
  ASSERT_TRUE(native_to_sevalue(qn::Value(map), &viaValue, nullptr));
  qn::ValueMap back;
  ASSERT_TRUE(sevalue_to_native(viaValue, &back, nullptr));
  ASSERT_EQ(back.count("__proto__"), 1u);
  EXPECT_TRUE(back.at("__proto__").asValueMap().at("polluted").asBool());

  // From script, keys and string values holding a zero character are read whole.
  qn::ValueMap fromScript;
  ASSERT_TRUE(sevalue_to_native(run("({'k\\0x': 'a\\0b', list: ['c\\0d']})"), &fromScript, nullptr));
  ASSERT_EQ(fromScript.count(std::string("k\0x", 3)), 1u);
  EXPECT_EQ(fromScript.at(std::string("k\0x", 3)).asString(), std::string("a\0b", 3));
  EXPECT_EQ(fromScript.at("list").asValueVector().at(0).asString(), std::string("c\0d", 3));
}

// A key holding a lone surrogate has no UTF-8 name; read back under its repaired name it would take another
// member's value (the key spelt with U+FFFD), so the map is refused whatever else it holds.
TEST_F(ValueConversionTest, KeysThatAreNotWellFormedTextAreRefused) {
  struct Case {
    const char* object;
    bool converts;
  };
  const Case cases[] = {
      {"({'a\\ud800': 1})", false},
      {"({'a\\ud800': 1, 'a\\ufffd': 2})", false},   // the repaired name exists: still refused
      {"({x: {'\\udc00': []}})", false},             // nested
      {"({'\\ud83d\\ude00': 1, '\\ufffd': 2, 'é': 3})", true},  // a whole pair and real text
  };
  for (const auto& c : cases) {
    qn::ValueMap map;
    EXPECT_EQ(sevalue_to_native(run(c.object), &map, nullptr), c.converts) << c.object;
    if (!c.converts) {
      EXPECT_TRUE(map.empty()) << c.object;
    }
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
  EXPECT_NE(log.lineWith("Function: set_member_field").size(), 0U);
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
