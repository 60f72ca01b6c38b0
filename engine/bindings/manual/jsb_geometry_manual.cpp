// Hand-written additions to the geometry shapes: `underlyingData`, an ArrayBuffer over a shape's own bytes,
// and on each class the table `__nativeFields__` of its fields' byte offsets and sizes in that memory, so a
// script can map a shape once and read its numbers through typed views.
#include <cstddef>

#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_quarn_manual_internal.h"
#include "geometry/Geometry.h"
#include "geometry/Ray.h"

namespace {

struct FieldInfo {
  const char* name;
  int offset;
  int size;
};

// The shapes' layouts as published to script (bytes 0-15 are the object's header); the native classes
// keep their fields at these offsets (checked below at build time, and by the tests).
constexpr FieldInfo kLineFields[] = {{"s", 16, 12}, {"e", 28, 12}};
constexpr FieldInfo kPlaneFields[] = {{"n", 16, 12}, {"d", 28, 4}};
constexpr FieldInfo kRayFields[] = {{"o", 16, 12}, {"d", 28, 12}};
constexpr FieldInfo kTriangleFields[] = {{"a", 16, 12}, {"b", 28, 12}, {"c", 40, 12}};
constexpr FieldInfo kSphereFields[] = {{"_center", 20, 12}, {"_radius", 16, 4}};
constexpr FieldInfo kAABBFields[] = {{"center", 16, 12}, {"halfExtents", 28, 12}};
constexpr FieldInfo kCapsuleFields[] = {{"radius", 16, 4},          {"halfHeight", 20, 4},      {"axis", 24, 4},
                                        {"center", 28, 12},         {"rotation", 40, 16},       {"ellipseCenter0", 56, 12},
                                        {"ellipseCenter1", 68, 12}};

// The tables name the shapes' native layout: a field that moves fails the build here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // the shapes have a header; GCC and Clang lay them out plainly
#define QN_FIELD_AT(CLS, FIELD, OFFSET, SIZE)                                                         \
  static_assert(offsetof(qn::geometry::CLS, FIELD) == (OFFSET), #CLS "." #FIELD " moved: fix its table entry"); \
  static_assert(sizeof(qn::geometry::CLS::FIELD) == (SIZE), #CLS "." #FIELD " changed size");
QN_FIELD_AT(Line, s, 16, 12)
QN_FIELD_AT(Line, e, 28, 12)
QN_FIELD_AT(Plane, n, 16, 12)
QN_FIELD_AT(Plane, d, 28, 4)
QN_FIELD_AT(Ray, o, 16, 12)
QN_FIELD_AT(Ray, d, 28, 12)
QN_FIELD_AT(Triangle, a, 16, 12)
QN_FIELD_AT(Triangle, b, 28, 12)
QN_FIELD_AT(Triangle, c, 40, 12)
QN_FIELD_AT(Sphere, _center, 20, 12)
QN_FIELD_AT(Sphere, _radius, 16, 4)
QN_FIELD_AT(AABB, center, 16, 12)
QN_FIELD_AT(AABB, halfExtents, 28, 12)
QN_FIELD_AT(Capsule, radius, 16, 4)
QN_FIELD_AT(Capsule, halfHeight, 20, 4)
QN_FIELD_AT(Capsule, axis, 24, 4)
QN_FIELD_AT(Capsule, center, 28, 12)
QN_FIELD_AT(Capsule, rotation, 40, 16)
QN_FIELD_AT(Capsule, ellipseCenter0, 56, 12)
QN_FIELD_AT(Capsule, ellipseCenter1, 68, 12)
#undef QN_FIELD_AT
#pragma GCC diagnostic pop

// Only a shape of the class itself has these bytes (another class's object may be smaller). The buffer
// keeps the shape's script object (and so the shape) alive while it lives: a buffer kept past the
// script's last reference to the shape never reads freed memory.
#define QN_SHAPE_BUFFER(CLS, BYTES)                                                                            \
  static_assert(sizeof(qn::geometry::CLS) == (BYTES), "the published buffer length is the shape's size");     \
  bool js_qn_geometry_##CLS##_underlyingData(se::State& s) {                                                  \
    if (s.thisObject() == nullptr || !qn::kit::isOfClass(s.thisObject(), js_qn_geometry_##CLS##_class)) return false; \
    return qn::coremanual::bufferOverNative(s, BYTES);                                                        \
  }                                                                                                           \
  SE_BIND_FUNC(js_qn_geometry_##CLS##_underlyingData)
QN_SHAPE_BUFFER(Line, 40)
QN_SHAPE_BUFFER(Plane, 32)
QN_SHAPE_BUFFER(Ray, 40)
QN_SHAPE_BUFFER(Triangle, 56)
QN_SHAPE_BUFFER(Sphere, 32)
QN_SHAPE_BUFFER(AABB, 48)
QN_SHAPE_BUFFER(Capsule, 80)

template <size_t N>
void installShape(se::Object* proto, const FieldInfo (&fields)[N], se::FunctionEntry underlyingData) {
  if (proto == nullptr) return;
  se::HandleObject table(se::Object::createPlainObject());
  for (const FieldInfo& f : fields) {
    se::HandleObject field(se::Object::createPlainObject());
    field->setProperty("fieldName", se::Value(f.name));
    field->setProperty("fieldOffset", se::Value(f.offset));
    field->setProperty("fieldSize", se::Value(f.size));
    table->setProperty(f.name, se::Value(field.get()));
  }
  se::Value ctor;
  if (proto->getProperty("constructor", &ctor) && ctor.isObject()) {
    ctor.toObject()->setProperty("__nativeFields__", se::Value(table.get()));
  }
  proto->defineFunction("underlyingData", underlyingData);
}

}  // namespace

bool register_all_geometry_manual(se::Object* /*global*/) {
  installShape(js_qn_geometry_Line_proto, kLineFields, _SE(js_qn_geometry_Line_underlyingData));
  installShape(js_qn_geometry_Plane_proto, kPlaneFields, _SE(js_qn_geometry_Plane_underlyingData));
  installShape(js_qn_geometry_Ray_proto, kRayFields, _SE(js_qn_geometry_Ray_underlyingData));
  installShape(js_qn_geometry_Triangle_proto, kTriangleFields, _SE(js_qn_geometry_Triangle_underlyingData));
  installShape(js_qn_geometry_Sphere_proto, kSphereFields, _SE(js_qn_geometry_Sphere_underlyingData));
  installShape(js_qn_geometry_AABB_proto, kAABBFields, _SE(js_qn_geometry_AABB_underlyingData));
  installShape(js_qn_geometry_Capsule_proto, kCapsuleFields, _SE(js_qn_geometry_Capsule_underlyingData));
  return true;
}
