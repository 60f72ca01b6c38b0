#pragma once
// qn::pipeline::ForwardPipeline: the classic forward renderer. Every camera runs the shadow flow, the
// reflection-probe flow and the forward flow; the frame graph is compiled, executed and reset per camera,
// and the whole frame is recorded into one command buffer submitted once.
//
// `ForwardPipeline` (shadow, reflection-probe and forward flows; culling per camera unless the camera turns
// it off, one frame-graph compile/execute/reset per camera, one submission per frame, nothing at all for an
// empty camera list).
#include <vector>

#include "renderer/pipeline/RenderPipeline.h"

namespace qn {

namespace scene {
class Light;
}  // namespace scene

namespace pipeline {

class ForwardPipeline : public RenderPipeline {
 public:
  ForwardPipeline();
  ~ForwardPipeline() override;

  // With no flows given: shadow, reflection probe, forward.
  bool initialize(const RenderPipelineInfo& info) override;
  bool activate(gfx::Swapchain* swapchain) override;
  void render(const std::vector<scene::Camera*>& cameras) override;
  bool destroy() override;

  const std::vector<const scene::Light*>& getValidLights() const { return _validLights; }
  const std::vector<gfx::Buffer*>& getLightBuffers() const { return _lightBuffers; }
  const std::vector<uint32_t>& getLightIndexOffsets() const { return _lightIndexOffsets; }
  const std::vector<uint32_t>& getLightIndices() const { return _lightIndices; }

 protected:
  bool setupRenderResources(gfx::Swapchain* swapchain);

 private:
  std::vector<const scene::Light*> _validLights;
  std::vector<gfx::Buffer*> _lightBuffers;
  std::vector<uint32_t> _lightIndexOffsets;
  std::vector<uint32_t> _lightIndices;
};

}  // namespace pipeline
}  // namespace qn
