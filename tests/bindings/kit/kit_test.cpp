// The binding kit through a small module of kit-bound classes, driven from script.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "KitTestModule.h"
#include "KitRig.h"
#include "ScriptRig.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_native_data_holder.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn, Record)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Shape)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Calc)

namespace {

class KitTest : public kt::KitFixture {};

TEST_F(KitTest, RegistersClassesInOrderWithIsJsbAndGlobals) {
  EXPECT_TRUE(truth("kt.Record.__isJSB === true"));
  EXPECT_TRUE(truth("kt.Record.__isJSB = 5, delete kt.Record.__isJSB, kt.Record.__isJSB === true"));
  EXPECT_TRUE(truth("Object.keys(kt.Record).indexOf('__isJSB') < 0"));
  EXPECT_TRUE(truth("new kt.Record().__isJSB === undefined"));
  EXPECT_TRUE(truth("new kt.Square() instanceof kt.Shape"));

  se::Class* cls = se::JSBClassRegistry::find<kt::Record>();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls, js_qn_Record_class);
  EXPECT_EQ(cls->getProto(), js_qn_Record_proto);
  EXPECT_EQ(cls->getName(), "Record");
  ASSERT_NE(se::JSBClassRegistry::find<kt::Square>(), nullptr);
  EXPECT_EQ(se::JSBClassRegistry::find<kt::Square>()->getParent()->getProto(), js_qn_Shape_proto);
}

TEST_F(KitTest, WrongCountNamesTheBindingAndTheTableLine) {
  struct Case {
    const char* code;
    const char* message;
    const char* binding;
  };
  const Case cases[] = {
      {"new kt.Calc().total(1)", "): wrong number of arguments: 1, was expecting 0", "js_qn_Calc_total"},
      {"new kt.Calc()._reset(1, 2)", "): wrong number of arguments: 2, was expecting 0", "js_qn_Calc__reset"},
      {"kt.Calc.version(1)", "): wrong number of arguments: 1, was expecting 0", "js_qn_Calc_version_static"},
      {"new kt.Calc().add(1, 2, 3)", "): wrong number of arguments: 3", "js_qn_Calc_add"},
      {"new kt.Calc(1, 2)", "): Illegal arguments for construction of Calc", "js_new_qn_Calc"},
      {"new kt.Owned()", "): wrong number of arguments: 0, was expecting 1", "js_new_qn_Owned"},
      // A renamed class: members by the script token, the constructor by the native one.
      {"new kt.Counter().bump()", "): wrong number of arguments: 0, was expecting 1", "js_qn_Counter_bump"},
      {"kt.Counter.zero(1)", "): wrong number of arguments: 1, was expecting 0", "js_qn_Counter_zero_static"},
      {"new kt.Counter(1, 2)", "): Illegal arguments for construction of Counter", "js_new_qn_Tally"},
      // The count comes before the native this: a foreign receiver still gets the report.
      {"kt.Calc.prototype.total.call({}, 1)", "): wrong number of arguments: 1, was expecting 0", "js_qn_Calc_total"},
  };
  for (const auto& c : cases) {
    log.clear();
    se::Value v = run(c.code);
    const std::string reported = log.lineWith("[SE_ERROR]");
    // A call from script is placed after the line: " (called at test.js:1:15)".
    EXPECT_NE(reported.find(" (called at test.js:1:"), std::string::npos) << reported;
    std::string line = qn::test::withoutCallSite(reported);
    EXPECT_EQ(line.rfind("[SE_ERROR]  (bindings/auto/jsb_kittest_auto, ", 0), 0U) << c.code << ": " << line;
    EXPECT_NE(line.find(c.message), std::string::npos) << c.code << ": " << line;
    // The exact line: "...: wrong number of arguments: 3" has nothing after the count.
    EXPECT_EQ(line.substr(line.size() - std::string(c.message).size()), c.message) << line;
    EXPECT_EQ(log.lineWith("[ERROR] Failed to invoke"), std::string("E/ [ERROR] Failed to invoke ") + c.binding + "\n")
        << c.code;
  }
}

TEST_F(KitTest, ConversionFailureIsTwoLinesGatedByTheLogLevel) {
  run("var r = new kt.Record(); r.name = 'abc';");
  run("r.name = true;");
  std::string first = log.lineWith("jsb: ERROR: File");
  EXPECT_EQ(first.rfind("jsb: ERROR: File bindings/auto/jsb_kittest_auto: Line: ", 0), 0U) << first;
  EXPECT_NE(first.find(", Function: js_qn_Record_name_set"), std::string::npos) << first;
  EXPECT_TRUE(log.contains("Error processing arguments"));
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_Record_name_set"));
  EXPECT_EQ(str("r.name"), "");  // a rejected assignment empties the string

  // A keyword member keeps its script name and binds as cpp_keyword_.
  log.clear();
  run("r.switch = 'on'; r.switch = {};");
  EXPECT_NE(log.lineWith("Function: js_qn_Record_cpp_keyword_switch_set").size(), 0U);
  EXPECT_EQ(str("r.switch"), "");

  // Below ERROR the two lines disappear; the tagged lines stay.
  log.clear();
  qn::logLevel = qn::LogLevel::FATAL;
  run("r.name = true;");
  qn::logLevel = qn::LogLevel::DEBUG;
  EXPECT_FALSE(log.contains("jsb: ERROR"));
  EXPECT_FALSE(log.contains("Error processing arguments"));
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_Record_name_set"));
}

