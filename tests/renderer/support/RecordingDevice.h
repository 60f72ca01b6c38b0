#pragma once
// A graphics back end for tests: it draws nothing but keeps what it was given. Buffers keep the bytes of
// their updates, textures the bytes of their uploads (read-backs return them), and every call on a
// command buffer, queue, swapchain and the device is appended to one log as a line of text, for example
//   cb1.bindDescriptorSet(0, ds1, offsets=[16,32])
// Objects are named after their kind and a per-device counter in creation order (buf1, tex2, cb1 ...),
// so logs of two runs of the same calls compare equal. Samplers are named by their packed key.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace test {

class CallLog {
 public:
  struct Entry {
    std::string text;
    std::thread::id thread;
  };

  void add(std::string text);
  std::vector<std::string> lines() const;
  std::vector<Entry> entries() const;
  // Lines that start with the prefix (an object label such as "cb1." or a call such as "cb1.draw").
  std::vector<std::string> linesStartingWith(const std::string& prefix) const;
  // Position of the first line equal to text (or -1).
  int indexOf(const std::string& text) const;
  size_t size() const;
  void clear();

  // What each pipelineBarrier call received beside its line: one entry per barrier object handed over, the
  // general barrier first ("general" as its resource), then the buffers', then the textures', with the
  // object's info. clear() drops them with the lines.
  struct Barrier {
    size_t line{0};        // position of the call's line in lines()
    std::string resource;  // the label of the buffer or texture it orders
    bool hasObject{false};  // false when the call gave a null barrier for the resource
    gfx::BarrierType type{gfx::BarrierType::FULL};
    gfx::AccessFlags prevAccesses{gfx::AccessFlagBit::NONE};
    gfx::AccessFlags nextAccesses{gfx::AccessFlagBit::NONE};
    gfx::ResourceRange range;  // textures
    uint32_t offset{0};   // buffers
    uint32_t size{0};
  };
  // Adds the call's line and its barriers (their line set to the new line's position) at once.
  void add(std::string text, std::vector<Barrier> barriers);
  std::vector<Barrier> barriers() const;

  // What the device made: the descriptions of initialised buffers, textures and texture views in creation
  // order, and how many of each are still alive (not yet deleted). clear() keeps them.
  struct Created {
    std::vector<gfx::BufferInfo> buffers;
    std::vector<gfx::TextureInfo> textures;
    std::vector<gfx::TextureViewInfo> views;
    int liveBuffers{0};
    int liveTextures{0};
    int liveViews{0};
  };
  Created created() const;
  void noteCreated(const gfx::BufferInfo& info);
  void noteCreated(const gfx::TextureInfo& info);
  void noteCreated(const gfx::TextureViewInfo& info);
  // kind: 1 buffer, 2 texture, 3 texture view.
  void noteDeleted(int kind);

 private:
  mutable std::mutex _mutex;
  std::vector<Entry> _entries;
  std::vector<Barrier> _barriers;
  Created _created;
};

// Every recording object carries its label and the shared log.
class Recorded {
 public:
  Recorded(std::shared_ptr<CallLog> log, std::string label) : _log(std::move(log)), _label(std::move(label)) {}
  virtual ~Recorded() = default;
  const std::string& label() const { return _label; }
  void record(const std::string& call) const { _log->add(_label + "." + call); }

 protected:
  std::shared_ptr<CallLog> _log;
  std::string _label;
};

// "null", a recording object's label, or "sampler(0x...)" for cached samplers.
std::string labelOf(const gfx::GFXObject* object);

class RecordingBuffer final : public gfx::Buffer, public Recorded {
 public:
  RecordingBuffer(std::shared_ptr<CallLog> log, std::string label);
  ~RecordingBuffer() override;
  void update(const void* buffer, uint32_t size) override;
  // The bytes as last updated (size bytes; a view shows its range of the source buffer).
  std::vector<uint8_t> bytes() const;
  uint32_t updateCount() const { return _updateCount; }

 protected:
  void doInit(const gfx::BufferInfo& info) override;
  void doInit(const gfx::BufferViewInfo& info) override;
  void doResize(uint32_t size, uint32_t count) override;
  void doDestroy() override;

 private:
  std::vector<uint8_t> _contents;
  RecordingBuffer* _source{nullptr};
  uint32_t _updateCount{0};
  bool _counted{false};
};

class RecordingTexture final : public gfx::Texture, public Recorded {
 public:
  RecordingTexture(std::shared_ptr<CallLog> log, std::string label);
  ~RecordingTexture() override;

