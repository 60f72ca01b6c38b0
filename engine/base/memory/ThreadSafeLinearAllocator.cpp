/*
 * Hands out consecutive pieces of one heap block by advancing an atomic offset with
 * compare-and-swap, so threads racing in allocate() get separate ranges. Pieces are not freed
 * singly; recycle() resets the offset and the destructor frees the block.
 */
#include "base/memory/ThreadSafeLinearAllocator.h"

#include <cstdlib>

#include "base/Log.h"

namespace qn {

namespace {
bool isPowerOfTwo(size_t v) { return v != 0 && (v & (v - 1)) == 0; }
}  // namespace

ThreadSafeLinearAllocator::ThreadSafeLinearAllocator(size_t size, size_t alignment) {
  if (!isPowerOfTwo(alignment)) {
    QN_LOG_ERROR("ThreadSafeLinearAllocator: alignment %zu is not a power of two", alignment);
    return;
  }
  _alignment = alignment;
  if (size == 0) return;
  if (alignment == 1) {
    _buffer = malloc(size);
  } else {
    void* p = nullptr;
    // posix_memalign wants at least pointer alignment.
    size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    if (posix_memalign(&p, a, size) == 0) _buffer = p;
  }
  if (_buffer) _capacity = size;
}

ThreadSafeLinearAllocator::~ThreadSafeLinearAllocator() { free(_buffer); }

void* ThreadSafeLinearAllocator::allocate(size_t size, size_t alignment) noexcept {
  if (size == 0 || !_buffer || !isPowerOfTwo(alignment)) return nullptr;
  auto base = reinterpret_cast<uintptr_t>(_buffer);
  size_t used = _used.load(std::memory_order_relaxed);
  for (;;) {
    // Rounds the address, not the offset, as the block may be less aligned than the request: base
    // 0x1008, used 4 and alignment 16 give start 0x1010, offset 8.
    uintptr_t start = (base + used + (alignment - 1)) & ~static_cast<uintptr_t>(alignment - 1);
    size_t offset = start - base;
    // Testing the offset first keeps the subtraction from wrapping.
    if (offset > _capacity || size > _capacity - offset) return nullptr;
    size_t end = offset + size;
    if (_used.compare_exchange_weak(used, end, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return reinterpret_cast<void*>(start);
    }
    // `used` now holds the current value; try again from there.
  }
}

}  // namespace qn
