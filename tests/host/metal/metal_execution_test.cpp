/*
 * Runs command buffers, their handlers and one compute kernel on the host's Metal layer and checks
 * the order, the object counts and the validation counts that result. The ExecutionTest cases take
 * device and queue from the MetalTest fixture, commit work, wait, and then read statuses, buffer
 * bytes or counters. Handlers run on a thread other than the test's, so what they record goes
 * through a mutex or an atomic, or is read after a wait. The two cases outside the fixture work
 * with devices of their own and therefore install and remove the log sink themselves.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "MetalSupport.h"

using ExecutionTest = MetalTest;

namespace {
// An ordered record of events, written from the GPU thread and read by the test.
struct EventLog {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  // Returns a copy made under the lock, so a caller can compare it while a handler may still be
  // appending.
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};
}  // namespace

TEST_F(ExecutionTest, CommandBuffersRunInEnqueueOrderNotCommitOrder) {
  EventLog log;
  auto a = newCommandBuffer();
  auto b = newCommandBuffer();
  auto c = newCommandBuffer();
  // c's place is fixed before a and b: enqueue order is c, a, b.
  c->enqueue();
  a->enqueue();
  b->enqueue();
  a->addCompletedHandler([&](MTLCommandBuffer*) { log.add("a"); });
  b->addCompletedHandler([&](MTLCommandBuffer*) { log.add("b"); });
  c->addCompletedHandler([&](MTLCommandBuffer*) { log.add("c"); });
  // The commits come as b, a, c against an enqueue order of c, a, b; if commit order decided, the
  // log would read b, a, c.
  b->commit();
  a->commit();
  // Neither may run while c, ahead of them, is not committed.
  EXPECT_FALSE(device->hostWaitIdle(50));
  EXPECT_EQ(a->status(), MTLCommandBufferStatusCommitted);
  EXPECT_TRUE(log.get().empty());
  c->commit();
  // b is last in enqueue order, so waiting for it covers c and a as well.
  b->waitUntilCompleted();
  EXPECT_EQ(log.get(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(a->status(), MTLCommandBufferStatusCompleted);
}

TEST_F(ExecutionTest, HandlersRunOnceOnTheGPUThreadScheduledFirst) {
  EventLog log;
  // Not atomic: it is written in the completed handler and read after commitAndWait has returned.
  std::thread::id handlerThread;
  std::atomic<int> completedCalls{0};
  auto cb = newCommandBuffer();
  auto src = buffer(16);
  auto dst = buffer(16);
  static_cast<uint8_t*>(src->contents())[3] = 42;
  auto* blit = cb->blitCommandEncoder();
  blit->copyFromBuffer(src.get(), 0, dst.get(), 0, 16);
  blit->endEncoding();
  cb->addScheduledHandler([&](MTLCommandBuffer* b) {
    // A wrong status is logged as text instead of asserted here, so it shows up as a difference
    // when the whole log is compared.
    log.add(b->status() == MTLCommandBufferStatusScheduled ? "scheduled" : "wrong status");
  });
  cb->addCompletedHandler([&](MTLCommandBuffer* b) {
    handlerThread = std::this_thread::get_id();
    // The work is done before the handler runs.
    log.add(static_cast<uint8_t*>(dst->contents())[3] == 42 ? "completed after copy" : "completed early");
    log.add(b->status() == MTLCommandBufferStatusCompleted ? "status completed" : "wrong status");
    ++completedCalls;
  });
  commitAndWait(cb.get());
  EXPECT_EQ(log.get(), (std::vector<std::string>{"scheduled", "completed after copy", "status completed"}));
  EXPECT_EQ(completedCalls.load(), 1);
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  // After commit no handler can be added.
  cb->addCompletedHandler([&](MTLCommandBuffer*) { ++completedCalls; });
  EXPECT_EQ(validations(MTLHostValidation::CommandBufferState), 1u);
  EXPECT_EQ(completedCalls.load(), 1);
}

TEST_F(ExecutionTest, SuspendedGPUHoldsWorkUntilResumed) {
  // Must come before the commit, otherwise the fill could already have run when the test looks for
  // the untouched zero.
  device->hostSuspendExecution();
  auto dst = buffer(4);
  auto cb = newCommandBuffer();
  auto* blit = cb->blitCommandEncoder();
  blit->fillBuffer(dst.get(), NSMakeRange(0, 4), 0x5A);
  blit->endEncoding();
  cb->commit();
  EXPECT_FALSE(device->hostWaitIdle(30));
  EXPECT_EQ(static_cast<uint8_t*>(dst->contents())[0], 0);
  EXPECT_EQ(cb->status(), MTLCommandBufferStatusCommitted);
  device->hostResumeExecution();
  cb->waitUntilCompleted();
  EXPECT_EQ(static_cast<uint8_t*>(dst->contents())[0], 0x5A);
  MTLHostDeviceStats s = device->hostStats();
  EXPECT_EQ(s.committed, 1u);
  EXPECT_EQ(s.completed, 1u);
}

TEST_F(ExecutionTest, BorrowedCommandBuffersAreReleasedAfterCompletion) {
  // Baselines rather than zero, because the counts cover the whole process and not just this test.
  long before = HostObject::liveCount("MTLCommandBuffer");
  long buffersBefore = HostObject::liveCount("MTLBuffer");
  long encodersBefore = HostObject::liveCount("MTLBlitCommandEncoder");
  {
    MTLCommandBuffer* cb = queue->commandBuffer();  // borrowed: nobody retains it
    auto dst = buffer(8);
    auto* blit = cb->blitCommandEncoder();
    blit->fillBuffer(dst.get(), NSMakeRange(0, 8), 1);
    blit->endEncoding();
    EXPECT_EQ(HostObject::liveCount("MTLCommandBuffer"), before + 1);
    // The block ends right after the commit, so dst's HostRef may go while the fill is still
    // pending; from then on the command buffer has to keep the buffer alive.
    cb->commit();
  }
  // Waits on the device and not on cb, which is borrowed and may be gone as soon as it completes.
  ASSERT_TRUE(device->hostWaitIdle(5000));
  // The queue's reference went with completion; the buffer it used went with the command buffer.
  EXPECT_EQ(HostObject::liveCount("MTLCommandBuffer"), before);
  EXPECT_EQ(HostObject::liveCount("MTLBlitCommandEncoder"), encodersBefore);
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), buffersBefore);
}

TEST_F(ExecutionTest, UncommittedBuffersGoAwayWithTheirQueue) {
  long before = HostObject::liveCount("MTLCommandBuffer");
  MTLCommandQueue* q = device->newCommandQueue();
  MTLCommandBuffer* kept = q->commandBuffer();
  kept->retain();
  // The result is dropped on purpose: this one belongs to the queue alone and must go with it,
  // while the retained one survives. The live count goes from before + 2 to before + 1.
  q->commandBuffer();
  EXPECT_EQ(HostObject::liveCount("MTLCommandBuffer"), before + 2);
  q->release();
  EXPECT_EQ(HostObject::liveCount("MTLCommandBuffer"), before + 1);
  EXPECT_EQ(kept->commandQueue(), nullptr);
  // It can still be committed and runs.
  kept->commit();
  kept->waitUntilCompleted();
  EXPECT_EQ(kept->status(), MTLCommandBufferStatusCompleted);
  ASSERT_TRUE(device->hostWaitIdle(5000));  // the GPU thread lets go of its own reference
  kept->release();
  EXPECT_EQ(HostObject::liveCount("MTLCommandBuffer"), before);
}

TEST_F(ExecutionTest, CommandBufferMisuseIsCounted) {
  auto cb = newCommandBuffer();
  cb->waitUntilCompleted();  // before commit: would never return on the platform
  EXPECT_EQ(validations(MTLHostValidation::CommandBufferState), 1u);
  MTLBlitCommandEncoder* blit = cb->blitCommandEncoder();
  ASSERT_NE(blit, nullptr);
  EXPECT_EQ(cb->computeCommandEncoder(), nullptr);  // one open encoder at a time
  EXPECT_EQ(cb->blitCommandEncoder(), nullptr);
  EXPECT_EQ(validations(MTLHostValidation::EncoderAlreadyOpen), 2u);
  blit->endEncoding();
  blit->endEncoding();
  blit->fillBuffer(nullptr, NSMakeRange(0, 1), 0);
  // The second endEncoding and the fill after the end make two; the fill's null buffer adds
  // nothing to this count.
  EXPECT_EQ(validations(MTLHostValidation::EncoderEnded), 2u);
  MTLComputeCommandEncoder* open = cb->computeCommandEncoder();
  ASSERT_NE(open, nullptr);
  cb->commit();  // with an open encoder: counted, the encoder is ended
  EXPECT_EQ(validations(MTLHostValidation::EncoderAlreadyOpen), 3u);
  EXPECT_TRUE(open->hostIsEnded());
  cb->commit();
  EXPECT_EQ(cb->blitCommandEncoder(), nullptr);
  // One from the early wait, one from the second commit and one from asking a committed buffer for
  // an encoder.
  EXPECT_EQ(validations(MTLHostValidation::CommandBufferState), 3u);
  cb->waitUntilCompleted();
}

TEST_F(ExecutionTest, ManyThreadsCommittingKeepPerQueueOrder) {
  // Each thread has its own queue; buffers of one queue must complete in their order.
  constexpr int kThreads = 4, kPerThread = 50;
  std::vector<std::vector<int>> seen(kThreads);
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MTLCommandQueue* q = device->newCommandQueue();
      for (int i = 0; i < kPerThread; ++i) {
        MTLCommandBuffer* cb = q->commandBuffer();
        // t and i are captured by value because the loop moves on, and the thread may end, before
        // the handler runs. The one mutex guards the whole of seen, whichever queue the handler
        // belongs to.
        cb->addCompletedHandler([&, t, i](MTLCommandBuffer*) {
          std::lock_guard<std::mutex> lock(m);
          seen[t].push_back(i);
        });
        cb->commit();
      }
      // Released while its buffers may still be pending; they must complete all the same.
      q->release();
    });
  }
  for (auto& th : threads) th.join();
  // Once the threads are joined nothing more is committed, so an idle device means that the 4 * 50
  // = 200 handlers have run.
  ASSERT_TRUE(device->hostWaitIdle(10000));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(DeviceConfig, SystemDefaultDeviceFollowsTheConfiguration) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  MTLHostConfig c;
  c.deviceAvailable = false;
  MTLHostSetConfig(c);
  EXPECT_EQ(MTLCreateSystemDefaultDevice(), nullptr);
  // Starts again from the defaults, so that deviceAvailable is true once more.
  c = MTLHostConfig();
  c.highestFeatureSet = MTLFeatureSet_iOS_GPUFamily3_v2;
  c.gpuFamilies = {MTLGPUFamilyApple1, MTLGPUFamilyApple2, MTLGPUFamilyApple3};
  c.sampleCounts = {1, 4};
  c.osMajor = 12;
  c.deviceName = "Test GPU";
  MTLHostSetConfig(c);
  MTLDevice* d = MTLCreateSystemDefaultDevice();
  ASSERT_NE(d, nullptr);
  MTLDevice* again = MTLCreateSystemDefaultDevice();
  EXPECT_EQ(again, d);  // one device while it lives
  // The second call handed out a reference of its own; without this release the live count below
  // would not drop.
  again->release();
  EXPECT_EQ(d->name(), "Test GPU");
  EXPECT_TRUE(d->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily3_v2));
  // A lower family number is not enough: version 4 of family 1 is expected to lie beyond the
  // configured family 3 version 2.
  EXPECT_FALSE(d->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily1_v4));
  EXPECT_FALSE(d->supportsFamily(MTLGPUFamilyApple5));
  EXPECT_TRUE(d->supportsTextureSampleCount(4));
  EXPECT_FALSE(d->supportsTextureSampleCount(2));
  EXPECT_EQ(d->hostMaxTextureBindings(), 31u);
  EXPECT_FALSE(MTLHostOperatingSystemAtLeast(13, 0, 0));
  EXPECT_TRUE(MTLHostOperatingSystemAtLeast(12, 0, 0));
  long live = HostObject::liveCount("MTLDevice");
  d->release();
  EXPECT_EQ(HostObject::liveCount("MTLDevice"), live - 1);
  MTLHostResetConfig();
  // The earlier device is gone, so a new one is made and it follows the reset configuration.
  d = MTLCreateSystemDefaultDevice();
  EXPECT_TRUE(d->supportsFamily(MTLGPUFamilyApple5));
  EXPECT_TRUE(MTLHostOperatingSystemAtLeast(13, 0, 0));
  d->release();
  qn::setLogSink(nullptr);
}

TEST(DeviceLifetime, TheGPUThreadMayDropTheLastReferenceToItsDevice) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  long before = HostObject::liveCount("MTLDevice");
  std::atomic<bool> handlerRan{false};
  {
    MTLDevice* d = MTLDevice::hostCreate(MTLHostConfig());
    MTLCommandQueue* q = d->newCommandQueue();
    // Holds the buffer back, so it is still pending when the queue is released below.
    d->hostSuspendExecution();
    MTLCommandBuffer* cb = q->commandBuffer();
    cb->addCompletedHandler([&](MTLCommandBuffer*) { handlerRan = true; });
    cb->commit();
    // Everything but the committed buffer goes away; the buffer holds the device.
    q->release();
    // Resumed before the release, since d may not be used once this reference is given up.
    d->hostResumeExecution();
    d->release();
  }
  // No device reference is left to wait on, so the live count is polled, with a deadline that
  // turns a leak into a failure instead of a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (HostObject::liveCount("MTLDevice") != before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(HostObject::liveCount("MTLDevice"), before);
  EXPECT_EQ(HostObject::liveCount("MTLCommandQueue"), 0);
  EXPECT_TRUE(handlerRan);
  qn::setLogSink(nullptr);
}

// The atomic functions as MSL names them, on device and thread-group integers: one thread of the grid wins the
// compare-exchange and every other one is handed the winner's value; each group's sum, read back after the
// barrier, is its own.
TEST_F(ExecutionTest, KernelAtomicsCompareExchangeLoadStoreAndExchangeAroundABarrier) {
  // Layout of c for two groups of four threads: word 0 is the compare-exchange cell, 1 to 8 hold
  // what each thread saw there, 9 and 10 the two group sums, 11 to 18 what each thread got from
  // the exchange, and 19 the exchange cell.
  const std::string msl = R"(#include <metal_stdlib>
using namespace metal;
kernel void k(device uint* c [[buffer(0)]], uint i [[thread_index_in_threadgroup]], uint g [[threadgroup_position_in_grid]])
{
    threadgroup atomic_uint n;
    uint e = 0u;
    bool won = atomic_compare_exchange_weak_explicit((device atomic_uint*)&c[0], &e, 100u + g * 10u + i, memory_order_relaxed, memory_order_relaxed);
    c[1u + g * 4u + i] = won ? 1u : e;
    atomic_fetch_add_explicit(&n, i + 1u, memory_order_relaxed);
    threadgroup_barrier(mem_flags::mem_threadgroup);
    if (i == 0u) atomic_store_explicit((device atomic_uint*)&c[9u + g], atomic_load_explicit(&n, memory_order_relaxed), memory_order_relaxed);
    c[11u + g * 4u + i] = atomic_exchange_explicit((device atomic_uint*)&c[19], g * 4u + i, memory_order_relaxed);
}
)";
  MTLError* err = nullptr;
  HostRef<MTLLibrary> lib = HostRef<MTLLibrary>::adopt(device->newLibraryWithSource(msl, nullptr, &err));
  ASSERT_TRUE(lib);
  HostRef<MTLFunction> f = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("k"));
  auto pso = HostRef<MTLComputePipelineState>::adopt(device->newComputePipelineStateWithFunction(f.get(), &err));
  ASSERT_TRUE(pso);
  ASSERT_EQ(pso->hostProblem(), "");
  std::vector<uint32_t> got(20, 0u);
  // 555 lies outside the thread numbers 0 to 7 that are exchanged, so it can be told apart in the
  // final set.
  got[19] = 555u;
  HostRef<MTLBuffer> c = buffer(got.size() * 4);
  std::memcpy(c->contents(), got.data(), got.size() * 4);
  auto cb = newCommandBuffer();
  MTLComputeCommandEncoder* e = cb->computeCommandEncoder();
  e->setComputePipelineState(pso.get());
  e->setBuffer(c.get(), 0, 0);
  e->dispatchThreadgroups(MTLSize{2, 1, 1}, MTLSize{4, 1, 1});
  e->endEncoding();
  commitAndWait(cb.get());
  EXPECT_EQ(device->hostStats().executedDispatches, 1u);
  std::memcpy(got.data(), c->contents(), got.size() * 4);
  int winners = 0;
  // The values the threads offer: 100 to 103 from group 0 and 110 to 113 from group 1. None of
  // them is 1, so a 1 in a thread's word can mean nothing but a win.
  std::set<uint32_t> offered;
  for (uint32_t g = 0; g < 2; ++g)
    for (uint32_t i = 0; i < 4; ++i) {
      offered.insert(100u + g * 10u + i);
      const uint32_t seen = got[1 + g * 4 + i];
      if (seen == 1u) ++winners;
      else EXPECT_EQ(seen, got[0]) << g << "," << i;
    }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(offered.count(got[0]), 1u) << got[0];
  EXPECT_EQ(got[9], 10u);   // 1 + 2 + 3 + 4
  EXPECT_EQ(got[10], 10u);
  // The exchanges form one chain: each thread got what the one before it left, the first the initial 555.
  std::set<uint32_t> handed(got.begin() + 11, got.begin() + 19);
  // Eight handed-out values plus the one left in the cell make nine, which must be 555 and 0 to 7.
  // A lost or doubled exchange would leave the set short.
  handed.insert(got[19]);
  std::set<uint32_t> want{555u};
  for (uint32_t t = 0; t < 8; ++t) want.insert(t);
  EXPECT_EQ(handed, want);
}
