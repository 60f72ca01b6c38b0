#include "base/threading/LegacyThreadPool.h"

#include <new>

namespace qn {

LegacyThreadPool* LegacyThreadPool::newFixedThreadPool(int n) {
  if (n <= 0) return nullptr;
  auto* pool = new (std::nothrow) LegacyThreadPool(n);
  return pool;
}

LegacyThreadPool::LegacyThreadPool(int n) : _threadCount(n) {
  _threads.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) _threads.emplace_back(&LegacyThreadPool::workerLoop, this, i);
}

LegacyThreadPool::~LegacyThreadPool() { stop(); }

bool LegacyThreadPool::takeTask(std::unique_ptr<Task>& out) {
  std::lock_guard<std::mutex> lock(_queueMutex);
  if (_tasks.empty()) return false;
  out = std::move(_tasks.front().task);
  _tasks.pop_front();
  return true;
}

void LegacyThreadPool::pushTask(const Task& task, TaskType type) {
  if (!task) return;
  auto copy = std::make_unique<Task>(task);
  {
    std::lock_guard<std::mutex> lock(_queueMutex);
    _tasks.push_back(Entry{type, std::move(copy)});
  }
  std::lock_guard<std::mutex> lock(_conditionMutex);
  _condition.notify_one();
}

size_t LegacyThreadPool::getQueuedTaskCount() {
  std::lock_guard<std::mutex> lock(_queueMutex);
  return _tasks.size();
}

void LegacyThreadPool::workerLoop(int index) {
  std::unique_ptr<Task> task;
  takeTask(task);
  for (;;) {
    while (task) {
      (*task)(index);
      std::unique_ptr<Task> finished = std::move(task);  // freed after the next one is taken
      takeTask(task);
    }
    // Hold the condition mutex from the look at the queue until the wait releases it, so that a
    // pushTask cannot slip its wake-up in between. Queued tasks are drained before exiting.
    std::unique_lock<std::mutex> lock(_conditionMutex);
    while (!takeTask(task)) {
      if (_isDone.load()) return;
      _condition.wait(lock);
    }
  }
}

void LegacyThreadPool::stop() {
  if (_isDone.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(_conditionMutex);
    _condition.notify_all();
  }
  for (auto& t : _threads) {
    if (t.joinable()) t.join();
  }
  std::lock_guard<std::mutex> lock(_queueMutex);
  _tasks.clear();
  _threads.clear();
}

}  // namespace qn
