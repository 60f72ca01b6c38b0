/*
 * Defines the recording interface that a back end implements, with small non-virtual overloads
 * that fill in default arguments and forward to the virtual ones. State is bound first and
 * consumed by later draw or dispatch calls, inside the begin and end pairs for the command buffer,
 * render pass, marker or query. The base class itself holds just the queue, the buffer type and
 * three counters; nothing here advances the counters, so that is left to the derived class.
 */
#pragma once
#include <functional>

#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

// By C++ name hiding, a derived class that overrides begin, draw or execute hides the convenience
// overloads of the same name for callers holding the derived type. They stay reachable through a
// CommandBuffer pointer, or with a using declaration.
class CommandBuffer : public GFXObject, public RefCounted {
 public:
  CommandBuffer();
  ~CommandBuffer() override;

  void initialize(const CommandBufferInfo& info);
  void destroy();

  virtual void begin(RenderPass* renderPass, uint32_t subpass, Framebuffer* frameBuffer) = 0;
  virtual void end() = 0;
  virtual void beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea, const Color* colors,
                               float depth, uint32_t stencil, CommandBuffer* const* secondaryCBs,
                               uint32_t secondaryCBCount) = 0;
  virtual void endRenderPass() = 0;
  virtual void insertMarker(const MarkerInfo& marker) = 0;
  virtual void beginMarker(const MarkerInfo& marker) = 0;
  virtual void endMarker() = 0;
  virtual void bindPipelineState(PipelineState* pso) = 0;
  virtual void bindDescriptorSet(uint32_t set, DescriptorSet* descriptorSet, uint32_t dynamicOffsetCount,
                                 const uint32_t* dynamicOffsets) = 0;
  virtual void bindInputAssembler(InputAssembler* ia) = 0;
  virtual void setViewport(const Viewport& vp) = 0;
  virtual void setScissor(const Rect& rect) = 0;
  virtual void setLineWidth(float width) = 0;
  virtual void setDepthBias(float constant, float clamp, float slope) = 0;
  virtual void setBlendConstants(const Color& constants) = 0;
  virtual void setDepthBound(float minBounds, float maxBounds) = 0;
  virtual void setStencilWriteMask(StencilFace face, uint32_t mask) = 0;
  virtual void setStencilCompareMask(StencilFace face, uint32_t ref, uint32_t mask) = 0;
  virtual void nextSubpass() = 0;
  virtual void draw(const DrawInfo& info) = 0;
  virtual void updateBuffer(Buffer* buff, const void* data, uint32_t size) = 0;
  virtual void copyBuffersToTexture(const uint8_t* const* buffers, Texture* texture, const BufferTextureCopy* regions,
                                    uint32_t count) = 0;
  virtual void blitTexture(Texture* srcTexture, Texture* dstTexture, const TextureBlit* regions, uint32_t count,
                           Filter filter) = 0;
  virtual void copyTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions, uint32_t count) = 0;
  virtual void resolveTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions,
                              uint32_t count) = 0;
  virtual void execute(CommandBuffer* const* cmdBuffs, uint32_t count) = 0;
  virtual void dispatch(const DispatchInfo& info) = 0;
  virtual void beginQuery(QueryPool* queryPool, uint32_t id) = 0;
  virtual void endQuery(QueryPool* queryPool, uint32_t id) = 0;
  virtual void resetQueryPool(QueryPool* queryPool) = 0;
  // Not pure, unlike its neighbours: a back end with nothing to do here can leave it out, and the
  // call then has no effect.
  virtual void completeQueryPool(QueryPool* /*queryPool*/) {}
  // The default body drops the command without running it, so callers cannot count on the callback
  // being invoked on a back end that does not override this.
  virtual void customCommand(std::function<void(void*)>&& /*command*/) {}
  // Buffer and texture barriers come as parallel arrays, a barrier and its resource sharing an
  // index, with one count for both arrays.
  virtual void pipelineBarrier(const GeneralBarrier* barrier, const BufferBarrier* const* bufferBarriers,
                               const Buffer* const* buffers, uint32_t bufferBarrierCount,
                               const TextureBarrier* const* textureBarriers, const Texture* const* textures,
                               uint32_t textureBarrierCount) = 0;
  virtual uint32_t getNumDrawCalls() const { return _numDrawCalls; }
  virtual uint32_t getNumInstances() const { return _numInstances; }
  virtual uint32_t getNumTris() const { return _numTris; }

  // Convenience forms.
  void begin() { begin(nullptr, 0, nullptr); }
  // Reads the draw parameters from ia but does not bind it, so bindInputAssembler is still needed.
  // ia is dereferenced unchecked and must not be null.
  void draw(InputAssembler* ia) { draw(ia->getDrawInfo()); }
  void bindDescriptorSet(uint32_t set, DescriptorSet* descriptorSet) { bindDescriptorSet(set, descriptorSet, 0, nullptr); }
  void beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea, const Color* colors,
                       float depth, uint32_t stencil) {
    beginRenderPass(renderPass, fbo, renderArea, colors, depth, stencil, nullptr, 0);
  }
  void beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea, const ColorList& colors,
                       float depth, uint32_t stencil) {
    // The list's length is not passed on, so it must hold as many colours as the pass will read.
    beginRenderPass(renderPass, fbo, renderArea, colors.data(), depth, stencil, nullptr, 0);
  }
  void pipelineBarrier(const GeneralBarrier* barrier) {
    pipelineBarrier(barrier, nullptr, nullptr, 0, nullptr, nullptr, 0);
  }
  // count is taken as given and not compared with the list, so it must not exceed cmdBuffs.size().
  void execute(const CommandBufferList& cmdBuffs, uint32_t count) { execute(cmdBuffs.data(), count); }

  Queue* getQueue() const { return _queue; }
  CommandBufferType getType() const { return _type; }

 protected:
  virtual void doInit(const CommandBufferInfo& info) = 0;
  virtual void doDestroy() = 0;

  Queue* _queue{nullptr};
  CommandBufferType _type{CommandBufferType::PRIMARY};
  uint32_t _numDrawCalls{0};
  uint32_t _numInstances{0};
  uint32_t _numTris{0};
};

}  // namespace gfx
}  // namespace qn