TEST_F(KitTest, OverloadFamilyTriesCandidatesOfTheCountInOrder) {
  run("var c = new kt.Calc();");
  EXPECT_EQ(num("c.add(5)"), 15);  // the default of the second parameter
  EXPECT_TRUE(log.lines().empty());
  // Numbers fail the pointer candidate (logged under its own name), then the int form runs.
  EXPECT_EQ(num("c.add(1, 2)"), 18);
  EXPECT_NE(log.lineWith("Function: js_qn_Calc_add__SWIG_1").size(), 0U);
  EXPECT_FALSE(log.contains("Failed to invoke"));
  log.clear();
  EXPECT_EQ(num("c.add(new kt.Square(), new kt.Square())"), 8);
  EXPECT_TRUE(log.lines().empty());
  // Text without a number fails the number form (reported under its own name), so the string form of
  // the same count is reached; numeric text stays with the number form.
  log.clear();
  EXPECT_EQ(num("c.add('abc')"), 21);
  EXPECT_NE(log.lineWith("Function: js_qn_Calc_add__SWIG_0").size(), 0U);
  EXPECT_FALSE(log.contains("Failed to invoke"));
  EXPECT_EQ(num("c.add('4')"), 35);
  // Constructor family.
  EXPECT_EQ(num("new kt.Calc(5).total()"), 5);
  EXPECT_EQ(num("new kt.Calc().total()"), 0);
  // A failed construction leaves an object without native object: members do nothing, quietly.
  run("var bad = new kt.Calc(1, 2);");
  log.clear();
  EXPECT_TRUE(run("bad.total()").isUndefined());
  EXPECT_TRUE(run("bad.add(1)").isUndefined());
  EXPECT_TRUE(log.lines().empty());
}

// A family's wrapper leaves an argument unconverted when any form reads it from the engine's value (here the
// pointer and text forms of `add`); the forms that take it as a number read it from there by the same rules.
TEST_F(KitTest, FamilyFormsReadArgumentsAnotherFormTakesUnconverted) {
  run("var c = new kt.Calc(); var sq = new kt.Square();");
  struct Case {
    const char* code;
    double total;  // NaN: the call fails
    bool logged;   // a refused form leaves its binding's lines
  };
  const double fails = std::nan("");
  const Case cases[] = {
      {"c._reset(), c.add({}, sq)", 4, false},     // a plain object is a null pointer
      {"c._reset(), c.add(null, undefined)", 0, false},
      {"c._reset(), c.add('12', 3)", 15, true},    // text fails the pointer form, reads 12 in the number form
      {"c._reset(), c.add('7')", 17, false},       // numeric text stays with the number form
      {"c._reset(), c.add('ab', 3)", fails, true}, // no form of two takes it
      {"c._reset(), c.add(sq, 3)", fails, true},   // a number is no pointer, and an object is no number
  };
  for (const Case& k : cases) {
    log.clear();
    se::Value v = run(k.code);
    if (std::isnan(k.total)) {
      EXPECT_TRUE(v.isUndefined()) << k.code;
    } else {
      ASSERT_TRUE(v.isNumber()) << k.code;
      EXPECT_EQ(v.toDouble(), k.total) << k.code;
    }
    EXPECT_EQ(log.contains("Function: js_qn_Calc_add__SWIG_1"), k.logged) << k.code;
  }
  // The wrappers the forms were given are still whole.
  EXPECT_EQ(num("sq.sides"), 4);
  EXPECT_EQ(num("c.takeShape(sq)"), 4);
}

TEST_F(KitTest, ScalarAndStringRulesOfArgumentsAndResults) {
  run("var c = new kt.Calc();");
  EXPECT_EQ(str("c.echo(3)"), "3");
  EXPECT_EQ(str("c.echo(0.1)"), "0.10000000000000001");
  EXPECT_EQ(str("c.echo(null)"), "");
  EXPECT_TRUE(run("c.echo(true)").isUndefined());
  EXPECT_TRUE(log.contains("Function: js_qn_Calc_echo"));
  EXPECT_TRUE(truth("c.truthy(NaN)"));
  EXPECT_FALSE(truth("c.truthy(0)"));
  EXPECT_FALSE(truth("c.truthy(undefined)"));
  EXPECT_EQ(num("c.scale('2.5')"), 5);
  EXPECT_EQ(num("c.scale(true)"), 2);
  EXPECT_EQ(num("c.unsignedOf(-1)"), 4294967295.0);
  EXPECT_EQ(num("c.signedOf(3e9)"), 2147483647);
  EXPECT_EQ(num("c.signedOf(-3.9)"), -3);
  EXPECT_EQ(num("c.modeOf(2)"), 2);
  EXPECT_EQ(num("kt.Calc.version()"), 3);

  run("var r = new kt.Record();");
  EXPECT_EQ(num("r.flags = 2147483648, r.flags"), -2147483648.0);
  EXPECT_EQ(num("r.big = 5, r.big"), 5);
  EXPECT_TRUE(truth("r.flag = 2, r.flag"));
}

