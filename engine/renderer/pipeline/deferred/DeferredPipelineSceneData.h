#pragma once
// qn::pipeline::DeferredPipelineSceneData: the deferred pipeline's scene data. It builds the three built-in
// materials the full-screen stages draw with (deferred lighting, bloom, post-process) from the bundle's
// effects and keeps their passes and shader variants compiled for the current pipeline macros.
#include <vector>

#include "base/RefCounted.h"
#include "renderer/pipeline/PipelineSceneData.h"

namespace qn {

class Material;

namespace gfx {
class Shader;
}  // namespace gfx

namespace scene {
class Pass;
}  // namespace scene

namespace pipeline {

class DeferredPipelineSceneData : public PipelineSceneData {
 public:
  // The bloom chain's largest step count: the bloom stage's tables hold this many entries.
  static constexpr uint32_t MAX_BLOOM_FILTER_PASS_NUM = 6;

  DeferredPipelineSceneData();
  ~DeferredPipelineSceneData() override;

  void activate(gfx::Device* device) override;
  // Re-prepares the material passes for changed pipeline macros.
  void updatePipelineSceneData() override;

  Material* getPostProcessMaterial() const { return _postProcessMaterial.get(); }
  scene::Pass* getPostProcessPass() const { return _postProcessPass; }
  gfx::Shader* getPostProcessShader() const { return _postProcessShader; }
  Material* getDeferredLightingMaterial() const { return _deferredLightingMaterial.get(); }
  scene::Pass* getLightingPass() const { return _lightingPass; }
  gfx::Shader* getLightingShader() const { return _lightingShader; }
  Material* getBloomMaterial() const { return _bloomMaterial.get(); }
  scene::Pass* getBloomPrefilterPass() const { return _bloomPrefilterPass; }
  gfx::Shader* getBloomPrefilterPassShader() const { return _bloomPrefilterPassShader; }
  scene::Pass* getBloomCombinePass() const { return _bloomCombinePass; }
  gfx::Shader* getBloomCombinePassShader() const { return _bloomCombinePassShader; }
  const std::vector<scene::Pass*>& getBloomUpsamplePasses() const { return _bloomUpsamplePasses; }
  gfx::Shader* getBloomUpsamplePassShader() const { return _bloomUpsamplePassShader; }
  const std::vector<scene::Pass*>& getBloomDownsamplePasses() const { return _bloomDownsamplePasses; }
  gfx::Shader* getBloomDownsamplePassShader() const { return _bloomDownsamplePassShader; }
  int32_t getAntiAliasing() const { return _antiAliasing; }

 private:
  void preparePassLists();
  void refreshBloomPasses();
  void refreshDeferredPasses();
  void refreshPostProcessPass();

  IntrusivePtr<Material> _postProcessMaterial;
  gfx::Shader* _postProcessShader{nullptr};
  scene::Pass* _postProcessPass{nullptr};
  IntrusivePtr<Material> _deferredLightingMaterial;
  gfx::Shader* _lightingShader{nullptr};
  scene::Pass* _lightingPass{nullptr};
  IntrusivePtr<Material> _bloomMaterial;
  scene::Pass* _bloomPrefilterPass{nullptr};
  gfx::Shader* _bloomPrefilterPassShader{nullptr};
  scene::Pass* _bloomCombinePass{nullptr};
  gfx::Shader* _bloomCombinePassShader{nullptr};
  std::vector<scene::Pass*> _bloomUpsamplePasses;
  gfx::Shader* _bloomUpsamplePassShader{nullptr};
  std::vector<scene::Pass*> _bloomDownsamplePasses;
  gfx::Shader* _bloomDownsamplePassShader{nullptr};
  int32_t _antiAliasing{0};
};

}  // namespace pipeline
}  // namespace qn
