#pragma once
// qn::scene::ReflectionProbeManager: the process-wide list of enabled reflection probes (not owned), where
// models find their probe by id and the pipeline reads the highest id.
//
// `ReflectionProbeManager` (the process-wide registry of enabled probes: lookup by id, highest id) and
// `ReflectionProbe` (settings, its own camera on a camera node made by `initialize` with the probe lens, six
// baked "capture" render textures and a planar render texture at the main window's size, the capture box;
// cube captures turn the camera per face, planar probes mirror the source camera in the plane through the
// probe node with an oblique projection whose near plane is the mirror; the clear colour is packed as RGBE
// for the probe's target; setters used before `initialize` are applied by it; a probe destroyed while
// registered leaves the registry; a probe deleted without `destroy` destroys itself first, a second
// `initialize` destroys the planar texture it replaces, and the probe finishes its own textures at once
// rather than queuing them for the deferred pass, which does not run again at shutdown; `updatePlanarTexture`
// hands the planar map to the covered planar-kind models).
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
