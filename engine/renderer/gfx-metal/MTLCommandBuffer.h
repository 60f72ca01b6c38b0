#pragma once
// Metal command buffer: records a frame's work into one platform command buffer made on first need, owns the
// frame semaphore that paces the device, and moves data between CPU memory, buffers and textures (buffer
// updates through staging memory, uploads into textures, read-back, blits and copies). Render passes, pipeline
// binding, descriptor binding at draw time, draws, dispatches and queries are encoded through cached encoder
// wrappers (MTLCommandEncoding.cpp); lifecycle, submission and transfers live in MTLCommandBuffer.cpp.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "metal/MTLTypes.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-metal/MTLCommandEncoder.h"

class MTLCommandBuffer;
class MTLParallelRenderCommandEncoder;
class MTLRenderPassDescriptor;

namespace qn {
namespace gfx {

class QNMTLDevice;
class QNMTLSemaphore;
class QNMTLTexture;
struct QNMTLGPUDescriptorSet;

struct QNMTLGPUCommandBufferObject {
  RenderPass* renderPass{nullptr};
  Framebuffer* fbo{nullptr};
  InputAssembler* inputAssembler{nullptr};
  PipelineState* pipelineState{nullptr};
  MTLCommandBuffer* mtlCommandBuffer{nullptr};  // retained
  bool isSecondary{false};
};

class QNMTLCommandBuffer final : public CommandBuffer {
 public:
  QNMTLCommandBuffer();
  ~QNMTLCommandBuffer() override;

  using CommandBuffer::begin;
  using CommandBuffer::beginRenderPass;
  using CommandBuffer::bindDescriptorSet;
  using CommandBuffer::draw;
  using CommandBuffer::execute;
  using CommandBuffer::pipelineBarrier;

  void begin(RenderPass* renderPass, uint32_t subpass, Framebuffer* frameBuffer) override;
  void end() override;
  void beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea, const Color* colors,
                       float depth, uint32_t stencil, CommandBuffer* const* secondaryCBs,
                       uint32_t secondaryCBCount) override;
  void endRenderPass() override;
  void insertMarker(const MarkerInfo& /*marker*/) override {}
  void beginMarker(const MarkerInfo& /*marker*/) override {}
  void endMarker() override {}
  void bindPipelineState(PipelineState* pso) override;
  void bindDescriptorSet(uint32_t set, DescriptorSet* descriptorSet, uint32_t dynamicOffsetCount,
                         const uint32_t* dynamicOffsets) override;
  void bindInputAssembler(InputAssembler* ia) override;
  void setViewport(const Viewport& vp) override;
  void setScissor(const Rect& rect) override;
  void setLineWidth(float width) override;
  void setDepthBias(float constant, float clamp, float slope) override;
  void setBlendConstants(const Color& constants) override;
  void setDepthBound(float minBounds, float maxBounds) override;
  void setStencilWriteMask(StencilFace face, uint32_t mask) override;
  void setStencilCompareMask(StencilFace face, uint32_t ref, uint32_t mask) override;
  void nextSubpass() override;
  void draw(const DrawInfo& info) override;
  void updateBuffer(Buffer* buff, const void* data, uint32_t size) override;
  void copyBuffersToTexture(const uint8_t* const* buffers, Texture* texture, const BufferTextureCopy* regions,
                            uint32_t count) override;
  void blitTexture(Texture* srcTexture, Texture* dstTexture, const TextureBlit* regions, uint32_t count,
                   Filter filter) override;
  void copyTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions, uint32_t count) override;
  void resolveTexture(Texture* /*srcTexture*/, Texture* /*dstTexture*/, const TextureCopy* /*regions*/,
                      uint32_t /*count*/) override {}
  void execute(CommandBuffer* const* cmdBuffs, uint32_t count) override;
  void dispatch(const DispatchInfo& info) override;
  void beginQuery(QueryPool* queryPool, uint32_t id) override;
  void endQuery(QueryPool* queryPool, uint32_t id) override;
  void resetQueryPool(QueryPool* queryPool) override;
  void completeQueryPool(QueryPool* queryPool) override;
  void customCommand(std::function<void(void*)>&& /*command*/) override {}
  void pipelineBarrier(const GeneralBarrier* /*barrier*/, const BufferBarrier* const* /*bufferBarriers*/,
                       const Buffer* const* /*buffers*/, uint32_t /*bufferBarrierCount*/,
                       const TextureBarrier* const* /*textureBarriers*/, const Texture* const* /*textures*/,
                       uint32_t /*textureBarrierCount*/) override {}

