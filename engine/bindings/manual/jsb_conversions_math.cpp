// Conversions of math value types and geometry shapes.
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include <v8.h>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_conversions_v8.h"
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
#include "spine/SkeletonPoint.h"

using qn::conv::kConversionsSource;
using qn::conv::reportPrecondition;

namespace {

// The native value of type T that obj's private object holds, or null when it holds something else.
template <typename T>
T* wrappedNative(se::Object* obj) {
  // A private object whose raw pointer is null counts as no wrapper here and in wrapsOther, so
  // such an object is read through its properties like a plain one.
  se::PrivateObjectBase* p = obj->getPrivateObject();
  if (p == nullptr || p->getRaw() == nullptr) return nullptr;
  const char* name = p->getTypeName();
  const char* want = typeid(T).name();
  // Equal name pointers settle the usual case cheaply; the text is compared as well because one
  // type can have separate name strings in different shared libraries. The match is on the exact
  // type, so a wrapper whose holder names a derived class gives null.
  if (name != want && std::strcmp(name, want) != 0) return nullptr;
  return static_cast<T*>(p->getRaw());
}

// A wrapper of another class: it is not read as a plain object (its properties are another class's).
bool wrapsOther(se::Object* obj) {
  // Meant to be asked after wrappedNative<T> has returned null: this test does not look at the
  // type, so on its own it is also true for a wrapper of T.
  se::PrivateObjectBase* p = obj->getPrivateObject();
  return p != nullptr && p->getRaw() != nullptr;
}

// As a macro it expands __LINE__ where it is used, so the report carries the line of the converter
// that refused the value.
#define QN_CONV_NOT_OBJECT(...) \
  reportPrecondition(kConversionsSource, __LINE__, "sevalue_to_native", __VA_ARGS__)

// Reads the named float properties in order into the members; a missing one is reported and kept. Keys are
// the engine's cached names, numbers are read from the handle, and a property is asked for by presence only
// when its value reads undefined (present and undefined is a value, NaN; absent is the report).
inline void readFloatsFrom(v8::Isolate* isolate, v8::Local<v8::Object> h, se::Value& tmp, se::PropertyKey* keys,
                           const char* const* names, float* const* members, int n) {
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  for (int i = 0; i < n; ++i) {
    // A key slot takes its name on first use and keeps it afterwards, so a keys array must be
    // passed with the same names array in every call.
    if (keys[i].text == nullptr) keys[i].text = names[i];
    v8::Local<v8::String> key = se::propertyKey(isolate, &keys[i]);
    v8::Local<v8::Value> v;
    // A getter that throws gives an empty result and is handled like an absent property: the
    // member keeps the value it had.
    if (key.IsEmpty() || !h->Get(ctx, key).ToLocal(&v)) {
      qn::conv::reportMissingProperty(names[i]);
      continue;
    }
    if (v->IsNumber()) {
      *members[i] = static_cast<float>(v.As<v8::Number>()->Value());
      continue;
    }
    // A Has that fails counts as absent through FromMaybe(false), so the member is kept rather
    // than set to NaN.
    if (v->IsUndefined() && !h->Has(ctx, key).FromMaybe(false)) {
      qn::conv::reportMissingProperty(names[i]);
      continue;
    }
    // Values other than numbers, such as strings and booleans, go through se::Value and its
    // toFloat. The caller supplies tmp so that one value serves the whole loop.
    se::internal::convertJsValueToSe(isolate, v, &tmp);
    *members[i] = tmp.toFloat();
  }
}
inline void readFloats(se::Object* obj, se::Value& tmp, se::PropertyKey* keys, const char* const* names,
                       float* const* members, int n) {
  v8::Isolate* isolate = se::Object::getIsolate();
  if (isolate == nullptr) return;
  // readFloatsFrom creates local handles but opens no scope itself. This road opens one for it,
  // while mathVectorFromV8 relies on the scope its caller already has.
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> h = obj->getJSObject();
  if (h.IsEmpty()) return;
  readFloatsFrom(isolate, h, tmp, keys, names, members, n);
}

// Tries a wrapper of T first, then refuses wrappers of other types, then reads properties. The
// members must point into *to in the order of names, n of each. The result is false just for a
// refused value; missing properties are reported but still give true.
template <typename T>
bool vectorLike(const se::Value& from, T* to, const char* msg, se::PropertyKey* keys, const char* const* names,
                float* const* members, int n) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("%s", msg);
    return false;
  }
  se::Object* obj = from.toObject();
  if (T* w = wrappedNative<T>(obj)) {
    // Copies the bytes of the whole object, so T has to be a plain value type: one that owned
    // memory would end up with two owners. The void casts keep compilers from warning about memcpy
    // on a class type.
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(w), sizeof(T));
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("%s", msg);
    return false;
  }
  se::Value tmp;
  readFloats(obj, tmp, keys, names, members, n);
  return true;
}

