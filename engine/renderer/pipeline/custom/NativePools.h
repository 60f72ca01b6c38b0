#pragma once
// Per-frame pools of the render-graph pipeline: uniform buffers and descriptor sets handed out during a
// frame and taken back, all at once, at the start of the next one. Objects are made only when a pool has
// nothing free and live as long as the pool, so a frame that needs no more than the largest earlier frame
// creates nothing. Grouped per layout-graph vertex (LayoutNodeResource) and per shader (ProgramResource).
//
// The per-frame pools in custom/NativePools (`BufferPool`, `UniformBlockResource`, `DescriptorSetPool`,
// `ProgramResource`, `LayoutNodeResource`: free lists used as stacks, growth to the peak, recycling that
// moves references without device calls, a uniform pool re-initialised with another size dropping its
// old-size buffers).
#include <cstdint>

#include "base/RefCounted.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
}  // namespace gfx

namespace render {

class BufferPool {
 public:
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return currentBuffers.get_allocator(); }

  explicit BufferPool(const allocator_type& alloc) noexcept;
  BufferPool(BufferPool&& rhs, const allocator_type& alloc);
  BufferPool(BufferPool&& rhs) noexcept = default;
  BufferPool& operator=(BufferPool&& rhs) = default;
  ~BufferPool();

  // Stores the device and the buffers' size and kind. A pool never hands out a buffer of another size or
  // kind: a change drops the free buffers now and those handed out before it when they come back.
  void init(gfx::Device* deviceIn, uint32_t size, bool dynamicIn);
  // A buffer of bufferSize bytes for this frame (its full-size view when dynamic); the pool keeps the
  // reference. The buffer recycled last is handed out first.
  gfx::Buffer* allocateBuffer();
  // Takes every buffer handed out since the last recycle back, in hand-out order, without touching their
  // reference counts.
  void recycle();

  gfx::Device* device{nullptr};
  uint32_t bufferSize{0};
  bool dynamic{false};
  PmrVector<IntrusivePtr<gfx::Buffer>> currentBuffers;
  PmrVector<IntrusivePtr<gfx::Buffer>> currentBufferViews;
  PmrVector<IntrusivePtr<gfx::Buffer>> freeBuffers;
  PmrVector<IntrusivePtr<gfx::Buffer>> freeBufferViews;

 private:
  // Leading entries of the current lists that were handed out under an earlier size or kind.
  size_t _staleBuffers{0};
  size_t _staleViews{0};
};

struct UniformBlockResource {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return cpuBuffer.get_allocator(); }

  explicit UniformBlockResource(const allocator_type& alloc) noexcept;
  UniformBlockResource(UniformBlockResource&& rhs, const allocator_type& alloc);
  UniformBlockResource(UniformBlockResource&& rhs) noexcept = default;
  UniformBlockResource& operator=(UniformBlockResource&& rhs) = default;

  // cpuBuffer becomes size bytes (new bytes 0); the pool takes device, size and kind.
  void init(gfx::Device* device, uint32_t size, bool dynamic);
  // A buffer from the pool holding the whole cpuBuffer (written into the buffer behind a view).
  gfx::Buffer* createFromCpuBuffer();

  PmrVector<char> cpuBuffer;
  BufferPool bufferPool;
};

class DescriptorSetPool {
 public:
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return currentDescriptorSets.get_allocator(); }

  explicit DescriptorSetPool(const allocator_type& alloc) noexcept;
  DescriptorSetPool(DescriptorSetPool&& rhs, const allocator_type& alloc);
  DescriptorSetPool(DescriptorSetPool&& rhs) noexcept = default;
  DescriptorSetPool& operator=(DescriptorSetPool&& rhs) = default;
  ~DescriptorSetPool();

  void init(gfx::Device* deviceIn, IntrusivePtr<gfx::DescriptorSetLayout> layoutIn);
  gfx::DescriptorSet* allocateDescriptorSet();
  // The most recent allocation of this frame; there must be one.
  gfx::DescriptorSet* getCurrentDescriptorSet() const;
  void recycle();

  gfx::Device* device{nullptr};
  IntrusivePtr<gfx::DescriptorSetLayout> layout;
  PmrVector<IntrusivePtr<gfx::DescriptorSet>> currentDescriptorSets;
  PmrVector<IntrusivePtr<gfx::DescriptorSet>> freeDescriptorSets;
};

struct ProgramResource {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return descriptorSetPool.get_allocator(); }

  explicit ProgramResource(const allocator_type& alloc) noexcept;
  ProgramResource(ProgramResource&& rhs, const allocator_type& alloc);
  ProgramResource(ProgramResource&& rhs) noexcept = default;
  ProgramResource& operator=(ProgramResource&& rhs) = default;

  void recycle();

  PmrUnorderedMap<uint32_t, UniformBlockResource> uniformBuffers;
  DescriptorSetPool descriptorSetPool;
};

struct LayoutNodeResource {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return descriptorSetPool.get_allocator(); }

  explicit LayoutNodeResource(const allocator_type& alloc) noexcept;
  LayoutNodeResource(LayoutNodeResource&& rhs, const allocator_type& alloc);
  LayoutNodeResource(LayoutNodeResource&& rhs) noexcept = default;
  LayoutNodeResource& operator=(LayoutNodeResource&& rhs) = default;

  // Every uniform pool, then the descriptor-set pool, then each program's pools in name order.
  void recycle();

  PmrUnorderedMap<uint32_t, UniformBlockResource> uniformBuffers;
  DescriptorSetPool descriptorSetPool;
  PmrStringMap<ProgramResource> programResources;
};

}  // namespace render
}  // namespace qn
