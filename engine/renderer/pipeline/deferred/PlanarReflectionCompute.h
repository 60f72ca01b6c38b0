#pragma once
// qn::pipeline::PlanarReflectionCompute: the compute resources of screen-space planar reflection. The
// reflect program mirrors the lit scene colour across a reflector's horizontal plane into the reflection
// texture; the denoise program fills holes per 2 x 2 block into the reflector's denoised texture (with an
// environment-map fallback in its "QN_USE_ENVMAP" 1 form). Nothing is created without compute shaders.
#include <string>

#include "base/RefCounted.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class GeneralBarrier;
class PipelineLayout;
class PipelineState;
class Sampler;
class Shader;
class TextureBarrier;
}  // namespace gfx

namespace pipeline {

class PlanarReflectionCompute {
 public:
  // The constants block the programs read: view, inverse projection, view-projection and its inverse,
  // viewport and texture size (280 bytes written of a 288-byte buffer).
  static constexpr uint32_t CONSTANTS_SIZE = 288;
  static constexpr uint32_t CONSTANTS_WRITTEN = 280;

  PlanarReflectionCompute() = default;
  ~PlanarReflectionCompute();
  PlanarReflectionCompute(const PlanarReflectionCompute&) = delete;
  PlanarReflectionCompute& operator=(const PlanarReflectionCompute&) = delete;

  void init(gfx::Device* device, uint32_t groupSizeX, uint32_t groupSizeY);
  void setTextureSize(uint32_t width, uint32_t height, const Mat4& matView, const Mat4& matViewProj,
                      const Mat4& matViewProjInv, const Mat4& matProjInv, const Vec4& viewport);

  bool isReady() const { return _constantsBuffer != nullptr; }
  gfx::Shader* getReflectionShader(bool envmap) const { return _reflectShaders[envmap ? 1 : 0].get(); }
  gfx::Shader* getDenoiseShader(bool envmap) const { return _denoiseShaders[envmap ? 1 : 0].get(); }
  gfx::PipelineState* getReflectionPipelineState(bool envmap) const { return _reflectPSOs[envmap ? 1 : 0].get(); }
  gfx::PipelineState* getDenoisePipelineState(bool envmap) const { return _denoisePSOs[envmap ? 1 : 0].get(); }
  gfx::DescriptorSet* getReflectionDescriptorSet() const { return _reflectSet.get(); }
  gfx::DescriptorSet* getDenoiseDescriptorSet() const { return _denoiseSet.get(); }
  gfx::Buffer* getConstantsBuffer() const { return _constantsBuffer.get(); }
  gfx::Sampler* getSampler() const { return _sampler; }
  gfx::GeneralBarrier* getBarrierPre() const { return _barrierPre; }
  gfx::TextureBarrier* const* getBarrierBeforeDenoise() const { return _barrierBeforeDenoise; }
  gfx::TextureBarrier* getBarrierAfterDenoise() const { return _barrierAfterDenoise; }
  const gfx::DispatchInfo& getReflectionDispatch() const { return _dispatchInfo; }
  const gfx::DispatchInfo& getDenoiseDispatch() const { return _denoiseDispatchInfo; }
  const float* getConstants() const { return _constants; }

  // The program sources: "QN_USE_ENVMAP", the work-group size (and the denoise storage binding) formatted
  // in; withBindings selects the form with set and binding qualifiers.
  static std::string reflectionSource(bool withBindings, int envmap, uint32_t groupX, uint32_t groupY);
  static std::string denoiseSource(bool withBindings, int envmap, uint32_t groupX, uint32_t groupY,
                                   uint32_t storageBinding);

 private:
  void createReflectionResources();
  void createDenoiseResources();
  std::string sourceFor(bool reflect, int envmap) const;

  gfx::Device* _device{nullptr};
  IntrusivePtr<gfx::Shader> _reflectShaders[2];
  IntrusivePtr<gfx::DescriptorSetLayout> _reflectLayout;
  IntrusivePtr<gfx::PipelineLayout> _reflectPipelineLayout;
  IntrusivePtr<gfx::PipelineState> _reflectPSOs[2];
  IntrusivePtr<gfx::DescriptorSet> _reflectSet;
  IntrusivePtr<gfx::Shader> _denoiseShaders[2];
  IntrusivePtr<gfx::DescriptorSetLayout> _denoiseLayout;
  IntrusivePtr<gfx::PipelineLayout> _denoisePipelineLayout;
  IntrusivePtr<gfx::PipelineState> _denoisePSOs[2];
  IntrusivePtr<gfx::DescriptorSet> _denoiseSet;
  IntrusivePtr<gfx::DescriptorSetLayout> _localLayout;
  IntrusivePtr<gfx::Buffer> _constantsBuffer;
  gfx::Sampler* _sampler{nullptr};
  gfx::GeneralBarrier* _barrierPre{nullptr};
  gfx::TextureBarrier* _barrierBeforeDenoise[2]{nullptr, nullptr};
  gfx::TextureBarrier* _barrierAfterDenoise{nullptr};
  gfx::DispatchInfo _dispatchInfo{1, 1, 1, nullptr, 0};
  gfx::DispatchInfo _denoiseDispatchInfo{1, 1, 1, nullptr, 0};
  uint32_t _groupSizeX{8};
  uint32_t _groupSizeY{8};
  float _constants[CONSTANTS_SIZE / sizeof(float)]{};
};

}  // namespace pipeline
}  // namespace qn
