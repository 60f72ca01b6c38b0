// The smaller Metal objects made through the device: samplers, descriptor set layouts and sets, pipeline
// layouts, framebuffers, render-pass attachments, and swapchain layer set-up.
#include <gtest/gtest.h>

#include "MetalDeviceRig.h"
#include "ViewSupport.h"
#include "metal/MTLRenderPass.h"
#include "metal/MTLState.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;

using MetalObjectsTest = MetalDeviceFixture;

// Covers the values that have no direct Metal counterpart here: an anisotropic filter becomes
// linear, and border addressing becomes clamp to edge.
TEST_F(MetalObjectsTest, SamplersTranslateTheirDescription) {
  SamplerInfo info;
  info.minFilter = Filter::ANISOTROPIC;
  info.magFilter = Filter::POINT;
  info.mipFilter = Filter::LINEAR;
  info.addressU = Address::BORDER;
  info.addressV = Address::MIRROR;
  // Zero is passed to show that it is raised to 1, the lowest anisotropy Metal accepts.
  info.maxAnisotropy = 0;
  info.cmpFunc = ComparisonFunc::LESS;
  auto* sampler = static_cast<QNMTLSampler*>(device->getSampler(info));
  ASSERT_NE(sampler->getMTLSamplerState(), nullptr);
  const MTLSamplerDescriptor* d = sampler->getMTLSamplerState()->hostDescriptor();
  EXPECT_EQ(d->minFilter(), MTLSamplerMinMagFilterLinear);
  EXPECT_EQ(d->magFilter(), MTLSamplerMinMagFilterNearest);
  EXPECT_EQ(d->mipFilter(), MTLSamplerMipFilterLinear);
  EXPECT_EQ(d->sAddressMode(), MTLSamplerAddressModeClampToEdge);
  EXPECT_EQ(d->tAddressMode(), MTLSamplerAddressModeMirrorRepeat);
  // addressW was not set above, so this is the default address mode coming through as repeat.
  EXPECT_EQ(d->rAddressMode(), MTLSamplerAddressModeRepeat);
  EXPECT_EQ(d->maxAnisotropy(), 1u);
  EXPECT_EQ(d->compareFunction(), MTLCompareFunctionLess);  // family 3 supports compare functions
  // Asking again with an equal description must return the same object, so samplers are shared and
  // are not destroyed by this test.
  EXPECT_EQ(device->getSampler(info), sampler);
}

