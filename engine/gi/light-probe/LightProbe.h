#pragma once
// Light-probe settings (LightProbeInfo) and the pipeline's resource (LightProbes); probe data, baking and
// tetrahedralisation come with the light probes' own work.
#include <cstdint>

#include "base/RefCounted.h"

namespace qn {

class Scene;

namespace gi {

class LightProbes {
 public:
  float giScale{1.F};
  float lightProbeSphereVolume{1.F};
  uint32_t giSamples{1024};
  uint32_t bounces{2};
  float reduceRinging{0.F};
  bool showProbe{true};
  bool showWireframe{true};
  bool showConvex{false};
};

class LightProbeInfo : public RefCounted {
 public:
  void activate(Scene* scene, LightProbes* resource) {
    _scene = scene;
    _resource = resource;
    if (resource == nullptr) return;
    resource->giScale = giScale;
    resource->lightProbeSphereVolume = lightProbeSphereVolume;
    resource->giSamples = giSamples;
    resource->bounces = bounces;
    resource->reduceRinging = reduceRinging;
    resource->showProbe = showProbe;
    resource->showWireframe = showWireframe;
    resource->showConvex = showConvex;
  }
  LightProbes* getResource() const { return _resource; }
  Scene* getScene() const { return _scene; }

  float giScale{1.F};
  float lightProbeSphereVolume{1.F};
  uint32_t giSamples{1024};
  uint32_t bounces{2};
  float reduceRinging{0.F};
  bool showProbe{true};
  bool showWireframe{true};
  bool showConvex{false};

 private:
  Scene* _scene{nullptr};
  LightProbes* _resource{nullptr};
};

}  // namespace gi
}  // namespace qn
