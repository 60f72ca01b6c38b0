// Transfers through the Metal device: uploads with RGB widening, PVRTC and block formats, per-layer sources,
// padded rows, mipmap generation, read-back, blits with scaling, and textures wrapping CoreVideo buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "MetalDeviceRig.h"
#include "corevideo/CoreVideo.h"
#include "metal/HostObject.h"
#include "metal/MTLResource.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;

// Creates textures through the device, sends known bytes into them, and judges each transfer by
// the bytes that come back. The usual path is makeTexture, upload, perhaps a blit or copy on the
// command buffer, then readBack, a comparison with the caller's data, and drop. Counters and log
// captures cover what bytes cannot show, such as encoder use and refused calls. Textures belong to
// the test that made them, so each one needs its own drop before the fixture goes away.
class MetalTransferTest : public MetalDeviceFixture {
 protected:
  Texture* makeTexture(Format format, uint32_t w, uint32_t h, TextureType type = TextureType::TEX2D,
                       uint32_t layers = 1, uint32_t levels = 1, TextureFlags flags = TextureFlagBit::NONE) {
    TextureInfo info;
    info.type = type;
    info.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST | TextureUsageBit::TRANSFER_SRC;
    info.format = format;
    info.width = w;
    info.height = h;
    info.layerCount = layers;
    info.levelCount = levels;
    info.flags = flags;
    return held(device->createTexture(info));
  }
  // One source pointer serves one region, so data for several layers must lie back to back in the
  // same vector. The region is taken by value because the device wants an address.
  void upload(Texture* texture, const std::vector<uint8_t>& data, BufferTextureCopy region) {
    const uint8_t* sources[] = {data.data()};
    device->copyBuffersToTexture(sources, texture, &region, 1);
  }
  // The format must be the one the texels are stored in, not the one requested: a 4x4 RGB8 texture
  // is read as RGBA8, which makes 64 bytes rather than 48. The size covers one layer, so the
  // region must too.
  std::vector<uint8_t> readBack(Texture* texture, BufferTextureCopy region, Format format) {
    // The 0xCD fill makes bytes the copy fails to write stand out, even where zeros are expected.
    std::vector<uint8_t> out(formatSize(format, region.texExtent.width, region.texExtent.height, 1), 0xCD);
    uint8_t* destinations[] = {out.data()};
    device->copyTextureToBuffers(texture, destinations, &region, 1);
    return out;
  }
  // destroy comes first because release may give up the last reference, after which the pointer
  // must not be used.
  static void drop(Texture* texture) {
    texture->destroy();
    texture->release();
  }
  // Offset, stride, mip level and layers keep their defaults, and tests change only the one they
  // are about.
  static BufferTextureCopy regionOf(uint32_t w, uint32_t h) {
    BufferTextureCopy region;
    region.texExtent = {w, h, 1};
    return region;
  }
  // Values wrap modulo 256, and since 13 is odd none repeats within 256 bytes. Seed 1 gives 1, 14,
  // 27, so a shifted row or swapped channel shows up in the comparison.
  static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
  }
};

TEST_F(MetalTransferTest, TransfersWithoutATargetAreLoggedAndRecordNothing) {
  const uint8_t bytes[16] = {1, 2, 3, 4};
  const uint8_t* sources[] = {bytes};
  const BufferTextureCopy region = regionOf(2, 2);
  // The message serves as both trace label and expected log text. The call is stored rather than
  // made here, so that it runs while the capture is listening.
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"QNMTLCommandBuffer::updateBuffer: buffer is nullptr.",
       [&]() { cmdBuff()->updateBuffer(nullptr, bytes, sizeof(bytes)); }},
      {"QNMTLCommandBuffer::copyBufferToTexture: texture is nullptr",
       [&]() { cmdBuff()->copyBuffersToTexture(sources, nullptr, &region, 1); }},
  };
  // The committed count is a running total, so only its change across both calls means anything.
  const uint64_t committedBefore = device->getMTLDevice()->hostStats().committed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh capture per case keeps the previous case's message from satisfying this one.
    qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
    c.call();
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_TRUE(log.contains("renderer/gfx-metal/MTLCommandBuffer"));
    // Nothing was staged for the slot, and no platform command buffer was started.
    EXPECT_TRUE(device->gpuStagingBufferPool()->entries().empty());
    EXPECT_EQ(cmdBuff()->gpuCommandBufferObj()->mtlCommandBuffer, nullptr);
  }
  EXPECT_EQ(device->getMTLDevice()->hostStats().committed, committedBefore);
}

