#pragma once
// qn::Scheduler: per-target timers (interval, delay, repeat count) advanced by update(dt) on the main
// thread, and a queue of functions any thread may post to run on the main thread at the next update.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

class Scheduler;

using SchedulerFunc = std::function<void(float)>;

class Timer : public RefCounted {
 public:
  // Fires the callback with the step (the interval, or the delay for a delayed first firing).
  virtual void trigger(float dt) = 0;
  // The repeat count is exhausted: remove the timer from its scheduler.
  virtual void cancel() = 0;

  // One step with frame time dt; the first step after scheduling only starts the clock.
  void update(float dt);

  float getInterval() const { return _interval; }
  void setInterval(float interval) { _interval = interval; }
  float getElapsed() const { return _elapsed; }
  uint32_t getTimesExecuted() const { return _timesExecuted; }
  bool isRemoved() const { return _removed; }

 protected:
  Timer() = default;
  void setupTimerWithInterval(float seconds, uint32_t repeat, float delay);

  Scheduler* _scheduler{nullptr};
  float _elapsed{-1.0F};
  bool _runForever{false};
  bool _useDelay{false};
  uint32_t _timesExecuted{0};
  uint32_t _repeat{0};
  float _delay{0.0F};
  float _interval{0.0F};

 private:
  friend class Scheduler;
  bool _removed{false};  // taken out of its target's list; a running step stops firing
};

class TimerTargetCallback final : public Timer {
 public:
  TimerTargetCallback() = default;
  bool initWithCallback(Scheduler* scheduler, const SchedulerFunc& callback, void* target, const std::string& key,
                        float seconds, uint32_t repeat, float delay);
  void trigger(float dt) override;
  void cancel() override;

  const SchedulerFunc& getCallback() const { return _callback; }
  const std::string& getKey() const { return _key; }
  void* getTarget() const { return _target; }

 private:
  void* _target{nullptr};
  SchedulerFunc _callback;
  std::string _key;
};

class Scheduler final {
 public:
  static constexpr uint32_t REPEAT_FOREVER = 0xFFFFFFFEU;

  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Advances every timer by dt seconds, then runs the functions queued for the main thread.
  void update(float dt);

  // Scheduling a key that the target already has only changes that timer's interval.
  void schedule(const SchedulerFunc& callback, void* target, float interval, uint32_t repeat, float delay,
                bool paused, const std::string& key);
  void scheduleForever(const SchedulerFunc& callback, void* target, float interval, bool paused,
                       const std::string& key);
  void unschedule(const std::string& key, void* target);
  void unscheduleAllForTarget(void* target);
  void unscheduleAll();
  bool isScheduled(const std::string& key, const void* target) const;
  size_t getTargetCount() const { return _hashForTimers.size(); }

  // Any thread: queues a function for the next update (an empty function is ignored).
  void performFunctionInEngineThread(const std::function<void()>& function);
  void removeAllFunctionsToBePerformedInEngineThread();

  bool isCurrentTargetSalvaged() const { return _currentTargetSalvaged; }

 private:
  struct TargetEntry;
  // Marks the entry's timers removed (a running one sees it) and gives them up.
  static void dropTimers(TargetEntry* entry);
  void removeEntry(TargetEntry* entry);
  TargetEntry* findEntry(const void* target) const;

  std::unordered_map<void*, TargetEntry*> _hashForTimers;
  TargetEntry* _currentTarget{nullptr};
  bool _currentTargetSalvaged{false};
  std::vector<void*> _targetSnapshot;  // reused between updates

  std::vector<std::function<void()>> _functionsToPerform;
  std::vector<std::function<void()>> _functionsRunning;  // reused between updates
  std::mutex _performMutex;
};

}  // namespace qn
