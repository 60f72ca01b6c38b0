/*
 * Exercises the host implementation of Metal resources from the CPU side: buffer and texture
 * allocation, byte layout, region copies, blits, mipmaps, texture views and the pixel format
 * codec. Most tests create resources through the fixture's device, fill them with counting
 * patterns, then read back chosen bytes whose expected values follow from offsets and pitches. GPU
 * copies follow a fixed order: encode, end encoding, commit and wait, and only then read. Misuse
 * is expected to yield a null object or a raised validation counter, so many tests also check the
 * counters. The codec tests at the end need no device and call the encode and decode functions
 * directly.
 */
#include <numeric>

#include "MetalSupport.h"

using ResourceTest = MetalTest;

TEST_F(ResourceTest, RetainCountsAndLiveCountersFollowOwnership) {
  // The live counter is shared by the whole process, so the test compares against this starting
  // value instead of assuming zero.
  long before = HostObject::liveCount("MTLBuffer");
  MTLBuffer* b = device->newBufferWithLength(64, MTLResourceStorageModeShared);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->retainCount(), 1u);
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), before + 1);
  // A balanced retain and release must leave the buffer alive, so the live count stays at one
  // above the baseline until the final release.
  b->retain();
  b->release();
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), before + 1);
  // The size is sampled while the buffer still exists, so its release must lower the figure by
  // exactly the 64 bytes requested. The first check is only a lower bound because the device may
  // hold other allocations.
  NSUInteger allocated = device->currentAllocatedSize();
  EXPECT_GE(allocated, 64u);
  b->release();
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), before);
  EXPECT_EQ(device->currentAllocatedSize(), allocated - 64);
}

TEST_F(ResourceTest, BuffersHoldBytesSharedIsMappedPrivateIsNot) {
  auto shared = buffer(256);
  auto priv = buffer(256, MTLResourceStorageModePrivate);
  ASSERT_TRUE(shared && priv);
  EXPECT_EQ(shared->storageMode(), MTLStorageModeShared);
  EXPECT_EQ(priv->storageMode(), MTLStorageModePrivate);
  // Resource options carry the storage mode shifted left by four bits, so private mode, value 2,
  // gives 2 << 4 = 32.
  EXPECT_EQ(priv->resourceOptions(), 32u);
  EXPECT_EQ(priv->contents(), nullptr);
  auto* p = static_cast<uint8_t*>(shared->contents());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);  // zero-filled
  // Each byte holds its own offset, so a value read back later tells which source position it came
  // from.
  std::iota(p, p + 256, 0);
  // Round trip through private storage by GPU copies only.
  auto back = buffer(256);
  auto cb = newCommandBuffer();
  MTLBlitCommandEncoder* blit = cb->blitCommandEncoder();
  // Bytes 16 to 143 of the shared buffer go to the start of the private one, then to offset 100 of
  // the last buffer. The copied span there is 100 to 227, holding 16 to 143, while bytes 99 and
  // 228 just outside it must still be zero.
  blit->copyFromBuffer(shared.get(), 16, priv.get(), 0, 128);
  blit->copyFromBuffer(priv.get(), 0, back.get(), 100, 128);
  blit->endEncoding();
  // Encoding has to be closed before the commit, and the readback is valid only once the wait has
  // returned.
  commitAndWait(cb.get());
  auto* q = static_cast<uint8_t*>(back->contents());
  EXPECT_EQ(q[99], 0);
  EXPECT_EQ(q[100], 16);
  EXPECT_EQ(q[227], 143);
  EXPECT_EQ(q[228], 0);
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

TEST_F(ResourceTest, BufferCreationFailuresReturnNull) {
  // A zero length both returns null and counts as an argument error. The two later failures are
  // checked only for the null result.
  EXPECT_EQ(device->newBufferWithLength(0, 0), nullptr);
  EXPECT_EQ(validations(MTLHostValidation::Argument), 1u);
  EXPECT_EQ(device->newBufferWithLength(16, MTLResourceStorageModeMemoryless), nullptr);
  EXPECT_EQ(device->newBufferWithLength(device->maxBufferLength() + 1, 0), nullptr);
}

