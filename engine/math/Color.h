/*
 * Holds an RGBA colour as four bytes and converts it to and from a packed 32-bit integer and to
 * floats from 0 to 1.
 */
#pragma once
#include <cstdint>

#include "math/Vec4.h"

namespace qn {

struct Color {
  uint8_t r{0};
  uint8_t g{0};
  uint8_t b{0};
  uint8_t a{0};

  Color() = default;
  Color(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
  // Reads four bytes in the order r, g, b, a; the pointer must not be null.
  explicit Color(const uint8_t* src) : r(src[0]), g(src[1]), b(src[2]), a(src[3]) {}
  // Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
  explicit Color(uint32_t packed)
      : r(static_cast<uint8_t>(packed & 0xFFU)),
        g(static_cast<uint8_t>((packed >> 8) & 0xFFU)),
        b(static_cast<uint8_t>((packed >> 16) & 0xFFU)),
        a(static_cast<uint8_t>((packed >> 24) & 0xFFU)) {}
  // Channel-wise p2 - p1, wrapping modulo 256.
  Color(const Color& p1, const Color& p2)
      : r(static_cast<uint8_t>(p2.r - p1.r)),
        g(static_cast<uint8_t>(p2.g - p1.g)),
        b(static_cast<uint8_t>(p2.b - p1.b)),
        a(static_cast<uint8_t>(p2.a - p1.a)) {}
  Color(const Color&) = default;
  Color& operator=(const Color&) = default;

  void set(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) {
    r = rr;
    g = gg;
    b = bb;
    a = aa;
  }
  // Inverse of the packed constructor: (1, 2, 3, 4) gives 0x04030201. The casts come before the
  // shifts because a byte promotes to signed int, where an alpha of 128 or more would reach the
  // sign bit.
  uint32_t toUint32() const {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(a) << 24);
  }
  // Dividing by 255 maps 255 to exactly 1.
  Vec4 toVec4() const {
    return {static_cast<float>(r) / 255.F, static_cast<float>(g) / 255.F, static_cast<float>(b) / 255.F,
            static_cast<float>(a) / 255.F};
  }

  bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const Color& c) const { return !(*this == c); }
};

}  // namespace qn
