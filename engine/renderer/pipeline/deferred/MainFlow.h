#pragma once
// qn::pipeline::MainFlow: the deferred pipeline's scene flow: G-buffer, lighting, bloom and post-process
// stages, run in that order for every camera.
//
// `MainFlow` with `GbufferStage` ("deferredGbufferPass" at 100: albedo RGBA8, normal RGBA16F, emissive
// RGBA16F only with input-attachment benefit, depth, all at the render size times the shading scale; no pass
// without opaque or instanced work; a stage without queue descriptions counts as empty).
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
