// The kit's generic rules that every module shares: accessor-bound properties, factory results, the class
// registry's alias and duplicated-name entries, the with-class wrapping choice, fixed arrays, string maps,
// shared and intrusive pointers, and callbacks (results, throwing functions, other threads).
#include <atomic>
#include <string>
#include <thread>

#include "KitRig.h"
#include "KitTestModule.h"
#include "ScriptRig.h"
#include "bindings/kit/Kit.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn, Shape)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Inner)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Box)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Record)

namespace {

constexpr qn::kit::Module kRulesModule{"bindings/auto/jsb_kittest_auto"};

class KitRulesTest : public kt::KitFixture {};

TEST_F(KitRulesTest, AccessorPropertyConvertsBeforeCallingTheSetter) {
  run("var c = new kt.Calc();");
  EXPECT_EQ(str("c.label = 'a'; c.label"), "a");
  EXPECT_EQ(str("c.label = 12; c.label"), "12");
  EXPECT_EQ(num("c.labelSets"), 2);
  // A refused value never reaches the native setter: the label and the count stay.
  log.clear();
  run("c.label = {};");
  EXPECT_TRUE(log.contains("Function: js_qn_Calc_label_set"));
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_Calc_label_set"));
  EXPECT_EQ(str("c.label"), "12");
  EXPECT_EQ(num("c.labelSets"), 2);
  // A read-only field rejects assignment by the language's rules and keeps its value.
  EXPECT_EQ(num("c.labelSets = 9; c.labelSets"), 2);
}

TEST_F(KitRulesTest, FactoryResultsBelongToScriptOthersStayWithTheEngine) {
  collectAll();
  const int owned = kt::Owned::live;
  run("(function() { for (var i = 0; i < 4; ++i) kt.Calc.makeOwned(i); })();");
  EXPECT_EQ(kt::Owned::live, owned + 4);
  collectAll();
  EXPECT_EQ(kt::Owned::live, owned);  // each wrapper deleted its object
  // Not a factory: the wrapper never deletes the engine's object.
  EXPECT_EQ(num("kt.Calc.keptOwned().n"), 42);
  collectAll();
  EXPECT_EQ(num("kt.Calc.keptOwned().n"), 42);
  EXPECT_EQ(kt::Owned::live, owned + 1);
}

TEST_F(KitRulesTest, UnregisteredSubclassGetsItsBaseClassAndAnAliasEntry) {
  const char* circle = typeid(kt::Circle).name();
  EXPECT_EQ(se::JSBClassRegistry::find(circle), nullptr);
  const size_t before = se::JSBClassRegistry::size();
  EXPECT_TRUE(truth("var c = kt.Calc.makeCircle(); c instanceof kt.Shape && !(c instanceof kt.Square)"));
  EXPECT_EQ(str("c.describe()"), "circle");  // the override runs
  EXPECT_EQ(se::JSBClassRegistry::find(circle), js_qn_Shape_class);
  EXPECT_EQ(se::JSBClassRegistry::size(), before + 1);
  run("kt.Calc.makeCircle();");
  EXPECT_EQ(se::JSBClassRegistry::size(), before + 1);  // found directly the second time
}

TEST_F(KitRulesTest, TypeWithoutAClassBecomesNullWithAReport) {
  struct Unbound {
    int32_t x{0};
  };
  Unbound kept;
  se::Value out = run("({})");
  log.clear();
  ASSERT_TRUE(qn::kit::wrapPointer(&kept, &out));
  EXPECT_TRUE(out.isNull());
  EXPECT_TRUE(log.contains(std::string("E/ [warn] no script class for ") + typeid(Unbound).name() +
                           ": null instead of an object"));
  // Null without a class is plain null, with no report.
  log.clear();
  ASSERT_TRUE(qn::kit::wrapPointer(static_cast<Unbound*>(nullptr), &out));
  EXPECT_TRUE(out.isNull());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KitRulesTest, RegistryFindsAClassByADuplicatedNameString) {
  // Another copy of the type's name (as a second shared object has): not the same address, same text.
  const std::string copy = typeid(kt::Record).name();
  ASSERT_NE(copy.c_str(), typeid(kt::Record).name());
  const size_t before = se::JSBClassRegistry::size();
  EXPECT_EQ(se::JSBClassRegistry::find(copy.c_str()), js_qn_Record_class);
  EXPECT_EQ(se::JSBClassRegistry::size(), before + 1);  // entered under the new address
  EXPECT_EQ(se::JSBClassRegistry::find(copy.c_str()), js_qn_Record_class);
  EXPECT_EQ(se::JSBClassRegistry::size(), before + 1);
  const std::string unknown = "N2kt7NoSuchE";
  EXPECT_EQ(se::JSBClassRegistry::find(unknown.c_str()), nullptr);
  EXPECT_EQ(se::JSBClassRegistry::size(), before + 1);
  // A second registration of a registered type keeps the first class.
  se::JSBClassRegistry::insert(typeid(kt::Record).name(), js_qn_Box_class);
  EXPECT_EQ(se::JSBClassRegistry::find<kt::Record>(), js_qn_Record_class);
}

TEST_F(KitRulesTest, WithClassChoiceAtASharedAddress) {
  // A box and its first field share an address: one script object per class.
  se::Value box = run("var b = new kt.Box(); b");
  se::Value inner = run("var v = b.inner; v");
  ASSERT_TRUE(box.isObject());
  ASSERT_TRUE(inner.isObject());
  EXPECT_NE(box.toObject(), inner.toObject());
  auto* address = static_cast<kt::Inner*>(inner.toObject()->getPrivateData());
  ASSERT_EQ(static_cast<void*>(address), box.toObject()->getPrivateData());

  struct Case {
    se::Class* cls;
    se::Object* expected;
  };
  const Case cases[] = {
      {js_qn_Inner_class, inner.toObject()},
      {js_qn_Box_class, box.toObject()},
      {nullptr, inner.toObject()},  // no class: the most recent wrapper of the address
  };
  for (const auto& c : cases) {
    se::Value out;
    bool cached = false;
    ASSERT_TRUE(qn::kit::wrapPointerWithClass(address, c.cls, &out, &cached));
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out.toObject(), c.expected);
    EXPECT_TRUE(cached);
  }
  // A class with no wrapper yet at that address: a new one (not cached); null stays null.
  se::Value fresh;
  bool cached = true;
  ASSERT_TRUE(qn::kit::wrapPointerWithClass(address, js_qn_Record_class, &fresh, &cached));
  EXPECT_FALSE(cached);
  ASSERT_TRUE(fresh.isObject());
  EXPECT_NE(fresh.toObject(), box.toObject());
  fresh.toObject()->clearPrivateData(true);  // it must not outlive the box it points into
  se::Value none;
  ASSERT_TRUE(qn::kit::wrapPointerWithClass(static_cast<kt::Inner*>(nullptr), js_qn_Inner_class, &none, nullptr));
  EXPECT_TRUE(none.isNull());
}

