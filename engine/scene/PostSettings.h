#pragma once
// Post-processing settings (PostSettingsInfo) and the pipeline's resource (PostSettings).
#include <cstdint>

#include "base/RefCounted.h"

namespace qn {
namespace scene {

class PostSettings {
 public:
  bool activated{false};
  int32_t toneMappingType{0};
};

class PostSettingsInfo : public RefCounted {
 public:
  void activate(PostSettings* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->toneMappingType = toneMappingType;
    resource->activated = true;
  }
  PostSettings* getResource() const { return _resource; }

  int32_t toneMappingType{0};

 private:
  PostSettings* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
