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

bool opaqueCompareFn(const RenderPass& lhs, const RenderPass& rhs) { return opaqueLess(lhs, rhs); }

bool transparentCompareFn(const RenderPass& lhs, const RenderPass& rhs) { return transparentLess(lhs, rhs); }

uint32_t RenderQueue::passPhase(const scene::Pass* pass) { return pass->getPhase(); }

void RenderQueue::push(const RenderObject& renderObj, const scene::SubModel* subModel, const scene::Pass* pass,
                       uint32_t passIdx) {
  RenderPass record;
  record.priority = renderObj.model->getPriority();
  record.hash = (static_cast<uint32_t>(pass->getPriority()) << 16U) | (subModel->getPriority() << 8U) | passIdx;
  record.depth = renderObj.depth;
  record.shaderID = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(subModel->getShader(passIdx)));
  record.passIndex = passIdx;
  record.subModel = subModel;
  _queue.push_back(record);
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
  return queueRenderPass(renderObj, subModel, pass, passIdx, transparent);
}

void sortBounded(std::vector<RenderPass>& queue, const RenderQueueSortFunc& less) {
  // Bottom-up merge sort: every step is a std::merge of two bounded runs, so an inconsistent comparator
  // only yields some order of the same records.
  const size_t n = queue.size();
  if (n < 2 || !less) return;
  std::vector<RenderPass> buffer(n);
  std::vector<RenderPass>* from = &queue;
  std::vector<RenderPass>* to = &buffer;
  auto cmp = [&less](const RenderPass& a, const RenderPass& b) { return less(a, b); };
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      std::merge(from->begin() + lo, from->begin() + mid, from->begin() + mid, from->begin() + hi, to->begin() + lo, cmp);
    }
    std::swap(from, to);
  }
  if (from != &queue) queue.swap(buffer);
}

void RenderQueue::sort() {
  // The two built-in orders are sorted with their inline forms. Any other comparator (a script function
  // among them) may not be a strict weak order, which lets std::sort's unguarded insertion run past the
  // queue's ends (and so does std::stable_sort's insertion step): sortBounded never leaves the queue.
  const auto* builtIn = _passDesc.sortFunc.target<RenderQueueCompareFn>();
  if (builtIn != nullptr && *builtIn == opaqueCompareFn) {
    std::sort(_queue.begin(), _queue.end(), opaqueLess);
  } else if (builtIn != nullptr && *builtIn == transparentCompareFn) {
    std::sort(_queue.begin(), _queue.end(), transparentLess);
  } else {
    sortBounded(_queue, _passDesc.sortFunc);
  }
}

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