TEST_F(ResourceTest, TextureSizesFollowFormatLevelsSlicesAndBlocks) {
  // The expected sizes count whole blocks, rounding partial ones up. ASTC 6x6 at 100x13 needs 17
  // by 3 blocks of 16 bytes, so a row is 272 bytes and the image 816. ETC2 at 6x6 needs 2 by 2
  // blocks of 8 bytes, and its 3x3 second level fits in one block. For plain formats the width
  // halves per level and rounds down: 5 texels become 2, then 1, so the last RGBA8 row is 4 bytes.
  struct Case {
    MTLPixelFormat format;
    NSUInteger w, h, levels;
    NSUInteger rowBytes0, imageBytes0, rowBytesLast;
  } cases[] = {
      {MTLPixelFormatRGBA8Unorm, 5, 3, 3, 20, 60, 4},
      {MTLPixelFormatRGBA16Float, 4, 4, 1, 32, 128, 32},
      {MTLPixelFormatR8Unorm, 7, 1, 3, 7, 7, 1},
      {MTLPixelFormatASTC_6x6_LDR, 100, 13, 1, 17 * 16, 17 * 16 * 3, 17 * 16},
      {MTLPixelFormatETC2_RGB8, 6, 6, 2, 16, 32, 8},
      {MTLPixelFormatPVRTC_RGBA_4BPP, 4, 4, 1, 16, 32, 16},  // at least 2x2 blocks
      {MTLPixelFormatDepth32Float_Stencil8, 3, 2, 1, 24, 48, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MTLHostPixelFormatName(c.format));
    auto t = texture(c.format, c.w, c.h, MTLTextureUsageShaderRead, MTLStorageModeShared, 1, c.levels);
    ASSERT_TRUE(t);
    const MTLHostSubresource* s0 = t->hostSubresource(0, 0);
    EXPECT_EQ(s0->bytesPerRow, c.rowBytes0);
    EXPECT_EQ(s0->bytesPerImage, c.imageBytes0);
    EXPECT_EQ(t->hostSubresource(c.levels - 1, 0)->bytesPerRow, c.rowBytesLast);
    // Levels count from zero, so the level count itself is the first index out of range and must
    // give null.
    EXPECT_EQ(t->hostSubresource(c.levels, 0), nullptr);
  }
}

TEST_F(ResourceTest, CubeAndArrayTexturesHaveSlicesMemorylessHasNoBytes) {
  MTLTextureDescriptor* d = MTLTextureDescriptor::textureCubeDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 8, true);
  // An edge of 8 gives the levels 8, 4, 2 and 1.
  EXPECT_EQ(d->mipmapLevelCount(), 4u);
  MTLTexture* cube = device->newTextureWithDescriptor(d);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->hostSliceCount(), 6u);
  // At 4 bytes per texel the four levels of one face take 256, 64, 16 and 4 bytes, 340 in total,
  // and six faces take 2040.
  EXPECT_EQ(cube->allocatedSize(), 6u * (256 + 64 + 16 + 4));
  cube->release();
  // The same descriptor is edited for the second texture. Its level count has to be set back to 1
  // because it still carries the 4 levels of the cube.
  d->setTextureType(MTLTextureType2D);
  d->setStorageMode(MTLStorageModeMemoryless);
  d->setUsage(MTLTextureUsageRenderTarget);
  d->setMipmapLevelCount(1);
  MTLTexture* ml = device->newTextureWithDescriptor(d);
  ASSERT_NE(ml, nullptr);
  // A memoryless texture is a valid object with no bytes behind it, so creation succeeds while the
  // allocated size is zero.
  EXPECT_FALSE(ml->hostHasStorage());
  EXPECT_EQ(ml->allocatedSize(), 0u);
  ml->release();
  d->release();
}

