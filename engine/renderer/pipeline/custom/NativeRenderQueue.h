#pragma once
// The draw queue of one scene vertex: single draws of opaque and blended passes in their draw order, and
// per-pass instancing for each side; the buffers of the instancing slots are reused from frame to frame.
//
// `SceneDrawQueue` per scene vertex: opaque draws (key, nearer first, shader) and blended draws (model
// priority, key, farther first, shader) as `QueuedDraw` records, and an `InstancedDrawQueue` per side whose
// per-pass slots reuse their `InstancedBuffer`s frame after frame; recording binds the pipeline state, the
// material set and the per-object set with the queue's light offset (or none / the buffer's own offsets). The
// per-frame reset also forgets the light slot.
#include <cstdint>

#include "base/RefCounted.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {
namespace gfx {
class CommandBuffer;
class RenderPass;
}  // namespace gfx
namespace scene {
class Model;
class Pass;
class SubModel;
}  // namespace scene

namespace render {

// One drawn pass of one sub-model.
struct QueuedDraw {
  scene::SubModel* subModel{nullptr};
  uint32_t priority{0};  // the model's
  // (pass priority << 16) | (sub-model priority << 8) | pass index, in 32 bits without masking.
  uint32_t hash{0};
  float depth{0.F};
  uint32_t shaderID{0};  // low bits of the shader's address: groups draws of one shader
  uint32_t passIndex{0};
};

using DrawList = PmrVector<QueuedDraw>;

// Appends the draw of pass passIndex of sub-model subModelIndex of the model.
void addDraw(DrawList& list, const scene::Model& model, uint32_t subModelIndex, uint32_t passIndex, float depth);
// Ascending (hash, depth, shaderID): nearer first.
void sortOpaqueDraws(DrawList& list);
// Ascending (priority, hash, -depth, shaderID): lower model priority first, then farther first.
void sortTransparentDraws(DrawList& list);
// Per draw: pipeline state, material set (1), per-object set (2) with the light offset when there is one,
// input assembler, draw.
void recordDraws(const DrawList& list, gfx::CommandBuffer* cmd, gfx::RenderPass* renderPass, uint32_t subpass,
                 uint32_t lightByteOffset);

struct InstancedDrawQueue {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return usedBuffers.get_allocator(); }

  explicit InstancedDrawQueue(const allocator_type& alloc);
  InstancedDrawQueue(InstancedDrawQueue&& rhs, const allocator_type& alloc);
  InstancedDrawQueue(InstancedDrawQueue&& rhs) noexcept = default;
  InstancedDrawQueue& operator=(InstancedDrawQueue&& rhs) = default;

  // Merges the sub-model into the buffer of the pass's slot; a new pass takes the next slot, served by the
  // buffer of that index (made on first need).
  void add(const scene::Pass& pass, scene::SubModel& subModel, uint32_t passIndex);
  // Lists the frame's buffers in usedBuffers.
  void sort();
  // Empties the frame's lists; every buffer is cleared and kept.
  void clear();
  void upload(gfx::CommandBuffer* cmd) const;
  void record(gfx::CommandBuffer* cmd, gfx::RenderPass* renderPass, uint32_t subpass, uint32_t lightByteOffset) const;

  PmrVector<pipeline::InstancedBuffer*> usedBuffers;
  PmrUnorderedMap<const scene::Pass*, uint32_t> passSlots;
  PmrVector<IntrusivePtr<pipeline::InstancedBuffer>> buffers;
};

struct SceneDrawQueue {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return opaqueDraws.get_allocator(); }

  explicit SceneDrawQueue(const allocator_type& alloc);
  SceneDrawQueue(SceneDrawQueue&& rhs, const allocator_type& alloc);
  SceneDrawQueue(SceneDrawQueue&& rhs) noexcept = default;
  SceneDrawQueue& operator=(SceneDrawQueue&& rhs) = default;

  // The per-frame reset: lists emptied, instancing cleared, flags 0, no layout and no light slot (a queue
  // without a light this frame must not bind last frame's slot).
  void clear();
  void sort();
  void record(gfx::CommandBuffer* cmd, gfx::RenderPass* renderPass, uint32_t subpass) const;

  DrawList opaqueDraws;
  DrawList transparentDraws;
  InstancedDrawQueue opaqueInstanced;
  InstancedDrawQueue transparentInstanced;
  uint32_t sceneFlags{0};
  uint32_t layoutID{0xFFFFFFFFU};
  uint32_t lightByteOffset{0xFFFFFFFFU};
};

}  // namespace render
}  // namespace qn