TEST_F(KitTest, ListsByTheListRule) {
  run("var r = new kt.Record();");
  EXPECT_EQ(str("r.ids = [1, '2', true, null]; r.ids.join(',')"), "1,2,1,0");
  // A typed array gives its elements, each by its value.
  EXPECT_EQ(str("r.ids = new Uint8Array([1,0,0,0,2,0,0,0,9]); r.ids.join(',')"), "1,0,0,0,2,0,0,0,9");
  EXPECT_EQ(str("r.ids = new Float64Array([3.5, -1]); r.ids.join(',')"), "3,4294967295");
  log.clear();
  EXPECT_EQ(str("r.ids = {}; r.ids.join(',')"), "3,4294967295");
  EXPECT_TRUE(log.contains("E/ [warn] failed to convert to qnstd::vector"));
  EXPECT_TRUE(log.contains("Failed to invoke js_qn_Record_ids_set"));
  EXPECT_EQ(str("r.ids = null; r.ids.join(',')"), "");
  EXPECT_EQ(num("new kt.Calc().sumList(new Proxy([1, 2, 3], {}))"), 6);
  // A list getter makes a new array every time; pushing onto it changes nothing.
  EXPECT_EQ(num("r.ids = [4]; r.ids.push(5); r.ids.length"), 1);

  log.clear();
  EXPECT_EQ(num("r.items = [{x: 1}, 5, {x: 2, label: 'b'}]; r.items.length"), 3);
  std::string element = log.lineWith("vector ");
  EXPECT_NE(element.find(" convert error at 1"), std::string::npos) << element;
  EXPECT_EQ(num("r.inner.x = 0.5; r.sum()"), 3.5);
  EXPECT_EQ(str("r.items[2].label"), "b");
  EXPECT_EQ(str("r.items[0].label"), "inner");  // absent properties keep the defaults
}

// List results go back to script as the engine's own array (no se::Object for it): a new array per call
// whose bound elements are the objects' one wrapper each, made on first sight with the most-derived class.
TEST_F(KitTest, ListResultsAreNewArraysOfTheElementsWrappers) {
  run("kt.Square.prototype._ctor = function() { this.grid = kt.Calc.shared().grid(); };"
      "var c = new kt.Calc(); var l = c.shapeList();");
  EXPECT_TRUE(truth("Array.isArray(l) && l.length === 3 && l[1] === null"));
  EXPECT_TRUE(truth("l[0] instanceof kt.Square && l[2] instanceof kt.Shape && !(l[2] instanceof kt.Square)"));
  EXPECT_EQ(str("l[2].describe()"), "circle");
  EXPECT_TRUE(truth("c.shapeList() !== l && c.shapeList()[0] === l[0] && c.heldShapes[1] === l[2]"));
  // The Square's wrapper was made inside the list's conversion; its script constructor's own list call
  // (a list result inside a list result) answered its own call.
  EXPECT_EQ(str("JSON.stringify(l[0].grid)"), "[[1,2],[],[3]]");
  EXPECT_EQ(str("JSON.stringify(c.heldShapes.map(function (s) { return s.describe(); }))"), "[\"square\",\"circle\"]");
  EXPECT_EQ(str("JSON.stringify([c.words(), c.bits()])"), "[[\"one\",\"\",\"three\"],[true,false,true]]");
  // Wrappers made for a list stay with their natives while script holds them, and are made again after.
  collectAll();
  EXPECT_EQ(str("l[0].describe() + l[0].grid.length"), "square3");
  run("l = null;");
  collectAll();
  EXPECT_EQ(str("c.shapeList()[0].describe()"), "square");

  // Stored anywhere but a call's result, a list is an se::Object holding the array, as before.
  static constexpr qn::kit::Module kMod{"bindings/auto/jsb_kittest_auto"};
  se::Value v;
  ASSERT_TRUE(qn::kit::toScript(std::vector<int32_t>{4, 5}, &v, nullptr, &kMod));
  ASSERT_TRUE(v.isObject());
  EXPECT_TRUE(v.toObject()->isArray());
  se::Value second;
  ASSERT_TRUE(v.toObject()->getArrayElement(1, &second));
  EXPECT_EQ(second.toDouble(), 5);
}

TEST_F(KitTest, TypeErasedResultsAreLoggedAndStayUndefined) {
  run("var r = new kt.Record(); r.id = 9;");
  log.clear();
  EXPECT_TRUE(run("r.payload()").isUndefined());
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_EQ(log.entries()[0].text, "E/ should not convert qnstd::any");
  EXPECT_EQ(log.entries()[0].level, qn::LogLevel::ERROR);
  // The call itself succeeded: no failure line, and a wrong count still fails as usual.
  log.clear();
  run("r.payload(1)");
  EXPECT_TRUE(log.contains("wrong number of arguments: 1, was expecting 0"));
}

TEST_F(KitTest, PrimitivePointersTakeBufferMemory) {
  ASSERT_TRUE(js_register_qn_JSBNativeDataHolder(engine->getGlobalObject()));
  run("var c = new kt.Calc();");
  EXPECT_EQ(num("c.firstTwo(new Float32Array([1.5, 2, 9]))"), 3.5);
  EXPECT_EQ(num("c.firstTwo(new Float32Array([0, 0, 4, 0.5]).subarray(2))"), 4.5);  // from the view's offset
  EXPECT_EQ(num("c.firstTwo(new Float32Array([1, 2]).buffer)"), 3);

  // A native data holder, recognised by its class, lends the block it owns.
  auto* floats = static_cast<float*>(std::malloc(2 * sizeof(float)));
  ASSERT_NE(floats, nullptr);
  floats[0] = 5.F;
  floats[1] = 6.F;
  se::Object* holder = se::Object::createObjectWithClass(js_qn_JSBNativeDataHolder_class);
  ASSERT_NE(holder, nullptr);
  holder->setPrivateObject(se::makeSharedHolder(new qn::JSBNativeDataHolder(reinterpret_cast<uint8_t*>(floats), 2 * sizeof(float))));
  engine->getGlobalObject()->setProperty("h", se::Value(holder));
  // The creation reference belongs to the script object (released when it is collected).
  EXPECT_EQ(num("c.firstTwo(h)"), 11);
  EXPECT_TRUE(log.lines().empty());

  // Anything else is refused, values that are not objects included, and so is memory shorter than the two
  // floats the callee reads (a destroyed holder lends nothing).
  for (const char* arg : {"{}", "[1, 2]", "5", "null", "undefined", "new kt.Square()", "'ab'", "new Float32Array([1])",
                          "new Uint8Array(7)", "new Float32Array([1, 2, 3]).subarray(2)", "(h.destroy(), h)"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("c.firstTwo(") + arg + ")").isUndefined()) << arg;
    EXPECT_TRUE(log.contains("Failed to invoke js_qn_Calc_firstTwo")) << arg;
  }
}