TEST_F(MetalTransferTest, RGBA8UploadAndReadBackAreByteExact) {
  Texture* texture = makeTexture(Format::RGBA8, 5, 3);
  // Private storage is out of the CPU's reach, so the bytes have to travel through GPU copies in
  // both directions.
  EXPECT_EQ(static_cast<QNMTLTexture*>(texture)->getMTLTexture()->storageMode(), MTLStorageModePrivate);
  const auto data = pattern(5 * 3 * 4, 1);
  upload(texture, data, regionOf(5, 3));
  EXPECT_EQ(readBack(texture, regionOf(5, 3), Format::RGBA8), data);
  drop(texture);
}

TEST_F(MetalTransferTest, ThreeChannelFormatsAreWidenedWithOpaqueAlpha) {
  Texture* rgb8 = makeTexture(Format::RGB8, 4, 4);
  // Metal has no three-channel 8-bit pixel format, so the texture reports the four-channel format
  // it really uses.
  EXPECT_EQ(static_cast<QNMTLTexture*>(rgb8)->getConvertedFormat(), Format::RGBA8);
  EXPECT_EQ(static_cast<QNMTLTexture*>(rgb8)->getMTLTexture()->pixelFormat(), MTLPixelFormatRGBA8Unorm);
  const auto rgb = pattern(4 * 4 * 3, 5);
  upload(rgb8, rgb, regionOf(4, 4));
  const auto back = readBack(rgb8, regionOf(4, 4), Format::RGBA8);
  ASSERT_EQ(back.size(), 64u);
  // Source texels are 3 bytes apart and stored ones 4: texel 2 comes from rgb[6] to rgb[8] and
  // lands in back[8] to back[10], with alpha in back[11].
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(back[i * 4 + 0], rgb[i * 3 + 0]);
    EXPECT_EQ(back[i * 4 + 1], rgb[i * 3 + 1]);
    EXPECT_EQ(back[i * 4 + 2], rgb[i * 3 + 2]);
    EXPECT_EQ(back[i * 4 + 3], 255);
  }
  drop(rgb8);

  Texture* rgb32f = makeTexture(Format::RGB32F, 2, 2);
  // Negative values and values above 1 would be lost if the widening clamped or went through a
  // normalised format. Opaque alpha here is the float 1.0, not 255.
  std::vector<float> floats = {0.5F, -1.F, 2.F, 3.F, 4.F, 5.F, 6.F, 7.F, 8.F, 9.F, 10.F, 11.F};
  std::vector<uint8_t> bytes(floats.size() * 4);
  std::memcpy(bytes.data(), floats.data(), bytes.size());
  upload(rgb32f, bytes, regionOf(2, 2));
  const auto wide = readBack(rgb32f, regionOf(2, 2), Format::RGBA32F);
  std::vector<float> out(16);
  std::memcpy(out.data(), wide.data(), 64);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i * 4 + 0], floats[i * 3 + 0]);
    EXPECT_EQ(out[i * 4 + 2], floats[i * 3 + 2]);
    EXPECT_EQ(out[i * 4 + 3], 1.0F);
  }
  drop(rgb32f);
}