TEST_F(ResourceTest, InvalidTextureDescriptorsFail) {
  // Each edit spoils one aspect of a 16x16 descriptor that is otherwise valid, so a null result
  // can be tied to that edit. A 16x16 texture has at most five levels (16, 8, 4, 2, 1), which
  // makes six the smallest count that is too many.
  struct Case {
    const char* name;
    void (*edit)(MTLTextureDescriptor*);
  } cases[] = {
      {"zero width", [](MTLTextureDescriptor* d) { d->setWidth(0); }},
      {"too many levels", [](MTLTextureDescriptor* d) { d->setMipmapLevelCount(6); }},
      {"invalid format", [](MTLTextureDescriptor* d) { d->setPixelFormat(MTLPixelFormatInvalid); }},
      {"8 samples unsupported", [](MTLTextureDescriptor* d) { d->setTextureType(MTLTextureType2DMultisample); d->setSampleCount(8); }},
      {"multisample type with one sample", [](MTLTextureDescriptor* d) { d->setTextureType(MTLTextureType2DMultisample); }},
      {"non-square cube", [](MTLTextureDescriptor* d) { d->setTextureType(MTLTextureTypeCube); d->setHeight(8); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MTLTextureDescriptor* d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 16, 16, false);
    c.edit(d);
    EXPECT_EQ(device->newTextureWithDescriptor(d), nullptr);
    d->release();
  }
  // Six bad descriptors must give exactly six validations, so a descriptor that trips two checks
  // at once would fail here.
  EXPECT_EQ(MTLHostValidationTotal(), 6u);
}

TEST_F(ResourceTest, ReplaceRegionAndGetBytesRoundTripWithPitches) {
  auto t = texture(MTLPixelFormatRGBA8Unorm, 8, 8, MTLTextureUsageShaderRead);
  // A 3x2 region from memory with a padded pitch of 16 bytes per row.
  uint8_t src[2 * 16];
  // Source byte i holds i + 1, which keeps every written value distinct from the zeros around the
  // region.
  std::iota(src, src + sizeof(src), 1);
  t->replaceRegion(MTLRegionMake2D(2, 5, 3, 2), 0, src, 16);
  uint8_t out[8 * 8 * 4] = {};
  t->getBytes(out, 32, MTLRegionMake2D(0, 0, 8, 8), 0);
  // The region covers columns 2 to 4 of rows 5 and 6. Its first row uses source bytes 0 to 11, so
  // the first texel starts with 1 and the last byte of the third texel is 12. Columns 1 and 5 on
  // either side must remain zero.
  EXPECT_EQ(out[(5 * 8 + 2) * 4], 1);
  EXPECT_EQ(out[(5 * 8 + 4) * 4 + 3], 12);
  EXPECT_EQ(out[(6 * 8 + 2) * 4], 17);  // second row starts at the pitch, not at 12 bytes
  EXPECT_EQ(out[(5 * 8 + 1) * 4], 0);
  EXPECT_EQ(out[(5 * 8 + 5) * 4], 0);
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

TEST_F(ResourceTest, CPUAccessMisuseIsCountedAndChangesNothing) {
  auto priv = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageShaderRead, MTLStorageModePrivate);
  auto shared = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageShaderRead);
  uint8_t px[64];
  std::memset(px, 7, sizeof(px));
  priv->replaceRegion(MTLRegionMake2D(0, 0, 4, 4), 0, px, 16);
  EXPECT_EQ(validations(MTLHostValidation::StorageMode), 1u);
  EXPECT_EQ(imageBytes(priv.get())[0], 0);
  // The texture holds zeros and px holds sevens, so a refused read is visible: px[0] would turn to
  // 0 if any bytes were copied out.
  priv->getBytes(px, 16, MTLRegionMake2D(0, 0, 4, 4), 0);
  EXPECT_EQ(validations(MTLHostValidation::StorageMode), 2u);
  EXPECT_EQ(px[0], 7);
  // Starting at 2 with a size of 3 ends at 5 in a texture 4 wide, a range error like the missing
  // level below. The short pitch counts as an argument error instead, since a row of four RGBA8
  // texels needs 16 bytes and only 8 are given.
  shared->replaceRegion(MTLRegionMake2D(2, 2, 3, 3), 0, px, 16);  // reaches past the edge
  shared->replaceRegion(MTLRegionMake2D(0, 0, 4, 4), 0, px, 8);   // pitch smaller than a row
  shared->replaceRegion(MTLRegionMake2D(0, 0, 1, 1), 1, px, 4);   // no level 1
  EXPECT_EQ(validations(MTLHostValidation::TextureRange), 2u);
  EXPECT_EQ(validations(MTLHostValidation::Argument), 1u);
  EXPECT_EQ(imageBytes(shared.get())[0], 0);
}

