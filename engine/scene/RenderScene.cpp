#include "scene/RenderScene.h"

#include <algorithm>

#include "base/Log.h"
#include "core/scene-graph/Node.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"

namespace qn {
namespace scene {

namespace {
template <typename T>
bool eraseFrom(std::vector<IntrusivePtr<T>>& list, T* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const IntrusivePtr<T>& p) { return p.get() == item; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

RenderScene::~RenderScene() { destroy(); }

bool RenderScene::initialize(const IRenderSceneInfo& info) {
  _name = info.name;
  return true;
}

void RenderScene::destroy() {
  removeCameras();
  for (auto& light : _lights) light->detachFromScene();
  _lights.clear();
  removeModels();
  _batches.clear();
}

void RenderScene::update(uint32_t stamp) {
  for (auto& light : _lights) light->update();
  for (auto& model : _models) {
    if (!model->isEnabled()) continue;
    model->updateTransform(stamp);
    model->updateUBOs(stamp);
    model->updateOctree();
  }
  ++_updateCount;
}

// Models whose world bounds moved ask to be re-placed; the spatial tree that places them comes with the
// octree's own work, so until then there is nothing to re-place.
void RenderScene::updateOctree(Model* /*model*/) {}

void RenderScene::onGlobalPipelineStateChanged() {
  for (auto& model : _models) model->onGlobalPipelineStateChanged();
}

void RenderScene::addCamera(Camera* camera) {
  if (camera == nullptr) return;
  camera->attachToScene(this);
  _cameras.emplace_back(camera);
}

void RenderScene::removeCamera(Camera* camera) {
  if (camera == nullptr) return;
  IntrusivePtr<Camera> keep(camera);
  if (eraseFrom(_cameras, camera)) camera->detachFromScene();
}

void RenderScene::removeCameras() {
  for (auto& camera : _cameras) camera->detachFromScene();
  _cameras.clear();
}

void RenderScene::addModel(Model* model) {
  if (model == nullptr) return;
  model->attachToScene(this);
  _models.emplace_back(model);
}

void RenderScene::removeModel(Model* model) {
  if (model == nullptr) return;
  IntrusivePtr<Model> keep(model);
  if (eraseFrom(_models, model)) model->detachFromScene();
}

void RenderScene::removeModels() {
  for (auto& model : _models) {
    model->detachFromScene();
    model->destroy();
  }
  _models.clear();
}

void RenderScene::addLight(Light* light) {
  if (light == nullptr) return;
  light->attachToScene(this);
  _lights.emplace_back(light);
}

void RenderScene::removeLight(Light* light, uint32_t type, const char* kind) {
  if (light == nullptr) return;
  IntrusivePtr<Light> keep(light);
  if (static_cast<uint32_t>(light->getType()) != type || !eraseFrom(_lights, light)) {
    QN_LOGW("RenderScene \"%s\": no such %s light to remove", _name.c_str(), kind);
    return;
  }
  light->detachFromScene();
}

void RenderScene::removeDirectionalLight(Light* light) {
  removeLight(light, static_cast<uint32_t>(LightType::DIRECTIONAL), "directional");
}
void RenderScene::removeSphereLight(Light* light) { removeLight(light, static_cast<uint32_t>(LightType::SPHERE), "sphere"); }
void RenderScene::removeSpotLight(Light* light) { removeLight(light, static_cast<uint32_t>(LightType::SPOT), "spot"); }
void RenderScene::removePointLight(Light* light) { removeLight(light, static_cast<uint32_t>(LightType::POINT), "point"); }
void RenderScene::removeRangedDirLight(Light* light) {
  removeLight(light, static_cast<uint32_t>(LightType::RANGED_DIRECTIONAL), "ranged directional");
}

}  // namespace scene
}  // namespace qn
