// Scene culling of the render-graph pipeline: keyed camera and light queries, model culling and the filling
// of one draw queue per scene vertex.
#include "renderer/pipeline/custom/NativeSceneCulling.h"

#include <algorithm>
#include <functional>

#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/Pass.h"
#include "scene/PointLight.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {

namespace {

constexpr uint32_t kPlanarProbeLayers = 0x13E00000;
// The bitwise complement of kPlanarProbeLayers; the two must be changed together.
constexpr uint32_t kPlanarProbeVisFlags = 0xEC1FFFFF;

// Mixes one value into the running seed. The seed is shifted into the result, so the order of the
// calls matters and must stay fixed within a hash.
inline void combine(size_t& seed, size_t v) { seed ^= v + 0x9e3779b9 + (seed << 6) + (seed >> 2); }

// The two tests differ: all of the node's layer bits must lie within the visibility mask, but one
// common bit of the model's own flags is enough. With visibility 0x6, a node layer of 0x4 passes,
// while 0x9 leaves bits outside the mask and the model then depends on its flags.
bool isVisible(const scene::Model& model, uint32_t visibility) {
  const Node* node = model.getNode();
  return (node != nullptr && (node->getLayer() & ~visibility) == 0) || (model.getVisFlags() & visibility) != 0;
}

// The node check is also a guard for cullModels, which reads the node's layer without testing the
// pointer again.
bool qualifies(const scene::Model& model, bool castShadow) {
  return model.isEnabled() && model.getNode() != nullptr && (!castShadow || model.isCastShadow());
}

// One blending target is enough to make the whole pass a blended draw.
bool isTransparent(const scene::Pass& pass) {
  for (const auto& target : pass.getBlendState().targets) {
    if (target.blend) return true;
  }
  return false;
}

}  // namespace

// A collision costs time but not correctness, because the map still compares keys with operator==.
// A field added to the key must go into that operator too, or different queries would share one
// list.
size_t CullingQueryKeyHash::operator()(const CullingQueryKey& k) const noexcept {
  size_t seed = std::hash<const void*>()(k.camera);
  combine(seed, std::hash<const void*>()(k.probe));
  combine(seed, std::hash<const void*>()(k.light));
  combine(seed, k.level);
  combine(seed, k.castShadow ? 1 : 0);
  return seed;
}

size_t LightCullingQueryKeyHash::operator()(const LightCullingQueryKey& k) const noexcept {
  size_t seed = k.culledModelsIndex;
  combine(seed, std::hash<const void*>()(k.camera));
  combine(seed, std::hash<const void*>()(k.probe));
  combine(seed, std::hash<const void*>()(k.light));
  return seed;
}

