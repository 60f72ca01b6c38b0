#pragma once
// Metal buffer. A host-visible buffer is a ring of three equal slices, one per frame slot, so the CPU writes
// the slice of the frame being recorded while the GPU may still read the other two. A device-only buffer
// lives in private memory and is filled through the command buffer's staging copy. Indirect buffers keep
// their draws in the platform's indirect-argument layouts, or as plain draw records without indirect drawing.
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/gfx-base/GFXBuffer.h"

class MTLBuffer;

namespace qn {
namespace gfx {

// Shared by a buffer and its views; the platform buffer is released (through the garbage-collection pool)
// when the last of them lets the record go.
struct QNMTLGPUBuffer {
  QNMTLGPUBuffer() = default;
  ~QNMTLGPUBuffer();
  QNMTLGPUBuffer(const QNMTLGPUBuffer&) = delete;
  QNMTLGPUBuffer& operator=(const QNMTLGPUBuffer&) = delete;

  uint32_t stride{0};
  uint32_t count{0};
  uint32_t size{0};  // the slice size for host-visible buffers
  MTLBuffer* mtlBuffer{nullptr};  // retained
  uint8_t lastUpdateFrame{0};
};

struct QNMTLIndexedIndirectArguments {
  uint32_t indexCount{0};
  uint32_t instanceCount{0};
  uint32_t indexStart{0};
  int32_t baseVertex{0};
  uint32_t baseInstance{0};
};
static_assert(sizeof(QNMTLIndexedIndirectArguments) == 20, "platform layout of indexed indirect draws");

struct QNMTLIndirectArguments {
  uint32_t vertexCount{0};
  uint32_t instanceCount{0};
  uint32_t vertexStart{0};
  uint32_t baseInstance{0};
};
static_assert(sizeof(QNMTLIndirectArguments) == 16, "platform layout of indirect draws");

class QNMTLBuffer final : public Buffer {
 public:
  QNMTLBuffer();
  ~QNMTLBuffer() override;

  using Buffer::update;
  void update(const void* buffer, uint32_t size) override;

  MTLBuffer* mtlBuffer() const;
  // Byte offset at which the GPU reads: the last written slice for host-visible buffers, plus a view's offset.
  uint32_t currentOffset() const;
  uint32_t getIndexType() const { return _indexType; }
  uint32_t getResourceOptions() const { return _resourceOptions; }
  bool isDrawIndirectByIndex() const { return _isDrawIndirectByIndex; }
  const std::vector<QNMTLIndexedIndirectArguments>& getIndexedIndirectArguments() const { return _indexedArgs; }
  const std::vector<QNMTLIndirectArguments>& getIndirectArguments() const { return _args; }
  const std::vector<DrawInfo>& getDrawInfos() const { return _drawInfos; }
  const QNMTLGPUBuffer* gpuBuffer() const { return _gpuBuffer.get(); }
  // The buffer a view shows (held for the view's life); null for other buffers.
  QNMTLBuffer* sourceBuffer() const { return _source.get(); }

 protected:
  void doInit(const BufferInfo& info) override;
  void doInit(const BufferViewInfo& info) override;
  void doResize(uint32_t size, uint32_t count) override;
  void doDestroy() override;

 private:
  bool createMTLBuffer(uint32_t size, MemoryUsage memUsage);
  void updateIndirect(const uint8_t* data, uint32_t size);
  void uploadBuffer(const void* data, uint32_t size);

  uint32_t _indexType{0};
  uint32_t _resourceOptions{32};
  bool _indirectDrawSupported{false};
  uint32_t _viewOffset{0};
  bool _isDrawIndirectByIndex{false};
  std::vector<QNMTLIndexedIndirectArguments> _indexedArgs;
  std::vector<QNMTLIndirectArguments> _args;
  std::vector<DrawInfo> _drawInfos;
  std::shared_ptr<QNMTLGPUBuffer> _gpuBuffer;
  IntrusivePtr<QNMTLBuffer> _source;
};

}  // namespace gfx
}  // namespace qn
