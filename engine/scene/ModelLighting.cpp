// The model's lighting inputs: the lightmap, light-probe spherical harmonics and reflection-probe textures,
// all bound on the local descriptor set of every sub-model.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/RootServices.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "gi/light-probe/LightProbe.h"
#include "gi/light-probe/SH.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Model.h"
#include "scene/SubModel.h"

namespace qn {
namespace scene {

namespace {

// Binding slots in a sub-model's descriptor set. updateSubModelsTexture uses one number for both
// the texture and its sampler, so each input needs a slot of its own.
constexpr uint32_t LIGHTMAP_BINDING = 11;
constexpr uint32_t PROBE_CUBEMAP_BINDING = 15;
constexpr uint32_t PROBE_PLANAR_BINDING = 16;
constexpr uint32_t PROBE_DATA_MAP_BINDING = 17;
constexpr uint32_t PROBE_BLEND_CUBEMAP_BINDING = 18;

// Only the mip filter varies between callers; NONE keeps sampling on the base level.
gfx::SamplerInfo clampLinear(gfx::Filter mipFilter) {
  gfx::SamplerInfo info;
  info.minFilter = gfx::Filter::LINEAR;
  info.magFilter = gfx::Filter::LINEAR;
  info.mipFilter = mipFilter;
  info.addressU = info.addressV = info.addressW = gfx::Address::CLAMP;
  info.maxAnisotropy = 0;
  info.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  return info;
}

// Yields null when there is no manager or when the asset isn't a TextureBase, since dynamic_cast
// passes null through. Callers then return without binding, which leaves the slots as they were.
TextureBase* builtinTexture(const char* name) {
  BuiltinResMgr* mgr = BuiltinResMgr::getInstance();
  return mgr != nullptr ? dynamic_cast<TextureBase*>(mgr->getAsset(name)) : nullptr;
}

gfx::Sampler* samplerOf(gfx::Device* device, const gfx::SamplerInfo& info) {
  return device != nullptr ? device->getSampler(info) : nullptr;
}

}  // namespace

// Gives every sub-model the same texture and sampler. The set is updated only after both are
// bound, so the pair is applied together. Sub-models added later aren't covered by an earlier
// call.
void Model::updateSubModelsTexture(uint32_t binding, gfx::Texture* texture, gfx::Sampler* sampler) {
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr) continue;  // a gap left by initSubModel
    gfx::DescriptorSet* set = subModel->getDescriptorSet();
    if (set == nullptr) continue;  // drawn with no passes
    set->bindTexture(binding, texture);
    set->bindSampler(binding, sampler);
    set->update();
  }
}

// Only stores the values: unlike updateLightingmap, it neither binds the texture nor marks the
// local block for rewriting.
void Model::initLightingmap(Texture2D* texture, const Vec4& uvParam) {
  _lightmap = texture;
  _lightmapUVParam = uvParam;
}

// The flag and the UV parameters are set before any early return, so the local block is refreshed
// even when no texture can be bound. With a null texture the built-in one is bound, but _lightmap
// stays null, so getLightmap doesn't report the fallback.
void Model::updateLightingmap(Texture2D* texture, const Vec4& uvParam) {
  _localDataUpdated = true;
  _lightmap = texture;
  _lightmapUVParam = uvParam;
  TextureBase* bound = texture != nullptr ? static_cast<TextureBase*>(texture) : builtinTexture("empty-texture");
  gfx::Texture* gfxTexture = bound != nullptr ? bound->getGFXTexture() : nullptr;
  if (gfxTexture == nullptr) return;
  auto* texture2d = dynamic_cast<Texture2D*>(bound);
  // A texture with one mip level gets filter NONE; with two or more, levels are blended linearly.
  const bool mipmapped = texture2d != nullptr && texture2d->getMipmaps().size() > 1;
  gfx::Sampler* sampler = samplerOf(_device, clampLinear(mipmapped ? gfx::Filter::LINEAR : gfx::Filter::NONE));
  updateSubModelsTexture(LIGHTMAP_BINDING, gfxTexture, sampler);
}

// Light probes: nine coefficients interpolated from the scene's probes at the centre of the world bounds.
namespace {

// Walks from the root services to the scene's probes, and any missing link gives null, which
// callers treat as having no probes.
gi::LightProbes* sceneLightProbes() {
  RootServices* root = RootServices::current();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  pipeline::PipelineSceneData* data = pipeline != nullptr ? pipeline->getPipelineSceneData() : nullptr;
  return data != nullptr ? data->getLightProbes() : nullptr;
}

// Within FLT_EPSILON relative to the larger magnitude (at least 1); infinities never match.
bool nearlyEqual(float a, float b) {
  // Needed for the first update: _lastWorldBoundCenter starts at infinity, and without this test
  // both the difference and the scaled tolerance below would be infinite and compare as equal, so
  // no sampling would happen.
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  // The tolerance grows with the coordinate: about 1.2e-7 for values up to 1, about 1.2e-5 near
  // 100.
  return std::fabs(a - b) <= FLT_EPSILON * std::max({std::fabs(a), std::fabs(b), 1.F});
}

}  // namespace

bool Model::showTetrahedron() const {
  if (!_useLightProbe || _worldBounds == nullptr) return false;
  gi::LightProbes* probes = sceneLightProbes();
  gi::LightProbesData* data = probes != nullptr ? probes->getData() : nullptr;
  // The condition under which updateSHUBOs samples (stale cells count as no cells).
  return data != nullptr && !data->empty();
}

