#pragma once
// qn::pipeline::MainFlow: the deferred pipeline's scene flow: G-buffer, lighting, bloom and post-process
// stages, run in that order for every camera.
#include "renderer/pipeline/RenderFlow.h"

namespace qn {
namespace pipeline {

class MainFlow : public RenderFlow {
 public:
  MainFlow() = default;
  ~MainFlow() override = default;

  static RenderFlowInfo& getInitializeInfo();
  // Creates the four stages when the info brings none.
  bool initialize(const RenderFlowInfo& info) override;
};

}  // namespace pipeline
}  // namespace qn
