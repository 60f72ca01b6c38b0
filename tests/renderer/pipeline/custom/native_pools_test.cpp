// The per-frame pools on the recording device: stack order, dynamic views, growth to the peak, recycling
// without device calls, and a re-initialised uniform pool that never hands out a buffer of the old size.
#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "RenderGraphSupport.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/pipeline/custom/NativePools.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device.initialize(gfx::DeviceInfo{})); }
  void TearDown() override { device.destroy(); }

  size_t buffersMade() const { return device.log()->created().buffers.size(); }
  int liveBuffers() const { return device.log()->created().liveBuffers; }

  test::RecordingDevice device;
  CountingResource resource;
};

TEST_F(PoolTest, BuffersAreReusedAsAStackAndOnlyTheFirstFrameCreates) {
  UniformBlockResource block{PmrAllocator(&resource)};
  block.init(&device, 64, false);
  EXPECT_EQ(block.cpuBuffer.size(), 64U);

  gfx::Buffer* first = block.bufferPool.allocateBuffer();
  gfx::Buffer* second = block.bufferPool.allocateBuffer();
  gfx::Buffer* third = block.bufferPool.allocateBuffer();
  EXPECT_EQ(buffersMade(), 3U);
  for (gfx::Buffer* b : {first, second, third}) {
    EXPECT_EQ(b->getSize(), 64U);
    EXPECT_EQ(b->getStride(), 64U);
    EXPECT_EQ(b->getUsage(), gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST);
    EXPECT_EQ(b->getMemUsage(), gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST);
  }
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);

  const uint32_t refs = first->getRefCount();
  const size_t logBefore = device.log()->size();
  block.bufferPool.recycle();
  EXPECT_EQ(device.log()->size(), logBefore) << "recycling talks to no device";
  EXPECT_EQ(first->getRefCount(), refs);
  EXPECT_TRUE(block.bufferPool.currentBuffers.empty());
  EXPECT_EQ(block.bufferPool.freeBuffers.size(), 3U);

  // The next frame takes them back last-recycled first and creates nothing.
  EXPECT_EQ(block.bufferPool.allocateBuffer(), third);
  EXPECT_EQ(block.bufferPool.allocateBuffer(), second);
  EXPECT_EQ(block.bufferPool.allocateBuffer(), first);
  EXPECT_EQ(buffersMade(), 3U);
  // A fourth in that frame grows the pool to the new peak, once.
  gfx::Buffer* fourth = block.bufferPool.allocateBuffer();
  EXPECT_EQ(buffersMade(), 4U);
  block.bufferPool.recycle();
  for (int i = 0; i < 4; ++i) block.bufferPool.allocateBuffer();
  EXPECT_EQ(buffersMade(), 4U);
  EXPECT_EQ(block.bufferPool.currentBuffers.front().get(), fourth);
}

TEST_F(PoolTest, CpuBytesGoIntoTheBufferOrBehindTheView) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "plain");
    UniformBlockResource block{PmrAllocator(&resource)};
    block.init(&device, 16, dynamic);
    for (size_t i = 0; i < block.cpuBuffer.size(); ++i) block.cpuBuffer[i] = static_cast<char>(i + 1);
    gfx::Buffer* handed = block.createFromCpuBuffer();
    gfx::Buffer* storage = block.bufferPool.currentBuffers.back().get();
    EXPECT_EQ(handed->isBufferView(), dynamic);
    if (dynamic) {
      ASSERT_EQ(block.bufferPool.currentBufferViews.size(), 1U);
      EXPECT_EQ(handed, block.bufferPool.currentBufferViews.back().get());
      EXPECT_EQ(handed->getSize(), 16U);  // the view's range is the whole buffer
    } else {
      EXPECT_EQ(handed, storage);
      EXPECT_TRUE(block.bufferPool.currentBufferViews.empty());
    }
    auto* recorded = test::asRecording(storage);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->updateCount(), 1U);
    const std::vector<uint8_t> bytes = recorded->bytes();
    ASSERT_EQ(bytes.size(), 16U);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i + 1);

    // Views follow their buffers through the recycle, in step.
    block.bufferPool.recycle();
    EXPECT_EQ(block.bufferPool.freeBufferViews.size(), dynamic ? 1U : 0U);
    EXPECT_EQ(block.createFromCpuBuffer(), handed);
  }
}