// Appends to `out` without emptying it and takes one of three routes: the octree, a plain loop for
// an ordinary frustum, or a general loop for probes and planar shadows. The routes differ in their
// tests, so a new visibility rule has to be added to each.
void cullModels(const scene::Model* skybox, const scene::RenderScene& scene, const scene::Camera& camera,
                const geometry::Frustum& frustum, bool castShadow, const scene::ReflectionProbe* probe,
                const pipeline::PipelineSceneData& sceneData, std::vector<const scene::Model*>& out) {
  // The skybox skips the layer and box tests and goes in ahead of the scene's models.
  if (skybox != nullptr && !castShadow && (camera.getClearFlag() & kClearSkybox) != 0) out.push_back(skybox);
  const uint32_t visibility = camera.getVisibility();
  const scene::Octree* octree = scene.getOctree();
  if (octree != nullptr && octree->isEnabled() && probe == nullptr) {
    // Bounded models are found through the tree; the others are not in it. The box pointer is the model's
    // own field, so it is read before anything the model points to.
    const auto& models = scene.getModels();
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < models.size(); ++i) {
      // The index test keeps the read of models[i + kAhead] inside the array; the prefetch itself
      // is only a hint and does not affect the result.
      if (i + kAhead < models.size()) __builtin_prefetch(models[i + kAhead].get());
      const scene::Model* m = models[i];
      if (m->getWorldBounds() == nullptr && qualifies(*m, castShadow) && isVisible(*m, visibility)) out.push_back(m);
    }
    octree->queryVisibility(&camera, frustum, castShadow, out);
    // The level-of-detail test runs once over the joined list, so it covers the unbounded models
    // as well as those from the tree. remove_if keeps the order of what remains.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const scene::Model* m) { return scene.isCulledByLod(&camera, m); }),
              out.end());
    return;
  }
  const scene::Shadows* shadows = sceneData.getShadows();
  const bool planarShadows = castShadow && shadows != nullptr && shadows->getType() == 0;
  const auto& models = scene.getModels();
  if (probe == nullptr && !planarShadows) {
    // The camera's own frustum: the box first (most models fail there), the model's flags, node and level of
    // detail only for the boxes kept; the models a few entries ahead are fetched while this one is tested.
    constexpr size_t kAhead = 4;
    for (size_t i = 0; i < models.size(); ++i) {
      if (i + kAhead < models.size()) __builtin_prefetch(models[i + kAhead].get());
      const scene::Model* m = models[i];
      const geometry::AABB* bounds = m->getWorldBounds();
      // A model without bounds cannot be rejected by position, so it goes on to the flag tests
      // instead of being dropped.
      if (bounds != nullptr && !bounds->intersectsFrustum(frustum)) continue;
      if (!qualifies(*m, castShadow) || !isVisible(*m, visibility) || scene.isCulledByLod(&camera, m)) continue;
      out.push_back(m);
    }
    return;
  }
  for (const auto& m : models) {
    if (!qualifies(*m, castShadow) || scene.isCulledByLod(&camera, m)) continue;
    // For a probe of non-zero type neither the camera's visibility nor any box is tested. A model
    // is dropped only when its node has one of the kPlanarProbeLayers bits and its own flags have
    // none of the kPlanarProbeVisFlags bits.
    if (probe != nullptr && probe->getProbeType() != 0) {
      const bool reflectionLayer = (m->getNode()->getLayer() & kPlanarProbeLayers) != 0;
      if (reflectionLayer && (m->getVisFlags() & kPlanarProbeVisFlags) == 0) continue;
      out.push_back(m);
      continue;
    }
    if (!isVisible(*m, visibility)) continue;
    const geometry::AABB* bounds = m->getWorldBounds();
    if (bounds == nullptr) {
      out.push_back(m);
      continue;
    }
    // For the remaining probes the probe's bounding box replaces the frustum: whatever overlaps
    // the box is kept, in whichever direction it lies.
    if (probe != nullptr) {
      if (bounds->intersectsAABB(probe->getBoundingBox())) out.push_back(m);
      continue;
    }
    // Works on a copy, because the model's bounds are shared with other queries. For planar
    // shadows the copy is moved by the light matrix first, so the test asks whether the shadow is
    // in view: a caster outside the frustum is kept if its shadow falls inside.
    geometry::AABB box(*bounds);
    if (planarShadows) bounds->transform(shadows->getMatLight(), &box);
    if (box.intersectsFrustum(frustum)) out.push_back(m);
  }
}

SceneCuller::SceneCuller(const allocator_type& alloc)
    : cameraQueries(alloc),
      culledModels(alloc),
      lightQueries(alloc),
      lightCulledModels(alloc),
      drawQueues(alloc),
      sceneIndex(alloc) {}

void SceneCuller::clear() {
  cameraQueries.clear();
  lightQueries.clear();
  // The inner lists are emptied but not removed, so the next frame refills them without allocating
  // anew. They must be emptied, since cullModels only appends and would otherwise leave last
  // frame's models in place.
  for (auto& list : culledModels) list.clear();
  for (auto& entry : lightCulledModels) {
    entry.models.clear();
    entry.lightByteOffset = kNoVertex;
  }
  for (auto& queue : drawQueues) queue.clear();
  sceneIndex.clear();
  // With the counters at zero, indices start again from the first kept list. The counters, not the
  // vectors' sizes, tell how many entries belong to the current frame.
  numCameraQueries = 0;
  numLightQueries = 0;
  numDrawQueues = 0;
}

// Each step needs the one before it: queries hand out list indices, camera culling fills those
// lists, light culling filters them, and the draw queues read the result. clear() must have run
// since the previous call, because the counters and sceneIndex carry on from their current state.
void SceneCuller::run(const RenderGraph& graph, const LayoutGraphData& layoutGraph, const NativePipeline& pipeline) {
  _sceneData = pipeline.pipelineSceneData.get();
  if (_sceneData == nullptr) return;
  collectQueries(graph, layoutGraph);
  cullCameraQueries(pipeline);
  cullLightQueries();
  fillDrawQueues(graph);
}

