// The geometry script module driven from script in a fresh virtual machine per test: construction forms,
// field views into the shapes, the frustum's arrays and helpers against the native operations, the sphere's
// two tests, and splines (sampling, knot views that detach, ownership of new splines).
#include <cmath>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "geometry/Geometry.h"
#include "geometry/Ray.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace geometry_module_test {

using Lines = std::vector<std::string>;
using qn::Vec3;
using qn::geometry::Frustum;
using qn::geometry::Spline;
using qn::geometry::SplineMode;

// Each test runs script through the base's helpers and compares the result with native state and
// with the log. Script failures show up mainly as log lines, so a test empties the capture with
// lines() before the step it checks. Anything logged earlier would otherwise count against that
// step.
class GeometryModuleTest : public qn::test::HeldScriptTest {
 protected:
  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    log.clear();  // the core additions' start-up lines (no writable path for the local store)
  }
  // The generated and the manual registrations of both modules are added. The geometry tests
  // depend on hand-written parts too, such as underlyingData and the field tables, so the
  // generated callbacks alone would not cover them.
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_quarn_manual);
    engine->addRegisterCallback(register_all_geometry);
    engine->addRegisterCallback(register_all_geometry_manual);
  }
  // A result that is not a boolean records a failure and returns false, so undefined or a merely
  // truthy object cannot pass for a successful check. Expressions given here must therefore end in
  // a comparison or a logical result.
  bool truth(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isBoolean()) << code;
    return v.isBoolean() && v.toBoolean();
  }
  // The captured lines with source lines replaced by '#'; the capture is emptied.
  Lines lines() {
    // Reading also empties the capture, so a second call returns only what was logged in between.
    // Tests use a bare call to throw away earlier lines, and store the result when they need to
    // look at it more than once.
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  // A script Vec3 against a native point.
  void expectPoint(const std::string& code, const Vec3& want, const std::string& what) {
    // The value is kept in a global so the expression is evaluated once. Writing it into the three
    // reads below would repeat the call and compare components of different vectors. The reads use
    // f32, so kHelpers must have been run first.
    run("globalThis.__p = " + code);
    // The assertion leaves only this helper, not the calling test. It keeps the component reads
    // from running on something that has no vector bytes.
    ASSERT_TRUE(run("__p instanceof jsb.Vec3").toBoolean()) << what;
    EXPECT_NEAR(run("f32(__p)[0]").toDouble(), want.x, 1e-5) << what;
    EXPECT_NEAR(run("f32(__p)[1]").toDouble(), want.y, 1e-5) << what;
    EXPECT_NEAR(run("f32(__p)[2]").toDouble(), want.z, 1e-5) << what;
  }
};

