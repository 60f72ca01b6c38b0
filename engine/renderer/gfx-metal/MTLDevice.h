#pragma once
// The Metal device: opens the platform device, derives capabilities and format features from the GPU's
// feature set, creates every Metal object, and paces frames: at most three frames are recorded or executed at
// once, each frame slot with its own staging memory and its own queue of deferred releases.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-metal/QNMTLPools.h"

class MTLDevice;

namespace qn {
namespace gfx {

class QNMTLSwapchain;

class QNMTLDevice final : public Device {
 public:
  static QNMTLDevice* getInstance() { return instance; }

  QNMTLDevice();
  ~QNMTLDevice() override;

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

  void frameSync() override;
  void acquire(Swapchain* const* swapchains, uint32_t count) override;
  void present() override;
  void copyBuffersToTexture(const uint8_t* const* buffers, Texture* dst, const BufferTextureCopy* regions,
                            uint32_t count) override;
  void copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* regions,
                            uint32_t count) override;
  void getQueryPoolResults(QueryPool* queryPool) override;
  SampleCount getMaxSampleCount(Format format, TextureUsage usage, TextureFlags flags) const override;
  // The device thread writes the frame counters (at each present) and the memory totals, while the device
  // agent forwards a read on the calling thread: both go through _statsMutex.
  MemoryStatus getMemoryStatus() const override;
  uint32_t getNumDrawCalls() const override;
  uint32_t getNumInstances() const override;
  uint32_t getNumTris() const override;
  // Counted by the host device among its draws not executed.
  void withholdDraws(uint32_t count) override;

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
  Sampler* createSampler(const SamplerInfo& info) override;

  MTLDevice* getMTLDevice() const { return _mtlDevice; }
  uint64_t getMTLFeatureSet() const { return _mtlFeatureSet; }
  uint32_t getGPUFamily() const { return _gpuFamily; }
  uint32_t getMaxBufferBindingIndex() const { return _maxBufferBindingIndex; }
  bool isIndirectDrawSupported() const { return _indirectDrawSupported; }
  bool isSamplerCompareFunctionSupported() const { return _samplerCompareFunctionSupported; }
  uint32_t currentFrameIndex() const { return _currentFrameIndex.load(std::memory_order_acquire); }
  QNMTLStagingBufferPool* gpuStagingBufferPool() const { return _stagingBufferPools[currentFrameIndex()]; }
  QNMTLStagingBufferPool* gpuStagingBufferPool(uint32_t slot) const {
    return slot < QN_MTL_MAX_FRAMES_IN_FLIGHT ? _stagingBufferPools[slot] : nullptr;
  }

  // Swapchains add and remove themselves.
  void registerSwapchain(QNMTLSwapchain* swapchain);
  void unregisterSwapchain(QNMTLSwapchain* swapchain);
  const std::vector<QNMTLSwapchain*>& getMetalSwapchains() const { return _metalSwapchains; }

  // Memory totals kept by buffers and textures.
  void changeBufferMemory(int64_t delta);
  void changeTextureMemory(int64_t delta);

  // Bound for waits on the platform (drawables are bounded by the layer): query results. A wait that runs
  // out logs and leaves the previous results in place, so a missing completion cannot hang the device thread.
  static void setQueryWaitTimeoutMs(uint32_t ms) { queryWaitTimeoutMs = ms; }
  static uint32_t getQueryWaitTimeoutMs() { return queryWaitTimeoutMs; }

 protected:
  bool doInit(const DeviceInfo& info) override;
  void doDestroy() override;

 private:
  void initFormatFeatures(uint32_t gpuFamily);
  // Recycles the slot's staging memory and deferred releases up to the marks taken when its frame was
  // presented (later uploads and releases belong to the slot's next frame), then gives a frame unit back.
  void onPresentCompleted(uint32_t slot, uint64_t stagingMark = ~0ULL, uint64_t releaseMark = ~0ULL);

  // Presents still to complete on the host GPU thread. Their completion handlers hold this, not the device:
  // destroy waits for them and then detaches the device, so a late handler finds nothing to touch.
  struct PresentsInFlight {
    std::mutex mutex;
    std::condition_variable done;
    QNMTLDevice* device{nullptr};
    uint32_t count{0};
  };
  void waitForPresentsInFlight();

  static QNMTLDevice* instance;
  static uint32_t queryWaitTimeoutMs;

  MTLDevice* _mtlDevice{nullptr};  // retained
  uint64_t _mtlFeatureSet{0};
  uint32_t _gpuFamily{0};
  uint32_t _maxBufferBindingIndex{0};
  bool _indirectDrawSupported{false};
  bool _samplerCompareFunctionSupported{false};
  QNMTLStagingBufferPool* _stagingBufferPools[QN_MTL_MAX_FRAMES_IN_FLIGHT]{nullptr, nullptr, nullptr};
  std::atomic<uint32_t> _currentFrameIndex{0};
  std::vector<QNMTLSwapchain*> _metalSwapchains;
  std::shared_ptr<PresentsInFlight> _presentsInFlight{std::make_shared<PresentsInFlight>()};
  mutable std::mutex _statsMutex;  // guards the base's _numDrawCalls, _numInstances, _numTris, _memoryStatus
};

// Installs the Metal device as the GPU back end of DeviceManager. The engine calls it once at start-up,
// before the first DeviceManager::create.
void registerMetalDevice();

}  // namespace gfx
}  // namespace qn
