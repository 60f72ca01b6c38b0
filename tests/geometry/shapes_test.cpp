/*
 * Checks the geometry shapes against values worked out by hand: type numbers and byte offsets
 * first, then boxes, spheres, frustums, planes, rays and capsules. A plane is the set of points
 * with n·p = d, and the distance is positive on the side its normal points to. Frustum planes face
 * inwards, so the culling results rest on that sign. Exact comparison is used where the float
 * arithmetic has no rounding, and expectVecNear where a rotation, normalisation or matrix inverse
 * brings some in. Each test builds its own shapes, so the order in which they run does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/Log.h"
#include "geometry/Geometry.h"
#include "math/Math.h"
#include "support/LogCapture.h"

namespace {

using namespace qn;            // NOLINT
using namespace qn::geometry;  // NOLINT

using qn::test::LogCapture;

// The tolerance is absolute and applies to each component on its own, so it has to grow with the
// size of the coordinates: the far corners of a frustum need a looser eps than the near ones.
void expectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-5F) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Measures the distance in bytes from the start of the object to one of its fields. The field must
// be a member of that same object, passed by reference; a copy would give a meaningless distance.
template <typename T, typename F>
size_t offsetIn(const T& obj, const F& field) {
  return static_cast<size_t>(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&obj));
}

// Scripts address shape fields by byte offset; the layout is part of the interface.
TEST(Shapes, TypesAndScriptVisibleLayout) {
  const Line line;
  const Plane plane;
  const Ray ray;
  const Triangle tri;
  const Sphere sphere;
  const AABB box;
  const Capsule cap;
  const Frustum frustum;
  const Spline spline;
  EXPECT_EQ(ray.getType(), ShapeEnum::SHAPE_RAY);
  // Compared as plain numbers, so reordering or renumbering the enumerators fails here even though
  // the C++ code would still compile. The values are single bits, which lets them be combined in a
  // mask.
  EXPECT_EQ(static_cast<int>(line.getType()), 2);
  EXPECT_EQ(static_cast<int>(sphere.getType()), 4);
  EXPECT_EQ(static_cast<int>(box.getType()), 8);
  EXPECT_EQ(static_cast<int>(plane.getType()), 32);
  EXPECT_EQ(static_cast<int>(tri.getType()), 64);
  EXPECT_EQ(static_cast<int>(frustum.getType()), 128);
  EXPECT_EQ(static_cast<int>(cap.getType()), 512);
  EXPECT_EQ(static_cast<int>(spline.getType()), 1024);

  // The first field of these shapes sits 16 bytes in. From there a Vec3 takes 12 bytes, so a line
  // has s at 16, e at 28 and ends at 40.
  EXPECT_EQ(offsetIn(line, line.s), 16u);
  EXPECT_EQ(offsetIn(line, line.e), 28u);
  EXPECT_EQ(offsetIn(plane, plane.n), 16u);
  EXPECT_EQ(offsetIn(plane, plane.d), 28u);
  EXPECT_EQ(offsetIn(ray, ray.o), 16u);
  EXPECT_EQ(offsetIn(ray, ray.d), 28u);
  EXPECT_EQ(offsetIn(tri, tri.c), 40u);
  // The radius comes before the centre, so the centre starts at 16 + 4 = 20 and the sphere ends at
  // 32.
  EXPECT_EQ(offsetIn(sphere, sphere._radius), 16u);
  EXPECT_EQ(offsetIn(sphere, sphere._center), 20u);
  EXPECT_EQ(offsetIn(box, box.center), 16u);
  EXPECT_EQ(offsetIn(box, box.halfExtents), 28u);
  EXPECT_EQ(offsetIn(cap, cap.radius), 16u);
  EXPECT_EQ(offsetIn(cap, cap.halfHeight), 20u);
  EXPECT_EQ(offsetIn(cap, cap.axis), 24u);
  EXPECT_EQ(offsetIn(cap, cap.center), 28u);
  // The quaternion takes 16 bytes: 40 + 16 = 56 for the first ellipse centre, 68 for the second,
  // and 80 for the whole capsule.
  EXPECT_EQ(offsetIn(cap, cap.rotation), 40u);
  EXPECT_EQ(offsetIn(cap, cap.ellipseCenter0), 56u);
  EXPECT_EQ(offsetIn(cap, cap.ellipseCenter1), 68u);
  EXPECT_EQ(sizeof(Line), 40u);
  EXPECT_EQ(sizeof(Plane), 32u);
  EXPECT_EQ(sizeof(Ray), 40u);
  // The last corner ends at 40 + 12 = 52, and the size is padded up to 56.
  EXPECT_EQ(sizeof(Triangle), 56u);
  EXPECT_EQ(sizeof(Sphere), 32u);
  EXPECT_EQ(sizeof(AABB), 48u);
  EXPECT_EQ(sizeof(Capsule), 80u);

  // Defaults other parts of the engine start from.
  EXPECT_EQ(box.center, Vec3(0.F, 0.F, 0.F));
  EXPECT_EQ(box.halfExtents, Vec3(1.F, 1.F, 1.F));
  EXPECT_EQ(plane.n, Vec3(0.F, 1.F, 0.F));
  EXPECT_EQ(plane.d, 0.F);
  EXPECT_TRUE(box.valid);
  // The flag follows the two vectors, 28 + 12 = 40, and padding brings the box to 48 bytes.
  // Inserting a field before it would move it for scripts too.
  EXPECT_EQ(offsetIn(box, box.valid), 40u);
  // A shape starts with no references; the count only rises once an owning pointer takes it.
  EXPECT_EQ(box.getRefCount(), 0u);
}

TEST(AABB, BoundaryMergeContainsIntersects) {
  AABB box;
  // The centre is the midpoint and the half extents are half the difference: in x, (-1 + 3) / 2 =
  // 1 and (3 + 1) / 2 = 2.
  AABB::fromPoints(Vec3(-1.F, 0.F, 2.F), Vec3(3.F, 4.F, 4.F), &box);
  EXPECT_EQ(box.center, Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(box.halfExtents, Vec3(2.F, 2.F, 1.F));
  Vec3 lo;
  Vec3 hi;
  box.getBoundary(&lo, &hi);
  EXPECT_EQ(lo, Vec3(-1.F, 0.F, 2.F));
  EXPECT_EQ(hi, Vec3(3.F, 4.F, 4.F));

  EXPECT_TRUE(box.contains(Vec3(3.F, 4.F, 4.F)));  // surface point
  EXPECT_TRUE(box.contains(Vec3(1.F, 2.F, 3.F)));
  EXPECT_FALSE(box.contains(Vec3(3.01F, 2.F, 3.F)));

  AABB touching(5.F, 2.F, 3.F, 2.F, 1.F, 1.F);  // min x = 3 = box max x
  EXPECT_TRUE(box.intersectsAABB(touching));
  EXPECT_TRUE(touching.intersectsAABB(box));
  // The minimum x is 5.1 - 2 = 3.1, just past the other box's maximum of 3. Overlap on y and z is
  // not enough; one separating axis decides.
  AABB apart(5.1F, 2.F, 3.F, 2.F, 1.F, 1.F);
  EXPECT_FALSE(box.intersectsAABB(apart));

  // Only the sides the point lies beyond move: minimum x goes from -1 to -3 and maximum z from 4
  // to 10, while y = 1 is already within 0 to 4.
  box.mergePoint(Vec3(-3.F, 1.F, 10.F));
  box.getBoundary(&lo, &hi);
  EXPECT_EQ(lo, Vec3(-3.F, 0.F, 2.F));
  EXPECT_EQ(hi, Vec3(3.F, 4.F, 10.F));
}

TEST(AABB, TransformUsesAbsoluteRotation) {
  const AABB box(1.F, 0.F, 0.F, 2.F, 1.F, 0.5F);
  Quaternion q;
  Quaternion::fromAxisAngle(Vec3(0.F, 0.F, 1.F), static_cast<float>(M_PI / 2), &q);
  Mat4 m;
  Mat4::fromRT(q, Vec3(0.F, 0.F, 5.F), &m);
  AABB out;
  // The quarter turn about z takes the centre (1, 0, 0) to (0, 1, 0), and the translation then
  // adds 5 to z. The half extents go through the absolute values of the rotation, which swaps x
  // and y to give (1, 2, 0.5). With signed values the x extent would come out as -1.
  box.transform(m, &out);
  expectVecNear(out.center, Vec3(0.F, 1.F, 5.F));
  expectVecNear(out.halfExtents, Vec3(1.F, 2.F, 0.5F));
  // In place (out aliases the box).
  AABB self(box);
  // The result must not be written before the inputs it depends on have been read, or the second
  // half of the computation would use changed extents.
  self.transform(m, &self);
  expectVecNear(self.halfExtents, Vec3(1.F, 2.F, 0.5F));
}

TEST(Sphere, AgainstPlane) {
  const Plane plane(0.F, 2.F, 0.F, 4.F);  // |n| = 2: the radius scales with it
  // The expected value is 1 for intersecting, 0 for in front and -1 for behind. Leaving out the
  // scaling by |n| would show at y = 3, where 6 - 1 = 5 is greater than 4 and the sphere would
  // pass as in front.
  struct Case {
    float centerY;
    int expected;
  };
  // n·c = 2y, r·|n| = 2 for radius 1.
  const Case cases[] = {
      {3.F, 1},    // 6 - 2 = 4 = d: touching from the front counts as intersecting
      {3.5F, 0},   // entirely in front
      {1.F, 1},    // 2 + 2 = 4: touching from behind
      {0.9F, -1},  // entirely behind
      {2.F, 1},
  };
  for (const auto& c : cases) {
    Sphere s(0.F, c.centerY, 0.F, 1.F);
    EXPECT_EQ(s.intersect(plane), c.expected) << c.centerY;
  }
}

TEST(Frustum, OrthographicCornersAndPlanes) {
  Frustum f;
  f.createOrthographic(2.F, 2.F, 1.F, 10.F, Mat4::IDENTITY);
  // Corner 0 is on the near face and corner 7 on the far one. The view looks down -z, so near 1
  // and far 10 become z = -1 and z = -10.
  EXPECT_EQ(f.vertices[0], Vec3(1.F, 1.F, -1.F));
  EXPECT_EQ(f.vertices[7], Vec3(1.F, -1.F, -10.F));
  // Plane 4 is the near plane. Its normal points away from the viewer, so z = -5 gives a distance
  // of 5 - 1 = 4.
  expectVecNear(f.planes[4]->n, Vec3(0.F, 0.F, -1.F));
  EXPECT_FLOAT_EQ(f.planes[4]->d, 1.F);
  // Every plane faces inwards: the box centre is in front of all six.
  const Vec3 inside(0.F, 0.F, -5.F);
  for (int i = 0; i < 6; ++i) EXPECT_GT(f.planes[i]->distance(inside), 0.F) << i;
}

TEST(Frustum, UpdateFromMatrices) {
  Frustum f;
  f.update(Mat4::IDENTITY, Mat4::IDENTITY);
  // The order is left, right, bottom, top, near, far. With identity matrices the volume is the
  // cube from -1 to 1; the left plane, for example, is x = -1, which with normal (1, 0, 0) means d
  // = -1.
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.planes[i]->n, normals[i]) << i;
    EXPECT_EQ(f.planes[i]->d, -1.F) << i;
  }
  EXPECT_EQ(f.vertices[0], Vec3(1.F, 1.F, 1.F));
  EXPECT_EQ(f.vertices[6], Vec3(-1.F, -1.F, -1.F));

  // A camera frustum from a view-projection agrees with the one built from the camera's corners, for a
  // clip space whose depth starts at -1 (the default) and for one starting at 0 (Metal).
  for (float minZ : {-1.F, 0.F}) {
    SCOPED_TRACE(minZ);
    Mat4 proj;
    Mat4::createPerspective(1.2F, 1.5F, 0.5F, 50.F, true, minZ, 1.F, 0, &proj);
    Quaternion q;
    Quaternion::fromEuler(10.F, 30.F, 0.F, &q);
    Mat4 world;
    Mat4::fromRT(q, Vec3(3.F, 1.F, -2.F), &world);
    const Mat4 view = world.getInversed();
    const Mat4 viewProj = proj * view;
    Frustum fromMatrix;
    // The first branch leaves the depth argument out on purpose of coverage: it checks that the
    // default matches a clip space starting at -1.
    if (minZ < 0.F) {
      fromMatrix.update(viewProj, viewProj.getInversed());
    } else {
      fromMatrix.update(viewProj, viewProj.getInversed(), minZ);
    }
    Frustum fromCamera;
    fromCamera.createPerspective(1.2F, 1.5F, 0.5F, 50.F, world);
    for (int i = 0; i < 6; ++i) {
      expectVecNear(fromMatrix.planes[i]->n, fromCamera.planes[i]->n, 1e-4F);
      // The looser bound allows for the far plane, whose d is around 50, after a float matrix
      // inverse.
      EXPECT_NEAR(fromMatrix.planes[i]->d, fromCamera.planes[i]->d, 2e-3F) << i;
    }
    // Corners: clip z = 1 gives the far face first in the matrix form, the near face comes from the
    // clip space's own near depth.
    expectVecNear(fromMatrix.vertices[0], fromCamera.vertices[4], 2e-2F);
    // The two forms number the faces the other way round: corners 0 and 6 from the matrix match
    // corners 4 and 2 from the camera. The far corner above gets the wider tolerance because
    // unprojecting loses more precision at a distance.
    expectVecNear(fromMatrix.vertices[6], fromCamera.vertices[2], 1e-3F);
    // A point just inside the near plane is in front of it, one just outside behind it.
    Vec3 inside(0.F, 0.F, -0.55F);
    Vec3 outside(0.F, 0.F, -0.45F);
    inside.transformMat4(world);
    outside.transformMat4(world);
    EXPECT_GT(fromMatrix.planes[4]->distance(inside), 0.F);
    EXPECT_LT(fromMatrix.planes[4]->distance(outside), 0.F);
  }
}

TEST(Frustum, CopyKeepsOwnPlanesAndTransforms) {
  Frustum a;
  a.createOrthographic(4.F, 2.F, 1.F, 3.F, Mat4::IDENTITY);
  Frustum b(a);
  for (int i = 0; i < 6; ++i) {
    // A copied frustum gets planes of its own with equal values, each held by that frustum alone.
    // Sharing them would make a transform of one frustum change the other.
    EXPECT_NE(b.planes[i].get(), a.planes[i].get());
    EXPECT_EQ(b.planes[i]->n, a.planes[i]->n);
    EXPECT_EQ(b.planes[i]->getRefCount(), 1u);
  }
  EXPECT_EQ(b.getRefCount(), 0u);
  Plane* own = b.planes[0].get();
  const Frustum& alias = b;
  b = alias;  // self-assignment is a no-op
  EXPECT_EQ(b.planes[0].get(), own);
  EXPECT_EQ(b.planes[0]->n, a.planes[0]->n);
  // Assignment copies the values into the planes b already has, so a plane pointer taken earlier
  // stays valid.
  b = a;
  EXPECT_EQ(b.planes[0].get(), own);

  Mat4 shift;
  shift.translate(0.F, 0.F, -10.F);
  b.transform(shift);
  EXPECT_EQ(b.vertices[0], Vec3(2.F, 1.F, -11.F));
  // For the near plane n is (0, 0, -1), so moving it from z = -1 to z = -11 raises d from 1 to 11.
  EXPECT_FLOAT_EQ(b.planes[4]->d, 11.F);
  EXPECT_EQ(a.vertices[0], Vec3(2.F, 1.F, -1.F));  // the source is untouched
}

TEST(Frustum, HelpersCheckIndicesAndTargets) {
  LogCapture log;
  Frustum::createOrthographic(nullptr, 2.F, 2.F, 1.F, 10.F, Mat4::IDENTITY);
  Frustum::createPerspective(nullptr, 1.F, 1.F, 1.F, 10.F, Mat4::IDENTITY);
  // Each refused call writes two lines, with the message second, hence the indices 1 and 3. The
  // assertion stops the test before a missing line is indexed.
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines()[1], "Frustum::createOrthographic: target frustum is null");
  EXPECT_EQ(log.lines()[3], "Frustum::createPerspective: target frustum is null");
  Frustum f;
  Frustum::createOrthographic(&f, 2.F, 2.F, 1.F, 10.F, Mat4::IDENTITY);
  EXPECT_EQ(f.vertices[0], Vec3(1.F, 1.F, -1.F));
  EXPECT_EQ(f.getPlane(5), f.planes[5].get());
  // There are six planes, so 5 is the last valid index and 6 gives null.
  EXPECT_EQ(f.getPlane(6), nullptr);
}

TEST(Frustum, BoxAndSphereCulling) {
  Frustum f;
  f.createOrthographic(2.F, 2.F, 1.F, 10.F, Mat4::IDENTITY);  // x, y in [-1, 1], z in [-10, -1]
  // The two answers differ at the boundary. A box touching a plane counts as intersecting from
  // either side, but it is inside only when it is strictly within: at x = 0.5 its right side is at
  // 1, on the plane, so it is not inside.
  struct Case {
    AABB box;
    bool intersects;
    bool inside;
  };
  const Case cases[] = {
      {AABB(0.F, 0.F, -5.F, 0.5F, 0.5F, 0.5F), true, true},
      {AABB(0.5F, 0.F, -5.F, 0.5F, 0.5F, 0.5F), true, false},  // touches the right plane from inside
      {AABB(1.2F, 0.F, -5.F, 0.5F, 0.5F, 0.5F), true, false},  // straddles
      {AABB(1.5F, 0.F, -5.F, 0.5F, 0.5F, 0.5F), true, false},  // touches from outside
      {AABB(1.6F, 0.F, -5.F, 0.5F, 0.5F, 0.5F), false, false},
      {AABB(0.F, 0.F, 1.F, 0.5F, 0.5F, 0.5F), false, false},  // behind the camera
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.box.intersectsFrustum(f), c.intersects) << c.box.center.x << "," << c.box.center.z;
    EXPECT_EQ(c.box.isInsideFrustum(f), c.inside) << c.box.center.x << "," << c.box.center.z;
  }
  EXPECT_TRUE(Sphere(0.F, 0.F, -5.F, 1.F).intersect(f));
  // The right plane is at x = 1. The sphere at 1.9 reaches back to 0.9 and is kept; the one at 2.1
  // reaches only 1.1 and is culled.
  EXPECT_TRUE(intersectsFrustum(Sphere(1.9F, 0.F, -5.F, 1.F), f));
  EXPECT_FALSE(intersectsFrustum(Sphere(2.1F, 0.F, -5.F, 1.F), f));

  // The box starts as a single point within the frustum, so the merged bounds are the frustum's
  // own. A starting point outside would stretch them.
  AABB merged(0.F, 0.F, -5.F, 0.F, 0.F, 0.F);
  merged.mergeFrustum(f);
  Vec3 lo;
  Vec3 hi;
  merged.getBoundary(&lo, &hi);
  EXPECT_EQ(lo, Vec3(-1.F, -1.F, -10.F));
  EXPECT_EQ(hi, Vec3(1.F, 1.F, -1.F));
}

TEST(PlaneRay, FromPoints) {
  Plane p;
  // The normal is the cross product of the edges from the first point: (1, 0, 0) × (0, 0, -1) =
  // (0, 1, 0), and d = n·a = 2. Swapping the last two points would flip both.
  Plane::fromPoints(&p, Vec3(0.F, 2.F, 0.F), Vec3(1.F, 2.F, 0.F), Vec3(0.F, 2.F, -1.F));
  expectVecNear(p.n, Vec3(0.F, 1.F, 0.F));
  EXPECT_FLOAT_EQ(p.d, 2.F);
  Plane degenerate;
  // Points on one line have a zero cross product. Normalising it must give zero, not a division by
  // zero that spreads NaN.
  Plane::fromPoints(&degenerate, Vec3(1.F, 1.F, 1.F), Vec3(2.F, 2.F, 2.F), Vec3(3.F, 3.F, 3.F));
  EXPECT_EQ(degenerate.n, Vec3(0.F, 0.F, 0.F));
  EXPECT_EQ(degenerate.d, 0.F);

  Ray r;
  // The direction (0, 0, 4) is normalised to length 1, unlike the one given to the constructor
  // below.
  Ray::fromPoints(&r, Vec3(1.F, 1.F, 1.F), Vec3(1.F, 1.F, 5.F));
  EXPECT_EQ(r.o, Vec3(1.F, 1.F, 1.F));
  EXPECT_EQ(r.d, Vec3(0.F, 0.F, 1.F));
  const Ray raw(0, 0, 0, 0, 0, 3);
  EXPECT_EQ(raw.d, Vec3(0.F, 0.F, 3.F));  // stored as given
}

TEST(Capsule, EllipseCentersPerAxis) {
  Capsule c(0.5F, 2.F, Capsule::X);
  c.center = Vec3(1.F, 1.F, 1.F);
  // Writing the fields directly leaves the ellipse centres stale until they are recomputed. They
  // lie halfHeight from the centre along the axis, 1 + 2 = 3 and 1 - 2 = -1; the radius plays no
  // part.
  c.updateCache();
  EXPECT_EQ(c.ellipseCenter0, Vec3(3.F, 1.F, 1.F));
  EXPECT_EQ(c.ellipseCenter1, Vec3(-1.F, 1.F, 1.F));
  c.axis = Capsule::Z;
  Quaternion::fromAxisAngle(Vec3(1.F, 0.F, 0.F), static_cast<float>(M_PI / 2), &c.rotation);
  c.updateEllipseCenters();
  expectVecNear(c.ellipseCenter0, Vec3(1.F, -1.F, 1.F));  // +z rotated about x goes to -y
  expectVecNear(c.ellipseCenter1, Vec3(1.F, 3.F, 1.F));
  Capsule def;
  EXPECT_EQ(def.axis, 1);
  EXPECT_EQ(def.ellipseCenter0, Vec3(0.F, 0.5F, 0.F));
  def.axis = 7;  // unknown axis: centres left as they were (identity rotation, zero centre)
  def.halfHeight = 3.F;
  // A recomputation along y would have given (0, 3, 0) for the new half height, so the old 0.5
  // shows that nothing was written.
  def.updateCache();
  EXPECT_EQ(def.ellipseCenter0, Vec3(0.F, 0.5F, 0.F));
}

}  // namespace
