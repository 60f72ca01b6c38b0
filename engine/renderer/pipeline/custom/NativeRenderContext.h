#pragma once
// The render-graph pipeline's render context: what its frames reuse. The per-layout-vertex pools, the
// instanced buffers each frame used (kept one frame beyond it), the full-screen quad, the frame counter.
#include <cstdint>
#include <functional>
#include <unordered_set>

#include "base/RefCounted.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/custom/NativeForwardLights.h"
#include "renderer/pipeline/custom/NativePools.h"
#include "renderer/pipeline/custom/NativeSceneCulling.h"

namespace qn {
namespace gfx {
class Buffer;
class InputAssembler;
}  // namespace gfx

namespace render {

struct InstancedBufferHash {
  size_t operator()(const IntrusivePtr<pipeline::InstancedBuffer>& p) const noexcept {
    return std::hash<const void*>()(p.get());
  }
};
struct InstancedBufferEqual {
  bool operator()(const IntrusivePtr<pipeline::InstancedBuffer>& a,
                  const IntrusivePtr<pipeline::InstancedBuffer>& b) const noexcept {
    return a.get() == b.get();
  }
};

// The instanced buffers one frame's draws used. Going away clears each (instance counts to 0) and lets go.
struct FrameGroup {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return buffers.get_allocator(); }

  explicit FrameGroup(const allocator_type& alloc);
  FrameGroup(FrameGroup&& rhs, const allocator_type& alloc);
  FrameGroup(FrameGroup&& rhs) noexcept = default;
  FrameGroup& operator=(FrameGroup&& rhs) = default;
  ~FrameGroup();

  std::unordered_set<IntrusivePtr<pipeline::InstancedBuffer>, InstancedBufferHash, InstancedBufferEqual,
                     PmrAlloc<IntrusivePtr<pipeline::InstancedBuffer>>>
      buffers;
};

struct QuadResource {
  IntrusivePtr<gfx::Buffer> quadVB;
  IntrusivePtr<gfx::Buffer> quadIB;
  IntrusivePtr<gfx::InputAssembler> quadIA;
};

struct RenderContext {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return layoutNodeResources.get_allocator(); }

  explicit RenderContext(const allocator_type& alloc);
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;
  ~RenderContext();

  uint64_t frameCounter{0};
  PmrMap<uint64_t, FrameGroup> frameGroups;
  PmrVector<LayoutNodeResource> layoutNodeResources;
  QuadResource fullscreenQuad;
  SceneCuller sceneCuller;
  ForwardLightBuffer forwardLightBuffer;
};

// Start of a frame's execution: the groups of frames up to `finished` are cleared and let go, then every
// pool of every layout vertex takes its objects back.
void recycleFrameResources(RenderContext& context, uint64_t finished);

}  // namespace render
}  // namespace qn
