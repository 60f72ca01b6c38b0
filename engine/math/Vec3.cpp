/*
 * Implements vector arithmetic and the ways a vector passes through matrices and quaternions.
 * Results are computed before the output is written, so an output may also be an input. Matrices
 * are read in column order, and transformInverseRTS undoes what Mat4::fromRTS builds.
 */
#include "math/Vec3.h"

#include <algorithm>

#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"

namespace qn {

const Vec3 Vec3::ZERO{0.F, 0.F, 0.F};
const Vec3 Vec3::ONE{1.F, 1.F, 1.F};
const Vec3 Vec3::UNIT_X{1.F, 0.F, 0.F};
const Vec3 Vec3::UNIT_Y{0.F, 1.F, 0.F};
const Vec3 Vec3::UNIT_Z{0.F, 0.F, 1.F};

void Vec3::add(const Vec3& a, const Vec3& b, Vec3* out) { out->set(a.x + b.x, a.y + b.y, a.z + b.z); }

void Vec3::subtract(const Vec3& a, const Vec3& b, Vec3* out) { out->set(a.x - b.x, a.y - b.y, a.z - b.z); }

void Vec3::cross(const Vec3& a, const Vec3& b, Vec3* out) {
  const float x = a.y * b.z - a.z * b.y;
  const float y = a.z * b.x - a.x * b.z;
  const float z = a.x * b.y - a.y * b.x;
  out->set(x, y, z);
}

void Vec3::cross(const Vec3& v) { cross(*this, v, this); }

// When one component is NaN, fmax returns the other one, so NaN does not spread; min behaves the
// same way.
void Vec3::max(const Vec3& a, const Vec3& b, Vec3* out) {
  out->set(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
}

void Vec3::min(const Vec3& a, const Vec3& b, Vec3* out) {
  out->set(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
}

float Vec3::distance(const Vec3& a, const Vec3& b) { return std::sqrt(distanceSquared(a, b)); }

float Vec3::distanceSquared(const Vec3& a, const Vec3& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float dz = b.z - a.z;
  return dx * dx + dy * dy + dz * dz;
}

// A zero vector is left unchanged, which avoids dividing by zero.
void Vec3::normalize() {
  const float n = x * x + y * y + z * z;
  if (n > 0.F) {
    const float len = std::sqrt(n);
    x /= len;
    y /= len;
    z /= len;
  }
}

Vec3 Vec3::getNormalized() const {
  Vec3 v(*this);
  v.normalize();
  return v;
}

void Vec3::transformMat3(const Vec3& v, const Mat3& m) {
  const float* e = m.m;
  set(v.x * e[0] + v.y * e[3] + v.z * e[6], v.x * e[1] + v.y * e[4] + v.z * e[7],
      v.x * e[2] + v.y * e[5] + v.z * e[8]);
}

// Computes q * v * conjugate(q), with the first product held in ix to iw. A unit q is required to
// keep the length: otherwise the result is scaled by q's squared length.
void Vec3::transformQuat(const Quaternion& q) {
  const float ix = q.w * x + q.y * z - q.z * y;
  const float iy = q.w * y + q.z * x - q.x * z;
  const float iz = q.w * z + q.x * y - q.y * x;
  const float iw = -q.x * x - q.y * y - q.z * z;
  x = ix * q.w + iw * -q.x + iy * -q.z - iz * -q.y;
  y = iy * q.w + iw * -q.y + iz * -q.x - ix * -q.z;
  z = iz * q.w + iw * -q.z + ix * -q.y - iy * -q.x;
}

void Vec3::transformMat4(const Mat4& m) { transformMat4(*this, m, this); }

void Vec3::transformMat4(const Vec3& v, const Mat4& m, Vec3* out) {
  const float* e = m.m;
  const float x = e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12];
  const float y = e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13];
  const float z = e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14];
  const float w = e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15];
  const float aw = std::fabs(w);
  // The max() makes this a plain limit of 1e-6, as larger magnitudes never pass. With w that close
  // to 0 the undivided x, y, z are returned instead of huge or infinite values.
  if (std::isfinite(w) && aw <= 1e-6F * std::max(aw, 1.F)) {
    out->set(x, y, z);
  } else {
    out->set(x / w, y / w, z / w);
  }
}

// Treats v as a direction: translation and w are ignored, and the result is not renormalized.
void Vec3::transformMat4Normal(const Vec3& v, const Mat4& m, Vec3* out) {
  const float* e = m.m;
  out->set(e[0] * v.x + e[4] * v.y + e[8] * v.z, e[1] * v.x + e[5] * v.y + e[9] * v.z,
           e[2] * v.x + e[6] * v.y + e[10] * v.z);
}

// Undoes translation, rotation and scale in that order, the reverse of applying them. With t.x =
// 1, s.x = 2 and no rotation, x = 5 goes back to 2. The conjugate is the inverse only for a unit
// q, and each scale component must be nonzero.
void Vec3::transformInverseRTS(const Vec3& v, const Quaternion& q, const Vec3& t, const Vec3& s, Vec3* out) {
  Vec3 r(v.x - t.x, v.y - t.y, v.z - t.z);
  r.transformQuat(q.getConjugated());
  out->set(r.x / s.x, r.y / s.y, r.z / s.z);
}

}  // namespace qn
