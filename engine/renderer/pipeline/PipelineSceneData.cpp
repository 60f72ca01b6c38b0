/*
 * Creates the scene-wide render resources, forgets lights when they are released, and validates
 * the shading scale. The constructor builds the environment objects and subscribes to light
 * releases, and the destructor unsubscribes. Between the two, destroy() empties just what hangs on
 * lights, occlusion geometry and skin models, so the environment getters still work after it.
 */
#include "renderer/pipeline/PipelineSceneData.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "core/assets/Material.h"
#include "gi/light-probe/LightProbe.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"

namespace qn {
namespace pipeline {

PipelineSceneData::PipelineSceneData()
: _fog(std::make_unique<scene::Fog>()),
  _ambient(std::make_unique<scene::Ambient>()),
  _skybox(std::make_unique<scene::Skybox>()),
  _shadow(std::make_unique<scene::Shadows>()),
  _octree(std::make_unique<scene::Octree>()),
  _lightProbes(std::make_unique<gi::LightProbes>()),
  _skin(std::make_unique<scene::Skin>()),
  _csmLayers(std::make_unique<CSMLayers>()),
  _postSettings(std::make_unique<scene::PostSettings>()) {
  // Registration sits in the body, after the members are constructed, so a release notification
  // finds the map and the list ready.
  scene::Light::addReleaseObserver(this);
}

PipelineSceneData::~PipelineSceneData() { scene::Light::removeReleaseObserver(this); }

void PipelineSceneData::onLightReleased(const scene::Light* light) {
  // The map is keyed by address: a stale entry would match a later light allocated at the same
  // place. Erasing a light without an entry does nothing.
  _shadowFrameBufferMap.erase(light);
  // Adding a light does not check for duplicates, so this removes all its occurrences.
  _validPunctualLights.erase(std::remove(_validPunctualLights.begin(), _validPunctualLights.end(), light),
                             _validPunctualLights.end());
}

void PipelineSceneData::activate(gfx::Device* device) { _device = device; }

void PipelineSceneData::destroy() {
  _shadowFrameBufferMap.clear();
  _validPunctualLights.clear();
  _occlusionQueryInputAssembler = nullptr;
  _occlusionQueryVertexBuffer = nullptr;
  _occlusionQueryIndicesBuffer = nullptr;
  _standardSkinModel = nullptr;
  _skinMaterialModel = nullptr;
}

void PipelineSceneData::setShadowFramebuffer(const scene::Light* light, gfx::Framebuffer* framebuffer) {
  _shadowFrameBufferMap[light] = framebuffer;
}

void PipelineSceneData::setStandardSkinModel(scene::Model* model) { _standardSkinModel = model; }
void PipelineSceneData::setSkinMaterialModel(scene::Model* model) { _skinMaterialModel = model; }

void PipelineSceneData::setLightProbes(std::unique_ptr<gi::LightProbes> probes) { _lightProbes = std::move(probes); }

bool PipelineSceneData::setShadingScale(float v) {
  // NaN passes both comparisons, hence the separate finite test. 4 is accepted, 0 and 4.1 are
  // refused.
  if (!std::isfinite(v) || v <= 0.F || v > MAX_SHADING_SCALE) {
    QN_LOG_ERROR_AT("renderer/pipeline/PipelineSceneData", __LINE__,
                    "shading scale %g refused: it must be a number above 0 and at most %g (the scale stays %g)",
                    static_cast<double>(v), static_cast<double>(MAX_SHADING_SCALE), static_cast<double>(_shadingScale));
    return false;
  }
  _shadingScale = v;
  return true;
}

}  // namespace pipeline
}  // namespace qn