const char* const kXY[] = {"x", "y"};
const char* const kXYZ[] = {"x", "y", "z"};
const char* const kXYZW[] = {"x", "y", "z", "w"};
// Key slots belonging to the name lists above, slot i to name i. Converters that read the same
// names share them, as Vec4 and Quaternion do.
se::PropertyKey gXYKeys[2];
se::PropertyKey gXYZKeys[3];
se::PropertyKey gXYZWKeys[4];

}  // namespace

// Members without a matching property keep what the target held: {x: 1} read into (5, 6) gives (1,
// 6), reports y and returns true. Callers that need defaults must set them beforehand.
bool sevalue_to_native(const se::Value& from, qn::Vec2* to, se::Object* /*ctx*/) {
  float* m[] = {&to->x, &to->y};
  return vectorLike(from, to, "Convert parameter to Vec2 failed!", gXYKeys, kXY, m, 2);
}

// The skeletal-animation runtime's point shares the two-component vector's rules and message.
bool sevalue_to_native(const se::Value& from, spine::SkeletonPoint* to, se::Object* /*ctx*/) {
  // Sharing the rules does not make the two types interchangeable: a wrapped qn::Vec2 holds
  // another type name, so it is refused here, while a plain {x, y} object works for both.
  float* m[] = {&to->x, &to->y};
  return vectorLike(from, to, "Convert parameter to Vec2 failed!", gXYKeys, kXY, m, 2);
}

bool native_to_sevalue(const spine::SkeletonPoint& from, se::Value* to, se::Object* /*ctx*/) {
  // The handle keeps the new object rooted while the properties are set, since setting them can
  // allocate and so start a collection.
  se::HandleObject obj(se::Object::createPlainObject());
  obj->setProperty("x", se::Value(from.x));
  obj->setProperty("y", se::Value(from.y));
  to->setObject(obj.get(), false);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::Vec3* to, se::Object* /*ctx*/) {
  float* m[] = {&to->x, &to->y, &to->z};
  return vectorLike(from, to, "Convert parameter to Vec3 failed!", gXYZKeys, kXYZ, m, 3);
}

namespace {
// A vector read from the engine's value: a plain object's components straight from it (no se::Object made
// for it); wrappers, values that are not objects (refused with the usual report) and Proxies take the
// se::Value road.
template <typename T>
bool mathVectorFromV8(v8::Local<v8::Value> from, T* to, se::PropertyKey* keys, const char* const* names,
                  float* const* members, int n) {
  v8::Isolate* isolate = se::Object::getIsolate();
  se::Object* obj = isolate != nullptr ? se::internal::getPrivate(isolate, from) : nullptr;
  // A value that already has an se::Object reuses it, which is how wrappers reach the type check
  // in vectorLike. Without an isolate nothing can be converted, and the default se::Value is
  // passed on.
  if (obj != nullptr || isolate == nullptr || !from->IsObject() || from->IsProxy()) {
    se::Value v;
    if (obj != nullptr) {
      v.setObject(obj);
    } else if (isolate != nullptr) {
      se::internal::convertJsValueToSe(isolate, from, &v);
    }
    // The overload is chosen by T and builds its own member list, so keys, names and members go
    // unused on this road.
    return sevalue_to_native(v, to, nullptr);
  }
  se::Value tmp;
  readFloatsFrom(isolate, from.As<v8::Object>(), tmp, keys, names, members, n);
  return true;
}
}  // namespace