TEST_F(ResourceTest, BlockFormatsCopyWholeBlocksAndPVRTCTakesZeroPitches) {
  auto astc = texture(MTLPixelFormatASTC_4x4_LDR, 8, 8, MTLTextureUsageShaderRead);
  std::vector<uint8_t> blocks(4 * 16);
  std::iota(blocks.begin(), blocks.end(), 0);
  // An 8x8 image in 4x4 blocks is 2 by 2 blocks of 16 bytes, so the pitch is 32 bytes per row of
  // blocks, not per row of texels.
  astc->replaceRegion(MTLRegionMake2D(0, 0, 8, 8), 0, blocks.data(), 32);
  EXPECT_EQ(imageBytes(astc.get()), blocks);
  astc->replaceRegion(MTLRegionMake2D(2, 0, 4, 4), 0, blocks.data(), 16);  // not on a block boundary
  EXPECT_EQ(validations(MTLHostValidation::TextureRange), 1u);

  auto pvr = texture(MTLPixelFormatPVRTC_RGBA_4BPP, 16, 16, MTLTextureUsageShaderRead);
  std::vector<uint8_t> img(16 * 16 / 2, 0xAB);
  // For PVRTC the pitches must be zero. The 16x16 image at 4 bits per texel is 128 bytes, passed
  // as one piece.
  pvr->replaceRegion(MTLRegionMake2D(0, 0, 16, 16), 0, 0, img.data(), 0, 0);
  EXPECT_EQ(imageBytes(pvr.get()), img);
  // Here 32 equals the size of one row of four 8-byte blocks, yet it is still refused, because the
  // rule is that PVRTC takes no pitch at all.
  pvr->replaceRegion(MTLRegionMake2D(0, 0, 16, 16), 0, 0, img.data(), 32, 0);
  EXPECT_EQ(validations(MTLHostValidation::Argument), 1u);
}

