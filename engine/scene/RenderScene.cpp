/*
 * Holds the cameras, lights, models and LOD groups of one scene and keeps the LOD state cache and
 * the pipeline's octree in step with them. initialize builds the cache and the ray-tracing
 * description, activate links the octree, and update then advances lights, models and cache in
 * that order. Adding usually links an item to the scene, lists it and reports it to the cache or
 * octree where that applies; removal undoes this. The lists hold counted references, while the
 * octree is a raw pointer checked for life before each use.
 */
#include "scene/RenderScene.h"

#include <algorithm>

#include "base/Log.h"
#include "core/RootServices.h"
#include "core/scene-graph/Node.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/LODGroup.h"
#include "scene/LodStateCache.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RayTracing.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace scene {

namespace {

// Compares by address and stops at the first match. The add methods do not check for duplicates,
// so an item added twice has two entries and one removal takes away only the first.
template <typename T>
typename std::vector<IntrusivePtr<T>>::iterator findIn(std::vector<IntrusivePtr<T>>& list, const T* item) {
  return std::find_if(list.begin(), list.end(), [item](const IntrusivePtr<T>& p) { return p.get() == item; });
}

// Erases the first entry equal to item; false when absent. The item stays alive until the caller is done.
template <typename T>
bool eraseFrom(std::vector<IntrusivePtr<T>>& list, const T* item) {
  auto it = findIn(list, item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

RenderScene::RenderScene() = default;

// Members may outlive the scene (scripts hold them): none keeps a link back to it.
RenderScene::~RenderScene() {
  if (_rayTracing) _rayTracing->detachScene();
  for (auto& camera : _cameras) {
    // A camera may have been attached to another scene since it was listed here. Only a link that
    // still points to this scene is cut, and the same test guards the lights, LOD groups and
    // models below.
    if (camera->getScene() == this) camera->detachFromScene();
  }
  auto detach = [this](auto& list) {
    for (auto& light : list) {
      if (light->getScene() == this) light->detachFromScene();
    }
  };
  detach(_directionalLights);
  detach(_sphereLights);
  detach(_spotLights);
  detach(_pointLights);
  detach(_rangedDirLights);
  if (_mainLight && _mainLight->getScene() == this) _mainLight->detachFromScene();
  for (auto& group : _lodGroups) {
    if (group->getScene() == this) group->detachFromScene();
  }
  Octree* octree = liveOctree();
  for (auto& model : _models) {
    // The octree belongs to the pipeline and can outlive the scene, so the models are taken out of
    // it here.
    if (octree != nullptr) octree->remove(model.get());
    if (model->getScene() == this) model->detachFromScene();
  }
}

// Unlike liveOctree, this also returns an octree that is currently disabled.
Octree* RenderScene::getOctree() const { return Octree::isAlive(_octree) ? _octree : nullptr; }

// The linked octree while it is enabled and still alive (the pipeline that owns it may have been replaced).
Octree* RenderScene::liveOctree() const {
  // The order of the tests matters: isAlive judges the stored pointer first, and only then may
  // isEnabled be called through it, since the octree may already be gone.
  if (_octree == nullptr || !Octree::isAlive(_octree) || !_octree->isEnabled()) return nullptr;
  return _octree;
}

bool RenderScene::initialize(const IRenderSceneInfo& info) {
  _name = info.name;
  // addCamera and addLODGroup report to the cache only once it exists, so initialize belongs
  // before the scene is filled.
  _lodStateCache = new LodStateCache(this);
  // On a second initialize the old description may still be held elsewhere, so its link to the
  // scene is cut before it is replaced.
  if (_rayTracing) _rayTracing->detachScene();
  _rayTracing = new raytracing::RayTracing(this);
  return true;
}

void RenderScene::activate() {
  RootServices* root = RootServices::current();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  pipeline::PipelineSceneData* data = pipeline != nullptr ? pipeline->getPipelineSceneData() : nullptr;
  // Null when any link of the chain is absent: root services, pipeline or scene data. Resetting
  // the pointer also drops an octree linked by an earlier activate.
  if (data == nullptr) {
    QN_LOGW("RenderScene \"%s\" activated without a render pipeline: it has no octree", _name.c_str());
    _octree = nullptr;
  } else {
    _octree = data->getOctree();
  }
  if (_rayTracing) _rayTracing->activate();
}

void RenderScene::update(uint32_t stamp) {
  if (_mainLight) _mainLight->update();
  for (auto& light : _sphereLights) light->update();
  for (auto& light : _spotLights) light->update();
  for (auto& light : _pointLights) light->update();
  for (auto& light : _rangedDirLights) light->update();

  // Models are visited in list order, scattered in memory: fetch a few ahead so the flag checks of the
  // (mostly static) models do not each wait for memory.
  constexpr size_t kAhead = 8;
  // The count is read once, so nothing called from the loop may remove models from this scene; a
  // shorter list would be indexed past its end.
  const size_t count = _models.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(_models[i + kAhead].get());
    if (i + kAhead / 2 < count) {
      // Reading the transform touches the model itself, so this runs at half the distance, when
      // the model has already been fetched. At i = 4, model 12 is fetched and the node of model 8
      // is looked up, whose model was fetched at i = 0.
      if (const Node* node = _models[i + kAhead / 2]->getTransform()) __builtin_prefetch(node);
    }
    Model* model = _models[i].get();
    if (!model->isEnabled()) continue;
    model->updateTransform(stamp);
    model->updateUBOs(stamp);
    model->updateOctree();
  }

  if (_lodStateCache) _lodStateCache->update();
  ++_updateCount;
}

void RenderScene::destroy() {
  removeCameras();
  for (auto& light : _sphereLights) light->detachFromScene();
  for (auto& light : _spotLights) light->detachFromScene();
  for (auto& light : _pointLights) light->detachFromScene();
  _sphereLights.clear();
  _spotLights.clear();
  _pointLights.clear();
  for (auto& group : _lodGroups) {
    // The cache is told about each group while the group is still linked to the scene, the same
    // order as in removeLODGroup.
    if (_lodStateCache) _lodStateCache->removeLodGroup(group.get());
    group->detachFromScene();
  }
  _lodGroups.clear();
  removeModels();
  // Cleared last, because removeCameras, the group loop and removeModels above still call into the
  // cache.
  if (_lodStateCache) _lodStateCache->clear();
}

void RenderScene::onGlobalPipelineStateChanged() {
  for (auto& model : _models) model->onGlobalPipelineStateChanged();
}

// --- cameras

void RenderScene::addCamera(Camera* camera) {
  camera->attachToScene(this);
  _cameras.emplace_back(camera);
  if (_lodStateCache) _lodStateCache->addCamera(camera);
}

void RenderScene::removeCamera(Camera* camera) {
  auto it = findIn(_cameras, camera);
  if (it == _cameras.end()) return;
  // The list may hold the last reference. This one keeps the camera alive through the calls below
  // and past the erase, so it is released only when the function returns and the list is
  // consistent again.
  IntrusivePtr<Camera> keep(camera);
  if (_lodStateCache) _lodStateCache->removeCamera(camera);
  camera->detachFromScene();
  _cameras.erase(it);
}

void RenderScene::removeCameras() {
  // Destroying a camera detaches it from its window, which may hold the last other reference.
  std::vector<IntrusivePtr<Camera>> cameras;
  // With the member list emptied first, a removeCamera call made from inside destroy finds nothing
  // and returns, and the loop's own list cannot change under it.
  cameras.swap(_cameras);
  for (auto& camera : cameras) {
    if (_lodStateCache) _lodStateCache->removeCamera(camera.get());
    camera->detachFromScene();
    camera->destroy();
  }
}

// --- lights

void RenderScene::setMainLight(DirectionalLight* light) {
  // Only stores and activates the light; it is neither attached to the scene nor added to
  // _directionalLights. Null clears the main light.
  _mainLight = light;
  if (light != nullptr) light->activate();
}

void RenderScene::unsetMainLight(DirectionalLight* light) {
  if (light == nullptr || _mainLight.get() != light) return;
  if (_directionalLights.empty()) {
    _mainLight = nullptr;
    return;
  }
  // The light being unset is itself a candidate while it is still listed. With A and B registered
  // in that order, unsetting A picks B, but unsetting B picks B again unless
  // removeDirectionalLight ran first.
  _mainLight = _directionalLights.back();
  _mainLight->activate();
  if (Node* node = _mainLight->getNode()) {
    // Everything that depends on the light's direction is recomputed this frame.
    node->setChangedFlags(node->getChangedFlags() | static_cast<uint32_t>(TransformBit::ROTATION));
  }
}

void RenderScene::addDirectionalLight(DirectionalLight* light) {
  light->attachToScene(this);
  _directionalLights.emplace_back(light);
}

void RenderScene::removeDirectionalLight(DirectionalLight* light) {
  auto it = findIn(_directionalLights, light);
  if (it == _directionalLights.end()) return;
  IntrusivePtr<DirectionalLight> keep(light);
  light->detachFromScene();
  _directionalLights.erase(it);
}

void RenderScene::addSphereLight(SphereLight* light) {
  light->attachToScene(this);
  _sphereLights.emplace_back(light);
}

// A light that is not listed, null included, only causes a warning. The add methods, by contrast,
// need a non-null light because they call it at once.
void RenderScene::removeSphereLight(SphereLight* light) {
  auto it = findIn(_sphereLights, light);
  if (it == _sphereLights.end()) {
    QN_LOGW("Try to remove invalid sphere light.");
    return;
  }
  IntrusivePtr<SphereLight> keep(light);
  light->detachFromScene();
  _sphereLights.erase(it);
}

void RenderScene::removeSphereLights() {
  for (auto& light : _sphereLights) light->detachFromScene();
  _sphereLights.clear();
}

void RenderScene::addSpotLight(SpotLight* light) {
  light->attachToScene(this);
  _spotLights.emplace_back(light);
}

void RenderScene::removeSpotLight(SpotLight* light) {
  auto it = findIn(_spotLights, light);
  if (it == _spotLights.end()) {
    QN_LOGW("Try to remove invalid spot light.");
    return;
  }
  IntrusivePtr<SpotLight> keep(light);
  light->detachFromScene();
  _spotLights.erase(it);
}

void RenderScene::removeSpotLights() {
  for (auto& light : _spotLights) light->detachFromScene();
  _spotLights.clear();
}

// Point and ranged directional lights are listed without a link back to the scene.
void RenderScene::addPointLight(PointLight* light) { _pointLights.emplace_back(light); }

void RenderScene::removePointLight(PointLight* light) {
  if (!eraseFrom(_pointLights, light)) QN_LOGW("Try to remove invalid point light.");
}

void RenderScene::removePointLights() {
  for (auto& light : _pointLights) light->detachFromScene();
  _pointLights.clear();
}

void RenderScene::addRangedDirLight(RangedDirectionalLight* light) { _rangedDirLights.emplace_back(light); }

void RenderScene::removeRangedDirLight(RangedDirectionalLight* light) {
  if (!eraseFrom(_rangedDirLights, light)) QN_LOGW("Try to remove invalid ranged directional light.");
}

void RenderScene::removeRangedDirLights() {
  for (auto& light : _rangedDirLights) light->detachFromScene();
  _rangedDirLights.clear();
}

// --- models

void RenderScene::addModel(Model* model) {
  model->attachToScene(this);
  model->setLocalDataUpdated(true);
  _models.emplace_back(model);
  // Without a linked and enabled octree the model is only listed.
  if (Octree* octree = liveOctree()) octree->insert(model);
}

void RenderScene::removeModel(Model* model) {
  auto it = findIn(_models, model);
  if (it == _models.end()) {
    QN_LOGW("Try to remove invalid model.");
    return;
  }
  IntrusivePtr<Model> keep(model);
  // The octree and the cache forget the model before its scene link is cut and its list entry
  // goes. None of these calls may change _models, or the iterator found above becomes invalid.
  if (Octree* octree = liveOctree()) octree->remove(model);
  if (_lodStateCache) _lodStateCache->removeModel(model);
  model->detachFromScene();
  _models.erase(it);
}

void RenderScene::removeModels() {
  std::vector<IntrusivePtr<Model>> models;
  // Swapped out for the same reason as in removeCameras: calls back into the scene during destroy
  // meet an empty list.
  models.swap(_models);
  Octree* octree = liveOctree();
  for (auto& model : models) {
    if (octree != nullptr) octree->remove(model.get());
    if (_lodStateCache) _lodStateCache->removeModel(model.get());
    model->detachFromScene();
    // Bulk removal also destroys the models, whereas removeModel only detaches its model and
    // leaves it usable for other holders.
    model->destroy();
  }
}

void RenderScene::updateOctree(Model* model) {
  if (Octree* octree = liveOctree()) octree->update(model);
}

// --- level of detail

void RenderScene::addLODGroup(LODGroup* group) {
  group->attachToScene(this);
  _lodGroups.emplace_back(group);
  if (_lodStateCache) _lodStateCache->addLodGroup(group);
}

void RenderScene::removeLODGroup(LODGroup* group) {
  auto it = findIn(_lodGroups, group);
  if (it == _lodGroups.end()) {
    QN_LOGW("Try to remove invalid LODGroup.");
    return;
  }
  IntrusivePtr<LODGroup> keep(group);
  if (_lodStateCache) _lodStateCache->removeLodGroup(group);
  group->detachFromScene();
  _lodGroups.erase(it);
}

// Before initialize there is no cache, and then no model counts as culled.
bool RenderScene::isCulledByLod(const Camera* camera, const Model* model) const {
  return _lodStateCache && _lodStateCache->isModelCulled(camera, model);
}

}  // namespace scene
}  // namespace qn