TEST_F(KitTest, ClassCheckRefusesForeignReceiversAndArguments) {
  run("var c = new kt.Calc(); var sq = new kt.Square(); var r = new kt.Record(); r.id = 3;");
  // A member called on an object of another class finds no native this: nothing runs, nothing logs.
  EXPECT_TRUE(run("kt.Shape.prototype.describe.call(c)").isUndefined());
  EXPECT_TRUE(run("kt.Record.prototype.sum.call(sq)").isUndefined());
  EXPECT_TRUE(log.lines().empty());
  // The subclass reaches the base class's members, virtually.
  EXPECT_EQ(str("kt.Shape.prototype.describe.call(sq)"), "square");
  EXPECT_EQ(num("sq.sides"), 4);

  EXPECT_EQ(num("c.takeShape(sq)"), 4);
  EXPECT_EQ(num("c.takeShape(null)"), -1);
  EXPECT_EQ(num("c.takeShape({})"), -1);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(num("c.takeShape(undefined)"), -1);
  for (const char* code : {"c.takeShape(c)", "c.takeShape(r)", "c.takeShape(5)", "c.takeShape('sq')"}) {
    log.clear();
    EXPECT_TRUE(run(code).isUndefined()) << code;
    EXPECT_TRUE(log.contains("Function: js_qn_Calc_takeShape")) << code;
  }
  // Struct argument: a wrapper of the record's class is copied whole; another class is refused.
  EXPECT_EQ(num("c.takeRecord(r)"), 3);
  EXPECT_EQ(num("c.takeRecord({id: 9})"), 9);
  EXPECT_EQ(num("c.takeRecord({})"), 0);
  log.clear();
  EXPECT_TRUE(run("c.takeRecord(sq)").isUndefined());
  EXPECT_TRUE(log.contains("Function: js_qn_Calc_takeRecord"));
  log.clear();
  EXPECT_TRUE(run("r.inner = sq; r.inner.x").isNumber());
  EXPECT_TRUE(log.contains("Function: js_qn_Record_inner_set"));
}

// A record parameter read from a plain object: every kind of field, read in field order through getters and
// Proxies and from the prototype chain; callbacks in it get the call's this-object as receiver.
TEST_F(KitTest, RecordParametersReadFromPlainObjects) {
  run("var c = new kt.Calc(); var sh = new kt.Shape(); sh.sides = 5;"
      "var full = {id: 3, name: 'n', inner: {x: 1.5, label: 'L'}, items: [{x: 2}, {label: 'q'}], ids: [4, '5'],"
      " mode: 2, flags: 0x80000000, flag: 1, switch: 'sw', big: 2n ** 40n, pos: {x: 1, y: 2, z: 3},"
      " scores: {a: 1, b: '2'}, shape: sh, note: 'hi', quad: [1, 2, 3], tags: {k: 'v'},"
      " compare: function(a, b) { return a < b; }, onEvent: function(n, s) { this.got = n + s; }};");
  const std::string fullText =
      "3|n|1.500000 L|2.000000 inner;0.000000 q;|4;5;|2|2147483648|true|sw|1099511627776|"
      "1.000000 2.000000 3.000000|a=1;b=2;|5|hi|1;2;3;0;|less|fired";
  const std::string empty = "0||0.000000 inner|||0|0|false||0|0.000000 0.000000 0.000000||none|none|0;0;0;0;|none|none";
  const struct {
    const char* code;
    std::string expected;
  } rows[] = {
      {"c.describeRecord(full)", fullText},
      {"c.describeRecord(new Proxy(full, {}))", fullText},
      {"c.describeRecord(Object.create(full))", fullText},
      {"c.describeRecord({})", empty},
      {"c.describeRecord({id: undefined, name: null, inner: undefined, items: null})", empty},
      {"var order = []; var p = new Proxy({id: 8}, {get: function(t, k) { order.push(k); return t[k]; }});"
       "c.describeRecord(p) + ' ' + order.join(',')",
       "8" + empty.substr(1) + " id,name,inner,items,ids,mode,flags,flag,switch,big,pos,scores,onEvent,shape,note,"
       "extra,quad,tags,compare"},
      // A wrapper of the record's class is copied whole.
      {"var r = new kt.Record(); r.id = 12; r.name = 'w'; c.describeRecord(r)",
       "12|w" + empty.substr(2)},
  };
  for (const auto& r : rows) {
    run("c.got = undefined;");
    EXPECT_EQ(str(r.code), r.expected) << r.code;
  }
  EXPECT_EQ(str("c.describeRecord(full); c.got"), "7n");
  // Refused values fail the call with the two report lines.
  for (const char* value : {"{id: 'abc'}", "{inner: 5}", "{items: {}}", "{shape: c}", "5", "sh"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("c.describeRecord(") + value + ")").isUndefined()) << value;
    EXPECT_TRUE(log.contains("Function: js_qn_Calc_describeRecord")) << value;
  }
}


