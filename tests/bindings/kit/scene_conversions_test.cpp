// Script values into the render scene's settings, material property values, macro records and effect
// option values.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <v8-isolate.h>

#include "ScriptRig.h"
#include "bindings/kit/Kit.h"
#include "bindings/jswrapper/PrivateObject.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "core/assets/TextureCube.h"
#include "scene/Fog.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"

namespace {

namespace v2 = boost::variant2;

// Feeds script snippets to the conversions that fill scene settings, material property values,
// macro records and effect option values, then checks the native result, the return value and the
// log lines. Registration fills the three class pointers below, and the fixture uses them to wrap
// native objects that the snippets reach as the globals "cube" and "other". Much of the checking
// is about input that does not fit: whether the call fails or only logs, and whether the target
// keeps its old value, is cleared or gets a default. Targets therefore often start with a
// recognisable value.
se::Class* gTextureBaseClass = nullptr;
se::Class* gTextureCubeClass = nullptr;
se::Class* gOtherClass = nullptr;

// Has no relation to the texture classes. Its wrapper shows that a conversion looks at the class
// of the wrapped native and does not accept an object merely because it wraps something.
struct Other {
  int value{7};
};

// Has nothing to release: the natives in these tests are owned by the private objects handed to
// attachNew.
bool js_test_nothing_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(js_test_nothing_finalize)
bool js_new_test_nothing(se::State& /*s*/) { return true; }
// The macro names gOtherClass, but the same constructor is registered for all three classes. The
// wrappers the tests use do not come from a script "new"; SetUp builds them with attachNew and
// passes the class explicitly.
SE_BIND_CTOR(js_new_test_nothing, gOtherClass, js_test_nothing_finalize)

// Stand-ins for the asset module's texture classes: TextureCube derives from TextureBase, as in the asset
// bindings; "Other" wraps something that is not a texture at all.
bool registerTextureClasses(se::Object* global) {
  se::HandleObject ns(se::Object::createPlainObject());
  global->setProperty("t", se::Value(ns.get()));
  gTextureBaseClass = se::Class::create("TextureBase", ns.get(), nullptr, _SE(js_new_test_nothing));
  gTextureBaseClass->install();
  // Ties the C++ type to its script class, so that a native of this type can be matched with the
  // class that wraps it.
  se::JSBClassRegistry::insert<qn::TextureBase>(gTextureBaseClass);
  // The base class has to be created and installed before this point, because its prototype is
  // passed here as the parent of TextureCube's.
  gTextureCubeClass =
      se::Class::create("TextureCube", ns.get(), gTextureBaseClass->getProto(), _SE(js_new_test_nothing));
  gTextureCubeClass->install();
  se::JSBClassRegistry::insert<qn::TextureCube>(gTextureCubeClass);
  gOtherClass = se::Class::create("Other", ns.get(), nullptr, _SE(js_new_test_nothing));
  gOtherClass->install();
  se::JSBClassRegistry::insert<Other>(gOtherClass);
  return true;
}

class SceneConversionTest : public qn::test::ScriptTest {
 protected:
  // The callback has to have run by the time the base SetUp returns, since the fixture's SetUp
  // passes the class pointers it fills to attachNew.
  void addRegistrations() override { engine->addRegisterCallback(registerTextureClasses); }

  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    cube = new qn::TextureCube();
    se::Value v;
    // The wrapper's private object takes its own reference to the cube beside the fixture's, so
    // reference-count checks must start from the count found at run time and not from a fixed
    // number.
    qn::kit::attachNew(gTextureCubeClass, new se::QNIntrusivePtrPrivateObject<qn::TextureCube>(cube.get()), &v,
                       false, nullptr);
    engine->getGlobalObject()->setProperty("cube", v);
    qn::kit::attachNew(gOtherClass, se::makeSharedHolder(new Other()), &v, false, nullptr);
    engine->getGlobalObject()->setProperty("other", v);
  }

