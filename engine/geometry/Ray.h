/*
 * Holds three plain value shapes: a ray kept as start and direction, a line kept as two end points
 * and a triangle kept as three corners. Building one from numbers hands its shape tag to
 * ShapeBase, while assignment copies the points alone and leaves the base part as it was.
 */
#pragma once
#include "geometry/Enums.h"
#include "math/Vec3.h"

namespace qn {
namespace geometry {

class Ray final : public ShapeBase {
 public:
  Ray(float ox = 0.F, float oy = 0.F, float oz = 0.F, float dx = 0.F, float dy = 0.F, float dz = -1.F)
      : ShapeBase(ShapeEnum::SHAPE_RAY), o(ox, oy, oz), d(dx, dy, dz) {}
  Ray(const Ray& r) : ShapeBase(r), o(r.o), d(r.d) {}
  Ray& operator=(const Ray& r) {
    o = r.o;
    d = r.d;
    return *this;
  }

  // o = origin, d = normalize(target - origin).
  static void fromPoints(Ray* out, const Vec3& origin, const Vec3& target);
  // The distance counts in lengths of d, so it equals real distance when d has length 1. With d =
  // (0, 0, -2), a distance of 3 lands 6 away from o.
  Vec3 computeHit(float distance) const { return o + d * distance; }

  Vec3 o;
  Vec3 d;
};

class Line final : public ShapeBase {
 public:
  Line(float sx = 0.F, float sy = 0.F, float sz = 0.F, float ex = 0.F, float ey = 0.F, float ez = -1.F)
      : ShapeBase(ShapeEnum::SHAPE_LINE), s(sx, sy, sz), e(ex, ey, ez) {}
  Line(const Line& l) : ShapeBase(l), s(l.s), e(l.e) {}
  Line& operator=(const Line& l) {
    s = l.s;
    e = l.e;
    return *this;
  }
  float length() const { return Vec3::distance(s, e); }

  Vec3 s;
  Vec3 e;
};

class Triangle final : public ShapeBase {
 public:
  Triangle(float ax = 0.F, float ay = 0.F, float az = 0.F, float bx = 0.F, float by = 0.F, float bz = 0.F,
           float cx = 0.F, float cy = 0.F, float cz = 0.F)
      : ShapeBase(ShapeEnum::SHAPE_TRIANGLE), a(ax, ay, az), b(bx, by, bz), c(cx, cy, cz) {}
  Triangle(const Triangle& t) : ShapeBase(t), a(t.a), b(t.b), c(t.c) {}
  Triangle& operator=(const Triangle& t) {
    a = t.a;
    b = t.b;
    c = t.c;
    return *this;
  }

  Vec3 a;
  Vec3 b;
  Vec3 c;
};

}  // namespace geometry
}  // namespace qn
