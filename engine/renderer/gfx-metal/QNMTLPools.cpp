/*
 * Paces frames against the GPU and recycles what a frame used once the GPU is done with it.
 * Staging memory is cut from shared buffers by moving a free offset forward, and reset() rewinds
 * the offsets without giving buffers back. Release callbacks wait in one queue per frame slot
 * until clear() runs them. Both pools hand out a mark, a counter value that a later reset() or
 * clear() compares with the current state, so that work already recorded for the slot's next frame
 * is left alone.
 */
#include "renderer/gfx-metal/QNMTLPools.h"

#include "base/Log.h"
#include "dispatch/dispatch.h"
#include "metal/MTLDevice.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/QNMTLPools";
constexpr uint32_t kStagingGranularity = 1024U * 1024U;

// Works for alignments that are not powers of two: 13 aligned to 12 gives 24. The early return
// also keeps an alignment of 0 out of the division.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}
}  // namespace

// ---- QNMTLSemaphore

QNMTLSemaphore::QNMTLSemaphore(uint32_t initialValue)
    : _semaphore(dispatch_semaphore_create(static_cast<long>(initialValue))), _count(initialValue) {}

QNMTLSemaphore::~QNMTLSemaphore() {
  if (!_semaphore) return;
  // libdispatch traps when a semaphore is destroyed with a value below the one it was created
  // with, so units still held by unfinished frames are made up here first.
  for (uint32_t i = 0; i < _count; ++i) dispatch_semaphore_signal(_semaphore);
  dispatch_release(_semaphore);
}

void QNMTLSemaphore::wait() {
  if (_semaphore) dispatch_semaphore_wait(_semaphore, DISPATCH_TIME_FOREVER);
}

bool QNMTLSemaphore::waitFor(uint32_t timeoutMs) {
  if (!_semaphore) return false;
  return dispatch_semaphore_wait(_semaphore, dispatch_time(DISPATCH_TIME_NOW,
                                                           static_cast<int64_t>(timeoutMs) * NSEC_PER_MSEC)) == 0;
}

void QNMTLSemaphore::signal() {
  if (_semaphore) dispatch_semaphore_signal(_semaphore);
}

long QNMTLSemaphore::available() const { return _semaphore ? dispatch_semaphore_debug_value(_semaphore) : 0; }

// ---- QNMTLStagingBufferPool

QNMTLStagingBufferPool::QNMTLStagingBufferPool(MTLDevice* device) : _device(device) {}

QNMTLStagingBufferPool::~QNMTLStagingBufferPool() {
  for (Entry& entry : _entries) {
    if (entry.mtlBuffer) entry.mtlBuffer->release();
  }
  _entries.clear();
}

bool QNMTLStagingBufferPool::alloc(QNMTLStagingAllocation* allocation, uint32_t alignment) {
  if (!allocation) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  const uint64_t size = allocation->size;
  Entry* chosen = nullptr;
  uint64_t offset = 0;
  for (Entry& entry : _entries) {
    const uint64_t aligned = alignUp(entry.offset, alignment);
    // An entry whose free offset is 100 starts a 256-aligned request at 256, so 1000 bytes need a
    // buffer of at least 1256.
    if (entry.mtlBuffer->length() >= aligned + size) {
      chosen = &entry;
      offset = aligned;
      break;
    }
  }
  if (!chosen) {
    // A request for 0 bytes still makes a full 1 MiB buffer, and one byte more than 1 MiB makes 2
    // MiB.
    const uint64_t length = alignUp(size > 0 ? size : 1, kStagingGranularity);
    // Offsets are kept in 32 bits, so a buffer longer than that range is refused like a failed
    // creation.
    MTLBuffer* buffer = (_device && length <= 0xFFFFFFFFULL)
                            ? _device->newBufferWithLength(static_cast<NSUInteger>(length), MTLResourceStorageModeShared)
                            : nullptr;
    if (!buffer) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLStagingBufferPool: failed to create a staging buffer of %llu bytes.",
                      static_cast<unsigned long long>(length));
      return false;
    }
    _entries.push_back(Entry{buffer, static_cast<uint8_t*>(buffer->contents()), 0});
    // Taken only after push_back, which may move the entries to new storage.
    chosen = &_entries.back();
    offset = 0;
  }
  allocation->mtlBuffer = chosen->mtlBuffer;
  allocation->offset = static_cast<uint32_t>(offset);
  allocation->mappedData = chosen->mappedData + offset;
  chosen->offset = static_cast<uint32_t>(offset + size);
  ++_allocations;
  return true;
}

uint64_t QNMTLStagingBufferPool::mark() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _allocations;
}

void QNMTLStagingBufferPool::reset(uint64_t unlessAllocatedSince) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (unlessAllocatedSince != kAlways && _allocations != unlessAllocatedSince) return;
  for (Entry& entry : _entries) entry.offset = 0;
}

// ---- QNMTLGPUGarbageCollectionPool

QNMTLGPUGarbageCollectionPool* QNMTLGPUGarbageCollectionPool::getInstance() {
  static QNMTLGPUGarbageCollectionPool pool;
  return &pool;
}

void QNMTLGPUGarbageCollectionPool::setFrameIndexGetter(FrameIndexGetter getter) {
  std::lock_guard<std::mutex> lock(_mutex);
  _getFrameIndex = std::move(getter);
}

bool QNMTLGPUGarbageCollectionPool::hasFrameIndexGetter() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return static_cast<bool>(_getFrameIndex);
}

void QNMTLGPUGarbageCollectionPool::collect(Release release) {
  if (!release) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_getFrameIndex) {
      // The getter runs with the mutex held, so it must not call back into this pool.
      const uint8_t slot = _getFrameIndex();
      if (slot < QN_MTL_MAX_FRAMES_IN_FLIGHT) {
        _queues[slot].push_back(Entry{_nextSequence++, std::move(release)});
        return;
      }
    }
  }
  // Reached without a getter or with a slot out of range. The lock is already gone, so the
  // callback may itself call collect().
  release();
}

uint64_t QNMTLGPUGarbageCollectionPool::mark() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _nextSequence;
}

void QNMTLGPUGarbageCollectionPool::clear(uint8_t slot, uint64_t before) {
  if (slot >= QN_MTL_MAX_FRAMES_IN_FLIGHT) return;
  // Released one at a time outside the lock: a callback may destroy objects that collect in turn.
  for (;;) {
    Release release;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      auto& queue = _queues[slot];
      // Sequence numbers are drawn under the same lock as the push, so they rise along the queue
      // and testing the front is enough. With 4, 5 and 9 queued and a mark of 9, the callbacks 4
      // and 5 run and 9 stays.
      if (queue.empty() || queue.front().sequence >= before) return;
      release = std::move(queue.front().release);
      queue.pop_front();
    }
    release();
  }
}

void QNMTLGPUGarbageCollectionPool::flush() {
  // Slots are emptied in ascending order, so a callback that collects into a slot already passed
  // leaves its entry queued.
  for (uint8_t slot = 0; slot < QN_MTL_MAX_FRAMES_IN_FLIGHT; ++slot) clear(slot);
}

size_t QNMTLGPUGarbageCollectionPool::pending(uint8_t slot) const {
  if (slot >= QN_MTL_MAX_FRAMES_IN_FLIGHT) return 0;
  std::lock_guard<std::mutex> lock(_mutex);
  return _queues[slot].size();
}

}  // namespace gfx
}  // namespace qn