// A float field read from a plain object takes numbers straight from the engine's values; the setter takes them
// through the generic number rule. Both must store the same float for every kind of number and for the values
// that are no numbers at all (numeric text, flags).
TEST_F(KitTest, RecordFloatFieldsReadNumbersAsTheSetterDoes) {
  run("var r = new kt.Record(); var i = new kt.Inner();"
      "function viaRecord(v) { r.inner = {x: v}; return r.inner.x; }"
      "function viaSetter(v) { i.x = v; return i.x; }");
  for (const char* value : {"0.25", "-0", "3", "-7", "2147483648", "1e40", "-1e40", "1e-50", "NaN", "Infinity",
                            "0.1 + 0.2", "16777217", "'2.5'", "true", "new Number(1.5)"}) {
    const std::string v(value);
    const std::string same = "var a = viaRecord(" + v + "), b = viaSetter(" + v +
                             "); (a === b && 1 / a === 1 / b) || (a !== a && b !== b)";
    EXPECT_TRUE(truth(same)) << value << ": record " << num("viaRecord(" + v + ")") << ", setter "
                             << num("viaSetter(" + v + ")");
  }
  EXPECT_EQ(num("viaRecord(0.1)"), static_cast<double>(0.1F));
  EXPECT_EQ(num("viaRecord(1e40)"), std::numeric_limits<double>::infinity());
}
TEST_F(KitTest, WrapperIdentityThroughTheNativePointerMap) {
  run("var c = new kt.Calc(); var sh = new kt.Shape(); var r = new kt.Record();");
  EXPECT_TRUE(truth("sh.self() === sh"));
  EXPECT_TRUE(truth("c.handle() === c.handle()"));
  EXPECT_EQ(num("c.handle().value"), 7);
  EXPECT_TRUE(truth("r.inner === r.inner"));
  EXPECT_TRUE(truth("r.innerRef() === r.inner"));
  // A native-made engine object gets the class of its dynamic type and reaches overrides.
  EXPECT_TRUE(truth("var m = kt.Calc.makeSquare(); m instanceof kt.Square"));
  EXPECT_EQ(str("m.describe()"), "square");
  // A copy returned by value is a new object each time.
  EXPECT_TRUE(truth("r.getInner() !== r.getInner()"));
  // The handle is not owned by its wrapper: after collection a new wrapper finds the same native object.
  run("c.handle().value = 11;");
  collectAll();
  EXPECT_EQ(num("c.handle().value"), 11);
  // Objects of a class without constructor have no native object.
  log.clear();
  EXPECT_TRUE(run("new kt.Handle().value").isUndefined());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KitTest, OwnershipAfterCollectionForEachHolderKind) {
  collectAll();
  const int shapes = kt::Shape::live;
  const int calcs = kt::Calc::live;
  const int owned = kt::Owned::live;
  const int inners = kt::Inner::live;
  run("(function() { for (var i = 0; i < 5; ++i) { new kt.Square(); new kt.Calc(i); new kt.Owned(i);"
      " var r = new kt.Record(); r.items = [{}, {}]; r.getInner(); kt.Calc.makeSquare(); } })();");
  EXPECT_EQ(kt::Shape::live, shapes + 10);
  EXPECT_EQ(kt::Owned::live, owned + 5);
  collectAll();
  EXPECT_EQ(kt::Shape::live, shapes);  // intrusive
  EXPECT_EQ(kt::Calc::live, calcs);    // shared
  EXPECT_EQ(kt::Owned::live, owned);   // raw reference permitted to delete
  EXPECT_EQ(kt::Inner::live, inners);  // record, its list and the returned copies
}

TEST_F(KitTest, NativeReferenceOutlivesItsWrapperAndLosesTheLink) {
  se::Value v = run("new kt.Square()");
  ASSERT_TRUE(v.isObject());
  auto* sq = static_cast<kt::Square*>(v.toObject()->getPrivateData());
  ASSERT_NE(sq, nullptr);
  EXPECT_EQ(sq->scriptWrapper, v.toObject());
  qn::IntrusivePtr<kt::Square> keep(sq);
  v.setUndefined();
  collectAll();
  EXPECT_EQ(sq->scriptWrapper, nullptr);  // the finaliser cut the link before the holder let go
  EXPECT_EQ(sq->getSides(), 4);
  // Handing it back to script makes a fresh wrapper.
  se::Value back;
  ASSERT_TRUE(qn::kit::wrapPointer<kt::Shape>(sq, &back));
  ASSERT_TRUE(back.isObject());
  EXPECT_EQ(sq->scriptWrapper, back.toObject());
}

TEST_F(KitTest, FieldViewsKeepTheirOwnerAlive) {
  collectAll();
  const int inners = kt::Inner::live;
  run("var view = (function() { var r = new kt.Record(); r.inner.x = 2; return r.inner; })();");
  run("var ref = (function() { var r = new kt.Record(); return r.innerRef(); })();");
  run("var pos = (function() { var r = new kt.Record(); return r.pos; })();");
  collectAll();
  // The records are unreachable from script but their views still point into live storage.
  EXPECT_EQ(num("view.x"), 2);
  EXPECT_EQ(str("view.label = 'kept'; view.label"), "kept");
  EXPECT_EQ(num("ref.x = 4; ref.x"), 4);
  EXPECT_EQ(num("pos.y = 6; pos.y"), 6);
  EXPECT_EQ(kt::Inner::live, inners + 3);  // three records, each with its inner record
  run("view = null; ref = null; pos = null;");
  collectAll();
  EXPECT_EQ(kt::Inner::live, inners);
  // Writing through a view reaches the owner.
  EXPECT_EQ(num("var r2 = new kt.Record(); r2.inner.x = 1.5; r2.items = [{x: 1}]; r2.sum()"), 2.5);
}