TEST_F(ResourceTest, BufferToTextureBlitHonoursRowAndImagePitches) {
  MTLTextureDescriptor* d = MTLTextureDescriptor::create();
  d->setTextureType(MTLTextureType3D);
  d->setPixelFormat(MTLPixelFormatR16Uint);
  d->setWidth(4);
  d->setHeight(3);
  d->setDepth(2);
  d->setStorageMode(MTLStorageModePrivate);
  // The adopting reference takes over the ownership that the new call returns, so no explicit
  // release follows. The descriptor can be released as soon as the texture exists.
  auto tex = HostRef<MTLTexture>::adopt(device->newTextureWithDescriptor(d));
  d->release();
  ASSERT_TRUE(tex);
  // Source: 2x2x2 region, rows of 12 bytes (4 used), images of 40 bytes, starting at byte 8.
  auto src = buffer(8 + 40 * 2);
  auto* p = static_cast<uint8_t*>(src->contents());
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        // The value encodes its own coordinates: x=1, y=1, z=1 gives 100 + 10 + 1 + 1 = 112.
        // Adding 1 keeps the first texel different from untouched zeros.
        uint16_t v = static_cast<uint16_t>(100 * z + 10 * y + x + 1);
        std::memcpy(p + 8 + z * 40 + y * 12 + x * 2, &v, 2);
      }
  auto readback = buffer(4 * 3 * 2 * 2);
  auto cb = newCommandBuffer();
  auto* blit = cb->blitCommandEncoder();
  // The 2x2x2 region lands at origin (1, 1, 0), so source (1, 1, 1) is read back at (2, 2, 1). The
  // whole texture is then copied out tightly packed, with 4 texels of 2 bytes giving 8 per row and
  // 3 rows giving 24 per image.
  blit->copyFromBuffer(src.get(), 8, 12, 40, MTLSizeMake(2, 2, 2), tex.get(), 0, 0, MTLOriginMake(1, 1, 0));
  blit->copyFromTexture(tex.get(), 0, 0, MTLOriginMake(0, 0, 0), MTLSizeMake(4, 3, 2), readback.get(), 0, 8, 24);
  blit->endEncoding();
  commitAndWait(cb.get());
  auto at = [&](int x, int y, int z) {
    uint16_t v;
    std::memcpy(&v, static_cast<uint8_t*>(readback->contents()) + z * 24 + y * 8 + x * 2, 2);
    return v;
  };
  EXPECT_EQ(at(1, 1, 0), 1);
  EXPECT_EQ(at(2, 1, 0), 2);
  EXPECT_EQ(at(1, 2, 0), 11);
  EXPECT_EQ(at(2, 2, 1), 112);
  // Both positions lie outside the destination region, so a wrong pitch or origin that spills over
  // would show up here.
  EXPECT_EQ(at(0, 0, 0), 0);
  EXPECT_EQ(at(3, 1, 0), 0);
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

TEST_F(ResourceTest, BlitValidationRejectsRangesAndPitches) {
  auto src = buffer(64);
  auto tex = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageShaderRead);
  auto cb = newCommandBuffer();
  auto* blit = cb->blitCommandEncoder();
  // Four rows of 16 bytes fill the 64-byte buffer exactly. Starting at byte 4 needs 68, which is
  // the first range error. The overlapping copy would read bytes 0 to 15 and write 8 to 23 of one
  // buffer, and the last copy would read up to byte 68; both count as range errors too.
  blit->copyFromBuffer(src.get(), 0, 16, 0, MTLSizeMake(4, 4, 1), tex.get(), 0, 0, MTLOriginMake(0, 0, 0));  // ok: 64
  blit->copyFromBuffer(src.get(), 4, 16, 0, MTLSizeMake(4, 4, 1), tex.get(), 0, 0, MTLOriginMake(0, 0, 0));  // 4 over
  blit->copyFromBuffer(src.get(), 0, 8, 0, MTLSizeMake(4, 1, 1), tex.get(), 0, 0, MTLOriginMake(0, 0, 0));   // pitch
  blit->copyFromBuffer(src.get(), 0, src.get(), 8, 16);                                                      // overlap
  blit->copyFromBuffer(src.get(), 60, src.get(), 0, 8);                                                      // past end
  blit->endEncoding();
  commitAndWait(cb.get());
  EXPECT_EQ(validations(MTLHostValidation::BufferRange), 3u);
  EXPECT_EQ(validations(MTLHostValidation::Argument), 1u);
  // Only the one valid copy is counted as a blit; the four rejected ones are not.
  EXPECT_EQ(device->hostStats().blits, 1u);
}

