/*
 * Draws a scene's 2D batches into a render pass the caller has already begun, recording into the
 * pipeline's first command buffer. activate must come first, as render does nothing without a
 * pipeline.
 */
#include "renderer/pipeline/UIPhaseQueue.h"

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"

namespace qn {
namespace pipeline {

void UIPhaseQueue::activate(RenderPipeline* pipeline) {
  _pipeline = pipeline;
  _phaseID = getPhaseID("default");
}

void UIPhaseQueue::render(const scene::Camera* camera, gfx::RenderPass* renderPass) const {
  if (_pipeline == nullptr || _pipeline->getCommandBuffers().empty()) return;
  const scene::RenderScene* scene = camera->getScene();
  if (scene == nullptr) return;
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  const uint32_t visibility = camera->getVisibility();
  for (const scene::DrawBatch2D* batch : scene->getBatches()) {
    // One shared visibility bit is enough for a batch to be drawn.
    if ((visibility & batch->getVisFlags()) == 0) continue;
    gfx::InputAssembler* ia = batch->getInputAssembler();
    const auto& passes = batch->getPasses();
    const auto& shaders = batch->getShaders();
    // Pass i goes with shader i, so the shorter list sets the limit.
    for (size_t i = 0; i < shaders.size() && i < passes.size(); ++i) {
      const scene::Pass* pass = passes[i].get();
      if (pass == nullptr || pass->getPhase() != _phaseID) continue;
      // The state is looked up per render pass, because it has to be compatible with the one being
      // recorded.
      gfx::PipelineState* pso = PipelineStateManager::getOrCreatePipelineState(pass, shaders[i], ia, renderPass, 0);
      if (pso == nullptr || ia == nullptr) continue;
      cmdBuffer->bindPipelineState(pso);
      // Only sets 1 and 2 are bound here; whatever the shaders read from set 0 must be bound
      // beforehand.
      cmdBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
      cmdBuffer->bindInputAssembler(ia);
      cmdBuffer->bindDescriptorSet(2, batch->getDescriptorSet(), 0, nullptr);
      cmdBuffer->draw(batch->getDrawInfo());
    }
  }
}

}  // namespace pipeline
}  // namespace qn
