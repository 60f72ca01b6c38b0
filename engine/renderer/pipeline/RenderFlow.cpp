/*
 * Keeps a reference-counted list of stages and forwards activation, rendering and teardown to the
 * non-null ones. Rendering follows the list as it stands, so activate, which sorts it, belongs
 * after initialize and before render.
 */
#include "renderer/pipeline/RenderFlow.h"

#include <algorithm>

#include "renderer/pipeline/RenderStage.h"

namespace qn {
namespace pipeline {

RenderFlow::RenderFlow() = default;

RenderFlow::~RenderFlow() = default;

bool RenderFlow::initialize(const RenderFlowInfo& info) {
  _name = info.name;
  _priority = info.priority;
  _tag = info.tag;
  _stages = info.stages;
  return true;
}

void RenderFlow::activate(RenderPipeline* pipeline) {
  _pipeline = pipeline;
  // A null entry sorts last so that every real stage is still activated.
  std::sort(_stages.begin(), _stages.end(), [](const IntrusivePtr<RenderStage>& a, const IntrusivePtr<RenderStage>& b) {
    // Two nulls compare false both ways, as std::sort needs for a valid ordering. Stages of equal
    // priority may end up in either order.
    if (!a || !b) return static_cast<bool>(a) && !b;
    return a->getPriority() < b->getPriority();
  });
  for (auto& stage : _stages) {
    if (stage) stage->activate(pipeline, this);
  }
}

void RenderFlow::render(scene::Camera* camera) {
  for (auto& stage : _stages) {
    if (stage) stage->render(camera);
  }
}

void RenderFlow::destroy() {
  // Each stage is torn down before the first reference is dropped.
  for (auto& stage : _stages) {
    if (stage) stage->destroy();
  }
  while (!_stages.empty()) _stages.pop_back();
}

RenderStage* RenderFlow::getRenderstageByName(const std::string& name) const {
  for (const auto& stage : _stages) {
    if (stage && stage->getName() == name) return stage.get();
  }
  return nullptr;
}

}  // namespace pipeline
}  // namespace qn
