/*
 * Supplies the flow's default description and, when no stages were configured, builds each stage
 * from that stage's own static info.
 */
#include "renderer/pipeline/deferred/MainFlow.h"

#include "renderer/pipeline/deferred/BloomStage.h"
#include "renderer/pipeline/deferred/GbufferStage.h"
#include "renderer/pipeline/deferred/LightingStage.h"
#include "renderer/pipeline/deferred/PostProcessStage.h"

namespace qn {
namespace pipeline {

RenderFlowInfo& MainFlow::getInitializeInfo() {
  static RenderFlowInfo info{"MainFlow", 1, 0, {}};
  return info;
}

namespace {
template <typename Stage>
void appendStage(std::vector<IntrusivePtr<RenderStage>>& stages) {
  IntrusivePtr<Stage> stage(new Stage());
  stage->initialize(Stage::getInitializeInfo());
  stages.emplace_back(stage);
}
}  // namespace

bool MainFlow::initialize(const RenderFlowInfo& info) {
  RenderFlow::initialize(info);
  // A list that already holds stages is left alone, so the defaults are not mixed with configured
  // ones. The append order is the list order.
  if (_stages.empty()) {
    appendStage<GbufferStage>(_stages);
    appendStage<LightingStage>(_stages);
    appendStage<BloomStage>(_stages);
    appendStage<PostProcessStage>(_stages);
  }
  return true;
}

}  // namespace pipeline
}  // namespace qn
