#pragma once
// The worker thread a simulated service runs its requests on, each after its delay. Internal to host/sdk.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace qn {
namespace host {

class SDKServiceThread {
 public:
  SDKServiceThread();
  ~SDKServiceThread();  // drops what has not run yet and joins
  SDKServiceThread(const SDKServiceThread&) = delete;
  SDKServiceThread& operator=(const SDKServiceThread&) = delete;

  void post(double delaySeconds, std::function<void()> work);
  bool isServiceThread() const { return std::this_thread::get_id() == _thread.get_id(); }

 private:
  void run();
  std::mutex _mutex;
  std::condition_variable _cv;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> _work;
  bool _stop{false};
  std::thread _thread;
};

}  // namespace host
}  // namespace qn
