#pragma once
// qn::scene::ReflectionProbe: for now the part the registry and models read: the probe id, its kind and
// enable/disable through the registry. Cameras, textures and captures come with the probes' own work.
#include <cstdint>

namespace qn {
namespace scene {

class ReflectionProbe {
 public:
  explicit ReflectionProbe(int32_t id) : _probeId(id) {}
  virtual ~ReflectionProbe() = default;

  int32_t getProbeId() const { return _probeId; }
  int32_t getProbeType() const { return _probeType; }
  void setProbeType(int32_t v) { _probeType = v; }
  bool needRender() const { return _needRender; }
  void setNeedRender(bool v) { _needRender = v; }

  // Registers with / unregisters from the process-wide registry (no duplicate check).
  void enable();
  void disable();

 private:
  int32_t _probeType{0};
  int32_t _probeId{0};
  bool _needRender{false};
};

}  // namespace scene
}  // namespace qn
