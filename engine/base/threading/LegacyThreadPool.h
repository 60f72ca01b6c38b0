#pragma once
// qn::LegacyThreadPool: a fixed set of worker threads that run queued tasks in queue order; each task
// receives the index of the worker running it. Destroying the pool runs every queued task first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qn {

class LegacyThreadPool final {
 public:
  // A tag that travels with each task; every caller passes DEFAULT and nothing reads it.
  enum class TaskType : int { DEFAULT = 0 };
  using Task = std::function<void(int)>;

  // Starts n workers at once; null when the pool cannot be allocated.
  static LegacyThreadPool* newFixedThreadPool(int n);

  ~LegacyThreadPool();
  LegacyThreadPool(const LegacyThreadPool&) = delete;
  LegacyThreadPool& operator=(const LegacyThreadPool&) = delete;

  // Queues a copy of the task and wakes one idle worker; never blocks on running tasks and never runs
  // the task on the calling thread. An empty task is ignored.
  void pushTask(const Task& task, TaskType type = TaskType::DEFAULT);

  int getThreadCount() const { return _threadCount; }
  size_t getQueuedTaskCount();

 private:
  explicit LegacyThreadPool(int n);
  void workerLoop(int index);
  void stop();
  bool takeTask(std::unique_ptr<Task>& out);

  struct Entry {
    TaskType type;
    std::unique_ptr<Task> task;
  };

  std::vector<std::thread> _threads;
  std::deque<Entry> _tasks;
  std::mutex _queueMutex;
  std::mutex _conditionMutex;
  std::condition_variable _condition;
  std::atomic<bool> _isDone{false};
  int _threadCount{0};
};

}  // namespace qn