TEST_F(KitRulesTest, FixedArraysReadFourNumbersAndRefuseOtherKinds) {
  run("var r = new kt.Record();");
  EXPECT_EQ(str("r.quad = [1, '2', 3.9, -4]; r.quad.join(',')"), "1,2,3,-4");
  EXPECT_EQ(str("r.quad = [5]; r.quad.join(',')"), "5,0,0,0");  // missing elements read 0
  EXPECT_EQ(str("r.quad = [1, 2, 3, 4, 5]; r.quad.join(',')"), "1,2,3,4");
  EXPECT_EQ(str("r.quad = ['x', null, true]; r.quad.join(',')"), "0,0,1,0");
  EXPECT_TRUE(truth("Array.isArray(r.quad) && r.quad !== r.quad"));
  for (const char* value : {"new Proxy([9, 9, 9, 9], {})", "new Int32Array([9, 9, 9, 9])", "{0: 9}", "7", "'9999'",
                            "null"}) {
    log.clear();
    run("r.quad = [1, 2, 3, 4];");
    run(std::string("r.quad = ") + value + ";");
    EXPECT_TRUE(log.contains("Failed to invoke js_qn_Record_quad_set")) << value;
    EXPECT_EQ(str("r.quad.join(',')"), "1,2,3,4") << value;
  }
}

