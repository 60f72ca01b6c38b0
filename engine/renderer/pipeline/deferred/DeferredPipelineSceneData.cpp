/*
 * Owns the materials of the full-screen stages and hands out raw pointers to their passes and
 * shaders. Activation builds the materials and then runs the three refresh steps; a global state
 * change runs the same steps again on the existing materials. Each step fetches passes by index,
 * recompiles them for the current macros and stores the resulting variants, so pointers read
 * before a refresh may be out of date after it.
 */
#include "renderer/pipeline/deferred/DeferredPipelineSceneData.h"

#include "core/assets/Material.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Pass.h"

namespace qn {
namespace pipeline {

namespace {

// Recompiles a pass for the current pipeline macros without notifying its listeners; null when the pass is
// missing or does not compile.
gfx::Shader* preparePass(scene::Pass* pass) {
  if (pass == nullptr) return nullptr;
  pass->beginChangeStatesSilently();
  pass->tryCompile();
  pass->endChangeStatesSilently();
  return pass->getShaderVariant();
}

scene::Pass* passAt(const Material* material, size_t index) {
  // The result is borrowed from the material. An index past the end gives null, for example index
  // 3 in an effect with three passes, and preparePass accepts that null.
  if (material == nullptr || !material->getPasses()) return nullptr;
  const auto& passes = *material->getPasses();
  return index < passes.size() ? passes[index].get() : nullptr;
}

IntrusivePtr<Material> buildMaterial(IMaterialInfo& info, const char* uuid, const char* effect) {
  IntrusivePtr<Material> material(new Material());
  material->setUuid(uuid);
  // Just the effect name is replaced in the caller's info; its other fields, such as the defines,
  // carry over from one call to the next.
  info.effectName = std::string(effect);
  material->initialize(info);
  if (material->getPasses()) {
    for (const auto& pass : *material->getPasses()) pass->tryCompile();
  }
  return material;
}

}  // namespace

DeferredPipelineSceneData::DeferredPipelineSceneData() = default;

// The pass lists hold raw pointers into the bloom material, so they are emptied before it is
// released.
DeferredPipelineSceneData::~DeferredPipelineSceneData() {
  _bloomUpsamplePasses.clear();
  _bloomDownsamplePasses.clear();
  _postProcessMaterial = nullptr;
  _deferredLightingMaterial = nullptr;
  _bloomMaterial = nullptr;
}

void DeferredPipelineSceneData::activate(gfx::Device* device) {
  PipelineSceneData::activate(device);
  preparePassLists();
}

void DeferredPipelineSceneData::updatePipelineSceneData() {
  // Before activation there are no materials yet, and the three steps then leave null passes and
  // shaders.
  refreshBloomPasses();
  refreshPostProcessPass();
  refreshDeferredPasses();
}

void DeferredPipelineSceneData::preparePassLists() {
  IMaterialInfo info;
  _deferredLightingMaterial = buildMaterial(info, "builtin-deferred-material", "pipeline/deferred-lighting");
  _bloomMaterial = buildMaterial(info, "builtin-bloom-material", "pipeline/bloom");
  // Set after the first two materials are built, so that the anti-aliasing define reaches the
  // post-process material alone.
  info.defines = MacroRecord{{"ANTIALIAS_TYPE", MacroValue(_antiAliasing)}};
  _postProcessMaterial = buildMaterial(info, "builtin-post-process-material", "pipeline/post-process");
  refreshBloomPasses();
  refreshPostProcessPass();
  refreshDeferredPasses();
}

void DeferredPipelineSceneData::refreshPostProcessPass() {
  _postProcessPass = passAt(_postProcessMaterial.get(), 0);
  _postProcessShader = preparePass(_postProcessPass);
}

void DeferredPipelineSceneData::refreshBloomPasses() {
  if (!_bloomMaterial) return;
  // Rebuilt on every call (appending would grow the lists with each global state change), and only from
  // the passes the effect has.
  _bloomUpsamplePasses.clear();
  _bloomDownsamplePasses.clear();
  _bloomPrefilterPass = passAt(_bloomMaterial.get(), 0);
  _bloomPrefilterPassShader = preparePass(_bloomPrefilterPass);
  for (uint32_t i = 0; i < MAX_BLOOM_FILTER_PASS_NUM; ++i) {
    scene::Pass* down = passAt(_bloomMaterial.get(), i + 1);
    scene::Pass* up = passAt(_bloomMaterial.get(), i + 2);
    preparePass(down);
    preparePass(up);
    // Missing passes are left out, so the lists hold no nulls but can be shorter than
    // MAX_BLOOM_FILTER_PASS_NUM.
    if (up != nullptr) _bloomUpsamplePasses.push_back(up);
    if (down != nullptr) _bloomDownsamplePasses.push_back(down);
  }
  _bloomCombinePass = passAt(_bloomMaterial.get(), 3);
  _bloomCombinePassShader = preparePass(_bloomCombinePass);
  scene::Pass* upsample = passAt(_bloomMaterial.get(), 2);
  scene::Pass* downsample = passAt(_bloomMaterial.get(), 1);
  // No recompile is needed: the first round of the loop above has already prepared passes 1 and 2.
  _bloomUpsamplePassShader = upsample != nullptr ? upsample->getShaderVariant() : nullptr;
  _bloomDownsamplePassShader = downsample != nullptr ? downsample->getShaderVariant() : nullptr;
}

void DeferredPipelineSceneData::refreshDeferredPasses() {
  if (!_deferredLightingMaterial) return;
  // The macro has to be in the pipeline's table before preparePass compiles the lighting pass, or
  // the variant would be built without it. It stays set for later compiles.
  if (RenderPipeline* current = RenderPipeline::getInstance()) {
    current->getMacros()["QN_RECEIVE_SHADOW"] = MacroValue(1);
  }
  _lightingPass = passAt(_deferredLightingMaterial.get(), 0);
  _lightingShader = preparePass(_lightingPass);
}

}  // namespace pipeline
}  // namespace qn
