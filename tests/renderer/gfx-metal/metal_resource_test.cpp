// Metal buffers, staging pools, the garbage-collection pool and query results, through the device API and
// checked against the host layer's bytes and live-object counters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "MetalDeviceRig.h"
#include "metal/MTLResource.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLQueue.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;

using MetalBufferTest = MetalDeviceFixture;

Buffer* makeBuffer(Device* device, BufferUsage usage, MemoryUsage memUsage, uint32_t size, uint32_t stride = 1) {
  BufferInfo info;
  info.usage = usage;
  info.memUsage = memUsage;
  info.size = size;
  info.stride = stride;
  return held(device->createBuffer(info));
}

void destroy(Buffer* buffer) {
  buffer->destroy();
  buffer->release();
}

TEST_F(MetalBufferTest, HostVisibleBufferWritesTheSliceOfTheCurrentFrame) {
  auto* buffer = static_cast<QNMTLBuffer*>(
      makeBuffer(device, BufferUsageBit::UNIFORM, MemoryUsageBit::HOST | MemoryUsageBit::DEVICE, 100));
  ASSERT_NE(buffer->mtlBuffer(), nullptr);
  EXPECT_EQ(buffer->mtlBuffer()->length(), 768u);
  EXPECT_EQ(buffer->mtlBuffer()->storageMode(), MTLStorageModeShared);
  uint8_t bytes[100];
  for (int frame = 0; frame < 3; ++frame) {
    std::memset(bytes, 0x10 + frame, sizeof(bytes));
    buffer->update(bytes, sizeof(bytes));
    EXPECT_EQ(buffer->currentOffset(), 256u * frame);
    endFrame();
  }
  const auto* contents = static_cast<const uint8_t*>(buffer->mtlBuffer()->contents());
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(contents[256 * frame], 0x10 + frame);
    EXPECT_EQ(contents[256 * frame + 99], 0x10 + frame);
    EXPECT_EQ(contents[256 * frame + 100], 0);  // slice padding untouched
  }
  destroy(buffer);
}

TEST_F(MetalBufferTest, UpdatesLargerThanTheBufferAreRefused) {
  auto* buffer = static_cast<QNMTLBuffer*>(
      makeBuffer(device, BufferUsageBit::UNIFORM, MemoryUsageBit::HOST | MemoryUsageBit::DEVICE, 100));
  std::vector<uint8_t> big(300, 0xAB);
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  buffer->update(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_TRUE(log.contains("exceeds buffer size 100"));
  const auto* contents = static_cast<const uint8_t*>(buffer->mtlBuffer()->contents());
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(contents[i], 0) << i;
  // The staging path of device-only buffers is bounded the same way.
  auto* privateBuffer =
      static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 16));
  log.clear();
  cmdBuff()->updateBuffer(privateBuffer, big.data(), 64);
  EXPECT_TRUE(log.contains("exceeds buffer size 16"));
  destroy(privateBuffer);
  destroy(buffer);
}

TEST_F(MetalBufferTest, DeviceOnlyBufferIsFilledThroughStaging) {
  auto* buffer = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 64));
  ASSERT_NE(buffer->mtlBuffer(), nullptr);
  EXPECT_EQ(buffer->mtlBuffer()->storageMode(), MTLStorageModePrivate);
  EXPECT_EQ(buffer->mtlBuffer()->length(), 64u);
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  buffer->update(bytes.data(), 64);
  EXPECT_FALSE(device->gpuStagingBufferPool()->entries().empty());
  endFrame();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(std::memcmp(buffer->mtlBuffer()->hostBytes(), bytes.data(), bytes.size()), 0);
  destroy(buffer);
}

TEST_F(MetalBufferTest, IndexBufferStrideSetsTheIndexType) {
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  auto* u16 = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::INDEX, MemoryUsageBit::DEVICE, 12, 2));
  auto* u32 = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::INDEX, MemoryUsageBit::DEVICE, 12, 4));
  EXPECT_FALSE(log.contains("QNMTLBuffer:: Illegal index buffer stride."));
  auto* odd = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::INDEX, MemoryUsageBit::DEVICE, 12, 3));
  EXPECT_EQ(u16->getIndexType(), 0u);
  EXPECT_EQ(u32->getIndexType(), 1u);
  EXPECT_EQ(odd->getIndexType(), 0u);
  EXPECT_TRUE(log.contains("QNMTLBuffer:: Illegal index buffer stride."));
  for (Buffer* b : {u16, u32, odd}) destroy(b);
}

