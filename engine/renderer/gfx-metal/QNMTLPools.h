#pragma once
// Frame-slot machinery of the Metal back end: the counting semaphore that paces frames, the per-slot pools of
// shared staging memory, and the per-slot queues of release callbacks that keep platform objects alive until
// the GPU has finished the frame that last used them.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct dispatch_semaphore_s;
class MTLBuffer;
class MTLDevice;

namespace qn {
namespace gfx {

constexpr uint32_t QN_MTL_MAX_FRAMES_IN_FLIGHT = 3;

class QNMTLSemaphore final {
 public:
  explicit QNMTLSemaphore(uint32_t initialValue);
  // Signals as many times as the initial count so that no waiter stays blocked, then releases.
  ~QNMTLSemaphore();
  QNMTLSemaphore(const QNMTLSemaphore&) = delete;
  QNMTLSemaphore& operator=(const QNMTLSemaphore&) = delete;

  void wait();                            // without time-out
  bool waitFor(uint32_t timeoutMs);       // false when the time-out passed first
  void signal();
  uint32_t getCount() const { return _count; }
  // Units available now (host diagnostics for tests).
  long available() const;

 private:
  dispatch_semaphore_s* _semaphore{nullptr};
  uint32_t _count{0};
};

struct QNMTLStagingAllocation {
  uint32_t size{0};              // in
  MTLBuffer* mtlBuffer{nullptr};  // out: the shared platform buffer
  uint32_t offset{0};            // out
  uint8_t* mappedData{nullptr};  // out: CPU address of the range
};

class QNMTLStagingBufferPool final {
 public:
  struct Entry {
    MTLBuffer* mtlBuffer{nullptr};  // retained
    uint8_t* mappedData{nullptr};
    uint32_t offset{0};  // first free byte
  };

  explicit QNMTLStagingBufferPool(MTLDevice* device);
  ~QNMTLStagingBufferPool();
  QNMTLStagingBufferPool(const QNMTLStagingBufferPool&) = delete;
  QNMTLStagingBufferPool& operator=(const QNMTLStagingBufferPool&) = delete;

  // First entry with room after aligning its free offset to a multiple of alignment; otherwise a new entry of
  // the size rounded up to whole MiB. False (logged) when the platform cannot make the buffer.
  bool alloc(QNMTLStagingAllocation* allocation, uint32_t alignment = 1);
  // Every entry back to offset 0; the buffers stay.
  void reset();
  const std::vector<Entry>& entries() const { return _entries; }

 private:
  MTLDevice* _device;  // not retained: the Metal device outlives its pools
  std::vector<Entry> _entries;
};

class QNMTLGPUGarbageCollectionPool final {
 public:
  using FrameIndexGetter = std::function<uint8_t()>;
  using Release = std::function<void()>;

  static QNMTLGPUGarbageCollectionPool* getInstance();

  void setFrameIndexGetter(FrameIndexGetter getter) { _getFrameIndex = std::move(getter); }
  bool hasFrameIndexGetter() const { return static_cast<bool>(_getFrameIndex); }
  // Queues the callback on the slot being recorded. Without a frame source no GPU work can be pending, so the
  // callback runs at once.
  void collect(Release release);
  void clear(uint8_t slot);
  void flush();
  size_t pending(uint8_t slot) const { return slot < QN_MTL_MAX_FRAMES_IN_FLIGHT ? _queues[slot].size() : 0; }

 private:
  QNMTLGPUGarbageCollectionPool() = default;
  FrameIndexGetter _getFrameIndex;
  std::deque<Release> _queues[QN_MTL_MAX_FRAMES_IN_FLIGHT];
};

// Hands a platform object's release to the garbage-collection pool.
template <typename T>
void collectRelease(T* platformObject) {
  if (!platformObject) return;
  QNMTLGPUGarbageCollectionPool::getInstance()->collect([platformObject]() { platformObject->release(); });
}

}  // namespace gfx
}  // namespace qn