TEST_F(MetalTransferTest, MultiLayerRegionsTakeEachLayerFromItsOwnPartOfTheSource) {
  Texture* array = makeTexture(Format::RGB8, 2, 2, TextureType::TEX2D_ARRAY, 3);
  // One region covering layers 1 and 2: the caller's data holds layer 1, then layer 2.
  const auto data = pattern(2 * 2 * 3 * 2, 40);
  BufferTextureCopy region = regionOf(2, 2);
  // Source data is counted from the region's first layer, not from layer 0 of the texture, so
  // array layer 1 starts at byte 0 and layer 2 at byte 12.
  region.texSubres.baseArrayLayer = 1;
  region.texSubres.layerCount = 2;
  upload(array, data, region);
  for (uint32_t layer = 1; layer <= 2; ++layer) {
    BufferTextureCopy one = regionOf(2, 2);
    one.texSubres.baseArrayLayer = layer;
    const auto back = readBack(array, one, Format::RGBA8);
    for (size_t i = 0; i < 4; ++i) {
      // Only the first channel is compared. Layer 2, texel 1 is expected to equal data[12 + 3],
      // where 12 is the size of one 2x2 layer at 3 bytes per texel.
      EXPECT_EQ(back[i * 4], data[(layer - 1) * 12 + i * 3]) << "layer " << layer << " texel " << i;
    }
  }
  BufferTextureCopy first = regionOf(2, 2);
  EXPECT_EQ(readBack(array, first, Format::RGBA8), std::vector<uint8_t>(16, 0));  // layer 0 untouched
  drop(array);
}

TEST_F(MetalTransferTest, PaddedRowsUploadOnlyTheRegion) {
  Texture* texture = makeTexture(Format::RGBA8, 3, 2);
  // Rows of 5 texels in the caller's data, 3 of them belong to the region.
  const auto data = pattern(5 * 2 * 4, 9);
  BufferTextureCopy region = regionOf(3, 2);
  // The stride counts texels, not bytes: 5 texels are 20 bytes per source row, of which the first
  // 12 belong to the region.
  region.buffStride = 5;
  upload(texture, data, region);
  const auto back = readBack(texture, regionOf(3, 2), Format::RGBA8);
  for (uint32_t row = 0; row < 2; ++row) {
    // Row 1 starts at byte 20 in the padded source but at byte 12 in the tightly packed result.
    // Taking the source as packed would pull padding into it.
    EXPECT_EQ(std::memcmp(back.data() + row * 12, data.data() + row * 20, 12), 0) << "row " << row;
  }
  drop(texture);
}