// A pool set up again with another size must never hand out a buffer of the old size (its bytes would be
// written with the new size).
TEST_F(PoolTest, ReinitialisedPoolHandsOutOnlyBuffersOfTheNewSize) {
  UniformBlockResource block{PmrAllocator(&resource)};
  block.init(&device, 32, false);
  gfx::Buffer* free1 = block.bufferPool.allocateBuffer();
  block.bufferPool.allocateBuffer();
  block.bufferPool.recycle();
  gfx::Buffer* inUse = block.bufferPool.allocateBuffer();  // handed out while the size changes
  EXPECT_NE(inUse, free1);
  EXPECT_EQ(liveBuffers(), 2);

  block.init(&device, 80, false);
  EXPECT_EQ(block.cpuBuffer.size(), 80U);
  EXPECT_TRUE(block.bufferPool.freeBuffers.empty()) << "free buffers of the old size are dropped";
  EXPECT_EQ(liveBuffers(), 1);
  gfx::Buffer* fresh = block.createFromCpuBuffer();
  EXPECT_EQ(fresh->getSize(), 80U);
  EXPECT_EQ(test::asRecording(fresh)->bytes().size(), 80U);

  block.bufferPool.recycle();  // the old-size buffer comes back and is dropped
  EXPECT_EQ(block.bufferPool.freeBuffers.size(), 1U);
  EXPECT_EQ(liveBuffers(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(block.bufferPool.allocateBuffer()->getSize(), 80U);

  // The same size again changes nothing: the free buffers stay.
  block.bufferPool.recycle();
  const size_t made = buffersMade();
  block.init(&device, 80, false);
  EXPECT_EQ(block.bufferPool.freeBuffers.size(), 3U);
  block.bufferPool.allocateBuffer();
  EXPECT_EQ(buffersMade(), made);

  // A switch to views drops the plain buffers too: views and buffers stay in step.
  block.bufferPool.recycle();
  block.init(&device, 80, true);
  EXPECT_TRUE(block.bufferPool.allocateBuffer()->isBufferView());
  block.bufferPool.recycle();
  EXPECT_EQ(block.bufferPool.freeBuffers.size(), block.bufferPool.freeBufferViews.size());
}

TEST_F(PoolTest, DescriptorSetsComeFromThePoolLayout) {
  IntrusivePtr<gfx::DescriptorSetLayout> layout = device.createDescriptorSetLayout(gfx::DescriptorSetLayoutInfo{
      {{0, gfx::DescriptorType::UNIFORM_BUFFER, 1, gfx::ShaderStageFlagBit::VERTEX, {}}}});
  DescriptorSetPool pool{PmrAllocator(&resource)};
  pool.init(&device, layout);
  gfx::DescriptorSet* a = pool.allocateDescriptorSet();
  EXPECT_EQ(pool.getCurrentDescriptorSet(), a);
  gfx::DescriptorSet* b = pool.allocateDescriptorSet();
  EXPECT_EQ(pool.getCurrentDescriptorSet(), b);
  EXPECT_EQ(a->getLayout(), layout.get());
  EXPECT_EQ(b->getLayout(), layout.get());
  const size_t logBefore = device.log()->size();
  pool.recycle();
  EXPECT_EQ(device.log()->size(), logBefore);
  EXPECT_EQ(pool.allocateDescriptorSet(), b);
  EXPECT_EQ(pool.allocateDescriptorSet(), a);
  EXPECT_EQ(device.log()->size(), logBefore) << "no set is made below the peak";
}

TEST_F(PoolTest, LayoutNodeRecyclesEveryPool) {
  IntrusivePtr<gfx::DescriptorSetLayout> layout = device.createDescriptorSetLayout(gfx::DescriptorSetLayoutInfo{});
  LayoutNodeResource node{PmrAllocator(&resource)};
  node.uniformBuffers.emplace(7, UniformBlockResource{PmrAllocator(&resource)});
  node.uniformBuffers.at(7).init(&device, 16, false);
  node.descriptorSetPool.init(&device, layout);
  auto& program = node.programResources.emplace(PmrString("prog", PmrAllocator(&resource)),
                                                ProgramResource{PmrAllocator(&resource)})
                      .first->second;
  program.uniformBuffers.emplace(3, UniformBlockResource{PmrAllocator(&resource)});
  program.uniformBuffers.at(3).init(&device, 32, true);
  program.descriptorSetPool.init(&device, layout);

  node.uniformBuffers.at(7).createFromCpuBuffer();
  node.descriptorSetPool.allocateDescriptorSet();
  program.uniformBuffers.at(3).createFromCpuBuffer();
  program.descriptorSetPool.allocateDescriptorSet();
  node.recycle();
  EXPECT_TRUE(node.uniformBuffers.at(7).bufferPool.currentBuffers.empty());
  EXPECT_EQ(node.uniformBuffers.at(7).bufferPool.freeBuffers.size(), 1U);
  EXPECT_TRUE(node.descriptorSetPool.currentDescriptorSets.empty());
  EXPECT_EQ(program.uniformBuffers.at(3).bufferPool.freeBufferViews.size(), 1U);
  EXPECT_EQ(program.descriptorSetPool.freeDescriptorSets.size(), 1U);
  // Everything lives on the node's resource.
  EXPECT_GT(resource.liveBytes(), 0U);
}

}  // namespace
}  // namespace render
}  // namespace qn