TEST_F(ResourceTest, TextureToTextureCopyAndMipmapGeneration) {
  auto a = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageShaderRead, MTLStorageModeShared, 1, 3);
  auto b = texture(MTLPixelFormatRGBA8Uint, 4, 4, MTLTextureUsageShaderRead);  // same texel size: copyable
  uint8_t px[4 * 4 * 4];
  // Red differs between top and bottom and green between left and right, so a filter that mixes up
  // rows and columns gives wrong values.
  for (int i = 0; i < 16; ++i) {
    px[i * 4 + 0] = static_cast<uint8_t>(i < 8 ? 0 : 200);  // top half 0, bottom half 200
    px[i * 4 + 1] = static_cast<uint8_t>((i % 4) < 2 ? 40 : 80);
    px[i * 4 + 2] = 255;
    px[i * 4 + 3] = 255;
  }
  a->replaceRegion(MTLRegionMake2D(0, 0, 4, 4), 0, px, 16);
  auto cb = newCommandBuffer();
  auto* blit = cb->blitCommandEncoder();
  blit->generateMipmapsForTexture(a.get());
  // The copy is encoded after mipmap generation in the same encoder and takes the 2x2 block
  // starting at texel (1, 1) into the corner of b.
  blit->copyFromTexture(a.get(), 0, 0, MTLOriginMake(1, 1, 0), MTLSizeMake(2, 2, 1), b.get(), 0, 0, MTLOriginMake(0, 0, 0));
  blit->endEncoding();
  commitAndWait(cb.get());
  uint8_t l1[2 * 2 * 4], l2[4];
  a->getBytes(l1, 8, MTLRegionMake2D(0, 0, 2, 2), 1);
  a->getBytes(l2, 4, MTLRegionMake2D(0, 0, 1, 1), 2);
  // Each level 1 texel averages a 2x2 block, and with 8 bytes per row index 8 is the second row.
  // The single level 2 texel averages all of it: red (0 + 200) / 2 = 100 and green (40 + 80) / 2 =
  // 60.
  EXPECT_EQ(l1[0], 0);    // top-left 2x2: all 0
  EXPECT_EQ(l1[8], 200);  // bottom-left 2x2: all 200
  EXPECT_EQ(l1[1], 40);
  EXPECT_EQ(l1[4 + 1], 80);
  EXPECT_EQ(l2[0], 100);  // average of everything
  EXPECT_EQ(l2[1], 60);
  uint8_t c[4];
  b->getBytes(c, 4, MTLRegionMake2D(0, 0, 1, 1), 0);
  // Source texel (1, 1) starts at byte 20, where red is 0 and green is 40. The green value is what
  // tells a real copy from an untouched texture.
  EXPECT_EQ(c[0], px[(1 * 4 + 1) * 4]);
  EXPECT_EQ(c[1], px[(1 * 4 + 1) * 4 + 1]);
  // Integer and compressed formats cannot generate mipmaps.
  auto u = texture(MTLPixelFormatRGBA8Uint, 4, 4, MTLTextureUsageShaderRead, MTLStorageModeShared, 1, 2);
  auto cb2 = newCommandBuffer();
  auto* blit2 = cb2->blitCommandEncoder();
  blit2->generateMipmapsForTexture(u.get());
  blit2->endEncoding();
  commitAndWait(cb2.get());
  EXPECT_EQ(validations(MTLHostValidation::PixelFormat), 1u);
}

