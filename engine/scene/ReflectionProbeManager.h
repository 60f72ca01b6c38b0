#pragma once
// qn::scene::ReflectionProbeManager: the process-wide list of enabled reflection probes (not owned), where
// models find their probe by id and the pipeline reads the highest id.
#include <cstdint>
#include <vector>

namespace qn {
namespace scene {

class ReflectionProbe;

class ReflectionProbeManager {
 public:
  static ReflectionProbeManager* getInstance();

  // Appends the probe (a probe enabled twice is listed twice).
  void registerProbe(ReflectionProbe* probe);
  // Removes the first entry equal to the probe, keeping the order of the rest.
  void unregisterProbe(ReflectionProbe* probe);
  // The first registered probe with that id, else null.
  ReflectionProbe* getProbeById(int32_t probeId) const;
  // -1 with no probes; otherwise sorts the list by ascending id and gives the last id.
  int32_t getMaxProbeId();
  const std::vector<ReflectionProbe*>& getAllProbes() const { return _probes; }

 private:
  std::vector<ReflectionProbe*> _probes;
};

}  // namespace scene
}  // namespace qn
