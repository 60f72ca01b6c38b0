/*
 * Converts rotations between quaternions, axis and angle, Euler degrees and matrices, and
 * implements the quaternion product, inverse and normalization. View directions go through a Mat3
 * and then fromMat3, while a Mat4 goes through its own decomposition, which removes scale first.
 * The conversions to Euler angles and the use as a rotation assume unit length, which the product
 * does not restore by itself.
 */
#include "math/Quaternion.h"

#include <cmath>

#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec3.h"

namespace qn {

namespace {
constexpr float kPi = 3.1415927F;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Returns 0 for zero, which is why toEuler nudges its arguments before calling.
double signOf(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }
}  // namespace

// The member initializers have already set identity, and getRotation writes nothing on failure.
Quaternion::Quaternion(const Mat4& m) { Mat4::getRotation(m, this); }

Quaternion::Quaternion(const Vec3& axis, float angle) { fromAxisAngle(axis, angle, this); }

// Built on the first call, so it can be used during static initialization of other sources.
const Quaternion& Quaternion::identity() {
  static const Quaternion q(0.F, 0.F, 0.F, 1.F);
  return q;
}

// The angle is in radians and the axis may have any nonzero length. A zero axis stays zero,
// leaving only w = cos(half).
void Quaternion::fromAxisAngle(const Vec3& axis, float angle, Quaternion* out) {
  Vec3 n(axis);
  n.normalize();
  const float half = angle * 0.5F;
  const float s = std::sin(half);
  out->set(n.x * s, n.y * s, n.z * s, std::cos(half));
}

// The factor is pi / 360, degrees to half the angle in radians: 90 gives z and w of about 0.7071.
void Quaternion::fromAngleZ(float degrees, Quaternion* out) {
  const auto h = static_cast<float>(static_cast<double>(degrees) * 0.008726646259971648);
  out->set(0.F, 0.F, std::sin(h), std::cos(h));
}

// Equals the product qY * qZ * qX written out, so a vector turns about x first, then z, then y.
// toEuler undoes exactly this order.
void Quaternion::fromEuler(float ex, float ey, float ez, Quaternion* out) {
  const float factor = kPi * 0.5F / 180.F;
  const float hx = ex * factor;
  const float hy = ey * factor;
  const float hz = ez * factor;
  const float sx = std::sin(hx), cx = std::cos(hx);
  const float sy = std::sin(hy), cy = std::cos(hy);
  const float sz = std::sin(hz), cz = std::cos(hz);
  out->set(sx * cy * cz + cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
           cx * cy * cz - sx * sy * sz);
}

void Quaternion::toEuler(const Quaternion& q, bool outerWrap, Vec3* out) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // For a unit quaternion this is half the sine of the z angle.
  const double test = static_cast<double>(x) * y + static_cast<double>(z) * w;
  // Within about 0.11 degrees of 90 the x and y turns share one axis and only their sum is
  // defined, so y takes it all and x is 0. At -90 it is their difference. Both cases return before
  // outerWrap is looked at.
  if (test > 0.499999) {
    out->set(0.F, static_cast<float>(2.0 * std::atan2(x, w) * kRadToDeg), 90.F);
    return;
  }
  if (test < -0.499999) {
    out->set(0.F, static_cast<float>(-2.0 * std::atan2(x, w) * kRadToDeg), -90.F);
    return;
  }
  const double sqx = static_cast<double>(x) * x;
  const double sqy = static_cast<double>(y) * y;
  const double sqz = static_cast<double>(z) * z;
  double bank = std::atan2(2.0 * x * w - 2.0 * y * z, 1.0 - 2.0 * sqx - 2.0 * sqz) * kRadToDeg;
  double heading = std::atan2(2.0 * y * w - 2.0 * x * z, 1.0 - 2.0 * sqy - 2.0 * sqz) * kRadToDeg;
  double attitude = std::asin(2.0 * test) * kRadToDeg;
  // Picks the other angle triple for the same rotation: (10, 20, 30) becomes (-170, -160, 150).
  // The 1e-6 makes an angle of 0 count as positive, so it moves by 180 as well.
  if (outerWrap) {
    bank = bank - 180.0 * signOf(bank + 1e-6);
    heading = heading - 180.0 * signOf(heading + 1e-6);
    attitude = 180.0 * signOf(attitude + 1e-6) - attitude;
  }
  out->set(static_cast<float>(bank), static_cast<float>(heading), static_cast<float>(attitude));
}

