#pragma once
#include <array>

#include "base/RefCounted.h"
#include "geometry/Enums.h"
#include "geometry/Plane.h"
#include "math/Mat4.h"
#include "math/Vec3.h"

namespace qn {
namespace geometry {

// Six planes (0 left, 1 right, 2 bottom, 3 top, 4 near, 5 far) with inward normals and the eight
// corners (0-3 near, 4-7 far). The planes belong to the frustum and are always present.
class Frustum final : public ShapeBase {
 public:
  Frustum();
  Frustum(const Frustum& o);
  Frustum& operator=(const Frustum& o);
  ~Frustum() override = default;

  // Camera looking down -z; corners transformed by `transform`.
  void createOrthographic(float width, float height, float zNear, float zFar, const Mat4& transform);
  void createPerspective(float fov, float aspect, float zNear, float zFar, const Mat4& transform);
  // Script forms: fill `out`; a null target is reported and ignored.
  static void createOrthographic(Frustum* out, float width, float height, float zNear, float zFar,
                                 const Mat4& transform);
  static void createPerspective(Frustum* out, float fov, float aspect, float zNear, float zFar, const Mat4& transform);
  // The slice of a perspective camera between the depths start and end.
  void split(float start, float end, float aspect, float fov, const Mat4& transform);

  // Planes from a view-projection matrix, corners from its inverse. clipSpaceMinZ is the device's near
  // clip depth: -1 (clip z from -1 to 1) or 0 (0 to 1, Metal); the near plane and near corners follow it.
  void update(const Mat4& m, const Mat4& inverse, float clipSpaceMinZ = -1.F);
  // Transforms the corners and rebuilds the planes.
  void transform(const Mat4& m);
  void updatePlanes();

  // Null for an index outside 0-5.
  Plane* getPlane(size_t index) const { return index < planes.size() ? planes[index].get() : nullptr; }

  std::array<Vec3, 8> vertices;
  std::array<IntrusivePtr<Plane>, 6> planes;
};

// The clip-space cube corners in the order the frustum's vertices use.
extern const std::array<Vec3, 8> frustumCubeCorners;

}  // namespace geometry
}  // namespace qn
