// The engine-core script module (math value types, "QNObject", "JSBNativeDataHolder") driven from
// script in a fresh virtual machine per test, checked against the native objects it reaches.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "core/data/Object.h"
#include "platform/Device.h"
#include "platform/FileUtils.h"
#include "platform/SAXParser.h"
#include "platform/canvas/CanvasRenderingContext2D.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "math/Color.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace {

using Lines = std::vector<std::string>;

class CoreModuleTest : public qn::test::HeldScriptTest {
 protected:
  void addRegistrations() override { engine->addRegisterCallback(register_all_quarn); }

  // The captured lines with source lines replaced by '#', so tables can state them exactly.
  Lines lines() const {
    return qn::test::tableLines(log);
  }
};

// The two-line failure of a form (or of a member) of this module.
Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_quarn_auto: Line: #, Function: " + binding,
          "Error processing arguments"};
}
// The hand-written converters' two lines.
Lines converter(const std::string& message) {
  return {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native", message};
}
Lines missing(const std::string& property) {
  return {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: set_member_field",
          "Property '" + property + "' is not set"};
}
Lines illegal(const std::string& scriptClass, const std::string& ctor) {
  return {"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): Illegal arguments for construction of " + scriptClass,
          "E/ [ERROR] Failed to invoke " + ctor};
}
Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The components of a native math value, as floats.
std::vector<float> components(const std::string& cls, void* p) {
  if (p == nullptr) return {};
  if (cls == "Vec2") return {static_cast<qn::Vec2*>(p)->x, static_cast<qn::Vec2*>(p)->y};
  if (cls == "Vec3") {
    auto* v = static_cast<qn::Vec3*>(p);
    return {v->x, v->y, v->z};
  }
  if (cls == "Vec4") {
    auto* v = static_cast<qn::Vec4*>(p);
    return {v->x, v->y, v->z, v->w};
  }
  if (cls == "Quat") {
    auto* v = static_cast<qn::Quaternion*>(p);
    return {v->x, v->y, v->z, v->w};
  }
  if (cls == "Color") {
    auto* c = static_cast<qn::Color*>(p);
    return {static_cast<float>(c->r), static_cast<float>(c->g), static_cast<float>(c->b), static_cast<float>(c->a)};
  }
  if (cls == "Mat3") return std::vector<float>(static_cast<qn::Mat3*>(p)->m, static_cast<qn::Mat3*>(p)->m + 9);
  if (cls == "Mat4") return std::vector<float>(static_cast<qn::Mat4*>(p)->m, static_cast<qn::Mat4*>(p)->m + 16);
  return {};
}

const std::vector<float> kId3{1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::vector<float> kId4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(CoreModuleTest, RegistersTheModuleOnJsbInOrder) {
  se::Value names = run(
      "Object.getOwnPropertyNames(jsb).filter(function(n) { return typeof jsb[n] === 'function' && jsb[n].__isJSB; })"
      ".join(',')");
  EXPECT_EQ(names.toString(),
            "Vec2,Color,Vec3,Vec4,Mat3,Mat4,Quat,QNObject,JSBNativeDataHolder,ICanvasGradient,"
            "ICanvasRenderingContext2D,CanvasGradient,CanvasRenderingContext2D,Device,ISystemWindow,ISystemWindowInfo,"
            "ISystemWindowManager,FileUtils,PlistParser");
  const struct {
    se::Class* cls;
    se::Object* proto;
    const char* name;
    const char* type;
    se::Class* parent;
  } globals[] = {
      {js_qn_Vec2_class, js_qn_Vec2_proto, "Vec2", typeid(qn::Vec2).name(), nullptr},
      {js_qn_Color_class, js_qn_Color_proto, "Color", typeid(qn::Color).name(), nullptr},
      {js_qn_Vec3_class, js_qn_Vec3_proto, "Vec3", typeid(qn::Vec3).name(), nullptr},
      {js_qn_Vec4_class, js_qn_Vec4_proto, "Vec4", typeid(qn::Vec4).name(), nullptr},
      {js_qn_Mat3_class, js_qn_Mat3_proto, "Mat3", typeid(qn::Mat3).name(), nullptr},
      {js_qn_Mat4_class, js_qn_Mat4_proto, "Mat4", typeid(qn::Mat4).name(), nullptr},
      {js_qn_Quaternion_class, js_qn_Quaternion_proto, "Quat", typeid(qn::Quaternion).name(), nullptr},
      {js_qn_QNObject_class, js_qn_QNObject_proto, "QNObject", typeid(qn::QNObject).name(), nullptr},
      {js_qn_JSBNativeDataHolder_class, js_qn_JSBNativeDataHolder_proto, "JSBNativeDataHolder",
       typeid(qn::JSBNativeDataHolder).name(), nullptr},
      {js_qn_ICanvasGradient_class, js_qn_ICanvasGradient_proto, "ICanvasGradient", typeid(qn::ICanvasGradient).name(), nullptr},
      {js_qn_ICanvasRenderingContext2D_class, js_qn_ICanvasRenderingContext2D_proto, "ICanvasRenderingContext2D",
       typeid(qn::ICanvasRenderingContext2D).name(), nullptr},
      {js_qn_CanvasGradient_class, js_qn_CanvasGradient_proto, "CanvasGradient", typeid(qn::CanvasGradient).name(),
       js_qn_ICanvasGradient_class},
      {js_qn_CanvasRenderingContext2D_class, js_qn_CanvasRenderingContext2D_proto, "CanvasRenderingContext2D",
       typeid(qn::CanvasRenderingContext2D).name(), js_qn_ICanvasRenderingContext2D_class},
      {js_qn_Device_class, js_qn_Device_proto, "Device", typeid(qn::Device).name(), nullptr},
      {js_qn_ISystemWindow_class, js_qn_ISystemWindow_proto, "ISystemWindow", typeid(qn::ISystemWindow).name(), nullptr},
      {js_qn_ISystemWindowInfo_class, js_qn_ISystemWindowInfo_proto, "ISystemWindowInfo",
       typeid(qn::ISystemWindowInfo).name(), nullptr},
      {js_qn_ISystemWindowManager_class, js_qn_ISystemWindowManager_proto, "ISystemWindowManager",
       typeid(qn::ISystemWindowManager).name(), nullptr},
      {js_qn_FileUtils_class, js_qn_FileUtils_proto, "FileUtils", typeid(qn::FileUtils).name(), nullptr},
      {js_qn_PlistParser_class, js_qn_PlistParser_proto, "PlistParser", typeid(qn::SAXParser).name(), nullptr},
  };
  for (const auto& g : globals) {
    ASSERT_NE(g.cls, nullptr) << g.name;
    EXPECT_EQ(g.cls->getName(), g.name);
    EXPECT_EQ(g.cls->getProto(), g.proto) << g.name;
    EXPECT_EQ(se::JSBClassRegistry::find(g.type), g.cls) << g.name;
    EXPECT_EQ(g.cls->getParent(), g.parent) << g.name;
    EXPECT_TRUE(run(std::string("jsb.") + g.name + ".__isJSB === true").toBoolean()) << g.name;
  }
  EXPECT_TRUE(log.lines().empty());
}

// The conformance table kept with the tests: every binding of the module by name, in registration order.
TEST_F(CoreModuleTest, InstalledBindingsMatchTheConformanceTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_quarn_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  const std::vector<std::string> classes{"Vec2",
                                         "Color",
                                         "Vec3",
                                         "Vec4",
                                         "Mat3",
                                         "Mat4",
                                         "Quat",
                                         "QNObject",
                                         "JSBNativeDataHolder",
                                         "ICanvasGradient",
                                         "ICanvasRenderingContext2D",
                                         "CanvasGradient",
                                         "CanvasRenderingContext2D",
                                         "Device",
                                         "ISystemWindow",
                                         "ISystemWindowInfo",
                                         "ISystemWindowManager",
                                         "FileUtils",
                                         "PlistParser"};
  Lines installed;
  for (const auto& cls : classes) {
    for (const auto& l : qn::kit::installedBindings()) {
      if (l.compare(0, cls.size() + 1, cls + " ") == 0) installed.push_back(l);
    }
  }
  EXPECT_EQ(installed, table);

  // And script sees exactly those members.
  EXPECT_EQ(str("Object.getOwnPropertyNames(jsb.QNObject.prototype).sort().join(',')"),
            "_destroy,_destroyImmediate,_name,_objFlags,constructor,destruct,hideFlags,isValid,name,toString");
  EXPECT_EQ(str("Object.getOwnPropertyNames(jsb.Vec3.prototype).join(',')"), "constructor");
  EXPECT_TRUE(run("typeof jsb.QNObject.deferredDestroy === 'function' && "
                  "Object.getOwnPropertyDescriptor(jsb.QNObject.prototype, 'isValid').set === undefined")
                  .toBoolean());
}

TEST_F(CoreModuleTest, MathConstructorsTryTheFormsOfTheCountInOrder) {
  const float kPi = static_cast<float>(M_PI);
  struct Case {
    const char* cls;
    const char* args;
    std::vector<float> value;  // empty: no native value
    Lines log;
  };
  const Case cases[] = {
      // Vec2
      {"Vec2", "", {0, 0}, {}},
      {"Vec2", "1.5, 2", {1.5F, 2}, {}},
      {"Vec2", "new Float32Array([3, 4, 5])", {3, 4}, {}},
      {"Vec2", "new Float32Array([0, 0, 3, 4]).subarray(2)", {3, 4}, {}},
      {"Vec2", "new Float32Array([3, 4]).buffer", {3, 4}, {}},
      {"Vec2", "{x: 1, y: 2}", {1, 2}, failure("js_new_qn_Vec2__SWIG_2")},
      {"Vec2", "{}", {0, 0}, cat({failure("js_new_qn_Vec2__SWIG_2"), missing("x"), missing("y")})},
      {"Vec2", "new jsb.Vec2(5, 6)", {5, 6}, failure("js_new_qn_Vec2__SWIG_2")},
      {"Vec2", "5", {}, cat({failure("js_new_qn_Vec2__SWIG_2"), converter("Convert parameter to Vec2 failed!"),
                             failure("js_new_qn_Vec2__SWIG_4"), illegal("Vec2", "js_new_qn_Vec2")})},
      // A wrapper of another class fails the class's struct form.
      {"Vec2", "new jsb.Vec3(1, 2, 3)",
       {},
       cat({failure("js_new_qn_Vec2__SWIG_2"), converter("Convert parameter to Vec2 failed!"),
            failure("js_new_qn_Vec2__SWIG_4"), illegal("Vec2", "js_new_qn_Vec2")})},
      {"Vec2", "1, 2, 3", {}, illegal("Vec2", "js_new_qn_Vec2")},
      // Vec3
      {"Vec3", "", {0, 0, 0}, {}},
      {"Vec3", "1, 2, 3", {1, 2, 3}, {}},
      {"Vec3", "1, 2",
       {},
       cat({converter("Convert parameter to Vec3 failed!"), failure("js_new_qn_Vec3__SWIG_3"),
            illegal("Vec3", "js_new_qn_Vec3")})},
      {"Vec3", "{x: 1, y: 2, z: 3}, {x: 2, y: 4, z: 7}", {1, 2, 4}, {}},
      {"Vec3", "new jsb.Vec3(7, 8, 9)", {7, 8, 9}, failure("js_new_qn_Vec3__SWIG_2")},
      // Vec4
      {"Vec4", "1, 2, 3, 4", {1, 2, 3, 4}, {}},
      {"Vec4", "new Float32Array([1, 2, 3, 4])", {1, 2, 3, 4}, {}},
      {"Vec4", "{x: 1, y: 2, z: 3, w: 4}, {x: 0, y: 0, z: 0, w: 0}", {-1, -2, -3, -4}, {}},
      {"Vec4", "1, 2, 3", {}, illegal("Vec4", "js_new_qn_Vec4")},
      {"Vec4", "{x: 1, y: 2, w: 4}", {1, 2, 0, 4}, cat({failure("js_new_qn_Vec4__SWIG_2"), missing("z")})},
      // Color
      {"Color", "", {0, 0, 0, 0}, {}},
      {"Color", "0x80402010", {16, 32, 64, 128}, failure("js_new_qn_Color__SWIG_2")},
      {"Color", "300, -1, 0, 255", {44, 255, 0, 255}, {}},
      {"Color", "{r: 10, g: 0, b: 0, a: 0}, {r: 5, g: 0, b: 0, a: 0}", {251, 0, 0, 0}, {}},
      {"Color", "new Uint8Array([1, 2, 3, 4])", {1, 2, 3, 4}, {}},
      {"Color", "1, 2, 3", {}, illegal("Color", "js_new_qn_Color")},
      // No form copies a colour: a wrapped colour alone is read as a packed number.
      {"Color", "new jsb.Color(1, 2, 3, 4)", {0, 0, 0, 0}, failure("js_new_qn_Color__SWIG_2")},
      // Mat3
      {"Mat3", "", kId3, {}},
      {"Mat3", "1, 2, 3, 4, 5, 6, 7, 8, 9", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
      {"Mat3", "new Float32Array([9, 8, 7, 6, 5, 4, 3, 2, 1])", {9, 8, 7, 6, 5, 4, 3, 2, 1}, {}},
      // A plain quaternion reaches the last form (the matrix forms lack their properties).
      {"Mat3", "{x: 0, y: 0, z: 0, w: 1}",
       kId3,
       cat({failure("js_new_qn_Mat3__SWIG_2"), failure("js_new_qn_Mat3__SWIG_3"), failure("js_new_qn_Mat3__SWIG_4")})},
      {"Mat3", "new jsb.Mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)",
       {1, 2, 3, 5, 6, 7, 9, 10, 11},
       cat({failure("js_new_qn_Mat3__SWIG_2"), converter("Convert parameter to Matrix3 failed!"),
            failure("js_new_qn_Mat3__SWIG_3")})},
      // The rotation matrix of a quarter turn about z.
      {"Mat3", "new jsb.Quat({x: 0, y: 0, z: 1}, Math.PI / 2)",
       {0, 1, 0, -1, 0, 0, 0, 0, 1},
       cat({failure("js_new_qn_Mat3__SWIG_2"), converter("Convert parameter to Matrix3 failed!"),
            failure("js_new_qn_Mat3__SWIG_3"), converter("Convert parameter to Matrix4 failed!"),
            failure("js_new_qn_Mat3__SWIG_4")})},
      {"Mat3", "1, 2", {}, illegal("Mat3", "js_new_qn_Mat3")},
      // Mat4
      {"Mat4", "", kId4, {}},
      {"Mat4", "new Float32Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16])",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {}},
      {"Mat4", "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {}},
      {"Mat4", "new jsb.Mat4()", kId4, failure("js_new_qn_Mat4__SWIG_2")},
      {"Mat4", "{m00: 2, m01: 0, m02: 0, m03: 0, m04: 0, m05: 2, m06: 0, m07: 0, m08: 0, m09: 0, m10: 2, m11: 0, "
               "m12: 1, m13: 2, m14: 3, m15: 1}",
       {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1},
       failure("js_new_qn_Mat4__SWIG_2")},
      {"Mat4", "{m00: 2}", {},
       cat({failure("js_new_qn_Mat4__SWIG_2"), failure("js_new_qn_Mat4__SWIG_3"), illegal("Mat4", "js_new_qn_Mat4")})},
      // Quat
      {"Quat", "", {0, 0, 0, 1}, {}},
      {"Quat", "1, 2, 3, 4", {1, 2, 3, 4}, {}},
      {"Quat", "{x: 0, y: 0, z: 1}, Math.PI", {0, 0, 1, std::cos(kPi / 2)}, {}},
      {"Quat", "{x: 0, y: 0, z: 2}, Math.PI", {0, 0, 1, std::cos(kPi / 2)}, {}},  // the axis is normalised
      {"Quat", "new jsb.Mat4()", {0, 0, 0, 1}, failure("js_new_qn_Quaternion__SWIG_2")},
      {"Quat", "new Float32Array([0.5, 0.5, 0.5, 0.5])", {0.5F, 0.5F, 0.5F, 0.5F}, {}},
      // The rotation a matrix contains: a quarter turn about z.
      {"Quat", "new jsb.Mat4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)",
       {0, 0, std::sqrt(0.5F), std::sqrt(0.5F)},
       failure("js_new_qn_Quaternion__SWIG_2")},
      {"Quat", "1, 2, 3", {}, illegal("Quat", "js_new_qn_Quaternion")},
  };
  for (const auto& c : cases) {
    const std::string code = std::string("new jsb.") + c.cls + "(" + c.args + ")";
    run(code);  // objects made while reading the arguments log nothing of their own
    log.clear();
    se::Object* obj = object(code);
    ASSERT_NE(obj, nullptr) << code;
    EXPECT_TRUE(run(std::string("(") + code + ") instanceof jsb." + c.cls).toBoolean()) << code;
    log.clear();
    obj = object("globalThis.made = " + code);
    const std::vector<float> got = components(c.cls, obj->getPrivateData());
    ASSERT_EQ(got.size(), c.value.size()) << code;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.value[i], 1e-6) << code << " [" << i << "]";
    EXPECT_EQ(lines(), c.log) << code;
    // Each constructed value has a shared holder and its map entry.
    if (!c.value.empty()) {
      EXPECT_TRUE(obj->getPrivateObject()->isSharedPtr()) << code;
      EXPECT_TRUE(se::NativePtrToObjectMap::contains(obj->getPrivateData())) << code;
    }
  }
}

// The short buffer: the pointer form never reads past the script's memory; it fails and the
// next form of the count is tried.
TEST_F(CoreModuleTest, ShortBuffersFailThePointerForm) {
  struct Case {
    const char* code;
    const char* cls;
    std::vector<float> value;
    Lines log;
  };
  const Case cases[] = {
      // The struct form reads a buffer as a plain object without the properties.
      {"new jsb.Vec3(new Float32Array([1, 2]))", "Vec3", {0, 0, 0},
       cat({failure("js_new_qn_Vec3__SWIG_2"), missing("x"), missing("y"), missing("z")})},
      {"new jsb.Vec2(new ArrayBuffer(7))", "Vec2", {0, 0},
       cat({failure("js_new_qn_Vec2__SWIG_2"), missing("x"), missing("y")})},
      // The matrix form copies at most the elements the buffer has; the rest stays the identity.
      {"new jsb.Mat4(new Float32Array([5, 6]))", "Mat4", {5, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       failure("js_new_qn_Mat4__SWIG_2")},
      // A destroyed data holder lends no memory at all.
      {"(function() { var h = new jsb.JSBNativeDataHolder(new Float32Array(4)); h.destroy(); "
       "return new jsb.Quat(h); })()",
       "Quat", {}, cat({failure("js_new_qn_Quaternion__SWIG_2"), converter("Convert parameter to Matrix4 failed!"),
                        failure("js_new_qn_Quaternion__SWIG_3"), illegal("Quat", "js_new_qn_Quaternion")})},
      // A colour made from three bytes reads the buffer object as a packed number (0).
      {"new jsb.Color(new Uint8Array([1, 2, 3]))", "Color", {0, 0, 0, 0}, failure("js_new_qn_Color__SWIG_2")},
  };
  for (const auto& c : cases) {
    log.clear();
    se::Object* obj = object(std::string("globalThis.made = ") + c.code);
    ASSERT_NE(obj, nullptr) << c.code;
    const std::vector<float> got = components(c.cls, obj->getPrivateData());
    ASSERT_EQ(got.size(), c.value.size()) << c.code;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.value[i]) << c.code << " [" << i << "]";
    EXPECT_EQ(lines(), c.log) << c.code;
  }
}

// Numbers read from text: a decimal start is read, anything else fails the form like a refused value.
TEST_F(CoreModuleTest, NumericTextInPlainAndOverloadedMembers) {
  struct Case {
    const char* code;
    const char* cls;
    std::vector<float> value;
    Lines log;
  };
  const Case cases[] = {
      {"new jsb.Vec2('2.5', ' 12px')", "Vec2", {2.5F, 12}, {}},
      {"new jsb.Vec3('1e2', '-.5', '0x10')", "Vec3", {100, -0.5F, 0}, {}},
      {"new jsb.Color('255')", "Color", {255, 0, 0, 0}, failure("js_new_qn_Color__SWIG_2")},
      {"new jsb.Color('abc')", "Color", {},
       cat({failure("js_new_qn_Color__SWIG_2"), failure("js_new_qn_Color__SWIG_3"), illegal("Color", "js_new_qn_Color")})},
      {"new jsb.Color('1e400')", "Color", {},
       cat({failure("js_new_qn_Color__SWIG_2"), failure("js_new_qn_Color__SWIG_3"), illegal("Color", "js_new_qn_Color")})},
      // Text that is no number fails the number form; the two-vector form of the count is tried next.
      {"new jsb.Vec2('a', 1)", "Vec2", {},
       cat({failure("js_new_qn_Vec2__SWIG_1"), converter("Convert parameter to Vec2 failed!"),
            failure("js_new_qn_Vec2__SWIG_3"), illegal("Vec2", "js_new_qn_Vec2")})},
      {"new jsb.Mat3('', 0, 0, 0, 1, 0, 0, 0, 1)", "Mat3", {}, cat({failure("js_new_qn_Mat3__SWIG_1"),
                                                                    illegal("Mat3", "js_new_qn_Mat3")})},
  };
  for (const auto& c : cases) {
    log.clear();
    se::Object* obj = object(std::string("globalThis.made = ") + c.code);
    ASSERT_NE(obj, nullptr) << c.code;
    const std::vector<float> got = components(c.cls, obj->getPrivateData());
    ASSERT_EQ(got.size(), c.value.size()) << c.code;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.value[i]) << c.code << " [" << i << "]";
    EXPECT_EQ(lines(), c.log) << c.code;
  }
  // The same rule in a plain member: a flag word from text.
  run("var o = new jsb.QNObject();");
  log.clear();
  EXPECT_EQ(num("o.hideFlags = '0x618'; o.hideFlags"), 0);  // decimal start "0"
  EXPECT_EQ(num("o.hideFlags = '1560'; o.hideFlags"), 0x618);
  EXPECT_TRUE(log.lines().empty());
  run("o.hideFlags = 'none';");
  EXPECT_EQ(lines(), cat({failure("js_qn_QNObject_hideFlags_set"), {"E/ [ERROR] Failed to invoke js_qn_QNObject_hideFlags_set"}}));
  EXPECT_EQ(num("o.hideFlags"), 0x618);  // left as it was
}

TEST_F(CoreModuleTest, TwoLineFailureIsGatedButTaggedLinesAreNot) {
  // The capture writes every level; the gate is the global level the engine reads.
  qn::logLevel = qn::LogLevel::FATAL;
  log.clear();
  run("new jsb.Vec3(1, 2); var o = new jsb.QNObject(); o.name = true; o.destruct(1);");
  EXPECT_EQ(lines(), (Lines{"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): Illegal arguments for construction of Vec3",
                            "E/ [ERROR] Failed to invoke js_new_qn_Vec3",
                            "E/ [ERROR] Failed to invoke js_qn_QNObject_name_set",
                            "[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 1, was expecting 0",
                            "E/ [ERROR] Failed to invoke js_qn_QNObject_destruct"}));
}

TEST_F(CoreModuleTest, QNObjectPropertiesReachTheNativeObject) {
  auto* o = static_cast<qn::QNObject*>(native("var o = new jsb.QNObject('first'); o"));
  ASSERT_NE(o, nullptr);
  struct Case {
    const char* code;      // run on `o`
    const char* readBack;  // script expression
    const char* scriptValue;
    std::string nativeName;
    uint32_t nativeFlags;
    Lines log;
  };
  const Case cases[] = {
      {"o.name = 'a'", "o.name", "a", "a", 0, {}},
      {"o._name = 'b'", "o.name", "b", "b", 0, {}},
      {"o.name = 42", "o._name", "42", "42", 0, {}},
      {"o.name = null", "o.name", "", "", 0, {}},
      {"o.name = 'kept'; o.name = true", "o.name", "kept", "kept", 0,
       cat({failure("js_qn_QNObject_name_set"), {"E/ [ERROR] Failed to invoke js_qn_QNObject_name_set"}})},
      {"o._name = 'gone'; o._name = {}", "o.name", "", "", 0,
       cat({failure("js_qn_QNObject__name_set"), {"E/ [ERROR] Failed to invoke js_qn_QNObject__name_set"}})},
      {"o._objFlags = 1; o.hideFlags = 0xFFFF", "o._objFlags", "1561", "", 0x619, {}},
      {"o._objFlags = 0x619 | 0x80000000", "o._objFlags", "-2147482087", "", 0x80000619U, {}},
      {"o._objFlags = -1", "o.hideFlags", "1560", "", 0xFFFFFFFFU, {}},
      {"o._objFlags = 0x618; o.hideFlags = 8", "o._objFlags", "8", "", 8, {}},
      // Read-only: the assignment never reaches the native object.
      {"o._objFlags = 0; o.isValid = false", "o.isValid", "true", "", 0, {}},
  };
  for (const auto& c : cases) {
    run("o._objFlags = 0; o.name = '';");
    log.clear();
    run(c.code);
    EXPECT_EQ(run(std::string("String(") + c.readBack + ")").toString(), c.scriptValue) << c.code;
    EXPECT_EQ(o->getName(), c.nativeName) << c.code;
    EXPECT_EQ(o->getObjFlags(), c.nativeFlags) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
  EXPECT_EQ(str("new jsb.QNObject(42).name"), "42");
  EXPECT_EQ(str("new jsb.QNObject(undefined).name"), "");
  EXPECT_EQ(str("new jsb.QNObject().name"), "");
  EXPECT_TRUE(run("new jsb.QNObject().isValid").toBoolean());
}

TEST_F(CoreModuleTest, QNObjectConstructionMethodsAndStatics) {
  struct Case {
    const char* code;
    const char* result;  // String(result)
    Lines log;
  };
  const Case cases[] = {
      {"new jsb.QNObject('a', 'b').name", "undefined",
       illegal("QNObject", "js_new_qn_QNObject")},
      {"new jsb.QNObject(true).name", "undefined",
       cat({failure("js_new_qn_QNObject__SWIG_0"), illegal("QNObject", "js_new_qn_QNObject")})},
      {"var d = new jsb.QNObject('x'); d.destruct(); d.name", "", {}},
      {"new jsb.QNObject('x').toString()", "", {}},
      {"new jsb.QNObject().toString(1)", "undefined",
       {"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 1, was expecting 0",
        "E/ [ERROR] Failed to invoke js_qn_QNObject_toString"}},
      {"jsb.QNObject.deferredDestroy(1)", "undefined",
       {"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 1, was expecting 0",
        "E/ [ERROR] Failed to invoke js_qn_QNObject_deferredDestroy_static"}},
      // A failed construction leaves an object without native object: members do nothing, quietly.
      {"var bad = new jsb.QNObject(1, 2); bad.name = 'x'; [bad.name, bad._destroy(), bad.isValid].join()", ",,",
       illegal("QNObject", "js_new_qn_QNObject")},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(run(c.code).toStringForce(), c.result) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
  // Two-step destruction.
  const size_t pending = qn::QNObject::getPendingDestroyCount();
  auto* o = static_cast<qn::QNObject*>(native("var q = new jsb.QNObject('q'); q"));
  ASSERT_NE(o, nullptr);
  log.clear();
  EXPECT_TRUE(run("q._destroy()").toBoolean());
  EXPECT_TRUE(run("q._destroy()").toBoolean());
  EXPECT_EQ(qn::QNObject::getPendingDestroyCount(), pending + 1);  // queued once
  EXPECT_TRUE(run("q.isValid").toBoolean());
  run("jsb.QNObject.deferredDestroy()");
  EXPECT_FALSE(run("q.isValid").toBoolean());
  EXPECT_EQ(o->getObjFlags() & qn::QNObject::DESTROYED, qn::QNObject::DESTROYED);
  EXPECT_TRUE(log.lines().empty());
  const uint32_t flags = o->getObjFlags();
  run("q._destroyImmediate()");
  EXPECT_EQ(log.count("5000"), 1U);
  EXPECT_EQ(o->getObjFlags(), flags);
  EXPECT_FALSE(run("q._destroy()").toBoolean());  // destroyed already: refused, reported
  EXPECT_EQ(log.count("5000"), 2U);
}

TEST_F(CoreModuleTest, OwnershipAfterCollection) {
  collectAll();
  // Shared holder: the value goes with its script object.
  se::Object* v = object("var v = new jsb.Vec3(1, 2, 3); v");
  ASSERT_NE(v, nullptr);
  auto* holder = static_cast<se::SharedPtrPrivateObject<qn::Vec3>*>(v->getPrivateObject());
  std::weak_ptr<qn::Vec3> weak = holder->getData();
  run("v = null;");
  collectAll();
  EXPECT_TRUE(weak.expired());

  // Intrusive holder: one reference, the script link set by the constructor and cleared by the holder.
  auto* o = static_cast<qn::QNObject*>(native("var o = new jsb.QNObject('o'); o"));
  ASSERT_NE(o, nullptr);
  qn::IntrusivePtr<qn::QNObject> keep(o);
  EXPECT_EQ(o->getRefCount(), 2U);
  se::Object* wrapper = o->getScriptObject();
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->getPrivateData(), o);
  EXPECT_TRUE(wrapper->getPrivateObject()->isIntrusivePtr());
  run("o = null;");
  collectAll();
  EXPECT_EQ(o->getScriptObject(), nullptr);
  EXPECT_EQ(o->getRefCount(), 1U);
  EXPECT_EQ(o->getName(), "o");

  // Queued for deferred destruction: the queue's reference outlives the wrapper.
  auto* q = static_cast<qn::QNObject*>(native("var q = new jsb.QNObject('q'); q._destroy(); q"));
  ASSERT_NE(q, nullptr);
  qn::IntrusivePtr<qn::QNObject> keepQ(q);
  run("q = null;");
  collectAll();
  EXPECT_EQ(q->getScriptObject(), nullptr);
  EXPECT_EQ(q->getRefCount(), 2U);  // ours and the queue's
  EXPECT_TRUE(q->isValid());
  qn::QNObject::deferredDestroy();
  EXPECT_EQ(q->getRefCount(), 1U);
  EXPECT_FALSE(q->isValid());
}

TEST_F(CoreModuleTest, ClassCheckRefusesOtherClassesWithoutTouchingMemory) {
  run("var v = new jsb.Vec3(1, 2, 3); var o = new jsb.QNObject('o'); var h = new jsb.JSBNativeDataHolder();");
  auto* vec = static_cast<qn::Vec3*>(native("v"));
  ASSERT_NE(vec, nullptr);
  log.clear();
  // A member applied to another class's object finds no native this: nothing runs, nothing logs.
  const char* foreign[] = {
      "jsb.QNObject.prototype.destruct.call(v)",
      "jsb.QNObject.prototype._destroy.call(h)",
      "Object.getOwnPropertyDescriptor(jsb.QNObject.prototype, 'name').set.call(v, 'x')",
      "Object.getOwnPropertyDescriptor(jsb.QNObject.prototype, '_objFlags').set.call(v, -1)",
      "Object.getOwnPropertyDescriptor(jsb.QNObject.prototype, 'name').get.call(h)",
      "jsb.JSBNativeDataHolder.prototype.destroy.call(o)",
      "jsb.JSBNativeDataHolder.prototype.destroy.call(jsb.JSBNativeDataHolder.prototype)",
      "jsb.QNObject.prototype.toString.call({})",
  };
  for (const char* code : foreign) EXPECT_TRUE(run(code).isUndefined()) << code;
  EXPECT_EQ(vec->x, 1);
  EXPECT_EQ(vec->y, 2);
  EXPECT_EQ(vec->z, 3);
  EXPECT_EQ(str("o.name"), "o");
  EXPECT_TRUE(log.lines().empty());
  // Given another class's object where its own is needed: refused.
  run("new jsb.JSBNativeDataHolder(o);");
  EXPECT_EQ(lines(), cat({failure("js_new_qn_JSBNativeDataHolder__SWIG_1"),
                          illegal("JSBNativeDataHolder", "js_new_qn_JSBNativeDataHolder")}));
}

// Memory it did not allocate is borrowed, never freed; an owned block is freed once.
TEST_F(CoreModuleTest, DataHolderBorrowsScriptMemoryAndFreesOnlyItsOwn) {
  auto* fromBuffer = static_cast<qn::JSBNativeDataHolder*>(
      native("var bytes = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]); var a = new jsb.JSBNativeDataHolder(bytes.subarray(2)); a"));
  ASSERT_NE(fromBuffer, nullptr);
  EXPECT_FALSE(fromBuffer->ownsData());
  ASSERT_EQ(fromBuffer->getSize(), 6U);
  EXPECT_EQ(fromBuffer->getData()[0], 3);
  // The buffer is kept alive by the holder even when script lets go of it.
  run("bytes = null;");
  collectAll();
  EXPECT_EQ(fromBuffer->getData()[5], 8);
  // A holder made from it reads the same bytes; destroying either frees nothing of the script's.
  auto* second = static_cast<qn::JSBNativeDataHolder*>(native("var b = new jsb.JSBNativeDataHolder(a); b"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getData(), fromBuffer->getData());
  run("a.destroy(); a.destroy();");
  EXPECT_EQ(fromBuffer->getData(), nullptr);
  EXPECT_EQ(second->getData()[0], 3);
  auto* color = static_cast<qn::Color*>(native("new jsb.Color(b)"));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->toUint32(), 0x06050403U);

  // An owned block shared by a borrowing holder: freed once, by the last one to let go.
  auto* block = static_cast<uint8_t*>(std::malloc(16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
  se::Object* owner = se::Object::createObjectWithClass(js_qn_JSBNativeDataHolder_class);
  owner->setPrivateObject(se::makeSharedHolder(new qn::JSBNativeDataHolder(block, 16)));
  engine->getGlobalObject()->setProperty("owner", se::Value(owner));
  auto* sharing = static_cast<qn::JSBNativeDataHolder*>(native("var s = new jsb.JSBNativeDataHolder(owner); s"));
  ASSERT_NE(sharing, nullptr);
  EXPECT_TRUE(sharing->ownsData());
  run("owner.destroy(); owner.destroy();");
  EXPECT_EQ(sharing->getData()[15], 15);  // still there: the sharing holder keeps it
  EXPECT_EQ(native("new jsb.Vec4(s)") != nullptr, true);
  run("s.destroy(); s.destroy(); owner = null; s = null; a = null; b = null;");
  collectAll();

  // Default holder: nothing to release.
  EXPECT_TRUE(run("var e = new jsb.JSBNativeDataHolder(); e.destroy(); e.destroy(); e instanceof jsb.JSBNativeDataHolder")
                  .toBoolean());
  log.clear();
  run("new jsb.JSBNativeDataHolder(1, 2); new jsb.JSBNativeDataHolder(5); e.destroy(1);");
  EXPECT_EQ(lines(), cat({illegal("JSBNativeDataHolder", "js_new_qn_JSBNativeDataHolder"),
                          failure("js_new_qn_JSBNativeDataHolder__SWIG_1"),
                          illegal("JSBNativeDataHolder", "js_new_qn_JSBNativeDataHolder"),
                          {"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 1, was expecting 0",
                           "E/ [ERROR] Failed to invoke js_qn_JSBNativeDataHolder_destroy"}}));
}

TEST_F(CoreModuleTest, ScriptCtorRunsAfterEveryConstruction) {
  run("var seen = []; jsb.Vec3.prototype._ctor = function(a) { seen.push(this instanceof jsb.Vec3 ? a : -1); };");
  run("new jsb.Vec3(4, 5, 6); new jsb.Vec3(1, 2);");
  EXPECT_EQ(str("seen.join()"), "4,1");
}

}  // namespace
