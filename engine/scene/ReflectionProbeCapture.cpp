// The reflection probe's capture targets and camera turning, used by the classic pipeline's probe flow.
#include "core/assets/RenderTexture.h"
#include "core/scene-graph/Node.h"
#include "scene/Camera.h"
#include "scene/ReflectionProbe.h"

namespace qn {
namespace scene {

// Copies the list and takes a reference to each texture, so the caller may drop its own
// afterwards.
void ReflectionProbe::setBakedCubeTextures(const std::vector<IntrusivePtr<RenderTexture>>& textures) {
  _bakedCubeTextures = textures;
}

void ReflectionProbe::setRealtimePlanarTexture(RenderTexture* texture) { _realtimePlanarTexture = texture; }

Vec2 ReflectionProbe::renderArea() const {
  const RenderTexture* target = nullptr;
  if (_probeType == 1) {
    target = _realtimePlanarTexture.get();
  } else if (!_bakedCubeTextures.empty()) {
    // Face 0 stands for all of them, so a set given through setBakedCubeTextures has to share one
    // size.
    target = _bakedCubeTextures[0].get();
  }
  if (target == nullptr) return Vec2(0.F, 0.F);
  return Vec2(static_cast<float>(target->getWidth()), static_cast<float>(target->getHeight()));
}

void ReflectionProbe::updateCameraDir(int32_t face) {
  static const float eulers[6][3] = {{0.F, -90.F, 0.F}, {0.F, 90.F, 0.F}, {90.F, 0.F, 0.F},
                                     {-90.F, 0.F, 0.F}, {0.F, 0.F, 0.F},  {0.F, 180.F, 0.F}};
  if (_camera == nullptr || face < 0 || face > 5) return;
  Node* node = _camera->getNode();
  if (node == nullptr) return;
  // The angles replace the node's rotation instead of adding to it, so faces can be visited in any
  // order: face 3 gives -90 degrees about X whatever came before.
  node->setEulerAngles(eulers[face][0], eulers[face][1], eulers[face][2]);
  _camera->update(true);
}

}  // namespace scene
}  // namespace qn
