#pragma once
// se::BufferAllocator: zero-filled array buffers kept under numeric indices (one reference each).
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace se {

class Object;

class BufferAllocator final {
 public:
  explicit BufferAllocator(uint32_t type);
  ~BufferAllocator();
  BufferAllocator(const BufferAllocator&) = delete;
  BufferAllocator& operator=(const BufferAllocator&) = delete;

  // The array buffer now kept under index; the allocator keeps the reference.
  Object* alloc(uint32_t index, uint32_t bytes);
  void free(uint32_t index);
  uint32_t getType() const { return _type; }
  size_t size() const { return _caches.size(); }

 private:
  std::unordered_map<uint32_t, Object*> _caches;
  uint32_t _type;
};

}  // namespace se
