#include "base/threading/Semaphore.h"

#include <algorithm>
#include <chrono>

namespace qn {

namespace {
constexpr int kSpinCount = 1024;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}
}  // namespace

void Semaphore::enqueue(Waiter* w) {
  if (_tail) {
    _tail->next = w;
  } else {
    _head = w;
  }
  _tail = w;
  ++_waiterCount;
}

void Semaphore::unlink(Waiter* w) {
  Waiter* prev = nullptr;
  for (Waiter* it = _head; it; prev = it, it = it->next) {
    if (it != w) continue;
    (prev ? prev->next : _head) = it->next;
    if (_tail == it) _tail = prev;
    --_waiterCount;
    return;
  }
}

bool Semaphore::tryTakeDirect() {
  // A unit may only be taken directly when nobody queued earlier is still waiting for one.
  if (_count > 0 && !_head) {
    --_count;
    _countHint.store(_count, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void Semaphore::wait() {
  // Hand-shakes with a busy thread usually complete within microseconds: look for a unit for a short
  // while before going to sleep, which costs a system call on both sides.
  for (int i = 0; i < kSpinCount; ++i) {
    if (_countHint.load(std::memory_order_relaxed) > 0) {
      std::lock_guard<std::mutex> lock(_mutex);
      if (tryTakeDirect()) return;
    }
    cpuRelax();
  }
  std::unique_lock<std::mutex> lock(_mutex);
  if (tryTakeDirect()) return;
  Waiter self;
  enqueue(&self);
  self.cv.wait(lock, [&] { return self.granted; });
}

bool Semaphore::tryWaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(_mutex);
  if (tryTakeDirect()) return true;
  Waiter self;
  enqueue(&self);
  bool got = self.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return self.granted; });
  if (!got) unlink(&self);
  return got;
}

void Semaphore::signal(uint32_t n) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (uint32_t i = 0; i < n; ++i) {
    if (!_head) {
      ++_count;
      _countHint.store(_count, std::memory_order_relaxed);
      continue;
    }
    Waiter* w = _head;
    _head = w->next;
    if (!_head) _tail = nullptr;
    --_waiterCount;
    w->granted = true;
    // Notified under the lock: the waiter cannot return and destroy its node before this call ends.
    w->cv.notify_one();
  }
}

size_t Semaphore::getWaiterCount() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _waiterCount;
}

uint64_t Semaphore::getCount() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _count;
}

}  // namespace qn
