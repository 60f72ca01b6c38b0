/*
 * Builds small CMIP, PKM and ASTC headers in memory and checks how the qn parsing functions
 * accept, read or reject them. The helpers at the top write well-formed bytes, and the tests then
 * damage single bytes, cut the length or choose field values on either side of a limit. CMIP tests
 * also cover chunk extraction and containers nested in chunks, while the PKM and ASTC tests need
 * no pixel data because only the header is examined.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/TextureHeaders.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the lowest byte first whatever the host byte order: 0x5CA1AB13 becomes 13 AB A1 5C.
void putLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Lays out the magic, the chunk count, one 32-bit size per chunk and then the payloads back to
// back without padding. Chunks of 16 and 8 bytes give 8 + 8 + 24 = 40 bytes.
Bytes cmip(const std::vector<Bytes>& chunks) {
  Bytes b{'C', 'M', 'I', 'P'};
  putLE32(b, static_cast<uint32_t>(chunks.size()));
  for (const auto& c : chunks) putLE32(b, static_cast<uint32_t>(c.size()));
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Unlike the other two formats, the 16-bit fields are written high byte first. The padded size
// precedes the image size, and the header totals 6 + 10 = 16 bytes. Exactly two characters of
// version are read, so it needs no terminator.
Bytes pkm(const char version[2], uint16_t format, uint16_t pw, uint16_t ph, uint16_t w, uint16_t h) {
  Bytes b{'P', 'K', 'M', ' ', static_cast<unsigned char>(version[0]), static_cast<unsigned char>(version[1])};
  for (uint16_t v : {format, pw, ph, w, h}) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
  }
  return b;
}

// The three dimensions take 24 bits each, so higher bits of w and h are lost. Depth is fixed at 1,
// and the header totals 4 + 3 + 9 = 16 bytes.
Bytes astc(unsigned bw, unsigned bh, unsigned bd, uint32_t w, uint32_t h) {
  Bytes b;
  putLE32(b, 0x5CA1AB13);
  b.push_back(static_cast<unsigned char>(bw));
  b.push_back(static_cast<unsigned char>(bh));
  b.push_back(static_cast<unsigned char>(bd));
  for (uint32_t v : {w, h, 1U}) {
    for (int i = 0; i < 3; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  return b;
}

TEST(CMIP, ChunksAtTheirOffsets) {
  std::vector<Bytes> chunks = {Bytes(100, 0xA1), Bytes(40, 0xB2), Bytes(10, 0xC3)};
  Bytes c = cmip(chunks);
  ASSERT_EQ(c.size(), 8u + 12u + 150u);
  ASSERT_TRUE(qn::isCMIP(c.data(), c.size()));
  ASSERT_TRUE(qn::isValidCMIP(c.data(), c.size()));
  EXPECT_EQ(qn::getChunkCount(c.data(), c.size()), 3u);
  EXPECT_EQ(qn::getChunkSize(c.data(), c.size(), 1), 40u);
  uint32_t size = 0;
  unsigned char* chunk2 = qn::getChunk(c.data(), c.size(), 2, &size);
  ASSERT_NE(chunk2, nullptr);
  EXPECT_EQ(size, 10u);
  // Chunk 2 starts after the 8-byte header, the 12-byte table and the chunks of 100 and 40 bytes,
  // at 160. The returned block belongs to the caller and is released with free.
  EXPECT_EQ(memcmp(chunk2, c.data() + 160, 10), 0);
  free(chunk2);
  EXPECT_EQ(qn::getChunk(c.data(), c.size(), 3), nullptr);
}

TEST(CMIP, ReadsStayInsideTheBuffer) {
  Bytes good = cmip({Bytes(16, 1), Bytes(8, 2)});
  Bytes lyingCount = good;
  lyingCount[4] = 0xFF;  // 255 chunks announced, table would run past the end
  Bytes lyingSize = good;
  lyingSize[8] = 0xFF;   // first chunk claims more than there is
  Bytes hugeCount = good;
  // The count becomes 0x40000002. Times 4 that is 0x100000008, which wraps to 8 in 32 bits, the
  // size of the real table, so a bounds check on the wrapped product would pass.
  hugeCount[7] = 0x40;   // count * 4 overflows 32 bits
  Bytes cutChunks(good.begin(), good.end() - 1);
  struct Case {
    const char* name;
    Bytes data;
    size_t length;
  };
  const std::vector<Case> cases = {
      {"count too large", lyingCount, lyingCount.size()},
      {"size too large", lyingSize, lyingSize.size()},
      {"count overflow", hugeCount, hugeCount.size()},
      {"last chunk cut", cutChunks, cutChunks.size()},
      {"header cut", Bytes(good.begin(), good.begin() + 6), 6},
      {"only magic", Bytes{'C', 'M', 'I', 'P'}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copy into an exact-size heap block so that an over-read shows up under the address sanitizer.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[c.length]);
    memcpy(exact.get(), c.data.data(), c.length);
    EXPECT_FALSE(qn::isValidCMIP(exact.get(), c.length));
    // The accessors must reject a bad container by themselves, with 0 or null, even when the
    // caller has not validated it first.
    EXPECT_EQ(qn::getChunkCount(exact.get(), c.length), 0u);
    EXPECT_EQ(qn::getChunkSize(exact.get(), c.length, 0), 0u);
    EXPECT_EQ(qn::getChunk(exact.get(), c.length, 0), nullptr);
  }
  EXPECT_FALSE(qn::isCMIP(good.data(), 3));
  EXPECT_FALSE(qn::isCMIP(nullptr, 0));
}

TEST(CMIP, NestingIsLimited) {
  Bytes leaf = cmip({Bytes(4, 7)});
  Bytes nested = leaf;
  // The leaf counts as level 1, so starting at 2 ends with exactly kMaxCMIPNesting levels, the
  // deepest form still accepted.
  for (int depth = 2; depth <= qn::kMaxCMIPNesting; ++depth) nested = cmip({nested});
  EXPECT_TRUE(qn::isValidCMIP(nested.data(), nested.size()));
  Bytes tooDeep = cmip({nested});
  EXPECT_FALSE(qn::isValidCMIP(tooDeep.data(), tooDeep.size()));
  // A broken container inside a chunk makes the outer one invalid too.
  Bytes brokenInner = cmip({Bytes{'C', 'M', 'I', 'P', 9, 0, 0, 0}});
  EXPECT_FALSE(qn::isValidCMIP(brokenInner.data(), brokenInner.size()));
}

TEST(PKM, ValidityTable) {
  struct Case {
    const char* name;
    Bytes header;
    bool etc1;
    bool etc2;
  };
  // The image may be up to 3 smaller than the padded size in each direction: 64 against 61 passes,
  // 64 against 60 does not. An image larger than its padding is rejected too. Format 0x0101 has a
  // valid low byte, so it catches a check that ignores the high byte.
  const std::vector<Case> cases = {
      {"etc1 64x64 image 61x62", pkm("10", 0, 64, 64, 61, 62), true, false},
      {"etc1 width diff 4", pkm("10", 0, 64, 64, 60, 64), false, false},
      {"etc1 image larger than padded", pkm("10", 0, 64, 64, 65, 64), false, false},
      {"etc1 format 1", pkm("10", 1, 64, 64, 64, 64), false, false},
      {"etc2 rgb", pkm("20", 1, 32, 32, 30, 29), false, true},
      {"etc2 rgba", pkm("20", 3, 32, 32, 32, 32), false, true},
      {"etc2 format 2", pkm("20", 2, 32, 32, 32, 32), false, false},
      {"etc2 format 0x0101", pkm("20", 0x0101, 32, 32, 32, 32), false, false},
      {"version 11", pkm("11", 0, 8, 8, 8, 8), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qn::etc1IsValid(c.header.data(), c.header.size()), c.etc1);
    EXPECT_EQ(qn::etc2IsValid(c.header.data(), c.header.size()), c.etc2);
  }
  Bytes h = pkm("20", 3, 64, 32, 61, 30);
  // The getters report the image size, 61x30, not the padded 64x32.
  EXPECT_EQ(qn::etc2GetWidth(h.data()), 61);
  EXPECT_EQ(qn::etc2GetHeight(h.data()), 30);
  EXPECT_EQ(qn::etc2GetFormat(h.data()), 3);
  Bytes e1 = pkm("10", 0, 64, 64, 61, 62);
  EXPECT_EQ(qn::etc1GetWidth(e1.data()), 61);
  EXPECT_EQ(qn::etc1GetHeight(e1.data()), 62);
  EXPECT_FALSE(qn::etc1IsValid(e1.data(), 15));  // short buffer
  Bytes badMagic = e1;
  badMagic[3] = 'X';
  EXPECT_FALSE(qn::etc1IsValid(badMagic.data(), badMagic.size()));
}

TEST(ASTC, ValidityTable) {
  struct Case {
    unsigned bw, bh, bd;
    bool valid;
  };
  // Width, height and depth are judged as a combination: 3x3 is refused with depth 1 but accepted
  // with depth 3, and 4x4 the other way round with depth 2.
  const std::vector<Case> cases = {
      {4, 4, 1, true},  {12, 10, 1, true}, {7, 7, 1, false}, {4, 4, 2, false}, {3, 3, 1, false},
      {3, 3, 3, true},  {6, 5, 4, true},   {6, 6, 6, true},  {7, 3, 3, false}, {8, 8, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << "x" << c.bd);
    Bytes h = astc(c.bw, c.bh, c.bd, 100, 50);
    EXPECT_EQ(qn::astcIsValid(h.data(), h.size()), c.valid);
  }
  // Every byte differs, so a swapped or dropped one shows up, and the high bits set in 0xABCDEF
  // would reveal sign extension.
  Bytes h = astc(4, 4, 1, 0x012345, 0xABCDEF);
  EXPECT_EQ(qn::astcGetWidth(h.data()), 0x012345u);
  EXPECT_EQ(qn::astcGetHeight(h.data()), 0xABCDEFu);
  EXPECT_FALSE(qn::astcIsValid(h.data(), 15));
  h[0] ^= 1;
  EXPECT_FALSE(qn::astcIsValid(h.data(), h.size()));
}

}  // namespace
