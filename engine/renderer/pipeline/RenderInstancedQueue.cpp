/*
 * Collects distinct instanced buffers, orders them opaque first, uploads their pending data and
 * records their draws. A round runs as add, optional sort, upload, record, then clear. The queue
 * holds plain pointers, so a buffer must stay alive until clear has run.
 */
#include "renderer/pipeline/RenderInstancedQueue.h"

#include <algorithm>

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"

namespace qn {
namespace pipeline {

void RenderInstancedQueue::add(InstancedBuffer* instancedBuffer) {
  if (!instancedBuffer) return;
  // The set rejects a buffer added twice, which would otherwise be drawn twice, while the vector
  // keeps the order of first insertion.
  if (_held.insert(instancedBuffer).second) _queue.push_back(instancedBuffer);
}

void RenderInstancedQueue::clear() {
  // The buffers are emptied while the queue still points to them.
  for (InstancedBuffer* b : _queue) b->clear();
  _held.clear();
  _queue.clear();
  _sorted.clear();
}

void RenderInstancedQueue::sort() {
  _sorted.insert(_sorted.end(), _queue.begin(), _queue.end());
  // Only the first blend target decides, and a buffer without a pass or targets counts as opaque.
  // Being stable, {blended A, opaque B, opaque C} becomes {B, C, A}.
  std::stable_partition(_sorted.begin(), _sorted.end(), [](const InstancedBuffer* b) {
    const scene::Pass* pass = b->getPass();
    const auto& targets = pass ? pass->getBlendState().targets : std::vector<gfx::BlendTarget>{};
    return targets.empty() || targets[0].blend == 0;
  });
}

void RenderInstancedQueue::uploadBuffers(gfx::CommandBuffer* cmdBuffer) const {
  if (!cmdBuffer) return;
  for (InstancedBuffer* b : _queue) {
    if (b->hasPendingModels()) b->uploadBuffers(cmdBuffer);
  }
}

void RenderInstancedQueue::record(gfx::Device* /*device*/, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer,
                                  gfx::DescriptorSet* lightDescriptorSet, uint32_t lightDynamicOffset,
                                  const std::vector<uint32_t>* dynamicOffsets) const {
  if (!cmdBuffer) return;
  // Without a sort, buffers are drawn in insertion order.
  const std::vector<InstancedBuffer*>& buffers = _sorted.empty() ? _queue : _sorted;
  for (InstancedBuffer* b : buffers) {
    if (!b->hasPendingModels()) continue;
    const scene::Pass* pass = b->getPass();
    // A missing effect leaves no pass to draw with.
    if (!pass) continue;
    // Offsets from the caller replace each buffer's own, for all buffers in this call.
    const std::vector<uint32_t>& offsets = dynamicOffsets ? *dynamicOffsets : b->dynamicOffsets();
    bool materialBound = false;
    gfx::PipelineState* lastPso = nullptr;
    for (const InstancedItem& item : b->getInstances()) {
      if (item.drawInfo.instanceCount == 0 || !item.shader || !item.ia) continue;
      gfx::PipelineState* pso =
          PipelineStateManager::getOrCreatePipelineState(pass, item.shader, item.ia, renderPass, 0);
      if (!pso) continue;
      // Items of one buffer mostly share a state; rebinding it would only cost the encoder.
      if (pso != lastPso) cmdBuffer->bindPipelineState(pso);
      lastPso = pso;
      // All items of a buffer share its pass, so set 1 is bound once per buffer, after the first
      // usable pipeline state.
      if (!materialBound && pass->getDescriptorSet()) {
        cmdBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
        materialBound = true;
      }
      if (lightDescriptorSet) cmdBuffer->bindDescriptorSet(0, lightDescriptorSet, 1, &lightDynamicOffset);
      cmdBuffer->bindDescriptorSet(2, item.descriptorSet, static_cast<uint32_t>(offsets.size()),
                                   offsets.empty() ? nullptr : offsets.data());
      cmdBuffer->bindInputAssembler(item.ia);
      cmdBuffer->draw(item.ia);
    }
  }
}

}  // namespace pipeline
}  // namespace qn
