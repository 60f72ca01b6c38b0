#pragma once
// A process-wide pool of three task queues, one worker thread each, for short blocking jobs (the hot
// update unpacks its zip packages on type 2). A job runs on its queue's worker; its completion runs later
// on the engine thread, through the engine scheduler's run-on-engine-thread queue.
//
// The async task pool (`AsyncTaskPool`, three queues with a worker each).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>

#include "base/threading/EngineWork.h"

namespace qn {

class AsyncTaskPool {
 public:
  using TaskCallBack = std::function<void(void*)>;
  enum class TaskType { TASK_IO = 0, TASK_NETWORK = 1, TASK_OTHER = 2, TASK_MAX_TYPE = 3 };

  static AsyncTaskPool* getInstance();

  // A job of any queue but the network's is the engine's own work (base/threading/EngineWork.h), counted until
  // its completion is queued: a fast run's next frame waits for it. The network's answers on the wall clock.
  template <class F>
  void enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam, F&& f) {
    _threadTasks[static_cast<int>(type)].enqueue(callback, callbackParam, std::forward<F>(f),
                                                 type == TaskType::TASK_NETWORK ? EngineWork::Job() : EngineWork::start());
  }

  class ThreadTasks {
   public:
    ThreadTasks();
    ~ThreadTasks();
    ThreadTasks(const ThreadTasks&) = delete;
    ThreadTasks& operator=(const ThreadTasks&) = delete;

    // The job runs on the worker; the completion (callback with callbackParam) on the engine thread. An
    // empty completion is skipped. Jobs queued after stop are dropped.
    template <class F>
    void enqueue(const TaskCallBack& callback, void* callbackParam, F&& f, EngineWork::Job job = EngineWork::Job()) {
      {
        std::lock_guard<std::mutex> lock(_queueMutex);
        if (_stop) return;
        _tasks.emplace(std::function<void()>(std::forward<F>(f)));
        _taskCallBacks.push(AsyncTaskCallBack{callback, callbackParam, std::move(job)});
      }
      _condition.notify_one();
    }

   private:
    struct AsyncTaskCallBack {
      TaskCallBack callback;
      void* callbackParam;
      EngineWork::Job job;  // ends once the completion is queued, or with the entry when it is dropped
    };
    void run();
    std::thread _thread;
    std::queue<std::function<void()>> _tasks;
    std::queue<AsyncTaskCallBack> _taskCallBacks;
    std::mutex _queueMutex;
    std::condition_variable _condition;
    bool _stop{false};
  };

 private:
  AsyncTaskPool() = default;
  ThreadTasks _threadTasks[static_cast<int>(TaskType::TASK_MAX_TYPE)];
};

}  // namespace qn
