// Conversions of math value types and geometry shapes.
#include <cstring>
#include <string>

#include "KitTestModule.h"
#include "ScriptRig.h"
#include "bindings/manual/jsb_conversions.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "geometry/Plane.h"
#include "geometry/Spline.h"
#include "math/Color.h"
#include "math/Geometry.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace {

// Runs conversions between script values and native math types, geometry shapes and the graphics
// rectangle, in both directions. Scripts are evaluated with run, the resulting value goes to
// sevalue_to_native or v8value_to_native, and the tests check the returned flag, the target's
// components and the captured log. The fixture registers the kit module so that scripts can create
// kt.Vec3 and kt.Inner wrappers. Targets often start with marker values such as 9, which tell a
// kept component from a written one. Log lines accumulate within a test, so log.clear() has to
// come before a check that an earlier report could satisfy.
class MathConversionTest : public qn::test::ScriptTest {
 protected:
  void addRegistrations() override { engine->addRegisterCallback(kt::register_all_kittest); }
};

// A missing component does not fail the conversion: the result is still true, the gap is reported
// in the log and the target keeps its old value, here the 9 in z.
TEST_F(MathConversionTest, MissingComponentIsReportedAndKept) {
  qn::Vec3 v(9.F, 9.F, 9.F);
  EXPECT_TRUE(sevalue_to_native(run("({x: 1, y: 2})"), &v, nullptr));
  EXPECT_EQ(v.x, 1.F);
  EXPECT_EQ(v.y, 2.F);
  EXPECT_EQ(v.z, 9.F);
  EXPECT_TRUE(log.contains("Property 'z' is not set"));
  // The error line has to name the member-setting helper, not the converter that called it.
  EXPECT_NE(log.lineWith("jsb: ERROR: File bindings/manual/jsb_conversions").find("Function: set_member_field"),
            std::string::npos);

  qn::Vec4 v4;
  qn::Quaternion q;
  qn::Vec2 v2;
  EXPECT_TRUE(sevalue_to_native(run("({x: 1, y: 2, z: 3, w: 4})"), &v4, nullptr));
  EXPECT_EQ(v4.w, 4.F);
  // Components go through script number coercion: the string '0.5' gives 0.5, true gives 1 and
  // null gives 0, with no failure.
  EXPECT_TRUE(sevalue_to_native(run("({x: '0.5', y: true, z: null, w: -1})"), &q, nullptr));
  EXPECT_EQ(q.x, 0.5F);
  EXPECT_EQ(q.y, 1.F);
  EXPECT_EQ(q.z, 0.F);
  EXPECT_EQ(q.w, -1.F);
  EXPECT_TRUE(sevalue_to_native(run("({x: 3, y: 4})"), &v2, nullptr));
  // The length of (3, 4) is 5, so one check covers both components.
  EXPECT_EQ(v2.length(), 5.F);
}

// Components are read once each; only an undefined one is asked for by presence, so absent (reported, kept)
// and present but undefined (read as 0) stay apart; inherited, getter and proxied components are read (a
// proxy's get trap gives the value even where its target lacks the property, as the record reader has it).
TEST_F(MathConversionTest, ComponentsAbsentAndUndefinedStayApart) {
  // Because w starts at 9, an expected 9 means the component was kept and 0 means undefined was
  // read as zero. 2147483648 is 2^31, one past the largest signed 32-bit integer and exact as a
  // float, so a detour through int would show. In the last row the has trap claims that w exists
  // while its value is undefined, which gives 0 and no report.
  const struct {
    const char* code;
    float w;
    bool reported;  // "Property 'w' is not set"
  } rows[] = {
      {"({x: 1, y: 2, z: 3})", 9.F, true},
      {"({x: 1, y: 2, z: 3, w: undefined})", 0.F, false},
      {"({x: 1, y: 2, z: 3, w: 0.1})", 0.1F, false},
      {"({x: 1, y: 2, z: 3, w: 2147483648})", 2147483648.F, false},
      {"Object.create({w: 7}, {x: {value: 1}, y: {value: 2}, z: {value: 3}})", 7.F, false},
      {"({x: 1, y: 2, z: 3, get w() { return 5.5; }})", 5.5F, false},
      {"new Proxy({x: 1, y: 2, z: 3}, {get: function(t, k) { return k === 'w' ? 6 : t[k]; }})", 6.F, false},
      {"new Proxy({x: 1, y: 2, z: 3}, {has: function() { return true; }})", 0.F, false},
  };
  for (const auto& r : rows) {
    // Without this, the report from the first row would still be in the log and the later rows
    // would seem to report w too.
    log.clear();
    qn::Vec4 v(9.F, 9.F, 9.F, 9.F);
    EXPECT_TRUE(sevalue_to_native(run(r.code), &v, nullptr)) << r.code;
    EXPECT_EQ(v.x, 1.F) << r.code;
    EXPECT_EQ(v.z, 3.F) << r.code;
    EXPECT_EQ(v.w, r.w) << r.code;
    EXPECT_EQ(log.contains("Property 'w' is not set"), r.reported) << r.code;
  }
}

