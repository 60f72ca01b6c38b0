// The geometry module: the engine's shapes on the namespace object "ns". Vector and rotation fields are
// live views of the shape's own storage; the frustum's corners and planes travel as arrays; the frustum
// helpers and the spline's "copy" write into a target shape the caller passes.
#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include <optional>

#include <v8-container.h>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/WrappedSet.h"
#include "geometry/Geometry.h"
#include "geometry/Ray.h"

namespace qn {
namespace geometry_bindings {

// The frustum a sphere is tested against: a wrapped native frustum is read in place (the test only reads
// it, so the copy the conversion would make gives the same answer); anything else converts into a
// default frustum of the argument's own.
struct FrustumArg {
  const geometry::Frustum* wrapped{nullptr};
  std::optional<geometry::Frustum> converted;
  const geometry::Frustum& get() const { return converted ? *converted : *wrapped; }
};
bool sevalue_to_native(const se::Value& from, FrustumArg* to, se::Object* ctx);

// The shape a helper writes into: only an object that wraps a native shape of that class (null, undefined,
// a plain object and another class's object are refused, so nothing is written anywhere).
struct FrustumTarget {
  geometry::Frustum* value{nullptr};
};
struct SplineTarget {
  geometry::Spline* value{nullptr};
};
bool sevalue_to_native(const se::Value& from, FrustumTarget* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, SplineTarget* to, se::Object* ctx);

}  // namespace geometry_bindings
}  // namespace qn

#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/kit/Kit.h"

QN_KIT_CONVERT_FROM(qn::geometry_bindings::FrustumArg);
QN_KIT_CONVERT_FROM(qn::geometry_bindings::FrustumTarget);
QN_KIT_CONVERT_FROM(qn::geometry_bindings::SplineTarget);

namespace {
constexpr qn::kit::Module kGeometry{"bindings/auto/jsb_geometry_auto"};

using qn::Vec3;
using qn::geometry::AABB;
using qn::geometry::Capsule;
using qn::geometry::Frustum;
using qn::geometry::Line;
using qn::geometry::Plane;
using qn::geometry::Ray;
using qn::geometry::ShapeBase;
using qn::geometry::ShapeEnum;
using qn::geometry::Sphere;
using qn::geometry::Spline;
using qn::geometry::SplineMode;
using qn::geometry::Triangle;

// Names of a hand-written member, as the entries and the reports use them.
struct Binding {
  const char* name;
  const char* getName;
  const char* setName;
  int line;
};

// Constructors that take up to N leading numbers, the rest from the defaults; more than N arguments, or
// a number that does not convert, refuse the construction.
template <const auto& D, typename T, size_t N, const std::array<float, N>& Defaults>
bool numbersCtorBody(se::State& s) {
  const auto& args = s.args();
  if (args.size() > N) {
    qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
    return false;
  }
  std::array<float, N> v = Defaults;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!qn::kit::fromScript(args[i], &v[i], s.thisObject(), D.mod)) {
      qn::kit::logArgRefused(D.mod, D.line, D.name, s, i, "a number");
      qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
      return false;
    }
  }
  T* obj = std::apply([](auto... f) { return new (std::nothrow) T(f...); }, v);
  qn::kit::adopt<T, qn::kit::Holder::Intrusive>(s, obj);
  return true;
}

constexpr std::array<float, 6> kLineDefaults{0.F, 0.F, 0.F, 0.F, 0.F, -1.F};
constexpr std::array<float, 4> kSphereDefaults{0.F, 0.F, 0.F, 1.F};
constexpr std::array<float, 9> kTriangleDefaults{0.F, 0.F, 0.F, 1.F, 0.F, 0.F, 0.F, 1.F, 0.F};
constexpr std::array<float, 6> kRayDefaults{0.F, 0.F, 0.F, 0.F, 0.F, -1.F};

