#pragma once
// qn::pipeline::UIPhaseQueue: draws the camera scene's 2D batches with their "default"-phase passes at the
// end of the last pass that renders into the window, over the 3D scene of the same render pass.
//
// `UIPhaseQueue` (2D batches after 3D in the window pass) and the profiler overlay.
#include <cstdint>

namespace qn {

namespace gfx {
class RenderPass;
}  // namespace gfx

namespace scene {
class Camera;
}  // namespace scene

namespace pipeline {

class RenderPipeline;

class UIPhaseQueue final {
 public:
  void activate(RenderPipeline* pipeline);
  void render(const scene::Camera* camera, gfx::RenderPass* renderPass) const;

 private:
  RenderPipeline* _pipeline{nullptr};
  uint32_t _phaseID{0};
};

}  // namespace pipeline
}  // namespace qn