// Returns the index of the model list for this view, taking a new one only for a key not seen this
// frame. Two scenes with the same camera and no light both get 0, for example, and a caster scene
// of that camera then gets 1.
uint32_t SceneCuller::getCameraQuery(const SceneData& record) {
  const CullingQueryKey key{record.camera, record.light.probe, record.light.light.get(), record.light.level,
                            (record.sceneFlags & SceneFlags::SHADOW_CASTER) != 0};
  auto& queries = cameraQueries[record.scene];
  auto it = queries.find(key);
  if (it != queries.end()) return it->second;
  const uint32_t index = numCameraQueries++;
  // The vector grows only past the lists kept from earlier frames. With three kept, index 2 reuses
  // the last one and index 3 appends.
  if (culledModels.size() <= index) culledModels.emplace_back();
  queries.emplace(key, index);
  return index;
}

uint32_t SceneCuller::getLightQuery(const SceneData& record, uint32_t culledModelsIndex) {
  const scene::Light* light = record.shadingLight.get();
  // kNoVertex means that no light filter applies, and fillDrawQueues then reads the camera query's
  // list directly. A directional light has no limited region to filter by.
  if ((record.cullingFlags & kCullByShadingLight) == 0 || light == nullptr ||
      light->getType() == scene::LightType::DIRECTIONAL || !enableCpuLightCulling) {
    return kNoVertex;
  }
  // The camera query's index is part of the key because the filter starts from that list: one
  // light over two different camera lists needs two results.
  const LightCullingQueryKey key{culledModelsIndex, record.camera, record.light.probe, light};
  auto& queries = lightQueries[record.scene];
  auto it = queries.find(key);
  if (it != queries.end()) return it->second;
  const uint32_t index = numLightQueries++;
  if (lightCulledModels.size() <= index) lightCulledModels.emplace_back();
  queries.emplace(key, index);
  return index;
}

void SceneCuller::collectQueries(const RenderGraph& graph, const LayoutGraphData& layoutGraph) {
  for (uint32_t v = 0; v < graph.numVertices(); ++v) {
    if (!holds<SceneData>(v, graph)) continue;
    const SceneData& record = get<SceneData>(v, graph);
    // A record without a scene gets no query, no queue and no entry in sceneIndex, so the later
    // steps never meet it.
    if (record.scene == nullptr) continue;
    const uint32_t c = getCameraQuery(record);
    const uint32_t l = getLightQuery(record, c);

    // The layout of the pass or subpass above the scene's queue.
    uint32_t layoutID = kNoVertex;
    const auto& queueParents = graph.objects[v].parents;
    if (!queueParents.empty()) {
      const auto& passParents = graph.objects[queueParents.front()].parents;
      if (!passParents.empty()) {
        const uint32_t p = passParents.front();
        const auto& grand = graph.objects[p].parents;
        // A parent without parents is a pass and is looked up by its own name. Otherwise it is a
        // subpass: the pass above it is located first and the subpass name is searched below that.
        // A subpass with an empty layout name keeps the pass's layout.
        if (grand.empty()) {
          layoutID = locate(kNoVertex, toView(graph.layoutNames[p]), layoutGraph);
        } else {
          layoutID = locate(kNoVertex, toView(graph.layoutNames[grand.front()]), layoutGraph);
          if (!graph.layoutNames[p].empty()) layoutID = locate(layoutID, toView(graph.layoutNames[p]), layoutGraph);
        }
      }
    }

    // Each scene vertex takes its own draw queue even where model lists are shared, because flags,
    // layout and phase can differ between vertices. As with the lists, queues of earlier frames
    // are reused first.
    const uint32_t n = numDrawQueues++;
    if (drawQueues.size() <= n) drawQueues.emplace_back();
    drawQueues[n].sceneFlags = record.sceneFlags;
    drawQueues[n].layoutID = layoutID;
    const scene::Light* light = record.light.light.get();
    sceneIndex.emplace(v, SceneQueueEntry{c, l, n, light != nullptr ? static_cast<uint32_t>(light->getType()) : 5U});
  }
}

