#pragma once
// Helpers the deferred stages share: render queues built from the stage's descriptions, and the frame's
// render objects offered to them.
#include <vector>

#include "base/RefCounted.h"
#include "renderer/pipeline/RenderStage.h"

namespace qn {
namespace pipeline {

class RenderInstancedQueue;
class RenderPipeline;
class RenderQueue;

// One queue per description: phases OR-ed, back-to-front order for sort mode 1, front-to-back otherwise.
void buildRenderQueues(RenderPipeline* pipeline, const std::vector<IntrusivePtr<RenderQueueDesc>>& descs,
                       bool occlusionQuery, std::vector<RenderQueue*>& out);

// Offers every render object's sub-model passes of `phaseID` to the queues (instanced passes go to the
// instanced queue when one is given); clears the queues first. True when any queue kept a pass.
bool fillRenderQueues(RenderPipeline* pipeline, uint32_t phaseID, const std::vector<RenderQueue*>& queues,
                      RenderInstancedQueue* instanced);

}  // namespace pipeline
}  // namespace qn
