/*
 * Builds a view volume as eight corners and six planes, from either direction. The create methods
 * and split place corners through setCorners and derive the planes from them with updatePlanes;
 * update takes the planes from a matrix and the corners from its inverse. Whoever writes the
 * corners directly must call updatePlanes afterwards, as transform does.
 */
#include "geometry/Frustum.h"

#include <cmath>

#include "base/Log.h"

namespace qn {
namespace geometry {

const std::array<Vec3, 8> frustumCubeCorners = {
    Vec3(1.F, 1.F, 1.F),   Vec3(-1.F, 1.F, 1.F),   Vec3(-1.F, -1.F, 1.F),  Vec3(1.F, -1.F, 1.F),
    Vec3(1.F, 1.F, -1.F),  Vec3(-1.F, 1.F, -1.F),  Vec3(-1.F, -1.F, -1.F), Vec3(1.F, -1.F, -1.F),
};

namespace {

// Corners of a camera box with the given near/far half sizes, at z = -near and z = -far.
void setCorners(Frustum* f, float nw, float nh, float zNear, float fw, float fh, float zFar, const Mat4& m) {
  // The camera looks along negative z, so positive distances are negated. updatePlanes relies on
  // this order: four near corners, then four far ones.
  const Vec3 local[8] = {
      {nw, nh, -zNear}, {-nw, nh, -zNear}, {-nw, -nh, -zNear}, {nw, -nh, -zNear},
      {fw, fh, -zFar},  {-fw, fh, -zFar},  {-fw, -fh, -zFar},  {fw, -fh, -zFar},
  };
  for (int i = 0; i < 8; ++i) Vec3::transformMat4(local[i], m, &f->vertices[i]);
  f->updatePlanes();
}

}  // namespace

Frustum::Frustum() : ShapeBase(ShapeEnum::SHAPE_FRUSTUM) {
  for (auto& p : planes) p = new Plane();
}

Frustum::Frustum(const Frustum& o) : ShapeBase(o) {
  // The assignment below writes through these pointers, so the planes must exist first. Copying
  // their values gives each frustum planes of its own.
  for (auto& p : planes) p = new Plane();
  *this = o;
}

Frustum& Frustum::operator=(const Frustum& o) {
  if (this == &o) return *this;
  vertices = o.vertices;
  for (size_t i = 0; i < planes.size(); ++i) {
    planes[i]->n = o.planes[i]->n;
    planes[i]->d = o.planes[i]->d;
  }
  return *this;
}

void Frustum::updatePlanes() {
  const auto& v = vertices;
  // The three corners given for a plane all lie on its face. Their order sets the direction of the
  // normal, so do not reorder them.
  Plane::fromPoints(planes[0], v[1], v[6], v[5]);  // left
  Plane::fromPoints(planes[1], v[3], v[4], v[7]);  // right
  Plane::fromPoints(planes[2], v[6], v[3], v[7]);  // bottom
  Plane::fromPoints(planes[3], v[0], v[5], v[4]);  // top
  Plane::fromPoints(planes[4], v[2], v[0], v[3]);  // near
  Plane::fromPoints(planes[5], v[7], v[5], v[6]);  // far
}

void Frustum::createOrthographic(float width, float height, float zNear, float zFar, const Mat4& m) {
  const float hw = width * 0.5F;
  const float hh = height * 0.5F;
  setCorners(this, hw, hh, zNear, hw, hh, zFar, m);
}

void Frustum::createPerspective(float fov, float aspect, float zNear, float zFar, const Mat4& m) {
  // t is the half height at distance 1, with fov as the full vertical angle in radians. For 90
  // degrees t is 1, so aspect 2 and near 1 give near half sizes of 2 by 1.
  const float t = std::tan(fov * 0.5F);
  setCorners(this, t * aspect * zNear, t * zNear, zNear, t * aspect * zFar, t * zFar, zFar, m);
}

void Frustum::createOrthographic(Frustum* out, float width, float height, float zNear, float zFar, const Mat4& m) {
  if (out == nullptr) {
    QN_LOG_ERROR("Frustum::createOrthographic: target frustum is null");
    return;
  }
  out->createOrthographic(width, height, zNear, zFar, m);
}

void Frustum::createPerspective(Frustum* out, float fov, float aspect, float zNear, float zFar, const Mat4& m) {
  if (out == nullptr) {
    QN_LOG_ERROR("Frustum::createPerspective: target frustum is null");
    return;
  }
  out->createPerspective(fov, aspect, zNear, zFar, m);
}

// start and end are distances from the camera, used as near and far. Note that aspect comes before
// fov here, unlike in createPerspective.
void Frustum::split(float start, float end, float aspect, float fov, const Mat4& m) {
  createPerspective(fov, aspect, start, end, m);
}

void Frustum::update(const Mat4& mat, const Mat4& inverse, float clipSpaceMinZ) {
  const float* m = mat.m;
  const float z0 = clipSpaceMinZ;
  // Each row is a clip condition written as n·p >= d, which is why the constant term is negated.
  // The left side needs x + w >= 0; with an identity matrix that gives n = (1, 0, 0), d = -1,
  // hence x >= -1.
  const float raw[6][4] = {
      {m[3] + m[0], m[7] + m[4], m[11] + m[8], -(m[15] + m[12])},
      {m[3] - m[0], m[7] - m[4], m[11] - m[8], -(m[15] - m[12])},
      {m[3] + m[1], m[7] + m[5], m[11] + m[9], -(m[15] + m[13])},
      {m[3] - m[1], m[7] - m[5], m[11] - m[9], -(m[15] - m[13])},
      // near: clip z >= z0 * w
      {m[2] - z0 * m[3], m[6] - z0 * m[7], m[10] - z0 * m[11], -(m[14] - z0 * m[15])},
      {m[3] - m[2], m[7] - m[6], m[11] - m[10], -(m[15] - m[14])},
  };
  for (int i = 0; i < 6; ++i) {
    Plane& p = *planes[i];
    p.n.set(raw[i][0], raw[i][1], raw[i][2]);
    p.d = raw[i][3];
    // The length is stored before n is divided, because d must be scaled by the same original
    // length.
    const float len = p.n.length();
    p.n = p.n / len;
    p.d /= len;
  }
  for (int i = 0; i < 8; ++i) {
    Vec3 corner = frustumCubeCorners[i];
    // Moves the cube's z = -1 corners to the near limit of the clip space in use: 0 where depth
    // runs from 0 to 1. The inverse must belong to mat, or corners and planes would describe
    // different volumes.
    if (corner.z < 0.F) corner.z = z0;
    Vec3::transformMat4(corner, inverse, &vertices[i]);
  }
}

void Frustum::transform(const Mat4& m) {
  // Corners move first, because the planes are rebuilt from them.
  for (auto& v : vertices) v.transformMat4(m);
  updatePlanes();
}

}  // namespace geometry
}  // namespace qn
