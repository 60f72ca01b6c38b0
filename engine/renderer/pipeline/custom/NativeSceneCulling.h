#pragma once
// Scene culling of the render-graph pipeline: every scene vertex of a frame's render graph becomes one draw
// queue. Vertices that look at one render scene with the same camera, probe, light, level and caster flag
// share one culled model list; those that also share a shading light share one light-filtered list.
//
// `SceneCuller` (a member of the render context): camera queries keyed by scene, camera, probe, light, level
// and caster flag, light queries by shading light (not for directional lights, only with the culling bit and
// `enableCpuLightCulling`), brute-force or octree model culling with LOD, layers and visibility flags, planar
// and cube probes and planar-shadow bounds, and the filling of the draw queues.
#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <vector>

#include "renderer/pipeline/custom/NativeRenderQueue.h"
#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {
namespace geometry {
class Frustum;
}  // namespace geometry
namespace scene {
class Camera;
class Light;
class Model;
class ReflectionProbe;
class RenderScene;
}  // namespace scene
namespace pipeline {
class PipelineSceneData;
}  // namespace pipeline

namespace render {

class NativePipeline;
struct LayoutGraphData;
struct RenderGraph;
struct SceneData;

struct CullingQueryKey {
  const scene::Camera* camera{nullptr};
  const scene::ReflectionProbe* probe{nullptr};
  const scene::Light* light{nullptr};
  uint32_t level{0};
  bool castShadow{false};
  bool operator==(const CullingQueryKey& o) const noexcept {
    return camera == o.camera && probe == o.probe && light == o.light && level == o.level &&
           castShadow == o.castShadow;
  }
};

struct LightCullingQueryKey {
  uint32_t culledModelsIndex{0};
  const scene::Camera* camera{nullptr};
  const scene::ReflectionProbe* probe{nullptr};
  const scene::Light* light{nullptr};
  bool operator==(const LightCullingQueryKey& o) const noexcept {
    return culledModelsIndex == o.culledModelsIndex && camera == o.camera && probe == o.probe && light == o.light;
  }
};

// Every field takes part, so keys that differ in any one land apart.
struct CullingQueryKeyHash {
  size_t operator()(const CullingQueryKey& k) const noexcept;
};
struct LightCullingQueryKeyHash {
  size_t operator()(const LightCullingQueryKey& k) const noexcept;
};

struct LightCulledModels {
  std::vector<const scene::Model*> models;
  uint32_t lightByteOffset{0xFFFFFFFFU};
};

struct SceneQueueEntry {
  uint32_t culledModelsIndex{0xFFFFFFFFU};
  uint32_t lightCulledModelsIndex{0xFFFFFFFFU};
  uint32_t drawQueueIndex{0xFFFFFFFFU};
  uint32_t lightType{5};
};

class SceneCuller {
 public:
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return drawQueues.get_allocator(); }

  explicit SceneCuller(const allocator_type& alloc);

  // The per-frame reset: queries forgotten, lists and queues emptied with their storage kept.
  void clear();
  void run(const RenderGraph& graph, const LayoutGraphData& layoutGraph, const NativePipeline& pipeline);

  PmrUnorderedMap<const scene::RenderScene*, PmrUnorderedMap<CullingQueryKey, uint32_t, CullingQueryKeyHash>>
      cameraQueries;
  PmrVector<std::vector<const scene::Model*>> culledModels;
  PmrUnorderedMap<const scene::RenderScene*,
                  PmrUnorderedMap<LightCullingQueryKey, uint32_t, LightCullingQueryKeyHash>>
      lightQueries;
  PmrVector<LightCulledModels> lightCulledModels;
  PmrVector<SceneDrawQueue> drawQueues;
  boost::container::flat_map<uint32_t, SceneQueueEntry, std::less<uint32_t>,
                             PmrAlloc<std::pair<uint32_t, SceneQueueEntry>>>
      sceneIndex;
  uint32_t numCameraQueries{0};
  uint32_t numLightQueries{0};
  uint32_t numDrawQueues{0};
  uint32_t gpuCullingPassCounter{0xFFFFFFFFU};
  bool enableCpuLightCulling{true};

 private:
  void collectQueries(const RenderGraph& graph, const LayoutGraphData& layoutGraph);
  void cullCameraQueries(const NativePipeline& pipeline);
  void cullLightQueries();
  void fillDrawQueues(const RenderGraph& graph);
  uint32_t getCameraQuery(const SceneData& record);
  uint32_t getLightQuery(const SceneData& record, uint32_t culledModelsIndex);

  const pipeline::PipelineSceneData* _sceneData{nullptr};
};

// Appends what the camera sees of the scene through the frustum (the skybox first when the camera clears to
// it and this is no caster query); octree or brute force, probes, LOD, layers and visibility flags.
void cullModels(const scene::Model* skybox, const scene::RenderScene& scene, const scene::Camera& camera,
                const geometry::Frustum& frustum, bool castShadow, const scene::ReflectionProbe* probe,
                const pipeline::PipelineSceneData& sceneData, std::vector<const scene::Model*>& out);

}  // namespace render
}  // namespace qn