TEST_F(KitRulesTest, StringMapsAddAndOverwriteEntries) {
  run("var r = new kt.Record();");
  run("r.tags = {b: 'x', c: 'keep'}; r.tags = {a: 1, b: 0.1, d: true, e: null, f: {}};");
  EXPECT_EQ(str("var t = r.tags; [t.a, t.b, t.c, JSON.stringify(t.d), JSON.stringify(t.e), JSON.stringify(t.f)].join('|')"),
            "1|0.10000000000000001|keep|\"\"|\"\"|\"\"");
  EXPECT_EQ(num("Object.keys(r.tags).length"), 6);
  EXPECT_TRUE(truth("r.tags !== r.tags"));  // a new object on every read
  for (const char* value : {"new Proxy({z: 'p'}, {})", "new Uint8Array([1])", "5", "'text'", "undefined"}) {
    log.clear();
    run(std::string("r.tags = ") + value + ";");
    EXPECT_TRUE(log.contains("Failed to invoke js_qn_Record_tags_set")) << value;
    EXPECT_EQ(num("Object.keys(r.tags).length"), 6) << value;
  }
}

TEST_F(KitRulesTest, SharedAndIntrusivePointersNeedTheirOwnHolder) {
  run("var c = new kt.Calc(3); var other = new kt.Calc(5);");
  // The shared holder's owner plus the call's own: two owners while the member runs.
  EXPECT_EQ(num("c.owners(other)"), 2005);
  EXPECT_EQ(num("c.owners(null)"), -1);
  EXPECT_EQ(num("c.owners(undefined)"), -1);
  for (const char* value : {"kt.Calc.shared()", "new kt.Owned(1)", "new kt.Square()", "{}", "5"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("c.owners(") + value + ")").isUndefined()) << value;
    EXPECT_TRUE(log.contains("Function: js_qn_Calc_owners")) << value;
    EXPECT_TRUE(log.contains("Failed to invoke js_qn_Calc_owners")) << value;
  }
  EXPECT_EQ(num("kt.Calc.shared().total()"), 7);  // the raw reference still works as a this-object

  // Intrusive: only a wrapper that keeps its own reference hands one on.
  run("var r = new kt.Record(); var sq = new kt.Square(); r.shape = sq;");
  log.clear();
  run("r.shape = new kt.Plate();");
  EXPECT_TRUE(log.contains("Failed to invoke js_qn_Record_shape_set"));
  EXPECT_TRUE(truth("r.shape === sq"));
}

TEST_F(KitRulesTest, PointerArrayParametersTakeOnlyNothing) {
  run("var c = new kt.Calc();");
  EXPECT_EQ(num("c.countSides(null, 3)"), 0);
  EXPECT_EQ(num("c.countSides(undefined, 0)"), 0);
  for (const char* value : {"[new kt.Square()]", "new kt.Square()", "{}", "5", "new Float32Array(4)"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("c.countSides(") + value + ", 1)").isUndefined()) << value;
    // The form fails under its own name, naming the refused argument; the count was right, so no count line
    // follows.
    const std::string form = log.lineWith("Function: js_qn_Calc_countSides__SWIG_0");
    EXPECT_FALSE(form.empty()) << value;
    EXPECT_TRUE(log.contains("Error processing arguments: argument 1 must be ")) << value;
    EXPECT_EQ(log.lineWith("[SE_ERROR]"), "") << value;
    EXPECT_TRUE(log.contains("Failed to invoke js_qn_Calc_countSides")) << value;
  }
}

