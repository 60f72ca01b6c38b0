#pragma once
// qn::pipeline::ShadowFlow: first flow of the classic pipelines. Per camera it renders the main light's
// shadow map (one atlas tile per cascade) and one map per shadow-casting spot light through its shadow
// stage, creating each light's framebuffer on first use and recreating its textures when the map's size
// changes. Activation publishes the shadow macros.
//
// `ShadowFlow` / `ShadowStage` (shadow macros, one render pass per cascade into a 2 x 2 atlas tile,
// spot-light maps, textures remade on a dirty map, clears when nothing casts) and `ReflectionProbeFlow` /
// `ReflectionProbeStage` (cube probes baked once into six faces, planar probes every frame, the main camera
// block restored after each capture).
#include <vector>

#include "renderer/pipeline/RenderFlow.h"

namespace qn {

namespace gfx {
class DescriptorSet;
class RenderPass;
class Texture;
}  // namespace gfx

namespace scene {
class Light;
}  // namespace scene

namespace pipeline {

class ShadowFlow : public RenderFlow {
 public:
  ShadowFlow() = default;
  ~ShadowFlow() override = default;

  static RenderFlowInfo& getInitializeInfo();

  bool initialize(const RenderFlowInfo& info) override;
  void activate(RenderPipeline* pipeline) override;
  void render(scene::Camera* camera) override;
  void destroy() override;

  const std::vector<const scene::Light*>& getValidLights() const { return _validLights; }
  const std::vector<IntrusivePtr<gfx::Texture>>& getUsedTextures() const { return _usedTextures; }
  gfx::RenderPass* getRenderPass() const { return _renderPass.get(); }
  // Render passes shared by every shadow flow, by description hash. Each flow also holds its own: the shared
  // table is emptied when any flow goes, while the others' shadow framebuffers still use theirs.
  static size_t cachedRenderPassCount();

 private:
  void initShadowFrameBuffer(const scene::Light* light);
  void resizeShadowMap(const scene::Light* light, gfx::DescriptorSet* ds);
  void renderStages(scene::Camera* camera, gfx::DescriptorSet* ds, const scene::Light* light, uint32_t level);
  void clearShadowMap(scene::Camera* camera);
  gfx::Texture* createColorTexture() const;
  gfx::Texture* createDepthTexture(bool sampled) const;
  void replaceUsedTexture(gfx::Texture* old, gfx::Texture* fresh);

  IntrusivePtr<gfx::RenderPass> _renderPass;
  std::vector<const scene::Light*> _validLights;
  std::vector<IntrusivePtr<gfx::Texture>> _usedTextures;
};

}  // namespace pipeline
}  // namespace qn
