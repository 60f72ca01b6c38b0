/*
 * These classes keep the base-class state on the calling thread and let the wrapped object work on
 * the device thread. The public base calls lead into the protected do... hooks, which translate
 * agent pointers to wrapped ones and post a message. Creation takes two steps: the constructor
 * only stores the actor, and the back-end initialisation is posted later by doInit. Two classes go
 * beyond this pattern: buffers manage staging memory, and the swapchain waits for its messages and
 * then reads the actor directly.
 */
#pragma once
// Agents of every graphics object except command buffers: each wraps the back-end object and posts its
// initialisation, updates and destruction to the device's main queue.
#include "renderer/gfx-agent/GFXAgent.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXQueryPool.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {
namespace gfx {

// Updates up to this size travel in queue memory; larger ones without staging use a heap block.
constexpr uint32_t AGENT_INLINE_UPDATE_LIMIT = 32768;

// Shares its actor by reference count, whereas the other agents delete theirs. Update data is
// copied to staging, queue memory or a heap block, chosen by size, flags and usage.
class BufferAgent final : public Agent<Buffer> {
 public:
  explicit BufferAgent(Buffer* actor);
  ~BufferAgent() override;

  void update(const void* buffer, uint32_t size) override;
  // The pointer is passed on uncopied and must remain valid until the message has run.
  void flush(const uint8_t* buffer) override;
  uint8_t* currentStagingArea() override;

  bool hasStagingArea() const { return _stagingBuffer != nullptr; }
  // The start of the whole double block, regardless of the current index; currentStagingArea()
  // gives the part in use now.
  uint8_t* getStagingArea() const { return _stagingBuffer; }

 protected:
  void doInit(const BufferInfo& info) override;
  void doInit(const BufferViewInfo& info) override;
  void doResize(uint32_t size, uint32_t count) override;
  void doDestroy() override;

 private:
  bool wantsStaging(uint32_t size) const;
  // Two equal areas back to back, or null when the buffer has no staging. Queued updates may point
  // into it, so its release has to be queued behind them.
  uint8_t* _stagingBuffer{nullptr};
};

class TextureAgent final : public Agent<Texture> {
 public:
  explicit TextureAgent(Texture* actor);
  ~TextureAgent() override;

  // Goes straight to the wrapped texture on the calling thread, with no message; _actor must not
  // be null.
  uint64_t getRaw() const override { return _actor->getRaw(); }
  uint32_t getGLTextureHandle() const override { return _actor->getGLTextureHandle(); }

  // Turned off by SwapchainAgent for the textures of its actor; the destructor then leaves the
  // wrapped texture alone.
  void setOwnTheActor(bool own) { _ownTheActor = own; }
  bool getOwnTheActor() const { return _ownTheActor; }

 protected:
  friend class SwapchainAgent;

  void doInit(const TextureInfo& info) override;
  void doInit(const TextureViewInfo& info) override;
  void doDestroy() override;
  bool doResize(uint32_t width, uint32_t height, uint32_t size) override;
  // Nothing to post: the wrapped texture comes ready-made from the wrapped swapchain.
  void doInit(const SwapchainTextureInfo& /*info*/) override {}

 private:
  bool _ownTheActor{true};
};

// Initialisation, resizing and surface changes block the caller until the device thread has
// carried them out, unlike the posted calls of the other agents.
class SwapchainAgent final : public Agent<Swapchain> {
 public:
  explicit SwapchainAgent(Swapchain* actor);
  ~SwapchainAgent() override;

 protected:
  void doInit(const SwapchainInfo& info) override;
  void doDestroy() override;
  void doResize(uint32_t width, uint32_t height, SurfaceTransform transform) override;
  void doDestroySurface() override;
  void doCreateSurface(void* windowHandle) override;

 private:
  // Call it only after the queue has been waited for, since it reads the actor without a message.
  void updateInfo();
};

// Each accepted bind is made twice, on this object with the agents and on the wrapped set with the
// wrapped objects. The two must stay in step, so a new bind function needs both calls.
class DescriptorSetAgent final : public Agent<DescriptorSet> {
 public:
  explicit DescriptorSetAgent(DescriptorSet* actor);
  ~DescriptorSetAgent() override;

