#pragma once

namespace qn {

struct Vec3;
class Mat4;
class Quaternion;

// 3x3 float matrix in column order: element (row r, column c) is m[c * 3 + r].
class Mat3 {
 public:
  float m[9];

  Mat3();  // identity
  Mat3(float m00, float m01, float m02, float m03, float m04, float m05, float m06, float m07, float m08);
  explicit Mat3(const float* src);
  explicit Mat3(const Mat4& m4);       // upper-left 3x3
  explicit Mat3(const Quaternion& q);  // rotation matrix
  Mat3(const Mat3&) = default;
  Mat3& operator=(const Mat3&) = default;

  void set(const Mat3& o) { *this = o; }
  void set(float m00, float m01, float m02, float m03, float m04, float m05, float m06, float m07, float m08);
  void setIdentity();

  void transpose();
  // Adjugate / determinant; a singular matrix (determinant exactly 0) becomes all zeros.
  void inverse();
  float determinant() const;

  static void multiply(const Mat3& a, const Mat3& b, Mat3* out);
  static void fromMat4(const Mat4& m, Mat3* out);
  static void fromQuat(const Quaternion& q, Mat3* out);
  // Columns x = normalize(up x view), y = view x x, view; identity when view is zero or parallel to up.
  static void fromViewUp(const Vec3& view, const Vec3& up, Mat3* out);

  bool operator==(const Mat3& o) const;
  bool operator!=(const Mat3& o) const { return !(*this == o); }

  static const Mat3 IDENTITY;
};

}  // namespace qn