TEST_F(MetalObjectsTest, DynamicBindingsAndTheirOffsetPositions) {
  DescriptorSetLayoutInfo layoutInfo;
  // Binding 1 has two descriptors, and number 2 is left unused. The descriptors therefore lie at
  // 0, 1 and 2, 3, 4 and 5, so position and binding number agree for every binding declared here.
  layoutInfo.bindings = {{0, DescriptorType::UNIFORM_BUFFER, 1, ShaderStageFlagBit::VERTEX, {}},
                         {1, DescriptorType::DYNAMIC_UNIFORM_BUFFER, 2, ShaderStageFlagBit::VERTEX, {}},
                         {3, DescriptorType::DYNAMIC_STORAGE_BUFFER, 1, ShaderStageFlagBit::FRAGMENT, {}},
                         {4, DescriptorType::SAMPLER_TEXTURE, 1, ShaderStageFlagBit::FRAGMENT, {}},
                         {5, DescriptorType::SAMPLER_TEXTURE, 1, ShaderStageFlagBit::FRAGMENT, {}}};
  auto* layout = static_cast<QNMTLDescriptorSetLayout*>(held(device->createDescriptorSetLayout(layoutInfo)));
  // One entry per dynamic descriptor, not per binding: binding 1 appears twice because its count
  // is 2, followed by binding 3.
  EXPECT_EQ(layout->gpuDescriptorSetLayout()->dynamicBindings, (std::vector<uint32_t>{1, 1, 3}));
  PipelineLayoutInfo pipelineInfo;
  pipelineInfo.setLayouts = {layout};
  auto* pipelineLayout = static_cast<QNMTLPipelineLayout*>(held(device->createPipelineLayout(pipelineInfo)));
  ASSERT_EQ(pipelineLayout->gpuPipelineLayout()->dynamicOffsetIndices.size(), 1u);
  // Indexed by binding number, each entry is the position of the binding's first dynamic offset,
  // or -1 if it has none. Binding 1 uses offsets 0 and 1, so binding 3 starts at 2. The unused
  // number 2 gets -1 as well.
  EXPECT_EQ(pipelineLayout->gpuPipelineLayout()->dynamicOffsetIndices[0], (std::vector<int32_t>{-1, 0, -1, 2, -1, -1}));

  // A texture without a sampler gets the default sampler; a binding with neither stays empty.
  DescriptorSetInfo setInfo;
  setInfo.layout = layout;
  auto* set = static_cast<QNMTLDescriptorSet*>(held(device->createDescriptorSet(setInfo)));
  TextureInfo textureInfo;
  textureInfo.usage = TextureUsageBit::SAMPLED;
  textureInfo.format = Format::RGBA8;
  textureInfo.width = 2;
  textureInfo.height = 2;
  Texture* texture = held(device->createTexture(textureInfo));
  // Only a texture is bound at 4 and nothing at 5, which gives the two cases compared below.
  set->bindTexture(4, texture);
  set->update();
  // Held by reference, so the checks after the later update() calls read the current contents and
  // not a copy from this moment.
  const auto& descriptors = set->gpuDescriptorSet()->gpuDescriptors;
  // The descriptor counts add up to 1 + 2 + 1 + 1 + 1 = 6.
  ASSERT_EQ(descriptors.size(), 6u);
  EXPECT_EQ(descriptors[1].type, DescriptorType::DYNAMIC_UNIFORM_BUFFER);
  EXPECT_EQ(descriptors[2].type, DescriptorType::DYNAMIC_UNIFORM_BUFFER);
  EXPECT_EQ(descriptors[4].texture, texture);
  EXPECT_EQ(descriptors[4].sampler, QNMTLSampler::getDefaultSampler());
  EXPECT_EQ(descriptors[5].texture, nullptr);
  EXPECT_EQ(descriptors[5].sampler, nullptr);
  // A sampler the device did not make (script's `new gfx.Sampler(info)`) has no Metal state: the default
  // sampler stands in, with a line, where the draw would have read a Metal sampler that is not there.
  {
    LogCapture log;
    Sampler plain{SamplerInfo()};
    set->bindTexture(5, texture);
    set->bindSampler(5, &plain);
    set->update();
    EXPECT_EQ(descriptors[5].texture, texture);
    EXPECT_EQ(descriptors[5].sampler, QNMTLSampler::getDefaultSampler());
    EXPECT_EQ(log.count("holds a sampler the device did not make"), 1u) << log.lines().size();
    // `plain` lives only in this block. Unbinding it and updating before the block ends keeps the
    // set from holding a pointer to a destroyed sampler.
    set->bindSampler(5, nullptr);
    set->update();
  }

  texture->destroy();
  texture->release();
  set->destroy();
  set->release();
  pipelineLayout->destroy();
  pipelineLayout->release();
  layout->destroy();
  layout->release();
}

TEST_F(MetalObjectsTest, RenderPassAttachmentsFillThePlatformDescriptor) {
  // Each attachment changes a single load or store operation, so a mix-up between the two slots
  // would show in the descriptor.
  RenderPassInfo info;
  info.colorAttachments.resize(2);
  info.colorAttachments[0].format = Format::RGBA8;
  info.colorAttachments[0].loadOp = LoadOp::LOAD;
  info.colorAttachments[1].format = Format::RGBA8;
  info.colorAttachments[1].storeOp = StoreOp::DISCARD;
  auto* pass = static_cast<QNMTLRenderPass*>(held(device->createRenderPass(info)));
  MTLRenderPassDescriptor* descriptor = pass->getMTLRenderPassDescriptor();
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->colorAttachment(0).loadAction(), MTLLoadActionLoad);
  EXPECT_EQ(descriptor->colorAttachment(1).storeAction(), MTLStoreActionDontCare);
  // The depth-stencil attachment was left at its defaults, and those come out as a clear.
  EXPECT_EQ(descriptor->depth().loadAction(), MTLLoadActionClear);

  TextureInfo textureInfo;
  textureInfo.usage = TextureUsageBit::COLOR_ATTACHMENT;
  textureInfo.format = Format::RGBA8;
  textureInfo.width = 6;
  textureInfo.height = 3;
  Texture* target = held(device->createTexture(textureInfo));
  // Setting an attachment must update both the platform descriptor and the render-target size kept
  // for that slot.
  pass->setColorAttachment(1, target, 0);
  EXPECT_EQ(descriptor->colorAttachment(1).texture(), static_cast<QNMTLTexture*>(target)->getMTLTexture());
  EXPECT_EQ(pass->getRenderTargetSizes()[1], (std::pair<float, float>(6.0F, 3.0F)));
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  // The pass has two colour attachments, so slot 2 is the first one past the end. The call must
  // log the slot and return.
  pass->setColorAttachment(2, target, 0);
  EXPECT_TRUE(log.contains("QNMTLRenderPass: invalid color attachment slot 2."));

  // A depth-only pass takes its render-target size from the depth-stencil texture.
  RenderPassInfo depthOnly;
  depthOnly.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  auto* depthPass = static_cast<QNMTLRenderPass*>(held(device->createRenderPass(depthOnly)));
  // The description is reused with its 6 x 3 size, so the depth texture is expected to give the
  // same render-target size as the colour one.
  textureInfo.usage = TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
  textureInfo.format = Format::DEPTH_STENCIL;
  Texture* depth = held(device->createTexture(textureInfo));
  depthPass->setDepthStencilAttachment(depth, 0);
  // There is no colour attachment, yet the list must still hold one entry, because the size has to
  // come from somewhere.
  ASSERT_EQ(depthPass->getRenderTargetSizes().size(), 1u);
  EXPECT_EQ(depthPass->getRenderTargetSizes()[0], (std::pair<float, float>(6.0F, 3.0F)));
  EXPECT_EQ(depthPass->getMTLRenderPassDescriptor()->stencil().texture(),
            static_cast<QNMTLTexture*>(depth)->getMTLTexture());

  for (Texture* t : {target, depth}) {
    t->destroy();
    t->release();
  }
  for (RenderPass* p : {static_cast<RenderPass*>(pass), static_cast<RenderPass*>(depthPass)}) {
    p->destroy();
    p->release();
  }
}

