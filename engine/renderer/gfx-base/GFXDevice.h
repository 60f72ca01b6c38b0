#pragma once
// The abstract graphics device: creates every other graphics object, paces frames and answers what the
// hardware can do. Back ends and the device agent derive from it.
#include <array>
#include <unordered_map>

#include "renderer/gfx-base/GFXBarrier.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXObject.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXQueryPool.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {
namespace gfx {

class Device : public RefCounted {
 public:
  static Device* getInstance() { return instance; }

  ~Device() override;

  bool initialize(const DeviceInfo& info);
  void destroy();

  virtual void frameSync() = 0;
  virtual void acquire(Swapchain* const* swapchains, uint32_t count) = 0;
  virtual void present() = 0;
  virtual void flushCommands(CommandBuffer* const* /*cmdBuffs*/, uint32_t /*count*/) {}
  virtual MemoryStatus getMemoryStatus() const { return _memoryStatus; }
  virtual uint32_t getNumDrawCalls() const { return _numDrawCalls; }
  virtual uint32_t getNumInstances() const { return _numInstances; }
  virtual uint32_t getNumTris() const { return _numTris; }
  // Draws the engine did not issue because what they read never reached the device (a 2D buffer whose
  // upload was refused): work a frame asked for and did not get, which a back end that counts its draws
  // counts among those not executed. Nothing by default.
  virtual void withholdDraws(uint32_t /*count*/) {}
  virtual Sampler* getSampler(const SamplerInfo& info);
  virtual GeneralBarrier* getGeneralBarrier(const GeneralBarrierInfo& info);
  virtual TextureBarrier* getTextureBarrier(const TextureBarrierInfo& info);
  virtual BufferBarrier* getBufferBarrier(const BufferBarrierInfo& info);
  virtual void copyBuffersToTexture(const uint8_t* const* buffers, Texture* dst, const BufferTextureCopy* regions,
                                    uint32_t count) = 0;
  virtual void copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* region,
                                    uint32_t count) = 0;
  virtual void getQueryPoolResults(QueryPool* queryPool) = 0;
  virtual void enableAutoBarrier(bool en) { _options.enableBarrierDeduce = en; }
  virtual SampleCount getMaxSampleCount(Format /*format*/, TextureUsage /*usage*/, TextureFlags /*flags*/) const {
    return SampleCount::X1;
  }

  // Creation wrappers: the back end constructs, the base initialises. The caller owns the result.
  CommandBuffer* createCommandBuffer(const CommandBufferInfo& info);
  Queue* createQueue(const QueueInfo& info);
  QueryPool* createQueryPool(const QueryPoolInfo& info);
  Swapchain* createSwapchain(const SwapchainInfo& info);
  Buffer* createBuffer(const BufferInfo& info);
  Buffer* createBuffer(const BufferViewInfo& info);
  Texture* createTexture(const TextureInfo& info);
  Texture* createTexture(const TextureViewInfo& info);
  Texture* createTexture(const SwapchainTextureInfo& info);
  Shader* createShader(const ShaderInfo& info);
  InputAssembler* createInputAssembler(const InputAssemblerInfo& info);
  RenderPass* createRenderPass(const RenderPassInfo& info);
  Framebuffer* createFramebuffer(const FramebufferInfo& info);
  DescriptorSet* createDescriptorSet(const DescriptorSetInfo& info);
  DescriptorSetLayout* createDescriptorSetLayout(const DescriptorSetLayoutInfo& info);
  PipelineLayout* createPipelineLayout(const PipelineLayoutInfo& info);
  PipelineState* createPipelineState(const PipelineStateInfo& info);

  void acquire(const std::vector<Swapchain*>& swapchains) {
    acquire(swapchains.data(), static_cast<uint32_t>(swapchains.size()));
  }
  void flushCommands(const std::vector<CommandBuffer*>& cmdBuffs) {
    flushCommands(cmdBuffs.data(), static_cast<uint32_t>(cmdBuffs.size()));
  }

  bool hasFeature(Feature feature) const {
    auto i = toNumber(feature);
    return i < FEATURE_COUNT && _features[i];
  }
  FormatFeature getFormatFeatures(Format format) const {
    auto i = toNumber(format);
    return i < FORMAT_COUNT ? _formatFeatures[i] : FormatFeatureBit::NONE;
  }
  const DeviceCaps& getCapabilities() const { return _caps; }
  API getGfxAPI() const { return _api; }
  const std::string& getDeviceName() const { return _deviceName; }
  const std::string& getRenderer() const { return _renderer; }
  const std::string& getVendor() const { return _vendor; }
  const std::string& getVersion() const { return _version; }
  Queue* getQueue() const { return _queue; }
  QueryPool* getQueryPool() const { return _queryPool; }
  CommandBuffer* getCommandBuffer() const { return _cmdBuff; }
  const std::vector<Swapchain*>& getSwapchains() const { return _swapchains; }
  const BindingMappingInfo& getBindingMappingInfo() const { return _bindingMappingInfo; }
  const DeviceOptions& getOptions() const { return _options; }
  bool isMultithreadedCommandRecording() const { return _multithreadedCommandRecording; }

