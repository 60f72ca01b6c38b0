#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/memory/ThreadSafeLinearAllocator.h"
#include "base/threading/MessageQueue.h"
#include "base/threading/Semaphore.h"
#include "support/LogCapture.h"

namespace {

using qn::Message;
using qn::MessageQueue;

// Records its sequence number into a log that only the executing thread touches.
template <size_t Pad>
class RecordMessage final : public Message {
 public:
  RecordMessage(std::vector<int>* log, int seq) : _log(log), _seq(seq) { _pad[0] = static_cast<char>(seq); }
  void execute() override { _log->push_back(_seq); }
  const char* getName() const noexcept override { return "Record"; }

 private:
  std::vector<int>* _log;
  int _seq;
  char _pad[Pad];
};
using Small = RecordMessage<1>;
using Big = RecordMessage<996>;
// After the queue's first dummy (16 bytes), 63 of these fit before the switch reserve.
static_assert(sizeof(Big) == 1024, "the chunk arithmetic below assumes 1,024-byte messages");

// Executes the messages a manual reader gets and returns their names.
std::vector<std::string> readNames(MessageQueue& q, size_t n) {
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    Message* m = q.readMessage();
    names.emplace_back(m->getName());
    m->execute();
    m->~Message();
  }
  return names;
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(MessageQueue, ImmediateModeRunsAtOnce) {
  MessageQueue q;
  ASSERT_TRUE(q.isImmediateMode());
  std::vector<int> log;
  ASSERT_TRUE(q.post<Small>(&log, 1));
  EXPECT_EQ(log, std::vector<int>{1});
  q.kickAndWait();  // returns at once
  q.finishWriting();  // posts nothing
  EXPECT_EQ(q.getPendingCount(), 0u);
  EXPECT_FALSE(q.getReaderState().flushingFinished);
  q.terminateConsumerThread();  // no consumer: returns at once
  q.runConsumerThread();        // nothing in immediate mode
  EXPECT_FALSE(q.isWorkerAttached());

  // Chunk switches happen inline as well, in order.
  for (int i = 2; i < 300; ++i) ASSERT_TRUE(q.post<Big>(&log, i));
  ASSERT_EQ(log.size(), 299u);
  EXPECT_TRUE(std::is_sorted(log.begin(), log.end()));
}

// Callers may make a call themselves instead of posting it only while nothing waits before it: messages
// left from threaded mode (posted, or published and unread) run first, in order, at the next post.
TEST(MessageQueue, ImmediateModeRunsLeftoverMessagesFirst) {
  struct Case {
    const char* name;
    bool kickBeforeSwitch;
    int readBeforeSwitch;
  };
  for (const Case& c : {Case{"posted only", false, 0}, Case{"published, unread", true, 0},
                        Case{"published, partly read", true, 1}}) {
    SCOPED_TRACE(c.name);
    MessageQueue q;
    EXPECT_TRUE(q.runsInline());
    q.setImmediateMode(false);
    EXPECT_FALSE(q.runsInline());
    std::vector<int> log;
    q.post<Small>(&log, 1);
    q.post<Small>(&log, 2);
    if (c.kickBeforeSwitch) q.kick();
    if (c.readBeforeSwitch > 0) readNames(q, static_cast<size_t>(c.readBeforeSwitch));
    q.setImmediateMode(true);
    EXPECT_FALSE(q.runsInline());
    q.post<Small>(&log, 3);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(q.runsInline());
  }
  // Everything consumed before the switch: nothing is left to run first.
  MessageQueue q;
  q.setImmediateMode(false);
  std::vector<int> log;
  q.post<Small>(&log, 1);
  q.kick();
  readNames(q, 1);
  q.setImmediateMode(true);
  EXPECT_TRUE(q.runsInline());
  EXPECT_EQ(log, std::vector<int>{1});
}

TEST(MessageQueue, PostedMessagesStayInvisibleUntilKick) {
  MessageQueue q;
  q.setImmediateMode(false);
  std::vector<int> log;
  q.post<Small>(&log, 1);
  q.post<Small>(&log, 2);
  EXPECT_EQ(q.getPendingCount(), 2u);
  EXPECT_EQ(q.getReaderState().readableCount, 0u);
  EXPECT_TRUE(log.empty());
  q.kick();
  EXPECT_EQ(q.getPendingCount(), 0u);
  EXPECT_EQ(readNames(q, 2), (std::vector<std::string>{"Record", "Record"}));
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(MessageQueue, ChunkSwitchOrderAndChunkRecycling) {
  auto& alloc = MessageQueue::MemoryAllocator::getInstance();
  MessageQueue q;
  q.setImmediateMode(false);
  std::vector<int> log;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(q.post<Big>(&log, i));
  q.kick();
  // 63 messages fill the first chunk up to the reserve; then switch, dummy, and the 64th.
  std::vector<std::string> names = readNames(q, 63);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Record"), 63);
  size_t freeBefore = alloc.getFreeQueueSizeApprox();
  EXPECT_EQ(readNames(q, 1), std::vector<std::string>{"MemoryChunkSwitch"});
  // The switch message's destructor handed the old chunk to the free queue, not to the pool.
  EXPECT_EQ(alloc.getFreeQueueSizeApprox(), freeBefore + 1);
  EXPECT_EQ(readNames(q, 2), (std::vector<std::string>{"Dummy", "Record"}));
  ASSERT_EQ(log.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(log[static_cast<size_t>(i)], i);

  uint32_t pooledBefore = alloc.getChunkCount();
  q.recycleMemoryChunks();
  EXPECT_EQ(alloc.getFreeQueueSizeApprox(), freeBefore + 1);  // only once the message has run
  EXPECT_EQ(readNames(q, 1), std::vector<std::string>{"FreeChunksInFreeQueue"});
  EXPECT_EQ(alloc.getFreeQueueSizeApprox(), 0u);
  EXPECT_EQ(alloc.getChunkCount(), std::min<uint32_t>(pooledBefore + 1 + static_cast<uint32_t>(freeBefore),
                                                      MessageQueue::MemoryAllocator::kMaxPooledChunks));
}

TEST(MessageQueue, PoolKeepsAtMost64Chunks) {
  auto& alloc = MessageQueue::MemoryAllocator::getInstance();
  std::vector<uint8_t*> chunks;
  for (int i = 0; i < 80; ++i) chunks.push_back(alloc.request());
  for (uint8_t* c : chunks) {
    ASSERT_NE(c, nullptr);
    alloc.recycle(c, false);
  }
  EXPECT_EQ(alloc.getChunkCount(), MessageQueue::MemoryAllocator::kMaxPooledChunks);
}

TEST(MessageQueue, OversizedRequestIsRefused) {
  MessageQueue q;
  std::vector<std::string> lines;
  {
    qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
    EXPECT_EQ(q.allocate(MessageQueue::kMaxAllocationSize + 1), nullptr);
    lines = log.lines();
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("a request of 65481 bytes can never fit in a chunk"), std::string::npos);
  EXPECT_NE(q.allocate(MessageQueue::kMaxAllocationSize / 16 * 16), nullptr);  // the largest that fits
  int payload[4] = {1, 2, 3, 4};
  int* copy = q.allocateAndCopy(4, payload);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(copy, payload, sizeof(payload)), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % MessageQueue::kMessageAlignment, 0u);
}

TEST(MessageQueue, PayloadBlocksBetweenMessagesKeepTheChain) {
  MessageQueue q;
  q.setImmediateMode(false);
  q.runConsumerThread();
  std::vector<int> log;
  struct Sum final : Message {
    Sum(std::vector<int>* l, const int* v, uint32_t n) : log(l), values(v), count(n) {}
    void execute() override {
      int s = 0;
      for (uint32_t i = 0; i < count; ++i) s += values[i];
      log->push_back(s);
    }
    const char* getName() const noexcept override { return "Sum"; }
    std::vector<int>* log;
    const int* values;
    uint32_t count;
  };
  std::vector<int> expected;
  for (int i = 0; i < 2000; ++i) {
    std::vector<int> values(static_cast<size_t>(1 + i % 40), i);
    const int* copy = q.allocateAndCopy(static_cast<uint32_t>(values.size()), values.data());
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(q.post<Sum>(&log, copy, static_cast<uint32_t>(values.size())));
    expected.push_back(i * static_cast<int>(values.size()));
    if (i % 100 == 0) q.kick();
  }
  q.kickAndWait();
  EXPECT_EQ(log, expected);
  q.terminateConsumerThread();
}

// publish() makes messages visible without waking a sleeping consumer, except once a chunk switch is among
// them: then it wakes the consumer as a kick does, so that what waits never exceeds about a chunk.
TEST(MessageQueue, PublishWakesASleepingConsumerOnlyForAChunksWorth) {
  struct Count final : Message {
    explicit Count(std::atomic<int>* c) : counter(c) {}
    void execute() override { counter->fetch_add(1); }
    const char* getName() const noexcept override { return "Count"; }
    std::atomic<int>* counter;
    char pad[900]{};
  };
  MessageQueue q;
  q.setImmediateMode(false);
  q.runConsumerThread();
  std::atomic<int> done{0};
  q.kickAndWait();
  ASSERT_TRUE(waitFor([&] { return q.isReaderSleeping(); }));
  ASSERT_TRUE(q.post<Count>(&done));
  q.publish();
  EXPECT_EQ(q.getPendingCount(), 0u);
  // Enough for a chunk switch: the publish after it wakes the consumer, which runs everything so far.
  int posted = 1;
  while (posted < 80) {
    ASSERT_TRUE(q.post<Count>(&done));
    ++posted;
  }
  q.publish();
  EXPECT_TRUE(waitFor([&] { return done.load() == posted; })) << done.load() << " of " << posted;
  // Published messages are run at the next kick at the latest.
  ASSERT_TRUE(waitFor([&] { return q.isReaderSleeping(); }));
  ASSERT_TRUE(q.post<Count>(&done));
  q.publish();
  q.kickAndWait();
  EXPECT_EQ(done.load(), posted + 1);
  q.terminateConsumerThread();
}

TEST(MessageQueue, FlushMessagesStopsAtEndOfFrame) {
  MessageQueue q;
  q.setImmediateMode(false);
  std::vector<int> log;
  q.post<Small>(&log, 1);
  q.finishWriting();
  q.post<Small>(&log, 2);
  q.kick();
  q.flushMessages();
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_FALSE(q.getReaderState().flushingFinished);
  q.finishWriting();
  q.flushMessages();
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(MessageQueue, ConsumerThreadRunsInOrderAcrossChunkSwitches) {
  MessageQueue q;
  q.setImmediateMode(false);
  q.runConsumerThread();
  ASSERT_TRUE(q.isWorkerAttached());
  std::vector<int> log;  // written only by the consumer until kickAndWait returns
  int seq = 0;
  for (int frame = 0; frame < 5; ++frame) {
    for (int i = 0; i < 400; ++i) {
      // Mixed sizes so that switches fall at varying places.
      if (i % 3 == 0) {
        ASSERT_TRUE(q.post<Big>(&log, seq++));
      } else {
        ASSERT_TRUE(q.post<Small>(&log, seq++));
      }
      if (i % 50 == 0) q.kick();
    }
    q.finishWriting();
    q.recycleMemoryChunks();
  }
  q.kickAndWait();
  ASSERT_EQ(log.size(), static_cast<size_t>(seq));
  for (int i = 0; i < seq; ++i) ASSERT_EQ(log[static_cast<size_t>(i)], i);
  q.terminateConsumerThread();
  EXPECT_FALSE(q.isWorkerAttached());
}

TEST(MessageQueue, KickAndWaitWaitsForEverythingBefore) {
  MessageQueue q;
  q.setImmediateMode(false);
  q.runConsumerThread();
  qn::Semaphore gate(0);
  std::atomic<int> ran{0};
  struct Gate final : Message {
    Gate(qn::Semaphore* s, std::atomic<int>* r) : sem(s), ran(r) {}
    void execute() override {
      sem->wait();
      ran->fetch_add(1);
    }
    const char* getName() const noexcept override { return "Gate"; }
    qn::Semaphore* sem;
    std::atomic<int>* ran;
  };
  q.post<Gate>(&gate, &ran);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    q.kickAndWait();
    returned = true;
  });
  // The consumer is held inside Gate; kickAndWait cannot have returned.
  ASSERT_TRUE(waitFor([&] { return gate.getWaiterCount() == 1; }));
  EXPECT_FALSE(returned.load());
  gate.signal(1);
  producer.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(ran.load(), 1);
  q.terminateConsumerThread();
}

TEST(MessageQueue, TerminateRunsEverythingBeforeAndDestructorStopsAWorker) {
  std::vector<int> log;
  {
    MessageQueue q;
    q.setImmediateMode(false);
    q.runConsumerThread();
    for (int i = 0; i < 100; ++i) q.post<Small>(&log, i);
    q.terminateConsumerThread();  // kicks, waits for the consumer and joins it
    EXPECT_FALSE(q.isWorkerAttached());
    EXPECT_EQ(log.size(), 100u);
    // A worker can start again after a terminate.
    q.runConsumerThread();
    EXPECT_TRUE(q.isWorkerAttached());
    q.post<Small>(&log, 100);
    // Destroying the queue with a worker attached stops it first.
  }
  EXPECT_EQ(log.size(), 101u);
}

TEST(MessageQueue, UnconsumedMessagesAreDestroyedWithTheQueue) {
  static int destroyed = 0;
  struct Owning final : Message {
    ~Owning() override { ++destroyed; }
    void execute() override {}
    const char* getName() const noexcept override { return "Owning"; }
    char pad[2000];
  };
  destroyed = 0;
  {
    MessageQueue q;
    q.setImmediateMode(false);
    for (int i = 0; i < 50; ++i) q.post<Owning>();  // spans a chunk switch, never kicked
  }
  EXPECT_EQ(destroyed, 50);
}

// A queue destroyed by the static destructors, after the chunk pool's first use (an engine that a failed
// launch leaves to the end of the process): it hands its chunk back and the process ends with its code.
TEST(MessageQueue, AQueueDestroyedAtTheProcessEndHandsItsChunkBack) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";  // a fresh process: the pool is made after the holder
  EXPECT_EXIT(
      {
        struct Holder {
          MessageQueue* queue{nullptr};
          ~Holder() { delete queue; }
        };
        static Holder holder;  // made before the pool, so destroyed after it
        holder.queue = new MessageQueue();
        std::vector<int> log;
        holder.queue->post<Small>(&log, 1);
        holder.queue->kick();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(Semaphore, WakesWaitersInArrivalOrder) {
  qn::Semaphore sem(0);
  std::vector<int> order;
  std::mutex m;
  auto waiter = [&](int id) {
    sem.wait();
    std::lock_guard<std::mutex> lock(m);
    order.push_back(id);
  };
  std::thread a(waiter, 1);
  ASSERT_TRUE(waitFor([&] { return sem.getWaiterCount() == 1; }));
  std::thread b(waiter, 2);
  ASSERT_TRUE(waitFor([&] { return sem.getWaiterCount() == 2; }));
  std::thread c(waiter, 3);
  ASSERT_TRUE(waitFor([&] { return sem.getWaiterCount() == 3; }));
  auto recorded = [&](size_t n) {
    return waitFor([&] {
      std::lock_guard<std::mutex> lock(m);
      return order.size() == n;
    });
  };
  // One unit at a time: each must go to the longest waiter.
  for (size_t n = 1; n <= 3; ++n) {
    sem.signal(1);
    ASSERT_TRUE(recorded(n));
  }
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sem.getCount(), 0u);
  sem.signal(2);
  sem.wait();
  EXPECT_EQ(sem.getCount(), 1u);
  EXPECT_TRUE(sem.tryWaitFor(1));
  EXPECT_FALSE(sem.tryWaitFor(1));
  EXPECT_EQ(sem.getWaiterCount(), 0u);
}

TEST(ThreadSafeLinearAllocator, BumpsWithAlignmentUntilFull) {
  qn::ThreadSafeLinearAllocator a(256, 16);
  auto* base = static_cast<char*>(a.getBuffer());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
  EXPECT_EQ(static_cast<char*>(a.allocate(100, 16)) - base, 0);
  EXPECT_EQ(static_cast<char*>(a.allocate(100, 16)) - base, 112);
  EXPECT_EQ(a.allocate(100, 16), nullptr);
  EXPECT_EQ(a.allocate(0, 16), nullptr);
  EXPECT_EQ(a.allocate(8, 3), nullptr);  // not a power of two
  EXPECT_EQ(static_cast<char*>(a.allocate(32, 16)) - base, 224);
  EXPECT_EQ(a.allocate(SIZE_MAX, 1), nullptr);  // no wrap-around
  a.recycle();
  EXPECT_EQ(static_cast<char*>(a.allocate(256, 1)) - base, 0);
}

TEST(ThreadSafeLinearAllocator, ConcurrentAllocationsNeverOverlap) {
  constexpr size_t kCapacity = 64 * 1024;
  qn::ThreadSafeLinearAllocator a(kCapacity, 64);
  std::vector<std::vector<uintptr_t>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      while (void* p = a.allocate(24, 16)) got[t].push_back(reinterpret_cast<uintptr_t>(p));
    });
  }
  for (auto& th : threads) th.join();
  std::set<uintptr_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  size_t total = 0;
  for (const auto& v : got) total += v.size();
  EXPECT_EQ(all.size(), total);                 // no address handed out twice
  EXPECT_EQ(total, kCapacity / 32);             // 24 bytes at 16-byte alignment take 32
  uintptr_t prev = 0;
  for (uintptr_t p : all) {
    if (prev) {
      EXPECT_GE(p - prev, 24u);  // no overlap
    }
    prev = p;
  }
}

}  // namespace
