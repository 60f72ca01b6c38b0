/*
 * Drives keyed timers per target and a queue of one-off functions from update, which steps the
 * timers first and then runs what was queued. A timer adds up elapsed time, fires its callback
 * and, once its repeats are used up, cancels itself through unschedule. Because callbacks may
 * unschedule anything, a running timer is kept alive by an extra reference, and the entry being
 * walked is deleted only after its walk. The mutex guards the function queue alone, so timer calls
 * belong on the thread that runs update.
 */
#include "base/Scheduler.h"

#include "base/Log.h"

namespace qn {

struct Scheduler::TargetEntry {
  std::vector<Timer*> timers;  // one reference each
  void* target{nullptr};
  // Signed, because removing the timer at index 0 while it runs leaves -1, which the loop's
  // increment brings back to 0.
  int32_t timerIndex{0};
  Timer* currentTimer{nullptr};
  // True once the running timer has left the list and holds an extra reference that update must
  // release.
  bool currentTimerSalvaged{false};
  bool paused{false};
};

// ---- Timer ----

void Timer::setupTimerWithInterval(float seconds, uint32_t repeat, float delay) {
  // -1 marks a timer not yet stepped: its first update only arms it, so that frame's dt is not
  // counted.
  _elapsed = -1.0F;
  _interval = seconds;
  _delay = delay;
  _useDelay = delay > 0.0F;
  _repeat = repeat;
  _runForever = repeat == Scheduler::REPEAT_FOREVER;
  _timesExecuted = 0;
}

void Timer::update(float dt) {
  if (_elapsed == -1.0F) {
    _elapsed = 0.0F;
    _timesExecuted = 0;
    return;
  }
  _elapsed += dt;

  if (_useDelay) {
    if (_elapsed < _delay) return;
    // With a delay of 0.5 and 0.875 elapsed, this fires with 0.5 and carries 0.375 over to the
    // interval loop; at 0.25 per step that gives one more firing and leaves 0.125.
    trigger(_delay);
    _elapsed -= _delay;
    _timesExecuted += 1;
    _useDelay = false;
    // The repeat count is the firings beyond the first: 0 fires once, 2 fires three times.
    if (!_runForever && _timesExecuted > _repeat) {
      cancel();
      return;
    }
    if (_removed) return;
  }

  // An interval of 0 fires with all the elapsed time as one step. Otherwise a long frame catches
  // up: 0.625 elapsed at an interval of 0.25 fires twice and keeps 0.125.
  float step = _interval > 0.0F ? _interval : _elapsed;
  while (_elapsed >= step) {
    trigger(step);
    _elapsed -= step;
    _timesExecuted += 1;
    if (!_runForever && _timesExecuted > _repeat) {
      cancel();
      break;
    }
    // Ends the loop for a zero step, which would otherwise repeat forever when dt is 0.
    if (_elapsed <= 0.0F) break;
    if (_scheduler->isCurrentTargetSalvaged()) break;
    // A callback that unscheduled its own timer gets no further firings in this frame.
    if (_removed) break;
  }
}

// ---- TimerTargetCallback ----

bool TimerTargetCallback::initWithCallback(Scheduler* scheduler, const SchedulerFunc& callback, void* target,
                                           const std::string& key, float seconds, uint32_t repeat, float delay) {
  _scheduler = scheduler;
  _target = target;
  _callback = callback;
  _key = key;
  setupTimerWithInterval(seconds, repeat, delay);
  return true;
}

void TimerTargetCallback::trigger(float dt) {
  if (_callback) _callback(dt);
}

void TimerTargetCallback::cancel() { _scheduler->unschedule(_key, _target); }

// ---- Scheduler ----

Scheduler::Scheduler() { _functionsToPerform.reserve(30); }

Scheduler::~Scheduler() {
  unscheduleAll();
  std::lock_guard<std::mutex> lock(_performMutex);
  _functionsToPerform.clear();
}

Scheduler::TargetEntry* Scheduler::findEntry(const void* target) const {
  auto it = _hashForTimers.find(const_cast<void*>(target));
  return it == _hashForTimers.end() ? nullptr : it->second;
}

// Marks each timer before releasing it, so one kept alive by its running step sees _removed and
// stops firing.
void Scheduler::dropTimers(TargetEntry* entry) {
  for (Timer* t : entry->timers) {
    t->_removed = true;
    t->release();
  }
  entry->timers.clear();
}

void Scheduler::removeEntry(TargetEntry* entry) {
  dropTimers(entry);
  _hashForTimers.erase(entry->target);
  if (_currentTarget == entry) _currentTarget = nullptr;
  delete entry;
}

void Scheduler::schedule(const SchedulerFunc& callback, void* target, float interval, uint32_t repeat, float delay,
                         bool paused, const std::string& key) {
  TargetEntry* entry = findEntry(target);
  if (!entry) {
    entry = new TargetEntry();
    entry->target = target;
    entry->paused = paused;
    _hashForTimers.emplace(target, entry);
  } else {
    for (Timer* t : entry->timers) {
      auto* cb = static_cast<TimerTargetCallback*>(t);
      if (cb->getKey() == key) {
        QN_LOGD("QNScheduler#scheduleSelector. Selector already scheduled. Updating interval from: %.4f to %.4f",
                static_cast<double>(cb->getInterval()), static_cast<double>(interval));
        // A key already in use keeps its callback, repeat count, delay and elapsed time; only the
        // interval changes.
        cb->setInterval(interval);
        return;
      }
    }
  }
  if (entry->timers.empty() && entry->timers.capacity() < 10) entry->timers.reserve(10);

  auto* timer = new TimerTargetCallback();
  timer->initWithCallback(this, callback, target, key, interval, repeat, delay);
  timer->addRef();
  entry->timers.push_back(timer);
}

void Scheduler::scheduleForever(const SchedulerFunc& callback, void* target, float interval, bool paused,
                                const std::string& key) {
  schedule(callback, target, interval, REPEAT_FOREVER, 0.0F, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
  if (!target || key.empty()) return;
  TargetEntry* entry = findEntry(target);
  if (!entry) return;
  for (size_t i = 0; i < entry->timers.size(); ++i) {
    auto* timer = static_cast<TimerTargetCallback*>(entry->timers[i]);
    if (timer->getKey() != key) continue;
    if (timer == entry->currentTimer && !entry->currentTimerSalvaged) {
      timer->addRef();  // keep it alive until its running step returns
      entry->currentTimerSalvaged = true;
    }
    entry->timers.erase(entry->timers.begin() + static_cast<std::ptrdiff_t>(i));
    timer->_removed = true;
    timer->release();
    // Keeps the loop in update from skipping a timer: with timers a, b, c and b running at index
    // 1, removing a or b sets the index to 0, and the increment then lands on c.
    if (entry->timerIndex >= static_cast<int32_t>(i)) entry->timerIndex -= 1;
    if (entry->timers.empty()) {
      // The walk in update still uses this entry, so it is only flagged here and deleted there.
      if (_currentTarget == entry) {
        _currentTargetSalvaged = true;
      } else {
        removeEntry(entry);
      }
    }
    return;
  }
}

void Scheduler::unscheduleAllForTarget(void* target) {
  if (!target) return;
  TargetEntry* entry = findEntry(target);
  if (!entry) return;
  // The running timer needs its extra reference before dropTimers gives up the list's.
  if (entry->currentTimer && !entry->currentTimerSalvaged) {
    for (Timer* t : entry->timers) {
      if (t == entry->currentTimer) {
        t->addRef();
        entry->currentTimerSalvaged = true;
        break;
      }
    }
  }
  dropTimers(entry);
  if (_currentTarget == entry) {
    _currentTargetSalvaged = true;
  } else {
    removeEntry(entry);
  }
}

void Scheduler::unscheduleAll() {
  // Walk a copy of the keys: removing entries while iterating the table would invalidate it.
  std::vector<void*> targets;
  targets.reserve(_hashForTimers.size());
  for (const auto& kv : _hashForTimers) targets.push_back(kv.first);
  for (void* t : targets) unscheduleAllForTarget(t);
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
  if (!target || key.empty()) return false;
  TargetEntry* entry = findEntry(target);
  if (!entry) return false;
  for (Timer* t : entry->timers) {
    if (static_cast<TimerTargetCallback*>(t)->getKey() == key) return true;
  }
  return false;
}

void Scheduler::update(float dt) {
  // Callbacks may schedule and unschedule any target, which may rehash or shrink the table. Walk a
  // snapshot of the targets taken now and look each one up before its turn: a target removed meanwhile
  // is skipped, a target added meanwhile starts at the next update.
  std::vector<void*> snapshot;
  snapshot.swap(_targetSnapshot);  // reuse the capacity; a nested update gets its own list
  snapshot.clear();
  for (const auto& kv : _hashForTimers) snapshot.push_back(kv.first);

  for (void* key : snapshot) {
    TargetEntry* entry = findEntry(key);
    if (!entry) continue;
    _currentTarget = entry;
    _currentTargetSalvaged = false;
    if (!entry->paused) {
      // The size is read afresh each round, so a timer that a callback adds to this target is
      // reached in the same pass, where it is only armed.
      for (entry->timerIndex = 0; entry->timerIndex < static_cast<int32_t>(entry->timers.size());
           ++entry->timerIndex) {
        entry->currentTimer = entry->timers[static_cast<size_t>(entry->timerIndex)];
        entry->currentTimerSalvaged = false;
        Timer* timer = entry->currentTimer;
        timer->update(dt);
        if (entry->currentTimerSalvaged) timer->release();
        entry->currentTimer = nullptr;
      }
    }
    // The emptiness test keeps an entry whose callback removed every timer and then scheduled a
    // new one.
    if (_currentTargetSalvaged && entry->timers.empty()) removeEntry(entry);
  }
  _currentTarget = nullptr;
  _currentTargetSalvaged = false;
  snapshot.clear();
  if (_targetSnapshot.capacity() < snapshot.capacity()) _targetSnapshot.swap(snapshot);

  // The spare buffer trades places with the queue, so both keep their capacity from one update to
  // the next.
  std::vector<std::function<void()>> running;
  running.swap(_functionsRunning);
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    if (_functionsToPerform.empty()) {
      _functionsRunning.swap(running);
      return;
    }
    running.swap(_functionsToPerform);  // functions queued from now on wait for the next update
    if (_functionsToPerform.capacity() < 30) _functionsToPerform.reserve(30);
  }
  // Runs without the lock, so a function may queue another without deadlock.
  for (const auto& fn : running) fn();
  running.clear();
  if (_functionsRunning.capacity() < running.capacity()) _functionsRunning.swap(running);
}

void Scheduler::performFunctionInEngineThread(const std::function<void()>& function) {
  if (!function) return;
  std::lock_guard<std::mutex> lock(_performMutex);
  _functionsToPerform.push_back(function);
}

void Scheduler::removeAllFunctionsToBePerformedInEngineThread() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    dropped.swap(_functionsToPerform);
    _functionsToPerform.reserve(30);
  }
  // Destroyed outside the lock: a captured object's destructor may queue again.
}

}  // namespace qn