  // Reads back texture regions; returns only after the data has arrived in buffers.
  void copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* regions, uint32_t count);

  // Queue submit: commits the recorded platform command buffer (a buffer other than the device's own gets a
  // completion that gives its frame unit back), then completeSubmission.
  void commitForSubmit();
  // Clears the recorded bindings, lets the platform command buffer go and takes one frame unit. Only a buffer
  // whose unit will come back takes one: the device's own (given back when the frame's presentation completes)
  // or one that committed work.
  void completeSubmission();
  void waitFrameSlot();
  void signalFrameSlot();
  // The device presents: the next submission belongs to a new frame and takes its unit.
  void beginNextFrame();

  // The platform command buffer, made (retained and enqueued) on first need; null without a queue.
  MTLCommandBuffer* getMTLCommandBuffer();
  QNMTLGPUCommandBufferObject* gpuCommandBufferObj() const { return _gpuCommandBufferObj; }
  QNMTLSemaphore* frameSemaphore() const { return _frameSemaphore.get(); }
  bool isDeviceCommandBuffer() const;

  // Encoder wrappers and the state of the current pass (read by tests and the built-in clear).
  QNMTLRenderCommandEncoder& renderEncoder() { return _renderEncoder; }
  QNMTLComputeCommandEncoder& computeEncoder() { return _computeEncoder; }
  MTLParallelRenderCommandEncoder* parallelEncoder() const { return _parallelEncoder; }
  MTLPrimitiveType mtlPrimitiveType() const { return _mtlPrimitiveType; }
  uint32_t clearedColorAttachments() const { return _clearedColorAttachments; }
  int32_t renderTargetWidth() const { return _renderTargetSize[0]; }
  int32_t renderTargetHeight() const { return _renderTargetSize[1]; }
  uint32_t firstDirtyDescriptorSet() const { return _firstDirtyDescriptorSet; }

 protected:
  void doInit(const CommandBufferInfo& info) override;
  void doDestroy() override;

 private:
  void bindDescriptorSets();
  void updateDepthStencilState(uint32_t subpass, MTLRenderPassDescriptor* descriptor);
  // Clears the pass's area of the colour attachments in mask among the current subpass's outputs.
  void clearPassArea(uint32_t mask);
  void encodeDraw(const DrawInfo& info, bool countStats, bool indexed);
  // Staged uploads are encoded on the caller's blit encoder (one per copyBuffersToTexture call).
  void uploadRegionBytes(MTLBlitCommandEncoder* encoder, QNMTLTexture* texture, const uint8_t* bytes,
                         uint32_t byteCount, uint32_t stagingAlignment, const uint32_t origin[3], const uint32_t size[3],
                         uint32_t level, uint32_t slice, uint32_t bytesPerRow, uint32_t bytesPerImage);

  std::vector<QNMTLGPUDescriptorSet*> _gpuDescriptorSets;
  std::vector<std::vector<uint32_t>> _dynamicOffsets;
  uint32_t _firstDirtyDescriptorSet{0xFFFFFFFFU};
  bool _indirectDrawSupported{false};
  bool _commandBufferBegan{false};
  QNMTLDevice* _mtlDevice{nullptr};
  QNMTLGPUCommandBufferObject* _gpuCommandBufferObj{nullptr};
  // Shared with the read-back completion, which may still be signalling when the waiter moves on.
  std::shared_ptr<QNMTLSemaphore> _texCopySemaphore;
  // Shared with completion handlers, which may run after this buffer is gone.
  std::shared_ptr<QNMTLSemaphore> _frameSemaphore;
  bool _holdsUnreturnedUnit{false};
  // Units the device's own buffer has taken and its frames' presentations have not yet given back; a
  // presentation without a matching submit gives nothing back, so the count never exceeds three.
  std::atomic<int> _outstandingUnits{0};
  // The device's own buffer takes one unit per frame however often it is submitted before the presentation
  // (a script may render more than once a frame, or without presenting at all): each presentation gives back
  // one, so a second unit taken in a frame would never come back and the fourth submission would wait forever.
  bool _unitTakenThisFrame{false};

  QNMTLRenderCommandEncoder _renderEncoder;
  QNMTLComputeCommandEncoder _computeEncoder;
  MTLParallelRenderCommandEncoder* _parallelEncoder{nullptr};  // retained while a pass runs
  MTLPrimitiveType _mtlPrimitiveType{MTLPrimitiveTypeTriangle};
  uint32_t _clearedColorAttachments{0};  // one bit per colour attachment opened in this recording
  // The colour attachments a pass of a partial area clears by drawing, by the subpass that first writes them
  // (a later subpass's outputs are not the first subpass's, which the clear at the pass's start draws into),
  // with the pass's area and clear colours.
  std::vector<uint32_t> _subpassAreaClears;
  Rect _areaClearRect{};
  std::vector<Color> _areaClearColors;
  int32_t _renderTargetSize[2]{0, 0};
};

}  // namespace gfx
}  // namespace qn
