#pragma once
// qn::Semaphore: a counting semaphore that wakes its waiters in first-in first-out order (the phone's
// kernel semaphore does the same), used for the message queue's blocking hand-shakes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qn {

class Semaphore final {
 public:
  explicit Semaphore(uint32_t initialCount = 0) : _count(initialCount), _countHint(initialCount) {}
  ~Semaphore() = default;
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Blocks until the count is positive, then decrements it. Waiters are served in arrival order.
  void wait();
  // Like wait, but gives up when the count stays 0 for `timeoutMs` milliseconds; true when acquired.
  bool tryWaitFor(uint32_t timeoutMs);
  // Raises the count `n` times; each raise hands the unit to the longest waiter when there is one.
  void signal(uint32_t n = 1);

  // Threads blocked in wait right now, and units available; for tests and diagnostics.
  size_t getWaiterCount();
  uint64_t getCount();

 private:
  // Waiters live on their own stacks and form an intrusive first-in first-out list: no allocation.
  struct Waiter {
    std::condition_variable cv;
    Waiter* next{nullptr};
    bool granted{false};
  };
  void enqueue(Waiter* w);
  void unlink(Waiter* w);
  bool tryTakeDirect();  // a unit when nobody queued earlier is waiting

  std::mutex _mutex;
  Waiter* _head{nullptr};
  Waiter* _tail{nullptr};
  size_t _waiterCount{0};
  uint64_t _count;
  std::atomic<uint64_t> _countHint{0};  // _count mirrored for the lock-free look while spinning
};

}  // namespace qn