  // The cast lets the tests compare counts with plain int literals without mixing signed and
  // unsigned values.
  int countOf(const std::string& text) const { return static_cast<int>(log.count(text)); }

  qn::IntrusivePtr<qn::TextureCube> cube;
};

TEST_F(SceneConversionTest, FogSettingsCallOnlyTheSettersOfPresentProperties) {
  qn::IntrusivePtr<qn::scene::FogInfo> fog(new qn::scene::FogInfo());
  fog->setEnabled(true);
  fog->setFogDensity(0.25F);
  fog->setFogColor(qn::Color(1, 2, 3, 4));

  EXPECT_TRUE(sevalue_to_native(run("({enabled: 0})"), fog.get(), nullptr));
  EXPECT_FALSE(fog->isEnabled());
  EXPECT_FLOAT_EQ(fog->getFogDensity(), 0.25F);  // untouched
  // The settings have ten properties: enabled, fogColor, fogDensity, type, accurate, fogStart,
  // fogEnd, fogAtten, fogTop and fogRange. One is given, so nine are reported as missing, and the
  // call still succeeds.
  EXPECT_EQ(countOf("is not set"), 9);
  EXPECT_TRUE(log.contains("Property 'fogRange' is not set"));
  EXPECT_TRUE(log.contains("Function: set_member_field"));

  log.clear();
  // A property that is present but does not convert is logged and passed over. It neither fails
  // the call nor stops the other properties: red stays 1 from the setup while the density moves
  // from 0.25 to 0.5.
  EXPECT_TRUE(sevalue_to_native(run("({fogColor: 5, fogDensity: 0.5})"), fog.get(), nullptr));
  EXPECT_TRUE(log.contains("Convert property 'fogColor' failed"));
  EXPECT_EQ(fog->getFogColor().r, 1);  // setter skipped
  EXPECT_FLOAT_EQ(fog->getFogDensity(), 0.5F);

  // A colour missing channels starts at zero, not at the info's current colour.
  EXPECT_TRUE(sevalue_to_native(run("({fogColor: {r: 200}, type: 2, accurate: 0.5, fogStart: 1, fogEnd: 9,"
                                    " fogAtten: 3, fogTop: 4, fogRange: 5})"),
                                fog.get(), nullptr));
  EXPECT_EQ(fog->getFogColor().r, 200);
  EXPECT_EQ(fog->getFogColor().g, 0);
  EXPECT_EQ(fog->getFogColor().a, 0);
  EXPECT_EQ(fog->getType(), 2U);
  EXPECT_TRUE(fog->isAccurate());  // any number other than 0
  EXPECT_FLOAT_EQ(fog->getFogStart(), 1.F);
  EXPECT_FLOAT_EQ(fog->getFogEnd(), 9.F);
  EXPECT_FLOAT_EQ(fog->getFogAtten(), 3.F);
  EXPECT_FLOAT_EQ(fog->getFogTop(), 4.F);
  EXPECT_FLOAT_EQ(fog->getFogRange(), 5.F);
  EXPECT_TRUE(sevalue_to_native(run("({accurate: 0})"), fog.get(), nullptr));
  EXPECT_FALSE(fog->isAccurate());
}

TEST_F(SceneConversionTest, SettingsRefuseValuesThatAreNotObjects) {
  qn::IntrusivePtr<qn::scene::FogInfo> fog(new qn::scene::FogInfo());
  qn::IntrusivePtr<qn::scene::ShadowsInfo> shadows(new qn::scene::ShadowsInfo());
  qn::IntrusivePtr<qn::scene::SkyboxInfo> sky(new qn::scene::SkyboxInfo());
  const se::Value values[] = {se::Value(3.0), se::Value("fog"), se::Value::Null, se::Value::Undefined};
  for (const se::Value& v : values) {
    // Cleared for each value, so that a message left by an earlier one cannot satisfy the checks
    // below.
    log.clear();
    EXPECT_FALSE(sevalue_to_native(v, fog.get(), nullptr));
    EXPECT_FALSE(sevalue_to_native(v, shadows.get(), nullptr));
    EXPECT_FALSE(sevalue_to_native(v, sky.get(), nullptr));
    EXPECT_TRUE(log.contains("Convert parameter to FogInfo failed!"));
    EXPECT_TRUE(log.contains("Convert parameter to ShadowInfo failed!"));
    EXPECT_TRUE(log.contains("Convert parameter to SkyboxInfo failed!"));
  }
}

