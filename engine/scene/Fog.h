#pragma once
// Scene fog: the serialisable settings (FogInfo) and the pipeline's resource (Fog).
#include <cstdint>

#include "base/RefCounted.h"
#include "math/Color.h"
#include "math/Vec4.h"

namespace qn {
namespace scene {

class Fog {
 public:
  void setFogColor(const Color& c) {
    fogColor = c;
    colorArray.x = (c.r / 255.F) * (c.r / 255.F);
    colorArray.y = (c.g / 255.F) * (c.g / 255.F);
    colorArray.z = (c.b / 255.F) * (c.b / 255.F);
  }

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
  void activate(Fog* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->activated = false;
    resource->setFogColor(fogColor);
    resource->enabled = enabled;
    resource->accurate = accurate;
    resource->type = enabled ? type : 4;
    resource->fogDensity = fogDensity;
    resource->fogStart = fogStart;
    resource->fogEnd = fogEnd;
    resource->fogAtten = fogAtten;
    resource->fogTop = fogTop;
    resource->fogRange = fogRange;
    resource->activated = true;
  }
  Fog* getResource() const { return _resource; }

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
