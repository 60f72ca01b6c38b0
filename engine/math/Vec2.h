/*
 * Provides a small two-float vector with arithmetic, length and dot product, starting at zero by
 * default.
 */
#pragma once
#include <cmath>

namespace qn {

struct Vec2 {
  float x{0.F};
  float y{0.F};

  Vec2() = default;
  Vec2(float xx, float yy) : x(xx), y(yy) {}
  explicit Vec2(const float* a) : x(a[0]), y(a[1]) {}
  // Vector from p1 to p2, not a sum: (1, 2) and (4, 6) give (3, 4), whose length is 5.
  Vec2(const Vec2& p1, const Vec2& p2) : x(p2.x - p1.x), y(p2.y - p1.y) {}

  void set(float xx, float yy) {
    x = xx;
    y = yy;
  }
  float length() const { return std::sqrt(x * x + y * y); }
  float dot(const Vec2& v) const { return x * v.x + y * v.y; }

  Vec2 operator+(const Vec2& v) const { return {x + v.x, y + v.y}; }
  Vec2 operator-(const Vec2& v) const { return {x - v.x, y - v.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  // Exact comparison, with no tolerance for rounding.
  bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const Vec2& v) const { return !(*this == v); }
};

}  // namespace qn
