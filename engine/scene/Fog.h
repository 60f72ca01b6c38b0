#pragma once
// Scene fog: the serialisable settings (FogInfo) and the pipeline's resource (Fog). Once linked by
// FogInfo::activate, every info setter forwards to the resource, which keeps the pipeline macros
// "QN_USE_FOG" and "QN_USE_ACCURATE_FOG" in step and, while activated, tells the root when they change.
#include <cstdint>

#include "base/RefCounted.h"
#include "math/Color.h"
#include "math/Vec4.h"

namespace qn {
namespace scene {

class FogInfo;

class Fog {
 public:
  void initialize(const FogInfo& info);
  // Writes the two fog macros when they differ and, when activated, notifies the root.
  void activate();

  void setFogColor(const Color& c);
  const Color& getFogColor() const { return fogColor; }
  const Vec4& getColorArray() const { return colorArray; }
  void setEnabled(bool v);
  bool isEnabled() const { return enabled; }
  void setAccurate(bool v);
  bool isAccurate() const { return accurate; }
  void setType(uint32_t v);
  uint32_t getType() const { return type; }
  void setFogDensity(float v) { fogDensity = v; }
  float getFogDensity() const { return fogDensity; }
  void setFogStart(float v) { fogStart = v; }
  float getFogStart() const { return fogStart; }
  void setFogEnd(float v) { fogEnd = v; }
  float getFogEnd() const { return fogEnd; }
  void setFogAtten(float v) { fogAtten = v; }
  float getFogAtten() const { return fogAtten; }
  void setFogTop(float v) { fogTop = v; }
  float getFogTop() const { return fogTop; }
  void setFogRange(float v) { fogRange = v; }
  float getFogRange() const { return fogRange; }

  Color fogColor{200, 200, 200, 255};
  Vec4 colorArray{0.2F, 0.2F, 0.2F, 1.F};
  bool enabled{false};
  bool accurate{false};
  uint32_t type{0};  // 0..3 fog kinds, 4 no fog
  float fogDensity{0.3F};
  float fogStart{0.5F};
  float fogEnd{300.F};
  float fogAtten{5.F};
  float fogTop{1.5F};
  float fogRange{1.2F};
  bool activated{false};
};

class FogInfo : public RefCounted {
 public:
  // Links the resource and copies every value into it; never notifies the root itself.
  void activate(Fog* resource);
  Fog* getResource() const { return _resource; }
  // Points the settings at a fog without copying anything into it (scene data loading links this way).
  void setResource(Fog* resource) { _resource = resource; }

  void setEnabled(bool v);
  bool isEnabled() const { return enabled; }
  void setType(uint32_t v);
  uint32_t getType() const { return type; }
  void setAccurate(bool v);
  bool isAccurate() const { return accurate; }
  void setFogColor(const Color& c);
  const Color& getFogColor() const { return fogColor; }
  void setFogDensity(float v);
  float getFogDensity() const { return fogDensity; }
  void setFogStart(float v);
  float getFogStart() const { return fogStart; }
  void setFogEnd(float v);
  float getFogEnd() const { return fogEnd; }
  void setFogAtten(float v);
  float getFogAtten() const { return fogAtten; }
  void setFogTop(float v);
  float getFogTop() const { return fogTop; }
  void setFogRange(float v);
  float getFogRange() const { return fogRange; }

  uint32_t type{0};
  Color fogColor{200, 200, 200, 255};
  bool enabled{false};
  float fogDensity{0.3F};
  float fogStart{0.5F};
  float fogEnd{300.F};
  float fogAtten{5.F};
  float fogTop{1.5F};
  float fogRange{1.2F};
  bool accurate{false};

 private:
  Fog* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