// The kit reads Vec3 and Vec4 parameters straight from the engine's value: every kind of value gives what
// the se::Value rule gives (result, components, kept components and report lines).
TEST_F(MathConversionTest, EngineValueReaderAgreesWithTheValueRule) {
  const char* const codes[] = {
      "({x: 1, y: 2, z: 3, w: 4})",
      "({x: 1, y: 2})",
      "({x: 1, y: 2, z: undefined, w: null})",
      "({x: '0.5', y: true, z: '7', w: false})",
      "Object.create({z: 7, w: 8}, {x: {value: 1}, y: {value: 2}})",
      "({x: 1, y: 2, get z() { return 5.5; }, w: 2147483648})",
      "new Proxy({x: 1, y: 2}, {get: function(t, k) { return k === 'z' ? 6 : t[k]; }})",
      "(function() { var w = new kt.Vec3(); w.x = 1; w.y = 2; w.z = 3; return w; })()",
      "(function() { var i = new kt.Inner(); i.x = 5; return i; })()",
      "({})",
      "4",
      "'abc'",
      "null",
      "undefined",
      "[1, 2, 3]",
  };
  for (const char* code : codes) {
    // V8 local handles need an open scope. Opening one per row, before raw is filled, releases
    // that row's handles at the end of the iteration.
    se::HandleScopeGuard scope;
    se::Value value = run(code);
    v8::Local<v8::Value> raw;
    // The script is evaluated once and its result converted, so both readers see the same value
    // and not two separately built ones.
    se::internal::convertSeValueToJs(se::Object::getIsolate(), value, &raw);

    log.clear();
    qn::Vec3 byValue3(9.F, 9.F, 9.F);
    const bool ok3 = sevalue_to_native(value, &byValue3, nullptr);
    // The lines are copied out before the log is cleared for the second reader.
    const std::vector<std::string> lines3 = log.lines();
    log.clear();
    qn::Vec3 byEngine3(9.F, 9.F, 9.F);
    EXPECT_EQ(qn::v8value_to_native(raw, &byEngine3, nullptr), ok3) << code;
    // Comparing the full lists also catches a report that is doubled, reordered or worded
    // differently.
    EXPECT_EQ(log.lines(), lines3) << code;
    EXPECT_EQ(byEngine3, byValue3) << code;

    // The same comparison for four components. Rows that are complete for Vec3 can differ here:
    // the kt.Vec3 wrapper, for one, is no match for a Vec4 target.
    log.clear();
    qn::Vec4 byValue4(9.F, 9.F, 9.F, 9.F);
    const bool ok4 = sevalue_to_native(value, &byValue4, nullptr);
    const std::vector<std::string> lines4 = log.lines();
    log.clear();
    qn::Vec4 byEngine4(9.F, 9.F, 9.F, 9.F);
    EXPECT_EQ(qn::v8value_to_native(raw, &byEngine4, nullptr), ok4) << code;
    EXPECT_EQ(log.lines(), lines4) << code;
    EXPECT_EQ(byEngine4, byValue4) << code;
  }
  // The rows reach each outcome: a plain read, a kept component, a wrapper copied, refusals.
  se::HandleScopeGuard scope;
  // The loop proves only that the two readers agree, and both could be wrong in the same way. The
  // checks from here on compare the engine reader with fixed results. The loop's scopes are closed
  // by now, so these handles rely on the scope opened just above.
  v8::Local<v8::Value> raw;
  qn::Vec4 v(9.F, 9.F, 9.F, 9.F);
  se::internal::convertSeValueToJs(se::Object::getIsolate(), run("({x: 1, y: 2, z: 3})"), &raw);
  log.clear();
  EXPECT_TRUE(qn::v8value_to_native(raw, &v, nullptr));
  EXPECT_EQ(v, qn::Vec4(1.F, 2.F, 3.F, 9.F));
  EXPECT_TRUE(log.contains("Property 'w' is not set"));
  qn::Vec3 w;
  se::internal::convertSeValueToJs(se::Object::getIsolate(), run("var kw = new kt.Vec3(); kw.z = 6; kw"), &raw);
  EXPECT_TRUE(qn::v8value_to_native(raw, &w, nullptr));
  EXPECT_EQ(w.z, 6.F);
  EXPECT_FALSE(qn::v8value_to_native(raw, &v, nullptr));  // a Vec3 wrapper is not a Vec4
  se::internal::convertSeValueToJs(se::Object::getIsolate(), run("4"), &raw);
  log.clear();
  EXPECT_FALSE(qn::v8value_to_native(raw, &w, nullptr));
  EXPECT_TRUE(log.contains("Convert parameter to Vec3 failed!"));
}