// Capsule: radius, halfHeight (numbers) and axis (an integer), each optional.
template <const auto& D>
bool capsuleCtorBody(se::State& s) {
  const auto& args = s.args();
  if (args.size() > 3) {
    qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
    return false;
  }
  float radius = 0.5F;
  float halfHeight = 0.5F;
  int32_t axis = Capsule::Y;
  size_t refused = 0;
  bool ok = true;
  if (args.size() > 0) ok = qn::kit::fromScript(args[0], &radius, s.thisObject(), D.mod);
  if (ok && args.size() > 1 && !(ok = qn::kit::fromScript(args[1], &halfHeight, s.thisObject(), D.mod))) refused = 1;
  if (ok && args.size() > 2 && !(ok = qn::kit::fromScript(args[2], &axis, s.thisObject(), D.mod))) refused = 2;
  if (!ok) {
    qn::kit::logArgRefused(D.mod, D.line, D.name, s, refused, "a number");
    qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
    return false;
  }
  qn::kit::adopt<Capsule, qn::kit::Holder::Intrusive>(s, new (std::nothrow) Capsule(radius, halfHeight, axis));
  return true;
}

// The shape-type value is the base's protected field; a pointer to it taken in a derived class's scope
// reaches it on any shape.
struct ShapeTypeAccess : ShapeBase {
  static constexpr ShapeEnum ShapeBase::*kType = &ShapeTypeAccess::_type;
};
int32_t shapeType(const ShapeBase& shape) { return static_cast<int32_t>(shape.getType()); }
void setShapeType(ShapeBase& shape, int32_t type) { shape.*ShapeTypeAccess::kType = static_cast<ShapeEnum>(type); }

// Every change of a spline's knot list but setKnot's in-place write may move the list: the knot views
// into it detach first (they keep their last value and stop writing through).
void releaseKnots(const Spline& spline) {
  const std::vector<Vec3>& knots = spline.getKnots();
  if (!knots.empty()) qn::kit::detachViews(knots.data(), knots.size() * sizeof(Vec3));
}

ShapeBase* makeShape(int32_t type) { return new (std::nothrow) ShapeBase(static_cast<ShapeEnum>(type)); }
Spline* makeSplineWithKnots(int32_t mode, std::vector<Vec3> knots) {
  return new (std::nothrow) Spline(static_cast<SplineMode>(mode), std::move(knots));
}
Spline* makeSplineWithMode(int32_t mode) { return new (std::nothrow) Spline(static_cast<SplineMode>(mode)); }

// ---- the frustum's arrays ---------------------------------------------------------------------------

constexpr Binding kFrustumVertices{nullptr, "js_qn_geometry_Frustum_vertices_get", "js_qn_geometry_Frustum_vertices_set",
                                   __LINE__};
constexpr Binding kFrustumPlanes{nullptr, "js_qn_geometry_Frustum_planes_get", "js_qn_geometry_Frustum_planes_set",
                                 __LINE__};

// Eight views of the corners (each keeps the frustum alive while it lives).
bool frustumVerticesGet(se::State& s) {
  auto* f = static_cast<Frustum*>(s.nativeThisObject());
  if (f == nullptr) return true;
  se::HandleObject arr(se::Object::createArrayObject(f->vertices.size()));
  se::Value v;
  for (uint32_t i = 0; i < f->vertices.size(); ++i) {
    qn::kit::wrapFieldView(&f->vertices[i], s.thisObject(), &v);
    arr->setArrayElement(i, v);
  }
  s.rval().setObject(arr.get());
  return true;
}

// Elements 0-7 into the corners (an element that does not convert is reported and leaves its corner); a
// value that is not an object is refused.
bool frustumVerticesSet(se::State& s) {
  auto* f = static_cast<Frustum*>(s.nativeThisObject());
  if (f == nullptr) return true;
  if (!qn::conv::frustumVerticesFromScript(s.args()[0], f, s.thisObject())) {
    qn::kit::logConversionFailure(&kGeometry, kFrustumVertices.line, kFrustumVertices.setName);
    return false;
  }
  return true;
}

// The frustum's own six planes (shared: a change of one shows in the frustum).
bool frustumPlanesGet(se::State& s) {
  auto* f = static_cast<Frustum*>(s.nativeThisObject());
  if (f == nullptr) return true;
  se::HandleObject arr(se::Object::createArrayObject(f->planes.size()));
  se::Value v;
  for (uint32_t i = 0; i < f->planes.size(); ++i) {
    qn::kit::wrapPointer(f->planes[i].get(), &v);
    arr->setArrayElement(i, v);
  }
  s.rval().setObject(arr.get());
  return true;
}

