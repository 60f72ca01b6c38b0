/*
 * Drives a fixed-size worker pool through its public calls, with small lambdas that record which
 * worker ran them and when. The test thread learns that work is done in one of two ways: it polls
 * a condition with waitFor, or it destroys the pool, which first runs what is still queued.
 * Semaphores hold workers inside a task, so that queueing can be observed without relying on
 * timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/threading/LegacyThreadPool.h"
#include "base/threading/Semaphore.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace thread_pool_test {

using qn::LegacyThreadPool;

// Polls instead of sleeping, and gives up after ten seconds, so a lost task fails the test rather
// than hanging it.
template <typename Pred>
bool waitFor(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(LegacyThreadPool, RunsAllTasksOnWorkerIndicesBelowN) {
  std::unique_ptr<LegacyThreadPool> pool(LegacyThreadPool::newFixedThreadPool(3));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->getThreadCount(), 3);
  std::mutex m;
  std::vector<int> indices;
  std::vector<std::thread::id> threads;
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 10; ++i) {
    pool->pushTask([&](int worker) {
      std::lock_guard<std::mutex> lock(m);
      indices.push_back(worker);
      threads.push_back(std::this_thread::get_id());
    });
  }
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return indices.size() == 10;
  }));
  for (int w : indices) {
    EXPECT_GE(w, 0);
    EXPECT_LT(w, 3);
  }
  for (auto id : threads) EXPECT_NE(id, caller);
  // A thread count of zero gives null, not a pool without workers.
  EXPECT_EQ(LegacyThreadPool::newFixedThreadPool(0), nullptr);
}

TEST(LegacyThreadPool, SingleWorkerRunsInQueueOrder) {
  std::unique_ptr<LegacyThreadPool> pool(LegacyThreadPool::newFixedThreadPool(1));
  std::vector<int> order;  // only the one worker writes until the pool is destroyed
  for (int i = 0; i < 50; ++i) pool->pushTask([&order, i](int) { order.push_back(i); });
  // Destroying the pool is the wait here; after it the vector can be read without a lock.
  pool.reset();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(LegacyThreadPool, TaskWaitsWhileAllWorkersAreBusy) {
  qn::Semaphore release(0);  // outlives the pool, whose tasks wait on it
  std::unique_ptr<LegacyThreadPool> pool(LegacyThreadPool::newFixedThreadPool(2));
  std::atomic<int> busy{0};
  std::atomic<int> extraWorker{-1};
  for (int i = 0; i < 2; ++i) {
    pool->pushTask([&](int) {
      busy.fetch_add(1);
      release.wait();
    });
  }
  ASSERT_TRUE(waitFor([&] { return busy.load() == 2; }));
  pool->pushTask([&](int worker) { extraWorker = worker; });
  // Both workers are blocked, so the task must still be queued.
  EXPECT_EQ(pool->getQueuedTaskCount(), 1u);
  EXPECT_EQ(extraWorker.load(), -1);
  // One signal frees one of the two blocked workers, and that one must pick up the queued task.
  release.signal(1);
  ASSERT_TRUE(waitFor([&] { return extraWorker.load() != -1; }));
  EXPECT_LT(extraWorker.load(), 2);
  // Frees the other worker; without it the pool's destructor would wait for a task that never
  // ends.
  release.signal(1);
}

TEST(LegacyThreadPool, DestructorRunsQueuedTasksFirst) {
  std::atomic<int> ran{0};
  {
    qn::Semaphore hold(0);
    std::unique_ptr<LegacyThreadPool> pool(LegacyThreadPool::newFixedThreadPool(3));
    // These come first in the queue and occupy all three workers, so none of the counting tasks
    // can start before the signal.
    for (int i = 0; i < 3; ++i) pool->pushTask([&](int) { hold.wait(); });
    for (int i = 0; i < 100; ++i) pool->pushTask([&](int) { ran.fetch_add(1); });
    hold.signal(3);
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace thread_pool_test
}  // namespace
