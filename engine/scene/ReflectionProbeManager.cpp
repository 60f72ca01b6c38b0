/*
 * Keeps raw pointers to probes in one process-wide list. Lookup by id scans it in its current
 * order. Asking for the highest id also sorts it, so that call must not be made while iterating
 * over getAllProbes.
 */
#include "scene/ReflectionProbeManager.h"

#include <algorithm>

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
  // Stable, so among probes sharing an id the earliest registered stays first and getProbeById
  // still returns the same one.
  std::stable_sort(_probes.begin(), _probes.end(),
                   [](const ReflectionProbe* a, const ReflectionProbe* b) { return a->getProbeId() < b->getProbeId(); });
  return _probes.back()->getProbeId();
}

}  // namespace scene
}  // namespace qn
