#pragma once
// qn::pipeline::ForwardFlow: the forward pipeline's main flow; its one forward stage draws the camera's
// whole scene into its window.
#include "renderer/pipeline/RenderFlow.h"

namespace qn {
namespace pipeline {

class ForwardFlow : public RenderFlow {
 public:
  ForwardFlow() = default;
  ~ForwardFlow() override = default;

  static RenderFlowInfo& getInitializeInfo();
  // Creates the forward stage when the info brings no stages.
  bool initialize(const RenderFlowInfo& info) override;
};

}  // namespace pipeline
}  // namespace qn
