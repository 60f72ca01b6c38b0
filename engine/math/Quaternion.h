/*
 * Holds a rotation as four floats with the vector part first and w last, defaulting to identity.
 * Static functions write their result through an out pointer, and the members and operators wrap
 * them or work in place. Nothing normalizes automatically after a product, so long chains need an
 * explicit normalize().
 */
#pragma once

namespace qn {

// Forward declarations suffice because these types appear only as references and pointers here.
struct Vec3;
class Mat3;
class Mat4;

class Quaternion {
 public:
  float x{0.F};
  float y{0.F};
  float z{0.F};
  float w{1.F};

  Quaternion() = default;  // identity
  Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
  // Reads four floats in x, y, z, w order.
  explicit Quaternion(const float* a) : x(a[0]), y(a[1]), z(a[2]), w(a[3]) {}
  // The matrix's rotation; stays identity when the matrix cannot be decomposed.
  explicit Quaternion(const Mat4& m);
  // The angle is in radians, unlike fromEuler and fromAngleZ, which take degrees.
  Quaternion(const Vec3& axis, float angle);
  Quaternion(const Quaternion&) = default;
  Quaternion& operator=(const Quaternion&) = default;

  void set(float xx, float yy, float zz, float ww) {
    x = xx;
    y = yy;
    z = zz;
    w = ww;
  }
  void set(const Quaternion& q) { *this = q; }
  void setIdentity() { x = y = z = 0.F, w = 1.F; }
  static const Quaternion& identity();
  // Exact test: (0, 0, 0, -1) is the same rotation but returns false.
  bool isIdentity() const { return x == 0.F && y == 0.F && z == 0.F && w == 1.F; }

  static void fromAxisAngle(const Vec3& axis, float angle, Quaternion* out);
  static void fromAngleZ(float degrees, Quaternion* out);
  static void fromEuler(float x, float y, float z, Quaternion* out);
  static void toEuler(const Quaternion& q, bool outerWrap, Vec3* out);
  static void fromMat3(const Mat3& m, Quaternion* out);
  static void fromViewUp(const Vec3& view, Quaternion* out);
  static void fromViewUp(const Vec3& view, const Vec3& up, Quaternion* out);

  // this = this * q (Hamilton product)
  void multiply(const Quaternion& q);
  static void multiply(const Quaternion& a, const Quaternion& b, Quaternion* out);

  void conjugate();
  Quaternion getConjugated() const;
  void inverse();
  Quaternion getInversed() const;
  // Zero quaternion stays all zeros.
  void normalize();
  Quaternion getNormalized() const;
  float length() const;
  float lengthSquared() const { return x * x + y * y + z * z + w * w; }
  // For unit quaternions this is the cosine of half the angle between them, and a negative sign
  // means they lie on opposite halves.
  float dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }

  // Under Vec3::transformQuat the right operand turns the vector first.
  Quaternion operator*(const Quaternion& q) const {
    Quaternion r;
    multiply(*this, q, &r);
    return r;
  }
  bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const Quaternion& q) const { return !(*this == q); }
};

}  // namespace qn
