#pragma once
// qn::pipeline::RenderQueue: one sort record per (sub-model, pass) that matches the queue's transparency and
// phases, sorted with the opaque (front to back) or transparent (back to front) comparator and drawn in
// that order.
//
// `RenderQueue` with the opaque and transparent comparators (depths equal within a relative 1e-6, never when
// infinite or NaN).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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
class Pass;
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

// A comparator may come from script: it need not be a strict weak order, and the queue's sort stays within
// the queue whatever it answers.
using RenderQueueSortFunc = std::function<bool(const RenderPass& lhs, const RenderPass& rhs)>;
using RenderQueueCompareFn = bool (*)(const RenderPass& lhs, const RenderPass& rhs);

struct RenderQueueCreateInfo {
  bool isTransparent{false};
  uint32_t phases{0};
  RenderQueueSortFunc sortFunc;
};

// Depths within a relative 1e-6 (floored at scale 1) are equal; infinities and NaN never are.
inline bool depthsEqual(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const float scale = std::max(std::max(std::abs(a), std::abs(b)), 1.F);
  return std::abs(a - b) <= 1e-6F * scale;
}
// The two orders, inline so that sorting inlines them; the exported functions below call them.
inline bool opaqueLess(const RenderPass& lhs, const RenderPass& rhs) {
  if (lhs.hash != rhs.hash) return lhs.hash < rhs.hash;
  if (depthsEqual(lhs.depth, rhs.depth)) return lhs.shaderID < rhs.shaderID;
  return lhs.depth < rhs.depth;
}
inline bool transparentLess(const RenderPass& lhs, const RenderPass& rhs) {
  if (lhs.priority != rhs.priority) return lhs.priority < rhs.priority;
  if (lhs.hash != rhs.hash) return lhs.hash < rhs.hash;
  if (depthsEqual(lhs.depth, rhs.depth)) return lhs.shaderID < rhs.shaderID;
  return rhs.depth < lhs.depth;
}
bool opaqueCompareFn(const RenderPass& lhs, const RenderPass& rhs);
// Sorts with any comparator without reading or writing outside the list (stable for a strict weak order).
void sortBounded(std::vector<RenderPass>& queue, const RenderQueueSortFunc& less);
bool transparentCompareFn(const RenderPass& lhs, const RenderPass& rhs);

class RenderQueue {
 public:
  RenderQueue(RenderPipeline* pipeline, RenderQueueCreateInfo&& desc, bool useOcclusionQuery = false);

  void clear() { _queue.clear(); }
  // False when the pass's transparency or phase does not belong in this queue.
  bool queueRenderPass(const RenderObject& renderObj, uint32_t subModelIdx, uint32_t passIdx);
  // The same for a caller that already holds the sub-model, its pass and the pass's transparency.
  bool queueRenderPass(const RenderObject& renderObj, const scene::SubModel* subModel, const scene::Pass* pass,
                       uint32_t passIdx, bool transparent) {
    if (transparent != _passDesc.isTransparent || (passPhase(pass) & _passDesc.phases) == 0) return false;
    push(renderObj, subModel, pass, passIdx);
    return true;
  }
  void sort();
  void recordDrawCommands(gfx::Device* device, scene::Camera* camera, gfx::RenderPass* renderPass,
                          gfx::CommandBuffer* cmdBuffer, uint32_t subpassIndex = 0) const;

  bool empty() const { return _queue.empty(); }
  const std::vector<RenderPass>& getQueue() const { return _queue; }
  const RenderQueueCreateInfo& getInfo() const { return _passDesc; }

 private:
  static uint32_t passPhase(const scene::Pass* pass);
  void push(const RenderObject& renderObj, const scene::SubModel* subModel, const scene::Pass* pass, uint32_t passIdx);

  RenderPipeline* _pipeline{nullptr};
  std::vector<RenderPass> _queue;
  RenderQueueCreateInfo _passDesc;
  bool _useOcclusionQuery{false};
};

}  // namespace pipeline
}  // namespace qn
