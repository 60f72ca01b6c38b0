/*
 * Folds a vector's four floats, taken as the pairs x, y and z, w, into one hash.
 */
#include "math/Vec4.h"

#include <cstdint>
#include <cstring>

namespace qn {

namespace {
// r must stay within 1 to 31; 0 would shift right by 32, which is undefined.
inline uint32_t rotl32(uint32_t v, int r) { return (v << r) | (v >> (32 - r)); }
}  // namespace

size_t Vec4::hash() const {
  uint32_t bits[4];
  // Relies on x, y, z, w lying in this order without padding.
  std::memcpy(bits, &x, sizeof(bits));
  uint32_t h = 0;
  for (int word = 0; word < 2; ++word) {
    const uint32_t lo = bits[word * 2];
    const uint32_t hi = bits[word * 2 + 1];
    uint32_t k = hi ^ (lo + (hi << 6) + (hi >> 2));
    k *= 0xCC9E2D51U;
    k = rotl32(k, 15);
    k *= 0x1B873593U;
    h ^= k;
    h = rotl32(h, 13);
    h = h * 5 + 0xE6546B64U;
  }
  return static_cast<size_t>(h);
}

}  // namespace qn
