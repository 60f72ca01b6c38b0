// The async task pool: jobs of one type run in order on their worker, completions come back on the
// engine thread in the same order and not before the next scheduler update; types do not wait on each other.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/threading/EngineWork.h"
#include "network/AsyncTaskPool.h"
#include "network/DownloadSupport.h"

using qn::AsyncTaskPool;

TEST_F(DownloadTest, AsyncTaskPoolRunsJobsInOrderAndCompletesOnTheEngineThread) {
  auto* pool = AsyncTaskPool::getInstance();
  ASSERT_NE(pool, nullptr);
  const auto mainThread = std::this_thread::get_id();
  std::mutex m;
  std::vector<int> jobs;
  std::vector<int> completions;
  std::atomic<bool> jobOffMain{true};
  bool completionOnMain = true;
  int params[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    pool->enqueue(
        AsyncTaskPool::TaskType::TASK_OTHER,
        [&](void* p) {
          completionOnMain = completionOnMain && std::this_thread::get_id() == mainThread;
          completions.push_back(*static_cast<int*>(p));
        },
        &params[i], [&, i] {
          if (std::this_thread::get_id() == mainThread) jobOffMain = false;
          std::lock_guard<std::mutex> lock(m);
          jobs.push_back(i);
        });
  }
  // An empty completion is skipped, not called.
  std::atomic<bool> bare{false};
  pool->enqueue(AsyncTaskPool::TaskType::TASK_OTHER, nullptr, nullptr, [&] { bare = true; });
  ASSERT_TRUE(pumpUntil([&] { return completions.size() == 3 && bare; }));
  EXPECT_EQ(jobs, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(completions, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(jobOffMain);
  EXPECT_TRUE(completionOnMain);
}

TEST_F(DownloadTest, AsyncTaskPoolBlockedTypeDoesNotDelayAnother) {
  auto* pool = AsyncTaskPool::getInstance();
  // The blocked job may still be leaving its wait after the test returns: what it touches is shared, not
  // on this test's stack.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> otherRan{false};
  };
  auto gate = std::make_shared<Gate>();
  pool->enqueue(AsyncTaskPool::TaskType::TASK_IO, nullptr, nullptr, [gate] {
    std::unique_lock<std::mutex> lock(gate->m);
    gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->release; });
  });
  bool completed = false;
  pool->enqueue(AsyncTaskPool::TaskType::TASK_NETWORK, [&](void*) { completed = true; }, nullptr,
                [gate] { gate->otherRan = true; });
  // The completion waits for an engine update even though the job is done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gate->otherRan && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(gate->otherRan);
  EXPECT_FALSE(completed);
  ASSERT_TRUE(pumpUntil([&] { return completed; }));
  {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->release = true;
  }
  gate->cv.notify_all();
}

// A job of the engine's own (any queue but the network's) counts as the engine's work until its completion is
// queued: a fast run's next frame waits for it, and then finds the completion there.
TEST_F(DownloadTest, AsyncTaskPoolJobCountsAsEngineWorkUntilItsCompletionIsQueued) {
  auto* pool = AsyncTaskPool::getInstance();
  // Jobs of earlier tests end first, so that the count is this test's.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (qn::EngineWork::inFlight() != 0 && std::chrono::steady_clock::now() < settle) std::this_thread::yield();
  const size_t before = qn::EngineWork::inFlight();
  ASSERT_EQ(before, 0u);
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  bool completed = false;
  pool->enqueue(AsyncTaskPool::TaskType::TASK_OTHER, [&](void*) { completed = true; }, nullptr, [gate] {
    std::unique_lock<std::mutex> lock(gate->m);
    gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->release; });
  });
  EXPECT_EQ(qn::EngineWork::inFlight(), before + 1);
  // The network's queue answers on the wall clock: not counted.
  std::atomic<bool> networkRan{false};
  pool->enqueue(AsyncTaskPool::TaskType::TASK_NETWORK, nullptr, nullptr, [&] { networkRan = true; });
  EXPECT_EQ(qn::EngineWork::inFlight(), before + 1);
  {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->release = true;
  }
  gate->cv.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (qn::EngineWork::inFlight() != before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(qn::EngineWork::inFlight(), before);
  EXPECT_FALSE(completed);
  scheduler->update(0);  // one engine step: the completion was queued before the job stopped counting
  EXPECT_TRUE(completed);
  ASSERT_TRUE(pumpUntil([&] { return networkRan.load(); }));
}
