// The Metal device over the host Metal layer: capabilities from the feature set, device creation and its
// fallback, frame pacing, swapchains, memory totals and the agent-wrapped device.
#include <gtest/gtest.h>

#include <future>

#include "MetalDeviceRig.h"
#include "ViewSupport.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-empty/GFXEmpty.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLQueue.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;

using F = FormatFeatureBit;

// One expected row per feature set: the number goes into the host configuration, and the other
// fields are compared with what the created device reports.
struct CapsCase {
  int featureSet;
  uint32_t textureUnits, textureSize, colorTargets, invocations;
  // One flag stands for two answers, indirect draws and sampler compare functions, so a row cannot
  // describe a device that has only one of them.
  bool indirect;
  // Two of these also cover a second format: `astc` is compared for both the 4x4 and the sRGB
  // 12x12 blocks, and `pvrtc` for ETC2_RGB8 as well as PVRTC_RGBA4.
  FormatFeature astc, pvrtc, r32ui, depth;
};

class MetalCapsTest : public MetalDeviceFixture, public ::testing::WithParamInterface<CapsCase> {
 protected:
  // The configuration has to be filled in before createDevice, because the device derives its
  // limits from the feature set it finds there. The row's number replaces the default one.
  void SetUp() override {
    MTLHostConfig config;
    config.highestFeatureSet = GetParam().featureSet;
    createDevice(config);
  }
};

// Runs once per row of the table below. The checks are EXPECTs, so one wrong limit does not hide
// the others of the same row.
TEST_P(MetalCapsTest, LimitsAndFormatFeaturesFollowTheFeatureSet) {
  const CapsCase& c = GetParam();
  const DeviceCaps& caps = device->getCapabilities();
  EXPECT_EQ(caps.maxTextureUnits, c.textureUnits);
  EXPECT_EQ(caps.maxVertexTextureUnits, c.textureUnits);
  EXPECT_EQ(caps.maxTextureSize, c.textureSize);
  EXPECT_EQ(caps.maxCubeMapTextureSize, c.textureSize);
  EXPECT_EQ(caps.maxColorRenderTargets, c.colorTargets);
  EXPECT_EQ(caps.maxComputeWorkGroupInvocations, c.invocations);
  // The vertex attribute, uniform binding and offset alignment limits are written as constants
  // because they must hold for every row, even the one with no feature set.
  EXPECT_EQ(caps.maxVertexAttributes, 31u);
  EXPECT_EQ(caps.maxUniformBufferBindings, 31u);
  EXPECT_EQ(caps.uboOffsetAlignment, 256u);
  EXPECT_EQ(device->isIndirectDrawSupported(), c.indirect);
  EXPECT_EQ(device->isSamplerCompareFunctionSupported(), c.indirect);
  EXPECT_EQ(device->getFormatFeatures(Format::ASTC_RGBA_4X4), c.astc);
  EXPECT_EQ(device->getFormatFeatures(Format::ASTC_SRGBA_12X12), c.astc);
  EXPECT_EQ(device->getFormatFeatures(Format::PVRTC_RGBA4), c.pvrtc);
  EXPECT_EQ(device->getFormatFeatures(Format::ETC2_RGB8), c.pvrtc);
  EXPECT_EQ(device->getFormatFeatures(Format::R32UI), c.r32ui);
  EXPECT_EQ(device->getFormatFeatures(Format::DEPTH_STENCIL), c.depth);
  // The version string is the feature set number with negative values raised to zero: 15 reads
  // "15", while the row with -1 reads "0".
  EXPECT_EQ(device->getVersion(), std::to_string(c.featureSet < 0 ? 0 : c.featureSet));
}

// Rows 7 and 11 differ only in texture units (31 against 96) and compute invocations (512 against
// 1024). The -1 row also lowers texture size and colour targets and drops ASTC. The PVRTC, R32UI
// and depth expectations are the same in all rows.
INSTANTIATE_TEST_SUITE_P(
    FeatureSets, MetalCapsTest,
    ::testing::Values(
        // iOS GPU family 4 v2 (family 3): the default host device.
        CapsCase{15, 96, 16384, 8, 1024, true, F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::STORAGE_TEXTURE | F::VERTEX_ATTRIBUTE,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER},
        CapsCase{11, 96, 16384, 8, 1024, true, F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::STORAGE_TEXTURE | F::VERTEX_ATTRIBUTE,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER},
        // Nothing above feature set 0: family 0, no ASTC, no indirect draws.
        CapsCase{-1, 31, 8192, 4, 512, false, F::NONE, F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::STORAGE_TEXTURE | F::VERTEX_ATTRIBUTE,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER},
        // Feature set 7 is family 2: 16384-pixel textures but 31 texture units.
        CapsCase{7, 31, 16384, 8, 512, true, F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::SAMPLED_TEXTURE | F::LINEAR_FILTER,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::STORAGE_TEXTURE | F::VERTEX_ATTRIBUTE,
                 F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER}));