TEST_F(ResourceTest, TextureViewsShareTheirParentsBytes) {
  MTLTextureDescriptor* d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 4, 4, true);
  d->setTextureType(MTLTextureType2DArray);
  d->setArrayLength(3);
  d->setUsage(MTLTextureUsageShaderRead | MTLTextureUsagePixelFormatView);
  auto parent = HostRef<MTLTexture>::adopt(device->newTextureWithDescriptor(d));
  d->release();
  ASSERT_TRUE(parent);
  uint8_t px[4] = {1, 2, 3, 4};
  parent->replaceRegion(MTLRegionMake2D(1, 0, 1, 1), 1, 2, px, 4, 0);  // level 1 of slice 2
  // The view covers levels 1 and 2 of slice 2 only, and numbers them from zero. Its level 0 is the
  // parent's 2x2 level 1, hence the width of 2, and its level 1 is the parent's 1x1 level 2.
  auto view = HostRef<MTLTexture>::adopt(parent->newTextureViewWithPixelFormat(
      MTLPixelFormatBGRA8Unorm, MTLTextureType2D, NSMakeRange(1, 2), NSMakeRange(2, 1)));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->width(), 2u);
  EXPECT_EQ(view->parentTexture(), parent.get());
  // The bytes belong to the parent, so the view reports no allocation of its own and memory is not
  // counted twice.
  EXPECT_EQ(view->allocatedSize(), 0u);
  uint8_t out[4] = {};
  view->getBytes(out, 4, MTLRegionMake2D(1, 0, 1, 1), 0);
  // Reading through a BGRA view of RGBA data returns the stored bytes in their order, without
  // swapping red and blue.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
  // Writes through the view land in the parent.
  uint8_t w[4] = {9, 9, 9, 9};
  view->replaceRegion(MTLRegionMake2D(0, 0, 1, 1), 1, w, 4);
  parent->getBytes(out, 4, 0, MTLRegionMake2D(0, 0, 1, 1), 2, 2);
  EXPECT_EQ(out[0], 9);
  // A view with another texel size, or out of range, is refused.
  EXPECT_EQ(parent->newTextureViewWithPixelFormat(MTLPixelFormatR8Unorm), nullptr);
  EXPECT_EQ(parent->newTextureViewWithPixelFormat(MTLPixelFormatRGBA8Unorm, MTLTextureType2D, NSMakeRange(0, 1),
                                                  NSMakeRange(3, 1)),
            nullptr);
  EXPECT_EQ(validations(MTLHostValidation::PixelFormat), 1u);
  EXPECT_EQ(validations(MTLHostValidation::TextureRange), 1u);
}

TEST(PixelFormatCodec, EncodesAndDecodesTheFormatsRenderPassesUse) {
  // Inputs are always in red, green, blue, alpha order and the expected bytes are in memory order.
  // For BGRA8, 0.5 * 255 = 127.5 rounds to 128, and blue comes first. The sRGB row curves red to
  // 188 but leaves alpha linear at 128. Snorm -1 is -127, stored as 0x81, and the 8-bit integer
  // format saturates 300 to 255. RGB10A2 puts red in the low ten bits and alpha in the top two,
  // giving 0xC00003FF, stored low byte first.
  struct Case {
    MTLPixelFormat f;
    double in[4];
    std::vector<uint8_t> bytes;
  } cases[] = {
      {MTLPixelFormatBGRA8Unorm, {1, 0.5, 0, 1}, {0, 128, 255, 255}},
      {MTLPixelFormatRGBA8Unorm, {0.2, 0.4, 0.6, 0.8}, {51, 102, 153, 204}},
      {MTLPixelFormatRGBA8Unorm_sRGB, {0.5, 0, 1, 0.5}, {188, 0, 255, 128}},
      {MTLPixelFormatR8Snorm, {-1, 0, 0, 0}, {0x81}},
      {MTLPixelFormatR16Float, {1.5, 0, 0, 0}, {0x00, 0x3E}},
      {MTLPixelFormatR32Float, {0.25, 0, 0, 0}, {0, 0, 0x80, 0x3E}},
      {MTLPixelFormatRG8Uint, {300, 7, 0, 0}, {255, 7}},
      {MTLPixelFormatRGB10A2Unorm, {1, 0, 0, 1}, {0xFF, 0x03, 0x00, 0xC0}},
      {MTLPixelFormatDepth32Float, {1.5, 0, 0, 0}, {0, 0, 0x80, 0x3F}},  // clamped to 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MTLHostPixelFormatName(c.f));
    uint8_t out[16] = {};
    ASSERT_TRUE(MTLHostEncodeTexel(c.f, c.in, out));
    // Only as many bytes are compared as the case lists, so formats of different texel sizes can
    // share the 16-byte output.
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes);
  }
  double v[4];
  uint8_t rg11b10[4];
  double in[4] = {1.0, 0.5, 2.0, 1};
  MTLHostEncodeTexel(MTLPixelFormatRG11B10Float, in, rg11b10);
  MTLHostDecodeTexel(MTLPixelFormatRG11B10Float, rg11b10, v);
  // These inputs are powers of two, which the small floats of this format hold exactly, so the
  // round trip must be lossless.
  EXPECT_DOUBLE_EQ(v[0], 1.0);
  EXPECT_DOUBLE_EQ(v[1], 0.5);
  EXPECT_DOUBLE_EQ(v[2], 2.0);
  uint8_t e5[4];
  double in5[4] = {3.0, 0.25, 0, 1};
  MTLHostEncodeTexel(MTLPixelFormatRGB9E5Float, in5, e5);
  MTLHostDecodeTexel(MTLPixelFormatRGB9E5Float, e5, v);
  // The three channels share one exponent, set by the largest. With 3.0 as the maximum and 9-bit
  // mantissas the step is 4 / 512, about 0.008, so the tolerance allows for roughly one step.
  EXPECT_NEAR(v[0], 3.0, 0.01);
  EXPECT_NEAR(v[1], 0.25, 0.01);
  // A block-compressed format has no separate texels to encode, so the call must report failure.
  EXPECT_FALSE(MTLHostEncodeTexel(MTLPixelFormatASTC_4x4_LDR, in, rg11b10));
  // 65504 is the largest finite half, so it must come back unchanged instead of turning into
  // infinity.
  EXPECT_EQ(MTLHostHalfToFloat(MTLHostFloatToHalf(65504.f)), 65504.f);
  EXPECT_EQ(MTLHostHalfToFloat(MTLHostFloatToHalf(6e-8f)), MTLHostHalfToFloat(1));  // smallest subnormal
}

