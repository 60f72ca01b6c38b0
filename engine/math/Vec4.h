/*
 * A four-float value type with in-place arithmetic and exact comparison, usable as a key in
 * unordered containers through the std::hash specialisation at the end, which forwards to hash().
 */
#pragma once
#include <cstddef>
#include <functional>

namespace qn {

struct Vec4 {
  float x{0.F};
  float y{0.F};
  float z{0.F};
  float w{0.F};

  Vec4() = default;
  Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
  explicit Vec4(const float* a) : x(a[0]), y(a[1]), z(a[2]), w(a[3]) {}
  // p2 minus p1, w included: two points with w = 1 give a difference with w = 0.
  Vec4(const Vec4& p1, const Vec4& p2) : x(p2.x - p1.x), y(p2.y - p1.y), z(p2.z - p1.z), w(p2.w - p1.w) {}
  Vec4(const Vec4&) = default;
  Vec4& operator=(const Vec4&) = default;

  void set(float xx, float yy, float zz, float ww) {
    x = xx;
    y = yy;
    z = zz;
    w = ww;
  }
  void set(const Vec4& v) { *this = v; }
  float dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
  void scale(float s) { x *= s, y *= s, z *= s, w *= s; }
  void subtract(const Vec4& v) { x -= v.x, y -= v.y, z -= v.z, w -= v.w; }
  void add(const Vec4& v) { x += v.x, y += v.y, z += v.z, w += v.w; }

  // 32-bit MurmurHash3-style mix of the four float bit patterns; keys compare with float equality.
  size_t hash() const;

  // NaN equals nothing, itself included, so a key holding NaN is not found again by lookup.
  bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const Vec4& v) const { return !(*this == v); }
};

}  // namespace qn

// Must be visible wherever an unordered container keyed by Vec4 is instantiated with the default
// hasher.
template <>
struct std::hash<qn::Vec4> {
  size_t operator()(const qn::Vec4& v) const { return v.hash(); }
};
