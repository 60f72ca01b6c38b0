#include "game/RunWatchdog.h"

namespace qn {
namespace game {

RunWatchdog::~RunWatchdog() { stop(); }

void RunWatchdog::arm(size_t slot, double seconds, Handler handler) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping) return;
    if (_deadlines.size() <= slot) _deadlines.resize(slot + 1);
    Deadline& d = _deadlines[slot];
    d.armed = true;
    d.at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    d.handler = std::move(handler);
    if (!_thread.joinable()) _thread = std::thread([this] { loop(); });
    // Under the lock: an arm from another thread (the signal thread's) is then ordered before stop() and
    // the destructor, which take the lock before the condition goes.
    _cv.notify_all();
  }
}

void RunWatchdog::disarm(size_t slot) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (slot < _deadlines.size()) {
    _deadlines[slot].armed = false;
    _deadlines[slot].handler = nullptr;
  }
}

void RunWatchdog::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
    _cv.notify_all();
  }
  if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
}

void RunWatchdog::loop() {
  std::unique_lock<std::mutex> lock(_mutex);
  while (!_stopping) {
    Deadline* next = nullptr;
    for (Deadline& d : _deadlines) {
      if (d.armed && (next == nullptr || d.at < next->at)) next = &d;
    }
    if (next == nullptr) {
      _cv.wait(lock);
      continue;
    }
    if (Clock::now() < next->at) {
      // A copy: wait_until reads its time point again after waking, and an arm() of a new slot while this
      // thread waits may grow the list and move the entry.
      const Clock::time_point at = next->at;
      _cv.wait_until(lock, at);
      continue;  // woken early, or re-armed: look again
    }
    Handler handler = std::move(next->handler);
    next->armed = false;
    next->handler = nullptr;
    // Outside the lock: the handler may arm the next deadline.
    lock.unlock();
    if (handler) handler();
    lock.lock();
  }
}

}  // namespace game
}  // namespace qn
