// The value converters the scene module's bindings use, each family driven by a table of script values:
// lists of pointers and of intrusive references, optional boxes, macro maps, material property values,
// typed arrays, callbacks with their this-object, and maps handed to script as views of their entries;
// then typed-array records that native code keeps across collections, copies and moves.
#include <functional>
#include <optional>
#include <unordered_map>

#include <v8.h>

#include "SceneModuleRig.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/manual/jsb_conversions_typed_array.h"
#include "geometry/AABB.h"
#include "scene/Model.h"
#include "scene/Pass.h"

namespace {

using namespace ::qn::test;

using qn::scene::Model;
using ModelRef = qn::IntrusivePtr<Model>;

class SceneConverterTest : public SceneModuleTest {
 protected:
  void SetUp() override {
    SceneModuleTest::SetUp();
    a = new Model();
    b = new Model();
    a->addRef();
    b->addRef();
    se::Value v;
    native_ptr_to_sevalue(a, &v);
    setGlobal("ma", v);
    native_ptr_to_sevalue(b, &v);
    setGlobal("mb", v);
    log.clear();
  }
  void TearDown() override {
    run("ma = mb = undefined;");
    collectAll();
    a->release();
    b->release();
    SceneModuleTest::TearDown();
  }
  template <typename T>
  bool from(const std::string& code, T* out, se::Object* ctx = nullptr) {
    se::Value v = run(code);
    return qn::kit::fromScript(v, out, ctx, &qn::scene_bindings::kSceneModule);
  }
  Model* a{nullptr};
  Model* b{nullptr};
};

TEST_F(SceneConverterTest, PointerAndIntrusiveListsTakeArraysAndProxiesAndRefuseTheRest) {
  struct Case {
    const char* value;
    bool ok;
    std::vector<const char*> elements;  // "a", "b" or "null"
    Lines log;
  };
  const std::string elementError = std::string("E/ vector ") + typeid(Model*).name() + " convert error at 1";
  const Case cases[] = {
      {"undefined", true, {}, {}},
      {"null", true, {}, {}},
      {"[]", true, {}, {}},
      {"[ma, null, {}]", true, {"a", "null", "null"}, {}},
      {"new Proxy([mb, ma], {})", true, {"b", "a"}, {}},
      {"[ma, new jsb.Vec3(1, 2, 3)]", true, {"a", "null"}, {elementError}},  // another class is never read as a model
      {"new Float32Array(2)", false, {}, {kNotAList}},
      {"({length: 1, 0: ma})", false, {}, {kNotAList}},
      {"5", false, {}, {kNotAList}},
      {"'ma'", false, {}, {kNotAList}},
  };
  auto name = [&](Model* p) -> std::string { return p == a ? "a" : p == b ? "b" : p == nullptr ? "null" : "?"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<Model*> list{b, b, b, b};
    EXPECT_EQ(from(c.value, &list), c.ok);
    if (c.ok) {
      std::vector<std::string> got;
      for (Model* p : list) got.push_back(name(p));
      EXPECT_EQ(got, std::vector<std::string>(c.elements.begin(), c.elements.end()));
    }
    EXPECT_EQ(lines(), c.log);
  }

  // Intrusive elements: undefined and null keep what the entry held; a new list starts empty there.
  std::vector<ModelRef> refs;
  ASSERT_TRUE(from("[null, mb]", &refs));
  ASSERT_EQ(refs.size(), 2U);
  EXPECT_EQ(refs[0], nullptr);
  EXPECT_EQ(refs[1].get(), b);
  refs = {ModelRef(a)};
  ASSERT_TRUE(from("[null, mb]", &refs));
  EXPECT_EQ(refs[0].get(), a);
  EXPECT_EQ(refs[1].get(), b);
  EXPECT_EQ(b->getRefCount(), 3U);  // the test's, the wrapper's, the list's
  EXPECT_FALSE(from("7", &refs));
  EXPECT_EQ(lines(), Lines{kNotAList});

  // Back to script: a new array of the elements' own script objects, null for empty entries.
  se::Value out;
  refs.push_back(ModelRef());
  ASSERT_TRUE(qn::kit::toScript(refs, &out, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("back", out);
  EXPECT_TRUE(yes("Array.isArray(back) && back.length === 3 && back[0] === ma && back[1] === mb && back[2] === null"));
}

TEST_F(SceneConverterTest, OptionalBoxesEngageOnObjectsAndKeepTheDefaultBoxOnRefusal) {
  struct Case {
    const char* value;
    bool ok;
    bool engaged;
    float centerX;
  };
  const Case cases[] = {
      {"undefined", true, false, 0},
      {"null", true, false, 0},
      {"({center: {x: 4, y: 0, z: 0}, halfExtents: {x: 1, y: 1, z: 1}})", true, true, 4},
      {"5", false, true, 0},  // engaged with the default box, and refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<qn::geometry::AABB> box = qn::geometry::AABB(9, 9, 9, 1, 1, 1);
    EXPECT_EQ(from(c.value, &box), c.ok);
    ASSERT_EQ(box.has_value(), c.engaged);
    if (c.engaged) {
      EXPECT_EQ(box->center.x, c.centerX);
      if (!c.ok) EXPECT_EQ(box->halfExtents.x, 1.F);
    }
    log.clear();
  }
}

TEST_F(SceneConverterTest, MacroMapsReadNumbersFlagsAndTextAndKeepOtherKeysEmpty) {
  qn::MacroRecord macros;
  ASSERT_TRUE(from("({P: 1.9, Q: true, R: 'x', S: null, 7: -2.5})", &macros));
  ASSERT_EQ(macros.size(), 5U);
  EXPECT_EQ(boost::variant2::get<int32_t>(macros.at("P")), 1);
  EXPECT_TRUE(boost::variant2::get<bool>(macros.at("Q")));
  EXPECT_EQ(boost::variant2::get<std::string>(macros.at("R")), "x");
  EXPECT_EQ(macros["S"].index(), 0U);  // present, empty
  EXPECT_EQ(boost::variant2::get<int32_t>(macros.at("7")), -2);
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(macros, &out, nullptr));
  setGlobal("m", out);
  EXPECT_TRUE(yes("m.P === 1 && m.Q === true && m.R === 'x' && ('S' in m) && m.S === undefined"));
}

TEST_F(SceneConverterTest, MaterialPropertyValuesAreOneValueOrAList) {
  qn::MaterialPropertyVariant value;
  ASSERT_TRUE(from("[1, 2.5]", &value));
  ASSERT_EQ(value.index(), 2U);
  const auto& list = boost::variant2::get<qn::MaterialPropertyList>(value);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(boost::variant2::get<int32_t>(list[0]), 1);
  EXPECT_EQ(boost::variant2::get<float>(list[1]), 2.5F);

  ASSERT_TRUE(from("2", &value));
  ASSERT_EQ(value.index(), 1U);
  EXPECT_EQ(boost::variant2::get<int32_t>(boost::variant2::get<qn::MaterialProperty>(value)), 2);

  // A refused single value leaves the target as it was; a refused element is reported by index.
  EXPECT_FALSE(from("'red'", &value));
  ASSERT_EQ(value.index(), 1U);
  ASSERT_TRUE(from("[0.5, true]", &value));
  EXPECT_EQ(boost::variant2::get<qn::MaterialPropertyList>(value).size(), 2U);
  EXPECT_EQ(lines(), Lines{std::string("E/ vector ") + typeid(qn::MaterialProperty).name() + " convert error at 1"});
}

TEST_F(SceneConverterTest, TypedArraysAttachViewsAndRefuseValuesThatAreNotObjects) {
  struct Case {
    const char* value;
    bool ok;
    size_t alternative;  // index in qn::TypedArray
  };
  const Case cases[] = {
      {"new Int8Array(1)", true, 1},  {"new Int16Array(1)", true, 2},  {"new Int32Array(1)", true, 3},
      {"new Uint8Array(1)", true, 4}, {"new Uint16Array(1)", true, 5}, {"new Uint32Array(1)", true, 6},
      {"new Float32Array(1)", true, 7}, {"new Float64Array(1)", true, 8}, {"new Uint8ClampedArray(1)", true, 0},
      {"undefined", true, 0},         {"null", true, 0},               {"({})", true, 0},
      {"5", false, 0},                {"'abc'", false, 0},             {"true", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    qn::TypedArray view;
    EXPECT_EQ(sevalue_to_native(run(c.value), &view, nullptr), c.ok);
    EXPECT_EQ(view.index(), c.alternative);
  }
}

TEST_F(SceneConverterTest, CallbacksKeepTheirFunctionAndNeverCallWithACollectedThis) {
  using Mapper = std::function<int32_t(const qn::MacroValue&)>;
  Mapper mapper = [](const qn::MacroValue&) { return -1; };
  ASSERT_TRUE(from("null", &mapper));
  EXPECT_FALSE(static_cast<bool>(mapper));
  EXPECT_FALSE(from("3", &mapper));
  EXPECT_FALSE(from("({})", &mapper));
  log.clear();

  // The this-object is the conversion's owner; arguments by their alternative.
  run("globalThis.k = 1000; globalThis.owner = {k: 10};"
      "globalThis.measure = function(v) { return this.k + (typeof v === 'string' ? v.length : v === undefined ? 7 : +v); };");
  {
    se::Value owner = run("owner");
    ASSERT_TRUE(from("measure", &mapper, owner.toObject()));
  }
  EXPECT_EQ(mapper(qn::MacroValue(std::string("abc"))), 13);
  EXPECT_EQ(mapper(qn::MacroValue(int32_t{5})), 15);
  EXPECT_EQ(mapper(qn::MacroValue(true)), 11);
  EXPECT_EQ(mapper(qn::MacroValue()), 17);

  // The function survives collections while the callback lives; its owner does not, and a call after the
  // owner is gone never runs with it as this.
  run("measure = undefined; owner = undefined;");
  collectAll();
  EXPECT_EQ(mapper(qn::MacroValue(int32_t{1})), 1001);

  // A throwing function answers 0 and leaves no exception behind: a try-catch around the call, as a script
  // further up the stack would have, catches nothing.
  ASSERT_TRUE(from("(function() { throw new Error('boom'); })", &mapper));
  {
    v8::HandleScope scope(v8::Isolate::GetCurrent());
    v8::TryCatch outer(v8::Isolate::GetCurrent());
    EXPECT_EQ(mapper(qn::MacroValue(int32_t{1})), 0);
    EXPECT_FALSE(outer.HasCaught());
  }
  EXPECT_NE(log.count("boom"), 0U);
}

TEST_F(SceneConverterTest, MapsReachScriptAsViewsOfTheirEntries) {
  std::unordered_map<uint32_t, qn::scene::PassDynamicsValue> dynamics;
  dynamics[7] = qn::scene::PassDynamicsValue{true, 2.5F};
  dynamics[4000000000U] = qn::scene::PassDynamicsValue{};
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(dynamics, &out, nullptr));
  setGlobal("dyn", out);
  EXPECT_EQ(str("Object.keys(dyn).sort().join(',')"), "4000000000,7");
  EXPECT_TRUE(yes("dyn['7'] instanceof jsb.PassDynamicsValue"));
  se::Value entry = run("dyn['7']");
  ASSERT_TRUE(entry.isObject());
  EXPECT_EQ(entry.toObject()->getPrivateData(), static_cast<void*>(&dynamics[7]));
  // The same entry is handed out as the same script object.
  ASSERT_TRUE(native_to_sevalue(dynamics, &out, nullptr));
  setGlobal("dyn2", out);
  EXPECT_TRUE(yes("dyn2['7'] === dyn['7']"));
  entry.setUndefined();
  run("dyn = dyn2 = undefined;");
  collectAll();
}

// ---- typed-array records held by native code ----------------------------------------------------------

TEST_F(SceneConverterTest, TypedArrayRecordsKeepTheirScriptBufferWhileNativeCodeHoldsThem) {
  qn::TypedArrayTemp<float> record;
  {
    se::Value arr = run("(function() { return new Float32Array([1, 2, 3]); })()");
    ASSERT_TRUE(record.setScriptTypedArray(arr.toObject()));
  }
  collectAll();
  EXPECT_EQ(record.get(1), 2.F);

  // A copy shares the memory with a root of its own; a moved-from record keeps its own root, so
  // destroying it lets go of exactly what it held and the target keeps the array alive.
  qn::TypedArrayTemp<float> copy = record;
  copy.set(2, 30.F);
  EXPECT_EQ(record.get(2), 30.F);
  qn::TypedArrayTemp<float> moved;
  {
    qn::TypedArrayTemp<float> source = copy;
    moved = std::move(source);
  }
  qn::TypedArrayTemp<float> constructed(std::move(moved));
  moved.reset();
  record.reset();
  copy.reset();
  collectAll();
  ASSERT_NE(constructed.getScriptTypedArray(), nullptr);
  EXPECT_EQ(constructed.get(0), 1.F);
  EXPECT_EQ(constructed.get(2), 30.F);
  setGlobal("kept", se::Value(constructed.getScriptTypedArray()));
  EXPECT_TRUE(yes("kept instanceof Float32Array && kept[2] === 30"));
  run("kept = undefined;");

  // Attaching null empties the record and lets its buffer go.
  EXPECT_FALSE(constructed.setScriptTypedArray(nullptr));
  EXPECT_TRUE(constructed.empty());
  EXPECT_EQ(constructed.getBuffer(), nullptr);
  collectAll();
}

}  // namespace
