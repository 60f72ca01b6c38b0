/*
 * Plain float value types for a 2D extent and a positioned rectangle, both zero by default.
 */
#pragma once

namespace qn {

struct Size {
  float width{0.F};
  float height{0.F};

  Size() = default;
  Size(float w, float h) : width(w), height(h) {}
  // Exact comparison without tolerance: sizes that differ by rounding are unequal, and a NaN never
  // equals itself.
  bool operator==(const Size& s) const { return width == s.width && height == s.height; }
  bool operator!=(const Size& s) const { return !(*this == s); }
};

struct Rect {
  float x{0.F};
  float y{0.F};
  float width{0.F};
  float height{0.F};

  Rect() = default;
  Rect(float xx, float yy, float w, float h) : x(xx), y(yy), width(w), height(h) {}
  bool operator==(const Rect& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
  bool operator!=(const Rect& r) const { return !(*this == r); }
};

}  // namespace qn