// Elements 0-5 into the frustum's existing planes (normals and distances only).
bool frustumPlanesSet(se::State& s) {
  auto* f = static_cast<Frustum*>(s.nativeThisObject());
  if (f == nullptr) return true;
  if (!qn::conv::frustumPlanesFromScript(s.args()[0], f, s.thisObject())) {
    qn::kit::logConversionFailure(&kGeometry, kFrustumPlanes.line, kFrustumPlanes.setName);
    return false;
  }
  return true;
}

// ---- the spline's knot view -------------------------------------------------------------------------

constexpr Binding kSplineGetKnot{"js_qn_geometry_Spline_getKnot", nullptr, nullptr, __LINE__};

// A view of one knot, valid until the knot list changes (then it detaches); null past the last knot.
bool splineGetKnot(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    qn::kit::logNoOverload(&kGeometry, kSplineGetKnot.line, args.size());
    return false;
  }
  auto* spline = static_cast<Spline*>(s.nativeThisObject());
  if (spline == nullptr) return true;
  uint32_t index = 0;
  if (!qn::kit::fromScript(args[0], &index, s.thisObject(), &kGeometry)) {
    qn::kit::logArgRefused(&kGeometry, kSplineGetKnot.line, kSplineGetKnot.name, s, 0, "a number");
    return false;
  }
  if (index >= spline->getKnotCount()) {
    s.rval().setNull();
    return true;
  }
  return qn::kit::wrapFieldView(&spline->getKnot(index), s.thisObject(), &s.rval());
}

}  // namespace
#define QN_KIT_MODULE kGeometry

// A constructor with a hand-written body template (given the constructor's descriptor first).
#define QN_GEOMETRY_CTOR_BODY(N, ...)                                                                      \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                      \
      &QN_KIT_MODULE, "js_new_qn_geometry_" #N, "js_delete_qn_geometry_" #N, __LINE__, kitScriptName,      \
      &js_qn_geometry_##N##_class, ::qn::kit::Holder::Intrusive, nullptr};                                 \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &__VA_ARGS__>, kit_ctor.name)

QN_KIT_CLASS_GLOBALS(qn_geometry, ShapeBase)
QN_KIT_CLASS_GLOBALS(qn_geometry, AABB)
QN_KIT_CLASS_GLOBALS(qn_geometry, Line)
QN_KIT_CLASS_GLOBALS(qn_geometry, Plane)
QN_KIT_CLASS_GLOBALS(qn_geometry, Frustum)
QN_KIT_CLASS_GLOBALS(qn_geometry, Capsule)
QN_KIT_CLASS_GLOBALS(qn_geometry, Sphere)
QN_KIT_CLASS_GLOBALS(qn_geometry, Triangle)
QN_KIT_CLASS_GLOBALS(qn_geometry, Ray)
QN_KIT_CLASS_GLOBALS(qn_geometry, Spline)

namespace {
template <typename T>
T* wrappedOfClass(se::Object* obj, se::Class* cls) {
  if (obj == nullptr) return nullptr;
  void* native = obj->getPrivateData();
  return native != nullptr && qn::kit::isOfClass(obj, cls) ? static_cast<T*>(native) : nullptr;
}
template <typename T>
T* wrappedOfClass(const se::Value& from, se::Class* cls) {
  return from.isObject() ? wrappedOfClass<T>(from.toObject(), cls) : nullptr;
}
}  // namespace

bool qn::geometry_bindings::sevalue_to_native(const se::Value& from, FrustumTarget* to, se::Object* /*ctx*/) {
  to->value = wrappedOfClass<Frustum>(from, js_qn_geometry_Frustum_class);
  return to->value != nullptr;
}

bool qn::geometry_bindings::sevalue_to_native(const se::Value& from, SplineTarget* to, se::Object* /*ctx*/) {
  to->value = wrappedOfClass<Spline>(from, js_qn_geometry_Spline_class);
  return to->value != nullptr;
}

bool qn::geometry_bindings::sevalue_to_native(const se::Value& from, FrustumArg* to, se::Object* ctx) {
  if ((to->wrapped = wrappedOfClass<Frustum>(from, js_qn_geometry_Frustum_class)) != nullptr) return true;
  to->converted.emplace();
  if (::sevalue_to_native(from, &*to->converted, ctx)) return true;
  to->converted.reset();
  return false;
}