  // Packed image of (level, layer): rows of blocks without gaps, formatSize(w, h, d) bytes.
  std::vector<uint8_t>& image(uint32_t level, uint32_t layer);
  void writeRegion(const uint8_t* src, const gfx::BufferTextureCopy& region, uint32_t layer);
  void readRegion(uint8_t* dst, const gfx::BufferTextureCopy& region, uint32_t layer);
  // Makes later resizes fail the way a back end does when it cannot allocate the new size.
  void refuseResizes(bool refuse) { _refuseResizes = refuse; }

 protected:
  void doInit(const gfx::TextureInfo& info) override;
  void doInit(const gfx::TextureViewInfo& info) override;
  void doDestroy() override;
  bool doResize(uint32_t width, uint32_t height, uint32_t size) override;
  void doInit(const gfx::SwapchainTextureInfo& info) override;

 private:
  RecordingTexture* storage();
  std::vector<std::vector<uint8_t>> _images;  // index level * layers + layer
  bool _refuseResizes{false};
  int _countedKind{0};
};

// The recording object behind a device object, looking through an agent when the device is wrapped in the
// device agent (null when the object is neither).
RecordingBuffer* asRecording(gfx::Buffer* buffer);
RecordingTexture* asRecording(gfx::Texture* texture);

class RecordingDevice final : public gfx::Device {
 public:
  RecordingDevice();
  ~RecordingDevice() override;

  using gfx::Device::acquire;
  using gfx::Device::createBuffer;
  using gfx::Device::createCommandBuffer;
  using gfx::Device::createDescriptorSet;
  using gfx::Device::createDescriptorSetLayout;
  using gfx::Device::createFramebuffer;
  using gfx::Device::createInputAssembler;
  using gfx::Device::createPipelineLayout;
  using gfx::Device::createPipelineState;
  using gfx::Device::createQueryPool;
  using gfx::Device::createQueue;
  using gfx::Device::createRenderPass;
  using gfx::Device::createShader;
  using gfx::Device::createSwapchain;
  using gfx::Device::createTexture;
  using gfx::Device::flushCommands;

  const std::shared_ptr<CallLog>& log() const { return _log; }
  // Capabilities the device reports after initialisation (set before initialize()).
  gfx::DeviceCaps& capsToReport() { return _reportedCaps; }
  // Changes what the device reports a format can do (after initialisation).
  void setFormatFeatures(gfx::Format format, gfx::FormatFeature features) {
    _formatFeatures[toNumber(format)] = features;
  }
  // Changes whether the device reports a feature (after initialisation).
  void setFeature(gfx::Feature feature, bool supported) { _features[toNumber(feature)] = supported; }
  // Makes the next doInit fail.
  void failInit(bool fail) { _failInit = fail; }
  // Frames presented so far (written by whichever thread runs the device).
  uint32_t presentCount() const { return _presents.load(); }
  // Threads that ran calls on this device, for checking where work happened.
  std::thread::id lastThread() const;

  void frameSync() override;
  void acquire(gfx::Swapchain* const* swapchains, uint32_t count) override;
  void present() override;
  void flushCommands(gfx::CommandBuffer* const* cmdBuffs, uint32_t count) override;
  void copyBuffersToTexture(const uint8_t* const* buffers, gfx::Texture* dst, const gfx::BufferTextureCopy* regions,
                            uint32_t count) override;
  void copyTextureToBuffers(gfx::Texture* src, uint8_t* const* buffers, const gfx::BufferTextureCopy* regions,
                            uint32_t count) override;
  void getQueryPoolResults(gfx::QueryPool* queryPool) override;
  void enableAutoBarrier(bool en) override;
  void makeCurrent(bool current) override;

  gfx::CommandBuffer* createCommandBuffer(const gfx::CommandBufferInfo& info, bool hasAgent) override;
  gfx::Queue* createQueue() override;
  gfx::QueryPool* createQueryPool() override;
  gfx::Swapchain* createSwapchain() override;
  gfx::Buffer* createBuffer() override;
  gfx::Texture* createTexture() override;
  gfx::Shader* createShader() override;
  gfx::InputAssembler* createInputAssembler() override;
  gfx::RenderPass* createRenderPass() override;
  gfx::Framebuffer* createFramebuffer() override;
  gfx::DescriptorSet* createDescriptorSet() override;
  gfx::DescriptorSetLayout* createDescriptorSetLayout() override;
  gfx::PipelineLayout* createPipelineLayout() override;
  gfx::PipelineState* createPipelineState() override;

  std::string nextLabel(const char* kind);

 protected:
  bool doInit(const gfx::DeviceInfo& info) override;
  void doDestroy() override;

 private:
  std::shared_ptr<CallLog> _log;
  gfx::DeviceCaps _reportedCaps;
  bool _failInit{false};
  std::atomic<uint32_t> _presents{0};
  std::mutex _counterMutex;
  std::vector<std::pair<std::string, uint32_t>> _counters;
};

}  // namespace test
}  // namespace qn
