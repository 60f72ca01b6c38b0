#include "math/MathUtil.h"

#include <cmath>
#include <cstring>

namespace qn {
namespace mathutils {

namespace {
inline float bitsToFloat(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof(f));
  return f;
}
inline uint32_t floatToBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}
}  // namespace

float halfToFloat(uint16_t bits) {
  const uint32_t sign = static_cast<uint32_t>(bits & 0x8000U) << 16;
  const uint32_t exponent = (bits >> 10) & 0x1FU;
  const uint32_t mantissa = bits & 0x3FFU;
  if (exponent == 0) {
    // Zero or subnormal: mantissa * 2^-24, exact in single precision.
    const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -magnitude : magnitude;
  }
  if (exponent == 0x1F) {
    return bitsToFloat(sign | 0x7F800000U | (mantissa << 13));  // infinity, or NaN with its payload
  }
  return bitsToFloat(sign | ((exponent + 112U) << 23) | (mantissa << 13));
}

uint16_t floatToHalf(float value) {
  const uint32_t f = floatToBits(value);
  const auto sign = static_cast<uint16_t>((f >> 16) & 0x8000U);
  const uint32_t magnitude = f & 0x7FFFFFFFU;
  if (magnitude >= 0x7F800000U) {
    if (magnitude == 0x7F800000U) return sign | 0x7C00U;
    return static_cast<uint16_t>(sign | 0x7E00U | ((magnitude >> 13) & 0x3FFU));
  }
  if (magnitude >= 0x477FF000U) return sign | 0x7C00U;  // rounds past the largest half
  if (magnitude < 0x38800000U) {
    // Subnormal half (or zero): scale to units of 2^-24 and round to nearest even.
    const float scaled = std::ldexp(bitsToFloat(magnitude), 24);
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::nearbyint(scaled)));
  }
  const uint32_t mantissa = magnitude & 0x7FFFFFU;
  uint32_t h = (((magnitude >> 23) - 112U) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFFU;
  if (rest > 0x1000U || (rest == 0x1000U && (h & 1U) != 0)) ++h;
  return static_cast<uint16_t>(sign | h);
}

}  // namespace mathutils
}  // namespace qn
