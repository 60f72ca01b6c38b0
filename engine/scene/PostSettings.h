#pragma once
// Post-processing settings (PostSettingsInfo) and the pipeline's resource (PostSettings). The tone-mapping
// type reaches the shaders as the macro "QN_TONE_MAPPING_TYPE"; every change notifies the root once the
// resource is activated.
#include <cstdint>

#include "base/RefCounted.h"

namespace qn {
namespace scene {

class PostSettingsInfo;

class PostSettings {
 public:
  void initialize(const PostSettingsInfo& info);
  void activate();
  void setToneMappingType(int32_t type);
  int32_t getToneMappingType() const { return toneMappingType; }

  bool activated{false};
  int32_t toneMappingType{0};
};

class PostSettingsInfo : public RefCounted {
 public:
  void activate(PostSettings* resource);
  PostSettings* getResource() const { return _resource; }
  // Points the settings at a resource without copying anything into it.
  void setResource(PostSettings* resource) { _resource = resource; }
  void setToneMappingType(int32_t type);
  int32_t getToneMappingType() const { return toneMappingType; }

  int32_t toneMappingType{0};

 private:
  PostSettings* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
