/*
 * Supplies the flow's default settings and, when the base class has taken no stages from the info,
 * a ForwardStage set up from its own defaults.
 */
#include "renderer/pipeline/forward/ForwardFlow.h"

#include "renderer/pipeline/forward/ForwardStage.h"

namespace qn {
namespace pipeline {

RenderFlowInfo& ForwardFlow::getInitializeInfo() {
  static RenderFlowInfo info{"ForwardFlow", 1, 0, {}};
  return info;
}

bool ForwardFlow::initialize(const RenderFlowInfo& info) {
  RenderFlow::initialize(info);
  if (_stages.empty()) {
    IntrusivePtr<ForwardStage> stage(new ForwardStage());
    stage->initialize(ForwardStage::getInitializeInfo());
    _stages.emplace_back(stage);
  }
  return true;
}

}  // namespace pipeline
}  // namespace qn
