/*
 * Keeps one script array buffer per index in _caches, whose entries own a reference that alloc,
 * free and the destructor give back.
 */
#include "bindings/dop/BufferAllocator.h"

#include "bindings/jswrapper/v8/Object.h"

namespace se {

BufferAllocator::BufferAllocator(uint32_t type) : _type(type) {}

BufferAllocator::~BufferAllocator() {
  for (auto& entry : _caches) entry.second->decRef();
  _caches.clear();
}

Object* BufferAllocator::alloc(uint32_t index, uint32_t bytes) {
  auto it = _caches.find(index);
  if (it != _caches.end()) {
    it->second->decRef();
    _caches.erase(it);
  }
  Object* obj = Object::createArrayBufferObject(nullptr, bytes);
  // A failed creation leaves the index empty, as the former buffer has already left the map.
  if (obj == nullptr) return nullptr;
  _caches[index] = obj;
  return obj;
}

void BufferAllocator::free(uint32_t index) {
  auto it = _caches.find(index);
  if (it == _caches.end()) return;
  it->second->decRef();
  _caches.erase(it);
}

}  // namespace se