TEST_F(SceneConversionTest, ShadowSettingsTruncateTheReceiverCount) {
  qn::IntrusivePtr<qn::scene::ShadowsInfo> shadows(new qn::scene::ShadowsInfo());
  struct Case {
    const char* value;
    uint32_t expected;
  };
  // The fraction is dropped and the result is held within uint32_t: -3 gives 0, 7.9 gives 7, NaN
  // gives 0, and 1e12 lies above 4294967295 and ends there.
  const Case cases[] = {{"-3", 0}, {"7.9", 7}, {"0", 0}, {"NaN", 0}, {"1e12", std::numeric_limits<uint32_t>::max()}};
  for (const Case& c : cases) {
    // 99 is none of the expected results, so a case expecting 0 passes only if the setter really
    // ran.
    shadows->setMaxReceived(99);
    EXPECT_TRUE(sevalue_to_native(run(std::string("({maxReceived: ") + c.value + "})"), shadows.get(), nullptr));
    EXPECT_EQ(shadows->getMaxReceived(), c.expected) << c.value;
  }

  EXPECT_TRUE(sevalue_to_native(run("({type: 1, enabled: true, planeDirection: {y: 2}, planeHeight: 1.5,"
                                    " shadowColor: {r: 10, g: 20, b: 30, a: 40}, size: 2048})"),
                                shadows.get(), nullptr));
  EXPECT_EQ(shadows->getType(), 1);
  EXPECT_TRUE(shadows->isEnabled());
  EXPECT_EQ(shadows->getPlaneDirection(), qn::Vec3(0.F, 2.F, 0.F));  // x and z start at 0
  EXPECT_FLOAT_EQ(shadows->getPlaneHeight(), 1.5F);
  EXPECT_EQ(shadows->getShadowColor().b, 30);
  EXPECT_FLOAT_EQ(shadows->getShadowMapSize(), 2048.F);

  log.clear();
  const qn::Vec3 before = shadows->getPlaneDirection();
  // A string is no vector, so the setter is skipped and the (0, 2, 0) set above stays, although
  // the call returns true.
  EXPECT_TRUE(sevalue_to_native(run("({planeDirection: 'up'})"), shadows.get(), nullptr));
  EXPECT_TRUE(log.contains("Convert property 'planeDirection' failed"));
  EXPECT_EQ(shadows->getPlaneDirection(), before);
}

TEST_F(SceneConversionTest, SkyboxMapsTakeOnlyWrappedCubeTextures) {
  qn::IntrusivePtr<qn::scene::SkyboxInfo> sky(new qn::scene::SkyboxInfo());
  EXPECT_TRUE(sevalue_to_native(run("({envmap: cube, enabled: 1})"), sky.get(), nullptr));
  EXPECT_EQ(sky->getEnvmap(), cube.get());
  EXPECT_TRUE(sky->isEnabled());

  // Null, a number, a plain object and a wrapper of another class all give no texture: none of them may be
  // read as a cube texture.
  const char* const noTexture[] = {"null", "undefined", "3", "({})", "other"};
  for (const char* v : noTexture) {
    // Putting the cube back before each case shows that the setter is called with null. An envmap
    // that is present but undefined clears the map too, unlike a property that is absent, which
    // leaves its setting alone.
    sky->setEnvmap(cube.get());
    EXPECT_TRUE(sevalue_to_native(run(std::string("({envmap: ") + v + "})"), sky.get(), nullptr)) << v;
    EXPECT_EQ(sky->getEnvmap(), nullptr) << v;
  }
}