using MetalDeviceTest = MetalDeviceFixture;

TEST_F(MetalDeviceTest, IdentityFeaturesAndFormatTableOfTheDefaultDevice) {
  EXPECT_EQ(device->getGfxAPI(), API::METAL);
  EXPECT_EQ(device->getDeviceName(), "Metal");
  EXPECT_EQ(device->getRenderer(), "Apple A15 GPU");
  EXPECT_EQ(device->getVendor(), "Apple");
  EXPECT_TRUE(device->getCapabilities().supportQuery);
  EXPECT_EQ(device->getCapabilities().clipSpaceMinZ, 0.0F);
  EXPECT_EQ(device->getCapabilities().screenSpaceSignY, -1.0F);
  // Walks the whole enumeration rather than a list of names, so a feature added before
  // FEATURE_COUNT is checked too. Index 7 is the single one expected to be off, and the message
  // prints the index that fails.
  for (uint32_t i = 0; i < FEATURE_COUNT; ++i) {
    // Flag 9 needs the fifth Apple family, which the default device has.
    EXPECT_EQ(device->hasFeature(static_cast<Feature>(i)), i != 7) << "feature " << i;
  }
  // The set leaves out VERTEX_ATTRIBUTE on purpose: that bit is the whole difference between the
  // RGBA8 and BGRA8 expectations.
  const F all = F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER | F::STORAGE_TEXTURE;
  EXPECT_EQ(device->getFormatFeatures(Format::RGBA8), all | F::VERTEX_ATTRIBUTE);
  EXPECT_EQ(device->getFormatFeatures(Format::BGRA8), all);
  EXPECT_EQ(device->getFormatFeatures(Format::SRGB8_A8), F::NONE);
  // RGB8 is reported for vertex data only, yet a texture can still be created with it: roundTrip()
  // below uploads one and reads it back with four bytes per pixel.
  EXPECT_EQ(device->getFormatFeatures(Format::RGB8), F::VERTEX_ATTRIBUTE);
  EXPECT_EQ(device->getFormatFeatures(Format::RGB10A2UI), F::RENDER_TARGET | F::SAMPLED_TEXTURE);
  EXPECT_EQ(device->getFormatFeatures(Format::RGB10A2), F::VERTEX_ATTRIBUTE);
  EXPECT_EQ(device->getFormatFeatures(Format::R11G11B10F), F::RENDER_TARGET | F::SAMPLED_TEXTURE);
  EXPECT_EQ(device->getFormatFeatures(Format::BC1), F::NONE);
  EXPECT_EQ(device->getFormatFeatures(Format::UNKNOWN), F::NONE);
  // The host device supports 1, 2 and 4 samples.
  EXPECT_EQ(device->getMaxSampleCount(Format::RGBA8, TextureUsageBit::COLOR_ATTACHMENT, TextureFlagBit::NONE),
            SampleCount::X4);
}

TEST_F(MetalDeviceTest, OlderSystemsLackDepthStencilResolveAndTheFeatureSetIsLogged) {
  // The fixture has already made a device with the default configuration. It has to go before a
  // second one is created with the older system version.
  destroyDevice();
  MTLHostConfig config;
  config.osMajor = 12;
  // The capture and the INFO level must both be in place before createDevice, since the feature
  // set line is logged while the device is being created.
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  const LogLevel saved = logLevel;
  logLevel = LogLevel::INFO;
  createDevice(config);
  // The level is a global, so it goes back to its saved value as soon as the device exists and
  // does not carry over into later tests.
  logLevel = saved;
  EXPECT_FALSE(device->hasFeature(Feature::MULTI_SAMPLE_RESOLVE_DEPTH_STENCIL));
  EXPECT_TRUE(log.contains("Metal Feature Set: MTLFeatureSet_iOS_GPUFamily4_v2"));
}

