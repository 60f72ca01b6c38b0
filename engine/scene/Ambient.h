#pragma once
// Scene ambient lighting: the serialisable settings (AmbientInfo) and the pipeline's resource (Ambient)
// they are copied into when a scene is activated.
#include "base/RefCounted.h"
#include "math/Vec4.h"

namespace qn {
namespace scene {

class Ambient {
 public:
  Vec4 groundAlbedoHDR{0.2F, 0.2F, 0.2F, 1.F};
  Vec4 skyColorHDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumHDR{0.F};
  Vec4 groundAlbedoLDR{0.2F, 0.2F, 0.2F, 1.F};
  Vec4 skyColorLDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumLDR{0.F};
  uint8_t mipmapCount{1};
  bool enabled{false};
};

class AmbientInfo : public RefCounted {
 public:
  void activate(Ambient* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->skyColorHDR = skyColorHDR;
    resource->skyIllumHDR = skyIllumHDR;
    resource->groundAlbedoHDR = groundAlbedoHDR;
    resource->skyColorLDR = skyColorLDR;
    resource->skyIllumLDR = skyIllumLDR;
    resource->groundAlbedoLDR = groundAlbedoLDR;
  }
  Ambient* getResource() const { return _resource; }

  Vec4 skyColorHDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumHDR{20000.F};
  Vec4 groundAlbedoHDR{0.2F, 0.2F, 0.2F, 1.F};
  Vec4 skyColorLDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumLDR{20000.F};
  Vec4 groundAlbedoLDR{0.2F, 0.2F, 0.2F, 1.F};

 private:
  Ambient* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
