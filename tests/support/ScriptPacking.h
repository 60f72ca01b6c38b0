#pragma once
// Packs script text the way a game's build does for the runtime to unpack: XXTEA encryption (block length
// in the last word) and gzip. Shared by the script runtime tests and benchmarks.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qn {
namespace test {

// Only the first 16 bytes of the key count. lengthWord >= 0 replaces the stored length (to forge damaged
// blocks).
inline std::string xxteaEncrypt(const std::string& plain, const std::string& keyText, int64_t lengthWord = -1) {
  // Words: the text padded to whole words, then its byte length.
  const uint32_t n = static_cast<uint32_t>(plain.size());
  std::vector<uint32_t> v((n + 3) / 4 + 1, 0);
  for (uint32_t i = 0; i < n; ++i) v[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(plain[i])) << (8 * (i % 4));
  v.back() = lengthWord >= 0 ? static_cast<uint32_t>(lengthWord) : n;
  uint32_t k[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < keyText.size() && i < 16; ++i) {
    k[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(keyText[i])) << (8 * (i % 4));
  }
  const uint32_t w = static_cast<uint32_t>(v.size());
  const uint32_t delta = 0x9E3779B9U;
  uint32_t q = 6 + 52 / w;
  uint32_t sum = 0;
  uint32_t z = v[w - 1];
  uint32_t y;
  while (q-- > 0) {
    sum += delta;
    uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = 0; p < w - 1; ++p) {
      y = v[p + 1];
      z = v[p] += ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    }
    y = v[0];
    z = v[w - 1] += ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
  }
  std::string out(w * 4, '\0');
  for (uint32_t i = 0; i < w * 4; ++i) out[i] = static_cast<char>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

inline std::string gzipBytes(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace test
}  // namespace qn