// Expects a pure rotation, since scale is not removed. Each f value is four times a squared
// component minus 1, so the largest one marks the component that is best to divide by. The
// identity gives fw = 3, big = 1 and k = 0.25.
void Quaternion::fromMat3(const Mat3& mat, Quaternion* out) {
  const float* m = mat.m;
  const float r00 = m[0], r10 = m[1], r20 = m[2];
  const float r01 = m[3], r11 = m[4], r21 = m[5];
  const float r02 = m[6], r12 = m[7], r22 = m[8];
  const float fw = r00 + r11 + r22;
  const float fx = r00 - r11 - r22;
  const float fy = r11 - r00 - r22;
  const float fz = r22 - r00 - r11;
  int biggest = 0;  // 0 w, 1 x, 2 y, 3 z
  float largest = fw;
  if (fx > largest) largest = fx, biggest = 1;
  if (fy > largest) largest = fy, biggest = 2;
  if (fz > largest) largest = fz, biggest = 3;
  const float big = 0.5F * std::sqrt(largest + 1.F);
  const float k = 0.25F / big;
  switch (biggest) {
    case 0: out->set((r21 - r12) * k, (r02 - r20) * k, (r10 - r01) * k, big); break;
    case 1: out->set(big, (r01 + r10) * k, (r02 + r20) * k, (r21 - r12) * k); break;
    case 2: out->set((r01 + r10) * k, big, (r12 + r21) * k, (r02 - r20) * k); break;
    default: out->set((r02 + r20) * k, (r12 + r21) * k, big, (r10 - r01) * k); break;
  }
}

void Quaternion::fromViewUp(const Vec3& view, Quaternion* out) { fromViewUp(view, Vec3(0.F, 1.F, 0.F), out); }

void Quaternion::fromViewUp(const Vec3& view, const Vec3& up, Quaternion* out) {
  Mat3 m;
  Mat3::fromViewUp(view, up, &m);
  fromMat3(m, out);
  out->normalize();
}

void Quaternion::multiply(const Quaternion& q) { multiply(*this, q, this); }

// The locals let out be a or b, which the in-place overload relies on.
void Quaternion::multiply(const Quaternion& a, const Quaternion& b, Quaternion* out) {
  const float x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  const float y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
  const float z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
  const float w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out->set(x, y, z, w);
}

void Quaternion::conjugate() {
  x = -x;
  y = -y;
  z = -z;
}

Quaternion Quaternion::getConjugated() const { return {-x, -y, -z, w}; }

// Dividing by the squared length makes this valid for any nonzero length: w = 2 alone becomes 0.5.
// Zero yields zeros instead of a division by zero.
void Quaternion::inverse() {
  const float n = lengthSquared();
  const float k = n > 0.F ? 1.F / n : 0.F;
  set(-x * k, -y * k, -z * k, w * k);
}

Quaternion Quaternion::getInversed() const {
  Quaternion q(*this);
  q.inverse();
  return q;
}

float Quaternion::length() const { return std::sqrt(lengthSquared()); }

// A NaN length also fails the test and ends as all zeros.
void Quaternion::normalize() {
  const float n = lengthSquared();
  if (n > 0.F) {
    const float len = std::sqrt(n);
    set(x / len, y / len, z / len, w / len);
  } else {
    set(0.F, 0.F, 0.F, 0.F);
  }
}

Quaternion Quaternion::getNormalized() const {
  Quaternion q(*this);
  q.normalize();
  return q;
}

}  // namespace qn
