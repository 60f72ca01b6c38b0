#pragma once
// qn::pipeline::PostProcessStage: the deferred main flow's last stage. It draws the scene colour (the lit
// colour, or the bloom result with bloom on) through the built-in post-process material into
// "postProcessOutputTexture" at the window's size times the shading scale, draws the camera's 2D batches
// and the profiler on top, and presents the result to the camera's window.
#include <memory>

#include "renderer/pipeline/RenderStage.h"

namespace qn {
namespace pipeline {

class UIPhaseQueue;

class PostProcessStage : public RenderStage {
 public:
  PostProcessStage();
  ~PostProcessStage() override;

  static const RenderStageInfo& getInitializeInfo();
  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  void destroy() override;
  void render(scene::Camera* camera) override;

 private:
  std::unique_ptr<UIPhaseQueue> _uiPhase;
  gfx::InputAssembler* _inputAssembler{nullptr};
};

}  // namespace pipeline
}  // namespace qn