// The colour classes the rasteriser blends and clamps by come from the format table: signed normalised formats
// decode -1, float formats keep a value past 1, and the rest (unsigned normalised) clamp it - worked out here
// through the codec, not from the formats' names.
TEST(PixelFormatCodec, SnormAndFloatFlagsAgreeWithTheCodec) {
  int seen = 0;
  // The loop probes raw enum values and skips those without table info, along with formats that
  // are not colour, not decodable or integer.
  for (int f = 1; f < 600; ++f) {
    const MTLHostPixelFormatInfo* info = MTLHostPixelFormatGetInfo(static_cast<MTLPixelFormat>(f));
    if (!info || !(info->flags & MTLHostFormatColor) || !(info->flags & MTLHostFormatDecodable) ||
        (info->flags & MTLHostFormatInteger))
      continue;
    SCOPED_TRACE(info->name);
    ++seen;
    // Both inputs lie outside the 0 to 1 range, so clamping is visible in the decoded result.
    const double low[4] = {-1, -1, -1, -1}, high[4] = {2, 2, 2, 2};
    uint8_t bytes[16] = {};
    double v[4];
    ASSERT_TRUE(MTLHostEncodeTexel(info->format, low, bytes));
    ASSERT_TRUE(MTLHostDecodeTexel(info->format, bytes, v));
    const bool keepsNegative = v[0] < -0.5;
    ASSERT_TRUE(MTLHostEncodeTexel(info->format, high, bytes));
    ASSERT_TRUE(MTLHostDecodeTexel(info->format, bytes, v));
    const bool keepsAboveOne = v[0] > 1.5 || v[1] > 1.5 || v[2] > 1.5;
    // Signed float formats keep negative values as well, so a negative alone does not prove snorm;
    // the value must also be clamped at the top. The float flag rests on the upper range alone,
    // because a packed float such as RG11B10 has no sign bit.
    EXPECT_EQ((info->flags & MTLHostFormatSnorm) != 0, keepsNegative && !keepsAboveOne);
    EXPECT_EQ((info->flags & MTLHostFormatFloat) != 0, keepsAboveOne);
  }
  // Guards against passing with nothing tested, as would happen if the lookup or the flags made
  // the loop skip nearly everything.
  EXPECT_GT(seen, 20);
}
