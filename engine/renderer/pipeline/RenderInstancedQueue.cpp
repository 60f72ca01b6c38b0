#include "renderer/pipeline/RenderInstancedQueue.h"

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"

namespace qn {
namespace pipeline {

void RenderInstancedQueue::add(InstancedBuffer* instancedBuffer) {
  if (!instancedBuffer) return;
  if (_held.insert(instancedBuffer).second) _queue.push_back(instancedBuffer);
}

void RenderInstancedQueue::clear() {
  for (InstancedBuffer* b : _queue) b->clear();
  _held.clear();
  _queue.clear();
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
  for (InstancedBuffer* b : _queue) {
    if (!b->hasPendingModels()) continue;
    const scene::Pass* pass = b->getPass();
    // A missing effect leaves no pass to draw with.
    if (!pass) continue;
    const std::vector<uint32_t>& offsets = dynamicOffsets ? *dynamicOffsets : b->dynamicOffsets();
    bool materialBound = false;
    for (const InstancedItem& item : b->getInstances()) {
      if (item.drawInfo.instanceCount == 0 || !item.shader || !item.ia) continue;
      gfx::PipelineState* pso =
          PipelineStateManager::getOrCreatePipelineState(pass, item.shader, item.ia, renderPass, 0);
      if (!pso) continue;
      cmdBuffer->bindPipelineState(pso);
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
