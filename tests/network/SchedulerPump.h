#pragma once
// The engine scheduler the network tests install, and the loop that runs the main queue and that
// scheduler until a condition holds; the download and the peer fixtures both wait this way. Each turn of
// the loop is a frame: the scheduler gets the engine tick's own frame time (FrameClock).
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/FrameClock.h"
#include "base/Scheduler.h"
#include "network/SchedulerSource.h"
#include "uikit/UIHost.h"

namespace qn {
namespace test {

// A fresh scheduler, handed to the network code as its engine scheduler for as long as it lives.
inline std::shared_ptr<qn::Scheduler> installEngineScheduler() {
  auto scheduler = std::make_shared<qn::Scheduler>();
  std::weak_ptr<qn::Scheduler> weak = scheduler;
  qn::network::setEngineSchedulerSource([weak] { return weak.lock(); });
  qn::host::MainQueue::drain();
  return scheduler;
}

// Runs the main queue and the scheduler, frame by frame on the steady clock, until done() or the bound.
inline bool pumpUntil(const std::shared_ptr<qn::Scheduler>& scheduler, const std::function<bool()>& done,
                      std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  qn::FrameClock clock;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) return false;
    qn::host::MainQueue::drain();
    scheduler->update(clock.beginFrame(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()));
    std::this_thread::yield();
  }
  return true;
}

// Runs the loop for a while when a test must show that something does not happen.
inline void pumpFor(const std::shared_ptr<qn::Scheduler>& scheduler, std::chrono::milliseconds span) {
  pumpUntil(scheduler, [] { return false; }, span);
  qn::host::MainQueue::drain();
}

}  // namespace test
}  // namespace qn