TEST_F(KitTest, ViewsOfReplacedStorageDetachAndKeepTheirLastValue) {
  collectAll();
  const int inners = kt::Inner::live;
  // Each row: build views into storage the owner then replaces; every view keeps its last value, stops
  // writing through and never reaches the freed storage (AddressSanitizer watches the last part).
  struct Case {
    const char* setup;    // makes `v`, a view into r's storage, and sets v.x to 5
    const char* replace;  // replaces or drops that storage
    const char* owner;    // what the owner reads afterwards
    double ownerValue;
  };
  const Case cases[] = {
      {"r.items = [{x: 1}, {x: 2}]; v = r.itemView(1); v.x = 5;", "r.items = [{x: 7}];", "r.sum()", 7},
      {"r.items = [{x: 1}]; v = r.itemView(0); v.x = 5;", "r.items = [];", "r.sum()", 0},
      {"v = r.extraView(); v.x = 5;", "r.extra = undefined;", "r.extra === undefined ? -1 : r.extra.x", -1},
      {"v = r.extraView(); v.x = 5;", "r.extra = {x: 9};", "r.extra.x", 9},
  };
  for (const auto& c : cases) {
    run(std::string("var r = new kt.Record(), v; ") + c.setup);
    EXPECT_EQ(num("v.x"), 5) << c.setup;
    run(c.replace);
    EXPECT_EQ(num(c.owner), c.ownerValue) << c.replace;
    EXPECT_EQ(num("v.x"), 5) << c.replace;            // its last value
    EXPECT_EQ(num("v.x = 8; v.x"), 8) << c.replace;   // its own storage now
    EXPECT_EQ(num(c.owner), c.ownerValue) << c.replace;  // nothing written through
    EXPECT_EQ(str("v.label"), "inner") << c.replace;
    // A detached view is no longer the owner's: the next view is a new object over the new storage.
    if (std::string(c.setup).find("itemView(0)") == std::string::npos && std::string(c.replace) != "r.extra = undefined;") {
      EXPECT_TRUE(truth(std::string(c.setup).find("itemView") != std::string::npos ? "r.itemView(0) !== v"
                                                                                  : "r.extraView() !== v"));
    }
  }
  // Nothing leaks: the detached copies go with their views, the records with theirs.
  run("r = null; v = null;");
  collectAll();
  EXPECT_EQ(kt::Inner::live, inners);
}

TEST_F(KitTest, ValuesThatAreNotObjectsAreRefusedWhereAnObjectIsNeeded) {
  run("var c = new kt.Calc(); var r = new kt.Record(); r.inner.x = 2; r.items = [{x: 1}]; r.scores = {a: 1};"
      "r.shape = new kt.Square(); r.pos = {x: 4, y: 5, z: 6}; var f = function() {}; r.onEvent = f;");
  struct Case {
    const char* assign;  // the value goes after '='
    const char* binding;
    const char* keeps;   // true when the target kept its value
  };
  const Case cases[] = {
      {"r.inner", "js_qn_Record_inner_set", "r.inner.x === 2"},
      {"r.items", "js_qn_Record_items_set", "r.items.length === 1 && r.items[0].x === 1"},
      {"r.scores", "js_qn_Record_scores_set", "r.scores.a === 1"},
      {"r.shape", "js_qn_Record_shape_set", "r.shape instanceof kt.Square"},
      {"r.pos", "js_qn_Record_pos_set", "r.pos.x === 4 && r.pos.z === 6"},
      {"r.onEvent", "js_qn_Record_onEvent_set", "r.fire(1) === true"},
  };
  for (const auto& c : cases) {
    for (const char* value : {"5", "'text'", "true"}) {
      log.clear();
      run(std::string(c.assign) + " = " + value + ";");
      EXPECT_TRUE(log.contains(std::string("E/ [ERROR] Failed to invoke ") + c.binding)) << c.assign << " = " << value;
      EXPECT_TRUE(truth(c.keeps)) << c.assign << " = " << value;
    }
  }
  for (const char* value : {"5", "'text'", "true"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("c.takeRecord(") + value + ")").isUndefined()) << value;
    EXPECT_TRUE(run(std::string("c.takeShape(") + value + ")").isUndefined()) << value;
    EXPECT_TRUE(run(std::string("c.sumList(") + value + ")").isUndefined()) << value;
    EXPECT_EQ(log.count("Failed to invoke"), 3U) << value;
  }
  // A required object: "nothing" in any form is refused before the callee could dereference it.
  EXPECT_EQ(num("c.needShape(new kt.Square())"), 4);
  for (const char* value : {"undefined", "null", "{}", "({sides: 3})", "5"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("c.needShape(") + value + ")").isUndefined()) << value;
    EXPECT_TRUE(log.contains("Failed to invoke js_qn_Calc_needShape")) << value;
  }
}

TEST_F(KitTest, MapsAndCallbacks) {
  run("var r = new kt.Record(); r.name = 'n';");
  EXPECT_EQ(str("r.scores = {a: 1, b: '2'}; JSON.stringify(r.scores)").size(), 13U);
  EXPECT_EQ(num("r.scores.b"), 2);
  // Callbacks: kept with the setter's this-object as receiver; called from native code.
  EXPECT_FALSE(truth("r.fire(1)"));
  EXPECT_TRUE(truth("r.onEvent = function(n, s) { this.got = n + s; }; r.fire(4)"));
  EXPECT_EQ(str("r.got"), "4n");
  EXPECT_TRUE(run("r.onEvent").isUndefined());
  log.clear();
  run("r.onEvent = 5;");
  EXPECT_TRUE(log.contains("Function: js_qn_Record_onEvent_set"));
  EXPECT_FALSE(truth("r.onEvent = null; r.fire(1)"));
  // A callback whose this-object was collected calls without it instead of through a dead object.
  static constexpr qn::kit::Module kMod{"bindings/auto/jsb_kittest_auto"};
  std::function<void(int32_t)> cb;
  {
    se::Value fn = run("(function(n) { globalThis.hit = (this === globalThis || this === undefined) ? n : -1; })");
    se::Value tmp = run("new kt.Record()");
    ASSERT_TRUE(qn::kit::fromScript(fn, &cb, tmp.toObject(), &kMod));
    cb(3);
    EXPECT_EQ(num("hit"), -1);  // called on the kept this-object
  }
  collectAll();
  cb(9);
  EXPECT_EQ(num("hit"), 9);
}