namespace qn {
namespace conv {
bool vec3FromScript(v8::Local<v8::Value> from, qn::Vec3* to) {
  float* m[] = {&to->x, &to->y, &to->z};
  return mathVectorFromV8(from, to, gXYZKeys, kXYZ, m, 3);
}
}  // namespace conv

// Declared in qn, the namespace of Vec3, so an unqualified call with a Vec3 pointer finds it by
// argument-dependent lookup.
bool v8value_to_native(v8::Local<v8::Value> from, Vec3* to, se::Object* /*ctx*/) {
  return conv::vec3FromScript(from, to);
}
bool v8value_to_native(v8::Local<v8::Value> from, Vec4* to, se::Object* /*ctx*/) {
  float* m[] = {&to->x, &to->y, &to->z, &to->w};
  return mathVectorFromV8(from, to, gXYZWKeys, kXYZW, m, 4);
}
}  // namespace qn

bool sevalue_to_native(const se::Value& from, qn::Vec4* to, se::Object* /*ctx*/) {
  float* m[] = {&to->x, &to->y, &to->z, &to->w};
  return vectorLike(from, to, "Convert parameter to Vec4 failed!", gXYZWKeys, kXYZW, m, 4);
}

// Reads the same four names as Vec4, yet a wrapped Vec4 is refused because the wrapper's type must
// match exactly. The components are stored as given, without normalising.
bool sevalue_to_native(const se::Value& from, qn::Quaternion* to, se::Object* /*ctx*/) {
  float* m[] = {&to->x, &to->y, &to->z, &to->w};
  return vectorLike(from, to, "Convert parameter to Quaternion failed!", gXYZWKeys, kXYZW, m, 4);
}

// Follows the steps of vectorLike but cannot use it, because the channels are uint8_t and that
// helper writes through float pointers. A missing channel is reported and keeps its value.
bool sevalue_to_native(const se::Value& from, qn::Color* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Color failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  if (qn::Color* w = wrappedNative<qn::Color>(obj)) {
    *to = *w;
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("Convert parameter to Color failed!");
    return false;
  }
  static const char* const names[] = {"r", "g", "b", "a"};
  uint8_t* members[] = {&to->r, &to->g, &to->b, &to->a};
  se::Value tmp;
  for (int i = 0; i < 4; ++i) {
    if (obj->getProperty(names[i], &tmp, true)) {
      *members[i] = tmp.toUint8();
    } else {
      qn::conv::reportMissingProperty(names[i]);
    }
  }
  return true;
}

// There is no wrapper check here or in the Rect converters: any object is accepted and read by
// property name, including one that wraps a native value.
bool sevalue_to_native(const se::Value& from, qn::Size* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Size failed!");
    return false;
  }
  static const char* const names[] = {"width", "height"};
  static se::PropertyKey keys[2];
  float* m[] = {&to->width, &to->height};
  se::Value tmp;
  readFloats(from.toObject(), tmp, keys, names, m, 2);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::Rect* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Rect failed!");
    return false;
  }
  static const char* const names[] = {"x", "y", "width", "height"};
  // Four slots of its own, because slot order follows names: slot 2 is width here but z in the
  // shared vector keys.
  static se::PropertyKey keys[4];
  float* m[] = {&to->x, &to->y, &to->width, &to->height};
  se::Value tmp;
  readFloats(from.toObject(), tmp, keys, names, m, 4);
  return true;
}

