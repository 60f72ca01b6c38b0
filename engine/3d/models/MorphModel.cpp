/*
 * Adds a held morph rendering instance's macro patches and bindings to those of the plain model,
 * and behaves as the plain model when there is none.
 */
#include "3d/models/MorphModel.h"

#include "scene/Pass.h"

namespace qn {

void MorphModel::destroy() {
  scene::Model::destroy();
  _morphRenderingInstance = nullptr;
}

std::vector<scene::IMacroPatch> MorphModel::getMacroPatches(int32_t subModelIndex) {
  std::vector<scene::IMacroPatch> patches = scene::Model::getMacroPatches(subModelIndex);
  // A negative index must stop here: -1 cast to uint32_t would become 4294967295.
  if (!_morphRenderingInstance || subModelIndex < 0) return patches;
  std::vector<scene::IMacroPatch> morph = _morphRenderingInstance->requiredPatches(static_cast<uint32_t>(subModelIndex));
  if (morph.empty()) return patches;
  // Morph patches (A) and model patches (B, C) give A, B, C.
  morph.insert(morph.end(), patches.begin(), patches.end());
  return morph;
}

void MorphModel::_updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) {
  scene::Model::_updateLocalDescriptors(subModelIndex, descriptorSet);
  if (_morphRenderingInstance && subModelIndex >= 0) {
    _morphRenderingInstance->adaptPipelineState(static_cast<uint32_t>(subModelIndex), descriptorSet);
  }
}

}  // namespace qn
