#pragma once
// qn::pipeline::ReflectionProbeFlow: renders the scene as the registered reflection probes see it: the six
// faces of a cube probe once when it asks to be baked, the view of a planar probe every frame it is flagged.
#include "renderer/pipeline/RenderFlow.h"

namespace qn {
namespace pipeline {

class ReflectionProbeFlow : public RenderFlow {
 public:
  ReflectionProbeFlow() = default;
  ~ReflectionProbeFlow() override = default;

  static RenderFlowInfo& getInitializeInfo();
  bool initialize(const RenderFlowInfo& info) override;
  void render(scene::Camera* camera) override;
};

}  // namespace pipeline
}  // namespace qn