TEST_F(KitTest, IntrusiveAndOptionalFields) {
  collectAll();
  const int shapes = kt::Shape::live;
  run("var r = new kt.Record(); var sq = new kt.Square(); r.shape = sq;");
  EXPECT_TRUE(truth("r.shape === sq"));
  EXPECT_TRUE(truth("r.shape = undefined, r.shape === sq"));  // undefined leaves the object
  log.clear();
  EXPECT_TRUE(truth("r.shape = new kt.Calc(), r.shape === sq"));
  EXPECT_TRUE(log.contains("Function: js_qn_Record_shape_set"));
  // The record's reference keeps the engine object after its wrapper is collected.
  run("sq = null;");
  collectAll();
  EXPECT_EQ(kt::Shape::live, shapes + 1);
  EXPECT_EQ(num("r.shape.sides"), 4);
  EXPECT_EQ(str("r.shape.describe()"), "square");
  run("r = null;");
  collectAll();
  EXPECT_EQ(kt::Shape::live, shapes);

  run("var o = new kt.Record();");
  EXPECT_TRUE(run("o.note").isUndefined());
  EXPECT_EQ(str("o.note = 'x'; o.note"), "x");
  EXPECT_TRUE(run("o.note = null; o.note").isUndefined());
  log.clear();
  EXPECT_EQ(str("o.note = true; o.note"), "");  // present and empty, and the setter fails
  EXPECT_TRUE(log.contains("Failed to invoke js_qn_Record_note_set"));
}

TEST_F(KitTest, ScriptCtorRunsAfterConstructionAndForNativeWrappers) {
  run("kt.Calc.prototype._ctor = function(a) { this.ctorArgs = arguments.length; this.first = a; };"
      "kt.Square.prototype._ctor = function() { this.made = (this.made || 0) + 1; };");
  EXPECT_EQ(num("var c = new kt.Calc(3); c.ctorArgs"), 1);
  EXPECT_EQ(num("c.first"), 3);
  // A failed construction still runs it.
  EXPECT_EQ(num("var bad = new kt.Calc(1, 2); bad.ctorArgs"), 2);
  EXPECT_TRUE(log.contains("Illegal arguments for construction of Calc"));
  log.clear();
  // Native-made wrappers get it with no arguments, once.
  EXPECT_EQ(num("var m = kt.Calc.makeSquare(); m.made"), 1);
  EXPECT_EQ(num("m.self().made"), 1);
  // A constructor without parameters ignores extra arguments.
  EXPECT_EQ(num("new kt.Record(1, 2, 3).id"), 0);
  EXPECT_FALSE(log.contains("[SE_ERROR]"));
}

// The rules in which modules differ are module constants.
TEST(KitModuleRules, EnumsAndWideIntegersFollowTheModule) {
  enum class Signed : int32_t { A = 0 };
  enum class Unsigned : uint32_t { B = 0 };
  static constexpr qn::kit::Module byUnderlying{"m1", qn::kit::EnumArg::ByUnderlying, true, false};
  static constexpr qn::kit::Module asUint32{"m2", qn::kit::EnumArg::Uint32, false, true};
  se::Value big(3e9);
  Signed s{};
  ASSERT_TRUE(qn::kit::fromScript(big, &s, nullptr, &byUnderlying));
  EXPECT_EQ(static_cast<int32_t>(s), 2147483647);  // signed rule saturates
  ASSERT_TRUE(qn::kit::fromScript(big, &s, nullptr, &asUint32));
  EXPECT_EQ(static_cast<int32_t>(s), static_cast<int32_t>(3000000000U));  // low 32 bits
  Unsigned u{};
  ASSERT_TRUE(qn::kit::fromScript(se::Value(-1.0), &u, nullptr, &byUnderlying));
  EXPECT_EQ(static_cast<uint32_t>(u), 4294967295U);

  se::Value out;
  ASSERT_TRUE(qn::kit::toScript(static_cast<Unsigned>(2147483648U), &out, nullptr, &byUnderlying));
  EXPECT_EQ(out.toDouble(), -2147483648.0);
  ASSERT_TRUE(qn::kit::toScript(static_cast<Unsigned>(2147483648U), &out, nullptr, &asUint32));
  EXPECT_EQ(out.toDouble(), 2147483648.0);
  const uint64_t top = 0x8000000000000000ULL;
  ASSERT_TRUE(qn::kit::toScript(top, &out, nullptr, &byUnderlying));
  EXPECT_TRUE(out.isBigInt());
  ASSERT_TRUE(qn::kit::toScript(top, &out, nullptr, &asUint32));
  EXPECT_TRUE(out.isNumber());
  EXPECT_EQ(out.toDouble(), 9223372036854775808.0);
}

TEST_F(KitTest, NestedClassesAndStaticFamilies) {
  EXPECT_TRUE(truth("kt.Record.Tag.__isJSB === true"));
  EXPECT_EQ(num("new kt.Record.Tag().v"), 1);
  log.clear();
  // Text without a number is refused and leaves the field; a numeric start is read.
  run("var t = new kt.Record.Tag(); t.v = 'x';");
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_Record_Tag_v_set"));
  EXPECT_EQ(num("t.v"), 1);
  log.clear();
  run("t.v = '7px';");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(num("t.v"), 7);
  EXPECT_EQ(num("kt.Calc.pick(4)"), 4);
  EXPECT_EQ(num("kt.Calc.pick(4, 5)"), 20);
  EXPECT_TRUE(run("kt.Calc.pick()").isUndefined());
  std::string line = qn::test::withoutCallSite(log.lineWith("[SE_ERROR]"));
  EXPECT_EQ(line.substr(line.size() - std::string("wrong number of arguments: 0").size()), "wrong number of arguments: 0");
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_Calc_pick_static"));
}

