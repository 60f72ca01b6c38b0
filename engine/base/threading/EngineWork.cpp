/*
 * Counts the jobs in flight process-wide: start() adds one, the job's shared state takes it off at
 * finish() or destruction, and the last to end calls the listener.
 */
#include "base/threading/EngineWork.h"

#include <atomic>

namespace qn {

namespace {
std::atomic<size_t> gInFlight{0};
std::atomic<void (*)()> gSettled{nullptr};

void end() {
  // fetch_sub returns the old value: 2 means one job remains, 1 means this was the last.
  if (gInFlight.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (void (*listener)() = gSettled.load(std::memory_order_acquire)) listener();
}
}  // namespace

struct EngineWork::Job::State {
  std::atomic<bool> finished{false};
  void finish() {
    // The exchange lets one caller through, so finish() and then the destructor lower the count
    // once.
    if (!finished.exchange(true, std::memory_order_acq_rel)) end();
  }
  ~State() { finish(); }
};

void EngineWork::Job::finish() const {
  if (_state) _state->finish();
}

EngineWork::Job EngineWork::start() {
  Job job;
  job._state = std::make_shared<Job::State>();
  gInFlight.fetch_add(1, std::memory_order_acq_rel);
  return job;
}

size_t EngineWork::inFlight() { return gInFlight.load(std::memory_order_acquire); }

void EngineWork::setSettledListener(void (*listener)()) { gSettled.store(listener, std::memory_order_release); }

}  // namespace qn