TEST_F(MetalObjectsTest, SwapchainKeepsALayerFormatAndFramebuffersFindTheirSwapchain) {
  TestView view;
  // Set before the swapchain is created, to show that a format already chosen on the layer is
  // kept. A view left alone ends up with BGRA8Unorm in the device tests.
  view.layer()->setPixelFormat(MTLPixelFormatRGBA16Float);
  registerNativeHandle(view.handle());
  SwapchainInfo info;
  info.windowHandle = view.handle();
  info.width = 4;
  info.height = 4;
  Swapchain* swapchain = device->createSwapchain(info);
  EXPECT_EQ(view.layer()->pixelFormat(), MTLPixelFormatRGBA16Float);

  FramebufferInfo onscreen;
  // The framebuffer is given no swapchain directly. It has to find it through the colour texture,
  // which belongs to the swapchain.
  onscreen.colorTextures = {swapchain->getColorTexture()};
  auto* fb = static_cast<QNMTLFramebuffer*>(held(device->createFramebuffer(onscreen)));
  EXPECT_FALSE(fb->isOffscreen());
  EXPECT_EQ(fb->swapchain(), swapchain);
  TextureInfo textureInfo;
  textureInfo.usage = TextureUsageBit::COLOR_ATTACHMENT;
  textureInfo.format = Format::RGBA8;
  textureInfo.width = 4;
  textureInfo.height = 4;
  Texture* offscreenTarget = held(device->createTexture(textureInfo));
  FramebufferInfo offscreen;
  offscreen.colorTextures = {offscreenTarget};
  auto* fb2 = static_cast<QNMTLFramebuffer*>(held(device->createFramebuffer(offscreen)));
  // An ordinary texture leads to no swapchain, so the framebuffer counts as offscreen and its
  // pointer stays null.
  EXPECT_TRUE(fb2->isOffscreen());
  EXPECT_EQ(fb2->swapchain(), nullptr);

  // A lost surface drops the layer; a recreated one binds the view's layer again.
  swapchain->destroySurface();
  EXPECT_EQ(static_cast<QNMTLSwapchain*>(swapchain)->getMTLLayer(), nullptr);
  // The handle must still be registered at this point, which is why it is unregistered only at the
  // end of the test.
  swapchain->createSurface(view.handle());
  EXPECT_EQ(static_cast<QNMTLSwapchain*>(swapchain)->getMTLLayer(), view.layer());

  // The framebuffers go first, because one of them refers to the swapchain's colour texture. The
  // swapchain follows after the offscreen target.
  for (Framebuffer* f : {static_cast<Framebuffer*>(fb), static_cast<Framebuffer*>(fb2)}) {
    f->destroy();
    f->release();
  }
  offscreenTarget->destroy();
  offscreenTarget->release();
  swapchain->destroy();
  delete swapchain;
  unregisterNativeHandle(view.handle());
}

}  // namespace
}  // namespace gfx
}  // namespace qn