// Every slice, every padded row and the mipmap step of one call share a single blit encoder.
TEST_F(MetalTransferTest, OneUploadCallUsesOneBlitEncoder) {
  struct Case {
    const char* name;
    uint32_t layers;
    uint32_t stride;  // texels per row in the caller's data; 0: as wide as the region
    TextureFlags flags;
    uint32_t levels;
  };
  const Case cases[] = {
      {"two layers with padded rows", 2, 5, TextureFlagBit::NONE, 1},
      {"whole slices and generated mipmaps", 1, 0, TextureFlagBit::GEN_MIPMAP, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture* texture = makeTexture(Format::RGBA8, 4, 4, c.layers > 1 ? TextureType::TEX2D_ARRAY : TextureType::TEX2D,
                                   c.layers, c.levels, c.flags);
    const uint32_t rowTexels = c.stride > 0 ? c.stride : 4;
    // Bytes per row times four rows: 80 for a stride of 5 texels, 64 when the stride is 0 and rows
    // are as wide as the region.
    const size_t layerBytes = static_cast<size_t>(rowTexels) * 4 * 4;
    const auto data = pattern(layerBytes * c.layers, 21);
    BufferTextureCopy region = regionOf(4, 4);
    region.buffStride = c.stride;
    region.texSubres.layerCount = c.layers;
    // Sampled after the texture exists and compared before readBack, so that only encoders made by
    // the upload are counted.
    const long encodersBefore = HostObject::createdCount("MTLBlitCommandEncoder");
    upload(texture, data, region);
    EXPECT_EQ(HostObject::createdCount("MTLBlitCommandEncoder") - encodersBefore, 1);
    // The last row of the last layer arrived.
    BufferTextureCopy last = regionOf(4, 4);
    last.texSubres.baseArrayLayer = c.layers - 1;
    const auto back = readBack(texture, last, Format::RGBA8);
    // With two padded layers the last row starts at 80 + 3 * 20 = 140 in the source. With one
    // tight layer it starts at 48, the same place as in the result.
    EXPECT_EQ(std::memcmp(back.data() + 3 * 16, data.data() + (c.layers - 1) * layerBytes + 3 * rowTexels * 4, 16), 0);
    drop(texture);
  }
}

TEST_F(MetalTransferTest, CompressedRowsRoundUpToWholeBlocks) {
  // ETC2 RGB8: 4x4 blocks of 8 bytes. A 6x8 texture is 2x2 blocks, the right ones partly outside.
  Texture* texture = makeTexture(Format::ETC2_RGB8, 6, 8);
  // 2x2 blocks of 8 bytes make 32. The texel width of 6 is not a multiple of 4, which is what puts
  // the rounding to the test.
  const auto data = pattern(32, 77);
  upload(texture, data, regionOf(6, 8));
  // The 6-texel-wide rows span two blocks each.
  BufferTextureCopy region = regionOf(6, 4);
  std::vector<uint8_t> out(formatSize(Format::ETC2_RGB8, 6, 4, 1), 0);
  // Six texels need two blocks, so 16 bytes; rounding down would give 8. The assertion stops the
  // test before the copy could write past a buffer that is too short.
  ASSERT_EQ(out.size(), 16u);
  uint8_t* destinations[] = {out.data()};
  device->copyTextureToBuffers(texture, destinations, &region, 1);
  // One row of blocks is the first half of the uploaded data.
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 16));
  drop(texture);
}

TEST_F(MetalTransferTest, PVRTCTexturesAreSharedAndWrittenDirectly) {
  Texture* texture = makeTexture(Format::PVRTC_RGBA4, 16, 16);
  auto* mtlTexture = static_cast<QNMTLTexture*>(texture);
  EXPECT_TRUE(mtlTexture->isPVRTC());
  EXPECT_EQ(mtlTexture->getMTLTexture()->storageMode(), MTLStorageModeShared);
  const auto data = pattern(formatSize(Format::PVRTC_RGBA4, 16, 16, 1), 3);
  upload(texture, data, regionOf(16, 16));
  // Written at once, without any GPU work.
  EXPECT_EQ(std::memcmp(mtlTexture->getMTLTexture()->hostBytes(), data.data(), data.size()), 0);
  EXPECT_EQ(readBack(texture, regionOf(16, 16), Format::PVRTC_RGBA4), data);
  drop(texture);
}

TEST_F(MetalTransferTest, MipmapsAreGeneratedForUncompressedFormatsOnly) {
  Texture* texture = makeTexture(Format::RGBA8, 4, 4, TextureType::TEX2D, 1, 3, TextureFlagBit::GEN_MIPMAP);
  // A single colour makes the result independent of the filter: averaging equal texels gives the
  // same texel, so level 1 must match the first four texels of level 0.
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < 16; ++i) {
    data[i * 4 + 0] = 200;
    data[i * 4 + 1] = 100;
    data[i * 4 + 2] = 50;
    data[i * 4 + 3] = 255;
  }
  upload(texture, data, regionOf(4, 4));
  BufferTextureCopy level1 = regionOf(2, 2);
  level1.texSubres.mipLevel = 1;
  const auto back = readBack(texture, level1, Format::RGBA8);
  EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 16));
  drop(texture);
  EXPECT_TRUE(MTLUtils::pixelFormatSupportsMipmapGeneration(Format::RGBA8));
  EXPECT_FALSE(MTLUtils::pixelFormatSupportsMipmapGeneration(Format::ASTC_RGBA_4X4));
  EXPECT_FALSE(MTLUtils::pixelFormatSupportsMipmapGeneration(Format::ETC2_RGB8));
  // The answer is for the format passed in, not for its widened form: RGB8 is refused although the
  // RGBA8 it is stored as is accepted.
  EXPECT_FALSE(MTLUtils::pixelFormatSupportsMipmapGeneration(Format::RGB8));
}

