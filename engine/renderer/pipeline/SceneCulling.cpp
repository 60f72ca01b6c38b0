/*
 * Fills the scene data's lists of render objects, shadow casters and punctual lights by testing
 * models and lights against a camera. cullScene rebuilds the render object, cast-shadow and layer
 * lists and has to run before cullShadowCasters, which takes its candidates from the layer list
 * and shrinks it as it goes. The order in which shadow layers are culled therefore affects what
 * later layers receive. cullPunctualLights works on a list of its own.
 */
#include "renderer/pipeline/SceneCulling.h"

#include <algorithm>

#include "core/platform/Debug.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "geometry/Sphere.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace pipeline {

namespace {

constexpr uint32_t SKYBOX_CLEAR_ERROR = 15100;

}  // namespace

// Depth is the signed distance along the camera's forward axis, not the straight-line distance.
// With the camera at the origin looking along (0, 0, -1), a box centred at (3, 0, -10) gets depth
// 10; one behind the camera gets a negative depth. A model without a node keeps depth 0.
RenderObject makeRenderObject(const scene::Model* model, const scene::Camera* camera) {
  float depth = 0.F;
  if (model->getNode() != nullptr) {
    Vec3 position;
    if (const geometry::AABB* bounds = model->getWorldBounds()) {
      position = bounds->center;
    } else if (Node* transform = model->getTransform()) {
      position = transform->getWorldPosition();
    }
    position -= camera->getPosition();
    depth = position.dot(camera->getForward());
  }
  return {depth, model};
}

bool isModelVisible(const scene::Model* model, uint32_t visibility) {
  // The model's own flags first: they spare the node's memory when they already answer.
  if ((model->getVisFlags() & visibility) != 0) return true;
  const Node* node = model->getNode();
  // Every layer bit must lie inside the mask. With visibility 0b0110, layer 0b0010 passes, while
  // 0b1010 leaves 0b1000 over and fails.
  return node != nullptr && (node->getLayer() & ~visibility) == 0;
}

void cullScene(const RenderPipeline* pipeline, scene::Camera* camera) {
  PipelineSceneData* sceneData = pipeline->getPipelineSceneData();
  CSMLayers* layers = sceneData->getCSMLayers();
  const scene::Skybox* skybox = sceneData->getSkybox();
  const scene::Shadows* shadows = sceneData->getShadows();
  const scene::RenderScene* scene = camera->getScene();
  if (scene == nullptr) return;
  const scene::DirectionalLight* mainLight = scene->getMainLight();
  if (shadows != nullptr && shadows->enabled && shadows->type == 1 && mainLight != nullptr &&
      mainLight->getNode() != nullptr) {
    layers->update(sceneData, camera);
  }

  // The lists are emptied before the skybox is added below, otherwise objects of the previous cull
  // would stay in them.
  sceneData->clearRenderObjects();
  layers->clearCastShadowObjects();
  layers->clearLayerObjects();

  const uint32_t clearFlags = camera->getClearFlag();
  if ((clearFlags & SKYBOX_FLAG) != 0) {
    if (skybox != nullptr && skybox->isEnabled() && skybox->getModel() != nullptr) {
      // The skybox goes straight in, without frustum or visibility tests.
      sceneData->addRenderObject(makeRenderObject(skybox->getModel(), camera));
    } else if (clearFlags == SKYBOX_FLAG) {
      // Reported only when the skybox is the camera's sole clear flag; with other flags set the
      // missing skybox is passed over silently.
      debug::errorById(SKYBOX_CLEAR_ERROR, camera->getName());
    }
  }

  const uint32_t visibility = camera->getVisibility();
  const geometry::Frustum& frustum = *camera->getFrustum();
  const scene::Octree* octree = scene->getOctree();
  const auto& models = scene->getModels();
  const bool useOctree = octree != nullptr && octree->isEnabled();
  // Lets the octree branch leave out the skybox model, which the clear-flag step above is
  // responsible for adding.
  const scene::Model* skyboxModel = skybox != nullptr ? skybox->getModel() : nullptr;
  const size_t count = models.size();
  for (size_t i = 0; i < count; ++i) {
    // Models, their boxes and nodes are scattered in memory: ask for the next ones early.
    if (i + 8 < count) __builtin_prefetch(models[i + 8].get());
    // The shorter distance relies on the fetch above: at i = 0 model 8 is requested, and at i = 4
    // that model is read for its box and node pointers, by then probably in cache.
    if (i + 4 < count) {
      const scene::Model* ahead = models[i + 4].get();
      __builtin_prefetch(ahead->getWorldBounds());
      __builtin_prefetch(ahead->getNode());
    }
    const scene::Model* model = models[i].get();
    if (!model->isEnabled() || scene->isCulledByLod(camera, model)) continue;
    // Casters are collected before the visibility and frustum tests, because a model outside the
    // view can still throw a shadow into it. Only the layer list is thinned out later by
    // cullShadowCasters.
    if (model->isCastShadow()) {
      layers->addCastShadowObject(makeRenderObject(model, camera));
      layers->addLayerObject(makeRenderObject(model, camera));
    }
    const geometry::AABB* bounds = model->getWorldBounds();
    if (useOctree) {
      // Bounded models are found through the tree; the others cannot be.
      if (bounds == nullptr && model != skyboxModel && isModelVisible(model, visibility)) {
        sceneData->addRenderObject(makeRenderObject(model, camera));
      }
      // Bounded models wait for the tree query after the loop; adding them here as well would
      // queue them twice.
      continue;
    }
    // Both tests must pass; the box (already at hand) goes first, the node's layer only for what it keeps.
    if (bounds != nullptr && !bounds->intersectsFrustum(frustum)) continue;
    // A model without bounds has skipped the frustum test and is kept or dropped on visibility
    // alone.
    if (!isModelVisible(model, visibility)) continue;
    sceneData->addRenderObject(makeRenderObject(model, camera));
  }
  if (useOctree) {
    std::vector<const scene::Model*> found;
    found.reserve(models.size() / 4);
    octree->queryVisibility(camera, frustum, false, found);
    for (const scene::Model* model : found) {
      // The loop's level-of-detail test did not filter this list, so it is applied again to what
      // the tree found.
      if (scene->isCulledByLod(camera, model)) continue;
      sceneData->addRenderObject(makeRenderObject(model, camera));
    }
  }
}