namespace {
// Matrix elements from a wrapped matrix, a typed array or the properties m00..m(n-1).
template <typename M, int N>
bool matrixFromScript(const se::Value& from, M* to, const char* msg) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("%s", msg);
    return false;
  }
  se::Object* obj = from.toObject();
  if (M* w = wrappedNative<M>(obj)) {
    // N is the element count, so this copies 36 bytes for a Mat3 and 64 for a Mat4. M must offer a
    // float array m of at least N elements and setIdentity.
    std::memcpy(to->m, w->m, sizeof(float) * N);
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("%s", msg);
    return false;
  }
  if (obj->isTypedArray()) {
    uint8_t* ptr = nullptr;
    size_t len = 0;
    obj->getTypedArrayData(&ptr, &len);
    // The bytes are copied without converting elements, so the array has to hold 32-bit floats.
    // Longer data is cut to the matrix size; shorter data leaves the rest as it was: 12 floats for
    // a Mat4 fill m[0] to m[11] and keep m[12] to m[15].
    if (len > sizeof(float) * N) len = sizeof(float) * N;
    if (ptr != nullptr && len > 0) std::memcpy(to->m, ptr, len);
    return true;
  }
  // The digits are the flat index into m, not row and column: m04 goes to m[4]. A Mat3 uses the
  // first nine names, m00 to m08.
  static const char* const names[] = {"m00", "m01", "m02", "m03", "m04", "m05", "m06", "m07",
                                      "m08", "m09", "m10", "m11", "m12", "m13", "m14", "m15"};
  se::Value tmp;
  for (int i = 0; i < N; ++i) {
    // Unlike the vectors, a matrix is not left partly filled from properties: one missing element
    // resets the whole target to identity and fails the conversion.
    if (!obj->getProperty(names[i], &tmp, true)) {
      to->setIdentity();
      return false;
    }
    // Strings, booleans and undefined are refused here, where the vector readers would convert
    // them.
    if (!tmp.isNumber()) {
      se::logWithTag(1, "[SE_ERROR]", " (%s, %d): %u, not supported type in matrix", kConversionsSource, __LINE__,
                     static_cast<unsigned>(i));
      to->setIdentity();
      return false;
    }
    to->m[i] = tmp.toFloat();
  }
  return true;
}
}  // namespace

bool sevalue_to_native(const se::Value& from, qn::Mat3* to, se::Object* /*ctx*/) {
  return matrixFromScript<qn::Mat3, 9>(from, to, "Convert parameter to Matrix3 failed!");
}

bool sevalue_to_native(const se::Value& from, qn::Mat4* to, se::Object* /*ctx*/) {
  return matrixFromScript<qn::Mat4, 16>(from, to, "Convert parameter to Matrix4 failed!");
}

bool sevalue_to_native(const se::Value& from, qn::geometry::AABB* to, se::Object* ctx) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to AABB failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  if (auto* w = wrappedNative<qn::geometry::AABB>(obj)) {
    *to = *w;
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("Convert parameter to AABB failed!");
    return false;
  }
  se::Value tmp;
  // The outcome of these two calls does not affect the result, so a plain object gives true even
  // if a member could not be converted.
  set_member_field(obj, &to->halfExtents, "halfExtents", tmp, ctx);
  set_member_field(obj, &to->center, "center", tmp, ctx);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::geometry::Plane* to, se::Object* ctx) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Plane failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  if (auto* w = wrappedNative<qn::geometry::Plane>(obj)) {
    *to = *w;
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("Convert parameter to Plane failed!");
    return false;
  }
  se::Value tmp;
  // The normal and the distance are stored as script gives them; nothing here normalises n or
  // adjusts d to it.
  set_member_field(obj, &to->n, "n", tmp, ctx);
  if (obj->getProperty("d", &tmp, true)) {
    to->d = tmp.toFloat();
  } else {
    qn::conv::reportMissingProperty("d");
  }
  return true;
}

// Fills the plane that *to already points at; it neither allocates one nor changes the pointer. A
// null pointer is refused, which lets frustumPlanesFromScript pass slots that hold no plane.
bool sevalue_to_native(const se::Value& from, qn::geometry::Plane** to, se::Object* ctx) {
  if (*to == nullptr) return false;
  return sevalue_to_native(from, *to, ctx);
}

