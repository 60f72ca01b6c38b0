/*
 * Builds, combines, inverts and takes apart 4x4 transforms stored column by column. The
 * determinant and both inverses start from the same set of 2x2 sub-determinants, while toRTS and
 * getRotation only forward to decompose with their arguments rearranged. Both projections take
 * their surface rotation from one table and place it in the upper-left 2x2 block. Functions that
 * read a source matrix or vector while producing an output gather the result in locals first, so
 * source and output may be the same object.
 */
#include "math/Mat4.h"

#include <cmath>
#include <cstring>

#include "math/Mat3.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace qn {

const Mat4 Mat4::IDENTITY{};

namespace {

// Surface pre-rotation (t0, t1, t2, t3) by orientation index; other indices use no rotation.
const float kPreTransforms[4][4] = {
    {1, 0, 0, 1},
    {0, 1, -1, 0},
    {-1, 0, 0, -1},
    {0, -1, 1, 0},
};

// The first pair of the returned row multiplies the projection's x column, the second pair its y
// column. Index 1, (0, 1, -1, 0), therefore turns (x, y) into (-y, x), a quarter turn.
const float* preTransform(int orientation) {
  return (orientation >= 0 && orientation < 4) ? kPreTransforms[orientation] : kPreTransforms[0];
}

// The twelve 2x2 sub-determinants of the column pairs.
struct SubDets {
  // b00 to b05 come from columns 0 and 1, b06 to b11 from columns 2 and 3. In each group the row
  // pairs run 01, 02, 03, 12, 13, 23, and the inverse formulas depend on this numbering.
  float b00, b01, b02, b03, b04, b05, b06, b07, b08, b09, b10, b11;
  explicit SubDets(const float* a) {
    b00 = a[0] * a[5] - a[1] * a[4];
    b01 = a[0] * a[6] - a[2] * a[4];
    b02 = a[0] * a[7] - a[3] * a[4];
    b03 = a[1] * a[6] - a[2] * a[5];
    b04 = a[1] * a[7] - a[3] * a[5];
    b05 = a[2] * a[7] - a[3] * a[6];
    b06 = a[8] * a[13] - a[9] * a[12];
    b07 = a[8] * a[14] - a[10] * a[12];
    b08 = a[8] * a[15] - a[11] * a[12];
    b09 = a[9] * a[14] - a[10] * a[13];
    b10 = a[9] * a[15] - a[11] * a[13];
    b11 = a[10] * a[15] - a[11] * a[14];
  }
  // Laplace expansion: each row pair of the first two columns is multiplied by the complementary
  // row pair of the last two. For the identity only b00 and b11 are nonzero, both 1, so the result
  // is 1.
  float det() const { return b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06; }
};

}  // namespace

// Arguments arrive column by column: m04 is the top of the second column, not the start of a
// second row.
Mat4::Mat4(float m00, float m01, float m02, float m03, float m04, float m05, float m06, float m07, float m08,
           float m09, float m10, float m11, float m12, float m13, float m14, float m15) {
  m[0] = m00, m[1] = m01, m[2] = m02, m[3] = m03;
  m[4] = m04, m[5] = m05, m[6] = m06, m[7] = m07;
  m[8] = m08, m[9] = m09, m[10] = m10, m[11] = m11;
  m[12] = m12, m[13] = m13, m[14] = m14, m[15] = m15;
}

Mat4::Mat4(const float* src) { set(src); }

// The source must hold 16 floats and must not overlap this matrix, because memcpy does not allow
// overlap.
void Mat4::set(const float* src) { std::memcpy(m, src, sizeof(m)); }

void Mat4::setIdentity() {
  setZero();
  m[0] = m[5] = m[10] = m[15] = 1.F;
}

void Mat4::setZero() { std::memset(m, 0, sizeof(m)); }

// Multiplying whole columns applies the scale before the existing transform, so the translation
// column stays as it is.
void Mat4::scale(float x, float y, float z) {
  for (int r = 0; r < 4; ++r) {
    m[r] *= x;
    m[4 + r] *= y;
    m[8 + r] *= z;
  }
}

void Mat4::scale(const Vec3& s) { scale(s.x, s.y, s.z); }

