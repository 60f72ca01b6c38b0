// The empty back end: a complete device that draws nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "renderer/gfx-empty/GFXEmpty.h"
#include "support/LogCapture.h"

namespace qn {
namespace gfx {
namespace {

// Checks an EmptyDevice through the general device interface, by the values it returns and the
// lines it logs. The fixture starts the log capture before it makes the device, so the lines of
// device initialization can be counted too. Objects made by a test sit in smart pointers or on the
// stack of the test body, so they are gone before TearDown destroys the device. A test may also
// destroy and release the device itself, and must then set the pointer to null.
class EmptyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::make_unique<qn::test::LogCapture>(qn::test::LogCapture::wholeLines());
    device = new EmptyDevice();
    ASSERT_TRUE(device->initialize(DeviceInfo()));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so a device whose initialize
    // failed is cleaned up here too. Null means that the test has already released the device.
    if (device) {
      device->destroy();
      device->release();
    }
    // The capture goes last, so that it still covers what the device logs while it is being
    // destroyed.
    log.reset();
  }
  int count(const std::string& text) const { return static_cast<int>(log->count(text)); }
  EmptyDevice* device{nullptr};
  std::unique_ptr<qn::test::LogCapture> log;
};

TEST_F(EmptyDeviceTest, ReportsWhatItSupports) {
  EXPECT_EQ(count("[INFO]: Empty device initialized.\n"), 1);
  EXPECT_EQ(EmptyDevice::getInstance(), device);
  EXPECT_EQ(Device::getInstance(), device);
  // A known format, plain or compressed, has all 32 feature bits set; UNKNOWN has none.
  EXPECT_EQ(toNumber(device->getFormatFeatures(Format::RGBA8)), 0xFFFFFFFFU);
  EXPECT_EQ(toNumber(device->getFormatFeatures(Format::ASTC_SRGBA_12X12)), 0xFFFFFFFFU);
  EXPECT_EQ(toNumber(device->getFormatFeatures(Format::UNKNOWN)), 0U);
  for (uint32_t f = 0; f < FEATURE_COUNT; ++f) EXPECT_FALSE(device->hasFeature(static_cast<Feature>(f)));
  EXPECT_EQ(device->getGfxAPI(), API::UNKNOWN);
  EXPECT_EQ(device->getCapabilities().maxTextureSize, 0U);
  EXPECT_TRUE(device->getDeviceName().empty());
  // These three are fatal checks because the lines below dereference the pointers.
  ASSERT_NE(device->getQueue(), nullptr);
  ASSERT_NE(device->getQueryPool(), nullptr);
  ASSERT_NE(device->getCommandBuffer(), nullptr);
  EXPECT_EQ(device->getQueue()->getType(), QueueType::GRAPHICS);
  EXPECT_EQ(device->getQueryPool()->getMaxQueryObjects(), 32767U);
  EXPECT_TRUE(device->getQueryPool()->getForceWait());
  EXPECT_EQ(device->getCommandBuffer()->getQueue(), device->getQueue());
  EXPECT_EQ(device->getCommandBuffer()->getType(), CommandBufferType::PRIMARY);
}

TEST_F(EmptyDeviceTest, FallbackResourcesHoldOnlyTheBuffer) {
  FallbackResources fallback(device);
  EXPECT_EQ(fallback.getTexture(TextureType::TEX2D), nullptr);
  EXPECT_EQ(fallback.getTexture(TextureType::CUBE), nullptr);
  EXPECT_EQ(fallback.getTexture(TextureType::TEX3D), nullptr);
  EXPECT_EQ(fallback.getTexture(TextureType::TEX2D_ARRAY), nullptr);
  ASSERT_NE(fallback.getBuffer(), nullptr);
  EXPECT_EQ(fallback.getBuffer()->getSize(), 20U);
}

TEST_F(EmptyDeviceTest, SwapchainImagesFollowResizes) {
  SwapchainInfo info;
  info.width = 800;
  info.height = 600;
  // The test owns the swapchain outright and deletes it through the unique_ptr, unlike the
  // reference-counted shader, buffer and texture of the tests below.
  std::unique_ptr<Swapchain> swapchain(device->createSwapchain(info));
  Texture* color = swapchain->getColorTexture();
  Texture* depth = swapchain->getDepthStencilTexture();
  ASSERT_NE(color, nullptr);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(color->getFormat(), Format::RGBA8);
  EXPECT_EQ(depth->getFormat(), Format::DEPTH_STENCIL);
  EXPECT_EQ(color->getWidth(), 800U);
  EXPECT_EQ(depth->getHeight(), 600U);
  EXPECT_EQ(color->getSwapchain(), swapchain.get());
  EXPECT_EQ(swapchain->getVSyncMode(), VsyncMode::ON);

  // ROTATE_90 does not swap the sides: 400 by 300 is kept as given. The depth and colour pointers
  // taken before the call are read again after it, so a resize has to change the same texture
  // objects in place.
  swapchain->resize(400, 300, SurfaceTransform::ROTATE_90);
  EXPECT_EQ(swapchain->getWidth(), 400U);
  EXPECT_EQ(swapchain->getHeight(), 300U);
  EXPECT_EQ(depth->getWidth(), 400U);
  EXPECT_EQ(depth->getHeight(), 300U);
  // RGBA8 takes 4 bytes a pixel, so 400 * 300 * 4 gives 480000 bytes.
  EXPECT_EQ(color->getSize(), 400U * 300U * 4U);
  swapchain->destroy();
  EXPECT_EQ(swapchain->getColorTexture(), nullptr);
  EXPECT_EQ(swapchain->getDepthStencilTexture(), nullptr);
}

TEST_F(EmptyDeviceTest, ShaderInitialisationLogsItsName) {
  ShaderInfo info;
  info.name = "unlit|vs|fs";
  IntrusivePtr<Shader> shader = device->createShader(info);
  EXPECT_EQ(count("[INFO]: Shader 'unlit|vs|fs' compilation succeeded.\n"), 1);
  shader->destroy();
  shader->initialize(info);
  // Creation logged the line once and the second initialize logs it again, which makes 2. A
  // destroyed shader can therefore be initialized anew with the same info.
  EXPECT_EQ(count("Shader 'unlit|vs|fs' compilation succeeded."), 2);
}

TEST_F(EmptyDeviceTest, EveryObjectKindCanBeMadeAndRecorded) {
  BufferInfo bi;
  bi.size = 64;
  bi.stride = 16;
  bi.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  IntrusivePtr<Buffer> buffer = device->createBuffer(bi);
  // The count is size over stride: 64 / 16 = 4.
  EXPECT_EQ(buffer->getCount(), 4U);
  uint8_t bytes[64] = {1};
  EXPECT_TRUE(buffer->write(bytes, 0, 64));
  buffer->flush();
  TextureInfo ti;
  ti.format = Format::BC1;
  ti.width = ti.height = 5;
  IntrusivePtr<Texture> texture = device->createTexture(ti);
  // BC1 stores blocks of 4 by 4 texels in 8 bytes each. A side of 5 rounds up to 2 blocks, so the
  // size is 2 * 2 * 8 = 32.
  EXPECT_EQ(texture->getSize(), 32U);
  DescriptorSetLayoutInfo li;
  li.bindings.resize(1);
  li.bindings[0].binding = 0;
  li.bindings[0].count = 1;
  li.bindings[0].descriptorType = DescriptorType::SAMPLER_TEXTURE;
  IntrusivePtr<DescriptorSetLayout> layout = device->createDescriptorSetLayout(li);
  DescriptorSetInfo si;
  si.layout = layout;
  IntrusivePtr<DescriptorSet> set = device->createDescriptorSet(si);
  set->bindTexture(0, texture);
  set->update();
  IntrusivePtr<RenderPass> pass = device->createRenderPass(RenderPassInfo());
  IntrusivePtr<PipelineLayout> pl = device->createPipelineLayout(PipelineLayoutInfo{{layout}});
  IntrusivePtr<InputAssembler> ia = device->createInputAssembler(InputAssemblerInfo());
  IntrusivePtr<PipelineState> pso = device->createPipelineState(PipelineStateInfo());
  IntrusivePtr<CommandBuffer> cb = device->createCommandBuffer(CommandBufferInfo{device->getQueue()});
  cb->begin();
  cb->bindPipelineState(pso);
  cb->bindDescriptorSet(0, set);
  cb->draw(ia);
  cb->end();
  device->getQueue()->submit({cb.get()});
  device->flushCommands({cb.get()});
  // The list holds plain pointers; the smart pointers above stay the owners until the test ends.
  for (auto* object : std::vector<GFXObject*>{buffer, texture, layout, set, pass, pl, ia, pso, cb}) {
    EXPECT_NE(object->getTypedID(), 0U);
  }
  cb->destroy();
}

TEST_F(EmptyDeviceTest, PresentPacesAFrameLoop) {
  auto start = std::chrono::steady_clock::now();
  device->present();
  // Only the lower bound is checked, since a busy machine may stretch the wait by any amount.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(16));
}

TEST_F(EmptyDeviceTest, DestroyReleasesTheMainObjects) {
  device->destroy();
  // The device is destroyed but not yet released here, so its getters may still be called.
  EXPECT_EQ(device->getQueue(), nullptr);
  EXPECT_EQ(device->getQueryPool(), nullptr);
  EXPECT_EQ(device->getCommandBuffer(), nullptr);
  device->release();
  // Keeps TearDown from destroying and releasing the device a second time.
  device = nullptr;
  EXPECT_EQ(EmptyDevice::getInstance(), nullptr);
  EXPECT_EQ(Device::getInstance(), nullptr);
}

// The device's swapchain list is read when frames are acquired: a destroyed or deleted swapchain must leave it.
TEST_F(EmptyDeviceTest, SwapchainListForgetsDestroyedAndDeletedSwapchains) {
  SwapchainInfo info;
  info.width = 64;
  info.height = 32;
  std::unique_ptr<Swapchain> first(device->createSwapchain(info));
  std::unique_ptr<Swapchain> second(device->createSwapchain(info));
  ASSERT_EQ(device->getSwapchains().size(), 2U);
  EXPECT_EQ(device->getSwapchains()[0], first.get());

  first->destroy();
  ASSERT_EQ(device->getSwapchains().size(), 1U);
  // The remaining swapchain moves up to index 0, although the destroyed one still exists as an
  // object.
  EXPECT_EQ(device->getSwapchains()[0], second.get());

  second.reset();  // deleted without destroy
  EXPECT_TRUE(device->getSwapchains().empty());
  // This one left the list when it was destroyed, so deleting it now must cope with its entry
  // being gone.
  first.reset();
  EXPECT_TRUE(device->getSwapchains().empty());
}

}  // namespace
}  // namespace gfx
}  // namespace qn
