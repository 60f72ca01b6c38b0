#pragma once
// Records command-buffer calls into a message queue of its own; the device thread replays them when the
// device agent flushes the frame's command buffers.
#include <mutex>

#include "renderer/gfx-agent/GFXAgent.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"

namespace qn {

class MessageQueue;

namespace gfx {

class CommandBufferAgent final : public Agent<CommandBuffer> {
 public:
  explicit CommandBufferAgent(CommandBuffer* actor);
  ~CommandBufferAgent() override;

  // Replays each agent's recorded calls, in array order (device thread).
  static void flushCommands(uint32_t count, CommandBufferAgent* const* cmdBuffs);

  void begin(RenderPass* renderPass, uint32_t subpass, Framebuffer* frameBuffer) override;
  void end() override;
  void beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea, const Color* colors,
                       float depth, uint32_t stencil, CommandBuffer* const* secondaryCBs,
                       uint32_t secondaryCBCount) override;
  void endRenderPass() override;
  void insertMarker(const MarkerInfo& marker) override;
  void beginMarker(const MarkerInfo& marker) override;
  void endMarker() override;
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
  void resolveTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions, uint32_t count) override;
  void execute(CommandBuffer* const* cmdBuffs, uint32_t count) override;
  void dispatch(const DispatchInfo& info) override;
  void beginQuery(QueryPool* queryPool, uint32_t id) override;
  void endQuery(QueryPool* queryPool, uint32_t id) override;
  void resetQueryPool(QueryPool* queryPool) override;
  void completeQueryPool(QueryPool* queryPool) override;
  void customCommand(std::function<void(void*)>&& command) override;
  void pipelineBarrier(const GeneralBarrier* barrier, const BufferBarrier* const* bufferBarriers,
                       const Buffer* const* buffers, uint32_t bufferBarrierCount,
                       const TextureBarrier* const* textureBarriers, const Texture* const* textures,
                       uint32_t textureBarrierCount) override;

  // The back end counts on the device thread as it replays: these read the counts of the last replay it
  // finished (the agent's copy), or the back end's own while calls run on this thread.
  uint32_t getNumDrawCalls() const override;
  uint32_t getNumInstances() const override;
  uint32_t getNumTris() const override;

  void setupMessageQueue();
  void teardownMessageQueue();
  MessageQueue* getMessageQueue() const { return _messageQueue; }

 protected:
  friend class DeviceAgent;

  void doInit(const CommandBufferInfo& info) override;
  void doDestroy() override;

  MessageQueue* _messageQueue{nullptr};

 private:
  // The agent's copy of a counter, or the back end's own through `read`.
  uint32_t counter(const uint32_t& copy, uint32_t (CommandBuffer::*read)() const) const;
  // Copies the back end's counters after a replay (device thread).
  void publishCounters();
  mutable std::mutex _countersMutex;  // guards the base's _numDrawCalls, _numInstances and _numTris
};

}  // namespace gfx
}  // namespace qn
