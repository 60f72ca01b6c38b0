#pragma once
#include "geometry/Enums.h"
#include "math/Vec3.h"

namespace qn {
namespace geometry {

// A point p is in front of (inside) the plane when n·p >= d.
class Plane final : public ShapeBase {
 public:
  Plane() : ShapeBase(ShapeEnum::SHAPE_PLANE), n(0.F, 1.F, 0.F), d(0.F) {}
  Plane(float nx, float ny, float nz, float dd) : ShapeBase(ShapeEnum::SHAPE_PLANE), n(nx, ny, nz), d(dd) {}
  Plane(const Plane& o) : ShapeBase(o), n(o.n), d(o.d) {}
  Plane& operator=(const Plane& o) {
    n = o.n;
    d = o.d;
    return *this;
  }

  // n = normalize((b - a) x (c - a)), d = n·a; a degenerate triangle leaves n zero.
  static void fromPoints(Plane* out, const Vec3& a, const Vec3& b, const Vec3& c);
  void define(const Vec3& a, const Vec3& b, const Vec3& c) { fromPoints(this, a, b, c); }
  float distance(const Vec3& p) const { return Vec3::dot(n, p) - d; }

  Vec3 n;
  float d;
};

}  // namespace geometry
}  // namespace qn
