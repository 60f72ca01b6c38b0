#pragma once
// Shared by the shape builders: segment counts and the limit of 32-bit indices.
#include <cstdint>

#include "base/Log.h"

namespace qn {
namespace primitive {

constexpr float kPi = 3.1415927F;
constexpr float kHalfPi = kPi * 0.5F;
constexpr float kTwoPi = 6.2831855F;

inline uint32_t atLeastOne(uint32_t n) { return n < 1 ? 1 : n; }

// True when vertexCount vertices can be addressed by 32-bit indices; otherwise a log line naming the shape.
inline bool vertexCountFits(uint64_t vertexCount, const char* shape) {
  if (vertexCount <= UINT32_MAX) return true;
  QN_LOG_ERROR("Primitive: a %s of %llu vertices cannot be indexed with 32 bits", shape,
               static_cast<unsigned long long>(vertexCount));
  return false;
}

}  // namespace primitive
}  // namespace qn
