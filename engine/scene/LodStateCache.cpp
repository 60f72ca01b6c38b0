/*
 * Keeps the level each camera sees in a LOD group and turns it into per-model camera sets that
 * culling can query. Added groups wait in a list until update() takes a snapshot of their levels;
 * after that, locked and unlocked groups refresh their sets in different ways. The sets are built
 * from the snapshot, not from the group's live levels. Cameras and groups are keyed by raw
 * address, so they have to be removed here before they are freed.
 */
#include "scene/LodStateCache.h"

#include <algorithm>

#include "core/scene-graph/Node.h"
#include "scene/Camera.h"
#include "scene/LODGroup.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"

namespace qn {
namespace scene {

namespace {
bool nodeMoved(const Node* node) { return node != nullptr && node->getChangedFlags() != 0; }
bool isLive(const Model* model) {
  const Node* node = model->getNode();
  return node != nullptr && node->isActive();
}
}  // namespace

bool LodStateCache::coversGroup(const Camera* camera, const LODGroup* group) const {
  const Node* node = group->getNode();
  if (node == nullptr) return false;
  // Each layer bit of the node must be in the camera's mask: layer 0b0100 passes visibility
  // 0b0110, layer 0b1000 does not.
  return (node->getLayer() & ~camera->getVisibility()) == 0;
}

void LodStateCache::addCamera(const Camera* camera) {
  for (const auto& group : _scene->getLODGroups()) {
    if (!coversGroup(camera, group.get())) continue;
    // One covered group is enough, as the entry serves the other groups too. The inner map starts
    // empty and update() fills it. A camera that covers no group yet gets its entry from
    // addLodGroup later.
    _lodStatesByCamera.emplace(camera, std::unordered_map<const LODGroup*, LodCameraState>());
    return;
  }
}

void LodStateCache::removeCamera(const Camera* camera) {
  // Only cameras with an entry are ever put into the model sets, so without one there is nothing
  // to clean up.
  if (_lodStatesByCamera.erase(camera) == 0) return;
  for (auto& entry : _visibleCamerasByModel) entry.second.erase(camera);
}

// Untracks the model only; the level snapshot keeps its reference until its group is removed or
// the cache is cleared.
void LodStateCache::removeModel(const Model* model) { _visibleCamerasByModel.erase(model); }

void LodStateCache::addLodGroup(const LODGroup* group) {
  _addedGroups.push_back(group);
  for (const auto& camera : _scene->getCameras()) {
    if (_lodStatesByCamera.count(camera.get()) != 0 || !coversGroup(camera.get(), group)) continue;
    _lodStatesByCamera.emplace(camera.get(), std::unordered_map<const LODGroup*, LodCameraState>());
  }
}

void LodStateCache::removeLodGroup(const LODGroup* group) {
  _addedGroups.erase(std::remove(_addedGroups.begin(), _addedGroups.end(), group), _addedGroups.end());
  // The group's current levels, and the snapshot (its levels may have changed since it was taken).
  const auto& levels = group->getLodDataArray();
  const size_t count = group->getLodCount();
  for (size_t i = 0; i < count && i < levels.size(); ++i) {
    for (const auto& model : levels[i]->getModels()) _visibleCamerasByModel.erase(model.get());
  }
  auto snapshot = _modelsByLevel.find(group);
  if (snapshot != _modelsByLevel.end()) {
    for (const auto& level : snapshot->second) {
      for (const auto& model : level) _visibleCamerasByModel.erase(model.get());
    }
  }
  // With their sets erased above, the group's models are no longer tracked and isModelCulled stops
  // hiding them.
  for (auto& entry : _lodStatesByCamera) entry.second.erase(group);
  _modelsByLevel.erase(group);
}

bool LodStateCache::isModelCulled(const Camera* camera, const Model* model) const {
  auto it = _visibleCamerasByModel.find(model);
  // An untracked model is not under LOD control and stays visible. A tracked model with an empty
  // set is hidden from every camera.
  if (it == _visibleCamerasByModel.end()) return false;
  return it->second.count(camera) == 0;
}

void LodStateCache::clear() {
  _modelsByLevel.clear();
  _visibleCamerasByModel.clear();
  _lodStatesByCamera.clear();
  _addedGroups.clear();
}

const LodCameraState* LodStateCache::getState(const Camera* camera, const LODGroup* group) const {
  auto c = _lodStatesByCamera.find(camera);
  if (c == _lodStatesByCamera.end()) return nullptr;
  auto g = c->second.find(group);
  return g == c->second.end() ? nullptr : &g->second;
}

void LodStateCache::clearLevelSets(const std::vector<IntrusivePtr<Model>>& models) {
  // Indexing creates a missing set, so the model ends up tracked and hidden until a camera is
  // added.
  for (const auto& model : models) _visibleCamerasByModel[model.get()].clear();
}

void LodStateCache::addVisibleCameras(const std::vector<IntrusivePtr<Model>>& models, const Camera* camera) {
  for (const auto& model : models) {
    // A model without a node, or with an inactive one, is left out and therefore reads as culled.
    if (isLive(model.get())) _visibleCamerasByModel[model.get()].insert(camera);
  }
}

void LodStateCache::update() {
  for (const LODGroup* group : _addedGroups) {
    LevelModels& levels = levelMapOf(group);
    const auto& data = group->getLodDataArray();
    const size_t count = group->getLodCount();
    if (levels.size() < count) levels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      for (const auto& model : data[i]->getModels()) {
        // A new model starts with an empty set, hidden until a level is chosen below; an existing
        // set is left as it is.
        _visibleCamerasByModel.emplace(model.get(), CameraSet());
        levels[i].push_back(model);
      }
    }
  }
  _addedGroups.clear();

