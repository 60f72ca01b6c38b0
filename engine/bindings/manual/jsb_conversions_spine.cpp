// Conversions of the skeletal-animation runtime's point record.
#include <cstring>
#include <typeinfo>

#include "bindings/manual/jsb_conversions.h"
#include "spine/SkeletonPoint.h"

namespace {

// The point a script object wraps, or null when its private object holds another type.
spine::SkeletonPoint* wrappedPoint(se::Object* obj) {
  se::PrivateObjectBase* p = obj->getPrivateObject();
  if (p == nullptr || p->getRaw() == nullptr) return nullptr;
  const char* name = p->getTypeName();
  const char* want = typeid(spine::SkeletonPoint).name();
  // Equal pointers settle the common case cheaply; the text is compared too because one type's
  // name can sit at different addresses in separately linked modules. Only the exact type matches,
  // so an object holding a derived type gives null.
  if (name != want && std::strcmp(name, want) != 0) return nullptr;
  return static_cast<spine::SkeletonPoint*>(p->getRaw());
}

}  // namespace

// A wrapped point is copied whole; any other object is read property by property, and only a
// non-object fails.
bool sevalue_to_native(const se::Value& from, spine::SkeletonPoint* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    // The point shares the two-component vector's message.
    qn::conv::reportPrecondition(qn::conv::kConversionsSource, __LINE__, "sevalue_to_native",
                                 "Convert parameter to Vec2 failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  if (const spine::SkeletonPoint* w = wrappedPoint(obj)) {
    *to = *w;
    return true;
  }
  static const char* const names[] = {"x", "y"};
  // Paired with names by index, so both arrays must keep the same order.
  float* members[] = {&to->x, &to->y};
  se::Value tmp;
  for (int i = 0; i < 2; ++i) {
    // A missing property is reported but does not fail the conversion: {x: 3} sets x to 3, leaves
    // y as the caller had it and still returns true.
    if (obj->getProperty(names[i], &tmp, true)) {
      *members[i] = tmp.toFloat();
    } else {
      qn::conv::reportMissingProperty(names[i]);
    }
  }
  return true;
}

// The result is a new plain object holding copies of the coordinates, so later script writes to it
// do not reach the native point.
bool native_to_sevalue(const spine::SkeletonPoint& from, se::Value* to, se::Object* /*ctx*/) {
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value tmp;
  tmp.setFloat(from.x);
  obj->setProperty("x", tmp);
  tmp.setFloat(from.y);
  obj->setProperty("y", tmp);
  to->setObject(obj.get(), false);
  return true;
}