TEST_F(MetalBufferTest, IndirectUpdatesConvertRecordsWithinTheBuffer) {
  const uint32_t stride = sizeof(DrawInfo);
  auto* buffer = static_cast<QNMTLBuffer*>(
      makeBuffer(device, BufferUsageBit::INDIRECT, MemoryUsageBit::HOST | MemoryUsageBit::DEVICE, 2 * stride, stride));
  ASSERT_NE(buffer->mtlBuffer(), nullptr);
  DrawInfo draws[3];
  draws[0].indexCount = 6;
  draws[0].firstIndex = 3;
  draws[0].vertexOffset = 2;
  draws[1].indexCount = 9;
  draws[1].instanceCount = 4;
  draws[2].indexCount = 12;
  buffer->update(draws, 2 * stride);
  EXPECT_TRUE(buffer->isDrawIndirectByIndex());
  const auto* args = static_cast<const QNMTLIndexedIndirectArguments*>(buffer->mtlBuffer()->contents());
  EXPECT_EQ(args[0].indexCount, 6u);
  EXPECT_EQ(args[0].instanceCount, 1u);  // 0 instances become 1
  EXPECT_EQ(args[0].indexStart, 3u);
  EXPECT_EQ(args[0].baseVertex, 2);
  EXPECT_EQ(args[1].indexCount, 9u);
  EXPECT_EQ(args[1].instanceCount, 4u);

  // Three records do not fit a buffer of two: refused whole.
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  buffer->update(draws, 3 * stride);
  EXPECT_TRUE(log.contains("exceeds buffer size"));
  EXPECT_EQ(args[0].indexCount, 6u);

  // Fewer bytes than one record change nothing on a device with indirect drawing.
  DrawInfo small;
  small.vertexCount = 99;
  buffer->update(&small, stride - 4);
  EXPECT_FALSE(buffer->isDrawIndirectByIndex());
  EXPECT_EQ(args[0].indexCount, 6u);

  // Non-indexed records use the 16-byte layout.
  DrawInfo plain;
  plain.vertexCount = 30;
  plain.firstVertex = 5;
  buffer->update(&plain, stride);
  const auto* plainArgs = static_cast<const QNMTLIndirectArguments*>(buffer->mtlBuffer()->contents());
  EXPECT_EQ(plainArgs[0].vertexCount, 30u);
  EXPECT_EQ(plainArgs[0].instanceCount, 1u);
  EXPECT_EQ(plainArgs[0].vertexStart, 5u);
  destroy(buffer);
}

TEST(MetalIndirectFallback, WithoutIndirectDrawingRecordsAreKeptAsDrawInfos) {
  MTLHostConfig config;
  config.highestFeatureSet = 3;  // family 1: no indirect drawing
  MTLHostSetConfig(config);
  auto* device = new QNMTLDevice();
  ASSERT_TRUE(device->initialize(DeviceInfo()));
  const uint32_t stride = sizeof(DrawInfo);
  auto* buffer = static_cast<QNMTLBuffer*>(
      makeBuffer(device, BufferUsageBit::INDIRECT, MemoryUsageBit::HOST | MemoryUsageBit::DEVICE, 2 * stride, stride));
  EXPECT_EQ(buffer->mtlBuffer(), nullptr);
  DrawInfo draws[2];
  draws[0].vertexCount = 3;
  draws[1].vertexCount = 6;
  draws[1].instanceCount = 2;
  buffer->update(draws, 2 * stride);
  ASSERT_EQ(buffer->getDrawInfos().size(), 2u);
  EXPECT_EQ(buffer->getDrawInfos()[1].vertexCount, 6u);
  EXPECT_EQ(buffer->getDrawInfos()[1].instanceCount, 2u);
  EXPECT_FALSE(buffer->isDrawIndirectByIndex());
  destroy(buffer);
  device->destroy();
  device->release();
  MTLHostResetConfig();
}

