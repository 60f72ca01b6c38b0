/*
 * Works out how much of the screen an object covers for a camera and turns that share into a level
 * of detail. It also edits the list of levels and records which of them are locked. Visibility
 * here ignores the lock, which callers read separately.
 */
#include "scene/LODGroup.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "core/scene-graph/Node.h"
#include "scene/Camera.h"
#include "scene/Model.h"

namespace qn {
namespace scene {

void LODData::addModel(Model* model) { _models.emplace_back(model); }

void LODData::eraseModel(Model* model) {
  auto it = std::find_if(_models.begin(), _models.end(),
                         [model](const IntrusivePtr<Model>& m) { return m.get() == model; });
  if (it != _models.end()) _models.erase(it);
}

void LODGroup::setNode(Node* node) { _node = node; }

float LODGroup::getScreenUsagePercentage(const Camera* camera) const {
  if (!_node || camera == nullptr) return 0.F;
  const Vec3& s = _node->getWorldScale();
  // The largest axis by magnitude counts, so a mirrored scale of (-2, 1, 1) gives 2.
  const float maxScale = std::max(std::fabs(s.x), std::max(std::fabs(s.y), std::fabs(s.z)));
  const float size = _objectSize * maxScale * std::fabs(camera->getMatProj().m[5]);
  // Clip space is two units high, so half the projected size is the share of the height. An object
  // of size 4 with a projection factor of 0.1 gives 0.4 and covers 0.2 of the screen.
  if (camera->getProjectionType() != CameraProjection::PERSPECTIVE) return size * 0.5F;

  Vec3 center;
  Vec3::transformMat4(_localBoundaryCenter, _node->getWorldMatrix(), &center);
  Node* cameraNode = camera->getNode();
  const Vec3 eye = cameraNode != nullptr ? cameraNode->getWorldPosition() : Vec3::ZERO;
  const float distance = Vec3::distance(center, eye);
  const double doubled = 2.0 * std::trunc(static_cast<double>(distance));
  return static_cast<float>(static_cast<double>(size) / doubled);
}

int32_t LODGroup::getVisibleLODLevel(const Camera* camera) const {
  const float usage = getScreenUsagePercentage(camera);
  const size_t count = std::min<size_t>(_lodDataArray.size(), MAX_LEVELS);
  // The first match wins, so thresholds need to fall along the list. With 0.5 and 0.2, a usage of
  // 0.3 gives level 1 and 0.1 gives -1; in the reverse order the 0.5 level would never be picked.
  for (size_t i = 0; i < count; ++i) {
    if (_lodDataArray[i]->getScreenUsagePercentage() <= usage) return static_cast<int32_t>(i);
  }
  return -1;
}

void LODGroup::insertLOD(uint32_t index, LODData* data) {
  // Every reader of the levels (the visibility test, the render scene's cache) dereferences them.
  if (data == nullptr) {
    QN_LOGW("LODGroup insertLOD: a null level is not inserted");
    return;
  }
  if (index < _lodDataArray.size()) {
    _lodDataArray.emplace(_lodDataArray.begin() + index, data);
  } else {
    _lodDataArray.emplace_back(data);
  }
}

void LODGroup::updateLOD(uint32_t index, LODData* data) {
  if (index >= _lodDataArray.size()) {
    QN_LOGW("LODGroup updateLOD error, index out of range.");
    return;
  }
  if (data == nullptr) {
    QN_LOGW("LODGroup updateLOD: a null level does not replace level %u", index);
    return;
  }
  _lodDataArray[index] = data;
}

void LODGroup::eraseLOD(uint32_t index) {
  if (index >= _lodDataArray.size()) {
    QN_LOGW("LODGroup eraseLOD error, index out of range.");
    return;
  }
  _lodDataArray.erase(_lodDataArray.begin() + index);
}

bool LODGroup::lockLODLevels(const std::vector<int32_t>& levels) {
  // Wrapping an out-of-range number to a byte would lock some other level.
  for (int32_t level : levels) {
    if (level < 0 || level >= static_cast<int32_t>(MAX_LEVELS)) {
      QN_LOGW("LODGroup lockLODLevels: level %d is not a level number (0-%u); the lock is unchanged", level,
              MAX_LEVELS - 1);
      return false;
    }
  }
  // Compared before the old lock is overwritten. Order counts, so {1, 2} after {2, 1} is a change.
  // Equal lists leave the flag as it was, since only resetLockChangeFlag lowers it.
  bool changed = levels.size() != _lockedLevels.size();
  // The loop runs only when the sizes match, which keeps the index within _lockedLevels.
  for (size_t i = 0; !changed && i < levels.size(); ++i) changed = static_cast<int32_t>(_lockedLevels[i]) != levels[i];
  if (changed) _lockChanged = true;
  _lockedLevels.assign(levels.size(), 0);
  for (size_t i = 0; i < levels.size(); ++i) _lockedLevels[i] = static_cast<uint8_t>(levels[i]);
  return true;
}

}  // namespace scene
}  // namespace qn
