#include "renderer/pipeline/RenderQueue.h"

#include <algorithm>
#include <cmath>

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

bool depthsEqual(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const float scale = std::max({std::abs(a), std::abs(b), 1.F});
  return std::abs(a - b) <= 1e-6F * scale;
}

bool opaqueCompareFn(const RenderPass& lhs, const RenderPass& rhs) {
  if (lhs.hash != rhs.hash) return lhs.hash < rhs.hash;
  if (depthsEqual(lhs.depth, rhs.depth)) return lhs.shaderID < rhs.shaderID;
  return lhs.depth < rhs.depth;
}

bool transparentCompareFn(const RenderPass& lhs, const RenderPass& rhs) {
  if (lhs.priority != rhs.priority) return lhs.priority < rhs.priority;
  if (lhs.hash != rhs.hash) return lhs.hash < rhs.hash;
  if (depthsEqual(lhs.depth, rhs.depth)) return lhs.shaderID < rhs.shaderID;
  return rhs.depth < lhs.depth;
}

RenderQueue::RenderQueue(RenderPipeline* pipeline, RenderQueueCreateInfo&& desc, bool useOcclusionQuery)
: _pipeline(pipeline), _passDesc(desc), _useOcclusionQuery(useOcclusionQuery) {
  if (_passDesc.sortFunc == nullptr) _passDesc.sortFunc = opaqueCompareFn;
}

bool RenderQueue::queueRenderPass(const RenderObject& renderObj, uint32_t subModelIdx, uint32_t passIdx) {
  const scene::Model* model = renderObj.model;
  const auto& subModels = model->getSubModels();
  if (subModelIdx >= subModels.size()) return false;
  const scene::SubModel* subModel = subModels[subModelIdx].get();
  const scene::Pass* pass = subModel->getPass(passIdx);
  if (pass == nullptr) return false;
  const auto& targets = pass->getBlendState().targets;
  const bool transparent = !targets.empty() && targets[0].blend != 0;
  if (transparent != _passDesc.isTransparent || (pass->getPhase() & _passDesc.phases) == 0) return false;
  RenderPass record;
  record.priority = model->getPriority();
  record.hash = (static_cast<uint32_t>(pass->getPriority()) << 16U) | (subModel->getPriority() << 8U) | passIdx;
  record.depth = renderObj.depth;
  record.shaderID = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(subModel->getShader(passIdx)));
  record.passIndex = passIdx;
  record.subModel = subModel;
  _queue.push_back(record);
  return true;
}

void RenderQueue::sort() { std::sort(_queue.begin(), _queue.end(), _passDesc.sortFunc); }

void RenderQueue::recordDrawCommands(gfx::Device* /*device*/, scene::Camera* /*camera*/, gfx::RenderPass* renderPass,
                                     gfx::CommandBuffer* cmdBuffer, uint32_t subpassIndex) const {
  for (const RenderPass& record : _queue) {
    const scene::SubModel* subModel = record.subModel;
    gfx::InputAssembler* ia = subModel->getInputAssembler();
    const scene::Pass* pass = subModel->getPass(record.passIndex);
    gfx::Shader* shader = subModel->getShader(record.passIndex);
    gfx::PipelineState* pso =
        PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, subpassIndex);
    // A sub-model whose program failed has nothing to draw with.
    if (pso == nullptr || ia == nullptr) continue;
    cmdBuffer->bindPipelineState(pso);
    cmdBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindDescriptorSet(2, subModel->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindInputAssembler(ia);
    cmdBuffer->draw(ia);
  }
}

}  // namespace pipeline
}  // namespace qn
