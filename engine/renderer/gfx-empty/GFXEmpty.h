/*
 * Declares a back end in which every device object exists and can be created, initialised, resized
 * and destroyed, while the work it is asked to do is dropped. The base classes keep the
 * descriptions, sizes and IDs; the overrides here mostly have empty bodies because there is no
 * platform object behind them. Callers reach the objects through EmptyDevice, record into an
 * EmptyCommandBuffer and submit to an EmptyQueue exactly as they would with a GPU. The overrides
 * must keep matching the base interface, since one missing pure virtual would make its class
 * abstract and break the device's create functions.
 */
#pragma once
// The empty back end: a complete device that draws nothing. The engine falls back to it when no GPU
// device can be initialised, so scripts and pipelines keep running.
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace gfx {

// Has no storage of its own: data passed to update is checked for size and then dropped, so
// nothing can be read back from it.
class EmptyBuffer final : public Buffer {
 public:
  EmptyBuffer();
  void update(const void* buffer, uint32_t size) override;

 protected:
  void doInit(const BufferInfo& /*info*/) override {}
  void doInit(const BufferViewInfo& /*info*/) override {}
  void doResize(uint32_t /*size*/, uint32_t /*count*/) override {}
  void doDestroy() override {}
};

class EmptyTexture final : public Texture {
 public:
  EmptyTexture();

 protected:
  void doInit(const TextureInfo& /*info*/) override {}
  void doInit(const TextureViewInfo& /*info*/) override {}
  void doDestroy() override {}
  // Returning true tells the base class that the resize took effect, so the description moves to
  // the new size. Returning false would leave callers seeing the old width and height.
  bool doResize(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*size*/) override { return true; }
  void doInit(const SwapchainTextureInfo& /*info*/) override {}
};

class EmptyShader final : public Shader {
 public:
  EmptyShader();

 protected:
  // The one initialisation among the simple objects that has a visible effect: it logs the
  // shader's name.
  void doInit(const ShaderInfo& info) override;
  void doDestroy() override {}
};

class EmptyInputAssembler final : public InputAssembler {
 public:
  EmptyInputAssembler();

 protected:
  void doInit(const InputAssemblerInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyRenderPass final : public RenderPass {
 public:
  EmptyRenderPass();

 protected:
  void doInit(const RenderPassInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyFramebuffer final : public Framebuffer {
 public:
  EmptyFramebuffer();

 protected:
  void doInit(const FramebufferInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyDescriptorSetLayout final : public DescriptorSetLayout {
 public:
  EmptyDescriptorSetLayout();

 protected:
  void doInit(const DescriptorSetLayoutInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyDescriptorSet final : public DescriptorSet {
 public:
  EmptyDescriptorSet();
  // Bindings have no platform copy to refresh, so both the normal and the forced update are
  // finished at once.
  void update() override {}
  void forceUpdate() override {}

 protected:
  void doInit(const DescriptorSetInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyPipelineLayout final : public PipelineLayout {
 public:
  EmptyPipelineLayout();

 protected:
  void doInit(const PipelineLayoutInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyPipelineState final : public PipelineState {
 public:
  EmptyPipelineState();

 protected:
  void doInit(const PipelineStateInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyQueryPool final : public QueryPool {
 public:
  EmptyQueryPool();

 protected:
  void doInit(const QueryPoolInfo& /*info*/) override {}
  void doDestroy() override {}
};

class EmptyQueue final : public Queue {
 public:
  EmptyQueue();
  // Command buffers hold no recorded work, so there is nothing to run and the list is not read.
  void submit(CommandBuffer* const* /*cmdBuffs*/, uint32_t /*count*/) override {}

 protected:
  void doInit(const QueueInfo& /*info*/) override {}
  void doDestroy() override {}
};

// Owns a colour and a depth-stencil texture so that framebuffers can be built on it as on a real
// swapchain. They are made in doInit, follow doResize and go away in doDestroy.
class EmptySwapchain final : public Swapchain {
 public:
  EmptySwapchain();

 protected:
  void doInit(const SwapchainInfo& info) override;
  void doDestroy() override;
  void doResize(uint32_t width, uint32_t height, SurfaceTransform transform) override;
  // No window surface is held, so losing or regaining a window leaves the two textures as they
  // are.
  void doDestroySurface() override {}
  void doCreateSurface(void* /*windowHandle*/) override {}
};

// Accepts any sequence of commands and records none of them. Arguments are not read, so null
// pointers and zero counts pass without effect, and no order of begin, pass and end calls is
// enforced here.
class EmptyCommandBuffer final : public CommandBuffer {
 public:
  EmptyCommandBuffer();

  void begin(RenderPass*, uint32_t, Framebuffer*) override {}
  void end() override {}
  void beginRenderPass(RenderPass*, Framebuffer*, const Rect&, const Color*, float, uint32_t, CommandBuffer* const*,
                       uint32_t) override {}
  void endRenderPass() override {}
  void insertMarker(const MarkerInfo&) override {}
  void beginMarker(const MarkerInfo&) override {}
  void endMarker() override {}
  void bindPipelineState(PipelineState*) override {}
  void bindDescriptorSet(uint32_t, DescriptorSet*, uint32_t, const uint32_t*) override {}
  void bindInputAssembler(InputAssembler*) override {}
  void setViewport(const Viewport&) override {}
  void setScissor(const Rect&) override {}
  void setLineWidth(float) override {}
  void setDepthBias(float, float, float) override {}
  void setBlendConstants(const Color&) override {}
  void setDepthBound(float, float) override {}
  void setStencilWriteMask(StencilFace, uint32_t) override {}
  void setStencilCompareMask(StencilFace, uint32_t, uint32_t) override {}
  void nextSubpass() override {}
  void draw(const DrawInfo&) override {}
  void updateBuffer(Buffer*, const void*, uint32_t) override {}
  // The source bytes are not read, so the caller may free them as soon as this returns.
  void copyBuffersToTexture(const uint8_t* const*, Texture*, const BufferTextureCopy*, uint32_t) override {}
  void blitTexture(Texture*, Texture*, const TextureBlit*, uint32_t, Filter) override {}
  void copyTexture(Texture*, Texture*, const TextureCopy*, uint32_t) override {}
  void resolveTexture(Texture*, Texture*, const TextureCopy*, uint32_t) override {}
  void execute(CommandBuffer* const*, uint32_t) override {}
  void dispatch(const DispatchInfo&) override {}
  // Queries are accepted but count nothing.
  void beginQuery(QueryPool*, uint32_t) override {}
  void endQuery(QueryPool*, uint32_t) override {}
  void resetQueryPool(QueryPool*) override {}
  void completeQueryPool(QueryPool*) override {}
  void pipelineBarrier(const GeneralBarrier*, const BufferBarrier* const*, const Buffer* const*, uint32_t,
                       const TextureBarrier* const*, const Texture* const*, uint32_t) override {}

 protected:
  void doInit(const CommandBufferInfo&) override {}
  void doDestroy() override {}
};

// The device that ties the back end together. The using declarations are needed because overriding
// one overload hides the base overloads of the same name; without them, calls such as createBuffer
// with a description would not compile on this type.
class EmptyDevice final : public Device {
 public:
  // Null before a device is constructed and again after it is destroyed.
  static EmptyDevice* getInstance() { return instance; }

  EmptyDevice();
  ~EmptyDevice() override;

  using Device::acquire;
  using Device::createBuffer;
  using Device::flushCommands;
  using Device::createCommandBuffer;
  using Device::createDescriptorSet;
  using Device::createDescriptorSetLayout;
  using Device::createFramebuffer;
  using Device::createInputAssembler;
  using Device::createPipelineLayout;
  using Device::createPipelineState;
  using Device::createQueryPool;
  using Device::createQueue;
  using Device::createRenderPass;
  using Device::createShader;
  using Device::createSwapchain;
  using Device::createTexture;

  // With no GPU running behind the CPU there is no earlier frame to wait for.
  void frameSync() override {}
  void acquire(Swapchain* const* /*swapchains*/, uint32_t /*count*/) override {}
  // Paces a frame loop that has no GPU to wait for.
  void present() override;
  void flushCommands(CommandBuffer* const* /*cmdBuffs*/, uint32_t /*count*/) override {}
  void copyBuffersToTexture(const uint8_t* const*, Texture*, const BufferTextureCopy*, uint32_t) override {}
  // The destination buffers are left untouched, so a caller that reads them back sees whatever it
  // put there before.
  void copyTextureToBuffers(Texture*, uint8_t* const*, const BufferTextureCopy*, uint32_t) override {}
  // The pool receives no results from this call.
  void getQueryPoolResults(QueryPool*) override {}

  // The create overrides only allocate; the object is unusable as a described resource until its
  // initialize has run.
  CommandBuffer* createCommandBuffer(const CommandBufferInfo& info, bool hasAgent) override;
  Queue* createQueue() override;
  QueryPool* createQueryPool() override;
  Swapchain* createSwapchain() override;
  Buffer* createBuffer() override;
  Texture* createTexture() override;
  Shader* createShader() override;
  InputAssembler* createInputAssembler() override;
  RenderPass* createRenderPass() override;
  Framebuffer* createFramebuffer() override;
  DescriptorSet* createDescriptorSet() override;
  DescriptorSetLayout* createDescriptorSetLayout() override;
  PipelineLayout* createPipelineLayout() override;
  PipelineState* createPipelineState() override;

 protected:
  // Returns whether the main objects could be created, which is the only way this initialisation
  // can fail.
  bool doInit(const DeviceInfo& info) override;
  void doDestroy() override;

 private:
  // Not owning: it points at the device most recently constructed.
  static EmptyDevice* instance;
};

}  // namespace gfx
}  // namespace qn