TEST_F(MetalBufferTest, ViewsShareTheBufferAndKeepItAlive) {
  Buffer* source = makeBuffer(device, BufferUsageBit::UNIFORM, MemoryUsageBit::HOST | MemoryUsageBit::DEVICE, 64);
  const uint8_t bytes[64] = {7, 8, 9};
  source->update(bytes, sizeof(bytes));
  BufferViewInfo viewInfo;
  viewInfo.buffer = source;
  viewInfo.offset = 16;
  viewInfo.range = 32;
  auto* view = static_cast<QNMTLBuffer*>(held(device->createBuffer(viewInfo)));
  EXPECT_EQ(view->mtlBuffer(), static_cast<QNMTLBuffer*>(source)->mtlBuffer());
  EXPECT_EQ(view->currentOffset(), 16u);

  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  const uint8_t other[32] = {1};
  view->update(other, sizeof(other));
  EXPECT_TRUE(log.contains("Cannot update a buffer view."));
  EXPECT_EQ(static_cast<const uint8_t*>(view->mtlBuffer()->contents())[16], 0);

  const long liveBefore = HostObject::liveCount("MTLBuffer");
  // Destroying and releasing the source leaves the view working on the same platform buffer.
  destroy(source);
  endFrame();
  ASSERT_TRUE(waitIdle());
  ASSERT_NE(view->mtlBuffer(), nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(view->mtlBuffer()->contents())[2], 9);
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), liveBefore);
  // The platform buffer goes once the view is gone and its frame has completed.
  destroy(view);
  endFrame();
  ASSERT_TRUE(waitUntil([&]() { return HostObject::liveCount("MTLBuffer") == liveBefore - 1; }));
}

TEST_F(MetalBufferTest, ResizingAHostVisibleStorageBufferMakesANewRing) {
  auto* buffer = static_cast<QNMTLBuffer*>(
      makeBuffer(device, BufferUsageBit::STORAGE, MemoryUsageBit::HOST | MemoryUsageBit::DEVICE, 100));
  MTLBuffer* old = buffer->mtlBuffer();
  buffer->resize(600);
  ASSERT_NE(buffer->mtlBuffer(), nullptr);
  EXPECT_NE(buffer->mtlBuffer(), old);
  EXPECT_EQ(buffer->mtlBuffer()->length(), 3u * 768u);
  EXPECT_EQ(buffer->getSize(), 600u);
  destroy(buffer);
}

// ---- Staging pools

TEST_F(MetalBufferTest, StagingPoolGrowsByWholeMebibytesAndResets) {
  constexpr uint32_t MiB = 1024 * 1024;
  QNMTLStagingBufferPool pool(device->getMTLDevice());
  QNMTLStagingAllocation a;
  a.size = 100;
  ASSERT_TRUE(pool.alloc(&a));
  ASSERT_EQ(pool.entries().size(), 1u);
  EXPECT_EQ(pool.entries()[0].mtlBuffer->length(), MiB);
  EXPECT_EQ(a.offset, 0u);

  QNMTLStagingAllocation aligned;
  aligned.size = 8;
  ASSERT_TRUE(pool.alloc(&aligned, 16));
  EXPECT_EQ(aligned.offset, 112u);  // 100 rounded up to a multiple of 16
  EXPECT_EQ(aligned.mappedData, a.mappedData + 112);

  QNMTLStagingAllocation exact;
  exact.size = MiB;  // does not fit after the first two: a second buffer of exactly 1 MiB
  ASSERT_TRUE(pool.alloc(&exact));
  ASSERT_EQ(pool.entries().size(), 2u);
  EXPECT_EQ(pool.entries()[1].mtlBuffer->length(), MiB);

  QNMTLStagingAllocation large;
  large.size = 3 * MiB + 1;
  ASSERT_TRUE(pool.alloc(&large));
  ASSERT_EQ(pool.entries().size(), 3u);
  EXPECT_EQ(pool.entries()[2].mtlBuffer->length(), 4u * MiB);

  QNMTLStagingAllocation small;
  small.size = 50;
  ASSERT_TRUE(pool.alloc(&small));
  EXPECT_EQ(small.mtlBuffer, pool.entries()[0].mtlBuffer);  // the first entry still had room
  EXPECT_EQ(small.offset, 120u);

  pool.reset();
  EXPECT_EQ(pool.entries().size(), 3u);
  for (const auto& entry : pool.entries()) EXPECT_EQ(entry.offset, 0u);
}

TEST_F(MetalBufferTest, PresentCompletionRecyclesTheSlotsStaging) {
  auto* buffer = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 64));
  const uint8_t bytes[64] = {};
  buffer->update(bytes, sizeof(bytes));
  QNMTLStagingBufferPool* slot0 = device->gpuStagingBufferPool(0);
  ASSERT_EQ(slot0->entries().size(), 1u);
  EXPECT_EQ(slot0->entries()[0].offset, 64u);
  endFrame();
  // The frame unit comes back last in the completion (under the semaphore's lock), after the pool's reset.
  ASSERT_TRUE(waitUntil([this]() { return cmdBuff()->frameSemaphore()->available() == 3; }));
  EXPECT_EQ(slot0->entries()[0].offset, 0u);
  EXPECT_EQ(slot0->entries().size(), 1u);
  destroy(buffer);
}

