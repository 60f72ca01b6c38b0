/*
 * Holds the skin values twice, in a reference-counted settings record and in the plain resource
 * given to it. Activating the record links the two and copies all values once; after that the
 * record's setters also write to the linked resource. Values set directly on the resource do not
 * flow back into the record.
 */
#pragma once
// Subsurface skin settings (SkinInfo) and the pipeline's resource (Skin). No macros are involved.
#include "base/RefCounted.h"

namespace qn {
namespace scene {

class SkinInfo;

class Skin {
 public:
  void initialize(const SkinInfo& info);
  bool isEnabled() const { return enabled; }
  void setEnabled(bool v) { enabled = v; }
  float getBlurRadius() const { return blurRadius; }
  void setBlurRadius(float v) { blurRadius = v; }
  float getSSSIntensity() const { return sssIntensity; }
  void setSSSIntensity(float v) { sssIntensity = v; }

  bool enabled{true};
  float blurRadius{0.01F};
  float sssIntensity{3.F};
};

class SkinInfo : public RefCounted {
 public:
  // Null unlinks the resource, and later setters then change the record only. The link is a raw
  // pointer, so it must be cleared or replaced before the resource goes away.
  void activate(Skin* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->initialize(*this);
  }
  Skin* getResource() const { return _resource; }
  // Points the settings at a resource without copying anything into it.
  void setResource(Skin* resource) { _resource = resource; }

  bool isEnabled() const { return enabled; }
  void setEnabled(bool v) {
    if (enabled == v) return;
    enabled = v;
    if (_resource != nullptr) _resource->enabled = v;
  }
  float getBlurRadius() const { return blurRadius; }
  void setBlurRadius(float v) {
    blurRadius = v;
    if (_resource != nullptr) _resource->blurRadius = v;
  }
  float getSSSIntensity() const { return sssIntensity; }
  void setSSSIntensity(float v) {
    sssIntensity = v;
    if (_resource != nullptr) _resource->sssIntensity = v;
  }

  bool enabled{true};
  float blurRadius{0.01F};
  float sssIntensity{3.F};

 private:
  Skin* _resource{nullptr};
};

// Defined down here because it reads SkinInfo's fields and so needs the complete type.
inline void Skin::initialize(const SkinInfo& info) {
  enabled = info.enabled;
  blurRadius = info.blurRadius;
  sssIntensity = info.sssIntensity;
}

}  // namespace scene
}  // namespace qn