// A plain TEST without the fixture, which would create a working device first. The host
// configuration is therefore set and reset by hand.
TEST(MetalDeviceInit, NoPlatformDeviceFailsInitialisation) {
  MTLHostConfig config;
  config.deviceAvailable = false;
  MTLHostSetConfig(config);
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  auto* device = new QNMTLDevice();
  EXPECT_FALSE(device->initialize(DeviceInfo()));
  EXPECT_TRUE(log.contains("QNMTLDevice: no Metal device is available."));
  EXPECT_EQ(device->getMTLDevice(), nullptr);
  // Initialisation failed, so the object is deleted directly instead of going through destroy()
  // and release(). The next check requires that no instance stays registered after that.
  delete device;
  EXPECT_EQ(Device::getInstance(), nullptr);
  MTLHostResetConfig();
}

TEST(MetalDeviceCreation, ManagerWrapsTheMetalDeviceAndFallsBackToTheEmptyOne) {
  registerMetalDevice();
  {
    // This static flag selects the agent wrapper. It stays true when the second block starts,
    // which is how that block can see the fallback turn it off.
    DeviceManager::useDeviceThread = true;
    Device* device = DeviceManager::create();
    ASSERT_NE(device, nullptr);
    auto* agent = dynamic_cast<DeviceAgent*>(device);
    ASSERT_NE(agent, nullptr);
    // The manager hands out the agent, and the Metal device is the actor behind it. The registered
    // instance must be the agent too, so that callers do not reach the actor directly.
    EXPECT_NE(dynamic_cast<QNMTLDevice*>(agent->getActor()), nullptr);
    EXPECT_EQ(Device::getInstance(), device);
    EXPECT_TRUE(DeviceManager::useDeviceThread);
    EXPECT_EQ(DeviceManager::create(), device);  // a second call returns the existing instance
    // The instance must be gone before the next block: create() returns an existing device, and
    // the fallback would then never be tried.
    device->destroy();
    device->release();
  }
  {
    MTLHostConfig config;
    config.deviceAvailable = false;
    MTLHostSetConfig(config);
    Device* device = DeviceManager::create();
    ASSERT_NE(device, nullptr);
    // With no platform device, create() still returns something usable: the empty device,
    // unwrapped and with the device thread flag cleared.
    EXPECT_NE(dynamic_cast<EmptyDevice*>(device), nullptr);
    EXPECT_EQ(dynamic_cast<DeviceAgent*>(device), nullptr);
    EXPECT_FALSE(DeviceManager::useDeviceThread);
    device->destroy();
    device->release();
  }
  // The fallback cleared the flag, so it is set again here. Otherwise later tests in the same
  // process would run with it off.
  DeviceManager::useDeviceThread = true;
  MTLHostResetConfig();
}

// ---- Frame pacing