// Fills one list per distinct key. A probe takes precedence over a light, and a light over the
// plain camera, so a key with both probe and light is culled for the probe.
void SceneCuller::cullCameraQueries(const NativePipeline& pipeline) {
  const scene::Skybox* sky = _sceneData->getSkybox();
  const scene::Model* skybox = sky != nullptr && sky->isEnabled() ? sky->getModel() : nullptr;
  for (const auto& [scene, queries] : cameraQueries) {
    for (const auto& [key, index] : queries) {
      auto& out = culledModels[index];
      if (key.probe != nullptr) {
        const scene::Camera* probeCamera = key.probe->getCamera();
        // The probe's own camera stands in for the key's camera, so its visibility, clear flag and
        // level of detail apply. If it or its frustum is absent, the list stays empty.
        if (probeCamera != nullptr && probeCamera->getFrustum() != nullptr) {
          cullModels(skybox, *scene, *probeCamera, *probeCamera->getFrustum(), key.castShadow, key.probe, *_sceneData,
                     out);
        }
      } else if (key.light != nullptr) {
        // A directional light uses the frustum of the requested cascade and a spot light its own.
        // For other types the pointer stays null and the list remains empty. The key's camera
        // still supplies visibility and level of detail.
        const geometry::Frustum* frustum = nullptr;
        if (key.light->getType() == scene::LightType::DIRECTIONAL) {
          frustum = &getShadowCullingFrustum(pipeline, key.camera,
                                             static_cast<const scene::DirectionalLight*>(key.light), key.level);
        } else if (key.light->getType() == scene::LightType::SPOT) {
          frustum = &static_cast<const scene::SpotLight*>(key.light)->getFrustum();
        }
        if (frustum != nullptr) cullModels(skybox, *scene, *key.camera, *frustum, key.castShadow, nullptr, *_sceneData, out);
      } else if (key.camera->getFrustum() != nullptr) {
        cullModels(skybox, *scene, *key.camera, *key.camera->getFrustum(), key.castShadow, nullptr, *_sceneData, out);
      }
    }
  }
}

// Narrows the finished camera lists to the models each light can reach, keeping their order. The
// source list is left untouched, since other vertices may draw from it. Models without bounds are
// kept for each light type handled here.
void SceneCuller::cullLightQueries() {
  for (const auto& [scene, queries] : lightQueries) {
    for (const auto& [key, index] : queries) {
      const auto& source = culledModels.at(key.culledModelsIndex);
      auto& target = lightCulledModels.at(index).models;
      switch (key.light->getType()) {
        case scene::LightType::SPHERE:
        case scene::LightType::POINT: {
          const geometry::AABB& box = key.light->getType() == scene::LightType::SPHERE
                                          ? static_cast<const scene::SphereLight*>(key.light)->getAABB()
                                          : static_cast<const scene::PointLight*>(key.light)->getAABB();
          for (const scene::Model* m : source) {
            const geometry::AABB* b = m->getWorldBounds();
            if (b == nullptr || b->intersectsAABB(box)) target.push_back(m);
          }
          break;
        }
        case scene::LightType::SPOT: {
          const auto* spot = static_cast<const scene::SpotLight*>(key.light);
          for (const scene::Model* m : source) {
            const geometry::AABB* b = m->getWorldBounds();
            // Both tests must pass: the box limits the reach and the frustum the cone. The frustum
            // is tested only for models that overlap the box.
            if (b == nullptr || (b->intersectsAABB(spot->getAABB()) && b->intersectsFrustum(spot->getFrustum()))) {
              target.push_back(m);
            }
          }
          break;
        }
        case scene::LightType::RANGED_DIRECTIONAL: {
          geometry::AABB box;
          const geometry::AABB unit(0.F, 0.F, 0.F, 0.5F, 0.5F, 0.5F);
          Node* node = key.light->getNode();
          // The light's region is a fixed box at the origin, placed by the node's world matrix, so
          // moving, turning or scaling the node changes which models are lit. Without a node the
          // box stays where it is.
          unit.transform(node != nullptr ? node->getWorldMatrix() : Mat4::IDENTITY, &box);
          for (const scene::Model* m : source) {
            const geometry::AABB* b = m->getWorldBounds();
            if (b == nullptr || b->intersectsAABB(box)) target.push_back(m);
          }
          break;
        }
        default:
          break;
      }
    }
  }
}

