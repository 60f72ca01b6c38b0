#pragma once
// The deferred classic pipeline; its stages come with the classic pipeline's own work. Activation creates
// the clustered light culling when clustered culling is on (the root turns it off without compute shaders).
#include <memory>

#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"

namespace qn {
namespace pipeline {

class DeferredPipeline : public RenderPipeline {
 public:
  DeferredPipeline() { _clusterEnabled = true; }

  bool activate(gfx::Swapchain* swapchain) override {
    if (!RenderPipeline::activate(swapchain)) return false;
    if (_clusterEnabled) {
      _clusterLightCulling = std::make_unique<ClusterLightCulling>(this);
      _clusterLightCulling->initialize(_device);
    }
    return true;
  }
  bool destroy() override {
    _clusterLightCulling.reset();
    return RenderPipeline::destroy();
  }
  ClusterLightCulling* getClusterLightCulling() const { return _clusterLightCulling.get(); }

 protected:
  std::unique_ptr<ClusterLightCulling> _clusterLightCulling;
};

}  // namespace pipeline
}  // namespace qn