TEST_F(SceneConversionTest, MaterialPropertyTypeFollowsTheValuesShape) {
  struct Case {
    const char* code;
    size_t index;  // variant alternative
  };
  // Shape decides the alternative: a whole number is 2 and a fractional one 1; x and y give 3,
  // adding z gives 4, and adding w gives 5. Having getEulerAngles turns the same four components
  // into the quaternion at 9. _val means a colour, m00 a matrix (7, or 8 with all sixteen
  // entries), and a cube wrapper or an _id a texture reference at 10. An object with none of these
  // gives 11, and null gives the empty alternative 0.
  const Case cases[] = {
      {"3", 2},
      {"3.5", 1},
      {"({x: 1, y: 2})", 3},
      {"({x: 1, y: 2, z: 3})", 4},
      {"({x: 1, y: 2, z: 3, w: 4})", 5},
      {"({_val: 0x04030201})", 6},
      {"({m00: 2, m08: 2})", 7},
      {"({m00: 1, m01: 0, m02: 0, m03: 0, m04: 1, m05: 0, m06: 0, m07: 0, m08: 1, m09: 0, m10: 1, m11: 0,"
       " m12: 5, m13: 0, m14: 0, m15: 1})",
       8},
      {"({x: 1, y: 2, z: 3, w: 4, getEulerAngles() {}})", 9},
      {"cube", 10},
      {"({_id: 'abc'})", 10},
      {"({})", 11},
      {"null", 0},
  };
  for (const Case& c : cases) {
    // Starts as a float, index 1, so every case but "3.5" has to change the alternative to pass.
    // The float value itself is checked further down.
    qn::MaterialProperty p = 1.F;
    EXPECT_TRUE(sevalue_to_native(run(c.code), &p, nullptr)) << c.code;
    EXPECT_EQ(p.index(), c.index) << c.code;
  }

  qn::MaterialProperty p;
  ASSERT_TRUE(sevalue_to_native(run("({_val: 0x04030201})"), &p, nullptr));
  EXPECT_EQ(v2::get<qn::Color>(p), qn::Color(1, 2, 3, 4));  // red in the low byte
  // m00 is 2 but m01 is absent, so the result is the identity, and even the entry that was present
  // does not show in it.
  ASSERT_TRUE(sevalue_to_native(run("({m00: 2, m08: 2})"), &p, nullptr));
  EXPECT_EQ(v2::get<qn::Mat3>(p), qn::Mat3::IDENTITY);  // the matrix read stops at the first missing element
  ASSERT_TRUE(sevalue_to_native(run("({x: 1, y: 2, z: 3, w: 4, getEulerAngles() {}})"), &p, nullptr));
  EXPECT_FLOAT_EQ(v2::get<qn::Quaternion>(p).w, 4.F);
  ASSERT_TRUE(sevalue_to_native(run("3e10"), &p, nullptr));
  EXPECT_EQ(v2::get<int32_t>(p), std::numeric_limits<int32_t>::max());  // saturated, not wrapped
  ASSERT_TRUE(sevalue_to_native(run("-3e10"), &p, nullptr));
  EXPECT_EQ(v2::get<int32_t>(p), std::numeric_limits<int32_t>::min());
  // Infinity takes the integer alternative just as 3e10 does and ends at 2147483647, whereas NaN
  // goes to the float one.
  ASSERT_TRUE(sevalue_to_native(run("Infinity"), &p, nullptr));
  EXPECT_EQ(v2::get<int32_t>(p), std::numeric_limits<int32_t>::max());
  ASSERT_TRUE(sevalue_to_native(run("NaN"), &p, nullptr));
  EXPECT_EQ(p.index(), 1U);  // not a whole number: float
  ASSERT_TRUE(sevalue_to_native(run("3.5"), &p, nullptr));
  EXPECT_FLOAT_EQ(v2::get<float>(p), 3.5F);

  // Booleans, strings and BigInts are refused and leave the property as it was.
  for (const char* code : {"true", "'red'", "10n"}) {
    // 2 cannot be mistaken for a converted true, which as a number would be 1.
    qn::MaterialProperty q = 2;
    EXPECT_FALSE(sevalue_to_native(run(code), &q, nullptr)) << code;
    EXPECT_EQ(v2::get<int32_t>(q), 2) << code;
  }
}

