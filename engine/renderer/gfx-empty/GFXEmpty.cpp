/*
 * Implements the parts of the empty back end that do more than an empty body. Each constructor
 * draws an object ID for its own type, and the device's create functions return new objects that
 * the caller still has to initialise. Real work is limited to keeping bookkeeping true: the
 * swapchain owns two textures whose sizes follow it, the device reports format support, and
 * present sleeps in place of waiting for a display. The static instance pointer is shared state,
 * set by the device's constructor and cleared by its destructor.
 */
#include "renderer/gfx-empty/GFXEmpty.h"

#include <chrono>
#include <new>
#include <thread>

#include "base/Log.h"

namespace qn {
namespace gfx {

EmptyBuffer::EmptyBuffer() { _typedID = generateObjectID<EmptyBuffer>(); }
// Nothing is stored, but the size still goes through the same base check a real back end uses.
void EmptyBuffer::update(const void* /*buffer*/, uint32_t size) { checkUpdateSize(size); }

EmptyTexture::EmptyTexture() { _typedID = generateObjectID<EmptyTexture>(); }
EmptyShader::EmptyShader() { _typedID = generateObjectID<EmptyShader>(); }
// No source is compiled; the success line is logged for whatever shader is passed in.
void EmptyShader::doInit(const ShaderInfo& /*info*/) { QN_LOGI("Shader '%s' compilation succeeded.", _name.c_str()); }
EmptyInputAssembler::EmptyInputAssembler() { _typedID = generateObjectID<EmptyInputAssembler>(); }
EmptyRenderPass::EmptyRenderPass() { _typedID = generateObjectID<EmptyRenderPass>(); }
EmptyFramebuffer::EmptyFramebuffer() { _typedID = generateObjectID<EmptyFramebuffer>(); }
EmptyDescriptorSetLayout::EmptyDescriptorSetLayout() { _typedID = generateObjectID<EmptyDescriptorSetLayout>(); }
EmptyDescriptorSet::EmptyDescriptorSet() { _typedID = generateObjectID<EmptyDescriptorSet>(); }
EmptyPipelineLayout::EmptyPipelineLayout() { _typedID = generateObjectID<EmptyPipelineLayout>(); }
EmptyPipelineState::EmptyPipelineState() { _typedID = generateObjectID<EmptyPipelineState>(); }
EmptyQueryPool::EmptyQueryPool() { _typedID = generateObjectID<EmptyQueryPool>(); }
EmptyQueue::EmptyQueue() { _typedID = generateObjectID<EmptyQueue>(); }
EmptyCommandBuffer::EmptyCommandBuffer() { _typedID = generateObjectID<EmptyCommandBuffer>(); }
EmptySwapchain::EmptySwapchain() { _typedID = generateObjectID<EmptySwapchain>(); }

// The textures are described as swapchain images of this swapchain, so code that asks for their
// size or format gets real answers. If an allocation returns null, that texture is skipped here
// and in the resize and destroy steps.
void EmptySwapchain::doInit(const SwapchainInfo& info) {
  _colorTexture = new (std::nothrow) EmptyTexture();
  _depthStencilTexture = new (std::nothrow) EmptyTexture();
  if (_colorTexture) initTexture({this, Format::RGBA8, info.width, info.height}, _colorTexture);
  if (_depthStencilTexture) initTexture({this, Format::DEPTH_STENCIL, info.width, info.height}, _depthStencilTexture);
}

void EmptySwapchain::doDestroy() {
  if (_depthStencilTexture) _depthStencilTexture->destroy();
  // Clearing the pointer makes a second call skip this texture.
  _depthStencilTexture = nullptr;
  if (_colorTexture) _colorTexture->destroy();
  _colorTexture = nullptr;
}

// The empty texture accepts every resize, so its description takes the new size. The transform has
// no effect.
void EmptySwapchain::doResize(uint32_t width, uint32_t height, SurfaceTransform /*transform*/) {
  if (_colorTexture) _colorTexture->resize(width, height);
  if (_depthStencilTexture) _depthStencilTexture->resize(width, height);
}

EmptyDevice* EmptyDevice::instance = nullptr;

EmptyDevice::EmptyDevice() { instance = this; }
EmptyDevice::~EmptyDevice() { instance = nullptr; }

// 16,000,000 ns is 16 ms, which holds a loop that presents once per frame to about 62 frames a
// second at most. Without the sleep such a loop would spin at full speed.
void EmptyDevice::present() { std::this_thread::sleep_for(std::chrono::nanoseconds(16000000)); }

bool EmptyDevice::doInit(const DeviceInfo& /*info*/) {
  const bool created = createMainObjects();

  // Entry 0 reports no features and every later format reports all bits, so feature queries do not
  // turn callers away from a format.
  _formatFeatures[0] = FormatFeatureBit::NONE;
  for (uint32_t i = 1; i < FORMAT_COUNT; ++i) _formatFeatures[i] = static_cast<FormatFeatureBit>(0xFFFFFFFFU);

  QN_LOGI("Empty device initialized.");
  return created;
}

// Each object is destroyed before it is deleted, and its pointer is then nulled, so a repeated
// call finds nothing to do.
void EmptyDevice::doDestroy() {
  if (_cmdBuff) {
    _cmdBuff->destroy();
    delete _cmdBuff;
    _cmdBuff = nullptr;
  }
  if (_queryPool) {
    _queryPool->destroy();
    delete _queryPool;
    _queryPool = nullptr;
  }
  if (_queue) {
    _queue->destroy();
    delete _queue;
    _queue = nullptr;
  }
}

// Both arguments are ignored. Like the other create functions, this yields null instead of
// throwing when memory runs out.
CommandBuffer* EmptyDevice::createCommandBuffer(const CommandBufferInfo& /*info*/, bool /*hasAgent*/) {
  return new (std::nothrow) EmptyCommandBuffer();
}
Queue* EmptyDevice::createQueue() { return new (std::nothrow) EmptyQueue(); }
QueryPool* EmptyDevice::createQueryPool() { return new (std::nothrow) EmptyQueryPool(); }
Swapchain* EmptyDevice::createSwapchain() { return new (std::nothrow) EmptySwapchain(); }
Buffer* EmptyDevice::createBuffer() { return new (std::nothrow) EmptyBuffer(); }
Texture* EmptyDevice::createTexture() { return new (std::nothrow) EmptyTexture(); }
Shader* EmptyDevice::createShader() { return new (std::nothrow) EmptyShader(); }
InputAssembler* EmptyDevice::createInputAssembler() { return new (std::nothrow) EmptyInputAssembler(); }
RenderPass* EmptyDevice::createRenderPass() { return new (std::nothrow) EmptyRenderPass(); }
Framebuffer* EmptyDevice::createFramebuffer() { return new (std::nothrow) EmptyFramebuffer(); }
DescriptorSet* EmptyDevice::createDescriptorSet() { return new (std::nothrow) EmptyDescriptorSet(); }
DescriptorSetLayout* EmptyDevice::createDescriptorSetLayout() { return new (std::nothrow) EmptyDescriptorSetLayout(); }
PipelineLayout* EmptyDevice::createPipelineLayout() { return new (std::nothrow) EmptyPipelineLayout(); }
PipelineState* EmptyDevice::createPipelineState() { return new (std::nothrow) EmptyPipelineState(); }

}  // namespace gfx
}  // namespace qn