void Model::updateSHUBOs() {
  if (!_useLightProbe) return;
  gi::LightProbes* probes = sceneLightProbes();
  gi::LightProbesData* data = probes != nullptr ? probes->getData() : nullptr;
  if (data == nullptr || data->empty() || _worldBounds == nullptr) return;

  const Vec3 center = _worldBounds->center;
  if (nearlyEqual(center.x, _lastWorldBoundCenter.x) && nearlyEqual(center.y, _lastWorldBoundCenter.y) &&
      nearlyEqual(center.z, _lastWorldBoundCenter.z)) {
    return;
  }
  // Stored before the lookup: a failed one is not retried until the model moves.
  _lastWorldBoundCenter = center;

  Vec4 weights(0.F, 0.F, 0.F, 0.F);
  // The previous index goes in as the starting cell and the result replaces it, so a model that
  // moves a little starts its next search near the right place.
  _tetrahedronIndex = data->getInterpolationWeights(center, _tetrahedronIndex, weights);
  std::vector<Vec3> coefficients;
  // On failure the earlier SH values stay in the array, the instanced attributes and the buffer.
  if (!data->getInterpolationSHCoefficients(_tetrahedronIndex, weights, coefficients)) return;
  if (_localSHData.empty()) return;

  // Ringing is reduced on the raw coefficients, so it has to come before updateUBO packs them into
  // the float array.
  gi::SH::reduceRinging(coefficients, probes->getReduceRinging());
  gi::SH::updateUBO(_localSHData, 0, coefficients);

  bool hasNonInstanced = false;
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr) continue;
    const int32_t idx = subModel->getInstancedSHIndex();
    // A non-negative index means the sub-model takes its SH from instanced attributes; the others
    // share one buffer, uploaded once after the loop. Indices 2, -1 and -1 lead to one attribute
    // write and one upload.
    if (idx >= 0) {
      subModel->updateInstancedSH(_localSHData, idx);
    } else {
      hasNonInstanced = true;
    }
  }
  if (hasNonInstanced && _localSHBuffer != nullptr) {
    // The byte count comes from the buffer, so the array must hold at least that much: 28 floats
    // make the 112 bytes of SH_BLOCK_SIZE.
    _localSHBuffer->update(_localSHData.data(), _localSHBuffer->getSize());
  }
}

// Zeroes the SH data and sends it along the same two routes as updateSHUBOs. It doesn't test
// _useLightProbe, so it also works once light probes are switched off for the model.
void Model::clearSHUBOs() {
  if (_localSHData.empty()) return;
  for (uint32_t i = 0; i < _localSHData.length(); ++i) _localSHData.set(i, 0.F);
  bool hasNonInstanced = false;
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr) continue;
    const int32_t idx = subModel->getInstancedSHIndex();
    if (idx >= 0) {
      subModel->updateInstancedSH(_localSHData, idx);
    } else {
      hasNonInstanced = true;
    }
  }
  if (hasNonInstanced && _localSHBuffer != nullptr) {
    _localSHBuffer->update(_localSHData.data(), _localSHBuffer->getSize());
  }
}

void Model::updateReflectionProbeCubemap(TextureCube* texture) {
  _localDataUpdated = true;
  TextureBase* bound = texture != nullptr ? static_cast<TextureBase*>(texture) : builtinTexture("default-cube-texture");
  gfx::Texture* gfxTexture = bound != nullptr ? bound->getGFXTexture() : nullptr;
  if (gfxTexture == nullptr) return;
  // The sampler follows the bound texture's own settings, so the fallback cube brings its own too.
  updateSubModelsTexture(PROBE_CUBEMAP_BINDING, gfxTexture, samplerOf(_device, bound->getSamplerInfo()));
}

void Model::updateReflectionProbeBlendCubemap(TextureCube* texture) {
  _localDataUpdated = true;
  TextureBase* bound = texture != nullptr ? static_cast<TextureBase*>(texture) : builtinTexture("default-cube-texture");
  gfx::Texture* gfxTexture = bound != nullptr ? bound->getGFXTexture() : nullptr;
  if (gfxTexture == nullptr) return;
  updateSubModelsTexture(PROBE_BLEND_CUBEMAP_BINDING, gfxTexture, samplerOf(_device, bound->getSamplerInfo()));
}

void Model::updateReflectionProbeDataMap(Texture2D* texture) {
  _localDataUpdated = true;
  TextureBase* bound = texture != nullptr ? static_cast<TextureBase*>(texture) : builtinTexture("empty-texture");
  gfx::Texture* gfxTexture = bound != nullptr ? bound->getGFXTexture() : nullptr;
  if (gfxTexture == nullptr) return;
  // Takes the sampler the texture already holds instead of asking the device for one.
  updateSubModelsTexture(PROBE_DATA_MAP_BINDING, gfxTexture, bound->getGFXSampler());
}

// Receives a bare GPU texture, which has no asset-level sampler settings to read, so a clamped
// linear sampler without mips is used for the given texture and the fallback alike.
void Model::updateReflectionProbePlanarMap(gfx::Texture* texture) {
  _localDataUpdated = true;
  gfx::Texture* bound = texture;
  if (bound == nullptr) {
    TextureBase* empty = builtinTexture("empty-texture");
    bound = empty != nullptr ? empty->getGFXTexture() : nullptr;
  }
  if (bound == nullptr) return;
  updateSubModelsTexture(PROBE_PLANAR_BINDING, bound, samplerOf(_device, clampLinear(gfx::Filter::NONE)));
}

}  // namespace scene
}  // namespace qn