void cullPunctualLights(const RenderPipeline* pipeline, const scene::Camera* camera) {
  PipelineSceneData* sceneData = pipeline->getPipelineSceneData();
  // Cleared before the scene check, so a camera without a scene ends up with no valid lights.
  sceneData->clearValidPunctualLights();
  const scene::RenderScene* scene = camera->getScene();
  if (scene == nullptr) return;
  const geometry::Frustum& frustum = *camera->getFrustum();
  geometry::Sphere sphere(0.F, 0.F, 0.F, 1.F);
  // Tests the full sphere of the light's range. For a spot light this ignores the cone, so one
  // facing away from the view still counts when its range reaches the frustum.
  auto testSphere = [&](const scene::Light* light, const Vec3& position, float range) {
    if (light->isBaked()) return;
    sphere.setCenter(position);
    sphere.setRadius(range);
    if (sphere.intersect(frustum)) sceneData->addValidPunctualLight(light);
  };
  for (const auto& l : scene->getSpotLights()) testSphere(l.get(), l->getPosition(), l->getRange());
  for (const auto& l : scene->getSphereLights()) testSphere(l.get(), l->getPosition(), l->getRange());
  for (const auto& l : scene->getPointLights()) testSphere(l.get(), l->getPosition(), l->getRange());
  // Half extents of 0.5 make a box of side 1, so the node's scale is the light's size: a scale of
  // (10, 4, 10) gives a 10 by 4 by 10 box around the node.
  const geometry::AABB unitBox(0.F, 0.F, 0.F, 0.5F, 0.5F, 0.5F);
  geometry::AABB box;
  for (const auto& l : scene->getRangedDirLights()) {
    if (l->isBaked()) continue;
    Node* node = l->getNode();
    if (node == nullptr) continue;
    // The matrix read next must be current, or a light moved since the last update would be tested
    // at its old place.
    node->updateWorldTransform();
    unitBox.transform(node->getWorldMatrix(), &box);
    if (box.intersectsFrustum(frustum)) sceneData->addValidPunctualLight(l.get());
  }
}

void cullShadowCasters(const RenderPipeline* pipeline, const scene::Camera* camera, ShadowTransformInfo* layer) {
  PipelineSceneData* sceneData = pipeline->getPipelineSceneData();
  CSMLayers* layers = sceneData->getCSMLayers();
  layer->clearShadowObjects();
  const uint32_t visibility = camera->getVisibility();
  const scene::RenderScene* scene = camera->getScene();
  // Without a scene or main light no caster is taken out for being fully inside the layer.
  const scene::DirectionalLight* mainLight = scene ? scene->getMainLight() : nullptr;
  std::vector<RenderObject>& objects = layers->getLayerObjects();
  const geometry::Frustum& valid = layer->getValidFrustum();
  // Keeps the order of what stays: removal compacts the list in place.
  size_t keep = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    const scene::Model* model = objects[i].model;
    const geometry::AABB* bounds = model ? model->getWorldBounds() : nullptr;
    // Entries failing these tests also leave the shared layer list, so layers culled later do not
    // see them.
    if (model == nullptr || !model->isEnabled() || model->getNode() == nullptr || !isModelVisible(model, visibility) ||
        bounds == nullptr || !model->isCastShadow()) {
      continue;
    }
    if (bounds->intersectsFrustum(valid)) {
      layer->addShadowObject(makeRenderObject(model, camera));
      // In optimization mode 2, a caster wholly inside this layer's frustum is taken off the
      // shared list and not offered to later layers. One that only crosses the border stays, since
      // a neighbouring layer may need it too.
      if (mainLight != nullptr && layer->getLevel() < mainLight->getCSMLevel() &&
          mainLight->getCSMOptimizationMode() == 2 && bounds->isInsideFrustum(valid)) {
        continue;
      }
    }
    // keep never passes i, so no unread entry is overwritten. With A, B, C and B removed, C moves
    // to slot 1 and the list is cut to 2.
    objects[keep++] = objects[i];
  }
  objects.resize(keep);
}

}  // namespace pipeline
}  // namespace qn
