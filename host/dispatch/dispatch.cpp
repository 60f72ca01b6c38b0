#include "dispatch/dispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/Log.h"

struct dispatch_semaphore_s {
  std::mutex mutex;
  std::condition_variable cv;
  long value{0};
  long waiters{0};
  long origin{0};  // the initial count
  std::atomic<long> refs{1};
};

namespace {
uint64_t steadyNowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
  uint64_t base = when == DISPATCH_TIME_NOW ? steadyNowNs() : when;
  if (delta < 0) {
    uint64_t d = static_cast<uint64_t>(-delta);
    return base > d ? base - d : 1;
  }
  uint64_t d = static_cast<uint64_t>(delta);
  if (base > DISPATCH_TIME_FOREVER - 1 - d) return DISPATCH_TIME_FOREVER - 1;
  return base + d;
}

dispatch_semaphore_t dispatch_semaphore_create(long value) {
  if (value < 0) return nullptr;
  auto* s = new dispatch_semaphore_s();
  s->value = value;
  s->origin = value;
  return s;
}

long dispatch_semaphore_wait(dispatch_semaphore_t s, dispatch_time_t timeout) {
  if (!s) return -1;
  // A waiter holds a reference: the owner may signal and release while it is still waking up.
  dispatch_retain(s);
  long result = 0;
  {
    std::unique_lock<std::mutex> lock(s->mutex);
    if (s->value == 0 && timeout == DISPATCH_TIME_NOW) {
      lock.unlock();
      dispatch_release(s);
      return 1;
    }
    ++s->waiters;
    bool got = true;
    if (timeout == DISPATCH_TIME_FOREVER) {
      s->cv.wait(lock, [s] { return s->value > 0; });
    } else {
      auto now = steadyNowNs();
      auto deadline = std::chrono::steady_clock::now() +
                      std::chrono::nanoseconds(timeout > now ? timeout - now : 0);
      got = s->cv.wait_until(lock, deadline, [s] { return s->value > 0; });
    }
    --s->waiters;
    if (got)
      --s->value;
    else
      result = 1;
  }
  dispatch_release(s);
  return result;
}

long dispatch_semaphore_signal(dispatch_semaphore_t s) {
  if (!s) return 0;
  // The waiter this unit wakes may release the last reference before the notification below is out: the
  // signal holds a reference of its own until it is done with the semaphore.
  dispatch_retain(s);
  long woke;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    ++s->value;
    woke = s->waiters > 0 ? 1 : 0;
  }
  s->cv.notify_one();
  dispatch_release(s);
  return woke;
}

void dispatch_retain(dispatch_semaphore_t s) {
  if (s) s->refs.fetch_add(1, std::memory_order_relaxed);
}

void dispatch_release(dispatch_semaphore_t s) {
  if (!s) return;
  if (s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The platform traps when a semaphore goes away holding fewer units than it was created with (someone
  // still owns a unit); here that is reported and the semaphore freed, since no waiter can be left on it.
  if (s->value < s->origin)
    QN_LOGE("dispatch_semaphore: released while in use (%ld of %ld units)", s->value, s->origin);
  delete s;
}

long dispatch_semaphore_debug_value(dispatch_semaphore_t s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->value;
}

long dispatch_semaphore_debug_waiters(dispatch_semaphore_t s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->waiters;
}
