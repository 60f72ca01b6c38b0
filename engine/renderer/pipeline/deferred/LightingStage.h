#pragma once
// qn::pipeline::LightingStage: the deferred main flow's second stage. Per camera it adds the full-screen
// lighting pass that reads the G-buffer as input attachments and writes the lit colour ("outputTexture"),
// the transparent pass drawn forward on top, and the screen-space planar reflection passes of the
// reflectors. Punctual lights reach the lighting pass through the stage's own light buffer (filled on the
// CPU every frame, at most `maxLights` of them) or, with clustered culling on, through the cluster buffers.
//
// `LightingStage` ("deferredLightingPass" at 200 reading the G-buffer in the same subpass group; CPU light
// buffer of at most ten lights in the order sphere, spot, point, ranged directional, sized so all five
// sections fit whatever the offset alignment, or the three cluster buffers (zeroed stand-ins when the culling
// added no pass, no light being in view); "deferredTransparentPass" at 220 for the stage's queues; planar
// shadows in whichever of the two runs; screen-space planar reflection: `PlanarReflectionCompute` (reflect
// and denoise GLSL compute programs in two forms, two environment variants, constants block, dispatch sizes;
// nothing without compute shaders) and per reflector clear/reflect/denoise passes at 300 + 3k and a render
// pass after them, at most five reflectors, further ones skipped with a warning).
#include <memory>
#include <vector>

#include "base/RefCounted.h"
#include "base/StringUtil.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderStage.h"

namespace qn {

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Sampler;
}  // namespace gfx

namespace pipeline {

class PlanarReflectionCompute;
class PlanarShadowQueue;
class RenderQueue;

// One reflector: a sub-model pass of the phase "reflection".
struct RenderElem {
  RenderObject renderObject;
  gfx::DescriptorSet* set{nullptr};
  uint32_t modelIndex{0};
  uint32_t passIndex{0};
};

class LightingStage : public RenderStage {
 public:
  // Reflectors that get passes per camera: the per-reflector name tables hold this many entries.
  static constexpr uint32_t MAX_REFLECTORS = 5;

  LightingStage();
  ~LightingStage() override;

  static const RenderStageInfo& getInitializeInfo();
  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  void destroy() override;
  void render(scene::Camera* camera) override;

  // Light buffer layout: five sections (position, colour, size/range/angle, direction, bounding size) of
  // maxLights four-float entries; the count of lights written sits in the w of direction entry 0.
  const std::vector<float>& getLightData() const { return _lightBufferData; }
  gfx::Buffer* getLightBuffer() const { return _deferredLitsBufs.get(); }
  // The cluster buffer bound in place of slot i (light records, light indices, light grid) when culling
  // published none this frame; null until first needed.
  gfx::Buffer* getEmptyClusterBuffer(uint32_t i) const { return i < 3 ? _emptyClusterBuffers[i].get() : nullptr; }
  gfx::DescriptorSet* getLightDescriptorSet() const { return _descriptorSet.get(); }
  uint32_t getMaxLights() const { return _maxDeferredLights; }
  bool isTransparentQueueEmpty() const { return _isTransparentQueueEmpty; }
  PlanarShadowQueue* getPlanarShadowQueue() const { return _planarShadowQueue.get(); }
  PlanarReflectionCompute* getReflectionComp() const { return _reflectionComp.get(); }
  const std::vector<RenderElem>& getReflectionElems() const { return _reflectionElems; }
  uint32_t getReflectionTexWidth() const { return _ssprTexWidth; }
  uint32_t getReflectionTexHeight() const { return _ssprTexHeight; }
  // Sizes of the light buffer for an offset alignment: every section fits whatever the stride.
  static uint32_t lightBufferStride(uint32_t alignment);
  static uint32_t lightBufferSize(uint32_t alignment, uint32_t maxLights);

 private:
  void prepareLightBuffer();
  void prepareEmptyClusterBuffers();
  void gatherLights(scene::Camera* camera);
  void putLightingPass(scene::Camera* camera);
  void putTransparentPass(scene::Camera* camera);
  void putReflectionPasses(scene::Camera* camera);

  std::unique_ptr<PlanarShadowQueue> _planarShadowQueue;
  IntrusivePtr<gfx::Buffer> _deferredLitsBufs;
  IntrusivePtr<gfx::Buffer> _deferredLitsBufView;
  std::vector<float> _lightBufferData;
  // Zeroed stand-ins for the three cluster buffers, bound when the culling added no passes (no light in
  // view): the lighting program's layout declares them whether or not a light is culled.
  IntrusivePtr<gfx::Buffer> _emptyClusterBuffers[3];
  bool _isTransparentQueueEmpty{true};
  float _lightMeterScale{10000.F};
  IntrusivePtr<gfx::DescriptorSet> _descriptorSet;
  IntrusivePtr<gfx::DescriptorSetLayout> _descLayout;
  uint32_t _maxDeferredLights{10};
  std::unique_ptr<PlanarReflectionCompute> _reflectionComp;
  std::unique_ptr<RenderQueue> _reflectionRenderQueue;
  uint32_t _reflectionPhaseID{0};
  std::vector<RenderElem> _reflectionElems;
  uint32_t _denoiseIndex{0};
  gfx::Sampler* _defaultSampler{nullptr};
  uint32_t _ssprTexWidth{0};
  uint32_t _ssprTexHeight{0};
  gfx::InputAssembler* _inputAssembler{nullptr};
  gfx::Color _clearColor{0.F, 0.F, 0.F, 0.F};
};

}  // namespace pipeline
}  // namespace qn
