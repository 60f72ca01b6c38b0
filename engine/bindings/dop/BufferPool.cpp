#include "bindings/dop/BufferPool.h"

#include "bindings/jswrapper/v8/Object.h"

namespace se {

BufferPool::BufferPool(uint32_t type, uint32_t entryBits, uint32_t bytesPerEntry)
    : _allocator(type),
      _entryBits(entryBits),
      _bytesPerEntry(bytesPerEntry),
      // A shift of 32 or more is undefined; such a chunk cannot exist anyway.
      _bytesPerChunk(entryBits < 32 ? bytesPerEntry << entryBits : 0),
      _type(type) {}

Object* BufferPool::allocateNewChunk() {
  Object* buffer = _allocator.alloc(static_cast<uint32_t>(_chunks.size()), _bytesPerChunk);
  if (buffer == nullptr) return nullptr;
  uint8_t* data = nullptr;
  buffer->getArrayBufferData(&data, nullptr);
  _chunks.push_back(data);
  return buffer;
}

}  // namespace se