TEST_F(MetalTransferTest, ReadBackOfTwoRegionsFillsBothDestinations) {
  Texture* texture = makeTexture(Format::RGBA8, 4, 4);
  const auto data = pattern(64, 21);
  upload(texture, data, regionOf(4, 4));
  // The regions differ in size and position, so swapped destinations or a shared offset would be
  // noticed.
  BufferTextureCopy regions[2] = {regionOf(2, 1), regionOf(4, 1)};
  regions[0].texOffset = {1, 2, 0};
  regions[1].texOffset = {0, 3, 0};
  std::vector<uint8_t> a(8), b(16);
  uint8_t* destinations[] = {a.data(), b.data()};
  device->copyTextureToBuffers(texture, destinations, regions, 2);
  // Region 0 starts at texel (1, 2), byte (2 * 4 + 1) * 4 = 36, and ends before byte 44. Region 1
  // is the whole last row, bytes 48 to 63.
  EXPECT_EQ(a, std::vector<uint8_t>(data.begin() + (2 * 4 + 1) * 4, data.begin() + (2 * 4 + 3) * 4));
  EXPECT_EQ(b, std::vector<uint8_t>(data.begin() + 48, data.end()));
  drop(texture);
}

// ---- Blits

struct RGBA {
  // The member order is the byte order of an RGBA8 texel, which lets image() copy the struct in
  // directly as 4 bytes.
  uint8_t r, g, b, a;
};

std::vector<uint8_t> image(uint32_t w, uint32_t h, const std::function<RGBA(uint32_t, uint32_t)>& texel) {
  std::vector<uint8_t> out(w * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      RGBA c = texel(x, y);
      std::memcpy(&out[(y * w + x) * 4], &c, 4);
    }
  }
  return out;
}

// Bytes are promoted to int before subtracting, so differences may be negative. The tolerance is
// inclusive and applies to each channel alone: 220 against 255 passes at 40.
bool near(const uint8_t* texel, RGBA c, int tolerance) {
  return std::abs(texel[0] - c.r) <= tolerance && std::abs(texel[1] - c.g) <= tolerance &&
         std::abs(texel[2] - c.b) <= tolerance && std::abs(texel[3] - c.a) <= tolerance;
}

TEST_F(MetalTransferTest, BlitScalesEachAxisByItsOwnFactor) {
  const RGBA red{255, 0, 0, 255};
  const RGBA blue{0, 0, 255, 255};
  // Left column red, right column blue; the destination is twice as wide and four times as tall.
  Texture* src = makeTexture(Format::RGBA8, 2, 2);
  upload(src, image(2, 2, [&](uint32_t x, uint32_t) { return x == 0 ? red : blue; }), regionOf(2, 2));
  Texture* dst = makeTexture(Format::RGBA8, 4, 8);
  TextureBlit blit;
  blit.srcExtent = {2, 2, 1};
  blit.dstExtent = {4, 8, 1};
  cmdBuff()->blitTexture(src, dst, &blit, 1, Filter::LINEAR);
  const auto back = readBack(dst, regionOf(4, 8), Format::RGBA8);
  // Columns 0 and 3 have centres at source x 0.25 and 1.75, outside the two source texel centres
  // at 0.5 and 1.5, so they stay nearly pure while the middle columns may blend. Checking eight
  // rows catches a vertical scale taken from the width, which would fill just four.
  for (uint32_t y = 0; y < 8; ++y) {
    EXPECT_TRUE(near(&back[(y * 4 + 0) * 4], red, 40)) << "row " << y;
    EXPECT_TRUE(near(&back[(y * 4 + 3) * 4], blue, 40)) << "row " << y;
  }
  drop(src);
  drop(dst);
}