TEST_F(MetalDeviceTest, AFourthFrameWaitsForTheOldestPresentation) {
  MTLDevice* platform = device->getMTLDevice();
  // While execution is suspended no command buffer completes, so no frame unit is given back and
  // the three endFrame() calls use up all of them.
  platform->hostSuspendExecution();
  for (int frame = 0; frame < 3; ++frame) endFrame();
  // The index wraps at three: the frames take 0, 1 and 2, and the next one is 0 again.
  EXPECT_EQ(device->currentFrameIndex(), 0u);
  // The fourth submit is expected to block, so it runs on its own thread. The test thread stays
  // free to resume execution.
  auto fourth = std::async(std::launch::async, [this]() {
    CommandBuffer* buffers[] = {device->getCommandBuffer()};
    device->getQueue()->submit(buffers, 1);
  });
  // Three frames are in flight and none has completed: the submit must still be waiting.
  EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Resuming lets the oldest frame complete and return its unit, which the waiting submit takes.
  // The five-second limit turns a lost wake-up into a failed assertion.
  platform->hostResumeExecution();
  ASSERT_EQ(fourth.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Closes the frame that the other thread submitted. It comes after the future is ready, so the
  // two threads never use the device at the same time.
  device->present();
}

TEST_F(MetalDeviceTest, OtherCommandBuffersReturnTheirOwnFrameUnits) {
  // An additional command buffer beside the device's own. Its submits are never followed by
  // present(), so their units can only come back through completion.
  CommandBufferInfo info;
  info.queue = device->getQueue();
  CommandBuffer* extra = held(device->createCommandBuffer(info));
  ASSERT_NE(extra, nullptr);
  BufferInfo bufferInfo;
  bufferInfo.usage = BufferUsageBit::VERTEX;
  bufferInfo.memUsage = MemoryUsageBit::DEVICE;
  bufferInfo.size = 16;
  Buffer* buffer = held(device->createBuffer(bufferInfo));
  const uint8_t bytes[16] = {1, 2, 3};
  // Five submits without any presentation: each buffer's completion gives its unit back, so none blocks.
  auto submits = std::async(std::launch::async, [&]() {
    for (int i = 0; i < 5; ++i) {
      // The update gives the buffer work to commit. Without it the submit would be the empty case
      // tested further down, which takes no unit.
      extra->updateBuffer(buffer, bytes, sizeof(bytes));
      CommandBuffer* buffers[] = {extra};
      device->getQueue()->submit(buffers, 1);
    }
  });
  // On failure the blocked submits are let go so that the test reports instead of hanging.
  auto release = [&](std::future<void>& f) {
    if (f.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    // Eight signals are more than the five submits can wait for, so the thread finishes even if
    // every one of them blocked. This matters because a future from std::async waits for its
    // thread when it is destroyed.
    for (int i = 0; i < 8; ++i) static_cast<QNMTLCommandBuffer*>(extra)->frameSemaphore()->signal();
    return false;
  };
  ASSERT_TRUE(release(submits));
  // An empty buffer takes no unit at all.
  auto empty = std::async(std::launch::async, [&]() {
    // Nothing is recorded between these submits. If an empty submit took a unit with no completion
    // to return it, the fourth of the five would block, as there are three units.
    for (int i = 0; i < 5; ++i) {
      CommandBuffer* buffers[] = {extra};
      device->getQueue()->submit(buffers, 1);
    }
  });
  ASSERT_TRUE(release(empty));
  // Earlier copies may still be running, so the device has to be idle before the vertex buffer
  // they write to is destroyed.
  ASSERT_TRUE(waitIdle());
  buffer->destroy();
  buffer->release();
  extra->destroy();
  extra->release();
}

TEST_F(MetalDeviceTest, PresentWithoutSwapchainStillFreesItsSlot) {
  // Seven frames are more than twice the three slots. If presenting without a swapchain kept its
  // slot, the loop would hang at the fourth frame.
  for (int frame = 0; frame < 7; ++frame) {
    device->frameSync();
    device->acquire(nullptr, 0);
    endFrame();
  }
  // Seven frames modulo three slots leaves index 1.
  EXPECT_EQ(device->currentFrameIndex(), 1u);
  // Units come back when the command buffers complete, which may be after the loop ends, so the
  // count is polled. Three means that no frame kept its unit.
  ASSERT_TRUE(waitUntil([this]() { return cmdBuff()->frameSemaphore()->available() == 3; }));
}

// ---- Memory totals

TEST_F(MetalDeviceTest, MemoryStatusCountsBuffersAndAllocatedTextures) {
  // The device may hold memory of its own already, so the test compares only differences from this
  // reading.
  const MemoryStatus before = device->getMemoryStatus();
  BufferInfo bufferInfo;
  bufferInfo.usage = BufferUsageBit::UNIFORM;
  bufferInfo.memUsage = MemoryUsageBit::HOST | MemoryUsageBit::DEVICE;
  bufferInfo.size = 100;
  Buffer* buffer = held(device->createBuffer(bufferInfo));
  TextureInfo textureInfo;
  textureInfo.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST;
  textureInfo.format = Format::RGBA8;
  textureInfo.width = 4;
  textureInfo.height = 4;
  Texture* texture = held(device->createTexture(textureInfo));
  TextureInfo transient = textureInfo;
  // Attachment-only usage together with LAZILY_ALLOCATED gives a texture in memoryless storage,
  // the case that must stay out of the total.
  transient.usage = TextureUsageBit::COLOR_ATTACHMENT | TextureUsageBit::INPUT_ATTACHMENT;
  transient.flags = TextureFlagBit::LAZILY_ALLOCATED;
  Texture* memoryless = held(device->createTexture(transient));
  EXPECT_EQ(static_cast<QNMTLTexture*>(memoryless)->getMTLTexture()->storageMode(), MTLStorageModeMemoryless);

  MemoryStatus during = device->getMemoryStatus();
  EXPECT_EQ(during.bufferSize - before.bufferSize, 100u);
  // 4 x 4 pixels of four bytes make 64.
  EXPECT_EQ(during.textureSize - before.textureSize, 64u);  // the memoryless texture does not count

  // A resize must replace the old size in the total, not add to it: the buffer counts 300 and not
  // 400, and the texture 8 x 8 x 4 = 256 and not 320.
  buffer->resize(300);
  texture->resize(8, 8);
  during = device->getMemoryStatus();
  EXPECT_EQ(during.bufferSize - before.bufferSize, 300u);
  EXPECT_EQ(during.textureSize - before.textureSize, 256u);

  for (Texture* t : {texture, memoryless}) {
    t->destroy();
    t->release();
  }
  buffer->destroy();
  buffer->release();
  const MemoryStatus after = device->getMemoryStatus();
  // Destruction has to subtract the size after the resize. Subtracting the size at creation would
  // leave 200 bytes of the buffer behind.
  EXPECT_EQ(after.bufferSize, before.bufferSize);
  EXPECT_EQ(after.textureSize, before.textureSize);
}

// ---- Swapchains

class MetalSwapchainTest : public MetalDeviceFixture {
 protected:
  // Registers the view's handle before creating the swapchain, which is given that handle as its
  // window. The caller owns the result and must end with destroySwapchain(), or delete it and
  // unregister the handle itself.
  Swapchain* makeSwapchain(TestView& view, uint32_t w, uint32_t h) {
    registerNativeHandle(view.handle());
    SwapchainInfo info;
    info.windowHandle = view.handle();
    info.width = w;
    info.height = h;
    return device->createSwapchain(info);
  }
  // The order matters: destroy() runs while the object and the handle registration still exist,
  // then the object is deleted, and the handle goes last.
  void destroySwapchain(Swapchain* swapchain, TestView& view) {
    swapchain->destroy();
    delete swapchain;
    unregisterNativeHandle(view.handle());
  }
};

// A swapchain deleted without destroy() (an owner that only releases it) still gives back what its
// initialisation took: the layer's retain and the GPU swapchain object (LeakSanitizer saw the latter).
TEST_F(MetalSwapchainTest, DeletedWithoutDestroyItGivesItsLayerBack) {
  TestView view;
  const uint32_t before = view.layer()->retainCount();
  Swapchain* swapchain = makeSwapchain(view, 4, 2);
  ASSERT_NE(swapchain, nullptr);
  // Only an increase is required, since the exact number of retains is not part of the rule. The
  // count after deletion, however, must match exactly.
  EXPECT_GT(view.layer()->retainCount(), before);
  delete swapchain;
  EXPECT_EQ(view.layer()->retainCount(), before);
  unregisterNativeHandle(view.handle());
}

TEST_F(MetalSwapchainTest, AcquirePresentAndReadTheScreen) {
  TestView view;
  Swapchain* swapchain = makeSwapchain(view, 4, 2);
  ASSERT_NE(swapchain, nullptr);
  auto* mtlSwapchain = static_cast<QNMTLSwapchain*>(swapchain);
  CAMetalLayer* layer = mtlSwapchain->getMTLLayer();
  ASSERT_EQ(layer, view.layer());
  // Metal allows a drawable's texture as a blit destination only when the layer is not
  // framebuffer-only, and the copy below writes straight into it.
  EXPECT_FALSE(layer->framebufferOnly());
  EXPECT_EQ(layer->pixelFormat(), MTLPixelFormatBGRA8Unorm);
  EXPECT_EQ(swapchain->getColorTexture()->getFormat(), Format::BGRA8);
  EXPECT_EQ(swapchain->getDepthStencilTexture()->getFormat(), Format::DEPTH_STENCIL);
  // The depth-stencil texture has its own Metal texture from creation. The colour texture is
  // backed by a drawable, which is checked only after acquire().
  EXPECT_NE(static_cast<QNMTLTexture*>(swapchain->getDepthStencilTexture())->getMTLTexture(), nullptr);

  device->acquire(&swapchain, 1);
  auto* color = static_cast<QNMTLTexture*>(swapchain->getColorTexture());
  ASSERT_NE(color->getMTLTexture(), nullptr);
  EXPECT_EQ(color->getMTLTexture(), mtlSwapchain->currentDrawableTexture());
  // Fill the screen through a blit from an uploaded texture, then present.
  TextureInfo info;
  info.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST | TextureUsageBit::TRANSFER_SRC;
  info.format = Format::BGRA8;
  info.width = 4;
  info.height = 2;
  Texture* source = held(device->createTexture(info));
  // 4 x 2 pixels of four bytes are 32 bytes. The largest value is 31 * 7 = 217, so nothing wraps
  // and each byte is distinct, which exposes swapped channels or rows.
  std::vector<uint8_t> pixels(32);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const uint8_t* buffers[] = {pixels.data()};
  BufferTextureCopy region;
  region.texExtent = {4, 2, 1};
  device->copyBuffersToTexture(buffers, source, &region, 1);
  TextureCopy copy;
  copy.extent = {4, 2, 1};
  cmdBuff()->copyTexture(source, swapchain->getColorTexture(), &copy, 1);
  endFrame();
  EXPECT_EQ(color->getMTLTexture(), nullptr);  // the drawable went with the frame
  // Presentation finishes some time after endFrame(), so the test waits up to five seconds for the
  // first one before reading the image.
  ASSERT_TRUE(layer->hostWaitForPresentCount(1, 5000));
  CAMetalLayerImage image;
  ASSERT_TRUE(layer->hostCopyLastPresentedImage(image));
  EXPECT_EQ(image.bytes, pixels);

  source->destroy();
  source->release();
  destroySwapchain(swapchain, view);
}

// Vsync modes 0 to 4 turn presentation with transactions off; any other mode number leaves the layer's setting.
TEST_F(MetalSwapchainTest, KnownVsyncModesTurnPresentationWithTransactionsOff) {
  struct Case {
    uint32_t mode;
    bool layerSettingBefore;
    bool expected;
  };
  // Mode 5 appears with both starting values to show that it changes nothing. Mode 1 with the
  // setting already off shows that a known mode does not turn it on.
  const Case cases[] = {
      {0, true, false}, {1, true, false}, {2, true, false}, {3, true, false},
      {4, true, false}, {5, true, true},  {5, false, false}, {1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", layer setting " << c.layerSettingBefore);
    TestView view;
    // Set before the swapchain exists, so that the value read afterwards shows what creation did
    // to it.
    view.layer()->setPresentsWithTransaction(c.layerSettingBefore);
    registerNativeHandle(view.handle());
    SwapchainInfo info;
    info.windowHandle = view.handle();
    info.vsyncMode = static_cast<VsyncMode>(c.mode);
    info.width = 4;
    info.height = 4;
    Swapchain* swapchain = device->createSwapchain(info);
    ASSERT_NE(swapchain, nullptr);
    EXPECT_EQ(static_cast<QNMTLSwapchain*>(swapchain)->getMTLLayer(), view.layer());
    EXPECT_EQ(view.layer()->presentsWithTransaction(), c.expected);
    destroySwapchain(swapchain, view);
  }
}

TEST_F(MetalSwapchainTest, AMissingDrawableSkipsTheFrameInsteadOfWaiting) {
  TestView view;
  Swapchain* swapchain = makeSwapchain(view, 4, 4);
  auto* mtlSwapchain = static_cast<QNMTLSwapchain*>(swapchain);
  // A short timeout keeps the failing acquire below down to about 20 ms.
  mtlSwapchain->getMTLLayer()->hostSetDrawableTimeoutMs(20);
  MTLDevice* platform = device->getMTLDevice();
  platform->hostSuspendExecution();
  // Three frames hold the layer's three drawables until their presentation completes.
  for (int frame = 0; frame < 3; ++frame) {
    // Acquires on the swapchain itself instead of through the device, because the test needs the
    // returned success value.
    EXPECT_TRUE(mtlSwapchain->acquire());
    CommandBuffer* buffers[] = {device->getCommandBuffer()};
    device->getQueue()->submit(buffers, 1);
    device->present();
  }
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  EXPECT_FALSE(mtlSwapchain->acquire());
  EXPECT_TRUE(log.contains("QNMTLSwapchain: no drawable available, frame skipped."));
  // After a failed acquire the colour texture must not keep the drawable of an earlier frame,
  // which already belongs to a pending presentation.
  EXPECT_EQ(static_cast<QNMTLTexture*>(swapchain->getColorTexture())->getMTLTexture(), nullptr);
  platform->hostResumeExecution();
  // Once the suspended frames have completed, their drawables are back in the layer, so the next
  // acquire must succeed. This shows that a skipped frame leaves the swapchain usable.
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(mtlSwapchain->acquire());
  device->present();
  ASSERT_TRUE(waitIdle());
  destroySwapchain(swapchain, view);
}

TEST_F(MetalSwapchainTest, DestroyingOneSwapchainKeepsTheOtherInPlace) {
  TestView a;
  TestView b;
  TestView c;
  Swapchain* first = makeSwapchain(a, 2, 2);
  Swapchain* second = makeSwapchain(b, 2, 2);
  Swapchain* third = makeSwapchain(c, 2, 2);
  // The middle one is removed because only then can the order of the remaining two show whether
  // the list was closed up or reshuffled.
  destroySwapchain(second, b);
  ASSERT_EQ(device->getMetalSwapchains().size(), 2u);
  EXPECT_EQ(device->getMetalSwapchains()[0], first);
  EXPECT_EQ(device->getMetalSwapchains()[1], third);
  // Resizing touches only the textures.
  CAMetalLayer* layer = static_cast<QNMTLSwapchain*>(first)->getMTLLayer();
  // The new size must reach the colour texture, the depth-stencil texture and the Metal texture
  // behind the latter, while the layer stays the same object.
  first->resize(8, 6, SurfaceTransform::IDENTITY);
  EXPECT_EQ(first->getColorTexture()->getWidth(), 8u);
  EXPECT_EQ(first->getDepthStencilTexture()->getHeight(), 6u);
  EXPECT_EQ(static_cast<QNMTLTexture*>(first->getDepthStencilTexture())->getMTLTexture()->width(), 8u);
  EXPECT_EQ(static_cast<QNMTLSwapchain*>(first)->getMTLLayer(), layer);
  destroySwapchain(first, a);
  destroySwapchain(third, c);
  EXPECT_TRUE(device->getMetalSwapchains().empty());
}

// ---- The agent-wrapped device

// Uploads an RGB8 texture and reads it back through the given device.
std::vector<uint8_t> roundTrip(Device* device) {
  TextureInfo info;
  info.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST | TextureUsageBit::TRANSFER_SRC;
  info.format = Format::RGB8;
  info.width = 3;
  info.height = 2;
  Texture* texture = held(device->createTexture(info));
  // The upload is tightly packed, 3 x 2 pixels of three bytes = 18. The values fall from 200 to
  // 200 - 17 * 9 = 47, so they neither wrap nor repeat.
  std::vector<uint8_t> pixels(18);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(200 - i * 9);
  const uint8_t* sources[] = {pixels.data()};
  BufferTextureCopy region;
  region.texExtent = {3, 2, 1};
  device->copyBuffersToTexture(sources, texture, &region, 1);
  // The read-back needs 3 x 2 x 4 = 24 bytes, because the texture comes back with a fourth byte
  // per pixel. A buffer of 18 would be overrun.
  std::vector<uint8_t> out(24, 0);
  uint8_t* destinations[] = {out.data()};
  device->copyTextureToBuffers(texture, destinations, &region, 1);
  texture->destroy();
  texture->release();
  return out;
}

TEST(MetalDeviceAgent, AgentWrappedDeviceProducesTheSameBytesAsTheDirectOne) {
  // No fixture is used here, so the host configuration is put back to its defaults in case an
  // earlier test changed it.
  MTLHostResetConfig();
  std::vector<uint8_t> direct;
  {
    auto* device = new QNMTLDevice();
    ASSERT_TRUE(device->initialize(DeviceInfo()));
    direct = roundTrip(device);
    // The direct device is fully gone before the agent creates another one, so the two never exist
    // together.
    device->destroy();
    device->release();
  }
  std::vector<uint8_t> wrapped;
  {
    auto* agent = new DeviceAgent(new QNMTLDevice());
    ASSERT_TRUE(agent->initialize(DeviceInfo()));
    wrapped = roundTrip(agent);
    agent->destroy();
    agent->release();
  }
  ASSERT_EQ(direct.size(), 24u);
  // The fourth uploaded byte is 200 - 3 * 9 = 173, the red of the second pixel. Reading 255 here
  // shows that an alpha byte was inserted instead of the data being copied unchanged.
  EXPECT_EQ(direct[3], 255);  // widened alpha
  EXPECT_EQ(direct[0], 200);
  EXPECT_EQ(wrapped, direct);
}

}  // namespace
}  // namespace gfx
}  // namespace qn
