/*
 * Keeps the GPU objects of a frame in pairs of lists, free and handed out. An allocation takes the
 * last free entry, made on the device first if there is none, and moves it to the handed-out list;
 * recycling moves entries back. Uniform data is staged in a CPU buffer, then uploaded whole into a
 * buffer from the pool. A pool needs init before its first allocation, and recycle belongs between
 * frames, since recycled objects are given out again.
 */
#include "renderer/pipeline/custom/NativePools.h"

#include <algorithm>

#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace render {

// ---- BufferPool ---------------------------------------------------------------------------------------

BufferPool::BufferPool(const allocator_type& alloc) noexcept
    : currentBuffers(alloc), currentBufferViews(alloc), freeBuffers(alloc), freeBufferViews(alloc) {}

// The stale counts refer to positions in the current lists and must travel with them; otherwise
// buffers of an earlier size would return to the free lists.
BufferPool::BufferPool(BufferPool&& rhs, const allocator_type& alloc)
    : device(rhs.device),
      bufferSize(rhs.bufferSize),
      dynamic(rhs.dynamic),
      currentBuffers(std::move(rhs.currentBuffers), alloc),
      currentBufferViews(std::move(rhs.currentBufferViews), alloc),
      freeBuffers(std::move(rhs.freeBuffers), alloc),
      freeBufferViews(std::move(rhs.freeBufferViews), alloc),
      _staleBuffers(rhs._staleBuffers),
      _staleViews(rhs._staleViews) {}

// Defined here, where GFXBuffer.h is included: releasing the IntrusivePtr entries needs the
// complete type, which the header only declares.
BufferPool::~BufferPool() = default;

void BufferPool::init(gfx::Device* deviceIn, uint32_t size, bool dynamicIn) {
  const bool changed = size != bufferSize || dynamicIn != dynamic || deviceIn != device;
  device = deviceIn;
  bufferSize = size;
  dynamic = dynamicIn;
  if (!changed) return;
  // Buffers of the old shape must never be handed out again: the free ones go now, the ones in use when
  // they come back.
  freeBuffers.clear();
  freeBufferViews.clear();
  // Example: three buffers of 256 bytes are in use when the size becomes 512, so the count is 3.
  // After two more allocations, recycle drops entries 0 to 2 and frees entries 3 and 4.
  _staleBuffers = currentBuffers.size();
  _staleViews = currentBufferViews.size();
}

gfx::Buffer* BufferPool::allocateBuffer() {
  if (freeBuffers.empty()) {
    gfx::BufferInfo info{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                         gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, bufferSize, bufferSize,
                         gfx::BufferFlagBit::NONE};
    IntrusivePtr<gfx::Buffer> buffer = device->createBuffer(info);
    if (dynamic) {
      // The view is made while buffer still holds the pointer; the move below empties it. Buffer
      // and view are pushed and popped together, so the last entries of the two lists belong to
      // each other.
      gfx::BufferViewInfo viewInfo{buffer.get(), 0, bufferSize};
      freeBufferViews.emplace_back(device->createBuffer(viewInfo));
    }
    freeBuffers.emplace_back(std::move(buffer));
  }
  currentBuffers.emplace_back(std::move(freeBuffers.back()));
  freeBuffers.pop_back();
  if (dynamic) {
    currentBufferViews.emplace_back(std::move(freeBufferViews.back()));
    freeBufferViews.pop_back();
    return currentBufferViews.back().get();
  }
  return currentBuffers.back().get();
}

void BufferPool::recycle() {
  const size_t staleBuffers = std::min(_staleBuffers, currentBuffers.size());
  for (size_t i = staleBuffers; i < currentBuffers.size(); ++i) freeBuffers.emplace_back(std::move(currentBuffers[i]));
  currentBuffers.clear();
  // Views have their own count because plain buffers have none: two plain buffers, then a change
  // to dynamic and three more, give stale counts of 2 and 0. Three buffers and three views are
  // freed in the same order, so the pairs still match.
  const size_t staleViews = std::min(_staleViews, currentBufferViews.size());
  for (size_t i = staleViews; i < currentBufferViews.size(); ++i) {
    freeBufferViews.emplace_back(std::move(currentBufferViews[i]));
  }
  currentBufferViews.clear();
  _staleBuffers = 0;
  _staleViews = 0;
}

// ---- UniformBlockResource -----------------------------------------------------------------------------

UniformBlockResource::UniformBlockResource(const allocator_type& alloc) noexcept : cpuBuffer(alloc), bufferPool(alloc) {}

