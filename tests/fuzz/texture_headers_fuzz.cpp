// Compressed-texture container headers (CMIP, PKM, ASTC): the readers never look past the length they are
// given (the input is copied into a block of exactly its size), and the chunk accessors agree with each
// other: chunk i is the count-th slice of the container, in order, back to back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "base/TextureHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  const unsigned char* p = exact.empty() ? nullptr : exact.data();

  if (qn::etc1IsValid(p, size)) {
    qn::fuzz::check(size >= qn::kPKMHeaderSize, "pkm: header past the data");
    (void)qn::etc1GetWidth(p);
    (void)qn::etc1GetHeight(p);
  }
  if (qn::etc2IsValid(p, size)) {
    const uint16_t format = qn::etc2GetFormat(p);
    qn::fuzz::check(format == 1 || format == 3, "pkm: ETC2 format not 1 or 3");
  }
  if (qn::astcIsValid(p, size)) {
    qn::fuzz::check(size >= qn::kASTCHeaderSize, "astc: header past the data");
    qn::fuzz::check(qn::astcGetWidth(p) < (1u << 24) && qn::astcGetHeight(p) < (1u << 24), "astc: 24-bit sizes");
  }

  if (!qn::isValidCMIP(p, size)) {
    qn::fuzz::check(qn::getChunkCount(p, size) == 0, "cmip: count of an invalid container");
    uint32_t n = 7;
    qn::fuzz::check(qn::getChunk(p, size, 0, &n) == nullptr && n == 0, "cmip: chunk of an invalid container");
    return 0;
  }
  const uint32_t count = qn::getChunkCount(p, size);
  size_t offset = 8 + 4 * static_cast<size_t>(count);
  // Bounded so a container of many empty chunks stays a quick input.
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    uint32_t chunkSize = 0;
    unsigned char* chunk = qn::getChunk(p, size, i, &chunkSize);
    qn::fuzz::check(chunk != nullptr, "cmip: valid chunk refused");
    qn::fuzz::check(chunkSize == qn::getChunkSize(p, size, i), "cmip: chunk sizes disagree");
    qn::fuzz::check(offset + chunkSize <= size, "cmip: chunk past the end");
    qn::fuzz::check(chunkSize == 0 || memcmp(chunk, p + offset, chunkSize) == 0, "cmip: chunk not at its offset");
    offset += chunkSize;
    free(chunk);
  }
  qn::fuzz::check(qn::getChunk(p, size, count) == nullptr, "cmip: chunk past the last");
  return 0;
}