  for (const auto& group : _scene->getLODGroups()) {
    // A disabled group is passed over, and its sets stay as they were.
    if (!group->isEnabled()) continue;
    if (!group->getLockedLODLevels().empty()) {
      updateLockedGroup(group.get());
    } else {
      updateUnlockedGroup(group.get());
    }
  }
}

void LodStateCache::updateLockedGroup(LODGroup* group) {
  if (nodeMoved(group->getNode())) {
    // No level is computed while the group is locked, so the move is remembered for the first
    // update after unlocking.
    for (auto& entry : _lodStatesByCamera) entry.second[group].needsRecompute = true;
  }
  if (!group->isLockLevelChanged()) return;
  group->resetLockChangeFlag();
  LevelModels& levels = levelMapOf(group);
  // All levels are emptied before the locked ones are filled. With three levels and locks 0 and 2,
  // the models of level 1 end with empty sets and are hidden from every camera.
  for (const auto& level : levels) clearLevelSets(level);
  for (uint8_t locked : group->getLockedLODLevels()) {
    // A level the snapshot does not have (levels were added after it was taken) is skipped.
    if (locked >= levels.size()) continue;
    for (const auto& entry : _lodStatesByCamera) addVisibleCameras(levels[locked], entry.first);
  }
}

void LodStateCache::updateUnlockedGroup(LODGroup* group) {
  bool changed = false;
  const bool groupMoved = nodeMoved(group->getNode());
  for (auto& entry : _lodStatesByCamera) {
    const Camera* camera = entry.first;
    // Indexing creates the state for a new pair with needsRecompute set, so the group is asked
    // even if nothing moved.
    LodCameraState& state = entry.second[group];
    if (!groupMoved && !nodeMoved(camera->getNode()) && !state.needsRecompute) continue;
    state.needsRecompute = false;
    const int32_t level = group->getVisibleLODLevel(camera);
    if (level != state.level) {
      state.previousLevel = state.level;
      state.level = level;
      changed = true;
    }
  }

  LevelModels& levels = levelMapOf(group);
  if (group->isLockLevelChanged()) {
    group->resetLockChangeFlag();
    // While locked, the sets did not follow the cameras' own levels, so each level is emptied and
    // not just the previous ones.
    for (const auto& level : levels) clearLevelSets(level);
  } else {
    if (!changed) return;
    for (const auto& entry : _lodStatesByCamera) {
      auto it = entry.second.find(group);
      if (it == entry.second.end()) continue;
      const LodCameraState& state = it->second;
      // A negative previous level means nothing was shown before, so there is nothing to clear.
      if (state.level == state.previousLevel || state.previousLevel < 0) continue;
      if (static_cast<size_t>(state.previousLevel) >= levels.size()) continue;
      for (const auto& model : levels[state.previousLevel]) {
        auto set = _visibleCamerasByModel.find(model.get());
        if (set != _visibleCamerasByModel.end()) set->second.clear();
      }
    }
  }

  // Clearing emptied whole sets, so each camera is added again and not only those that changed. If
  // A and B both see level 0 and A goes to level 1, clearing level 0 also drops B, and this loop
  // puts B back.
  for (const auto& entry : _lodStatesByCamera) {
    auto it = entry.second.find(group);
    if (it == entry.second.end() || it->second.level < 0) continue;
    const auto level = static_cast<size_t>(it->second.level);
    if (level >= levels.size()) continue;  // not in the snapshot: skipped
    addVisibleCameras(levels[level], entry.first);
  }
}

}  // namespace scene
}  // namespace qn
