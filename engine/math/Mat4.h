#pragma once

#include <cstring>

namespace qn {

struct Vec3;
struct Vec4;
class Quaternion;

// 4x4 float matrix in column order (m[12..14] is the translation); p' = M * p.
class Mat4 {
 public:
  float m[16];

  Mat4() : m{1.F, 0.F, 0.F, 0.F, 0.F, 1.F, 0.F, 0.F, 0.F, 0.F, 1.F, 0.F, 0.F, 0.F, 0.F, 1.F} {}  // identity
  Mat4(float m00, float m01, float m02, float m03, float m04, float m05, float m06, float m07, float m08, float m09,
       float m10, float m11, float m12, float m13, float m14, float m15);
  explicit Mat4(const float* src);
  Mat4(const Mat4&) = default;
  Mat4& operator=(const Mat4&) = default;

  void set(const Mat4& o) { *this = o; }
  void set(const float* src);
  void setIdentity();
  void setZero();
  Mat4 clone() const { return *this; }

  // this = this * o
  void multiply(const Mat4& o) { multiply(*this, o, this); }
  static inline void multiply(const Mat4& a, const Mat4& b, Mat4* out);

  // this = this * S / this * T
  void scale(float x, float y, float z);
  void scale(const Vec3& s);
  void translate(float x, float y, float z);
  void translate(const Vec3& t);

  void transpose();
  static void transpose(const Mat4& src, Mat4* out);

  void transformVec4(const Vec4& v, Vec4* out) const;
  static void transformVec4(const Mat4& m, const Vec4& v, Vec4* out);
  void transformPoint(Vec3* point) const;   // w = 1, no divide
  void transformVector(Vec3* vec) const;    // w = 0

  float determinant() const;
  // In place; |det| <= 2e-37 leaves the matrix unchanged and returns false.
  bool inverse();
  Mat4 getInversed() const;
  // Upper 3x3 of the inverse transpose, rest identity; the output is untouched when det == 0.
  static void inverseTranspose(const Mat4& src, Mat4* out);

  static void fromRT(const Quaternion& q, const Vec3& t, Mat4* out);
  static void fromRTS(const Quaternion& q, const Vec3& t, const Vec3& s, Mat4* out);

  // Each output is optional; false when a scale axis is degenerate (rotation then not written).
  static bool decompose(const Mat4& m, Vec3* scale, Quaternion* rotation, Vec3* translation);
  static bool toRTS(const Mat4& m, Quaternion* rotation, Vec3* translation, Vec3* scale);
  static bool getRotation(const Mat4& m, Quaternion* rotation);
  bool getRotation(Quaternion* rotation) const { return getRotation(*this, rotation); }
  bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const {
    return decompose(*this, scale, rotation, translation);
  }

  // orientation 0-3 selects a 2x2 pre-rotation of the surface; minClipZ is -1 or 0.
  static void createPerspective(float fov, float aspect, float zNear, float zFar, bool isFOVY, float minClipZ,
                                float projectionSignY, int orientation, Mat4* out);
  static void createPerspective(float fov, float aspect, float zNear, float zFar, Mat4* out) {
    createPerspective(fov, aspect, zNear, zFar, true, -1.F, 1.F, 0, out);
  }
  static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear, float zFar,
                                          float minClipZ, float projectionSignY, int orientation, Mat4* out);
  static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear, float zFar,
                                          float minClipZ, float projectionSignY, Mat4* out) {
    createOrthographicOffCenter(left, right, bottom, top, zNear, zFar, minClipZ, projectionSignY, 0, out);
  }

  Mat4 operator*(const Mat4& o) const {
    Mat4 r{Uninitialized()};  // every element is written by the product
    multiply(*this, o, &r);
    return r;
  }
  bool operator==(const Mat4& o) const;
  bool operator!=(const Mat4& o) const { return !(*this == o); }

  static const Mat4 IDENTITY;

 private:
  struct Uninitialized {};
  explicit Mat4(Uninitialized) {}
};

// Inline: the hot path of every transform update. Safe when out aliases a or b. Each result column is a
// sum of a's columns scaled by the elements of b's column, added left to right as the scalar form would,
// so the results are the same; written on four-lane vectors so that both the x86 and ARM compilers keep
// a column in one register.
namespace detail {
#if defined(__GNUC__) || defined(__clang__)
using Mat4Lane = float __attribute__((vector_size(16)));
inline Mat4Lane loadColumn(const float* p) {
  Mat4Lane v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
#endif
}  // namespace detail

inline void Mat4::multiply(const Mat4& a, const Mat4& b, Mat4* out) {
  const float* x = a.m;
  const float* y = b.m;
#if defined(__GNUC__) || defined(__clang__)
  using detail::Mat4Lane;
  const Mat4Lane a0 = detail::loadColumn(x);
  const Mat4Lane a1 = detail::loadColumn(x + 4);
  const Mat4Lane a2 = detail::loadColumn(x + 8);
  const Mat4Lane a3 = detail::loadColumn(x + 12);
  // Column c of the result depends only on column c of b, which is read before that column is stored:
  // out may alias a (read whole above) or b.
#if defined(__clang__)
#pragma clang loop unroll(full)
#else
#pragma GCC unroll 4
#endif
  for (int c = 0; c < 16; c += 4) {
    const Mat4Lane bc = detail::loadColumn(y + c);
    const Mat4Lane r = a0 * __builtin_shufflevector(bc, bc, 0, 0, 0, 0) +
                       a1 * __builtin_shufflevector(bc, bc, 1, 1, 1, 1) +
                       a2 * __builtin_shufflevector(bc, bc, 2, 2, 2, 2) +
                       a3 * __builtin_shufflevector(bc, bc, 3, 3, 3, 3);
    std::memcpy(out->m + c, &r, sizeof(r));
  }
#else
  float r[16];
  for (int c = 0; c < 16; c += 4) {
    const float b0 = y[c], b1 = y[c + 1], b2 = y[c + 2], b3 = y[c + 3];
    r[c + 0] = x[0] * b0 + x[4] * b1 + x[8] * b2 + x[12] * b3;
    r[c + 1] = x[1] * b0 + x[5] * b1 + x[9] * b2 + x[13] * b3;
    r[c + 2] = x[2] * b0 + x[6] * b1 + x[10] * b2 + x[14] * b3;
    r[c + 3] = x[3] * b0 + x[7] * b1 + x[11] * b2 + x[15] * b3;
  }
  std::memcpy(out->m, r, sizeof(r));
#endif
}

}  // namespace qn
