#include "network/AsyncTaskPool.h"

#include <new>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/SchedulerSource.h"

namespace qn {

AsyncTaskPool* AsyncTaskPool::getInstance() {
  // Never destroyed: a worker may still be posting a completion while the process ends.
  static AsyncTaskPool* pool = new (std::nothrow) AsyncTaskPool();
  return pool;
}

AsyncTaskPool::ThreadTasks::ThreadTasks() { _thread = std::thread([this] { run(); }); }

AsyncTaskPool::ThreadTasks::~ThreadTasks() {
  {
    std::lock_guard<std::mutex> lock(_queueMutex);
    _stop = true;
    while (!_tasks.empty()) _tasks.pop();
    while (!_taskCallBacks.empty()) _taskCallBacks.pop();
  }
  _condition.notify_all();
  if (_thread.joinable()) _thread.join();
}

void AsyncTaskPool::ThreadTasks::run() {
  for (;;) {
    std::function<void()> task;
    AsyncTaskCallBack callback;
    {
      std::unique_lock<std::mutex> lock(_queueMutex);
      _condition.wait(lock, [this] { return _stop || !_tasks.empty(); });
      if (_stop && _tasks.empty()) return;
      task = std::move(_tasks.front());
      _tasks.pop();
      callback = std::move(_taskCallBacks.front());
      _taskCallBacks.pop();
    }
    // The entry's job, if any, ends with the entry at the end of this turn: after its completion is queued.
    task();
    if (!callback.callback) continue;  // nothing to hand back
    auto scheduler = network::currentEngineScheduler();
    if (!scheduler) {
      QN_LOGW("AsyncTaskPool: no engine scheduler, completion dropped");
      continue;
    }
    scheduler->performFunctionInEngineThread(
        [cb = std::move(callback.callback), param = callback.callbackParam]() { cb(param); });
  }
}

}  // namespace qn
