#pragma once
// qn::pipeline::RenderInstancedQueue: the instanced buffers a stage draws this frame. Each held buffer's
// items become one instanced draw each; an optional light descriptor set (set 0, one dynamic offset) and
// explicit local-set offsets let the additive-light queue select a light per draw.
//
// `RenderInstancedQueue` (instanced buffers held once in order, one instanced draw per item with an optional
// light set and local offsets; entries without pass or shader are skipped), the forward queues
// `AdditiveLightQueue` (one light buffer for every valid punctual light, a draw per reaching light selected
// by dynamic offset, per-light instanced queues, per-light shadow blocks) and `PlanarShadowQueue` (casters
// whose light-projected box meets the frustum, their own "planar-shadow" pass or the shadows' planar
// material); `RenderInstancedQueue::sort` (non-blending buffers first).
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

namespace gfx {
class CommandBuffer;
class DescriptorSet;
class Device;
class RenderPass;
}  // namespace gfx

namespace pipeline {

class InstancedBuffer;

class RenderInstancedQueue : public RefCounted {
 public:
  RenderInstancedQueue() = default;
  ~RenderInstancedQueue() override = default;

  // Keeps the buffer (once) in the order buffers were first added.
  void add(InstancedBuffer* instancedBuffer);
  // Clears every held buffer's instances and forgets the buffers.
  void clear();
  // Orders the held buffers for drawing: those whose pass does not blend first, each group in the order
  // the buffers were added.
  void sort();
  void uploadBuffers(gfx::CommandBuffer* cmdBuffer) const;
  void record(gfx::Device* device, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer,
              gfx::DescriptorSet* lightDescriptorSet = nullptr, uint32_t lightDynamicOffset = 0,
              const std::vector<uint32_t>* dynamicOffsets = nullptr) const;

  bool empty() const { return _queue.empty(); }
  const std::vector<InstancedBuffer*>& getQueue() const { return _queue; }
  const std::vector<InstancedBuffer*>& getSortedQueue() const { return _sorted; }

 private:
  std::unordered_set<InstancedBuffer*> _held;
  std::vector<InstancedBuffer*> _queue;
  std::vector<InstancedBuffer*> _sorted;
};

}  // namespace pipeline
}  // namespace qn
