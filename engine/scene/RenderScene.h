#pragma once
// qn::scene::RenderScene: the render-side counterpart of a scene. It holds the scene's cameras, models and
// lights and brings the enabled models up to date once per frame; the pipelines draw from it.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"

namespace qn {
namespace scene {

class Camera;
class DrawBatch2D;
class Light;
class Model;

struct IRenderSceneInfo {
  std::string name;
};

class RenderScene : public RefCounted {
 public:
  RenderScene() = default;
  ~RenderScene() override;

  bool initialize(const IRenderSceneInfo& info);
  // Removes the cameras, lights and models.
  void destroy();
  void activate() { _activated = true; }
  // Updates the lights and every enabled model's transform and uniform buffers.
  void update(uint32_t stamp);
  void onGlobalPipelineStateChanged();

  void addCamera(Camera* camera);
  void removeCamera(Camera* camera);
  void removeCameras();
  void addModel(Model* model);
  void removeModel(Model* model);
  void removeModels();
  // Re-places a model whose world bounds changed.
  void updateOctree(Model* model);
  // One list per light type; a light the scene does not hold is logged and ignored.
  void addLight(Light* light);
  void removeDirectionalLight(Light* light);
  void removeSphereLight(Light* light);
  void removeSpotLight(Light* light);
  void removePointLight(Light* light);
  void removeRangedDirLight(Light* light);
  void addBatch(DrawBatch2D* batch) { _batches.push_back(batch); }
  // Empties the frame's 2D draw batches (not owned).
  void removeBatches() { _batches.clear(); }

  const std::string& getName() const { return _name; }
  bool isActivated() const { return _activated; }
  const std::vector<IntrusivePtr<Camera>>& getCameras() const { return _cameras; }
  const std::vector<IntrusivePtr<Model>>& getModels() const { return _models; }
  const std::vector<IntrusivePtr<Light>>& getLights() const { return _lights; }
  const std::vector<DrawBatch2D*>& getBatches() const { return _batches; }
  uint32_t getUpdateCount() const { return _updateCount; }

 private:
  void removeLight(Light* light, uint32_t type, const char* kind);

  std::string _name;
  bool _activated{false};
  std::vector<IntrusivePtr<Camera>> _cameras;
  std::vector<IntrusivePtr<Model>> _models;
  std::vector<IntrusivePtr<Light>> _lights;
  std::vector<DrawBatch2D*> _batches;
  uint32_t _updateCount{0};
};

}  // namespace scene
}  // namespace qn
