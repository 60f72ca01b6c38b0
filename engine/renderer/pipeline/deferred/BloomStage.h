#pragma once
// qn::pipeline::BloomStage: adds a bloom glow to the lit image before post-processing, as a chain of
// full-screen passes: prefilter (the bright parts at half size), `iterations` downsample and upsample passes,
// and a combine pass that adds the blurred result to the scene colour as "combineTex". Nothing happens
// unless the pipeline's bloom switch is on.
//
// `BloomStage` (prefilter at 350, iterations clamped to 1..6 down and up passes and stopped at the last level of
// a pixel or more each way, combine into "combineTex"; an effect with too few passes named once;
// 14 uniform buffers and a clamp sampler made once; each step draws with a descriptor set of its own, made
// from its material pass's layout, because the chain uses the material's passes more than once and a set
// updated again before the frame's commands run would hand an earlier step a later step's textures) and
// `PostProcessStage` ("pipelinePostPass" at 400 into "postProcessOutputTexture" at the window size times the
// shading scale, presented by aliasing only at scale 1; point sampler when scaled; 2D batches and profiler on
// top).
#include <cstdint>

#include "base/RefCounted.h"
#include "renderer/pipeline/RenderStage.h"

namespace qn {

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Sampler;
}  // namespace gfx

namespace pipeline {

class BloomStage : public RenderStage {
 public:
  static constexpr int32_t MAX_ITERATIONS = 6;

  BloomStage();
  ~BloomStage() override;

  static const RenderStageInfo& getInitializeInfo();
  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  // Releases the uniform buffers; safe to call again.
  void destroy() override;
  void render(scene::Camera* camera) override;

  float getThreshold() const { return _threshold; }
  void setThreshold(float v) { _threshold = v; }
  float getIntensity() const { return _intensity; }
  void setIntensity(float v) { _intensity = v; }
  int32_t getIterations() const { return _iterations; }
  void setIterations(int32_t v) { _iterations = v; }
  gfx::Buffer* getPrefilterUBO() const { return _prefilterUBO.get(); }
  gfx::Buffer* getDownsampleUBO(uint32_t i) const { return i < MAX_ITERATIONS ? _downsampleUBO[i].get() : nullptr; }
  gfx::Buffer* getUpsampleUBO(uint32_t i) const { return i < MAX_ITERATIONS ? _upsampleUBO[i].get() : nullptr; }
  gfx::Buffer* getCombineUBO() const { return _combineUBO.get(); }
  gfx::Sampler* getSampler() const { return _sampler; }
  // The descriptor set step `slot` of the chain draws with (prefilter 0, downsample i at 1 + i, upsample j at
  // 1 + MAX_ITERATIONS + j, combine at STEP_SLOTS - 1); null until that step has drawn.
  static constexpr uint32_t STEP_SLOTS = 2 + 2 * MAX_ITERATIONS;
  gfx::DescriptorSet* getStepDescriptorSet(uint32_t slot) const {
    return slot < STEP_SLOTS ? _stepSets[slot].get() : nullptr;
  }

 private:
  float _threshold{1.F};
  float _intensity{0.8F};
  int32_t _iterations{2};
  gfx::Sampler* _sampler{nullptr};
  IntrusivePtr<gfx::Buffer> _prefilterUBO;
  IntrusivePtr<gfx::Buffer> _downsampleUBO[MAX_ITERATIONS];
  IntrusivePtr<gfx::Buffer> _upsampleUBO[MAX_ITERATIONS];
  IntrusivePtr<gfx::Buffer> _combineUBO;
  // One set per step: the material's passes repeat in the chain (downsample 1 and upsample 0 share pass 2,
  // upsample 1 and the combine pass 3), and a set updated again before the frame's commands run would give
  // the earlier step the later step's textures.
  IntrusivePtr<gfx::DescriptorSet> _stepSets[STEP_SLOTS];
  gfx::DescriptorSet* stepSet(uint32_t slot, gfx::DescriptorSetLayout* layout);
  // Says once, as an error, that the bloom effect lacks passes the chain's steps draw with.
  void warnOfMissingPasses(int32_t iterations);
  bool _missingPassesSaid{false};
};

}  // namespace pipeline
}  // namespace qn