TEST_F(KitTest, MembersOnPrototypesDoNothing) {
  log.clear();
  EXPECT_TRUE(run("kt.Calc.prototype.total()").isUndefined());
  EXPECT_TRUE(run("kt.Record.prototype.id").isUndefined());
  EXPECT_TRUE(run("kt.Record.prototype.id = 5; kt.Record.prototype.id").isUndefined());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KitTest, RegistrationRunsAgainOnANewVirtualMachine) {
  run("var c = new kt.Calc(2);");
  engine->cleanup();
  engine->addRegisterCallback(kt::register_all_kittest);
  engine->start();
  ASSERT_TRUE(engine->isValid());
  EXPECT_EQ(num("new kt.Calc(4).total()"), 4);
  EXPECT_EQ(se::JSBClassRegistry::find<kt::Calc>(), js_qn_Calc_class);
}

// The report helpers of hand-written bodies: a refused argument's two lines name its position, what it had
// to be and what it was; a count line of their own ends with the call's position, as the kit's do.
constexpr qn::kit::Module kHandWritten{"bindings/manual/jsb_handwritten"};

bool js_refuseSecond(se::State& s) {
  qn::kit::logArgRefused(&kHandWritten, 12, "js_refuseSecond", s, 1, "a string");
  return false;
}
SE_BIND_FUNC(js_refuseSecond)

bool js_countOne(se::State& s) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kHandWritten.source,
                    34, static_cast<int>(s.args().size()), 1);
  return false;
}
SE_BIND_FUNC(js_countOne)

TEST_F(KitTest, HandWrittenReportsNameTheArgumentAndTheCall) {
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  global->defineFunction("refuseSecond", _SE(js_refuseSecond));
  global->defineFunction("countOne", _SE(js_countOne));
  struct Case {
    const char* code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"refuseSecond(1, true)",
       {"jsb: ERROR: File bindings/manual/jsb_handwritten: Line: 12, Function: js_refuseSecond\n",
        "Error processing arguments: argument 2 must be a string, not a boolean (called at test.js:1:1)",
        "E/ [ERROR] Failed to invoke js_refuseSecond\n"}},
      // The value as the call holds it: an object, a missing argument.
      {"0, refuseSecond(1, {})",
       {"jsb: ERROR: File bindings/manual/jsb_handwritten: Line: 12, Function: js_refuseSecond\n",
        "Error processing arguments: argument 2 must be a string, not an object (called at test.js:1:4)",
        "E/ [ERROR] Failed to invoke js_refuseSecond\n"}},
      {"refuseSecond(1)",
       {"jsb: ERROR: File bindings/manual/jsb_handwritten: Line: 12, Function: js_refuseSecond\n",
        "Error processing arguments: argument 2 must be a string, not undefined (called at test.js:1:1)",
        "E/ [ERROR] Failed to invoke js_refuseSecond\n"}},
      {"countOne(1, 2, 3)",
       {"[SE_ERROR]  (bindings/manual/jsb_handwritten, 34): wrong number of arguments: 3, was expecting 1 (called at "
        "test.js:1:1)",
        "E/ [ERROR] Failed to invoke js_countOne\n"}},
  };
  for (const auto& c : cases) {
    log.clear();
    run(c.code);
    std::vector<std::string> got;
    for (const auto& l : log.entries()) got.push_back(l.text);
    EXPECT_EQ(got, c.lines) << c.code;
  }
  // Native code calling outside any script gets no position.
  log.clear();
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kHandWritten.source,
                    34, 0, 1);
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_EQ(log.entries()[0].text, "[SE_ERROR]  (bindings/manual/jsb_handwritten, 34): wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(se::calledAtSuffix(), "");
}

// An object keeps each other object once: again, or itself, adds nothing (a setter called every frame with
// the same argument must not grow the list); null on either side is ignored.
TEST_F(KitTest, KeepAliveHoldsEachObjectOnce) {
  se::Value holder = run("globalThis.holder = {}; holder");
  se::Value a = run("globalThis.ka = {}; ka");
  se::Value b = run("globalThis.kb = {}; kb");
  ASSERT_TRUE(holder.isObject() && a.isObject() && b.isObject());
  se::Object* h = holder.toObject();
  EXPECT_EQ(qn::kit::keptAliveCount(h), 0U);
  const struct {
    se::Object* kept;
    uint32_t count;
  } steps[] = {{a.toObject(), 1}, {a.toObject(), 1}, {h, 1}, {nullptr, 1}, {b.toObject(), 2}, {a.toObject(), 2}};
  for (const auto& step : steps) {
    qn::kit::keepAlive(h, step.kept);
    EXPECT_EQ(qn::kit::keptAliveCount(h), step.count);
  }
  qn::kit::keepAlive(nullptr, a.toObject());
  EXPECT_EQ(qn::kit::keptAliveCount(nullptr), 0U);
  EXPECT_EQ(qn::kit::keptAliveCount(a.toObject()), 0U);
  // The kept objects stay reachable through the holder alone.
  run("ka = null; kb = null;");
  collectAll();
  EXPECT_EQ(qn::kit::keptAliveCount(h), 2U);
}

}  // namespace
