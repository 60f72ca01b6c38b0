#pragma once
// Subsurface skin settings (SkinInfo) and the pipeline's resource (Skin).
#include "base/RefCounted.h"

namespace qn {
namespace scene {

class Skin {
 public:
  bool enabled{true};
  float blurRadius{0.01F};
  float sssIntensity{3.F};
};

class SkinInfo : public RefCounted {
 public:
  void activate(Skin* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->enabled = enabled;
    resource->blurRadius = blurRadius;
    resource->sssIntensity = sssIntensity;
  }
  Skin* getResource() const { return _resource; }

  bool enabled{true};
  float blurRadius{0.01F};
  float sssIntensity{3.F};

 private:
  Skin* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