namespace qn {
namespace conv {

bool frustumPlanesFromScript(const se::Value& from, geometry::Frustum* to, se::Object* ctx) {
  if (!from.isObject()) return false;
  se::Object* arr = from.toObject();
  se::Value element;
  // Six elements are asked for whatever the array's length. A plane that fails to convert does not
  // stop the others or change the result, so false means just that the value was no object.
  for (uint32_t i = 0; i < 6; ++i) {
    arr->getArrayElement(i, &element);
    geometry::Plane* plane = to->planes[i].get();
    sevalue_to_native(element, &plane, ctx);
  }
  return true;
}

bool frustumVerticesFromScript(const se::Value& from, geometry::Frustum* to, se::Object* ctx) {
  if (!from.isObject()) return false;
  se::Object* arr = from.toObject();
  se::Value element;
  for (uint32_t i = 0; i < 8; ++i) {
    arr->getArrayElement(i, &element);
    // The vertices are stored by value, so each is written in place, without the pointer step the
    // planes need.
    sevalue_to_native(element, &to->vertices[i], ctx);
  }
  return true;
}

}  // namespace conv
}  // namespace qn

bool sevalue_to_native(const se::Value& from, qn::geometry::Frustum* to, se::Object* ctx) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Frustum failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  if (auto* w = wrappedNative<qn::geometry::Frustum>(obj)) {
    *to = *w;
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("Convert parameter to Frustum failed!");
    return false;
  }
  se::Value tmp;
  // Planes and vertices are handled independently: a missing or failed one is reported, the other
  // is still read, and the conversion returns true.
  if (!obj->getProperty("planes", &tmp, true)) {
    qn::conv::reportMissingProperty("planes");
  } else if (!qn::conv::frustumPlanesFromScript(tmp, to, ctx)) {
    qn::conv::reportPropertyFailed("planes");
  }
  if (!obj->getProperty("vertices", &tmp, true)) {
    qn::conv::reportMissingProperty("vertices");
  } else if (!qn::conv::frustumVerticesFromScript(tmp, to, ctx)) {
    qn::conv::reportPropertyFailed("vertices");
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, std::vector<qn::Vec3>* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  if (from.isObject()) {
    se::Object* obj = from.toObject();
    // The proxy's target comes with a reference that this function must release, so each exit
    // after this point has to call decRef on it when it is not null.
    se::Object* target = obj->isProxy() ? obj->createProxyTarget() : nullptr;
    se::Object* src = target != nullptr ? target : obj;
    uint32_t len = 0;
    bool ok = src->isArray() && src->getArrayLength(&len);
    // The length comes from script, where a sparse array can claim billions of entries, so it is
    // checked before resize allocates. A refused length leaves the list as it was.
    if (ok && !qn::conv::listLengthFits(len)) {
      if (target != nullptr) target->decRef();
      return false;
    }
    if (ok) {
      // Resizing keeps the elements already there, so an entry that lacks a component, or fails,
      // retains the old value at that index. A failing entry is logged and the list still
      // converts.
      to->resize(len);
      se::Value tmp;
      for (uint32_t i = 0; i < len; ++i) {
        if (!src->getArrayElement(i, &tmp) || !sevalue_to_native(tmp, &(*to)[i], ctx)) {
          se::logWithTag(1, "E/", "vector %s convert error at %d\n", typeid(qn::Vec3).name(), static_cast<int>(i));
        }
      }
    }
    if (target != nullptr) target->decRef();
    if (ok) return true;
  }
  se::logWithTag(1, "E/", "[warn] failed to convert to qnstd::vector\n");
  return false;
}