namespace {

// Setter of a vector or rotation field: a wrapper of the field's own class is copied straight from the
// engine's argument (no se::Value made for it); anything else takes the shared conversion into the field
// (a plain object's missing members reported and kept, a non-object refused), for a vector field through
// its reader of the engine's value, which takes a plain object's components with no se::Object made for it.
template <const auto& D>
bool vectorFieldSetBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename qn::kit::MemberOwner<MP>::type;
  using F = typename qn::kit::MemberOwner<MP>::field;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  F* field = &(self->*(D.member));
  se::Value value;
  if (s.v8Info() != nullptr) {
    v8::Local<v8::Value> arg = s.v8Arg(0);
    if (arg->IsObject()) {
      se::Object* wrapper = qn::kit::wrapperOf(arg);
      if (wrapper != nullptr && wrapper->getPrivateData() != nullptr &&
          qn::kit::isOfClass(wrapper, qn::kit::classOf<F>())) {
        *field = *static_cast<const F*>(wrapper->getPrivateData());
        return true;
      }
    }
    if constexpr (std::is_same_v<F, Vec3> || std::is_same_v<F, qn::Vec4>) {
      if (qn::v8value_to_native(arg, field, s.thisObject())) return true;
      qn::kit::logConversionFailure(D.mod, D.line, D.setName);
      return false;
    }
    qn::kit::toValue(arg, &value);
  } else {
    value = s.args()[0];
  }
  if (sevalue_to_native(value, field, s.thisObject())) return true;
  qn::kit::logConversionFailure(D.mod, D.line, D.setName);
  return false;
}
template <const auto& D>
void vectorFieldSetterEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapSetterRawObject(info, &vectorFieldSetBody<D>, D.setName);
}

// The live view of a field, when one stands for it: the newest wrapper of the field's address whose holder
// is a view of that type still attached (what the kit's view lookup would find first).
template <typename F>
se::Object* liveFieldView(F* field, const se::Class* cls) {
  const se::NativePtrToObjectMap::Group& group = se::NativePtrToObjectMap::find(field);
  for (auto it = group.rbegin(); it != group.rend(); ++it) {
    se::Object* found = *it;
    if (found->getClass() != cls || found->isCollected()) continue;
    se::PrivateObjectBase* holder = found->getPrivateObject();
    // The view holder is final: its exact type says what dynamic_cast would.
    if (holder == nullptr || typeid(*holder) != typeid(qn::kit::FieldViewPrivateObject<F>)) continue;
    if (!static_cast<qn::kit::FieldViewPrivateObject<F>*>(holder)->detached()) return found;
  }
  return nullptr;
}

// Getter of a vector or rotation field. Reading a field whose view is alive is the common case (scripts
// read box.center again and again): a receiver wrapped as exactly the owner's class gets that view back
// without a call state or an se::Value. Everything else (a first read, a derived or foreign receiver, a
// detached view) takes the kit's getter, its checks and its lines.
template <const auto& D, se::Class** OwnerSlot>
void vectorFieldGetterEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename qn::kit::MemberOwner<MP>::type;
  using F = typename qn::kit::MemberOwner<MP>::field;
  se::Object* self = se::internal::unwrapInline(info.This());
  if (self != nullptr && *OwnerSlot != nullptr && self->getClass() == *OwnerSlot) {
    if (auto* owner = static_cast<Owner*>(self->getPrivateData())) {
      bool answered = false;
      qn::kit::guardEntry(D.getName, [&] {
        if (se::Object* view = liveFieldView(&(owner->*(D.member)), qn::kit::classOf<F>())) {
          v8::Local<v8::Object> handle = view->getJSObject();
          if (!handle.IsEmpty()) {
            info.GetReturnValue().Set(handle);
            answered = true;
          }
        }
      });
      if (answered) return;
    }
  }
  se::wrapGetter(info, &qn::kit::fieldGetBody<D>, D.getName);
}