// ---- Garbage collection

TEST_F(MetalBufferTest, PlatformObjectsAreReleasedOnlyAfterTheirFrameCompletes) {
  MTLDevice* platform = device->getMTLDevice();
  const long buffersBefore = HostObject::liveCount("MTLBuffer");
  const long texturesBefore = HostObject::liveCount("MTLTexture");
  Buffer* buffer = makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 32);
  TextureInfo info;
  info.usage = TextureUsageBit::SAMPLED;
  info.format = Format::RGBA8;
  info.width = 2;
  info.height = 2;
  Texture* texture = held(device->createTexture(info));
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), buffersBefore + 1);
  EXPECT_EQ(HostObject::liveCount("MTLTexture"), texturesBefore + 1);

  platform->hostSuspendExecution();
  destroy(buffer);
  texture->destroy();
  texture->release();
  EXPECT_EQ(QNMTLGPUGarbageCollectionPool::getInstance()->pending(0), 2u);
  endFrame();
  // The frame that gave them up has not run yet: both still exist.
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), buffersBefore + 1);
  EXPECT_EQ(HostObject::liveCount("MTLTexture"), texturesBefore + 1);
  platform->hostResumeExecution();
  ASSERT_TRUE(waitUntil([this]() { return cmdBuff()->frameSemaphore()->available() == 3; }));
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), buffersBefore);
  EXPECT_EQ(HostObject::liveCount("MTLTexture"), texturesBefore);
  EXPECT_EQ(QNMTLGPUGarbageCollectionPool::getInstance()->pending(0), 0u);
}

// The last reference going without destroy() (a pooled render target released, a texture the device
// thread deletes) gives the platform texture back once its frame completes, a view's and its source's alike.
TEST_F(MetalBufferTest, TexturesLetGoWithoutDestroyReleaseTheirPlatformTextures) {
  const long before = HostObject::liveCount("MTLTexture");
  TextureInfo info;
  info.usage = TextureUsageBit::SAMPLED | TextureUsageBit::COLOR_ATTACHMENT;
  info.format = Format::RGBA8;
  info.width = 4;
  info.height = 4;
  Texture* texture = held(device->createTexture(info));
  TextureViewInfo viewInfo;
  viewInfo.texture = texture;
  viewInfo.format = Format::RGBA8;
  Texture* view = held(device->createTexture(viewInfo));
  ASSERT_GT(HostObject::liveCount("MTLTexture"), before);
  view->release();
  texture->release();
  endFrame();
  EXPECT_TRUE(waitUntil([before]() { return HostObject::liveCount("MTLTexture") == before; }))
      << HostObject::liveCount("MTLTexture") - before << " platform textures left";
}

// Three frames in flight, and the next frame (slot 0 again) starts recording before frame 0 has completed, as it
// does between a present and the following frame synchronisation. Frame 0's completion must leave alone what
// the new frame already put into the slot: its deferred release and its staged upload.
TEST_F(MetalBufferTest, FramesCompletionLeavesWhatTheSlotsNextFrameAlreadyAdded) {
  MTLDevice* platform = device->getMTLDevice();
  QNMTLGPUGarbageCollectionPool* pool = QNMTLGPUGarbageCollectionPool::getInstance();
  auto* first = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 8));
  auto* second = static_cast<QNMTLBuffer*>(makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 8));
  Buffer* doomed = makeBuffer(device, BufferUsageBit::VERTEX, MemoryUsageBit::DEVICE, 32);
  QNMTLStagingBufferPool* slot0 = device->gpuStagingBufferPool(0);

  platform->hostSuspendExecution();
  for (int frame = 0; frame < 3; ++frame) endFrame();
  ASSERT_EQ(device->currentFrameIndex(), 0u);
  const uint8_t firstBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  cmdBuff()->updateBuffer(first, firstBytes, sizeof(firstBytes));
  const long buffersBefore = HostObject::liveCount("MTLBuffer");
  destroy(doomed);
  EXPECT_EQ(pool->pending(0), 1u);
  platform->hostResumeExecution();
  ASSERT_TRUE(waitUntil([this]() { return cmdBuff()->frameSemaphore()->available() == 3; }));

  // Frames 0 to 2 have completed; the release and the staged bytes belong to frame 3, which has not run.
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), buffersBefore);
  EXPECT_EQ(pool->pending(0), 1u);
  ASSERT_EQ(slot0->entries().size(), 1u);
  EXPECT_EQ(slot0->entries()[0].offset, 8u);
  // A later upload of the same frame gets its own staging range instead of overwriting the first.
  const uint8_t secondBytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  cmdBuff()->updateBuffer(second, secondBytes, sizeof(secondBytes));
  EXPECT_EQ(slot0->entries()[0].offset, 16u);
  endFrame();
  ASSERT_TRUE(waitUntil([&]() { return cmdBuff()->frameSemaphore()->available() == 3 && pool->pending(0) == 0; }));
  EXPECT_EQ(HostObject::liveCount("MTLBuffer"), buffersBefore - 1);
  EXPECT_EQ(std::memcmp(first->mtlBuffer()->hostBytes(), firstBytes, sizeof(firstBytes)), 0);
  EXPECT_EQ(std::memcmp(second->mtlBuffer()->hostBytes(), secondBytes, sizeof(secondBytes)), 0);
  // Frame 3's own completion recycles the slot.
  EXPECT_EQ(slot0->entries()[0].offset, 0u);
  destroy(first);
  destroy(second);
}