// The binding kit reads property parameters from the engine's values: the same result as the se::Value
// rule, with the same reads in the same order (getters and Proxy traps see no difference).
TEST_F(SceneConversionTest, MaterialPropertyFromTheEngineValueAsByTheValueRule) {
  // The traps look up the global trace on each call, so assigning a new array to it between two
  // conversions gives each its own record.
  run("var trace = [];"
      "function traced(o) { return new Proxy(o, {"
      " has(t, k) { trace.push('has ' + String(k)); return k in t; },"
      " get(t, k) { trace.push('get ' + String(k)); return t[k]; } }); }");
  // The getter case returns undefined on the first read of x and 1 on later ones, so one read more
  // or fewer can change the resulting type as well as the trace.
  const char* const cases[] = {
      "traced({x: 1, y: 2, z: 3, w: 4})",
      "traced({x: 1, y: 2, z: 3})",
      "traced({x: 1, y: 2, w: 4})",
      "traced({x: 1, y: 2, z: 3, w: 4, getEulerAngles() {}})",
      "traced({_val: 0x04030201, x: 1, y: 2})",
      "traced({m00: 2, m08: 2, x: 1})",
      "traced({_id: 'abc'})",
      "traced({})",
      "({get x() { trace.push('x'); return trace.length === 1 ? undefined : 1; }, y: 2})",
      "({x: 0.25, y: 0.5, z: 0.75, w: 1})",
      "[1, 2]",
      "cube",
      "other",
      "3",
      "2.5",
      "null",
      "'red'",
      "true",
  };
  for (const char* code : cases) {
    // The v8::Local made below needs an open handle scope; having one per case releases its
    // handles at the end of each pass.
    se::HandleScopeGuard scope;
    se::Value value = run(code);
    run("trace = [];");
    qn::MaterialProperty byValue = 7;
    const bool valueOk = sevalue_to_native(value, &byValue, nullptr);
    const std::string valueTrace = str("trace.join()");
    // The second conversion must start from an empty trace too: the getter case decides by
    // trace.length, and with old entries left in it its first read would already return 1.
    run("trace = [];");
    v8::Local<v8::Value> handle;
    se::internal::convertSeValueToJs(v8::Isolate::GetCurrent(), value, &handle);
    // Both targets start at 7, so for refused input such as 'red' the final comparison shows that
    // both conversions left their target alone.
    qn::MaterialProperty byEngine = 7;
    EXPECT_EQ(qn::v8value_to_native(handle, &byEngine, nullptr), valueOk) << code;
    EXPECT_EQ(str("trace.join()"), valueTrace) << code;
    EXPECT_TRUE(byEngine == byValue) << code;
  }
}

TEST_F(SceneConversionTest, MaterialPropertyHoldsTexturesByReferenceAndNeverTrustsOtherWrappers) {
  // Read after SetUp, so it already includes the references of the fixture and of the wrapper; the
  // variant's own reference is the one added below.
  const uint32_t base = cube->getRefCount();
  {
    qn::MaterialProperty p;
    ASSERT_TRUE(sevalue_to_native(run("cube"), &p, nullptr));
    EXPECT_EQ(v2::get<qn::IntrusivePtr<qn::TextureBase>>(p).get(), cube.get());
    EXPECT_EQ(cube->getRefCount(), base + 1);
    ASSERT_TRUE(sevalue_to_native(run("4"), &p, nullptr));  // replacing releases the texture
    EXPECT_EQ(cube->getRefCount(), base);
  }
  // An object with "_id" that wraps something else, and a registered class that is not a texture, give
  // null references rather than a pointer of the wrong type.
  run("other._id = 'x';");
  qn::MaterialProperty p;
  ASSERT_TRUE(sevalue_to_native(run("other"), &p, nullptr));
  ASSERT_EQ(p.index(), 10U);
  EXPECT_EQ(v2::get<qn::IntrusivePtr<qn::TextureBase>>(p).get(), nullptr);
  run("delete other._id;");
  // Without _id the same object takes the alternative for objects of no known shape. The reference
  // is null there as well, because the wrapped native is not a texture.
  ASSERT_TRUE(sevalue_to_native(run("other"), &p, nullptr));
  ASSERT_EQ(p.index(), 11U);
  EXPECT_EQ(v2::get<qn::IntrusivePtr<qn::gfx::Texture>>(p).get(), nullptr);
}

