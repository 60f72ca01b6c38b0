#pragma once
// qn::pipeline::ReflectionProbeStage: one render pass into a probe's capture target with the objects the
// probe sees, under the probe camera's uniforms; the main camera's uniforms are restored afterwards.
#include <memory>

#include "renderer/pipeline/RenderStage.h"

namespace qn {

namespace gfx {
class Framebuffer;
}  // namespace gfx

namespace scene {
class ReflectionProbe;
}  // namespace scene

namespace pipeline {

class ReflectionProbeBatchedQueue;

class ReflectionProbeStage : public RenderStage {
 public:
  ReflectionProbeStage();
  ~ReflectionProbeStage() override;

  static RenderStageInfo& getInitializeInfo();
  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  void destroy() override;
  void render(scene::Camera* camera) override;

  void setUsage(gfx::Framebuffer* framebuffer, scene::ReflectionProbe* probe) {
    _framebuffer = framebuffer;
    _probe = probe;
  }
  void setFramebuffer(gfx::Framebuffer* framebuffer) { _framebuffer = framebuffer; }
  ReflectionProbeBatchedQueue* getProbeQueue() const { return _probeQueue.get(); }

 private:
  gfx::Framebuffer* _framebuffer{nullptr};
  scene::ReflectionProbe* _probe{nullptr};
  std::unique_ptr<ReflectionProbeBatchedQueue> _probeQueue;
};

}  // namespace pipeline
}  // namespace qn
