/*
 * Implements the building, merging and overlap tests of the basic shapes. Boxes are stored as
 * centre and half extents and are turned into lowest and highest corners to merge or compare
 * points. The frustum tests go plane by plane, with n·p >= d as the inside, so they rely on
 * up-to-date planes, while mergeFrustum reads the eight corners instead.
 */
#include <cmath>

#include "geometry/AABB.h"
#include "geometry/Capsule.h"
#include "geometry/Frustum.h"
#include "geometry/Plane.h"
#include "geometry/Ray.h"
#include "geometry/Sphere.h"
#include "math/Mat4.h"

namespace qn {
namespace geometry {

// ---- Plane / Ray ----

void Plane::fromPoints(Plane* out, const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 n;
  Vec3::cross(b - a, c - a, &n);
  n.normalize();
  out->n = n;
  out->d = Vec3::dot(n, a);
}

void Ray::fromPoints(Ray* out, const Vec3& origin, const Vec3& target) {
  out->o = origin;
  out->d = (target - origin).getNormalized();
}

// ---- AABB ----

void AABB::fromPoints(const Vec3& minPos, const Vec3& maxPos, AABB* out) {
  out->center = (minPos + maxPos) * 0.5F;
  out->halfExtents = (maxPos - minPos) * 0.5F;
}

void AABB::getBoundary(Vec3* minPos, Vec3* maxPos) const {
  *minPos = center - halfExtents;
  *maxPos = center + halfExtents;
}

// Widens each axis on its own. A box from 0 to 2 on x that takes in 5 becomes 0 to 5, so its
// centre and half extent are both 2.5.
void AABB::mergePoint(const Vec3& p) {
  Vec3 lo;
  Vec3 hi;
  getBoundary(&lo, &hi);
  if (p.x < lo.x) lo.x = p.x;
  if (p.y < lo.y) lo.y = p.y;
  if (p.z < lo.z) lo.z = p.z;
  if (p.x > hi.x) hi.x = p.x;
  if (p.y > hi.y) hi.y = p.y;
  if (p.z > hi.z) hi.z = p.z;
  center = (lo + hi) * 0.5F;
  halfExtents = hi - center;
}

void AABB::merge(const AABB& other) {
  Vec3 lo;
  Vec3 hi;
  other.getBoundary(&lo, &hi);
  mergePoint(lo);
  mergePoint(hi);
}

void AABB::mergeFrustum(const Frustum& frustum) {
  for (const Vec3& v : frustum.vertices) mergePoint(v);
}

void AABB::transform(const Mat4& m, AABB* out) const {
  Vec3 c;
  Vec3::transformMat4(center, m, &c);
  const float* e = m.m;
  const Vec3 h = halfExtents;
  // Absolute matrix entries give the axis-aligned box around the turned one: half extents (1, 1,
  // 1) turned 45 degrees about z become about (1.41, 1.41, 1). Everything is computed before out
  // is written, so out may be this box.
  const Vec3 nh(std::fabs(e[0]) * h.x + std::fabs(e[4]) * h.y + std::fabs(e[8]) * h.z,
                std::fabs(e[1]) * h.x + std::fabs(e[5]) * h.y + std::fabs(e[9]) * h.z,
                std::fabs(e[2]) * h.x + std::fabs(e[6]) * h.y + std::fabs(e[10]) * h.z);
  out->center = c;
  out->halfExtents = nh;
}

bool AABB::contains(const Vec3& p) const {
  Vec3 lo;
  Vec3 hi;
  getBoundary(&lo, &hi);
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool AABB::intersectsAABB(const AABB& other) const {
  Vec3 aMin;
  Vec3 aMax;
  Vec3 bMin;
  Vec3 bMax;
  getBoundary(&aMin, &aMax);
  other.getBoundary(&bMin, &bMax);
  return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
         aMax.z >= bMin.z;
}

bool AABB::intersectsFrustum(const Frustum& frustum) const {
  for (const auto& plane : frustum.planes) {
    const Vec3& n = plane->n;
    // r is the box's reach along n, so s + r belongs to the corner furthest in front. The test is
    // conservative: a box beyond a frustum edge but not wholly behind one plane still counts as
    // intersecting.
    const float r = halfExtents.x * std::fabs(n.x) + halfExtents.y * std::fabs(n.y) + halfExtents.z * std::fabs(n.z);
    const float s = Vec3::dot(n, center);
    if (s + r < plane->d) return false;
  }
  return true;
}

bool AABB::isInsideFrustum(const Frustum& frustum) const {
  for (const auto& plane : frustum.planes) {
    const Vec3& n = plane->n;
    const float r = halfExtents.x * std::fabs(n.x) + halfExtents.y * std::fabs(n.y) + halfExtents.z * std::fabs(n.z);
    const float s = Vec3::dot(n, center);
    // Here the rearmost corner, s - r, must be strictly in front, so a box that touches a plane is
    // not inside.
    if (!(s + r >= plane->d && s - r > plane->d)) return false;
  }
  return true;
}

// ---- Sphere ----

int Sphere::intersect(const Plane& plane) const {
  const float s = Vec3::dot(plane.n, _center);
  // Scaling by the normal's length keeps the test right for planes whose normal is not of length
  // 1, because s and d carry the same scale.
  const float r = _radius * plane.n.length();
  if (s + r < plane.d) return -1;
  if (s - r <= plane.d) return 1;
  return 0;
}

bool Sphere::intersect(const Frustum& frustum) const {
  for (const auto& plane : frustum.planes) {
    if (Vec3::dot(plane->n, _center) + _radius * plane->n.length() < plane->d) return false;
  }
  return true;
}

bool intersectsFrustum(const Sphere& sphere, const Frustum& frustum) { return sphere.intersect(frustum); }

// ---- Capsule ----

void Capsule::updateCache() {
  switch (axis) {
    case X:
      ellipseCenter0.set(halfHeight, 0.F, 0.F);
      ellipseCenter1.set(-halfHeight, 0.F, 0.F);
      break;
    case Y:
      ellipseCenter0.set(0.F, halfHeight, 0.F);
      ellipseCenter1.set(0.F, -halfHeight, 0.F);
      break;
    case Z:
      ellipseCenter0.set(0.F, 0.F, halfHeight);
      ellipseCenter1.set(0.F, 0.F, -halfHeight);
      break;
    default:
      break;
  }
  // Rotation must come before the move to center, since the end points are still relative to the
  // capsule's own middle here.
  ellipseCenter0.transformQuat(rotation);
  ellipseCenter1.transformQuat(rotation);
  ellipseCenter0 += center;
  ellipseCenter1 += center;
}

}  // namespace geometry
}  // namespace qn
