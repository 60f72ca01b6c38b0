#pragma once
// Building agent messages in a message queue. A message holds a callable that does the call on the
// wrapped object; argument arrays travel in the same queue allocation right behind the message, or, when
// they would not fit in one chunk, in a heap block that the message frees.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/Log.h"
#include "base/threading/MessageQueue.h"

namespace qn {
namespace gfx {

// Owned heap bytes freed when the owner (a message's callable) is destroyed.
class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(void* p) : _p(p) {}
  HeapBlock(HeapBlock&& o) noexcept : _p(o._p) { o._p = nullptr; }
  HeapBlock& operator=(HeapBlock&& o) noexcept {
    if (this != &o) {
      std::free(_p);
      _p = o._p;
      o._p = nullptr;
    }
    return *this;
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() { std::free(_p); }
  uint8_t* get() const { return static_cast<uint8_t*>(_p); }

 private:
  void* _p{nullptr};
};

// A recorded call with its callable; HasHeap adds the heap block of arguments too large for a chunk.
template <typename F, bool HasHeap>
class AgentMessage;

template <typename F>
class AgentMessage<F, false> final : public Message {
 public:
  template <typename G>
  AgentMessage(const char* name, G&& f) : _name(name), _f(std::forward<G>(f)) {}
  void execute() override { _f(); }
  const char* getName() const noexcept override { return _name; }

 private:
  const char* _name;
  F _f;
};

template <typename F>
class AgentMessage<F, true> final : public Message {
 public:
  template <typename G>
  AgentMessage(const char* name, G&& f, void* heapPayload) : _name(name), _f(std::forward<G>(f)), _heap(heapPayload) {}
  void execute() override { _f(); }
  const char* getName() const noexcept override { return _name; }

 private:
  const char* _name;
  F _f;
  HeapBlock _heap;
};

// Posts a call; in immediate mode the call is made at once, as the queue would run the message at once.
// False (with an error line) when the queue could not provide memory.
template <typename F>
bool enqueue(MessageQueue* queue, const char* name, F&& f) {
  using M = AgentMessage<std::decay_t<F>, false>;
  if (!queue) {
    QN_LOG_ERROR("%s: the device has no message queue (not initialised or destroyed)", name);
    return false;
  }
  if (queue->runsInline()) {
    f();
    return true;
  }
  uint8_t* mem = queue->allocate(static_cast<uint32_t>(sizeof(M)));
  if (!mem) {
    QN_LOG_ERROR("%s could not be posted", name);
    return false;
  }
  queue->pushMessage(new (mem) M(name, std::forward<F>(f)));
  return true;
}

constexpr size_t alignMessage(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// Posts a call with `bytes` of argument data. make(payload) fills the payload (null when bytes is 0)
// and returns the callable. The payload lives exactly as long as the message (in immediate mode, as long
// as the call).
template <typename Make>
bool enqueueWithPayload(MessageQueue* queue, const char* name, size_t bytes, Make&& make) {
  using F = decltype(make(static_cast<uint8_t*>(nullptr)));
  using M = AgentMessage<F, false>;
  using HeapM = AgentMessage<F, true>;
  const size_t head = alignMessage(sizeof(M));
  if (!queue) {
    QN_LOG_ERROR("%s: the device has no message queue (not initialised or destroyed)", name);
    return false;
  }
  if (queue->runsInline()) {
    constexpr size_t kLocalBytes = 256;
    alignas(16) uint8_t local[kLocalBytes];
    HeapBlock heap;
    uint8_t* payload = nullptr;
    if (bytes > kLocalBytes) {
      heap = HeapBlock(std::malloc(bytes));
      if (!heap.get()) {
        QN_LOG_ERROR("%s: no memory for %zu bytes of arguments", name, bytes);
        return false;
      }
      payload = heap.get();
    } else if (bytes) {
      payload = local;
    }
    make(payload)();
    return true;
  }
  if (head + bytes <= MessageQueue::kMaxAllocationSize) {
    uint8_t* mem = queue->allocate(static_cast<uint32_t>(head + bytes));
    if (!mem) {
      QN_LOG_ERROR("%s could not be posted", name);
      return false;
    }
    uint8_t* payload = bytes ? mem + head : nullptr;
    queue->pushMessage(new (mem) M(name, make(payload)));
    return true;
  }
  // Larger than a chunk can carry: the arguments go to the heap and the message frees them.
  void* heap = std::malloc(bytes);
  if (!heap) {
    QN_LOG_ERROR("%s: no memory for %zu bytes of arguments", name, bytes);
    return false;
  }
  uint8_t* mem = queue->allocate(static_cast<uint32_t>(sizeof(HeapM)));
  if (!mem) {
    std::free(heap);
    QN_LOG_ERROR("%s could not be posted", name);
    return false;
  }
  queue->pushMessage(new (mem) HeapM(name, make(static_cast<uint8_t*>(heap)), heap));
  return true;
}

}  // namespace gfx
}  // namespace qn
