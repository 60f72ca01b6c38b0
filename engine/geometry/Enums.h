#pragma once
#include <cstdint>

#include "base/RefCounted.h"

namespace qn {
namespace geometry {

enum class ShapeEnum : int32_t {
  SHAPE_RAY = 1 << 0,
  SHAPE_LINE = 1 << 1,
  SHAPE_SPHERE = 1 << 2,
  SHAPE_AABB = 1 << 3,
  SHAPE_PLANE = 1 << 5,
  SHAPE_TRIANGLE = 1 << 6,
  SHAPE_FRUSTUM = 1 << 7,
  SHAPE_CAPSULE = 1 << 9,
  SHAPE_SPLINE = 1 << 10,
};

// Reference-counted so scripts and engine objects can share shapes. The script bindings address the
// fields of the shapes by byte offset: the base occupies bytes 0-15 (vtable, count, type).
class ShapeBase : public RefCounted {
 public:
  explicit ShapeBase(ShapeEnum type) : _type(type) {}
  ShapeBase(const ShapeBase& o) : RefCounted(), _type(o._type) {}
  ShapeBase& operator=(const ShapeBase&) { return *this; }  // the type and the count stay

  ShapeEnum getType() const { return _type; }

 protected:
  ShapeEnum _type;
};

}  // namespace geometry
}  // namespace qn