  void update() override;
  void forceUpdate() override;
  void bindBuffer(uint32_t binding, Buffer* buffer, uint32_t index, AccessFlags flags) override;
  void bindSampler(uint32_t binding, Sampler* sampler, uint32_t index) override;
  void bindTexture(uint32_t binding, Texture* texture, uint32_t index, AccessFlags flags) override;
  using DescriptorSet::bindBuffer;
  using DescriptorSet::bindSampler;
  using DescriptorSet::bindTexture;

 protected:
  void doInit(const DescriptorSetInfo& info) override;
  void doDestroy() override;
};

class DescriptorSetLayoutAgent final : public Agent<DescriptorSetLayout> {
 public:
  explicit DescriptorSetLayoutAgent(DescriptorSetLayout* actor) : Agent(actor) {}
  ~DescriptorSetLayoutAgent() override;

 protected:
  void doInit(const DescriptorSetLayoutInfo& info) override;
  void doDestroy() override;
};

// Its render pass, colour and depth-stencil textures are all agents and are swapped for their
// wrapped objects before posting.
class FramebufferAgent final : public Agent<Framebuffer> {
 public:
  explicit FramebufferAgent(Framebuffer* actor) : Agent(actor) {}
  ~FramebufferAgent() override;

 protected:
  void doInit(const FramebufferInfo& info) override;
  void doDestroy() override;
};

class InputAssemblerAgent final : public Agent<InputAssembler> {
 public:
  explicit InputAssemblerAgent(InputAssembler* actor) : Agent(actor) {}
  ~InputAssemblerAgent() override;

 protected:
  void doInit(const InputAssemblerInfo& info) override;
  void doDestroy() override;
};

// The set layouts are translated in order, so set numbers are the same on both sides.
class PipelineLayoutAgent final : public Agent<PipelineLayout> {
 public:
  explicit PipelineLayoutAgent(PipelineLayout* actor) : Agent(actor) {}
  ~PipelineLayoutAgent() override;

 protected:
  void doInit(const PipelineLayoutInfo& info) override;
  void doDestroy() override;
};

class PipelineStateAgent final : public Agent<PipelineState> {
 public:
  explicit PipelineStateAgent(PipelineState* actor) : Agent(actor) {}
  ~PipelineStateAgent() override;

 protected:
  void doInit(const PipelineStateInfo& info) override;
  void doDestroy() override;
};

class QueryPoolAgent final : public Agent<QueryPool> {
 public:
  explicit QueryPoolAgent(QueryPool* actor);
  ~QueryPoolAgent() override;

 protected:
  friend class DeviceAgent;
  void doInit(const QueryPoolInfo& info) override;
  void doDestroy() override;
};

// Detach it with clearActor() when the wrapped queue belongs to the device, or the destructor will
// post its deletion.
class QueueAgent final : public Agent<Queue> {
 public:
  explicit QueueAgent(Queue* actor) : Agent(actor) {}
  ~QueueAgent() override;

  // The array is copied during the call, but the command buffers behind it must live until the
  // message has run. A null array or a count of 0 posts nothing.
  void submit(CommandBuffer* const* cmdBuffs, uint32_t count) override;
  using Queue::submit;

 protected:
  friend class DeviceAgent;
  void doInit(const QueueInfo& info) override;
  void doDestroy() override;
};

class RenderPassAgent final : public Agent<RenderPass> {
 public:
  explicit RenderPassAgent(RenderPass* actor) : Agent(actor) {}
  ~RenderPassAgent() override;

 protected:
  void doInit(const RenderPassInfo& info) override;
  void doDestroy() override;
};

class ShaderAgent final : public Agent<Shader> {
 public:
  explicit ShaderAgent(Shader* actor) : Agent(actor) {}
  ~ShaderAgent() override;

 protected:
  void doInit(const ShaderInfo& info) override;
  void doDestroy() override;
};

}  // namespace gfx
}  // namespace qn