bool sevalue_to_native(const se::Value& from, qn::geometry::Spline* to, se::Object* ctx) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Spline failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  if (auto* w = wrappedNative<qn::geometry::Spline>(obj)) {
    // Mode and knots are what is carried over from a wrapped spline, through the same setters as
    // the property road below.
    to->setMode(w->getMode());
    to->setKnots(w->getKnots());
    return true;
  }
  if (wrapsOther(obj)) {
    QN_CONV_NOT_OBJECT("Convert parameter to Spline failed!");
    return false;
  }
  se::Value tmp;
  if (obj->getProperty("_mode", &tmp, true)) {
    // The number is cast without a range check, so script has to pass the value of a declared
    // mode.
    to->setMode(static_cast<qn::geometry::SplineMode>(tmp.toInt32()));
  } else {
    qn::conv::reportMissingProperty("_mode");
  }
  if (obj->getProperty("_knots", &tmp, true)) {
    // The knots are gathered in a local list first, so a value that is not a list leaves the
    // target's knots alone. Null or undefined converts to an empty list, which is then set.
    std::vector<qn::Vec3> knots;
    if (sevalue_to_native(tmp, &knots, ctx)) {
      to->setKnots(knots);
    } else {
      qn::conv::reportPropertyFailed("_knots");
    }
  } else {
    qn::conv::reportMissingProperty("_knots");
  }
  return true;
}

namespace {
// A new plain object with the named numbers (and an optional "type"), not rooted by the value.
void numbersToObject(se::Value* to, const char* const* names, const float* values, int n, int type) {
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value tmp;
  for (int i = 0; i < n; ++i) {
    tmp.setFloat(values[i]);
    obj->setProperty(names[i], tmp);
  }
  // A negative type leaves the property out; zero and above are written as an integer.
  if (type >= 0) {
    tmp.setInt32(type);
    obj->setProperty("type", tmp);
  }
  to->setObject(obj.get(), false);
}
}  // namespace

bool native_to_sevalue(const qn::Size& from, se::Value* to, se::Object* /*ctx*/) {
  static const char* const names[] = {"width", "height"};
  const float v[] = {from.width, from.height};
  // The count must equal the length of both names and v, since the helper receives bare pointers.
  // The last argument becomes the object's "type", which the Size converter above does not read
  // back.
  numbersToObject(to, names, v, 2, 6);
  return true;
}

bool native_to_sevalue(const qn::Rect& from, se::Value* to, se::Object* /*ctx*/) {
  static const char* const names[] = {"x", "y", "width", "height"};
  const float v[] = {from.x, from.y, from.width, from.height};
  numbersToObject(to, names, v, 4, 7);
  return true;
}

// Reads the same names as qn::Rect but into integers: the position is signed and the extent
// unsigned. Missing properties are reported and keep the target's values.
bool sevalue_to_native(const se::Value& from, qn::gfx::Rect* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_NOT_OBJECT("Convert parameter to Rect failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  se::Value tmp;
  if (obj->getProperty("x", &tmp, true)) {
    to->x = tmp.toInt32();
  } else {
    qn::conv::reportMissingProperty("x");
  }
  if (obj->getProperty("y", &tmp, true)) {
    to->y = tmp.toInt32();
  } else {
    qn::conv::reportMissingProperty("y");
  }
  if (obj->getProperty("width", &tmp, true)) {
    to->width = tmp.toUint32();
  } else {
    qn::conv::reportMissingProperty("width");
  }
  if (obj->getProperty("height", &tmp, true)) {
    to->height = tmp.toUint32();
  } else {
    qn::conv::reportMissingProperty("height");
  }
  return true;
}

bool native_to_sevalue(const qn::gfx::Rect& from, se::Value* to, se::Object* /*ctx*/) {
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value tmp;
  tmp.setInt32(from.x);
  obj->setProperty("x", tmp);
  tmp.setInt32(from.y);
  obj->setProperty("y", tmp);
  // The extent goes out through the unsigned setter, so a width above 2147483647 stays positive in
  // script.
  tmp.setUint32(from.width);
  obj->setProperty("width", tmp);
  tmp.setUint32(from.height);
  obj->setProperty("height", tmp);
  to->setObject(obj.get(), false);
  return true;
}
