/*
 * Reads texture headers at fixed byte offsets, assembling numbers byte by byte so that neither the
 * host's byte order nor alignment matters. The chunk accessors run isValidCMIP on each call before
 * they use the size table, and a chunk's position is the sum of the sizes before it. The PKM and
 * ASTC getters take no length and check nothing: call them only after the matching validity
 * function has accepted the header.
 */
#include "base/TextureHeaders.h"

#include <cstdlib>
#include <cstring>

namespace qn {

namespace {

uint32_t readLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t readLE24(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
uint16_t readHeaderBE16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Checks the header and size table only; returns false when any chunk runs past the end.
bool cmipLayoutFits(const unsigned char* data, size_t length) {
  if (!isCMIP(data, length) || length < 8) return false;
  uint64_t count = readLE32(data + 4);
  // 64-bit sums cannot wrap here: a count of 0xFFFFFFFF gives 17179869188, where 32 bits would
  // give 4 and pass the next test.
  uint64_t tableEnd = 8 + 4 * count;
  if (tableEnd > length) return false;
  uint64_t end = tableEnd;
  for (uint64_t i = 0; i < count; ++i) {
    end += readLE32(data + 8 + 4 * i);
    // Tested after each chunk, so the walk stops at the first one that does not fit; bytes left
    // over after the last chunk are accepted.
    if (end > length) return false;
  }
  return true;
}

const char kPKMMagic[4] = {'P', 'K', 'M', ' '};

bool pkmSizesValid(const unsigned char* h) {
  uint16_t paddedW = readHeaderBE16(h + 8);
  uint16_t paddedH = readHeaderBE16(h + 10);
  uint16_t w = readHeaderBE16(h + 12);
  uint16_t hgt = readHeaderBE16(h + 14);
  // Padding may add 0 to 3: width 5 with padded 8 passes, with 12 it does not. The >= tests are
  // needed because the difference is an int, and a negative one would also be below 4.
  return paddedW >= w && paddedW - w < 4 && paddedH >= hgt && paddedH - hgt < 4;
}

bool isValid2DBlock(unsigned v) {
  switch (v) {
    case 4:
    case 5:
    case 6:
    case 8:
    case 10:
    case 12:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isCMIP(const unsigned char* data, size_t length) {
  return data && length >= 4 && readLE32(data) == kCMIPMagic;
}

bool isValidCMIP(const unsigned char* data, size_t length, int depth) {
  // The depth limit bounds the recursion, and the layout check guarantees that the offsets below
  // stay inside the data.
  if (depth > kMaxCMIPNesting || !cmipLayoutFits(data, length)) return false;
  uint32_t count = readLE32(data + 4);
  size_t offset = 8 + 4 * static_cast<size_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t size = readLE32(data + 8 + 4 * static_cast<size_t>(i));
    // A chunk that does not start with the CMIP magic is accepted whatever it holds.
    if (isCMIP(data + offset, size) && !isValidCMIP(data + offset, size, depth + 1)) return false;
    offset += size;
  }
  return true;
}

uint32_t getChunkCount(const unsigned char* data, size_t length) {
  return isValidCMIP(data, length) ? readLE32(data + 4) : 0;
}

uint32_t getChunkSize(const unsigned char* data, size_t length, uint32_t index) {
  if (!isValidCMIP(data, length) || index >= readLE32(data + 4)) return 0;
  return readLE32(data + 8 + 4 * static_cast<size_t>(index));
}

unsigned char* getChunk(const unsigned char* data, size_t length, uint32_t index, uint32_t* outSize) {
  if (outSize) *outSize = 0;
  if (!isValidCMIP(data, length)) return nullptr;
  uint32_t count = readLE32(data + 4);
  if (index >= count) return nullptr;
  size_t offset = 8 + 4 * static_cast<size_t>(count);
  for (uint32_t i = 0; i < index; ++i) offset += readLE32(data + 8 + 4 * static_cast<size_t>(i));
  uint32_t size = readLE32(data + 8 + 4 * static_cast<size_t>(index));
  // An empty chunk still gets a one-byte block, so a null result means failure and not size 0.
  auto* chunk = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (!chunk) return nullptr;
  if (size) memcpy(chunk, data + offset, size);
  if (outSize) *outSize = size;
  return chunk;
}

bool etc1IsValid(const unsigned char* h, size_t length) {
  if (!h || length < kPKMHeaderSize || memcmp(h, kPKMMagic, 4) != 0) return false;
  if (h[4] != '1' || h[5] != '0') return false;
  if (readHeaderBE16(h + 6) != 0) return false;
  return pkmSizesValid(h);
}

bool etc2IsValid(const unsigned char* h, size_t length) {
  if (!h || length < kPKMHeaderSize || memcmp(h, kPKMMagic, 4) != 0) return false;
  if (h[4] != '2' || h[5] != '0') return false;
  // These two bytes are the big-endian number etc2GetFormat returns; only 1 and 3 pass.
  if (h[6] != 0 || (h[7] != 1 && h[7] != 3)) return false;
  return pkmSizesValid(h);
}

uint16_t etc1GetWidth(const unsigned char* h) { return readHeaderBE16(h + 12); }
uint16_t etc1GetHeight(const unsigned char* h) { return readHeaderBE16(h + 14); }
uint16_t etc2GetWidth(const unsigned char* h) { return readHeaderBE16(h + 12); }
uint16_t etc2GetHeight(const unsigned char* h) { return readHeaderBE16(h + 14); }
uint16_t etc2GetFormat(const unsigned char* h) { return readHeaderBE16(h + 6); }

bool astcIsValid(const unsigned char* h, size_t length) {
  if (!h || length < kASTCHeaderSize || readLE32(h) != kASTCMagic) return false;
  unsigned bw = h[4];
  unsigned bh = h[5];
  unsigned bd = h[6];
  auto in3to6 = [](unsigned v) { return v >= 3 && v <= 6; };
  // 3D blocks have three edges of 3 to 6. A 4x4x1 block fails here on its depth and passes as a 2D
  // block below.
  if (in3to6(bw) && in3to6(bh) && in3to6(bd)) return true;
  return isValid2DBlock(bw) && isValid2DBlock(bh) && bd == 1;
}

uint32_t astcGetWidth(const unsigned char* h) { return readLE24(h + 7); }
uint32_t astcGetHeight(const unsigned char* h) { return readLE24(h + 10); }

}  // namespace qn
