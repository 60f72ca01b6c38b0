#pragma once
// qn::scene::LodStateCache: answers during culling, in two hash lookups, whether level of detail hides a
// model from a camera. It remembers per camera and LOD group the level the camera sees, and per model the
// cameras that see it; `update` asks the groups again only where a camera or group node moved, a lock
// changed, or a camera or group is new, and rebuilds the sets only of groups whose answer changed.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/RefCounted.h"

namespace qn {
namespace scene {

class Camera;
class LODGroup;
class Model;
class RenderScene;

struct LodCameraState {
  int32_t level{-1};          // the level the camera sees; -1 for none
  int32_t previousLevel{-1};  // the level before the last change; -1 for none
  bool needsRecompute{true};  // ask the group at the next update even if nothing moved
};

class LodStateCache : public RefCounted {
 public:
  explicit LodStateCache(RenderScene* scene) : _scene(scene) {}
  ~LodStateCache() override = default;

  void addCamera(const Camera* camera);
  // Also forgets the camera in every model's set, so a later camera at the same address starts clean.
  void removeCamera(const Camera* camera);
  void removeModel(const Model* model);
  void addLodGroup(const LODGroup* group);
  // Also drops a group that was added since the last update, so it is never processed after it left.
  void removeLodGroup(const LODGroup* group);
  void update();
  bool isModelCulled(const Camera* camera, const Model* model) const;
  void clear();

  // Introspection for tests and tools.
  bool hasCameraState(const Camera* camera) const { return _lodStatesByCamera.count(camera) != 0; }
  const LodCameraState* getState(const Camera* camera, const LODGroup* group) const;
  size_t getPendingGroupCount() const { return _addedGroups.size(); }
  size_t getTrackedModelCount() const { return _visibleCamerasByModel.size(); }

 private:
  using CameraSet = std::unordered_set<const Camera*>;
  // The models of each level as they were when the group was first processed; references keep a model
  // alive while the snapshot can still name it.
  using LevelModels = std::vector<std::vector<IntrusivePtr<Model>>>;

  bool coversGroup(const Camera* camera, const LODGroup* group) const;
  LevelModels& levelMapOf(const LODGroup* group) { return _modelsByLevel[group]; }
  void clearLevelSets(const std::vector<IntrusivePtr<Model>>& models);
  void addVisibleCameras(const std::vector<IntrusivePtr<Model>>& models, const Camera* camera);
  void updateLockedGroup(LODGroup* group);
  void updateUnlockedGroup(LODGroup* group);

  std::unordered_map<const Model*, CameraSet> _visibleCamerasByModel;
  std::unordered_map<const Camera*, std::unordered_map<const LODGroup*, LodCameraState>> _lodStatesByCamera;
  std::vector<const LODGroup*> _addedGroups;
  std::unordered_map<const LODGroup*, LevelModels> _modelsByLevel;
  RenderScene* _scene{nullptr};
};

}  // namespace scene
}  // namespace qn
