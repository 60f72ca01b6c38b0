/*
 * Derives two values from a skeleton's bind poses on first request and keeps them: the inverted
 * matrices, and a 32-bit content hash made by printing the matrices as text and hashing its bytes.
 * Replacing the bind poses clears both.
 */
#include "3d/assets/Skeleton.h"

#include <cstdio>

namespace qn {

namespace {
// r must lie in 1 to 31, as a shift by 32 is undefined; the callers pass 13 and 15.
inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

const std::vector<Mat4>& Skeleton::getInverseBindposes() {
  if (!_invBindposes) {
    _invBindposes.emplace();
    _invBindposes->reserve(_bindposes.size());
    for (const Mat4& m : _bindposes) _invBindposes->push_back(m.getInversed());
  }
  return *_invBindposes;
}

std::string Skeleton::hashText(const std::vector<Mat4>& bindposes) {
  std::string text;
  text.reserve(bindposes.size() * 16 * 6);
  char buf[64];
  for (const Mat4& m : bindposes) {
    for (int i = 0; i < 16; ++i) {
      // printf's fixed notation keeps the sign of a negative zero ("-0.00"), as the hash expects.
      const int n = std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(m.m[i]));
      if (n > 0) text.append(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
      text += i < 15 ? ' ' : '\n';
    }
  }
  return text;
}

uint32_t Skeleton::hashBytes(const std::string& text) {
  uint32_t h = 666U;
  for (char c : text) {
    uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))) * 0xCC9E2D51U;
    k = rotl(k, 15) * 0x1B873593U;
    h ^= k;
    h = rotl(h, 13) * 5U + 0xE6546B64U;
  }
  return h;
}

// Zero stands for not computed, so a text that hashes to 0 is simply hashed again on each call.
uint32_t Skeleton::getHash() {
  if (_hash == 0) _hash = hashBytes(hashText(_bindposes));
  return _hash;
}

}  // namespace qn