// A new script "Vec3" that owns a heap copy of v: what the kit makes for each element of a list of vectors
// returned by value (an owned raw holder, the class's script constructor), with the engine handle taken at
// once, so the new object needs no root while the list is built. Null when memory runs out.
v8::Local<v8::Value> newOwnedVector(v8::Isolate* isolate, se::Class* cls, const Vec3& v) {
  auto* copy = new (std::nothrow) Vec3(v);
  auto* holder = copy != nullptr ? new (std::nothrow) se::RawRefPrivateObject<Vec3>(copy) : nullptr;
  if (holder == nullptr) {
    delete copy;
    return v8::Null(isolate);
  }
  holder->permitDeleteOnCollectIfOwned();
  se::Object* obj = se::Object::createObjectWithClass(cls);
  if (obj == nullptr) {
    delete holder;  // and the copy it owns
    return v8::Null(isolate);
  }
  // The creation reference belongs to the script object (its weak finalisation drops it); this handle
  // keeps the object alive until the list holds it.
  v8::Local<v8::Object> handle = obj->getJSObject();
  obj->setPrivateObject(holder);
  qn::kit::callScriptCtor(cls, obj);
  return handle;
}

// Spline.getPoints: every point is a new script object, so the count a script may ask for is bounded (a count
// from a careless script would otherwise run for minutes or exhaust memory); past it the call fails with this
// line and no result.
constexpr uint32_t kMaxSplinePoints = 65536;
std::vector<Vec3> boundedPoints(const Spline& spline, uint32_t num, uint32_t index) {
  if (num > kMaxSplinePoints) {
    throw std::length_error("a spline gives at most " + std::to_string(kMaxSplinePoints) + " points, " +
                            std::to_string(num) + " asked");
  }
  return spline.getPoints(num, index);
}

// Sampling many points is a per-frame call (paths, trails), so the common form, a spline receiver with one or
// two unsigned integer arguments, builds its list of new vectors straight into an engine array, under the kit's
// guard. Any other call takes the kit's overload family (its conversions, checks and lines).
template <const auto& D, se::Implementation Family>
void splineGetPointsEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  const int argc = info.Length();
  se::Object* self = se::internal::unwrapInline(info.This());
  se::Class* vec3 = qn::kit::classOf<Vec3>();
  if ((argc == 1 || argc == 2) && self != nullptr && self->getClass() == js_qn_geometry_Spline_class &&
      self->getPrivateData() != nullptr && vec3 != nullptr && info[0]->IsUint32() && (argc == 1 || info[1]->IsUint32())) {
    qn::kit::guardEntry(D.name, [&] {
      const auto* spline = static_cast<const Spline*>(self->getPrivateData());
      const uint32_t num = info[0].As<v8::Uint32>()->Value();
      const std::vector<Vec3> points =
          boundedPoints(*spline, num, argc == 1 ? Spline::WHOLE : info[1].As<v8::Uint32>()->Value());
      v8::Isolate* isolate = info.GetIsolate();
      std::vector<v8::Local<v8::Value>> elements(points.size());
      for (size_t i = 0; i < points.size(); ++i) elements[i] = newOwnedVector(isolate, vec3, points[i]);
      info.GetReturnValue().Set(v8::Array::New(isolate, elements.data(), elements.size()));
    });
    return;
  }
  se::wrapFunctionCall(info, Family, D.name);
}

constexpr Binding kSphereIntersect{"js_qn_geometry_Sphere_intersect", nullptr, nullptr, __LINE__};
constexpr Binding kSphereIntersectFrustum{"js_qn_geometry_Sphere_intersect__SWIG_0", nullptr, nullptr, __LINE__};
constexpr Binding kSphereIntersectPlane{"js_qn_geometry_Sphere_intersect__SWIG_1", nullptr, nullptr, __LINE__};

