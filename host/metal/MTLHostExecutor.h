#pragma once
// The "GPU" thread of a device and the per-queue ordering state. Internal to the Metal layer.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MTLCommandBuffer;
class MTLCommandQueue;

struct MTLHostExecutor;

struct MTLHostQueueState {
  std::shared_ptr<MTLHostExecutor> executor;
  std::deque<MTLCommandBuffer*> order;     // enqueued and not yet handed to the GPU thread
  std::vector<MTLCommandBuffer*> pending;  // creator references of buffers that have not completed
};

struct MTLHostExecutor : std::enable_shared_from_this<MTLHostExecutor> {
  std::mutex mutex;
  std::condition_variable wake;      // the GPU thread waits here for work
  std::condition_variable progress;  // waiters for completion wait here
  std::deque<MTLCommandBuffer*> ready;  // retained, in execution order
  bool stop{false};
  bool suspended{false};
  bool started{false};
  std::thread thread;
  std::thread::id threadId;
  uint64_t committed{0}, completed{0};
  uint64_t inFlight{0};

  // Under the mutex: moves the committed buffers at the head of the queue to the ready list.
  void pumpLocked(MTLHostQueueState& queue);
  // Under the mutex: starts the thread on first use.
  void startLocked();
  void shutdown();  // called by the device's destructor
  bool onGPUThread() const { return std::this_thread::get_id() == threadId; }

 private:
  static void run(std::shared_ptr<MTLHostExecutor> self);
};
