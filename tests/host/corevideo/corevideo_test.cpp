/*
 * Checks that Metal textures made from pixel buffers are views of the same memory and not copies.
 * The fixture supplies a host device and a texture cache; the tests create a pixel buffer, wrap it
 * or one of its planes in a texture, write through the locked base address and read the texel back
 * through the texture. A base address is handed out only between lock and unlock. The last test
 * covers sizes, formats and planes that do not fit together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/Log.h"
#include "corevideo/CoreVideo.h"
#include "metal/Metal.h"

class CoreVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops log output during the test, such as messages from requests that are meant to fail.
    // TearDown takes this sink away again.
    qn::setLogSink([](qn::LogLevel, const char*) {});
    device = MTLDevice::hostCreate(MTLHostConfig());
    ASSERT_EQ(CVMetalTextureCacheCreate(nullptr, nullptr, device, nullptr, &cache), kCVReturnSuccess);
  }
  void TearDown() override {
    // The cache was made from the device, so it is released first.
    CFRelease(cache);
    device->release();
    qn::setLogSink(nullptr);
  }
  MTLDevice* device = nullptr;
  CVMetalTextureCacheRef cache = nullptr;
};

TEST_F(CoreVideoTest, TexturesShareThePixelBuffersBytes) {
  CVPixelBufferRef pb = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 5, 3, kCVPixelFormatType_32BGRA, nullptr, &pb), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetWidth(pb), 5u);
  EXPECT_EQ(CVPixelBufferGetBytesPerRow(pb), 64u);  // 20 bytes rounded up to 64
  EXPECT_EQ(CVPixelBufferGetBaseAddress(pb), nullptr);  // not locked
  CVMetalTextureRef tex = nullptr;
  ASSERT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pb, nullptr, MTLPixelFormatBGRA8Unorm, 5, 3, 0, &tex),
            kCVReturnSuccess);
  MTLTexture* mtl = CVMetalTextureGetTexture(tex);
  ASSERT_NE(mtl, nullptr);
  // Written after the texture was made: the texture sees it, row pitch included.
  ASSERT_EQ(CVPixelBufferLockBaseAddress(pb, 0), kCVReturnSuccess);
  auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pb));
  ASSERT_NE(base, nullptr);
  // Row 2 starts at 2 * 64 = 128, texel 4 adds 16 bytes, and green is byte 1 of BGRA, so this
  // writes byte 145. Using 20 bytes as the row length would hit another texel.
  base[64 * 2 + 4 * 4 + 1] = 77;  // texel (4, 2), green
  CVPixelBufferUnlockBaseAddress(pb, 0);
  uint8_t px[4];
  mtl->getBytes(px, 4, MTLRegionMake2D(4, 2, 1, 1), 0);
  EXPECT_EQ(px[1], 77);
  // The one lock taken above has already been given back, so a second unlock is an error.
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(pb, 0), kCVReturnInvalidArgument);  // not locked any more
  // The texture keeps the memory alive after the buffer is released.
  CVPixelBufferRelease(pb);
  mtl->getBytes(px, 4, MTLRegionMake2D(4, 2, 1, 1), 0);
  EXPECT_EQ(px[1], 77);
  // This was the last reference to the buffer. The count of zero shows that the cache, which is
  // still alive, does not hold on to it either.
  CFRelease(tex);
  EXPECT_EQ(HostObject::liveCount("CVPixelBuffer"), 0);
}

TEST_F(CoreVideoTest, BiPlanarBuffersGiveOneTexturePerPlane) {
  CVPixelBufferRef pb = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 6, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, &pb),
            kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetPlaneCount(pb), 2u);
  // The second plane stores one pair of colour values for each 2 by 2 block of pixels, so 8 by 6
  // becomes 4 by 3.
  EXPECT_EQ(CVPixelBufferGetWidthOfPlane(pb, 1), 4u);
  EXPECT_EQ(CVPixelBufferGetHeightOfPlane(pb, 1), 3u);
  CVMetalTextureRef y = nullptr, uv = nullptr;
  ASSERT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pb, nullptr, MTLPixelFormatR8Unorm, 8, 6, 0, &y),
            kCVReturnSuccess);
  // The size passed is that of the plane and not of the whole buffer, and the plane index 1 comes
  // after it. RG8 fits the two bytes of a pair.
  ASSERT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pb, nullptr, MTLPixelFormatRG8Unorm, 4, 3, 1, &uv),
            kCVReturnSuccess);
  CVPixelBufferLockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
  // One row down and two bytes in is the first byte of the pair at (1, 1), which the texture shows
  // as red.
  static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pb, 1))[CVPixelBufferGetBytesPerRowOfPlane(pb, 1) + 2] = 9;
  CVPixelBufferUnlockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
  uint8_t px[2];
  CVMetalTextureGetTexture(uv)->getBytes(px, 2, MTLRegionMake2D(1, 1, 1, 1), 0);
  EXPECT_EQ(px[0], 9);
  uint8_t luma;
  CVMetalTextureGetTexture(y)->getBytes(&luma, 1, MTLRegionMake2D(1, 1, 1, 1), 0);
  EXPECT_EQ(luma, 0);  // the planes do not overlap
  CFRelease(y);
  CFRelease(uv);
  CVPixelBufferRelease(pb);
}

TEST_F(CoreVideoTest, MismatchedRequestsFail) {
  CVPixelBufferRef pb = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 0, 3, kCVPixelFormatType_32BGRA, nullptr, &pb), kCVReturnInvalidSize);
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 4, 4, 0x12345678, nullptr, &pb), kCVReturnInvalidPixelFormat);
  // A failed create leaves the output pointer as it was.
  EXPECT_EQ(pb, nullptr);
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 4, kCVPixelFormatType_32BGRA, nullptr, &pb), kCVReturnSuccess);
  CVMetalTextureRef tex = nullptr;
  // The buffer is 4 by 4 BGRA with a single plane. The three requests differ from it in one point
  // each: the pixel format, the width, and a plane index of 1.
  EXPECT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pb, nullptr, MTLPixelFormatR8Unorm, 4, 4, 0, &tex),
            kCVReturnPixelBufferNotMetalCompatible);
  EXPECT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pb, nullptr, MTLPixelFormatBGRA8Unorm, 8, 4, 0, &tex),
            kCVReturnInvalidSize);
  EXPECT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pb, nullptr, MTLPixelFormatBGRA8Unorm, 4, 4, 1, &tex),
            kCVReturnInvalidArgument);
  EXPECT_EQ(tex, nullptr);
  CVMetalTextureCacheRef none = nullptr;
  // Here the missing argument is the device.
  EXPECT_EQ(CVMetalTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, &none), kCVReturnInvalidArgument);
  CVPixelBufferRelease(pb);
}