// The lines a binding logs when an argument does not convert. For an overloaded binding the name
// is that of the form tried, such as js_new_qn_geometry_Frustum__SWIG_1, while invoke() names the
// binding without the suffix.
Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_geometry_auto: Line: #, Function: " + binding,
          "Error processing arguments"};
}
// The closing line of a call that was refused. If a form fails but a later form accepts the
// arguments, this line is absent, as when a sphere is tested against a plane.
Lines invoke(const std::string& binding) { return {"E/ [ERROR] Failed to invoke " + binding}; }
// Logged by the value conversion itself, so it comes before the failure() lines of the binding
// that asked for the conversion.
Lines converter(const std::string& message) {
  return {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native", message};
}
// A missing property is reported but does not refuse the call: the target field keeps its value
// and the conversion goes on. That is why no failure() or invoke() follows it in the expectations.
Lines missing(const std::string& property) {
  return {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: set_member_field",
          "Property '" + property + "' is not set"};
}
// Already contains the closing line for the constructor, so callers must not add invoke() after
// it.
Lines illegal(const std::string& scriptClass) {
  return {"[SE_ERROR]  (bindings/auto/jsb_geometry_auto, #): Illegal arguments for construction of " + scriptClass,
          "E/ [ERROR] Failed to invoke js_new_qn_geometry_" + scriptClass};
}
// For bindings with a single form, which can name the count they want. ShapeBase built without
// arguments gives "wrong number of arguments: 0, was expecting 1".
Lines count(const std::string& binding, int got, int expected) {
  return {"[SE_ERROR]  (bindings/auto/jsb_geometry_auto, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}
// For bindings with several forms, where no single expected count exists and the line ends after
// the number received.
Lines noForm(const std::string& binding, int got) {
  return {"[SE_ERROR]  (bindings/auto/jsb_geometry_auto, #): wrong number of arguments: " + std::to_string(got),
          "E/ [ERROR] Failed to invoke " + binding};
}
// Joins the parts in the order given. Whole logs are compared, so the order of the parts states
// the order of reporting.
Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Script helpers: a vector as "x,y,z" (math objects expose their numbers through underlyingData, as the
// script side's math classes read them), a write of one component, a shape's fields as text.
const char* const kHelpers = R"JS(
globalThis.f32 = function(v) { return new Float32Array(v.underlyingData()); };
globalThis.v3 = function(v) { if (v === null) return 'null'; var f = f32(v); return [f[0], f[1], f[2]].join(','); };
globalThis.setc = function(v, i, x) { f32(v)[i] = x; };
globalThis.fields = function(o) {
  if (o instanceof ns.AABB) return v3(o.center) + '|' + v3(o.halfExtents);
  if (o instanceof ns.Line) return v3(o.s) + '|' + v3(o.e);
  if (o instanceof ns.Plane) return v3(o.n) + '|' + o.d;
  if (o instanceof ns.Capsule) return [o.radius, o.halfHeight, o.axis, v3(o.center), v3(o.ellipseCenter0), v3(o.ellipseCenter1)].join('|');
  if (o instanceof ns.Sphere) return v3(o._center) + '|' + o._radius;
  if (o instanceof ns.Triangle) return v3(o.a) + '|' + v3(o.b) + '|' + v3(o.c);
  if (o instanceof ns.Ray) return v3(o.o) + '|' + v3(o.d);
  if (o instanceof ns.Spline) return o.getMode() + '|' + o.getKnots().map(v3).join(';');
  if (o instanceof ns.Frustum) return o.vertices.map(v3).join(';');
  return 'shape ' + o._type;
};
)JS";

TEST_F(GeometryModuleTest, RegistersTenClassesOnNsUnderShapeBase) {
  // String keys are listed in creation order, so this text pins the order of registration as well
  // as the set of classes: the base must come before the shapes that inherit from it.
  EXPECT_EQ(str("Object.getOwnPropertyNames(ns).filter(function(n) { return ns[n].__isJSB; }).join(',')"),
            "ShapeBase,AABB,Line,Plane,Frustum,Capsule,Sphere,Triangle,Ray,Spline");
  const struct {
    se::Class* cls;
    se::Object* proto;
    const char* name;
    const char* type;
  } globals[] = {
      {js_qn_geometry_ShapeBase_class, js_qn_geometry_ShapeBase_proto, "ShapeBase", typeid(qn::geometry::ShapeBase).name()},
      {js_qn_geometry_AABB_class, js_qn_geometry_AABB_proto, "AABB", typeid(qn::geometry::AABB).name()},
      {js_qn_geometry_Line_class, js_qn_geometry_Line_proto, "Line", typeid(qn::geometry::Line).name()},
      {js_qn_geometry_Plane_class, js_qn_geometry_Plane_proto, "Plane", typeid(qn::geometry::Plane).name()},
      {js_qn_geometry_Frustum_class, js_qn_geometry_Frustum_proto, "Frustum", typeid(qn::geometry::Frustum).name()},
      {js_qn_geometry_Capsule_class, js_qn_geometry_Capsule_proto, "Capsule", typeid(qn::geometry::Capsule).name()},
      {js_qn_geometry_Sphere_class, js_qn_geometry_Sphere_proto, "Sphere", typeid(qn::geometry::Sphere).name()},
      {js_qn_geometry_Triangle_class, js_qn_geometry_Triangle_proto, "Triangle", typeid(qn::geometry::Triangle).name()},
      {js_qn_geometry_Ray_class, js_qn_geometry_Ray_proto, "Ray", typeid(qn::geometry::Ray).name()},
      {js_qn_geometry_Spline_class, js_qn_geometry_Spline_proto, "Spline", typeid(qn::geometry::Spline).name()},
  };
  // A null class stops the test here, before its name and prototype are read through the pointer.
  for (const auto& g : globals) {
    ASSERT_NE(g.cls, nullptr) << g.name;
    EXPECT_EQ(g.cls->getName(), g.name);
    EXPECT_EQ(g.cls->getProto(), g.proto) << g.name;
    // The registry is keyed by the native type's name, so this checks that a native type leads
    // back to the same script class as the global does.
    EXPECT_EQ(se::JSBClassRegistry::find(g.type), g.cls) << g.name;
    // ShapeBase sits directly under Object.prototype, and the nine others directly under
    // ShapeBase.prototype. No shape inherits from another shape.
    const std::string parentCheck = std::string("Object.getPrototypeOf(ns.") + g.name + ".prototype) === " +
                                    (g.cls == js_qn_geometry_ShapeBase_class ? "Object.prototype" : "ns.ShapeBase.prototype");
    EXPECT_TRUE(truth(parentCheck)) << g.name;
  }
  // SetUp emptied the capture after start-up, so this covers the lookups above and not the
  // registration itself.
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(GeometryModuleTest, InstalledBindingsMatchTheConformanceTable) {
  // The path is built from the source directory macro, so the test does not depend on the
  // directory it is started in.
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_geometry_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are left out, so the table may be commented and
    // grouped freely. Only the order of its remaining lines matters.
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  Lines installed;
  // Bindings are gathered class by class in this order and keep their listed order within a class.
  // The table has to follow the same arrangement, because the two lists are compared element by
  // element.
  for (const char* cls : {"ShapeBase", "AABB", "Line", "Plane", "Frustum", "Capsule", "Sphere", "Triangle", "Ray", "Spline"}) {
    // The trailing space makes the prefix match a whole class name, so a longer name that starts
    // with "Line" would not be taken for Line.
    const std::string prefix = std::string(cls) + " ";
    for (const auto& l : qn::kit::installedBindings()) {
      if (l.compare(0, prefix.size(), prefix) == 0) installed.push_back(l);
    }
  }
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

TEST_F(GeometryModuleTest, ConstructorsTakeTheirFormsAndRefuseTheOthers) {
  run(kHelpers);
  // An empty log is an expectation too: the construction must then report nothing at all.
  struct Case {
    const char* expr;
    const char* fields;  // null: no native object
    Lines log;
  };
  // Some constructors accept a leading part of their numbers and default the rest: Line(1, 2)
  // gives the start 1,2,0 and the end 0,0,-1, and Triangle(1, 1, 1, 2) changes only the x of its
  // second corner. AABB refuses three numbers. Capsule(1, 2, 0) places its ellipse centres at plus
  // and minus the half height 2 along axis 0. The frustum made from one corner and no planes logs
  // thirteen conversions: six planes first, then the seven corners left.
  const Case cases[] = {
      {"new ns.ShapeBase(8)", "shape 8", {}},
      {"new ns.ShapeBase()", nullptr, count("js_new_qn_geometry_ShapeBase", 0, 1)},
      {"new ns.AABB()", "0,0,0|1,1,1", {}},
      {"new ns.AABB(1, 2, 3, 4, 5, 6)", "1,2,3|4,5,6", {}},
      {"new ns.AABB(1, 2, 3)", nullptr, illegal("AABB")},
      {"new ns.Line()", "0,0,0|0,0,-1", {}},
      {"new ns.Line(1, 2)", "1,2,0|0,0,-1", {}},
      {"new ns.Line(1, 2, 3, 4, 5, 6)", "1,2,3|4,5,6", {}},
      {"new ns.Line(1, 2, 3, 4, 5, 6, 7)", nullptr, illegal("Line")},
      {"new ns.Line('abc')", nullptr, cat({failure("js_new_qn_geometry_Line"), illegal("Line")})},
      {"new ns.Plane()", "0,1,0|0", {}},
      {"new ns.Plane(1, 0, 0, 2)", "1,0,0|2", {}},
      {"new ns.Plane(1, 0)", nullptr, illegal("Plane")},
      {"new ns.Capsule()", "0.5|0.5|1|0,0,0|0,0.5,0|0,-0.5,0", {}},
      {"new ns.Capsule(1, 2, 0)", "1|2|0|0,0,0|2,0,0|-2,0,0", {}},
      {"new ns.Capsule(1, 2, 2)", "1|2|2|0,0,0|0,0,2|0,0,-2", {}},
      {"new ns.Capsule(1, 2, 0, 4)", nullptr, illegal("Capsule")},
      {"new ns.Sphere()", "0,0,0|1", {}},
      {"new ns.Sphere(1, 2, 3)", "1,2,3|1", {}},
      {"new ns.Sphere(1, 2, 3, 4, 5)", nullptr, illegal("Sphere")},
      {"new ns.Triangle()", "0,0,0|1,0,0|0,1,0", {}},
      {"new ns.Triangle(1, 1, 1, 2)", "1,1,1|2,0,0|0,1,0", {}},
      {"new ns.Triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", nullptr, illegal("Triangle")},
      {"new ns.Ray()", "0,0,0|0,0,-1", {}},
      {"new ns.Ray(1, 2, 3, 0, 2, 0)", "1,2,3|0,2,0", {}},
      {"new ns.Ray(1, 2, 3, 4, 5, 6, 7)", nullptr, illegal("Ray")},
      {"new ns.Spline()", "2|", {}},
      {"new ns.Spline(0)", "0|", {}},
      {"new ns.Spline(1, [{x: 1, y: 2, z: 3}, new jsb.Vec3(4, 5, 6)])", "1|1,2,3;4,5,6", {}},
      {"new ns.Spline(1, 5)", nullptr,
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_new_qn_geometry_Spline__SWIG_0"), illegal("Spline")})},
      {"new ns.Spline(1, [], 3)", nullptr, illegal("Spline")},
      {"new ns.Frustum()", "0,0,0;0,0,0;0,0,0;0,0,0;0,0,0;0,0,0;0,0,0;0,0,0", {}},
      {"new ns.Frustum({vertices: [{x: 1, y: 2, z: 3}], planes: []})", "1,2,3;0,0,0;0,0,0;0,0,0;0,0,0;0,0,0;0,0,0;0,0,0",
       // The missing elements read as undefined: each plane and corner conversion refuses it.
       cat({converter("Convert parameter to Plane failed!"), converter("Convert parameter to Plane failed!"),
            converter("Convert parameter to Plane failed!"), converter("Convert parameter to Plane failed!"),
            converter("Convert parameter to Plane failed!"), converter("Convert parameter to Plane failed!"),
            converter("Convert parameter to Vec3 failed!"), converter("Convert parameter to Vec3 failed!"),
            converter("Convert parameter to Vec3 failed!"), converter("Convert parameter to Vec3 failed!"),
            converter("Convert parameter to Vec3 failed!"), converter("Convert parameter to Vec3 failed!"),
            converter("Convert parameter to Vec3 failed!")})},
      {"new ns.Frustum(5)", nullptr,
       cat({converter("Convert parameter to Frustum failed!"), failure("js_new_qn_geometry_Frustum__SWIG_1"),
            illegal("Frustum")})},
      {"new ns.Frustum(new ns.AABB())", nullptr,
       cat({converter("Convert parameter to Frustum failed!"), failure("js_new_qn_geometry_Frustum__SWIG_1"),
            illegal("Frustum")})},
      {"new ns.Frustum(1, 2)", nullptr, illegal("Frustum")},
  };
  // Discards whatever came before, so the first case is compared with its own lines only.
  lines();
  for (const auto& c : cases) {
    // The new object is stored in a global so that it is still reachable when its count and fields
    // are read below. A refused construction yields a null native pointer here.
    auto* shape = native<qn::geometry::ShapeBase>(std::string("globalThis.made = ") + c.expr);
    if (c.fields == nullptr) {
      EXPECT_EQ(shape, nullptr) << c.expr;
    } else {
      ASSERT_NE(shape, nullptr) << c.expr;
      // More than one reference would mean that native code still held the shape, which would then
      // outlive its script object.
      EXPECT_EQ(shape->getRefCount(), 1U) << c.expr << ": the script object holds the one reference";
      EXPECT_EQ(str("fields(made)"), c.fields) << c.expr;
    }
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // Each shape carries its type.
  EXPECT_EQ(str("[new ns.Ray(), new ns.Line(), new ns.Sphere(), new ns.AABB(), new ns.Plane(), new ns.Triangle(), "
                "new ns.Frustum(), new ns.Capsule(), new ns.Spline()].map(function(s) { return s._type; }).join(',')"),
            "1,2,4,8,32,64,128,512,1024");
}

// A field getter returns an object over the shape's own memory, so changes must be visible from
// both sides. The test goes through vectors, a quaternion, plain numbers and the lifetime of a
// view.
TEST_F(GeometryModuleTest, FieldViewsAreTheShapesOwnStorage) {
  run(kHelpers);
  auto* box = native<qn::geometry::AABB>("globalThis.box = new ns.AABB(1, 2, 3, 4, 5, 6); box");
  ASSERT_NE(box, nullptr);
  // The same view while it lives; it shows the field's current value and writes reach the shape.
  EXPECT_TRUE(truth("globalThis.c = box.center; c === box.center && c instanceof jsb.Vec3"));
  // The view c was taken before this write. Seeing the new numbers through it shows that the
  // getter did not hand out a copy.
  box->center = Vec3(7, 8, 9);
  EXPECT_EQ(str("v3(c)"), "7,8,9");
  run("setc(c, 1, 20)");
  EXPECT_EQ(box->center.y, 20.F);
  // Assigning a plain object with x alone changes x and reports the others.
  lines();
  // The assignment succeeds with the one component given. The other two keep the 5 and 6 from the
  // constructor, and each is reported as missing, y before z.
  run("box.halfExtents = {x: 11}");
  EXPECT_EQ(box->halfExtents.x, 11.F);
  EXPECT_EQ(box->halfExtents.y, 5.F);
  EXPECT_EQ(lines(), cat({missing("y"), missing("z")}));
  // A value that is not an object is refused and the field stays.
  run("box.center = 3");
  // The 7 and 9 come from the native write and the 20 from the script write, so the refused value
  // left all three components alone.
  EXPECT_EQ(str("v3(box.center)"), "7,20,9");
  EXPECT_EQ(lines(), cat({converter("Convert parameter to Vec3 failed!"), failure("js_qn_geometry_AABB_center_set"),
                          invoke("js_qn_geometry_AABB_center_set")}));
  // Rotation fields are "Quat" views; numbers write straight into the field.
  auto* capsule = native<qn::geometry::Capsule>("globalThis.cap = new ns.Capsule(1, 2, 0); cap");
  ASSERT_NE(capsule, nullptr);
  // Index 3 is the w of the quaternion. It is 1 for a new capsule because the default rotation is
  // the identity.
  EXPECT_TRUE(truth("cap.rotation instanceof jsb.Quat && f32(cap.rotation)[3] === 1 && cap.rotation === cap.rotation"));
  run("setc(cap.rotation, 1, 0.5); cap.halfHeight = 7; cap.axis = 2");
  EXPECT_EQ(capsule->rotation.y, 0.5F);
  EXPECT_EQ(capsule->halfHeight, 7.F);
  EXPECT_EQ(capsule->axis, 2);
  // The centres still hold what the constructor worked out for half height 2 along axis 0.
  // Recomputing them for half height 7 along axis 2 would have moved them to the z axis.
  EXPECT_EQ(str("v3(cap.ellipseCenter0) + '|' + v3(cap.ellipseCenter1)"), "2,0,0|-2,0,0") << "not recomputed";
  run("cap._type = 99");
  EXPECT_EQ(static_cast<int>(capsule->getType()), 99);

  // A view keeps its shape alive across a forced collection; the shape's storage is still read.
  run("globalThis.keep = new ns.Sphere(1, 2, 3, 4)._center; globalThis.planeD = new ns.Frustum().planes[2]");
  collectAll();
  EXPECT_EQ(str("setc(keep, 1, 5); v3(keep)"), "1,5,3");
  EXPECT_EQ(str("planeD.d = 6; String(planeD.d)"), "6");
  // Members run only on their own class: another class's receiver reads nothing.
  EXPECT_TRUE(truth("Object.getOwnPropertyDescriptor(ns.AABB.prototype, 'center').get.call(new ns.Sphere()) === undefined"));
  // The prototype wraps no native shape. Reading the getter there gives undefined and does not
  // stop the script.
  EXPECT_TRUE(truth("ns.AABB.prototype.center === undefined"));
}

// Corners are values stored inside the frustum, while planes are separate objects it points to.
// Assigning either array copies values into the existing places, so views and plane objects taken
// earlier remain attached.
TEST_F(GeometryModuleTest, FrustumArraysGoBothWays) {
  run(kHelpers);
  auto* f = native<Frustum>("globalThis.f = new ns.Frustum(); f");
  ASSERT_NE(f, nullptr);
  // Corners: views in, eight points out.
  EXPECT_TRUE(truth("globalThis.vs = f.vertices; vs.length === 8 && vs[3] === f.vertices[3]"));
  // Written natively after vs was read: the array elements are views of the corners, not a
  // snapshot.
  f->vertices[3] = Vec3(1, 2, 3);
  EXPECT_EQ(str("v3(vs[3])"), "1,2,3");
  lines();
  run("f.vertices = []");
  EXPECT_EQ(f->vertices[3], Vec3(1, 2, 3)) << "an empty array leaves the corners";
  // Eight absent elements at two lines each make sixteen. There are no closing refusal lines,
  // because an array of any length is accepted and only its elements fail.
  EXPECT_EQ(lines().size(), 8U * 2) << "each missing element is reported by the vector conversion";
  // Corner i becomes (i, -i, 2i), so each corner is different and a shifted or swapped element
  // would show. Corner 7 is (7, -7, 14), which is checked again after the refused assignment.
  run("f.vertices = [0,1,2,3,4,5,6,7].map(function(i) { return {x: i, y: -i, z: 2 * i}; })");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f->vertices[i], Vec3(i, -i, 2 * i)) << i;
  // Planes: the frustum's own objects, shared.
  EXPECT_TRUE(truth("globalThis.ps = f.planes; ps.length === 6 && ps[1] === f.planes[1] && ps[1] instanceof ns.Plane"));
  // Written through the array read earlier and then checked on the native side, so the script
  // plane and the frustum's plane are one object.
  run("ps[1].d = 4.5");
  EXPECT_EQ(f->planes[1]->d, 4.5F);
  f->planes[2]->n = Vec3(0, 0, 1);
  EXPECT_EQ(str("v3(f.planes[2].n)"), "0,0,1");
  // Remembered before the assignment so that the next checks can tell copying values into the
  // plane from replacing the plane object.
  qn::geometry::Plane* own0 = f->planes[0].get();
  // A wrapped plane and a plain object are mixed on purpose: both forms must convert. The list is
  // shorter than six, and what is logged for the absent planes is discarded further down.
  run("f.planes = [new ns.Plane(1, 0, 0, 7), {n: {x: 0, y: -1, z: 0}, d: 8}]");
  EXPECT_EQ(f->planes[0].get(), own0) << "the frustum keeps its plane objects";
  EXPECT_EQ(f->planes[0]->n, Vec3(1, 0, 0));
  EXPECT_EQ(f->planes[0]->d, 7.F);
  EXPECT_EQ(f->planes[1]->n, Vec3(0, -1, 0));
  EXPECT_EQ(f->planes[1]->d, 8.F);
  // A value that is not an object is refused, the frustum unchanged.
  lines();
  // Both refusals are expected from one run, so a refused setter does not throw: the second
  // assignment is still reached. Neither logs a converter line, since the value fails before any
  // element is converted.
  run("f.vertices = 5; f.planes = 'x'");
  EXPECT_EQ(f->vertices[7], Vec3(7, -7, 14));
  EXPECT_EQ(lines(), cat({failure("js_qn_geometry_Frustum_vertices_set"), invoke("js_qn_geometry_Frustum_vertices_set"),
                          failure("js_qn_geometry_Frustum_planes_set"), invoke("js_qn_geometry_Frustum_planes_set")}));
  // A frustum made from another has planes of its own.
  auto* copy = native<Frustum>("globalThis.g = new ns.Frustum(f); g.planes[0].d = 100; g");
  ASSERT_NE(copy, nullptr);
  // Copying the pointers would have made both frustums share planes, and the 100 written through g
  // would then show up in f instead of the 7.
  EXPECT_NE(copy->planes[0].get(), f->planes[0].get());
  EXPECT_EQ(f->planes[0]->d, 7.F);
  EXPECT_EQ(copy->vertices[5], f->vertices[5]);
}

TEST_F(GeometryModuleTest, FrustumHelpersWriteIntoTheirTargetLikeTheNativeOperations) {
  // The quaternion is a turn of 45 degrees about y, since 0.3826834 and 0.9238795 are the sine and
  // cosine of 22.5 degrees. With the translation added, a helper that ignored the matrix could not
  // produce the expected corners.
  qn::Mat4 transform;
  qn::Mat4::fromRTS(qn::Quaternion(0, 0.3826834F, 0, 0.9238795F), Vec3(1, 2, 3), Vec3(1, 1, 1), &transform);
  // The matrix reaches script as sixteen decimal numbers in storage order. std::to_string keeps
  // six decimals, so the script side works with slightly rounded values and the comparisons below
  // allow 1e-4.
  run("globalThis.m = new jsb.Mat4(" + [&] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i ? "," : "") + std::to_string(transform.m[i]);
    return s;
  }() + ")");
  // The expected frustums come from the native operations, called with the same numbers that
  // appear in the script cases.
  Frustum persp;
  Frustum::createPerspective(&persp, 1.0F, 1.5F, 0.5F, 50.F, transform);
  Frustum ortho;
  Frustum::createOrthographic(&ortho, 8.F, 6.F, 1.F, 20.F, transform);
  struct Case {
    const char* code;
    const Frustum* expected;
  };
  // Three ways to name the target: first argument of the static helper, the receiver itself with
  // five arguments, and first argument of the member with six. In the last one the receiver only
  // carries the call, and the result goes into t.
  const Case cases[] = {
      {"var t = new ns.Frustum(); ns.Frustum.createPerspective(t, 1.0, 1.5, 0.5, 50, m); t", &persp},
      {"var t = new ns.Frustum(); t.createOrthographic(8, 6, 1, 20, m); t", &ortho},
      {"var t = new ns.Frustum(); globalThis.other = new ns.Frustum(); other.createOrthographic(t, 8, 6, 1, 20, m); t",
       &ortho},
  };
  for (const auto& c : cases) {
    auto* got = native<Frustum>(c.code);
    ASSERT_NE(got, nullptr) << c.code;
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(got->vertices[i].x, c.expected->vertices[i].x, 1e-4) << c.code << " corner " << i;
      EXPECT_NEAR(got->vertices[i].y, c.expected->vertices[i].y, 1e-4) << c.code << " corner " << i;
      EXPECT_NEAR(got->vertices[i].z, c.expected->vertices[i].z, 1e-4) << c.code << " corner " << i;
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(got->planes[i]->d, c.expected->planes[i]->d, 1e-4) << c.code << " plane " << i;
      EXPECT_NEAR(got->planes[i]->n.x, c.expected->planes[i]->n.x, 1e-4) << c.code << " plane " << i;
      EXPECT_NEAR(got->planes[i]->n.z, c.expected->planes[i]->n.z, 1e-4) << c.code << " plane " << i;
    }
  }
  // A new frustum has all corners at the origin, so any write to the receiver would show here.
  EXPECT_EQ(native<Frustum>("other")->vertices[0], Vec3(0, 0, 0)) << "the frustum called on is left alone";
  // A target that wraps no frustum fails as a conversion and nothing is written.
  lines();
  // A target must be a real frustum object. A plain object is refused here although intersect()
  // accepts one as input, because results written into a converted temporary would be lost to the
  // script.
  const struct {
    const char* target;
  } refused[] = {{"null"}, {"undefined"}, {"{}"}, {"new ns.AABB()"}};
  for (const auto& r : refused) {
    run(std::string("ns.Frustum.createPerspective(") + r.target + ", 1, 1, 1, 10, m)");
    EXPECT_EQ(lines(), cat({failure("js_qn_geometry_Frustum_createPerspective_static"),
                            invoke("js_qn_geometry_Frustum_createPerspective_static")}))
        << r.target;
    // The member form with six arguments takes the target first. The failure names that form,
    // while the closing line names the overloaded binding.
    run(std::string("other.createOrthographic(") + r.target + ", 1, 1, 1, 10, m)");
    EXPECT_EQ(lines(), cat({failure("js_qn_geometry_Frustum_createOrthographic__SWIG_0"),
                            invoke("js_qn_geometry_Frustum_createOrthographic")}))
        << r.target;
  }
  EXPECT_EQ(native<Frustum>("other")->vertices[0], Vec3(0, 0, 0));
  // Counts, and a transform that is not a matrix.
  run("ns.Frustum.createPerspective(other, 1, 1, 1, 10)");
  // Five arguments are one short of the static helper's six, so the count is refused before any
  // conversion is tried and no converter line appears.
  EXPECT_EQ(lines(), count("js_qn_geometry_Frustum_createPerspective_static", 5, 6));
  run("ns.Frustum.createPerspective(other, 1, 1, 1, 10, 7)");
  EXPECT_EQ(lines(), cat({converter("Convert parameter to Matrix4 failed!"),
                          failure("js_qn_geometry_Frustum_createPerspective_static"),
                          invoke("js_qn_geometry_Frustum_createPerspective_static")}));
  run("other.createOrthographic(1, 1, 1)");
  // The member helper has forms for five and six arguments. Three fit neither, so the line states
  // no expected number.
  EXPECT_EQ(lines(), noForm("js_qn_geometry_Frustum_createOrthographic", 3));
}

TEST_F(GeometryModuleTest, SphereIntersectTakesAFrustumOrAPlane) {
  // The box is 10 wide and 10 high with depths from 1 to 10 along negative z, so its sides stand
  // at x and y of plus and minus 5. The spheres below are placed relative to those sides.
  run("globalThis.f = new ns.Frustum(); f.createOrthographic(10, 10, 1, 10, new jsb.Mat4())");
  struct Case {
    const char* code;
    // Held as text because the two forms answer differently, with a boolean for a frustum and a
    // number for a plane. The text also keeps 0 apart from false and from undefined.
    const char* result;
    Lines log;
  };
  // The sphere at x 5.5 with radius 1 reaches in to 4.5, inside the side at 5, so it still
  // intersects; the one at 20 does not. Against the plane y = 0 a radius of 1 gives -1 at y -3
  // (wholly behind), 0 at y 3 (wholly in front) and 1 at y 0.5 (crossing). The frustum form is
  // tried first, so a plane argument logs that failed attempt even though the call then succeeds.
  const Case cases[] = {
      {"new ns.Sphere(0, 0, -5, 1).intersect(f)", "true", {}},
      {"new ns.Sphere(20, 0, -5, 1).intersect(f)", "false", {}},
      {"new ns.Sphere(5.5, 0, -5, 1).intersect(f)", "true", {}},
      {"new ns.Sphere(0, 0, -5, 1).intersect({vertices: f.vertices, planes: f.planes})", "true", {}},
      // An empty plain object is a default frustum (all planes y >= 0).
      {"new ns.Sphere(0, 3, 0, 1).intersect({})", "true", cat({missing("planes"), missing("vertices")})},
      {"new ns.Sphere(0, -3, 0, 1).intersect({})", "false", cat({missing("planes"), missing("vertices")})},
      {"new ns.Sphere(0, -3, 0, 1).intersect(new ns.Plane(0, 1, 0, 0))", "-1",
       cat({converter("Convert parameter to Frustum failed!"), failure("js_qn_geometry_Sphere_intersect__SWIG_0")})},
      {"new ns.Sphere(0, 3, 0, 1).intersect(new ns.Plane(0, 1, 0, 0))", "0",
       cat({converter("Convert parameter to Frustum failed!"), failure("js_qn_geometry_Sphere_intersect__SWIG_0")})},
      {"new ns.Sphere(0, 0.5, 0, 1).intersect(new ns.Plane(0, 1, 0, 0))", "1",
       cat({converter("Convert parameter to Frustum failed!"), failure("js_qn_geometry_Sphere_intersect__SWIG_0")})},
      {"new ns.Sphere().intersect(4)", "undefined",
       cat({converter("Convert parameter to Frustum failed!"), failure("js_qn_geometry_Sphere_intersect__SWIG_0"),
            converter("Convert parameter to Plane failed!"), failure("js_qn_geometry_Sphere_intersect__SWIG_1"),
            invoke("js_qn_geometry_Sphere_intersect")})},  // the count was right: no count line
      {"new ns.Sphere().intersect(f, f)", "undefined", noForm("js_qn_geometry_Sphere_intersect", 2)},
      {"ns.Sphere.prototype.intersect.call(new ns.AABB(), f)", "undefined", {}},
  };
  // Drops anything logged while the frustum was built.
  lines();
  for (const auto& c : cases) {
    EXPECT_EQ(str(std::string("String(") + c.code + ")"), c.result) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
}

TEST_F(GeometryModuleTest, SplinesSampleLikeTheNativeSpline) {
  run(kHelpers);
  // The knots vary in all three components, so a swapped or dropped component changes the sampled
  // points.
  const std::vector<Vec3> knots{{0, 0, 0}, {2, 1, 0}, {4, 0, 3}, {6, 2, 1}, {8, 0, 0}};
  struct Case {
    int mode;
    size_t knots;
  };
  // The Bezier mode, 1, gets four knots because it takes only multiples of four. The lists of two
  // knots and one knot check that script and native agree on short splines as well.
  const Case cases[] = {{0, 5}, {1, 4}, {2, 5}, {2, 2}, {0, 1}};
  for (const auto& c : cases) {
    std::vector<Vec3> used(knots.begin(), knots.begin() + static_cast<long>(c.knots));
    // This spline is the reference: it is built from the same mode and knots as the script one,
    // and each script sample is compared with its answer for the same arguments.
    Spline spline(static_cast<SplineMode>(c.mode), used);
    std::string list;
    for (const auto& k : used) list += (list.empty() ? "" : ",") + std::string("{x:") + std::to_string(k.x) +
                                       ",y:" + std::to_string(k.y) + ",z:" + std::to_string(k.z) + "}";
    run("globalThis.sp = new ns.Spline(" + std::to_string(c.mode) + ", [" + list + "])");
    const std::string what = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.knots) + " knots";
    // Both ends of the range are included, where choosing the segment is an edge case.
    for (float t : {0.F, 0.3F, 0.5F, 0.77F, 1.F}) {
      expectPoint("sp.getPoint(" + std::to_string(t) + ")", spline.getPoint(t), what + " t " + std::to_string(t));
    }
    expectPoint("sp.getPoint(0.25, 1)", spline.getPoint(0.25F, 1), what + " segment 1");
    // Seven points from segment 0 only, while getPoints(7) below spreads its seven over the whole
    // spline. Both forms are compared so that a lost segment argument would show.
    const std::vector<Vec3> points = spline.getPoints(7, 0);
    EXPECT_EQ(run("sp.getPoints(7, 0).length").toInt32(), 7) << what;
    expectPoint("sp.getPoints(7, 0)[5]", points[5], what + " point 5 of segment 0");
    expectPoint("sp.getPoints(7)[4]", spline.getPoints(7)[4], what + " point 4");
  }
  // The edge cases named for the linear mode and the Bezier mode.
  run("globalThis.lin = new ns.Spline(0, [{x: 0, y: 0, z: 0}, {x: 2, y: 0, z: 0}, {x: 4, y: 0, z: 0}])");
  // Three knots make two equal segments, so 0.5 falls exactly on the middle knot at x 2 and 1 on
  // the last at x 4. Asking for no points gives an empty array, not null.
  EXPECT_EQ(str("v3(lin.getPoint(0.5)) + '|' + v3(lin.getPoint(1)) + '|' + lin.getPoints(0).length"), "2,0,0|4,0,0|0");
  lines();
  // Five knots do not make a Bezier list, so the answer is the zero vector. The knots are all
  // 1,1,1, which means zero cannot be the result of interpolation.
  EXPECT_EQ(str("v3(new ns.Spline(1, [{x:1,y:1,z:1},{x:1,y:1,z:1},{x:1,y:1,z:1},{x:1,y:1,z:1},{x:1,y:1,z:1}]).getPoint(0.5))"),
            "0,0,0");
  // Stored, because the size and the text are both checked and a second lines() call would return
  // nothing.
  const Lines bezier = lines();
  ASSERT_EQ(bezier.size(), 1U);
  EXPECT_NE(bezier[0].find("Spline error: less than 4 knots or not a multiple of 4."), std::string::npos) << bezier[0];
  // Every point is a new vector of its own, whichever form converted the arguments (integers, or numbers
  // and text through the general conversions): writes stay in it, and it outlives a collection.
  run("globalThis.pts = [lin.getPoints(4), lin.getPoints('4'), lin.getPoints(4, 1), lin.getPoints(4.0, '1')]");
  EXPECT_TRUE(truth("var j = function(p) { return p.map(v3).join(';'); }; "
                    "pts[0].length === 4 && j(pts[0]) === j(pts[1]) && j(pts[2]) === j(pts[3])"));
  {
    // This local has the same name as the fixture's native<>() helper and hides it, so it is kept
    // in a block of its own.
    const Spline native(SplineMode::LINEAR, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
    expectPoint("pts[0][1]", native.getPoints(4)[1], "getPoints(4)");
    expectPoint("pts[2][2]", native.getPoints(4, 1)[2], "getPoints(4, 1)");
  }
  EXPECT_TRUE(truth("pts.every(function(p) { return p.every(function(v) { return v instanceof jsb.Vec3; }); }) && "
                    "pts[0][1] !== pts[1][1] && lin.getPoints(4)[1] !== pts[0][1]"));
  // Only the first array's first vector is changed. The same point from the text form and from a
  // fresh call must stay at 0, which rules out storage shared between results.
  run("setc(pts[0][0], 0, 42)");
  collectAll();
  EXPECT_EQ(str("v3(pts[0][0]) + '|' + v3(pts[1][0]) + '|' + v3(lin.getPoints(4)[0])"), "42,0,0|0,0,0|0,0,0");
  // Another class's receiver gets nothing.
  EXPECT_TRUE(truth("ns.Spline.prototype.getPoints.call(new ns.Sphere(), 4) === undefined"));
  // Counts: getPoint and getPoints take one or two.
  run("lin.getPoint(); lin.getPoints(1, 2, 3)");
  // Both calls are made in one run, so the first refusal does not stop the script from reaching
  // the second.
  EXPECT_EQ(lines(), cat({noForm("js_qn_geometry_Spline_getPoint", 0), noForm("js_qn_geometry_Spline_getPoints", 3)}));
}

TEST_F(GeometryModuleTest, SplinePointCountsAreBounded) {
  run("globalThis.lin = new ns.Spline(0, [{x: 0, y: 0, z: 0}, {x: 2, y: 0, z: 0}])");
  lines();
  // Integers take the direct form, the others the general conversions; past the bound both end the call with
  // the same line and no result (never aborting, never running for minutes).
  const struct {
    // The count as written in script. The second member is the number the error line prints after
    // conversion to an integer, so 65537.5 is reported as 65537.
    const char* args;
    const char* asked;
  } over[] = {{"4294967295, 0", "4294967295"}, {"4294967295", "4294967295"}, {"1e8", "100000000"},
              {"'65537'", "65537"}, {"65537.5, 0", "65537"}};
  for (const auto& c : over) {
    // The assertions in the loop have no message of their own, so the trace tells which arguments
    // failed.
    SCOPED_TRACE(c.args);
    EXPECT_TRUE(truth(std::string("lin.getPoints(") + c.args + ") === undefined"));
    // The native exception is caught at the binding and becomes a log line, followed by the usual
    // closing line. The script goes on with undefined, which is why the comparison above can still
    // give true.
    EXPECT_EQ(lines(), Lines({std::string("E/ [ERROR] Native exception in js_qn_geometry_Spline_getPoints: a spline "
                                          "gives at most 65536 points, ") +
                                  c.asked + " asked",
                              "E/ [ERROR] Failed to invoke js_qn_geometry_Spline_getPoints"}));
  }
  // The bound itself is served, through both forms.
  EXPECT_TRUE(truth("var p = lin.getPoints(65536); p.length === 65536 && p[65535] instanceof jsb.Vec3"));
  // The limit is inclusive: 65536 is served while 65537 is refused above. The empty log afterwards
  // shows that neither form warns at the limit.
  EXPECT_TRUE(truth("lin.getPoints('65536', '0').length === 65536"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(GeometryModuleTest, SplineKnotsCopiesViewsAndTheirDetaching) {
  run(kHelpers);
  auto* spline =
      native<Spline>("globalThis.sp = new ns.Spline(0, [{x: 0, y: 0, z: 0}, {x: 2, y: 0, z: 0}, {x: 4, y: 0, z: 0}]); sp");
  ASSERT_NE(spline, nullptr);
  // getKnots hands out copies; getKnot a view of the knot itself.
  run("setc(sp.getKnots()[0], 0, 99)");
  EXPECT_EQ(spline->getKnot(0).x, 0.F);
  run("globalThis.k1 = sp.getKnot(1); setc(k1, 1, 5)");
  // The script wrote index 1 of the view's bytes, which is the y of knot 1 in the spline itself.
  EXPECT_EQ(spline->getKnot(1).y, 5.F);
  EXPECT_TRUE(truth("sp.getKnot(1) === k1"));
  // setKnot writes in place: the view and a buffer over it show it.
  run("globalThis.kb = f32(k1); sp.setKnot(1, {x: 3, y: 6, z: 0})");
  EXPECT_EQ(str("v3(k1) + '|' + Array.from(kb).join()"), "3,6,0|3,6,0");
  // Every change of the list detaches the views: they keep their last value and no longer write through.
  // A script buffer over a view's old bytes is detached with it (empty, writes go nowhere), while a buffer
  // made from the detached view maps the view's own copy.
  struct Change {
    const char* code;
    // The number of knots after the change. The cases run one after another on the same spline, so
    // each count builds on the one before.
    size_t count;
  };
  // Starting from three knots, the counts go 4, 5, 4 and then stay at 4, since replacing the list
  // with an equal one must detach the views as well. clearKnots has to be last because each round
  // begins by taking a view of knot 0. The mode stays at 2 afterwards, which later expectations
  // rely on.
  const Change changes[] = {
      {"sp.addKnot({x: 8, y: 0, z: 0})", 4},
      {"sp.insertKnot(1, {x: 1, y: 0, z: 0})", 5},
      {"sp.removeKnot(0)", 4},
      {"sp.setKnots(sp.getKnots())", 4},
      {"sp.setModeAndKnots(2, sp.getKnots())", 4},
      {"ns.Spline.copy(sp, ns.Spline.create(2, sp.getKnots()))", 4},
      {"sp.clearKnots()", 0},
  };
  for (const auto& c : changes) {
    // Three things are saved before the change: the view, its numbers as text, and a script array
    // over its current bytes. The checks after it compare against these.
    run("globalThis.view = sp.getKnot(0); globalThis.before = v3(view); globalThis.old = f32(view)");
    // A length of 3 beforehand is what gives the later length of 0 its meaning.
    ASSERT_TRUE(truth("view !== null && old.length === 3")) << c.code;
    run(c.code);
    EXPECT_EQ(spline->getKnotCount(), c.count) << c.code;
    // A detached buffer reports no bytes, and reading an element of an array over it gives
    // undefined.
    EXPECT_EQ(str("old.length + '|' + old.buffer.byteLength + '|' + old[0]"), "0|0|undefined") << c.code;
    // The number appears in none of the knots, so finding it in one would prove that the stale
    // array still pointed into the list.
    run("old[2] = 4321");
    for (uint32_t i = 0; i < spline->getKnotCount(); ++i) EXPECT_NE(spline->getKnot(i).z, 4321.F) << c.code;
    // A fresh array over the view has its three floats again, taken from the copy the view made
    // when it was detached.
    EXPECT_EQ(str("f32(view).length + '|' + v3(view)"), str("'3|' + before")) << c.code;
    run("setc(view, 2, 1234)");
    // The expected text is the old one with its third component replaced, so the write landed in
    // the view and left x and y alone.
    EXPECT_EQ(str("v3(view)"), str("before.split(',').slice(0, 2).concat(['1234']).join(',')")) << c.code;
    for (uint32_t i = 0; i < spline->getKnotCount(); ++i) EXPECT_NE(spline->getKnot(i).z, 1234.F) << c.code;
    // After clearKnots there is no knot 0 to compare with the old view, so that case is left out.
    if (c.count > 0) EXPECT_TRUE(truth("sp.getKnot(0) !== view")) << c.code << ": a new view for the new list";
  }
  // Past the last knot: removeKnot and setKnot change nothing, getKnot gives null; insertKnot appends.
  run("sp.setKnots([{x: 0, y: 0, z: 0}, {x: 2, y: 0, z: 0}, {x: 4, y: 0, z: 0}])");
  lines();
  // The index 4294967295 is the largest 32-bit value. It must be treated as past the end and not
  // wrap round to a real knot.
  EXPECT_EQ(str("sp.removeKnot(3); sp.setKnot(7, {x: 9, y: 9, z: 9}); String(sp.getKnot(3)) + '|' + "
                "String(sp.getKnot(4294967295)) + '|' + fields(sp)"),
            "null|null|2|0,0,0;2,0,0;4,0,0");
  const Lines reported = lines();
  // Two reports of two lines each, a header and then the message, so the texts are at positions 1
  // and 3. The out-of-range getKnot calls add nothing.
  ASSERT_EQ(reported.size(), 4U) << "the engine reports the two refused indices";
  EXPECT_NE(reported[1].find("removeKnot: index 3 out of range"), std::string::npos) << reported[1];
  EXPECT_NE(reported[3].find("setKnot: index 7 out of range"), std::string::npos) << reported[3];
  EXPECT_EQ(str("sp.insertKnot(99, {x: 6, y: 0, z: 0}); fields(sp)"), "2|0,0,0;2,0,0;4,0,0;6,0,0");
  // Mode and count are joined as text: "14" is mode 1 with four knots, so changing the mode left
  // the list as it was.
  EXPECT_EQ(str("sp.setMode(1); String(sp.getMode()) + sp.getKnotCount()"), "14");
  run("sp.getKnot()");
  EXPECT_EQ(lines(), noForm("js_qn_geometry_Spline_getKnot", 0));
}

TEST_F(GeometryModuleTest, NewSplinesBelongToTheirScriptObjects) {
  run(kHelpers);
  auto* made = native<Spline>("globalThis.a = ns.Spline.create(0); a");
  ASSERT_NE(made, nullptr);
  // The script object holds the only reference to the spline that create() made, so it is freed
  // along with that object.
  EXPECT_EQ(made->getRefCount(), 1U);
  // Mode 0, an empty knot list and then true, which is why two separators stand side by side.
  EXPECT_EQ(str("fields(a) + '|' + (a instanceof ns.Spline)"), "0||true");
  auto* withKnots = native<Spline>("globalThis.b = ns.Spline.create(1, [{x: 1, y: 2, z: 3}]); b");
  ASSERT_NE(withKnots, nullptr);
  EXPECT_EQ(withKnots->getKnotCount(), 1U);
  // clone: a wrapped spline or a plain {_mode, _knots}; each result is a new spline of its own.
  auto* cloned = native<Spline>("globalThis.c = ns.Spline.clone(b); c");
  ASSERT_NE(cloned, nullptr);
  // A different native object, not the source wrapped a second time.
  EXPECT_NE(cloned, withKnots);
  EXPECT_EQ(cloned->getRefCount(), 1U);
  EXPECT_EQ(str("fields(c) + '/' + fields(ns.Spline.clone({_mode: 0, _knots: [{x: 5, y: 5, z: 5}]}))"), "1|1,2,3/0|5,5,5");
  // copy answers with its target's own object.
  EXPECT_TRUE(truth("ns.Spline.copy(a, b) === a && fields(a) === '1|1,2,3'"));
  // Refused: a clone of a non-object, a copy into something that is not a spline.
  lines();
  EXPECT_EQ(str("String(ns.Spline.clone(5))"), "undefined");
  // The source of a clone is an ordinary input value, so its conversion reports first. The copy
  // targets below must already be splines and fail without that line.
  EXPECT_EQ(lines(), cat({converter("Convert parameter to Spline failed!"), failure("js_qn_geometry_Spline_clone_static"),
                          invoke("js_qn_geometry_Spline_clone_static")}));
  // The source b is valid each time, so the refusal comes from the target. A plain object is no
  // target, although clone() accepts one as a source.
  for (const char* target : {"null", "{}", "new ns.Sphere()"}) {
    EXPECT_EQ(str(std::string("String(ns.Spline.copy(") + target + ", b))"), "undefined") << target;
    EXPECT_EQ(lines(), cat({failure("js_qn_geometry_Spline_copy_static"), invoke("js_qn_geometry_Spline_copy_static")}))
        << target;
  }
  run("ns.Spline.create(0, 5)");
  // The list conversion warns about the 5, then the form that takes knots fails and the call
  // closes. No count line appears, since two arguments are a valid number.
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_geometry_Spline_create_static__SWIG_0"),
                          invoke("js_qn_geometry_Spline_create_static")}));
  // After a forced collection a kept spline is whole; a knot view keeps its spline.
  run("globalThis.knot = ns.Spline.create(0, [{x: 4, y: 5, z: 6}]).getKnot(0)");
  collectAll();
  // The spline behind this knot was never stored in a variable. Only the view can have kept it
  // through the collection.
  EXPECT_EQ(str("setc(knot, 0, 7); v3(knot)"), "7,5,6");
  EXPECT_EQ(str("fields(c)"), "1|1,2,3");
}

// The hand-written additions: each shape's bytes as an ArrayBuffer, and the table of its fields' places.
TEST_F(GeometryModuleTest, ShapesMapTheirOwnBytesByTheFieldTables) {
  // The tables name the native layout.
  qn::geometry::Capsule capsule;
  qn::geometry::Sphere sphere;
  qn::geometry::AABB box;
  qn::geometry::Triangle triangle;
  qn::geometry::Line line;
  qn::geometry::Ray ray;
  qn::geometry::Plane plane;
  // The offset is measured on a real object as a distance in bytes from its start, so it includes
  // whatever the base class puts before the shape's own fields.
  auto at = [](const void* base, const void* field) {
    return std::to_string(static_cast<const char*>(field) - static_cast<const char*>(base));
  };
  struct Layout {
    const char* cls;
    std::string expected;  // name:offset:size in table order
    size_t bytes;
  };
  // The sizes are in bytes: 12 for a vector of three floats, 4 for a single number and 16 for a
  // quaternion. Only the offsets and total sizes are taken from the compiled types.
  const Layout layouts[] = {
      {"Line", "s:" + at(&line, &line.s) + ":12,e:" + at(&line, &line.e) + ":12", sizeof(line)},
      {"Plane", "n:" + at(&plane, &plane.n) + ":12,d:" + at(&plane, &plane.d) + ":4", sizeof(plane)},
      {"Ray", "o:" + at(&ray, &ray.o) + ":12,d:" + at(&ray, &ray.d) + ":12", sizeof(ray)},
      {"Triangle", "a:" + at(&triangle, &triangle.a) + ":12,b:" + at(&triangle, &triangle.b) + ":12,c:" + at(&triangle, &triangle.c) + ":12",
       sizeof(triangle)},
      {"Sphere", "_center:" + at(&sphere, &sphere._center) + ":12,_radius:" + at(&sphere, &sphere._radius) + ":4", sizeof(sphere)},
      {"AABB", "center:" + at(&box, &box.center) + ":12,halfExtents:" + at(&box, &box.halfExtents) + ":12", sizeof(box)},
      {"Capsule",
       "radius:" + at(&capsule, &capsule.radius) + ":4,halfHeight:" + at(&capsule, &capsule.halfHeight) + ":4,axis:" +
           at(&capsule, &capsule.axis) + ":4,center:" + at(&capsule, &capsule.center) + ":12,rotation:" +
           at(&capsule, &capsule.rotation) + ":16,ellipseCenter0:" + at(&capsule, &capsule.ellipseCenter0) +
           ":12,ellipseCenter1:" + at(&capsule, &capsule.ellipseCenter1) + ":12",
       sizeof(capsule)},
  };
  for (const auto& l : layouts) {
    const std::string cls = std::string("ns.") + l.cls;
    // Object.keys follows insertion order, so the order of the table's entries is checked along
    // with their names, offsets and sizes.
    EXPECT_EQ(str("var t = " + cls + ".__nativeFields__; Object.keys(t).map(function(k) { var f = t[k];"
                  " return f.fieldName + ':' + f.fieldOffset + ':' + f.fieldSize; }).join(',')"),
              l.expected)
        << l.cls;
    // The buffer spans the whole native object, including the part that precedes the first field.
    // Table offsets can therefore be used in it directly.
    EXPECT_EQ(run("new " + cls + "().underlyingData().byteLength").toInt32(), static_cast<int>(l.bytes)) << l.cls;
  }
  // Text joined with a number: "40" is the offset of the rotation and "4" is the size of the
  // plane's d.
  EXPECT_EQ(str("String(ns.Capsule.__nativeFields__.rotation.fieldOffset) + ns.Plane.__nativeFields__.d.fieldSize"), "404");

  // The buffers are the shapes' own bytes: reads, writes, two buffers over one shape.
  auto* s = native<qn::geometry::Sphere>("globalThis.sph = new ns.Sphere(1, 2, 3, 4); sph");
  ASSERT_NE(s, nullptr);
  // Index 4 is byte 16, where the sphere's own fields begin. The radius lies before the centre in
  // memory, so the 4 comes first although it was the last constructor argument.
  EXPECT_EQ(str("var f = new Float32Array(sph.underlyingData()); [f[4], f[5], f[6], f[7]].join(',')"), "4,1,2,3");
  auto* p = native<qn::geometry::Plane>("globalThis.pl = new ns.Plane(0, 1, 0, 2); pl");
  ASSERT_NE(p, nullptr);
  // The normal takes float indices 4 to 6, which puts d at index 7.
  run("var b1 = pl.underlyingData(), b2 = pl.underlyingData(); new Float32Array(b1)[7] = 9.5");
  EXPECT_EQ(p->d, 9.5F);
  // Each call makes a new ArrayBuffer object, but both map the same memory, so the write through
  // the first is read through the second.
  EXPECT_TRUE(truth("b1 !== b2 && new Float32Array(b2)[7] === 9.5"));
  // A buffer keeps its shape: the shape outlives its other script references.
  run("globalThis.kept = new ns.AABB(1, 2, 3, 4, 5, 6).underlyingData()");
  collectAll();
  // Index 4 is the x of the centre, and index 9 is the z of the half extents, the last of the six
  // numbers given.
  EXPECT_EQ(str("var k = new Float32Array(kept); k[4] + ',' + k[9]"), "1,6");
  // A prototype or another class's object has no such bytes.
  lines();
  EXPECT_TRUE(truth("ns.Sphere.prototype.underlyingData() === undefined && "
                    "ns.Capsule.prototype.underlyingData.call(new ns.Sphere()) === undefined"));
  // One closing line for each refused call, and nothing about counts or conversions. Both calls
  // return undefined without throwing, so the second one is reached.
  EXPECT_EQ(lines(), cat({invoke("js_qn_geometry_Sphere_underlyingData"), invoke("js_qn_geometry_Capsule_underlyingData")}));
}

}  // namespace geometry_module_test
}  // namespace