TEST_F(SceneConversionTest, MacroValuesAndRecordLists) {
  qn::MacroValue mv = true;
  // The number replaces the bool and loses its fraction, 2.7 becoming 2. The object that follows
  // fails and leaves that 2 in place.
  EXPECT_TRUE(sevalue_to_native(run("2.7"), &mv, nullptr));
  EXPECT_EQ(v2::get<int32_t>(mv), 2);
  EXPECT_FALSE(sevalue_to_native(run("({})"), &mv, nullptr));
  EXPECT_EQ(v2::get<int32_t>(mv), 2);

  // Each record has a part: the first is filled from the object, the second meets the element 5
  // and must keep KEEP, and the third falls away when the list shrinks to two.
  std::vector<qn::MacroRecord> records(3);
  records[1]["KEEP"] = true;
  records[2]["GONE"] = 1;
  ASSERT_TRUE(sevalue_to_native(run("[{USE_X: true, N: 2, S: 'str', O: {}}, 5]"), &records, nullptr));
  ASSERT_EQ(records.size(), 2U);  // resized to the array; records past it destroyed
  EXPECT_EQ(v2::get<bool>(records[0].at("USE_X")), true);
  EXPECT_EQ(v2::get<int32_t>(records[0].at("N")), 2);
  EXPECT_EQ(v2::get<std::string>(records[0].at("S")), "str");
  EXPECT_EQ(records[0].at("O").index(), 0U);  // kept, empty
  EXPECT_EQ(records[1].count("KEEP"), 1U);    // a non-object element keeps its record

  ASSERT_TRUE(sevalue_to_native(run("({length: 1, 0: {A: 1}})"), &records, nullptr));
  EXPECT_TRUE(records.empty());  // an array-like object is not read as an array
  // Refilled so that the empty list after null proves a clearing. A number, in contrast, fails and
  // leaves the one record there.
  records.resize(1);
  ASSERT_TRUE(sevalue_to_native(se::Value::Null, &records, nullptr));
  EXPECT_TRUE(records.empty());
  records.resize(1);
  EXPECT_FALSE(sevalue_to_native(se::Value(1.0), &records, nullptr));
  EXPECT_TRUE(log.contains("sevalue_to_native(qnstd::vector<qn::MacroRecord>), not an object"));
  EXPECT_EQ(records.size(), 1U);
}

