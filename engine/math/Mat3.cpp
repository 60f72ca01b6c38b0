/*
 * Implements a 3x3 float matrix stored column by column, so m[0..2] is the first column.
 * Constructors from a Mat4 or Quaternion go through the static converters, which write to an
 * output pointer that must not be null. Degenerate input gives a fixed result instead of an error:
 * zeros from inverse, identity from fromViewUp.
 */
#include "math/Mat3.h"

#include <cmath>
#include <cstring>

#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

namespace qn {

const Mat3 Mat3::IDENTITY{};

Mat3::Mat3() { setIdentity(); }

Mat3::Mat3(float m00, float m01, float m02, float m03, float m04, float m05, float m06, float m07, float m08) {
  set(m00, m01, m02, m03, m04, m05, m06, m07, m08);
}

Mat3::Mat3(const float* src) { std::memcpy(m, src, sizeof(m)); }

Mat3::Mat3(const Mat4& m4) { fromMat4(m4, this); }

Mat3::Mat3(const Quaternion& q) { fromQuat(q, this); }

void Mat3::set(float m00, float m01, float m02, float m03, float m04, float m05, float m06, float m07, float m08) {
  m[0] = m00, m[1] = m01, m[2] = m02;
  m[3] = m03, m[4] = m04, m[5] = m05;
  m[6] = m06, m[7] = m07, m[8] = m08;
}

void Mat3::setIdentity() { set(1.F, 0.F, 0.F, 0.F, 1.F, 0.F, 0.F, 0.F, 1.F); }

// Swaps the three pairs across the diagonal; m[0], m[4] and m[8] stay.
void Mat3::transpose() {
  std::swap(m[1], m[3]);
  std::swap(m[2], m[6]);
  std::swap(m[5], m[7]);
}

float Mat3::determinant() const {
  const float a00 = m[0], a01 = m[1], a02 = m[2];
  const float a10 = m[3], a11 = m[4], a12 = m[5];
  const float a20 = m[6], a21 = m[7], a22 = m[8];
  return a00 * (a22 * a11 - a12 * a21) + a01 * (-a22 * a10 + a12 * a20) + a02 * (a21 * a10 - a11 * a20);
}

// Adjugate divided by the determinant, with the elements copied first because m is overwritten on
// the way. For the diagonal (2, 4, 5) the determinant is 40 and m[0] becomes 20/40 = 0.5.
void Mat3::inverse() {
  const float a00 = m[0], a01 = m[1], a02 = m[2];
  const float a10 = m[3], a11 = m[4], a12 = m[5];
  const float a20 = m[6], a21 = m[7], a22 = m[8];
  const float b01 = a22 * a11 - a12 * a21;
  const float b11 = -a22 * a10 + a12 * a20;
  const float b21 = a21 * a10 - a11 * a20;
  float det = a00 * b01 + a01 * b11 + a02 * b21;
  // Only an exact zero counts as singular; a tiny determinant still yields very large entries.
  if (det == 0.F) {
    set(0.F, 0.F, 0.F, 0.F, 0.F, 0.F, 0.F, 0.F, 0.F);
    return;
  }
  det = 1.F / det;
  m[0] = b01 * det;
  m[1] = (-a22 * a01 + a02 * a21) * det;
  m[2] = (a12 * a01 - a02 * a11) * det;
  m[3] = b11 * det;
  m[4] = (a22 * a00 - a02 * a20) * det;
  m[5] = (-a12 * a00 + a02 * a10) * det;
  m[6] = b21 * det;
  m[7] = (-a21 * a00 + a01 * a20) * det;
  m[8] = (a11 * a00 - a01 * a10) * det;
}

// Computes a * b, which applies b first to a column vector. The local buffer lets out be the same
// matrix as a or b.
void Mat3::multiply(const Mat3& a, const Mat3& b, Mat3* out) {
  float r[9];
  for (int c = 0; c < 3; ++c) {
    for (int row = 0; row < 3; ++row) {
      r[c * 3 + row] = a.m[row] * b.m[c * 3] + a.m[3 + row] * b.m[c * 3 + 1] + a.m[6 + row] * b.m[c * 3 + 2];
    }
  }
  std::memcpy(out->m, r, sizeof(r));
}

// Skips elements 3, 7 and 11 and the last four, which drops the translation.
void Mat3::fromMat4(const Mat4& s, Mat3* out) {
  out->set(s.m[0], s.m[1], s.m[2], s.m[4], s.m[5], s.m[6], s.m[8], s.m[9], s.m[10]);
}

// Expects a unit quaternion, as nothing is normalised here. A quarter turn about z (z = w =
// 0.7071) gives the first column (0, 1, 0).
void Mat3::fromQuat(const Quaternion& q, Mat3* out) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  out->set(1.F - 2.F * (y * y + z * z), 2.F * (x * y + w * z), 2.F * (x * z - w * y),  //
           2.F * (x * y - w * z), 1.F - 2.F * (x * x + z * z), 2.F * (y * z + w * x),  //
           2.F * (x * z + w * y), 2.F * (y * z - w * x), 1.F - 2.F * (x * x + y * y));
}

// Builds the columns x = up cross view, y = view cross x, and view. View is stored as given, so it
// must have unit length for the result to be a rotation.
void Mat3::fromViewUp(const Vec3& view, const Vec3& up, Mat3* out) {
  constexpr float kEps = 1.1920929e-7F;
  if (view.lengthSquared() < kEps * kEps) {
    out->setIdentity();
    return;
  }
  Vec3 x;
  Vec3::cross(up, view, &x);
  x.normalize();
  // An x axis still near zero means up and view give no usable sideways direction.
  if (x.lengthSquared() < kEps * kEps) {
    out->setIdentity();
    return;
  }
  Vec3 y;
  Vec3::cross(view, x, &y);
  out->set(x.x, x.y, x.z, y.x, y.y, y.z, view.x, view.y, view.z);
}

bool Mat3::operator==(const Mat3& o) const {
  for (int i = 0; i < 9; ++i) {
    if (m[i] != o.m[i]) return false;
  }
  return true;
}

}  // namespace qn