TEST_F(MathConversionTest, NonObjectsAreRefusedWithTheTypesMessage) {
  struct Case {
    const char* message;
    // A plain function pointer, so the lambdas in the table cannot capture anything and most of
    // them create their own target.
    bool (*convert)(const se::Value&);
  };
  // Static so that the first lambda can use it without a capture, while the test can still inspect
  // it after the loop.
  static qn::Vec2 v2(1.F, 2.F);
  const Case cases[] = {
      {"Convert parameter to Vec2 failed!", [](const se::Value& v) { return sevalue_to_native(v, &v2, nullptr); }},
      {"Convert parameter to Vec3 failed!", [](const se::Value& v) { qn::Vec3 t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Vec4 failed!", [](const se::Value& v) { qn::Vec4 t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Quaternion failed!",
       [](const se::Value& v) { qn::Quaternion t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Color failed!", [](const se::Value& v) { qn::Color t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Size failed!", [](const se::Value& v) { qn::Size t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Rect failed!", [](const se::Value& v) { qn::Rect t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Matrix3 failed!", [](const se::Value& v) { qn::Mat3 t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Matrix4 failed!", [](const se::Value& v) { qn::Mat4 t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to AABB failed!",
       [](const se::Value& v) { qn::geometry::AABB t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Plane failed!",
       [](const se::Value& v) { qn::geometry::Plane t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Frustum failed!",
       [](const se::Value& v) { qn::geometry::Frustum t; return sevalue_to_native(v, &t, nullptr); }},
      {"Convert parameter to Spline failed!",
       [](const se::Value& v) { qn::geometry::Spline t; return sevalue_to_native(v, &t, nullptr); }},
  };
  for (const auto& c : cases) {
    log.clear();
    // A plain number is refused by every row, including Color, even though it reads like a packed
    // colour.
    EXPECT_FALSE(c.convert(run("0xff00ff")));
    EXPECT_TRUE(log.contains(c.message)) << c.message;
    EXPECT_NE(log.lineWith("jsb: ERROR").find("Function: sevalue_to_native"), std::string::npos) << c.message;
  }
  EXPECT_EQ(v2.x, 1.F);  // target untouched
}

// Channels wrap and do not clamp: 300 is 256 + 44 and gives 44, -1 gives 255, and 2.9 loses its
// fraction and gives 2.
TEST_F(MathConversionTest, ColorTakesTheLowBitsOfEachChannel) {
  qn::Color c;
  ASSERT_TRUE(sevalue_to_native(run("({r: 300, g: -1, b: 2.9, a: 255})"), &c, nullptr));
  EXPECT_EQ(c.r, 44);
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 2);
  EXPECT_EQ(c.a, 255);
}

TEST_F(MathConversionTest, WrappedValueIsCopiedWhole) {
  // A bound Vec3 with properties that disagree with its native value: the native value wins.
  se::Value w = run("var w = new kt.Vec3(); w.x = 1; w.y = 2; w.z = 3; Object.defineProperty(w, 'x', {value: 100}); w");
  qn::Vec3 v;
  ASSERT_TRUE(sevalue_to_native(w, &v, nullptr));
  EXPECT_EQ(v.x, 1.F);
  EXPECT_EQ(v.z, 3.F);
  // A wrapper of another type fails the conversion (its properties are another class's), target untouched;
  // so does every math converter given another class's wrapper.
  se::Value inner = run("var i = new kt.Inner(); i.x = 5; i");
  // x starts at 0 because the wrapper has x = 5: if its properties were read like those of a plain
  // object, the 5 would show up here.
  qn::Vec3 u(0.F, 7.F, 7.F);
  log.clear();
  EXPECT_FALSE(sevalue_to_native(inner, &u, nullptr));
  EXPECT_EQ(u.x, 0.F);
  EXPECT_EQ(u.y, 7.F);
  EXPECT_TRUE(log.contains("Convert parameter to Vec3 failed!"));
  qn::Vec2 v2;
  qn::Vec4 v4;
  qn::Quaternion q;
  qn::Color c;
  qn::Mat3 m3;
  qn::Mat4 m4;
  // One clear serves the whole batch, since each message contains its own type name and can be
  // looked up separately.
  log.clear();
  EXPECT_FALSE(sevalue_to_native(inner, &v2, nullptr));
  EXPECT_FALSE(sevalue_to_native(inner, &v4, nullptr));
  EXPECT_FALSE(sevalue_to_native(inner, &q, nullptr));
  EXPECT_FALSE(sevalue_to_native(inner, &c, nullptr));
  EXPECT_FALSE(sevalue_to_native(inner, &m3, nullptr));
  EXPECT_FALSE(sevalue_to_native(inner, &m4, nullptr));
  EXPECT_FALSE(sevalue_to_native(w, &q, nullptr));  // a Vec3 is not a quaternion either
  for (const char* msg : {"Vec2", "Vec4", "Quaternion", "Color", "Matrix3", "Matrix4"}) {
    EXPECT_TRUE(log.contains(std::string("Convert parameter to ") + msg + " failed!")) << msg;
  }
}

TEST_F(MathConversionTest, MatricesFromTypedArraysAndProperties) {
  qn::Mat4 m;
  // Element i holds the value i, so the loop below also proves the order: a transposed copy would
  // fail.
  ASSERT_TRUE(sevalue_to_native(run("new Float32Array([...Array(16).keys()])"), &m, nullptr));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], static_cast<float>(i));
  // Twenty elements, 100 to 119: the first sixteen are taken, so the last matrix element is 115,
  // and the surplus is not an error.
  ASSERT_TRUE(sevalue_to_native(run("new Float32Array([...Array(20).keys()].map(x => x + 100))"), &m, nullptr));
  EXPECT_EQ(m.m[15], 115.F);
  // A short array succeeds too and overwrites just its own four elements. m[4] is still 104 from
  // the previous conversion, so these steps depend on their order.
  ASSERT_TRUE(sevalue_to_native(run("new Float32Array([7, 7, 7, 7])"), &m, nullptr));
  EXPECT_EQ(m.m[3], 7.F);
  EXPECT_EQ(m.m[4], 104.F);  // the rest stays
  // A view at an offset starts at its own first element.
  ASSERT_TRUE(sevalue_to_native(run("new Float32Array(new Float32Array([1,2,3,4,5]).buffer, 8, 1)"), &m, nullptr));
  // The byte offset 8 skips two four-byte floats, 1 and 2, which leaves 3 as the first element.
  EXPECT_EQ(m.m[0], 3.F);

  qn::Mat3 m3;
  // The digits in the property names are a flat index from 00 to 08, not a row and a column.
  ASSERT_TRUE(sevalue_to_native(run("({m00: 1, m01: 2, m02: 3, m03: 4, m04: 5, m05: 6, m06: 7, m07: 8, m08: 9})"), &m3,
                                nullptr));
  EXPECT_EQ(m3.m[8], 9.F);
  // With m08 missing the conversion fails and the target becomes identity, although eight elements
  // were readable. This differs from vectors, where a gap leaves the old component and succeeds.
  EXPECT_FALSE(sevalue_to_native(run("({m00: 1, m01: 1, m02: 1, m03: 1, m04: 1, m05: 1, m06: 1, m07: 1})"), &m3,
                                 nullptr));
  EXPECT_EQ(std::memcmp(m3.m, qn::Mat3::IDENTITY.m, sizeof(m3.m)), 0);
  // A missing element is not reported as a wrong type; that message belongs to the string element
  // below.
  EXPECT_FALSE(log.contains("not supported type"));
  // The matrix is already identity from the failure above, so it is spoiled first to prove that
  // the next failure resets it again.
  m3.m[0] = 5.F;
  // Matrix elements are not coerced: the string '1' is refused, whereas a quaternion accepts
  // '0.5'.
  EXPECT_FALSE(sevalue_to_native(run("({m00: '1', m01: 1})"), &m3, nullptr));
  EXPECT_EQ(std::memcmp(m3.m, qn::Mat3::IDENTITY.m, sizeof(m3.m)), 0);
  std::string line = log.lineWith("not supported type in matrix");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(line.rfind("[SE_ERROR]  (bindings/manual/jsb_conversions, ", 0), 0U) << line;
  // The 0 before the comma is the index of the refused element, m00.
  EXPECT_NE(line.find("): 0, not supported type in matrix"), std::string::npos) << line;
  // {m00: 2, m08: 2}: stops at the first missing element.
  m3.m[0] = 3.F;
  EXPECT_FALSE(sevalue_to_native(run("({m00: 2, m08: 2})"), &m3, nullptr));
  // Neither the old 3 nor the 2 that m00 supplied survives, since failure leaves identity.
  EXPECT_EQ(m3.m[0], 1.F);
}

TEST_F(MathConversionTest, SizeAndRectToScriptCarryTheirTypeNumber) {
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(qn::Size{3.F, 4.5F}, &out, nullptr));
  // Published as a global so that the next script can stringify it. The comparison fixes the
  // property names, their order and the type number together.
  engine->getGlobalObject()->setProperty("s", out);
  EXPECT_TRUE(run("JSON.stringify(s) === '{\"width\":3,\"height\":4.5,\"type\":6}'").toBoolean());
  ASSERT_TRUE(native_to_sevalue(qn::Rect{1.F, 2.F, 3.F, 4.F}, &out, nullptr));
  engine->getGlobalObject()->setProperty("r", out);
  EXPECT_TRUE(run("JSON.stringify(r) === '{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"type\":7}'").toBoolean());
  qn::Rect back;
  // out still holds the rectangle made above, so this is a round trip, and the additional type
  // property does not disturb reading.
  ASSERT_TRUE(sevalue_to_native(out, &back, nullptr));
  EXPECT_EQ(back.height, 4.F);
  qn::Size sz;
  ASSERT_TRUE(sevalue_to_native(run("({width: 8})"), &sz, nullptr));
  EXPECT_EQ(sz.width, 8.F);
  EXPECT_TRUE(log.contains("Property 'height' is not set"));
}

TEST_F(MathConversionTest, GraphicsRectTruncatesAndWraps) {
  qn::gfx::Rect r;
  // -1.5 is cut towards zero and gives -1, where rounding down would give -2. A width of -1 wraps
  // in the unsigned 32-bit field to 2^32 - 1 = 4294967295.
  ASSERT_TRUE(sevalue_to_native(run("({x: -1.5, y: 2, width: -1, height: 3})"), &r, nullptr));
  EXPECT_EQ(r.x, -1);
  EXPECT_EQ(r.y, 2);
  EXPECT_EQ(r.width, 4294967295U);
  EXPECT_EQ(r.height, 3U);
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(r, &out, nullptr));
  engine->getGlobalObject()->setProperty("g", out);
  // The wrapped width comes back as the large positive number, not as -1, and unlike the math Rect
  // this object has no type property.
  EXPECT_TRUE(run("JSON.stringify(g) === '{\"x\":-1,\"y\":2,\"width\":4294967295,\"height\":3}'").toBoolean());
  log.clear();
  EXPECT_FALSE(sevalue_to_native(run("'r'"), &r, nullptr));
  EXPECT_TRUE(log.contains("Convert parameter to Rect failed!"));
}

TEST_F(MathConversionTest, ShapesReadTheirMembers) {
  qn::geometry::AABB box(0.F, 0.F, 0.F, 5.F, 5.F, 5.F);
  ASSERT_TRUE(sevalue_to_native(run("({center: {x: 1, y: 2, z: 3}})"), &box, nullptr));
  EXPECT_EQ(box.center.z, 3.F);
  EXPECT_EQ(box.halfExtents.x, 5.F);
  EXPECT_TRUE(log.contains("Property 'halfExtents' is not set"));
  log.clear();
  // A member that is present but unusable gets a different message from a missing one. The
  // conversion still succeeds, center keeps the 3 from the previous call, and halfExtents is read
  // all the same.
  ASSERT_TRUE(sevalue_to_native(run("({center: 4, halfExtents: {x: 1, y: 1, z: 1}})"), &box, nullptr));
  EXPECT_TRUE(log.contains("Convert property 'center' failed"));
  EXPECT_EQ(box.center.z, 3.F);
  EXPECT_EQ(box.halfExtents.x, 1.F);

  qn::geometry::Plane plane(0.F, 1.F, 0.F, 2.F);
  ASSERT_TRUE(sevalue_to_native(run("({n: {x: 1, y: 0, z: 0}})"), &plane, nullptr));
  EXPECT_EQ(plane.n.x, 1.F);
  EXPECT_EQ(plane.d, 2.F);
  EXPECT_TRUE(log.contains("Property 'd' is not set"));
  // This form takes the address of a Plane pointer. The pointer is null, so there is no plane to
  // fill and the conversion returns false.
  qn::geometry::Plane* none = nullptr;
  EXPECT_FALSE(sevalue_to_native(run("({d: 1})"), &none, nullptr));

  qn::geometry::Frustum f;
  log.clear();
  // Vertex i has x = i, so finding 7 in the last one shows that the array was read to its end and
  // in order.
  ASSERT_TRUE(sevalue_to_native(run("({vertices: [...Array(8).keys()].map(i => ({x: i, y: 0, z: 0}))})"), &f, nullptr));
  EXPECT_TRUE(log.contains("Property 'planes' is not set"));
  EXPECT_EQ(f.vertices[7].x, 7.F);
  // Plane i has d = i, so planes[5] must hold 5. The unusable vertices value is reported without
  // failing the shape.
  ASSERT_TRUE(sevalue_to_native(
      run("({planes: [...Array(6).keys()].map(i => ({n: {x: 0, y: 0, z: 1}, d: i})), vertices: 1})"), &f, nullptr));
  EXPECT_EQ(f.planes[5]->d, 5.F);
  EXPECT_EQ(f.planes[0]->n.z, 1.F);
  EXPECT_TRUE(log.contains("Convert property 'vertices' failed"));

  qn::geometry::Spline sp;
  // The mode is read as a number: 1 gives BEZIER, and 0 below gives LINEAR.
  ASSERT_TRUE(sevalue_to_native(run("({_mode: 1, _knots: [{x: 1, y: 2, z: 3}, {x: 4, y: 5, z: 6}]})"), &sp, nullptr));
  EXPECT_EQ(sp.getMode(), qn::geometry::SplineMode::BEZIER);
  ASSERT_EQ(sp.getKnotCount(), 2U);
  EXPECT_EQ(sp.getKnots()[1].z, 6.F);
  log.clear();
  // Members are applied independently: the refused _knots leaves the two earlier knots in place,
  // while the mode still changes to LINEAR.
  ASSERT_TRUE(sevalue_to_native(run("({_mode: 0, _knots: 5})"), &sp, nullptr));
  EXPECT_TRUE(log.contains("Convert property '_knots' failed"));
  EXPECT_EQ(sp.getKnotCount(), 2U);
  EXPECT_EQ(sp.getMode(), qn::geometry::SplineMode::LINEAR);
}

}  // namespace