void SceneCuller::fillDrawQueues(const RenderGraph& graph) {
  for (const auto& [v, entry] : sceneIndex) {
    const SceneData& record = get<SceneData>(v, graph);
    const uint32_t flags = record.sceneFlags;
    // Scenes with none of the DRAWN bits keep their empty queue; their culled lists are still
    // there to be read.
    if ((flags & SceneFlags::DRAWN) == 0) continue;
    // Only passes of the parent queue's phase are drawn, so the vertex must have a render queue as
    // its first parent.
    const uint32_t phase = get<RenderQueue>(graph.objects[v].parents.front(), graph).phaseID;
    const auto& source = entry.lightCulledModelsIndex == kNoVertex ? culledModels[entry.culledModelsIndex]
                                                              : lightCulledModels[entry.lightCulledModelsIndex].models;
    SceneDrawQueue& queue = drawQueues[entry.drawQueueIndex];
    const Vec3& eye = record.camera->getPosition();
    const Vec3& forward = record.camera->getForward();
    // Masked passes go with the opaque ones, because the split below looks only at blending.
    // Either flag therefore lets in all unblended passes of the phase.
    const bool opaqueWanted = (flags & (SceneFlags::OPAQUE | SceneFlags::MASK)) != 0;
    const bool blendWanted = (flags & SceneFlags::BLEND) != 0;
    const size_t count = source.size();
    for (size_t k = 0; k < count; ++k) {
      // The models (octree order is not memory order), their first sub-model and its first pass are
      // scattered in memory: ask for the ones a few steps ahead while this one is queued.
      if (k + 8 < count) __builtin_prefetch(source[k + 8]);
      if (k + 4 < count) {
        const scene::Model* ahead = source[k + 4];
        __builtin_prefetch(ahead->getWorldBounds());
        const auto& aheadSubs = ahead->getSubModels();
        if (!aheadSubs.empty()) __builtin_prefetch(aheadSubs[0].get());
      }
      if (k + 2 < count) {
        const auto& nearSubs = source[k + 2]->getSubModels();
        if (!nearSubs.empty()) {
          const auto& nearPasses = nearSubs[0]->getPasses();
          if (nearPasses && !nearPasses->empty()) __builtin_prefetch((*nearPasses)[0].get());
        }
      }
      const scene::Model* m = source[k];
      float depth = 0.F;
      if (m->getNode() != nullptr) {
        const geometry::AABB* b = m->getWorldBounds();
        // Falls back from the centre of the bounds to the transform's position and then to the
        // node's. The value is copied, so subtracting the eye below does not move the model's box.
        Vec3 centre = b != nullptr ? b->center : (m->getTransform() != nullptr ? m->getTransform()->getWorldPosition()
                                                                               : m->getNode()->getWorldPosition());
        centre.subtract(eye);
        // Depth is measured along the view direction, not as a straight distance: an offset of (3,
        // 0, -10) with forward (0, 0, -1) gives 10. It is negative behind the eye, and stays 0 for
        // a model without a node, such as one kept only for its flags.
        depth = centre.dot(forward);
      }
      const auto& subModels = m->getSubModels();
      for (uint32_t i = 0; i < subModels.size(); ++i) {
        scene::SubModel* sub = subModels[i].get();
        const auto& passes = sub->getPasses();
        if (!passes) continue;
        for (uint32_t j = 0; j < passes->size(); ++j) {
          const scene::Pass* pass = (*passes)[j].get();
          if (pass == nullptr || pass->getPhaseID() != phase) continue;
          const bool transparent = isTransparent(*pass);
          // Both kinds are checked against the scene's flags, so a scene that wants only blended
          // draws skips the unblended passes of the same model.
          if (transparent ? !blendWanted : !opaqueWanted) continue;
          // Instanced passes are merged by pass and take no depth, so the nearer-first and
          // farther-first orders hold only for the single draws.
          if (pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
            (transparent ? queue.transparentInstanced : queue.opaqueInstanced).add(*pass, *sub, j);
          } else {
            addDraw(transparent ? queue.transparentDraws : queue.opaqueDraws, *m, i, j, depth);
          }
        }
      }
    }
    // Needed even when only instanced passes were added, because sorting is also what lists the
    // instancing buffers that upload and recording go through.
    queue.sort();
  }
}

}  // namespace render
}  // namespace qn
