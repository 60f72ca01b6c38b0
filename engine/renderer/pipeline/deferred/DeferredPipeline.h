#pragma once
// qn::pipeline::DeferredPipeline: the classic deferred renderer. Every camera runs the shadow flow and the
// main flow (G-buffer, lighting with transparent objects and screen-space reflections, bloom, post-process);
// the stages add frame-graph passes that are compiled, executed and reset once per camera, and the whole
// frame is recorded into one command buffer submitted once. With clustered light culling on (the root keeps
// it only on devices with compute shaders) every camera gets its culling passes before its flows.
//
// `DeferredPipeline` (shadow and main flows; clustering kept on unless the root finds no
// compute shaders, then the cluster culling passes before each camera's flows; quad index buffer, shadow
// samplers, "QN_PIPELINE_TYPE" 1; one compile/execute/reset per camera, one submission per frame) with
// `DeferredPipelineSceneData` (the built-in materials "builtin-deferred-material", "builtin-bloom-material"
// and "builtin-post-process-material" of the effects "pipeline/deferred-lighting", "pipeline/bloom",
// "pipeline/post-process"; pass lists rebuilt, never grown, on global state changes, taking only the passes
// the effect has).
#include <memory>
#include <vector>

#include "base/StringUtil.h"
#include "renderer/pipeline/RenderPipeline.h"

namespace qn {

namespace scene {
class Light;
}  // namespace scene

namespace pipeline {

class ClusterLightCulling;

// Frame-graph names of the deferred stages, made once.
struct DeferredNames {
  StringHandle gbuffer[3];  // albedo, normal, emissive
  StringHandle gbufferPass;
  StringHandle lightingPass;
  StringHandle transparentPass;
  StringHandle ssprPass;
  StringHandle outputTexture;
  StringHandle depthTexture;
  StringHandle combineTexture;
  StringHandle postPass;
  static const DeferredNames& get();
};

class DeferredPipeline : public RenderPipeline {
 public:
  DeferredPipeline();
  ~DeferredPipeline() override;

  // With no flows given: shadow, main.
  bool initialize(const RenderPipelineInfo& info) override;
  bool activate(gfx::Swapchain* swapchain) override;
  void render(const std::vector<scene::Camera*>& cameras) override;

 protected:
  // Clustered light culling runs per camera between the culling and the flows.
  void prepareCamera(scene::Camera* camera) override;

 public:
  bool destroy() override;
  void onGlobalPipelineStateChanged() override;

  ClusterLightCulling* getClusterLightCulling() const { return _clusterLightCulling.get(); }
  // Script-visible lists; this pipeline never fills them.
  gfx::Buffer* getLightsUBO() const { return _lightsUBO; }
  const std::vector<const scene::Light*>& getValidLights() const { return _validLights; }
  const std::vector<gfx::Buffer*>& getLightBuffers() const { return _lightBuffers; }
  const std::vector<uint32_t>& getLightIndexOffsets() const { return _lightIndexOffsets; }
  const std::vector<uint32_t>& getLightIndices() const { return _lightIndices; }

 protected:
  bool setupRenderResources(gfx::Swapchain* swapchain);

 private:
  gfx::Buffer* _lightsUBO{nullptr};
  std::vector<const scene::Light*> _validLights;
  std::vector<gfx::Buffer*> _lightBuffers;
  std::vector<uint32_t> _lightIndexOffsets;
  std::vector<uint32_t> _lightIndices;
  std::unique_ptr<ClusterLightCulling> _clusterLightCulling;
};

}  // namespace pipeline
}  // namespace qn