TEST_F(MetalTransferTest, BlitToASmallerTextureScalesDown) {
  const RGBA quadrant[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  Texture* src = makeTexture(Format::RGBA8, 8, 8);
  // Integer division picks the quadrant: texel (5, 2) gives 0 * 2 + 1, green.
  upload(src, image(8, 8, [&](uint32_t x, uint32_t y) { return quadrant[(y / 4) * 2 + x / 4]; }), regionOf(8, 8));
  Texture* dst = makeTexture(Format::RGBA8, 2, 2);
  TextureBlit blit;
  blit.srcExtent = {8, 8, 1};
  blit.dstExtent = {2, 2, 1};
  cmdBuff()->blitTexture(src, dst, &blit, 1, Filter::LINEAR);
  const auto back = readBack(dst, regionOf(2, 2), Format::RGBA8);
  // Destination texels in row order match the quadrant order. Texel 0 has its centre at source (2,
  // 2), well inside the red quadrant.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(&back[i * 4], quadrant[i], 60)) << "quadrant " << i;
  drop(src);
  drop(dst);
}

TEST_F(MetalTransferTest, CopyWritesTheRegionAtTheDestinationOffsetAndConvertsFormat) {
  Texture* src = makeTexture(Format::RGBA8, 4, 4);
  const auto data = pattern(64, 50);
  upload(src, data, regionOf(4, 4));
  // The differing channel order means a plain byte copy would fail, as red and blue must change
  // places.
  Texture* dst = makeTexture(Format::BGRA8, 4, 4);
  TextureCopy copy;
  copy.srcOffset = {1, 1, 0};
  copy.dstOffset = {2, 0, 0};
  copy.extent = {2, 2, 1};
  cmdBuff()->copyTexture(src, dst, &copy, 1);
  const auto back = readBack(dst, regionOf(4, 4), Format::BGRA8);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t* texel = &back[(y * 4 + x) * 4];
      if (x >= 2 && y < 2) {
        // Undoing both offsets gives source texel (x - 1, y + 1): destination (2, 0) comes from
        // source (1, 1), which starts at byte 20.
        const uint8_t* from = &data[((y + 1) * 4 + (x - 1)) * 4];
        EXPECT_EQ(texel[0], from[2]) << x << "," << y;  // blue first in BGRA
        EXPECT_EQ(texel[2], from[0]) << x << "," << y;
      } else {
        // OR-ing the channels is zero only if each one is, so this also catches alpha written
        // outside the region.
        EXPECT_EQ(texel[0] | texel[1] | texel[2] | texel[3], 0) << x << "," << y;
      }
    }
  }
  drop(src);
  drop(dst);
}

// ---- External textures

