#pragma once
#include "geometry/Enums.h"
#include "math/Vec3.h"

namespace qn {
namespace geometry {

class Plane;
class Frustum;

class Sphere final : public ShapeBase {
 public:
  Sphere(float cx = 0.F, float cy = 0.F, float cz = 0.F, float radius = 1.F)
      : ShapeBase(ShapeEnum::SHAPE_SPHERE), _radius(radius), _center(cx, cy, cz) {}
  Sphere(const Sphere& o) : ShapeBase(o), _radius(o._radius), _center(o._center) {}
  Sphere& operator=(const Sphere& o) {
    _radius = o._radius;
    _center = o._center;
    return *this;
  }

  float getRadius() const { return _radius; }
  void setRadius(float r) { _radius = r; }
  const Vec3& getCenter() const { return _center; }
  void setCenter(const Vec3& c) { _center = c; }

  // -1 entirely behind, 1 intersecting (touching included), 0 entirely in front.
  int intersect(const Plane& plane) const;
  // False as soon as the sphere lies entirely behind one plane.
  bool intersect(const Frustum& frustum) const;

  float _radius;  // NOLINT: script-visible field name
  Vec3 _center;   // NOLINT
};

bool intersectsFrustum(const Sphere& sphere, const Frustum& frustum);

}  // namespace geometry
}  // namespace qn
