#pragma once
// qn::pipeline::ShadowStage: records one render pass into a light's shadow framebuffer, restricted to the
// atlas tile of the cascade level being drawn, with the light's casters from its shadow-caster queue.
#include <memory>

#include "renderer/pipeline/RenderStage.h"

namespace qn {

namespace gfx {
class DescriptorSet;
class Framebuffer;
}  // namespace gfx

namespace scene {
class Light;
}  // namespace scene

namespace pipeline {

class ShadowCasterQueue;

class ShadowStage : public RenderStage {
 public:
  ShadowStage();
  ~ShadowStage() override;

  static RenderStageInfo& getInitializeInfo();

  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  void destroy() override;
  void render(scene::Camera* camera) override;
  // Clears the framebuffer once until the next render (frames where nothing casts a shadow).
  void clearFramebuffer(const scene::Camera* camera);

  void setUsage(gfx::DescriptorSet* globalDS, const scene::Light* light, gfx::Framebuffer* framebuffer) {
    _globalDescriptorSet = globalDS;
    _light = light;
    _framebuffer = framebuffer;
  }
  void setFramebuffer(gfx::Framebuffer* framebuffer) { _framebuffer = framebuffer; }
  void setLevel(uint32_t level) { _level = level; }
  uint32_t getLevel() const { return _level; }
  ShadowCasterQueue* getCasterQueue() const { return _casterQueue.get(); }

 private:
  bool _isShadowMapCleared{false};
  uint32_t _level{0};
  gfx::DescriptorSet* _globalDescriptorSet{nullptr};
  const scene::Light* _light{nullptr};
  gfx::Framebuffer* _framebuffer{nullptr};
  std::unique_ptr<ShadowCasterQueue> _casterQueue;
};

}  // namespace pipeline
}  // namespace qn