// One argument, tried as a frustum first (a wrapped frustum read in place, any other object converted into
// a default frustum: a boolean), then as a plane (-1 behind, 0 in front, 1 crossing).
bool sphereIntersect(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logNoOverload(&kGeometry, kSphereIntersect.line, argc);
    return false;
  }
  auto* self = static_cast<Sphere*>(s.nativeThisObject());
  if (self == nullptr) return true;
  se::Value value;
  if (s.v8Info() != nullptr) {
    v8::Local<v8::Value> arg = s.v8Arg(0);
    if (const Frustum* f = arg->IsObject() ? wrappedOfClass<Frustum>(qn::kit::wrapperOf(arg), js_qn_geometry_Frustum_class)
                                           : nullptr) {
      s.rval().setBoolean(self->intersect(*f));
      return true;
    }
    qn::kit::toValue(arg, &value);
  } else {
    value = s.args()[0];
  }
  qn::geometry_bindings::FrustumArg frustum;
  if (qn::geometry_bindings::sevalue_to_native(value, &frustum, s.thisObject())) {
    s.rval().setBoolean(self->intersect(frustum.get()));
    return true;
  }
  qn::kit::logArgRefused(&kGeometry, kSphereIntersectFrustum.line, kSphereIntersectFrustum.name, 0,
                         "a Frustum or an object with its fields", value);
  Plane plane;
  if (sevalue_to_native(value, &plane, s.thisObject())) {
    s.rval().setInt32(self->intersect(plane));
    return true;
  }
  qn::kit::logArgRefused(&kGeometry, kSphereIntersectPlane.line, kSphereIntersectPlane.name, 0,
                         "a Plane or an object with its fields", value);
  return false;
}
void sphereIntersectEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapFunctionCallRawObjects(info, &sphereIntersect, kSphereIntersect.name, 1U);
}

}  // namespace