TEST_F(KitRulesTest, CallbackFieldsCannotBeReadBack) {
  run("var r = new kt.Record(); r.onEvent = function() {};");
  log.clear();
  EXPECT_TRUE(run("r.onEvent").isUndefined());
  EXPECT_TRUE(log.contains("E/ Can not convert C++ const lambda to JS object"));
  EXPECT_TRUE(log.contains("Function: js_qn_Record_onEvent_get"));
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_Record_onEvent_get"));
  // Reading does not disturb the callback.
  EXPECT_TRUE(truth("r.fire(1)"));
}

TEST_F(KitRulesTest, CallbacksWithResultsAndThrowingFunctions) {
  run("var r = new kt.Record(); var seen = [];");
  EXPECT_FALSE(truth("r.less(1, 2)"));  // no callback: the member's own answer
  run("r.compare = function(a, b) { seen.push(this === r); return a < b; };");
  EXPECT_TRUE(truth("r.less(1, 2)"));
  EXPECT_FALSE(truth("r.less(2, 1)"));
  EXPECT_EQ(str("seen.join(',')"), "true,true");
  // The result converts by the result type's rule.
  EXPECT_TRUE(truth("r.compare = function() { return 1; }; r.less(0, 0)"));
  EXPECT_FALSE(truth("r.compare = function() {}; r.less(0, 0)"));

  // A throwing function is reported and cleared: the native caller gets the default, script goes on.
  log.clear();
  EXPECT_FALSE(truth("r.compare = function() { throw new Error('boom'); }; r.less(1, 2)"));
  EXPECT_TRUE(log.contains("Invoking function"));
  EXPECT_TRUE(log.contains("E/ [warn] script callback threw: Error: boom"));
  log.clear();
  run("var calls = 0; r.onEvent = function(n) { ++calls; if (n === 1) throw new Error('first'); };");
  EXPECT_TRUE(truth("r.fire(1)"));
  EXPECT_TRUE(log.contains("Invoking function"));
  EXPECT_TRUE(truth("r.fire(2)"));
  EXPECT_EQ(num("calls"), 2);
}

TEST_F(KitRulesTest, CallsFromAnotherThreadArePostedToTheScriptThread) {
  qn::kit::runPostedCalls();
  std::function<void(int32_t, const std::string&)> event;
  std::function<bool(int32_t, int32_t)> compare;
  {
    se::Value self = run("var owner = new kt.Record(); var got = []; owner");
    se::Value fn = run("(function(n, s) { got.push(n + s + (this === owner)); })");
    se::Value cmp = run("(function() { got.push('compared'); return true; })");
    ASSERT_TRUE(qn::kit::fromScript(fn, &event, self.toObject(), &kRulesModule));
    ASSERT_TRUE(qn::kit::fromScript(cmp, &compare, self.toObject(), &kRulesModule));
  }
  bool result = true;
  std::thread worker([&]() {
    event(1, "a");
    event(2, "b");
    result = compare(1, 2);
  });
  worker.join();
  // Nothing ran on the other thread; the result form answered its default and said so.
  EXPECT_EQ(num("got.length"), 0);
  EXPECT_FALSE(result);
  EXPECT_TRUE(log.contains("called off the script thread"));
  EXPECT_EQ(qn::kit::runPostedCalls(), 2U);
  EXPECT_EQ(str("got.join(',')"), "1atrue,2btrue");

  // Released on another thread: the script function is let go on the script thread.
  std::thread releaser([moved = std::move(event)]() mutable { moved = nullptr; });
  releaser.join();
  EXPECT_EQ(qn::kit::runPostedCalls(), 1U);
  EXPECT_EQ(qn::kit::runPostedCalls(), 0U);
}

}  // namespace
