#pragma once
// qn::scene::LODGroup: models that draw one object at decreasing detail, tied to one node. Per camera the
// group picks the visible level from the share of the screen height the object covers; scripts may lock
// levels so that they show whatever the distance. The render scene's LOD state cache asks the group and
// culls the models of the other levels.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "math/Vec3.h"

namespace qn {

class Node;

namespace scene {

class Camera;
class Model;
class RenderScene;

class LODData : public RefCounted {
 public:
  LODData() = default;
  ~LODData() override = default;

  void addModel(Model* model);
  // Drops the first entry equal to the model; nothing when absent.
  void eraseModel(Model* model);
  void clearModels() { _models.clear(); }

  float getScreenUsagePercentage() const { return _screenUsagePercentage; }
  void setScreenUsagePercentage(float v) { _screenUsagePercentage = v; }
  const std::vector<IntrusivePtr<Model>>& getModels() const { return _models; }

 private:
  float _screenUsagePercentage{1.F};
  std::vector<IntrusivePtr<Model>> _models;
};

class LODGroup : public RefCounted {
 public:
  // Level numbers are bytes: a group uses at most this many levels.
  static constexpr uint32_t MAX_LEVELS = 256;

  LODGroup() = default;
  ~LODGroup() override = default;

  void attachToScene(RenderScene* scene) { _scene = scene; }
  void detachFromScene() { _scene = nullptr; }

  // The share of the screen the object covers for that camera (0 without a node).
  float getScreenUsagePercentage(const Camera* camera) const;
  // The first level whose threshold the usage reaches; -1 for none (no levels, or too small).
  int32_t getVisibleLODLevel(const Camera* camera) const;

  // Before `index`, or appended when index is past the end. A null level is refused (a warning, nothing
  // changed): the group never holds one.
  void insertLOD(uint32_t index, LODData* data);
  // Warn and change nothing when index is out of range or the level is null.
  void updateLOD(uint32_t index, LODData* data);
  void eraseLOD(uint32_t index);
  void clearLODs() { _lodDataArray.clear(); }
  uint8_t getLodCount() const { return static_cast<uint8_t>(_lodDataArray.size()); }
  const std::vector<IntrusivePtr<LODData>>& getLodDataArray() const { return _lodDataArray; }

  // Locks these levels (an empty list unlocks). A level number outside 0-255 cannot name a level: the
  // whole list is refused (false, a warning) and the previous lock kept.
  bool lockLODLevels(const std::vector<int32_t>& levels);
  const std::vector<uint8_t>& getLockedLODLevels() const { return _lockedLevels; }
  bool isLockLevelChanged() const { return _lockChanged; }
  void resetLockChangeFlag() { _lockChanged = false; }

  Node* getNode() const { return _node.get(); }
  void setNode(Node* node);
  RenderScene* getScene() const { return _scene; }
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v) { _enabled = v; }
  const Vec3& getLocalBoundaryCenter() const { return _localBoundaryCenter; }
  void setLocalBoundaryCenter(const Vec3& v) { _localBoundaryCenter = v; }
  float getObjectSize() const { return _objectSize; }
  void setObjectSize(float v) { _objectSize = v; }

 private:
  std::vector<IntrusivePtr<LODData>> _lodDataArray;
  std::vector<uint8_t> _lockedLevels;
  IntrusivePtr<Node> _node;
  RenderScene* _scene{nullptr};
  Vec3 _localBoundaryCenter;
  float _objectSize{1.F};
  bool _enabled{true};
  bool _lockChanged{false};
};

}  // namespace scene
}  // namespace qn
