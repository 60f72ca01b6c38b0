/*
 * Holds a colour as four floats and keeps the results of its arithmetic in range. The changing
 * calls write the channels and then pass through one clamp that returns the object, so they can be
 * chained. Copying and assigning take the channels as they are, so an out-of-range value written
 * to a field survives a copy until the next set, add or clamp.
 */
#pragma once
// An RGBA colour with float channels in 0..1. The operations clamp; writing a field directly does not.
#include "spine/SpineObject.h"

namespace spine {

class Color : public SpineObject {
 public:
  Color() = default;
  Color(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) { clamp(); }
  Color(const Color& other) : SpineObject(), r(other.r), g(other.g), b(other.b), a(other.a) {}
  Color& operator=(const Color& other) {
    r = other.r; g = other.g; b = other.b; a = other.a;
    return *this;
  }

  Color& set(float nr, float ng, float nb, float na) {
    r = nr; g = ng; b = nb; a = na;
    return clamp();
  }
  Color& set(const Color& other) { return set(other.r, other.g, other.b, other.a); }
  Color& setFromColor(const Color& other) { return set(other); }
  // Clamping follows each call, so order matters: from 0.8, adding 0.5 and then -0.5 gives 0.5,
  // not 0.8.
  Color& add(float dr, float dg, float db, float da) {
    r += dr; g += dg; b += db; a += da;
    return clamp();
  }
  Color& add(const Color& other) { return add(other.r, other.g, other.b, other.a); }
  Color& clamp() {
    r = clamp01(r); g = clamp01(g); b = clamp01(b); a = clamp01(a);
    return *this;
  }
  bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color& o) const { return !(*this == o); }

  float r{0.F};
  float g{0.F};
  float b{0.F};
  float a{0.F};

 private:
  // NaN stays NaN: both comparisons are false.
  static float clamp01(float v) { return v < 0.F ? 0.F : (v > 1.F ? 1.F : v); }
};

}  // namespace spine