UniformBlockResource::UniformBlockResource(UniformBlockResource&& rhs, const allocator_type& alloc)
    : cpuBuffer(std::move(rhs.cpuBuffer), alloc), bufferPool(std::move(rhs.bufferPool), alloc) {}

void UniformBlockResource::init(gfx::Device* device, uint32_t size, bool dynamic) {
  cpuBuffer.resize(size, 0);
  bufferPool.init(device, size, dynamic);
}

// Each call takes another buffer, so earlier uploads of the same frame keep their bytes while
// cpuBuffer is refilled. init gives cpuBuffer and the pool the same size, so the update fills the
// buffer exactly.
gfx::Buffer* UniformBlockResource::createFromCpuBuffer() {
  gfx::Buffer* buffer = bufferPool.allocateBuffer();
  // A view cannot take an update: the bytes go into the buffer behind it.
  gfx::Buffer* target = bufferPool.dynamic ? bufferPool.currentBuffers.back().get() : buffer;
  target->update(cpuBuffer.data(), static_cast<uint32_t>(cpuBuffer.size()));
  return buffer;
}

// ---- DescriptorSetPool --------------------------------------------------------------------------------

DescriptorSetPool::DescriptorSetPool(const allocator_type& alloc) noexcept
    : currentDescriptorSets(alloc), freeDescriptorSets(alloc) {}

DescriptorSetPool::DescriptorSetPool(DescriptorSetPool&& rhs, const allocator_type& alloc)
    : device(rhs.device),
      layout(std::move(rhs.layout)),
      currentDescriptorSets(std::move(rhs.currentDescriptorSets), alloc),
      freeDescriptorSets(std::move(rhs.freeDescriptorSets), alloc) {}

DescriptorSetPool::~DescriptorSetPool() = default;

void DescriptorSetPool::init(gfx::Device* deviceIn, IntrusivePtr<gfx::DescriptorSetLayout> layoutIn) {
  device = deviceIn;
  layout = std::move(layoutIn);
}

gfx::DescriptorSet* DescriptorSetPool::allocateDescriptorSet() {
  if (freeDescriptorSets.empty()) {
    freeDescriptorSets.emplace_back(device->createDescriptorSet(gfx::DescriptorSetInfo{layout.get()}));
  }
  currentDescriptorSets.emplace_back(std::move(freeDescriptorSets.back()));
  freeDescriptorSets.pop_back();
  return currentDescriptorSets.back().get();
}

gfx::DescriptorSet* DescriptorSetPool::getCurrentDescriptorSet() const { return currentDescriptorSets.back().get(); }

// Sets return in hand-out order, so the last one handed out is the first to be reused.
void DescriptorSetPool::recycle() {
  for (auto& set : currentDescriptorSets) freeDescriptorSets.emplace_back(std::move(set));
  currentDescriptorSets.clear();
}

// ---- ProgramResource and LayoutNodeResource -------------------------------------------------------------

ProgramResource::ProgramResource(const allocator_type& alloc) noexcept : uniformBuffers(alloc), descriptorSetPool(alloc) {}

ProgramResource::ProgramResource(ProgramResource&& rhs, const allocator_type& alloc)
    : uniformBuffers(std::move(rhs.uniformBuffers), alloc), descriptorSetPool(std::move(rhs.descriptorSetPool), alloc) {}

// The staged bytes in each cpuBuffer stay; only the pooled buffers and sets go back.
void ProgramResource::recycle() {
  for (auto& entry : uniformBuffers) entry.second.bufferPool.recycle();
  descriptorSetPool.recycle();
}

LayoutNodeResource::LayoutNodeResource(const allocator_type& alloc) noexcept
    : uniformBuffers(alloc), descriptorSetPool(alloc), programResources(alloc) {}

LayoutNodeResource::LayoutNodeResource(LayoutNodeResource&& rhs, const allocator_type& alloc)
    : uniformBuffers(std::move(rhs.uniformBuffers), alloc),
      descriptorSetPool(std::move(rhs.descriptorSetPool), alloc),
      programResources(std::move(rhs.programResources), alloc) {}

// Reaches the pools of the programs too, so a ProgramResource in this map needs no recycle call of
// its own.
void LayoutNodeResource::recycle() {
  for (auto& entry : uniformBuffers) entry.second.bufferPool.recycle();
  descriptorSetPool.recycle();
  for (auto& entry : programResources) entry.second.recycle();
}

}  // namespace render
}  // namespace qn