// Releases collected on the recording thread while completions clear the same slot on the GPU thread; run under
// the thread sanitizer this shows the queues are shared safely, and every release runs exactly once.
TEST_F(MetalBufferTest, ReleasesCollectedWhileFramesCompleteRunExactlyOnce) {
  QNMTLGPUGarbageCollectionPool* pool = QNMTLGPUGarbageCollectionPool::getInstance();
  std::atomic<int> released{0};
  constexpr int kFrames = 30;
  constexpr int kPerFrame = 20;
  for (int frame = 0; frame < kFrames; ++frame) {
    device->frameSync();
    for (int i = 0; i < kPerFrame; ++i) pool->collect([&released]() { released.fetch_add(1); });
    endFrame();
    // Collected after the present, before the next synchronisation: the slot's previous frame may be completing.
    for (int i = 0; i < kPerFrame; ++i) pool->collect([&released]() { released.fetch_add(1); });
  }
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(waitUntil([this]() { return cmdBuff()->frameSemaphore()->available() == 3; }));
  // The last frame's late releases wait for a frame that was never presented.
  EXPECT_EQ(released.load(), 2 * kFrames * kPerFrame - kPerFrame);
  pool->flush();
  EXPECT_EQ(released.load(), 2 * kFrames * kPerFrame);
}

// ---- Query results

TEST_F(MetalBufferTest, QueryResultsSumRepeatedIdsAndWaitsAreBounded) {
  auto* pool = static_cast<QNMTLQueryPool*>(device->getQueryPool());
  ASSERT_NE(pool->gpuQueryPool()->visibilityResultBuffer, nullptr);
  EXPECT_EQ(pool->gpuQueryPool()->visibilityResultBuffer->length(), 262136u);
  auto* values = static_cast<uint64_t*>(pool->gpuQueryPool()->visibilityResultBuffer->contents());
  values[0] = 5;
  values[1] = 7;
  values[2] = 11;
  cmdBuff()->endQuery(pool, 9);
  cmdBuff()->endQuery(pool, 4);
  cmdBuff()->endQuery(pool, 9);
  device->getQueryPoolResults(pool);
  EXPECT_EQ(pool->getResult(9), 16u);
  EXPECT_EQ(pool->getResult(4), 7u);

  // No completion has given the semaphore back: the next read gives up after the bound and keeps the results.
  const uint32_t savedTimeout = QNMTLDevice::getQueryWaitTimeoutMs();
  QNMTLDevice::setQueryWaitTimeoutMs(20);
  values[1] = 100;
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  device->getQueryPoolResults(pool);
  EXPECT_TRUE(log.contains("query results did not arrive in time"));
  EXPECT_EQ(pool->getResult(4), 7u);

  // A completed query pass gives it back.
  QNMTLDevice::setQueryWaitTimeoutMs(5000);
  cmdBuff()->completeQueryPool(pool);
  endFrame();
  device->getQueryPoolResults(pool);
  EXPECT_EQ(pool->getResult(4), 100u);
  cmdBuff()->resetQueryPool(pool);
  EXPECT_TRUE(pool->getIdList().empty());
  QNMTLDevice::setQueryWaitTimeoutMs(savedTimeout);
  // Teardown waits for the unit the last read took; no completion will bring it back.
  QNMTLDevice::setQueryWaitTimeoutMs(20);
  destroyDevice();
  QNMTLDevice::setQueryWaitTimeoutMs(savedTimeout);
}

}  // namespace
}  // namespace gfx
}  // namespace qn
