#pragma once
// qn::ThreadSafeLinearAllocator: a lock-free bump allocator over one heap block, for per-frame staging
// memory; allocate() may be called from any thread, recycle() resets it between frames.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qn {

class ThreadSafeLinearAllocator final {
 public:
  // `alignment` must be a power of two; a block that cannot be allocated gives capacity 0.
  ThreadSafeLinearAllocator(size_t size, size_t alignment = 1);
  ~ThreadSafeLinearAllocator();
  ThreadSafeLinearAllocator(const ThreadSafeLinearAllocator&) = delete;
  ThreadSafeLinearAllocator& operator=(const ThreadSafeLinearAllocator&) = delete;

  // `size` bytes at an address aligned to `alignment` (a power of two), or null when size is 0, the
  // alignment is not a power of two, or the block is exhausted.
  void* allocate(size_t size, size_t alignment = 1) noexcept;

  // Makes the whole block available again; callers make sure nothing still uses earlier allocations.
  void recycle() noexcept { _used.store(0, std::memory_order_release); }

  void* getBuffer() const noexcept { return _buffer; }
  size_t getCapacity() const noexcept { return _capacity; }
  size_t getUsedSize() const noexcept { return _used.load(std::memory_order_acquire); }
  size_t getAlignment() const noexcept { return _alignment; }

 private:
  void* _buffer{nullptr};
  size_t _capacity{0};
  size_t _alignment{1};
  std::atomic<size_t> _used{0};
};

}  // namespace qn
