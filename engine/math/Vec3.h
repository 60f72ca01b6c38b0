/*
 * A plain three-float value type for vector arithmetic, zero by default. Members such as add,
 * scale and negate change the vector in place; the compound operators forward to them and return
 * the vector for chaining, while the binary operators build a new one. Static forms with an out
 * pointer put their result there. Comparisons are exact, with no tolerance.
 */
#pragma once
#include <cmath>

namespace qn {

// Used only by reference here, so these declarations spare includers the full matrix and
// quaternion headers.
class Mat3;
class Mat4;
class Quaternion;

struct Vec3 {
  float x{0.F};
  float y{0.F};
  float z{0.F};

  Vec3() = default;
  Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
  // Reads a[0] to a[2], so a must point to at least three floats; explicit stops a bare pointer
  // from turning into a vector unnoticed.
  explicit Vec3(const float* a) : x(a[0]), y(a[1]), z(a[2]) {}
  // The vector from p1 to p2: (1, 2, 3) and (4, 6, 8) give (3, 4, 5).
  Vec3(const Vec3& p1, const Vec3& p2) : x(p2.x - p1.x), y(p2.y - p1.y), z(p2.z - p1.z) {}
  Vec3(const Vec3&) = default;
  Vec3& operator=(const Vec3&) = default;

  void set(float xx, float yy, float zz) {
    x = xx;
    y = yy;
    z = zz;
  }
  void set(const Vec3& v) { *this = v; }
  void setZero() { x = y = z = 0.F; }
  // Exact test: -0 counts as zero, but a tiny value such as 1e-20 does not.
  bool isZero() const { return x == 0.F && y == 0.F && z == 0.F; }

  static void add(const Vec3& a, const Vec3& b, Vec3* out);
  static void subtract(const Vec3& a, const Vec3& b, Vec3* out);
  static void cross(const Vec3& a, const Vec3& b, Vec3* out);
  static float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Component-wise; a number wins against NaN.
  static void max(const Vec3& a, const Vec3& b, Vec3* out);
  static void min(const Vec3& a, const Vec3& b, Vec3* out);
  static float distance(const Vec3& a, const Vec3& b);
  static float distanceSquared(const Vec3& a, const Vec3& b);

  float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
  void cross(const Vec3& v);
  float length() const { return std::sqrt(x * x + y * y + z * z); }
  // Skips the square root, enough for comparing lengths: (3, 4, 0) gives 25 where length() gives
  // 5.
  float lengthSquared() const { return x * x + y * y + z * z; }

  // Divide by the length when the squared length is positive; a zero (or NaN) vector is left alone.
  void normalize();
  Vec3 getNormalized() const;

  void add(const Vec3& v) { x += v.x, y += v.y, z += v.z; }
  void subtract(const Vec3& v) { x -= v.x, y -= v.y, z -= v.z; }
  void scale(float s) { x *= s, y *= s, z *= s; }
  void negate() { x = -x, y = -y, z = -z; }

  // this = m * v
  void transformMat3(const Vec3& v, const Mat3& m);
  // Rotation by a unit quaternion.
  void transformQuat(const Quaternion& q);
  // Point transform with perspective divide; w' near 0 (|w'| <= 1e-6) is not divided.
  void transformMat4(const Mat4& m);
  static void transformMat4(const Vec3& v, const Mat4& m, Vec3* out);
  static void transformMat4(Vec3* out, const Vec3& v, const Mat4& m) { transformMat4(v, m, out); }
  // Direction transform by the upper 3x3 of m (no translation).
  static void transformMat4Normal(const Vec3& v, const Mat4& m, Vec3* out);
  // out = rotate(v - t, conjugate(q)) / s, component-wise.
  static void transformInverseRTS(const Vec3& v, const Quaternion& q, const Vec3& t, const Vec3& s, Vec3* out);

  Vec3 operator+(const Vec3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  Vec3 operator-(const Vec3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  // s is not checked: dividing by 0 gives infinities or NaN.
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(const Vec3& v) {
    add(v);
    return *this;
  }
  Vec3& operator-=(const Vec3& v) {
    subtract(v);
    return *this;
  }
  Vec3& operator*=(float s) {
    scale(s);
    return *this;
  }
  bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const Vec3& v) const { return !(*this == v); }

  // Vec3 is still incomplete here, so these can only be declared; their values need a definition
  // outside the class.
  static const Vec3 ZERO;
  static const Vec3 ONE;
  static const Vec3 UNIT_X;
  static const Vec3 UNIT_Y;
  static const Vec3 UNIT_Z;
};

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

}  // namespace qn
