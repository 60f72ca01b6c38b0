#pragma once
// Header readers for compressed-texture files: the "CMIP" chunk container (several mip levels, each a
// complete image file), the PKM header of ETC1/ETC2 and the ASTC file header. Every reader takes the
// length of the bytes it may look at and never reads past it.
#include <cstddef>
#include <cstdint>

namespace qn {

// CMIP: "CMIP", little-endian count, count little-endian chunk sizes, then the chunks back to back.
constexpr uint32_t kCMIPMagic = 0x50494D43;
// How deep CMIP containers may sit inside each other's chunks before they are refused.
constexpr int kMaxCMIPNesting = 4;

bool isCMIP(const unsigned char* data, size_t length);
// True when the header, the size table and every chunk lie inside `length` bytes, and chunks that are
// containers themselves are valid down to kMaxCMIPNesting levels (the top level counts as 1).
bool isValidCMIP(const unsigned char* data, size_t length, int depth = 1);
// 0 when the container is not valid.
uint32_t getChunkCount(const unsigned char* data, size_t length);
// 0 when the container is not valid or the index is past the last chunk.
uint32_t getChunkSize(const unsigned char* data, size_t length, uint32_t index);
// A malloc copy of chunk `index` (the caller frees it), or null when the index is past the last chunk
// or the container is not valid. `outSize` receives the chunk's size when not null.
unsigned char* getChunk(const unsigned char* data, size_t length, uint32_t index, uint32_t* outSize = nullptr);

// PKM (16-byte header, big-endian numbers).
constexpr size_t kPKMHeaderSize = 16;
bool etc1IsValid(const unsigned char* header, size_t length);
bool etc2IsValid(const unsigned char* header, size_t length);
uint16_t etc1GetWidth(const unsigned char* header);
uint16_t etc1GetHeight(const unsigned char* header);
uint16_t etc2GetWidth(const unsigned char* header);
uint16_t etc2GetHeight(const unsigned char* header);
uint16_t etc2GetFormat(const unsigned char* header);

// ASTC (16-byte header, magic 0x5CA1AB13, 24-bit little-endian sizes).
constexpr size_t kASTCHeaderSize = 16;
constexpr uint32_t kASTCMagic = 0x5CA1AB13;
bool astcIsValid(const unsigned char* header, size_t length);
uint32_t astcGetWidth(const unsigned char* header);
uint32_t astcGetHeight(const unsigned char* header);

}  // namespace qn
