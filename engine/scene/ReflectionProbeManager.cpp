#include "scene/ReflectionProbeManager.h"

#include <algorithm>

#include "core/assets/RenderTexture.h"
#include "core/assets/TextureCube.h"
#include "core/scene-graph/Node.h"
#include "scene/ReflectionProbe.h"

namespace qn {
namespace scene {

ReflectionProbeManager* ReflectionProbeManager::getInstance() {
  static ReflectionProbeManager instance;
  return &instance;
}

void ReflectionProbeManager::registerProbe(ReflectionProbe* probe) { _probes.push_back(probe); }

void ReflectionProbeManager::unregisterProbe(ReflectionProbe* probe) {
  auto it = std::find(_probes.begin(), _probes.end(), probe);
  if (it != _probes.end()) _probes.erase(it);
}

ReflectionProbe* ReflectionProbeManager::getProbeById(int32_t probeId) const {
  for (ReflectionProbe* probe : _probes) {
    if (probe->getProbeId() == probeId) return probe;
  }
  return nullptr;
}

int32_t ReflectionProbeManager::getMaxProbeId() {
  if (_probes.empty()) return -1;
  std::stable_sort(_probes.begin(), _probes.end(),
                   [](const ReflectionProbe* a, const ReflectionProbe* b) { return a->getProbeId() < b->getProbeId(); });
  return _probes.back()->getProbeId();
}

ReflectionProbe::ReflectionProbe(int32_t id) : _probeId(id) {}
ReflectionProbe::~ReflectionProbe() = default;
void ReflectionProbe::setNode(Node* node) { _node = node; }
void ReflectionProbe::setCubemap(TextureCube* cubemap) { _cubemap = cubemap; }
geometry::AABB ReflectionProbe::getBoundingBox() const {
  const Vec3 centre = _node ? _node->getWorldPosition() : Vec3();
  return geometry::AABB(centre.x, centre.y, centre.z, _size.x, _size.y, _size.z);
}

bool ReflectionProbe::isRGBE() const { return _cubemap != nullptr ? _cubemap->isRGBE : true; }

void ReflectionProbe::enable() { ReflectionProbeManager::getInstance()->registerProbe(this); }
void ReflectionProbe::disable() { ReflectionProbeManager::getInstance()->unregisterProbe(this); }

}  // namespace scene
}  // namespace qn
