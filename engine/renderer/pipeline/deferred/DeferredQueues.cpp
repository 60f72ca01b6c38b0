/*
 * Turns queue descriptions into render queues and distributes the frame's render objects over
 * them. buildRenderQueues is called at stage activation, fillRenderQueues once per camera. Sorting
 * is left to the stages, which do it before recording.
 */
#include "renderer/pipeline/deferred/DeferredQueues.h"

#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderQueue.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

void buildRenderQueues(RenderPipeline* pipeline, const std::vector<IntrusivePtr<RenderQueueDesc>>& descs,
                       bool occlusionQuery, std::vector<RenderQueue*>& out) {
  for (const auto& desc : descs) {
    // A null description makes no queue, so queue positions can differ from description positions.
    if (!desc) continue;
    uint32_t phases = 0;
    for (const std::string& stage : desc->stages) phases |= getPhaseID(stage);
    RenderQueueCreateInfo info{desc->isTransparent, phases, desc->sortMode == 1 ? transparentCompareFn : opaqueCompareFn};
    // The queue is appended as a raw pointer that the holder of the list must release. The list is
    // not cleared first, so a second call on it adds duplicates.
    out.push_back(new RenderQueue(pipeline, std::move(info), occlusionQuery));
  }
}

bool fillRenderQueues(RenderPipeline* pipeline, uint32_t phaseID, const std::vector<RenderQueue*>& queues,
                      RenderInstancedQueue* instanced) {
  if (instanced != nullptr) instanced->clear();
  for (RenderQueue* queue : queues) queue->clear();
  bool kept = false;
  for (const RenderObject& ro : pipeline->getPipelineSceneData()->getRenderObjects()) {
    const auto& subModels = ro.model->getSubModels();
    for (uint32_t i = 0; i < subModels.size(); ++i) {
      scene::SubModel* subModel = subModels[i].get();
      const auto& passes = subModel->getPasses();
      if (!passes) continue;
      for (uint32_t j = 0; j < passes->size(); ++j) {
        scene::Pass* pass = (*passes)[j].get();
        // The comparison is exact, so phaseID must be a single phase and not an OR of several.
        if (pass->getPhase() != phaseID) continue;
        if (instanced != nullptr && pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
          InstancedBuffer* buffer = pass->getInstancedBuffer(0);
          buffer->merge(subModel, j);
          instanced->add(buffer);
          // Instanced passes skip the ordinary queues and do not count in the return value; a
          // caller that passes an instanced queue must test that queue too.
          continue;
        }
        const auto& targets = pass->getBlendState().targets;
        // The first colour target alone decides; a pass without targets counts as opaque.
        const bool transparent = !targets.empty() && targets[0].blend != 0;
        // The call stands left of the || so that it still runs once kept is true; swapped,
        // short-circuiting would starve the remaining queues.
        for (RenderQueue* queue : queues) kept = queue->queueRenderPass(ro, subModel, pass, j, transparent) || kept;
      }
    }
  }
  return kept;
}

}  // namespace pipeline
}  // namespace qn
