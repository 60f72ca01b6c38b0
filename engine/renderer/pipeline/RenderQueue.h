#pragma once
// qn::pipeline::RenderQueue: one sort record per (sub-model, pass) that matches the queue's transparency and
// phases, sorted with the opaque (front to back) or transparent (back to front) comparator and drawn in
// that order.
#include <cstdint>
#include <vector>

#include "renderer/pipeline/PipelineSceneData.h"

namespace qn {

namespace gfx {
class CommandBuffer;
class Device;
class RenderPass;
}  // namespace gfx

namespace scene {
class Camera;
class SubModel;
}  // namespace scene

namespace pipeline {

class RenderPipeline;

// The sort record of one queued sub-model pass.
struct RenderPass {
  uint32_t priority{0};
  // (pass priority << 16) | (sub-model priority << 8) | pass index
  uint32_t hash{0};
  float depth{0.F};
  uint32_t shaderID{0};
  uint32_t passIndex{0};
  const scene::SubModel* subModel{nullptr};
};

using RenderQueueSortFunc = bool (*)(const RenderPass& lhs, const RenderPass& rhs);

struct RenderQueueCreateInfo {
  bool isTransparent{false};
  uint32_t phases{0};
  RenderQueueSortFunc sortFunc{nullptr};
};

// Depths within a relative 1e-6 (floored at scale 1) are equal; infinities and NaN never are.
bool depthsEqual(float a, float b);
bool opaqueCompareFn(const RenderPass& lhs, const RenderPass& rhs);
bool transparentCompareFn(const RenderPass& lhs, const RenderPass& rhs);

class RenderQueue {
 public:
  RenderQueue(RenderPipeline* pipeline, RenderQueueCreateInfo&& desc, bool useOcclusionQuery = false);

  void clear() { _queue.clear(); }
  // False when the pass's transparency or phase does not belong in this queue.
  bool queueRenderPass(const RenderObject& renderObj, uint32_t subModelIdx, uint32_t passIdx);
  void sort();
  void recordDrawCommands(gfx::Device* device, scene::Camera* camera, gfx::RenderPass* renderPass,
                          gfx::CommandBuffer* cmdBuffer, uint32_t subpassIndex = 0) const;

  bool empty() const { return _queue.empty(); }
  const std::vector<RenderPass>& getQueue() const { return _queue; }
  const RenderQueueCreateInfo& getInfo() const { return _passDesc; }

 private:
  RenderPipeline* _pipeline{nullptr};
  std::vector<RenderPass> _queue;
  RenderQueueCreateInfo _passDesc;
  bool _useOcclusionQuery{false};
};

}  // namespace pipeline
}  // namespace qn
