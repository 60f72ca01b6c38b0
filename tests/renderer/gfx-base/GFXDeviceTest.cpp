// The device base: instance pointer, caches, queries, creation wrappers and the fallback resources.
#include <gtest/gtest.h>

#include "RecordingDevice.h"

namespace qn {
namespace gfx {
namespace {

using test::RecordingDevice;
using test::RecordingTexture;

// Drives the device base through a recording back end: the process-wide instance pointer, the
// state before initialization, the sampler and barrier caches, and the fallback resources built
// from reported capabilities. Each test creates its own device with new and ends by giving up that
// one reference with release; after a successful initialize, destroy comes first. The fallback
// tests set the capabilities before initialize, and let the fallback object go out of scope before
// its device is destroyed.
TEST(GfxDevice, FreshDeviceReportsNothingAndOwnsOneReference) {
  auto* device = new RecordingDevice();
  EXPECT_EQ(Device::getInstance(), device);
  EXPECT_EQ(device->getRefCount(), 1U);
  for (uint32_t f = 0; f < FEATURE_COUNT; ++f) EXPECT_FALSE(device->hasFeature(static_cast<Feature>(f)));
  for (uint32_t i = 0; i < FORMAT_COUNT; ++i) {
    EXPECT_EQ(device->getFormatFeatures(static_cast<Format>(i)), FormatFeatureBit::NONE);
  }
  EXPECT_EQ(device->getMaxSampleCount(Format::RGBA8, TextureUsageBit::SAMPLED, TextureFlagBit::NONE),
            SampleCount::X1);
  EXPECT_TRUE(device->getOptions().enableBarrierDeduce);
  device->enableAutoBarrier(false);
  EXPECT_FALSE(device->getOptions().enableBarrierDeduce);
  device->release();
  EXPECT_EQ(Device::getInstance(), nullptr);
}

TEST(GfxDevice, DestroyingAnyDeviceClearsTheInstance) {
  auto* first = new RecordingDevice();
  // Constructing a second device takes over the instance pointer while the first is still alive.
  auto* second = new RecordingDevice();
  EXPECT_EQ(Device::getInstance(), second);
  second->release();
  // The pointer becomes null instead of going back to first, which still exists until its own
  // release below.
  EXPECT_EQ(Device::getInstance(), nullptr);
  first->release();
}

TEST(GfxDevice, InitializeReferencesQueueAndCommandBufferAndCopiesBindingMapping) {
  auto* device = new RecordingDevice();
  DeviceInfo info;
  info.bindingMappingInfo.maxBlockCounts = {4, 8};
  ASSERT_TRUE(device->initialize(info));
  EXPECT_EQ(device->getBindingMappingInfo().maxBlockCounts, (std::vector<uint32_t>{4, 8}));
  ASSERT_NE(device->getQueue(), nullptr);
  ASSERT_NE(device->getCommandBuffer(), nullptr);
  // One reference each, although the command buffer also points at the queue: that link adds no
  // second count.
  EXPECT_EQ(device->getQueue()->getRefCount(), 1U);
  EXPECT_EQ(device->getCommandBuffer()->getRefCount(), 1U);
  EXPECT_EQ(device->getCommandBuffer()->getQueue(), device->getQueue());
  device->destroy();
  device->release();

  auto* failing = new RecordingDevice();
  failing->failInit(true);
  EXPECT_FALSE(failing->initialize(DeviceInfo()));
  // After a failed initialize the device is only released; destroy is not called.
  failing->release();
}

TEST(GfxDevice, SamplerAndBarrierCachesHandOutOneObjectPerDescription) {
  auto* device = new RecordingDevice();
  ASSERT_TRUE(device->initialize(DeviceInfo()));
  SamplerInfo a;
  SamplerInfo b;
  Sampler* s1 = device->getSampler(a);
  // a and b are separate structs with equal fields, so getting the same pointer shows that the
  // lookup goes by content and not by address.
  EXPECT_EQ(device->getSampler(b), s1);
  EXPECT_EQ(s1->getHash(), 0x7000AU);
  b.addressW = Address::CLAMP;
  Sampler* s2 = device->getSampler(b);
  EXPECT_NE(s2, s1);
  EXPECT_EQ(s2->getInfo().addressW, Address::CLAMP);
  // The description is rebuilt from the hash alone, so the hash has to carry every field that the
  // comparison below looks at.
  SamplerInfo unpacked = Sampler::unpackFromHash(s2->getHash());
  EXPECT_TRUE(unpacked == b);

  GeneralBarrierInfo g;
  g.prevAccesses = AccessFlagBit::TRANSFER_WRITE;
  EXPECT_EQ(device->getGeneralBarrier(g), device->getGeneralBarrier(g));
  GeneralBarrierInfo g2 = g;
  g2.nextAccesses = AccessFlagBit::VERTEX_BUFFER;
  EXPECT_NE(device->getGeneralBarrier(g), device->getGeneralBarrier(g2));
  TextureBarrierInfo t;
  t.range.mipLevel = 2;
  TextureBarrier* tb = device->getTextureBarrier(t);
  EXPECT_EQ(device->getTextureBarrier(t), tb);
  EXPECT_EQ(tb->getHash(), hashOf(t));
  EXPECT_EQ(tb->getObjectType(), ObjectType::TEXTURE_BARRIER);
  BufferBarrierInfo bb;
  bb.size = 64;
  EXPECT_EQ(device->getBufferBarrier(bb), device->getBufferBarrier(bb));
  bb.offset = 4;
  // Reads the offset from the returned object itself: the changed description must not be answered
  // with an object that holds offset 0.
  EXPECT_NE(device->getBufferBarrier(bb)->getInfo().offset, 0U);
  device->destroy();
  device->release();
}

TEST(GfxFallbackResources, WhiteTexturesWhereTheCapabilitiesAllow) {
  auto* device = new RecordingDevice();
  device->capsToReport().maxTextureSize = 4096;
  device->capsToReport().max3DTextureSize = 2048;
  device->capsToReport().maxArrayTextureLayers = 256;
  ASSERT_TRUE(device->initialize(DeviceInfo()));
  {
    FallbackResources fallback(device);
    for (TextureType type : {TextureType::TEX2D, TextureType::CUBE, TextureType::TEX3D, TextureType::TEX2D_ARRAY}) {
      auto* texture = static_cast<RecordingTexture*>(fallback.getTexture(type));
      ASSERT_NE(texture, nullptr) << toNumber(type);
      EXPECT_EQ(texture->getFormat(), Format::RGBA8);
      EXPECT_EQ(toNumber(texture->getInfo().usage), 0xEU);
      uint32_t layers = texture->getInfo().layerCount;
      for (uint32_t layer = 0; layer < layers; ++layer) {
        const auto& image = texture->image(0, layer);
        // RGBA8 takes four bytes a texel, so 16 bytes are four texels; the 3D texture has depth 2
        // and holds eight texels in 32 bytes.
        ASSERT_EQ(image.size(), type == TextureType::TEX3D ? 32U : 16U);
        for (uint8_t byte : image) EXPECT_EQ(byte, 0xFF) << "type " << toNumber(type) << " layer " << layer;
      }
    }
    EXPECT_EQ(fallback.getTexture(TextureType::CUBE)->getInfo().layerCount, 6U);
    EXPECT_EQ(fallback.getTexture(TextureType::TEX3D)->getInfo().depth, 2U);
    EXPECT_EQ(fallback.getTexture(TextureType::TEX1D), nullptr);
    ASSERT_NE(fallback.getBuffer(), nullptr);
    EXPECT_EQ(fallback.getBuffer()->getSize(), 20U);
    EXPECT_EQ(toNumber(fallback.getBuffer()->getUsage()), 0x6FU);
  }
  device->destroy();
  device->release();
}

TEST(GfxFallbackResources, SmallCapabilitiesLeaveTexturesOut) {
  auto* device = new RecordingDevice();
  device->capsToReport().maxTextureSize = 1;
  device->capsToReport().max3DTextureSize = 1;
  device->capsToReport().maxArrayTextureLayers = 2;
  ASSERT_TRUE(device->initialize(DeviceInfo()));
  {
    FallbackResources fallback(device);
    EXPECT_EQ(fallback.getTexture(TextureType::TEX2D), nullptr);
    EXPECT_EQ(fallback.getTexture(TextureType::CUBE), nullptr);
    EXPECT_EQ(fallback.getTexture(TextureType::TEX3D), nullptr);
    // Two array layers are enough for this texture, although the size limit of 1 rules out the
    // plain 2D one.
    EXPECT_NE(fallback.getTexture(TextureType::TEX2D_ARRAY), nullptr);
    EXPECT_NE(fallback.getBuffer(), nullptr);
  }
  device->destroy();
  device->release();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
