#include "renderer/pipeline/PipelineSceneData.h"

#include "gi/light-probe/LightProbe.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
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
  _postSettings(std::make_unique<scene::PostSettings>()) {}

PipelineSceneData::~PipelineSceneData() = default;

void PipelineSceneData::setLightProbes(std::unique_ptr<gi::LightProbes> probes) { _lightProbes = std::move(probes); }
void PipelineSceneData::setSkin(std::unique_ptr<scene::Skin> skin) { _skin = std::move(skin); }
void PipelineSceneData::setPostSettings(std::unique_ptr<scene::PostSettings> settings) {
  _postSettings = std::move(settings);
}

}  // namespace pipeline
}  // namespace qn
