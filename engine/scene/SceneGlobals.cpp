// The scene globals (qn::SceneGlobals, declared in core/scene-graph/SceneGlobals.h). They activate the render
// scene's environment records, so their code is built with the render scene.
#include "core/scene-graph/SceneGlobals.h"

#include "base/Log.h"
#include "core/RootServices.h"
#include "gi/light-probe/LightProbe.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Octree.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"

namespace qn {

// Starts with a default record of each kind, so activation has something to apply before any
// setter is called.
SceneGlobals::SceneGlobals()
: _ambientInfo(new scene::AmbientInfo()),
  _shadowInfo(new scene::ShadowsInfo()),
  _skyboxInfo(new scene::SkyboxInfo()),
  _fogInfo(new scene::FogInfo()),
  _octreeInfo(new scene::OctreeInfo()),
  _lightProbeInfo(new gi::LightProbeInfo()),
  _skinInfo(new scene::SkinInfo()),
  _postSettingsInfo(new scene::PostSettingsInfo()) {}

SceneGlobals::~SceneGlobals() = default;

// Walks from root to pipeline to scene data; if one is missing, it warns and applies nothing.
void SceneGlobals::activate(Scene* scene) {
  RootServices* root = RootServices::current();
  render::PipelineRuntime* runtime = root ? root->getPipeline() : nullptr;
  pipeline::PipelineSceneData* data = runtime ? runtime->getPipelineSceneData() : nullptr;
  if (data == nullptr) {
    QN_LOGW("SceneGlobals: no render pipeline installed; the scene's settings are not applied");
    return;
  }
  if (_ambientInfo) _ambientInfo->activate(data->getAmbient());
  // The skybox writes its mip count into the ambient resource, so it runs after the ambient record
  // has been applied.
  if (_skyboxInfo) _skyboxInfo->activate(data->getSkybox());
  if (_shadowInfo) _shadowInfo->activate(data->getShadows());
  if (_fogInfo) _fogInfo->activate(data->getFog());
  if (_octreeInfo) _octreeInfo->activate(data->getOctree());
  // Light probes, skin and post settings may be absent from the scene data, and their records are
  // then skipped.
  if (_lightProbeInfo && data->getLightProbes() != nullptr) _lightProbeInfo->activate(scene, data->getLightProbes());
  if (_skinInfo && data->getSkin() != nullptr) _skinInfo->activate(data->getSkin());
  if (_postSettingsInfo && data->getPostSettings() != nullptr) _postSettingsInfo->activate(data->getPostSettings());
  // Shadows and skybox do not notify the root about macro changes made while they are first being
  // activated, so this one call at the end covers them. The root cannot be null here, because the
  // scene data was reached through it.
  root->onGlobalPipelineStateChanged();
}

// The setters only swap the record: the new one reaches the pipeline at the next activate, and a
// null one is skipped there.
void SceneGlobals::setAmbientInfo(scene::AmbientInfo* info) { _ambientInfo = info; }
void SceneGlobals::setShadowsInfo(scene::ShadowsInfo* info) { _shadowInfo = info; }
void SceneGlobals::setSkyboxInfo(scene::SkyboxInfo* info) { _skyboxInfo = info; }
void SceneGlobals::setFogInfo(scene::FogInfo* info) { _fogInfo = info; }
void SceneGlobals::setOctreeInfo(scene::OctreeInfo* info) { _octreeInfo = info; }
void SceneGlobals::setLightProbeInfo(gi::LightProbeInfo* info) { _lightProbeInfo = info; }
void SceneGlobals::setSkinInfo(scene::SkinInfo* info) { _skinInfo = info; }
void SceneGlobals::setPostSettingsInfo(scene::PostSettingsInfo* info) { _postSettingsInfo = info; }

}  // namespace qn