TEST_F(MetalTransferTest, PixelBuffersWrapOnlyWhenNativeCodeIssuedThem) {
  CVPixelBufferRef pixelBuffer = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 2, kCVPixelFormatType_32BGRA, nullptr, &pixelBuffer), kCVReturnSuccess);
  // CoreVideo requires the lock before the CPU touches the base address, and the unlock below ends
  // that access before the texture is made.
  ASSERT_EQ(CVPixelBufferLockBaseAddress(pixelBuffer, 0), kCVReturnSuccess);
  auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixelBuffer));
  const size_t rowBytes = CVPixelBufferGetBytesPerRow(pixelBuffer);
  for (size_t y = 0; y < 2; ++y) {
    // Rows may be padded, so they are addressed by rowBytes, while the values count 0 to 31 as if
    // packed.
    for (size_t i = 0; i < 16; ++i) base[y * rowBytes + i] = static_cast<uint8_t>(y * 16 + i);
  }
  CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);

  TextureInfo info;
  info.usage = TextureUsageBit::SAMPLED;
  info.format = Format::BGRA8;
  info.externalRes = pixelBuffer;
  {
    // A handle native code never registered (a number from script) is refused: nothing is created.
    qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
    // A refused handle yields no texture object at all, unlike a failed platform allocation, which
    // still returns one.
    EXPECT_EQ(device->createTexture(info), nullptr);
    EXPECT_TRUE(log.contains("was not issued by native code; refused"));
  }
  registerNativeHandle(pixelBuffer);
  Texture* wrapped = held(device->createTexture(info));
  auto* mtlTexture = static_cast<QNMTLTexture*>(wrapped);
  ASSERT_NE(mtlTexture->getMTLTexture(), nullptr);
  // Width and height were not set in the info, so these values come from the pixel buffer itself.
  EXPECT_EQ(wrapped->getWidth(), 4u);
  EXPECT_EQ(wrapped->getHeight(), 2u);
  std::vector<uint8_t> out(32);
  // Reading with 16 bytes per row drops any padding, so byte i must hold the value i.
  mtlTexture->getMTLTexture()->getBytes(out.data(), 16, MTLRegionMake2D(0, 0, 4, 2), 0);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(out[i], i) << i;
  // The wrapper goes before the handle is unregistered and the pixel buffer released, since it
  // refers to that buffer.
  drop(wrapped);
  unregisterNativeHandle(pixelBuffer);
  CVPixelBufferRelease(pixelBuffer);
}

TEST_F(MetalTransferTest, TextureCreationFailuresAreLogged) {
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  Texture* zero = makeTexture(Format::RGBA8, 0, 4);
  EXPECT_TRUE(log.contains("QNMTLTexture: width or height should not be zero."));
  EXPECT_TRUE(log.contains("QNMTLTexture: create MTLTexture failed."));
  // The object exists but has no platform texture behind it, and dropping it must still work.
  EXPECT_EQ(static_cast<QNMTLTexture*>(zero)->getMTLTexture(), nullptr);
  drop(zero);
  // Without clearing, the failure message from the zero-width case would satisfy the next
  // expectation.
  log.clear();
  Texture* volume = makeTexture(Format::RGBA8, 4, 4, TextureType::TEX3D);
  EXPECT_TRUE(log.contains("QNMTLTexture: create MTLTexture failed."));
  EXPECT_FALSE(log.contains("width or height"));
  drop(volume);

  Texture* multisample = nullptr;
  {
    // Built by hand because makeTexture has no sample count parameter and fixes the usage to
    // sampling and transfers.
    TextureInfo info;
    info.usage = TextureUsageBit::COLOR_ATTACHMENT;
    info.format = Format::RGBA8;
    info.width = 4;
    info.height = 4;
    info.samples = SampleCount::X4;
    multisample = held(device->createTexture(info));
  }
  EXPECT_EQ(static_cast<QNMTLTexture*>(multisample)->getMTLTexture()->textureType(), MTLTextureType2DMultisample);
  drop(multisample);

  Texture* base = makeTexture(Format::RGBA8, 4, 4);
  TextureViewInfo viewInfo;
  viewInfo.texture = base;
  viewInfo.format = Format::RGBA8;
  Texture* view = held(device->createTexture(viewInfo));
  ASSERT_NE(static_cast<QNMTLTexture*>(view)->getMTLTexture(), nullptr);
  log.clear();
  // A view shares the texels of its source and has no storage of its own to reallocate, so the
  // request is only logged.
  view->resize(8, 8);
  EXPECT_TRUE(log.contains("TextureView does not support resize! at"));
  drop(view);
  drop(base);
}

}  // namespace
}  // namespace gfx
}  // namespace qn
