#pragma once
#include "geometry/Enums.h"
#include "math/Vec3.h"

namespace qn {

class Mat4;

namespace geometry {

class Frustum;

class AABB final : public ShapeBase {
 public:
  AABB(float px = 0.F, float py = 0.F, float pz = 0.F, float hw = 1.F, float hh = 1.F, float hl = 1.F)
      : ShapeBase(ShapeEnum::SHAPE_AABB), center(px, py, pz), halfExtents(hw, hh, hl) {}
  AABB(const AABB& o) : ShapeBase(o), center(o.center), halfExtents(o.halfExtents), valid(o.valid) {}
  AABB& operator=(const AABB& o) {
    center = o.center;
    halfExtents = o.halfExtents;
    valid = o.valid;
    return *this;
  }

  void set(const Vec3& c, const Vec3& h) {
    center = c;
    halfExtents = h;
  }
  static void fromPoints(const Vec3& minPos, const Vec3& maxPos, AABB* out);
  void getBoundary(Vec3* minPos, Vec3* maxPos) const;
  void mergePoint(const Vec3& p);
  void merge(const AABB& other);
  void mergeFrustum(const Frustum& frustum);
  // out.center by the full matrix (with perspective divide), out.halfExtents by |upper 3x3|.
  void transform(const Mat4& m, AABB* out) const;

  bool contains(const Vec3& p) const;
  bool intersectsAABB(const AABB& other) const;
  bool intersectsFrustum(const Frustum& frustum) const;
  bool isInsideFrustum(const Frustum& frustum) const;
  bool insideFrustum(const Frustum& frustum) const { return isInsideFrustum(frustum); }

  Vec3 center;
  Vec3 halfExtents;
  // Set by construction; model bounds clear it when a model has no bounds. The shape operations
  // above neither read nor change it.
  bool valid{true};
};

}  // namespace geometry
}  // namespace qn
