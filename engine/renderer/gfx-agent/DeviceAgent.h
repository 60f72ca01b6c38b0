/*
 * Declares a device whose calls take one of two routes. Calls that must keep their place among the
 * frame's commands are overridden to go through the main message queue, while simple queries and
 * cached-object lookups go straight to the back end on the calling thread. Command buffers have
 * queues of their own and are registered here so that a change of threading mode reaches them too.
 */
#pragma once
// The device agent: wraps the back-end device, owns the main message queue and the device thread that
// consumes it, creates agents around every object, and keeps the main thread at most one frame ahead.
#include <unordered_set>

#include "base/threading/Semaphore.h"
#include "renderer/gfx-agent/GFXAgent.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {

class MessageQueue;

namespace gfx {

class CommandBufferAgent;

class DeviceAgent final : public Agent<Device> {
 public:
  // Null until an agent has been constructed and again after it is destroyed.
  static DeviceAgent* getInstance() { return instance; }

  // Takes ownership of the wrapped device.
  explicit DeviceAgent(Device* device);
  ~DeviceAgent() override;

  using Device::acquire;
  using Device::createBuffer;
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
  using Device::flushCommands;

  void frameSync() override;
  void acquire(Swapchain* const* swapchains, uint32_t count) override;
  void present() override;
  void flushCommands(CommandBuffer* const* cmdBuffs, uint32_t count) override;
  // The getters forwarded inline skip the queue, so their answers do not cover commands still
  // waiting in it.
  MemoryStatus getMemoryStatus() const override { return _actor->getMemoryStatus(); }
  uint32_t getNumDrawCalls() const override { return _actor->getNumDrawCalls(); }
  uint32_t getNumInstances() const override { return _actor->getNumInstances(); }
  uint32_t getNumTris() const override { return _actor->getNumTris(); }
  void withholdDraws(uint32_t count) override;
  // Samplers and barriers come back as the back end's own objects, with no agent around them,
  // unlike the results of the create calls.
  Sampler* getSampler(const SamplerInfo& info) override { return _actor->getSampler(info); }
  GeneralBarrier* getGeneralBarrier(const GeneralBarrierInfo& info) override {
    return _actor->getGeneralBarrier(info);
  }
  TextureBarrier* getTextureBarrier(const TextureBarrierInfo& info) override {
    return _actor->getTextureBarrier(info);
  }
  BufferBarrier* getBufferBarrier(const BufferBarrierInfo& info) override { return _actor->getBufferBarrier(info); }
  void copyBuffersToTexture(const uint8_t* const* buffers, Texture* dst, const BufferTextureCopy* regions,
                            uint32_t count) override;
  void copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* regions,
                            uint32_t count) override;
  void getQueryPoolResults(QueryPool* queryPool) override;
  void enableAutoBarrier(bool en) override;
  SampleCount getMaxSampleCount(Format format, TextureUsage usage, TextureFlags flags) const override {
    return _actor->getMaxSampleCount(format, usage, flags);
  }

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

  // Switches between threaded operation (device thread consuming the main queue) and direct operation.
  void setMultithreaded(bool multithreaded);
  bool isMultithreaded() const { return _multithreaded; }

  // Null before doInit has succeeded and after doDestroy.
  MessageQueue* getMessageQueue() const { return _mainMessageQueue; }
  // Which half of double-buffered staging memory belongs to the frame being recorded (0 or 1).
  uint32_t getCurrentIndex() const { return _currentIndex; }

  // Keeps a plain pointer that setMultithreaded dereferences, so a command buffer must be
  // unregistered before it is freed. Registering one twice has no further effect.
  void registerCommandBuffer(CommandBufferAgent* cmdBuff) { _cmdBuffRefs.insert(cmdBuff); }
  void unregisterCommandBuffer(CommandBufferAgent* cmdBuff) { _cmdBuffRefs.erase(cmdBuff); }

 protected:
  bool doInit(const DeviceInfo& info) override;
  void doDestroy() override;
  void announceCachedObjectsDeleted() override { _actor->announceCachedObjectsDeleted(); }

 private:
  static DeviceAgent* instance;

  // Starts false so that the switch at the end of doInit takes effect. It also decides whether
  // flushCommands has anything to do.
  bool _multithreaded{false};
  bool _presentedSinceFrameSync{false};  // a present since the last frameSync (main thread)
  // Owned here: made in doInit and deleted in doDestroy, after the device thread has ended.
  MessageQueue* _mainMessageQueue{nullptr};
  // Flipped by each present as 1 - index, so it alternates between 0 and 1. A frame that is never
  // presented leaves it alone.
  uint32_t _currentIndex{0};
  // Signalled by the device thread after each present and waited on by the presenting thread. The
  // initial count of 1 is the one frame of lead: with 0, every present would wait for its own
  // frame to finish.
  Semaphore _frameBoundarySemaphore{1};
  // Not owned. Used to pass a mode change on to each command buffer's queue.
  std::unordered_set<CommandBufferAgent*> _cmdBuffRefs;
};

}  // namespace gfx
}  // namespace qn
