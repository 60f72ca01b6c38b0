// Message queue throughput and kickAndWait latency against a mutex + condition-variable deque run in
// the same process, and scheduler update cost with 10,000 timers against calling the same callbacks
// directly.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "base/threading/MessageQueue.h"

namespace {

// The queue's throughput case kicks after every 64th post rather than after each one: a batch of
// 1024 makes 16 kicks, the last on the final message, and kickAndWait then blocks for the rest.
constexpr int kKickEvery = 64;

// ---- baseline: the usual locked deque with a consumer thread ----

struct Command {
  void (*fn)(void*);
  void* arg;
};

class LockedDequeQueue {
 public:
  LockedDequeQueue() : _thread([this] { loop(); }) {}
  // Commands still queued are run before the join returns, because loop() leaves only when the
  // stop flag is set and the deque is empty.
  ~LockedDequeQueue() {
    {
      std::lock_guard<std::mutex> lock(_m);
      _stop = true;
    }
    _cv.notify_one();
    _thread.join();
  }
  void push(Command c) {
    {
      std::lock_guard<std::mutex> lock(_m);
      _q.push_back(c);
      // Counted under the same lock as the push, so waitIdle() can't see a queued command that is
      // missing from the total.
      ++_pushed;
    }
    _cv.notify_one();
  }
  // Blocks until everything pushed so far has run.
  void waitIdle() {
    std::unique_lock<std::mutex> lock(_m);
    // Compares counts instead of testing for an empty deque, since a command already popped may
    // still be running. With nothing pushed, 0 == 0 and it returns at once.
    _idle.wait(lock, [&] { return _done == _pushed; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(_m);
    for (;;) {
      _cv.wait(lock, [&] { return _stop || !_q.empty(); });
      if (_q.empty() && _stop) return;
      Command c = _q.front();
      _q.pop_front();
      // The command runs unlocked so that the producer can go on pushing meanwhile.
      lock.unlock();
      c.fn(c.arg);
      lock.lock();
      // Raised only after the command has run and with the lock held again, so a waiter that sees
      // the counts match also sees what the command wrote.
      ++_done;
      if (_done == _pushed) _idle.notify_all();
    }
  }
  std::mutex _m;
  std::condition_variable _cv;
  std::condition_variable _idle;
  std::deque<Command> _q;
  uint64_t _pushed{0};
  uint64_t _done{0};
  bool _stop{false};
  // Declared last: members are built in this order, and the thread enters loop() at once, using
  // the mutex, deque and counters above.
  std::thread _thread;
};

void bump(void* p) { ++*static_cast<uint64_t*>(p); }

class BumpMessage final : public qn::Message {
 public:
  explicit BumpMessage(uint64_t* counter) : _counter(counter) {}
  void execute() override { ++*_counter; }
  const char* getName() const noexcept override { return "Bump"; }

 private:
  uint64_t* _counter;
};

// state.range(0): messages per iteration; the producer waits for the consumer once per iteration.
void BM_Baseline_LockedDeque_Throughput(benchmark::State& state) {
  const int kBatch = static_cast<int>(state.range(0));
  uint64_t counter = 0;
  // Declared after the counter, so its destructor joins the consumer while the counter still
  // exists.
  LockedDequeQueue q;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) q.push(Command{&bump, &counter});
    q.waitIdle();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  benchmark::DoNotOptimize(counter);
}
// Wall-clock time, because the commands run on the consumer thread and the calling thread's CPU
// time would leave them out.
BENCHMARK(BM_Baseline_LockedDeque_Throughput)->Arg(1024)->Arg(16384)->UseRealTime();

void BM_MessageQueue_Throughput(benchmark::State& state) {
  const int kBatch = static_cast<int>(state.range(0));
  uint64_t counter = 0;
  qn::MessageQueue q;
  q.setImmediateMode(false);
  q.runConsumerThread();
  int frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      q.post<BumpMessage>(&counter);
      if ((i + 1) % kKickEvery == 0) q.kick();
    }
    q.kickAndWait();
    // Recycling is part of the timed work, spread thin: with 1024 messages a batch it comes once
    // per 16,384 messages, just after the wait.
    if (++frames % 16 == 0) q.recycleMemoryChunks();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  q.terminateConsumerThread();
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MessageQueue_Throughput)->Arg(1024)->Arg(16384)->UseRealTime();

// One command per iteration, so the time is a handoff to the consumer and the wake-up back, with
// no batching to hide either.
void BM_Baseline_LockedDeque_RoundTrip(benchmark::State& state) {
  uint64_t counter = 0;
  LockedDequeQueue q;
  for (auto _ : state) {
    q.push(Command{&bump, &counter});
    q.waitIdle();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_Baseline_LockedDeque_RoundTrip)->UseRealTime();

void BM_MessageQueue_KickAndWait(benchmark::State& state) {
  uint64_t counter = 0;
  qn::MessageQueue q;
  q.setImmediateMode(false);
  q.runConsumerThread();
  int n = 0;
  for (auto _ : state) {
    q.post<BumpMessage>(&counter);
    q.kickAndWait();
    if (++n % 1024 == 0) q.recycleMemoryChunks();
  }
  q.terminateConsumerThread();
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MessageQueue_KickAndWait)->UseRealTime();

// ---- scheduler ----

constexpr int kTimers = 10000;

void BM_Baseline_DirectCallbacks(benchmark::State& state) {
  std::vector<qn::SchedulerFunc> callbacks;
  float sum = 0.0F;
  // Held as the scheduler's own callback type, so both cases pay for the same kind of indirect
  // call.
  for (int i = 0; i < kTimers; ++i) callbacks.emplace_back([&sum](float dt) { sum += dt; });
  for (auto _ : state) {
    for (auto& cb : callbacks) cb(0.016F);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Baseline_DirectCallbacks);

// state.range(0): number of targets the 10,000 timers are spread over (1 or 10,000).
void BM_Scheduler_Update(benchmark::State& state) {
  qn::Scheduler s;
  float sum = 0.0F;
  const int targets = static_cast<int>(state.range(0));
  // Only the elements' addresses matter, as timer targets; the vector is sized once so that they
  // stay put.
  std::vector<int> owners(static_cast<size_t>(targets));
  for (int i = 0; i < kTimers; ++i) {
    // The modulo deals timers out evenly: 100 targets get 100 timers each, 10,000 get one each.
    // The index in the name keeps timers on one target distinct.
    s.scheduleForever([&sum](float dt) { sum += dt; }, &owners[static_cast<size_t>(i % targets)], 0.0F, false,
                      "t" + std::to_string(i));
  }
  s.update(0.0F);  // starts every clock
  for (auto _ : state) s.update(0.016F);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Scheduler_Update)->Arg(10000)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
