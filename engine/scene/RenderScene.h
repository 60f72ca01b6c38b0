#pragma once
// qn::scene::RenderScene: the render-side world of one scene: the cameras, lights, models, LOD groups and
// this frame's 2D batches that the pipelines cull and draw, the main directional light, the LOD state cache,
// the ray-tracing description and a link to the pipeline's octree. The root advances it once per frame with
// `update`; culling asks `isCulledByLod` per model.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"

namespace qn {
namespace scene {

class Camera;
class DirectionalLight;
class DrawBatch2D;
class LODGroup;
class LodStateCache;
class Model;
class Octree;
class PointLight;
class RangedDirectionalLight;
class SphereLight;
class SpotLight;

namespace raytracing {
class RayTracing;
}

struct IRenderSceneInfo {
  std::string name;
};

class RenderScene : public RefCounted {
 public:
  RenderScene();
  ~RenderScene() override;

  bool initialize(const IRenderSceneInfo& info);
  // Links the pipeline's octree and activates the ray-tracing description. Without an installed pipeline
  // the scene stays without octree (a warning).
  void activate();
  // Lights, then every enabled model (transform, uniforms, octree place), then the LOD state cache.
  void update(uint32_t stamp);
  // Removes cameras, local lights, LOD groups and models (destroying the models).
  void destroy();
  void onGlobalPipelineStateChanged();

  // --- cameras
  void addCamera(Camera* camera);
  void removeCamera(Camera* camera);
  void removeCameras();

  // --- lights
  void setMainLight(DirectionalLight* light);
  // When `light` is the main light: the last registered directional light takes over (or none).
  void unsetMainLight(DirectionalLight* light);
  DirectionalLight* getMainLight() const { return _mainLight.get(); }
  void addDirectionalLight(DirectionalLight* light);
  void removeDirectionalLight(DirectionalLight* light);
  void addSphereLight(SphereLight* light);
  void removeSphereLight(SphereLight* light);
  void removeSphereLights();
  void addSpotLight(SpotLight* light);
  void removeSpotLight(SpotLight* light);
  void removeSpotLights();
  void addPointLight(PointLight* light);
  void removePointLight(PointLight* light);
  void removePointLights();
  void addRangedDirLight(RangedDirectionalLight* light);
  void removeRangedDirLight(RangedDirectionalLight* light);
  void removeRangedDirLights();

  // --- models
  void addModel(Model* model);
  void removeModel(Model* model);
  void removeModels();
  // Re-places a model whose world bounds changed (while the octree is enabled).
  void updateOctree(Model* model);
  uint64_t generateModelId() { return _modelId++; }
  // The linked octree (null before `activate`, or when its pipeline has gone since).
  Octree* getOctree() const;

  // --- level of detail
  void addLODGroup(LODGroup* group);
  void removeLODGroup(LODGroup* group);
  bool isCulledByLod(const Camera* camera, const Model* model) const;

  // --- 2D batches (not owned)
  void addBatch(DrawBatch2D* batch) { _batches.push_back(batch); }
  void addBatches(DrawBatch2D* const* batches, size_t count) { _batches.insert(_batches.end(), batches, batches + count); }
  void removeBatches() { _batches.clear(); }

  const std::string& getName() const { return _name; }
  const std::vector<IntrusivePtr<Camera>>& getCameras() const { return _cameras; }
  const std::vector<IntrusivePtr<Model>>& getModels() const { return _models; }
  const std::vector<IntrusivePtr<DirectionalLight>>& getDirectionalLights() const { return _directionalLights; }
  const std::vector<IntrusivePtr<SphereLight>>& getSphereLights() const { return _sphereLights; }
  const std::vector<IntrusivePtr<SpotLight>>& getSpotLights() const { return _spotLights; }
  const std::vector<IntrusivePtr<PointLight>>& getPointLights() const { return _pointLights; }
  const std::vector<IntrusivePtr<RangedDirectionalLight>>& getRangedDirLights() const { return _rangedDirLights; }
  const std::vector<IntrusivePtr<LODGroup>>& getLODGroups() const { return _lodGroups; }
  const std::vector<DrawBatch2D*>& getBatches() const { return _batches; }
  LodStateCache* getLodStateCache() const { return _lodStateCache.get(); }
  raytracing::RayTracing* getRayTracing() const { return _rayTracing.get(); }
  // Number of `update` calls (for tests and statistics).
  uint32_t getUpdateCount() const { return _updateCount; }

 private:
  Octree* liveOctree() const;

  std::string _name;
  uint64_t _modelId{0};
  IntrusivePtr<DirectionalLight> _mainLight;
  IntrusivePtr<LodStateCache> _lodStateCache;
  IntrusivePtr<raytracing::RayTracing> _rayTracing;
  std::vector<IntrusivePtr<Model>> _models;
  std::vector<IntrusivePtr<Camera>> _cameras;
  std::vector<IntrusivePtr<DirectionalLight>> _directionalLights;
  std::vector<IntrusivePtr<LODGroup>> _lodGroups;
  std::vector<IntrusivePtr<SphereLight>> _sphereLights;
  std::vector<IntrusivePtr<SpotLight>> _spotLights;
  std::vector<IntrusivePtr<PointLight>> _pointLights;
  std::vector<IntrusivePtr<RangedDirectionalLight>> _rangedDirLights;
  std::vector<DrawBatch2D*> _batches;
  Octree* _octree{nullptr};
  uint32_t _updateCount{0};
};

}  // namespace scene
}  // namespace qn