TEST_F(SceneConversionTest, PreCompileOptionValuesTakeTheFirstElementsType) {
  qn::IPreCompileInfoValueType v = std::vector<int32_t>{9};
  // An empty array has no first element to take a type from. The call returns false, yet it still
  // replaces the list holding 9 with an empty bool list, unlike the failure on [{}] below, which
  // changes nothing.
  EXPECT_FALSE(sevalue_to_native(run("[]"), &v, nullptr));
  ASSERT_EQ(v.index(), 1U);
  EXPECT_TRUE(v2::get<std::vector<bool>>(v).empty());

  ASSERT_TRUE(sevalue_to_native(run("[1, 2]"), &v, nullptr));
  EXPECT_EQ(v2::get<std::vector<int32_t>>(v), (std::vector<int32_t>{1, 2}));
  ASSERT_TRUE(sevalue_to_native(run("['a', 'b']"), &v, nullptr));
  EXPECT_EQ(v2::get<std::vector<std::string>>(v), (std::vector<std::string>{"a", "b"}));
  // Entries take the strict boolean reading: only true itself is true.
  ASSERT_TRUE(sevalue_to_native(run("[true, 1, 'x', false]"), &v, nullptr));
  EXPECT_EQ(v2::get<std::vector<bool>>(v), (std::vector<bool>{true, false, false, false}));

  EXPECT_FALSE(sevalue_to_native(run("[{}]"), &v, nullptr));
  EXPECT_EQ(v2::get<std::vector<bool>>(v).size(), 4U);  // unchanged
  log.clear();
  EXPECT_FALSE(sevalue_to_native(run("'abc'"), &v, nullptr));
  EXPECT_FALSE(sevalue_to_native(run("({0: 1, length: 1})"), &v, nullptr));
  EXPECT_EQ(countOf("faild to convert to IPreCompileInfoValueType"), 2);

  std::vector<bool> flags{true, true, true};
  EXPECT_TRUE(sevalue_to_native(run("[false, true]"), &flags, nullptr));
  EXPECT_EQ(flags, (std::vector<bool>{false, true}));
  // For a plain flag list undefined is accepted and empties it, while a shorter array simply
  // shrinks it, here from three flags to two.
  EXPECT_TRUE(sevalue_to_native(se::Value::Undefined, &flags, nullptr));
  EXPECT_TRUE(flags.empty());
}

TEST_F(SceneConversionTest, EditorAndPropertyInfoValues) {
  qn::PropertyEditorValue e;
  EXPECT_TRUE(sevalue_to_native(run("1.5"), &e, nullptr));
  EXPECT_FLOAT_EQ(v2::get<float>(e), 1.5F);
  EXPECT_TRUE(sevalue_to_native(run("false"), &e, nullptr));
  EXPECT_EQ(v2::get<bool>(e), false);
  EXPECT_TRUE(sevalue_to_native(run("'slider'"), &e, nullptr));
  EXPECT_EQ(v2::get<std::string>(e), "slider");
  EXPECT_TRUE(sevalue_to_native(run("[0, 0.5]"), &e, nullptr));
  EXPECT_EQ(v2::get<std::vector<float>>(e), (std::vector<float>{0.F, 0.5F}));
  EXPECT_FALSE(sevalue_to_native(run("({a: 1})"), &e, nullptr));  // the float list's own failure
  EXPECT_EQ(e.index(), 4U);
  // A BigInt succeeds here and resets the value to the empty alternative, whereas a material
  // property refuses it.
  EXPECT_TRUE(sevalue_to_native(run("10n"), &e, nullptr));
  EXPECT_EQ(e.index(), 0U);

  qn::PropertyInfoValue info = std::string("keep");
  // An array becomes a float list whatever its elements are, and one that is not a number counts
  // as 0: ['a', 2] gives 0 and 2.
  EXPECT_TRUE(sevalue_to_native(run("['a', 2]"), &info, nullptr));
  EXPECT_EQ(v2::get<std::vector<float>>(info), (std::vector<float>{0.F, 2.F}));
  EXPECT_TRUE(sevalue_to_native(run("'white'"), &info, nullptr));
  EXPECT_EQ(v2::get<std::string>(info), "white");
  EXPECT_TRUE(sevalue_to_native(run("5"), &info, nullptr));
  EXPECT_EQ(v2::get<std::string>(info), "white");  // other values leave it

  qn::DefineEditorValue d = std::string("x");
  EXPECT_TRUE(sevalue_to_native(run("true"), &d, nullptr));
  EXPECT_EQ(v2::get<bool>(d), true);
  // Returning true does not mean that something was stored: a number is accepted, but the earlier
  // true stays. Booleans and strings do replace the value.
  EXPECT_TRUE(sevalue_to_native(run("3"), &d, nullptr));
  EXPECT_EQ(v2::get<bool>(d), true);
  EXPECT_TRUE(sevalue_to_native(run("'tooltip'"), &d, nullptr));
  EXPECT_EQ(v2::get<std::string>(d), "tooltip");
}

}  // namespace
