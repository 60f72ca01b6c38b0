/*
 * Gives the base stage its lifetime rules: it holds its render queues as raw owning pointers, and
 * frees them in destroy or, failing that, in the destructor.
 */
#include "renderer/pipeline/RenderStage.h"

#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/RenderQueue.h"

namespace qn {
namespace pipeline {

RenderStage::RenderStage() : _device(gfx::Device::getInstance()) {}

// A stage dropped without destroy still frees its queues.
RenderStage::~RenderStage() {
  for (RenderQueue* queue : _renderQueues) delete queue;
}

void RenderStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  _pipeline = pipeline;
  _flow = flow;
}

bool RenderStage::initialize(const RenderStageInfo& info) {
  _name = info.name;
  _priority = info.priority;
  _tag = info.tag;
  return true;
}

void RenderStage::destroy() {
  for (RenderQueue* queue : _renderQueues) delete queue;
  // The emptied list keeps the destructor from deleting the same queues a second time.
  _renderQueues.clear();
  while (!_renderQueueDescriptors.empty()) _renderQueueDescriptors.pop_back();
}

}  // namespace pipeline
}  // namespace qn