  // The device agent hands the device to the device thread and back; nothing to move here.
  virtual void makeCurrent(bool /*current*/) {}

 protected:
  friend class DeviceAgent;
  friend class DeviceManager;

  Device();

  virtual bool doInit(const DeviceInfo& info) = 0;
  virtual void doDestroy() = 0;
  // Announces the cached samplers and barriers before destroy deletes them, on the destroying thread (the
  // agent announces its back end's, which the back end deletes later on the device thread).
  virtual void announceCachedObjectsDeleted();

 public:
  // Back-end create operations: construct, do not initialise. Null when allocation fails.
  virtual CommandBuffer* createCommandBuffer(const CommandBufferInfo& info, bool hasAgent) = 0;
  // Back ends' init: the main graphics queue, the main occlusion query pool (32767 queries, waiting for
  // results) and the main primary command buffer on that queue. True when all three exist.
  bool createMainObjects();
  virtual Queue* createQueue() = 0;
  virtual QueryPool* createQueryPool() = 0;
  virtual Swapchain* createSwapchain() = 0;
  virtual Buffer* createBuffer() = 0;
  virtual Texture* createTexture() = 0;
  virtual Shader* createShader() = 0;
  virtual InputAssembler* createInputAssembler() = 0;
  virtual RenderPass* createRenderPass() = 0;
  virtual Framebuffer* createFramebuffer() = 0;
  virtual DescriptorSet* createDescriptorSet() = 0;
  virtual DescriptorSetLayout* createDescriptorSetLayout() = 0;
  virtual PipelineLayout* createPipelineLayout() = 0;
  virtual PipelineState* createPipelineState() = 0;
  virtual Sampler* createSampler(const SamplerInfo& info);
  virtual GeneralBarrier* createGeneralBarrier(const GeneralBarrierInfo& info);
  virtual TextureBarrier* createTextureBarrier(const TextureBarrierInfo& info);
  virtual BufferBarrier* createBufferBarrier(const BufferBarrierInfo& info);

 protected:
  std::string _deviceName;
  std::string _renderer;
  std::string _vendor;
  std::string _version;
  API _api{API::UNKNOWN};
  DeviceCaps _caps;
  BindingMappingInfo _bindingMappingInfo;
  DeviceOptions _options;
  bool _multithreadedCommandRecording{true};
  std::array<bool, FEATURE_COUNT> _features{};
  std::array<FormatFeature, FORMAT_COUNT> _formatFeatures{};
  Queue* _queue{nullptr};
  QueryPool* _queryPool{nullptr};
  CommandBuffer* _cmdBuff{nullptr};
  uint32_t _numDrawCalls{0};
  uint32_t _numInstances{0};
  uint32_t _numTris{0};
  MemoryStatus _memoryStatus;

  template <typename Info, typename Object>
  using Cache = std::unordered_map<Info, Object*, Hasher<Info>>;
  Cache<SamplerInfo, Sampler> _samplers;
  Cache<GeneralBarrierInfo, GeneralBarrier> _generalBarriers;
  Cache<TextureBarrierInfo, TextureBarrier> _textureBarriers;
  Cache<BufferBarrierInfo, BufferBarrier> _bufferBarriers;
  std::vector<Swapchain*> _swapchains;
  friend class Swapchain;
  void forgetSwapchain(Swapchain* swapchain);

 private:
  static Device* instance;
};

// Textures and a buffer that the render-graph pipeline binds where nobody supplied one.
class FallbackResources {
 public:
  explicit FallbackResources(Device* device);
  ~FallbackResources();

  Texture* getTexture(TextureType type) const;
  Buffer* getBuffer() const { return _buffer; }

 private:
  IntrusivePtr<Texture> _texture2D;
  IntrusivePtr<Texture> _texture2DArray;
  IntrusivePtr<Texture> _textureCube;
  IntrusivePtr<Texture> _texture3D;
  IntrusivePtr<Buffer> _buffer;
};

}  // namespace gfx
}  // namespace qn
