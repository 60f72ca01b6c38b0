#pragma once
// A thread that keeps the host program's real-time deadlines: when one passes, its handler runs on this
// thread, while the main thread may be stuck in a script. Handlers hand their work to the main thread
// (the main queue) and may stop the running script through V8's thread-safe termination. A deadline
// fires at most once; the destructor stops the thread without running what is still armed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qn {
namespace game {

class RunWatchdog {
 public:
  using Handler = std::function<void()>;
  RunWatchdog() = default;
  ~RunWatchdog();
  RunWatchdog(const RunWatchdog&) = delete;
  RunWatchdog& operator=(const RunWatchdog&) = delete;

  // Arms deadline `slot` to fire `seconds` of real time from now, replacing what the slot held.
  void arm(size_t slot, double seconds, Handler handler);
  void disarm(size_t slot);
  // Stops the thread; nothing armed fires afterwards. Safe to call more than once.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Deadline {
    bool armed{false};
    Clock::time_point at;
    Handler handler;
  };
  void loop();

  std::mutex _mutex;
  std::condition_variable _cv;
  std::vector<Deadline> _deadlines;
  bool _stopping{false};
  std::thread _thread;
};

}  // namespace game
}  // namespace qn
