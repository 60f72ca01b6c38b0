#pragma once
// se::BufferPool: a growing list of equally sized zero-filled chunks, each one array buffer.
#include <cstdint>
#include <vector>

#include "bindings/dop/BufferAllocator.h"

namespace se {

class BufferPool final {
 public:
  BufferPool(uint32_t type, uint32_t entryBits, uint32_t bytesPerEntry);
  ~BufferPool() = default;
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  Object* allocateNewChunk();
  uint32_t getBytesPerChunk() const { return _bytesPerChunk; }
  uint32_t getEntryBits() const { return _entryBits; }
  uint32_t getBytesPerEntry() const { return _bytesPerEntry; }
  uint32_t getType() const { return _type; }
  size_t getChunkCount() const { return _chunks.size(); }
  const std::vector<uint8_t*>& getChunks() const { return _chunks; }

 private:
  BufferAllocator _allocator;
  std::vector<uint8_t*> _chunks;
  uint32_t _entryBits;
  uint32_t _bytesPerEntry;
  uint32_t _bytesPerChunk;
  uint32_t _type;
};

// Registers "NativeBufferAllocator" and "NativeBufferPool" on the "jsb" namespace object.
bool register_all_dop(Object* global);

}  // namespace se

using se::register_all_dop;
