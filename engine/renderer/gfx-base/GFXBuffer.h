#pragma once
#include <memory>

#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class Buffer : public GFXObject, public RefCounted {
 public:
  Buffer();
  ~Buffer() override;

  static uint32_t computeHash(const BufferInfo& info) { return hashOf(info); }

  void initialize(const BufferInfo& info);
  void initialize(const BufferViewInfo& info);
  void resize(uint32_t size);
  void destroy();

  // Copies into the host-side staging copy; refuses a range past the end (checked in 64 bits) and a buffer
  // without a staging copy.
  bool write(const uint8_t* data, uint32_t offset, uint32_t size);
  // Hands the staging copy to the device; nothing without one.
  void flush() {
    if (const uint8_t* staging = currentStagingArea()) flush(staging);
  }

  virtual void update(const void* buffer, uint32_t size) = 0;
  void update(const void* buffer) { update(buffer, _size); }
  virtual void flush(const uint8_t* buffer) { update(buffer, _size); }
  virtual uint8_t* currentStagingArea() { return _data.get(); }

  BufferUsage getUsage() const { return _usage; }
  MemoryUsage getMemUsage() const { return _memUsage; }
  uint32_t getStride() const { return _stride; }
  uint32_t getCount() const { return _count; }
  uint32_t getSize() const { return _size; }
  uint32_t getOffset() const { return _offset; }
  BufferFlags getFlags() const { return _flags; }
  bool isBufferView() const { return _isBufferView; }

  // For update implementations: false (with an error line) when size bytes do not fit the buffer.
  bool checkUpdateSize(uint32_t size) const;

 protected:
  virtual void doInit(const BufferInfo& info) = 0;
  virtual void doInit(const BufferViewInfo& info) = 0;
  virtual void doResize(uint32_t size, uint32_t count) = 0;
  virtual void doDestroy() = 0;

  BufferUsage _usage{BufferUsageBit::NONE};
  MemoryUsage _memUsage{MemoryUsageBit::NONE};
  uint32_t _stride{0};
  uint32_t _count{0};
  uint32_t _size{0};
  uint32_t _offset{0};
  BufferFlags _flags{BufferFlagBit::NONE};
  bool _isBufferView{false};
  std::unique_ptr<uint8_t[]> _data;
};

}  // namespace gfx
}  // namespace qn
