/*
 * Describes a capsule by radius, half height, axis, centre and rotation, and caches two ellipse
 * centres derived from them. The fields are public and writing one refreshes nothing, so call
 * updateCache after changing axis, halfHeight, center or rotation.
 */
#pragma once
#include <cstdint>

#include "geometry/Enums.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

namespace qn {
namespace geometry {

class Capsule final : public ShapeBase {
 public:
  enum CenterEnum : int32_t { X = 0, Y = 1, Z = 2 };

  Capsule(float r = 0.5F, float hh = 0.5F, int32_t ax = Y)
      : ShapeBase(ShapeEnum::SHAPE_CAPSULE), radius(r), halfHeight(hh), axis(ax) {
    updateCache();
  }
  // Copies the cached centres as they stand, without recomputing them.
  Capsule(const Capsule& o)
      : ShapeBase(o),
        radius(o.radius),
        halfHeight(o.halfHeight),
        axis(o.axis),
        center(o.center),
        rotation(o.rotation),
        ellipseCenter0(o.ellipseCenter0),
        ellipseCenter1(o.ellipseCenter1) {}

  // Recomputes the two ellipse centres from axis, halfHeight, rotation and center.
  void updateCache();
  void updateEllipseCenters() { updateCache(); }

  // Field order matters, since script bindings reach these by byte offset.
  float radius;
  float halfHeight;
  int32_t axis;
  Vec3 center;
  Quaternion rotation;
  Vec3 ellipseCenter0;
  Vec3 ellipseCenter1;
};

}  // namespace geometry
}  // namespace qn
