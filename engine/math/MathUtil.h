#pragma once
#include <cstdint>

namespace qn {
namespace mathutils {

inline float lerp(float a, float b, float t) { return a * (1.F - t) + b * t; }

// IEEE 754 binary16 to binary32: signed zeros, subnormals, infinities and NaNs (payload kept).
float halfToFloat(uint16_t bits);
// binary32 to binary16, rounding to nearest even; overflow gives infinity, NaN stays NaN.
uint16_t floatToHalf(float value);

}  // namespace mathutils

inline float halfToFloat(uint16_t bits) { return mathutils::halfToFloat(bits); }

}  // namespace qn