// The offset passes through the existing columns, so it is measured in local units: after a scale
// of 2, translating by x = 1 adds 2 to m[12].
void Mat4::translate(float x, float y, float z) {
  for (int r = 0; r < 4; ++r) m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
}

void Mat4::translate(const Vec3& t) { translate(t.x, t.y, t.z); }

void Mat4::transpose() { transpose(*this, this); }

void Mat4::transpose(const Mat4& src, Mat4* out) {
  float r[16];
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) r[row * 4 + c] = src.m[c * 4 + row];
  }
  std::memcpy(out->m, r, sizeof(r));
}

void Mat4::transformVec4(const Vec4& v, Vec4* out) const { transformVec4(*this, v, out); }

void Mat4::transformVec4(const Mat4& mat, const Vec4& v, Vec4* out) {
  const float* e = mat.m;
  const float x = e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w;
  const float y = e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w;
  const float z = e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w;
  const float w = e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w;
  out->set(x, y, z, w);
}

void Mat4::transformPoint(Vec3* p) const {
  const Vec3 v = *p;
  p->set(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
         m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
}

void Mat4::transformVector(Vec3* p) const {
  const Vec3 v = *p;
  p->set(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
         m[2] * v.x + m[6] * v.y + m[10] * v.z);
}

float Mat4::determinant() const { return SubDets(m).det(); }

// Computes adjugate / determinant, with the cofactors built from the shared sub-determinants.
bool Mat4::inverse() {
  const float* a = m;
  const SubDets b(a);
  float det = b.det();
  // The cutoff is absolute, so tiny scales count as singular too: a uniform scale of 1e-13 has a
  // determinant near 1e-39 and is refused, while 1e-12 gives about 1e-36 and passes.
  if (std::fabs(det) <= 2e-37F) return false;
  det = 1.F / det;
  // Each element still needs the old values through a, which points at m, so nothing is stored in
  // place until all sixteen are done.
  float r[16];
  r[0] = (a[5] * b.b11 - a[6] * b.b10 + a[7] * b.b09) * det;
  r[1] = (a[2] * b.b10 - a[1] * b.b11 - a[3] * b.b09) * det;
  r[2] = (a[13] * b.b05 - a[14] * b.b04 + a[15] * b.b03) * det;
  r[3] = (a[10] * b.b04 - a[9] * b.b05 - a[11] * b.b03) * det;
  r[4] = (a[6] * b.b08 - a[4] * b.b11 - a[7] * b.b07) * det;
  r[5] = (a[0] * b.b11 - a[2] * b.b08 + a[3] * b.b07) * det;
  r[6] = (a[14] * b.b02 - a[12] * b.b05 - a[15] * b.b01) * det;
  r[7] = (a[8] * b.b05 - a[10] * b.b02 + a[11] * b.b01) * det;
  r[8] = (a[4] * b.b10 - a[5] * b.b08 + a[7] * b.b06) * det;
  r[9] = (a[1] * b.b08 - a[0] * b.b10 - a[3] * b.b06) * det;
  r[10] = (a[12] * b.b04 - a[13] * b.b02 + a[15] * b.b00) * det;
  r[11] = (a[9] * b.b02 - a[8] * b.b04 - a[11] * b.b00) * det;
  r[12] = (a[5] * b.b07 - a[4] * b.b09 - a[6] * b.b06) * det;
  r[13] = (a[0] * b.b09 - a[1] * b.b07 + a[2] * b.b06) * det;
  r[14] = (a[13] * b.b01 - a[12] * b.b03 - a[14] * b.b00) * det;
  r[15] = (a[8] * b.b03 - a[9] * b.b01 + a[10] * b.b00) * det;
  std::memcpy(m, r, sizeof(r));
  return true;
}

// The status of inverse() is dropped here: for a matrix it refuses, the result is an unchanged
// copy.
Mat4 Mat4::getInversed() const {
  Mat4 r(*this);
  r.inverse();
  return r;
}

// Uses the cofactors of inverse() with row and column swapped, so r[1] here is r[4] there. A scale
// of (2, 1, 1) gives 0.5, 1, 1 on the diagonal, which keeps normals perpendicular to stretched
// surfaces.
void Mat4::inverseTranspose(const Mat4& src, Mat4* out) {
  const float* a = src.m;
  const SubDets b(a);
  float det = b.det();
  if (det == 0.F) return;
  det = 1.F / det;
  float r[16] = {};
  r[0] = (a[5] * b.b11 - a[6] * b.b10 + a[7] * b.b09) * det;
  r[1] = (a[6] * b.b08 - a[4] * b.b11 - a[7] * b.b07) * det;
  r[2] = (a[4] * b.b10 - a[5] * b.b08 + a[7] * b.b06) * det;
  r[4] = (a[2] * b.b10 - a[1] * b.b11 - a[3] * b.b09) * det;
  r[5] = (a[0] * b.b11 - a[2] * b.b08 + a[3] * b.b07) * det;
  r[6] = (a[1] * b.b08 - a[0] * b.b10 - a[3] * b.b06) * det;
  r[8] = (a[13] * b.b05 - a[14] * b.b04 + a[15] * b.b03) * det;
  r[9] = (a[14] * b.b02 - a[12] * b.b05 - a[15] * b.b01) * det;
  r[10] = (a[12] * b.b04 - a[13] * b.b02 + a[15] * b.b00) * det;
  r[15] = 1.F;
  std::memcpy(out->m, r, sizeof(r));
}

void Mat4::fromRT(const Quaternion& q, const Vec3& t, Mat4* out) { fromRTS(q, t, Vec3::ONE, out); }

// Produces T * R * S: each rotation column is multiplied by one scale component, so a point is
// scaled first, then rotated, then moved.
void Mat4::fromRTS(const Quaternion& q, const Vec3& t, const Vec3& s, Mat4* out) {
  Mat3 r;
  Mat3::fromQuat(q, &r);
  float* o = out->m;
  o[0] = r.m[0] * s.x, o[1] = r.m[1] * s.x, o[2] = r.m[2] * s.x, o[3] = 0.F;
  o[4] = r.m[3] * s.y, o[5] = r.m[4] * s.y, o[6] = r.m[5] * s.y, o[7] = 0.F;
  o[8] = r.m[6] * s.z, o[9] = r.m[7] * s.z, o[10] = r.m[8] * s.z, o[11] = 0.F;
  o[12] = t.x, o[13] = t.y, o[14] = t.z, o[15] = 1.F;
}

// Expects an affine matrix without shear: column lengths become the scale, and the columns divided
// by them become the rotation.
bool Mat4::decompose(const Mat4& mat, Vec3* scale, Quaternion* rotation, Vec3* translation) {
  const float* e = mat.m;
  // Translation and scale are written before the degenerate-axis test, so they hold values even
  // when the result is false.
  if (translation != nullptr) translation->set(e[12], e[13], e[14]);
  if (scale == nullptr && rotation == nullptr) return true;
  float sx = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  const float sy = std::sqrt(e[4] * e[4] + e[5] * e[5] + e[6] * e[6]);
  const float sz = std::sqrt(e[8] * e[8] + e[9] * e[9] + e[10] * e[10]);
  // A mirrored matrix has no pure rotation, so the flip is assigned to x whichever axis caused it.
  // For diag(1, -1, 1) the scale becomes (-1, 1, 1) and the rotation a half turn about z.
  if (mat.determinant() < 0.F) sx = -sx;
  if (scale != nullptr) scale->set(sx, sy, sz);
  if (rotation == nullptr) return true;
  if (std::fabs(sx) < 2e-37F || std::fabs(sy) < 2e-37F || std::fabs(sz) < 2e-37F) return false;
  const float r00 = e[0] / sx, r10 = e[1] / sx, r20 = e[2] / sx;
  const float r01 = e[4] / sy, r11 = e[5] / sy, r21 = e[6] / sy;
  const float r02 = e[8] / sz, r12 = e[9] / sz, r22 = e[10] / sz;
  const float t = r00 + r11 + r22;
  float s;
  // Each branch solves for a component that is large enough to divide by, which keeps the square
  // root's argument at about 1 or more for a true rotation. With no rotation t is 3, s is 0.25 and
  // w is 1.
  if (t > 0.F) {
    s = 0.5F / std::sqrt(t + 1.F);
    rotation->set((r21 - r12) * s, (r02 - r20) * s, (r10 - r01) * s, 0.25F / s);
  } else if (r00 > r11 && r00 > r22) {
    s = 0.5F / std::sqrt(1.F + r00 - r11 - r22);
    rotation->set(0.25F / s, (r01 + r10) * s, (r02 + r20) * s, (r21 - r12) * s);
  } else if (r11 > r22) {
    s = 0.5F / std::sqrt(1.F + r11 - r00 - r22);
    rotation->set((r01 + r10) * s, 0.25F / s, (r12 + r21) * s, (r02 - r20) * s);
  } else {
    s = 0.5F / std::sqrt(1.F + r22 - r00 - r11);
    rotation->set((r02 + r20) * s, (r12 + r21) * s, 0.25F / s, (r10 - r01) * s);
  }
  return true;
}

bool Mat4::toRTS(const Mat4& mat, Quaternion* rotation, Vec3* translation, Vec3* scale) {
  return decompose(mat, scale, rotation, translation);
}

bool Mat4::getRotation(const Mat4& mat, Quaternion* rotation) { return decompose(mat, nullptr, rotation, nullptr); }

// The angle is in radians. zNear and zFar must differ, and aspect and fov must be nonzero, or the
// divisions below blow up.
void Mat4::createPerspective(float fov, float aspect, float zNear, float zFar, bool isFOVY, float minClipZ,
                             float projectionSignY, int orientation, Mat4* out) {
  const float f = 1.F / std::tan(fov * 0.5F);
  const float nf = 1.F / (zNear - zFar);
  // The given angle fixes one axis and aspect (width / height) derives the other: vertical fov
  // shrinks x by aspect, horizontal fov enlarges y by it.
  const float sx = isFOVY ? f / aspect : f;
  const float sy = (isFOVY ? f : f * aspect) * projectionSignY;
  const float* t = preTransform(orientation);
  float* o = out->m;
  std::memset(o, 0, sizeof(out->m));
  o[0] = t[0] * sx;
  o[1] = t[1] * sx;
  o[4] = t[2] * sy;
  o[5] = t[3] * sy;
  // Together with o[14] this maps the near plane to minClipZ and the far plane to 1 after the
  // divide. With near 1, far 3 and minClipZ 0 both are -1.5: z = -1 gives 0 / 1, z = -3 gives 3 /
  // 3.
  o[10] = (zFar - minClipZ * zNear) * nf;
  // Clip w becomes -z, so the view looks down negative z.
  o[11] = -1.F;
  o[14] = zNear * zFar * nf * (1.F - minClipZ);
}

// Opposite bounds must differ in each pair, since their differences are divisors.
void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear, float zFar,
                                       float minClipZ, float projectionSignY, int orientation, Mat4* out) {
  const float lr = 1.F / (left - right);
  const float bt = projectionSignY / (bottom - top);
  const float nf = 1.F / (zNear - zFar);
  // lr is negative for right > left, so the factor -2 restores a positive scale. For 0 to 800, x
  // is 0.0025 and a is -1, which maps 0 to -1 and 800 to 1.
  const float x = -2.F * lr;
  const float y = -2.F * bt;
  const float a = (left + right) * lr;
  const float b = (bottom + top) * bt;
  const float* t = preTransform(orientation);
  float* o = out->m;
  std::memset(o, 0, sizeof(out->m));
  o[0] = t[0] * x;
  o[1] = t[1] * x;
  o[4] = t[2] * y;
  o[5] = t[3] * y;
  o[10] = nf * (1.F - minClipZ);
  // The centring offset has to turn with the axes, otherwise a rotated surface would be shifted
  // along the wrong one.
  o[12] = a * t[0] + b * t[2];
  o[13] = a * t[1] + b * t[3];
  o[14] = (zNear - minClipZ * zFar) * nf;
  o[15] = 1.F;
}

// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is unequal even to
// itself.
bool Mat4::operator==(const Mat4& o) const {
  for (int i = 0; i < 16; ++i) {
    if (m[i] != o.m[i]) return false;
  }
  return true;
}

}  // namespace qn