// A vector or rotation field: the kit's live view to read, the setter above to write.
#define QN_GEOMETRY_VECTOR_FIELD(M)                                                                               \
  QN_KIT_MEMBER_NAME(kit_field_get_##M, #M "_get");                                                               \
  QN_KIT_MEMBER_NAME(kit_field_set_##M, #M "_set");                                                               \
  static constexpr ::qn::kit::Field kit_field_##M{&QN_KIT_MODULE, kit_field_get_##M.text, kit_field_set_##M.text, \
                                                  __LINE__, #M, &KitSelf::M};                                     \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_field_##M>);                                     \
  kitClass.property(#M, &vectorFieldGetterEntry<kit_field_##M, kitClassSlot>,                                     \
                    &vectorFieldSetterEntry<kit_field_##M>, kit_field_##M.getName, kit_field_##M.setName);        \
  ::qn::kit::requireFieldOwner<KitSelf>(kitClass, kit_field_##M.member)


bool js_register_qn_geometry_ShapeBase(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, ShapeBase, ShapeBase, "ShapeBase", nullptr);
  QN_KIT_CTOR(&makeShape);
  QN_KIT_PROP(_type, &shapeType, &setShapeType);
  QN_KIT_END();
}

bool js_register_qn_geometry_AABB(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, AABB, AABB, "AABB", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<AABB, float, float, float, float, float, float>);
  QN_KIT_CTOR_SIG(1, &qn::kit::make<AABB>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_GEOMETRY_VECTOR_FIELD(center);
  QN_GEOMETRY_VECTOR_FIELD(halfExtents);
  QN_KIT_END();
}

bool js_register_qn_geometry_Line(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Line, Line, "Line", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_GEOMETRY_CTOR_BODY(Line, numbersCtorBody<kit_ctor, Line, 6, kLineDefaults>);
  QN_GEOMETRY_VECTOR_FIELD(s);
  QN_GEOMETRY_VECTOR_FIELD(e);
  QN_KIT_END();
}

bool js_register_qn_geometry_Plane(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Plane, Plane, "Plane", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<Plane, float, float, float, float>);
  QN_KIT_CTOR_SIG(1, &qn::kit::make<Plane>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_GEOMETRY_VECTOR_FIELD(n);
  QN_KIT_FIELD(d);
  QN_KIT_END();
}

bool js_register_qn_geometry_Frustum(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Frustum, Frustum, "Frustum", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<Frustum>);
  // A wrapped frustum or a plain {planes, vertices}, converted into a default frustum and copied: the new
  // frustum has plane objects of its own.
  QN_KIT_CTOR_SIG(1, &qn::kit::make<Frustum, Frustum>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  kitClass.property("vertices", &qn::kit::getterEntry<kFrustumVertices, &frustumVerticesGet>,
                    &qn::kit::setterEntry<kFrustumVertices, &frustumVerticesSet>, kFrustumVertices.getName,
                    kFrustumVertices.setName);
  kitClass.property("planes", &qn::kit::getterEntry<kFrustumPlanes, &frustumPlanesGet>,
                    &qn::kit::setterEntry<kFrustumPlanes, &frustumPlanesSet>, kFrustumPlanes.getName,
                    kFrustumPlanes.setName);
  // Six arguments write into the target (the frustum called on is left alone); five into this frustum.
  QN_KIT_SIG(createOrthographic, 0,
             +[](Frustum& /*self*/, const qn::geometry_bindings::FrustumTarget& out, float width, float height, float zNear, float zFar,
                 qn::Mat4 transform) { Frustum::createOrthographic(out.value, width, height, zNear, zFar, transform); });
  QN_KIT_SIG(createOrthographic, 1,
             +[](Frustum& self, float width, float height, float zNear, float zFar, qn::Mat4 transform) {
               self.createOrthographic(width, height, zNear, zFar, transform);
             });
  QN_KIT_METHOD_FAMILY(createOrthographic, kit_sig_createOrthographic_0,
                       kit_sig_createOrthographic_1);
  QN_KIT_STATIC_FN(createPerspective,
                   +[](const qn::geometry_bindings::FrustumTarget& out, float fov, float aspect, float zNear, float zFar,
                       qn::Mat4 transform) { Frustum::createPerspective(out.value, fov, aspect, zNear, zFar, transform); });
  QN_KIT_END();
}

bool js_register_qn_geometry_Capsule(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Capsule, Capsule, "Capsule", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_GEOMETRY_CTOR_BODY(Capsule, capsuleCtorBody<kit_ctor>);
  // The setters write their field only: the ellipse centres are not recomputed.
  QN_KIT_FIELD(radius);
  QN_KIT_FIELD(halfHeight);
  QN_KIT_FIELD(axis);
  QN_GEOMETRY_VECTOR_FIELD(center);
  QN_GEOMETRY_VECTOR_FIELD(rotation);
  QN_GEOMETRY_VECTOR_FIELD(ellipseCenter0);
  QN_GEOMETRY_VECTOR_FIELD(ellipseCenter1);
  QN_KIT_END();
}

bool js_register_qn_geometry_Sphere(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Sphere, Sphere, "Sphere", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_GEOMETRY_CTOR_BODY(Sphere, numbersCtorBody<kit_ctor, Sphere, 4, kSphereDefaults>);
  QN_KIT_FIELD(_radius);
  QN_GEOMETRY_VECTOR_FIELD(_center);
  kitClass.function("intersect", &sphereIntersectEntry, kSphereIntersect.name);
  QN_KIT_END();
}

bool js_register_qn_geometry_Triangle(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Triangle, Triangle, "Triangle", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_GEOMETRY_CTOR_BODY(Triangle, numbersCtorBody<kit_ctor, Triangle, 9, kTriangleDefaults>);
  QN_GEOMETRY_VECTOR_FIELD(a);
  QN_GEOMETRY_VECTOR_FIELD(b);
  QN_GEOMETRY_VECTOR_FIELD(c);
  QN_KIT_END();
}

bool js_register_qn_geometry_Ray(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Ray, Ray, "Ray", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_GEOMETRY_CTOR_BODY(Ray, numbersCtorBody<kit_ctor, Ray, 6, kRayDefaults>);
  QN_GEOMETRY_VECTOR_FIELD(o);
  QN_GEOMETRY_VECTOR_FIELD(d);
  QN_KIT_END();
}

bool js_register_qn_geometry_Spline(se::Object* ns) {
  QN_KIT_BEGIN(qn_geometry, Spline, Spline, "Spline", js_qn_geometry_ShapeBase_proto);
  QN_KIT_BASE(ShapeBase);
  QN_KIT_CTOR_SIG(0, &makeSplineWithKnots);
  QN_KIT_CTOR_SIG(1, &makeSplineWithMode);
  QN_KIT_CTOR_SIG(2, &qn::kit::make<Spline>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1, kit_ctor_sig_2);
  QN_KIT_METHOD_FN(setMode, +[](Spline& self, int32_t mode) { self.setMode(static_cast<SplineMode>(mode)); });
  QN_KIT_METHOD_FN(getMode, +[](const Spline& self) { return static_cast<int32_t>(self.getMode()); });
  QN_KIT_METHOD_FN(setKnots, +[](Spline& self, std::vector<Vec3> knots) {
    releaseKnots(self);
    self.setKnots(knots);
  });
  QN_KIT_METHOD_COPY_FN(getKnots, +[](const Spline& self) -> const std::vector<Vec3>& { return self.getKnots(); });
  QN_KIT_METHOD_FN(clearKnots, +[](Spline& self) {
    releaseKnots(self);
    self.clearKnots();
  });
  QN_KIT_METHOD(getKnotCount);
  QN_KIT_METHOD_FN(addKnot, +[](Spline& self, Vec3 knot) {
    releaseKnots(self);
    self.addKnot(knot);
  });
  QN_KIT_METHOD_FN(setModeAndKnots, +[](Spline& self, int32_t mode, std::vector<Vec3> knots) {
    releaseKnots(self);
    self.setModeAndKnots(static_cast<SplineMode>(mode), knots);
  });
  QN_KIT_METHOD_FN(insertKnot, +[](Spline& self, uint32_t index, Vec3 knot) {
    releaseKnots(self);
    self.insertKnot(index, knot);
  });
  // Past the last knot: nothing happens (the engine reports it).
  QN_KIT_METHOD_FN(removeKnot, +[](Spline& self, uint32_t index) {
    if (index < self.getKnotCount()) releaseKnots(self);
    self.removeKnot(index);
  });
  QN_KIT_METHOD_FN(setKnot, +[](Spline& self, uint32_t index, Vec3 knot) { self.setKnot(index, knot); });
  kitClass.function("getKnot", &qn::kit::functionEntry<kSplineGetKnot, &splineGetKnot>, kSplineGetKnot.name);
  QN_KIT_SIG(getPoint, 0, +[](const Spline& self, float t) { return self.getPoint(t); });
  QN_KIT_SIG(getPoint, 1,
             +[](const Spline& self, float t, uint32_t index) { return self.getPoint(t, index); });
  QN_KIT_METHOD_FAMILY(getPoint, kit_sig_getPoint_0, kit_sig_getPoint_1);
  QN_KIT_SIG(getPoints, 0,
             +[](const Spline& self, uint32_t num) { return boundedPoints(self, num, Spline::WHOLE); });
  QN_KIT_SIG(getPoints, 1,
             +[](const Spline& self, uint32_t num, uint32_t index) { return boundedPoints(self, num, index); });
  static constexpr ::qn::kit::Family kit_family_getPoints{&QN_KIT_MODULE, "js_qn_geometry_Spline_getPoints", __LINE__,
                                                          "getPoints"};
  kitClass.signature("function", "getPoints", &::qn::kit::familySignature<kit_sig_getPoints_0, kit_sig_getPoints_1>);
  kitClass.function("getPoints",
                    &splineGetPointsEntry<kit_family_getPoints,
                                          &qn::kit::familyBody<kit_family_getPoints, kit_sig_getPoints_0, kit_sig_getPoints_1>>,
                    kit_family_getPoints.name);
  // New splines: the script object's holder takes their first reference.
  QN_KIT_STATIC_SIG(create, 0, +[](int32_t mode, std::vector<Vec3> knots) {
    return Spline::create(static_cast<SplineMode>(mode), knots);
  });
  QN_KIT_STATIC_SIG(create, 1,
                    +[](int32_t mode) { return Spline::create(static_cast<SplineMode>(mode), {}); });
  QN_KIT_STATIC_FAMILY(create, kit_sig_create_0, kit_sig_create_1);
  QN_KIT_STATIC_FN(clone, +[](const Spline& source) { return Spline::clone(source); });
  QN_KIT_STATIC_FN(copy, +[](const qn::geometry_bindings::SplineTarget& target, const Spline& source) {
    if (target.value != &source) releaseKnots(*target.value);
    return Spline::copy(target.value, source);
  });
  QN_KIT_END();
}

bool register_all_geometry(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "ns", &holder);
  js_register_qn_geometry_ShapeBase(ns);
  js_register_qn_geometry_AABB(ns);
  js_register_qn_geometry_Line(ns);
  js_register_qn_geometry_Plane(ns);
  js_register_qn_geometry_Frustum(ns);
  js_register_qn_geometry_Capsule(ns);
  js_register_qn_geometry_Sphere(ns);
  js_register_qn_geometry_Triangle(ns);
  js_register_qn_geometry_Ray(ns);
  js_register_qn_geometry_Spline(ns);
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
