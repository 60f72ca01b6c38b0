#pragma once
// Frame-slot machinery of the Metal back end: the counting semaphore that paces frames, the per-slot pools of
// shared staging memory, and the per-slot queues of release callbacks that keep platform objects alive until
// the GPU has finished the frame that last used them.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct dispatch_semaphore_s;
class MTLBuffer;
class MTLDevice;

namespace qn {
namespace gfx {

constexpr uint32_t QN_MTL_MAX_FRAMES_IN_FLIGHT = 3;
// Descriptor sets a command buffer keeps bound at once: pass, material, local and phase sets.
constexpr uint32_t QN_MTL_MAX_DESCRIPTOR_SETS = 4;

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
  static constexpr uint64_t kAlways = ~0ULL;
  // Number of allocations made so far; taken when the slot's frame is presented.
  uint64_t mark() const;
  // Every entry back to offset 0; the buffers stay. With a mark, nothing happens when the pool has handed out
  // memory since (the recording side already fills it for the slot's next frame), so live uploads are never
  // overwritten; the slot's next completion resets it instead.
  void reset(uint64_t unlessAllocatedSince = kAlways);
  // Read only while no other thread allocates or resets (tests, after the GPU is idle).
  const std::vector<Entry>& entries() const { return _entries; }

 private:
  MTLDevice* _device;  // not retained: the Metal device outlives its pools
  // Allocation on the recording thread and resets from completion handlers meet here.
  mutable std::mutex _mutex;
  uint64_t _allocations{0};
  std::vector<Entry> _entries;
};

// Collected on the recording thread, cleared from completion handlers on platform threads: the queues are
// guarded by a mutex and the callbacks run outside it. A slot is cleared by the completion of the frame that
// last recorded into it, but after the next-but-one present the recording side already collects into that
// slot again (before its frame synchronisation). Every entry therefore carries a sequence number, and a frame's
// completion runs only the entries collected before that frame was presented (its mark).
class QNMTLGPUGarbageCollectionPool final {
 public:
  using FrameIndexGetter = std::function<uint8_t()>;
  using Release = std::function<void()>;
  static constexpr uint64_t kAll = ~0ULL;

  static QNMTLGPUGarbageCollectionPool* getInstance();

  void setFrameIndexGetter(FrameIndexGetter getter);
  bool hasFrameIndexGetter() const;
  // Queues the callback on the slot being recorded. Without a frame source no GPU work can be pending, so the
  // callback runs at once.
  void collect(Release release);
  // The sequence number the next collected callback gets; taken when a frame is presented.
  uint64_t mark() const;
  // Runs the slot's callbacks collected before the mark, oldest first; later ones stay queued.
  void clear(uint8_t slot, uint64_t before = kAll);
  void flush();
  size_t pending(uint8_t slot) const;

 private:
  struct Entry {
    uint64_t sequence;
    Release release;
  };
  QNMTLGPUGarbageCollectionPool() = default;
  mutable std::mutex _mutex;
  FrameIndexGetter _getFrameIndex;
  uint64_t _nextSequence{0};
  std::deque<Entry> _queues[QN_MTL_MAX_FRAMES_IN_FLIGHT];
};

// Hands a platform object's release to the garbage-collection pool.
template <typename T>
void collectRelease(T* platformObject) {
  if (!platformObject) return;
  QNMTLGPUGarbageCollectionPool::getInstance()->collect([platformObject]() { platformObject->release(); });
}

}  // namespace gfx
}  // namespace qn
