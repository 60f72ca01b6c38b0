#pragma once
// qn::pipeline::GbufferStage: the deferred main flow's first stage. Per camera it sorts the visible opaque
// "default" passes into its queues and adds "deferredGbufferPass", which draws them into the albedo, normal
// and emissive targets and the depth-stencil target that the lighting pass reads as input attachments.
#include "base/RefCounted.h"
#include "renderer/pipeline/RenderStage.h"

namespace qn {
namespace pipeline {

class RenderInstancedQueue;

class GbufferStage : public RenderStage {
 public:
  GbufferStage();
  ~GbufferStage() override;

  static const RenderStageInfo& getInitializeInfo();
  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  void destroy() override;
  void render(scene::Camera* camera) override;

  RenderInstancedQueue* getInstancedQueue() const { return _instancedQueue.get(); }

 private:
  IntrusivePtr<RenderInstancedQueue> _instancedQueue;
};

}  // namespace pipeline
}  // namespace qn
