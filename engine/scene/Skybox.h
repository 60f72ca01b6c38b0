#pragma once
// Scene skybox: the serialisable settings (SkyboxInfo) and the pipeline's resource (Skybox). The cube maps,
// the skybox model and its material come with the skybox's own work.
#include <cstdint>

#include "base/RefCounted.h"

namespace qn {
namespace scene {

class Model;

class Skybox {
 public:
  bool isEnabled() const { return enabled; }
  Model* getModel() const { return model; }

  bool enabled{false};
  bool useHDR{true};
  int32_t envLightingType{0};
  float rotationAngle{0.F};
  Model* model{nullptr};  // not owned here
};

class SkyboxInfo : public RefCounted {
 public:
  void activate(Skybox* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->enabled = _enabled;
    resource->useHDR = _useHDR;
    resource->envLightingType = _envLightingType;
    resource->rotationAngle = _rotationAngle;
  }
  Skybox* getResource() const { return _resource; }

  bool _enabled{false};
  bool _useHDR{true};
  int32_t _envLightingType{0};  // 0 sky colour only, 1 IBL from the environment map, 2 IBL with a diffuse map
  float _rotationAngle{0.F};

 private:
  Skybox* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
