#pragma once
// qn::pipeline::ForwardStage: sorts the camera's render objects into an opaque, a transparent and an
// instanced queue, gathers the additive-light and planar-shadow draws, and adds the frame-graph pass
// "forwardPass" that draws, in order: opaque, instanced, additive lights, planar shadows, transparent, the
// 2D batches and the profiler; its colour target is then presented to the camera's window.
//
// `ForwardStage` ("forwardPass" at 100: opaque, instanced, additive lights, planar shadows, transparent, 2D
// batches, profiler; load and clear operations from the camera clear flags; colour target presented to the
// window by aliasing).
#include <memory>

#include "renderer/pipeline/RenderStage.h"

namespace qn {
namespace pipeline {

class AdditiveLightQueue;
class PlanarShadowQueue;
class RenderInstancedQueue;
class UIPhaseQueue;

class ForwardStage : public RenderStage {
 public:
  ForwardStage();
  ~ForwardStage() override;

  static RenderStageInfo& getInitializeInfo();

  bool initialize(const RenderStageInfo& info) override;
  void activate(RenderPipeline* pipeline, RenderFlow* flow) override;
  void destroy() override;
  void render(scene::Camera* camera) override;

  // Refills the queues from this camera's render objects (kept as they are when the pipeline's reset switch
  // is off).
  void fillRenderQueues();

  RenderInstancedQueue* getInstancedQueue() const { return _instancedQueue.get(); }
  AdditiveLightQueue* getAdditiveLightQueue() const { return _additiveLightQueue.get(); }
  PlanarShadowQueue* getPlanarShadowQueue() const { return _planarShadowQueue.get(); }

 private:
  void recordPass(scene::Camera* camera, gfx::RenderPass* renderPass, uint32_t offset);

  std::unique_ptr<PlanarShadowQueue> _planarShadowQueue;
  IntrusivePtr<RenderInstancedQueue> _instancedQueue;
  std::unique_ptr<AdditiveLightQueue> _additiveLightQueue;
  std::unique_ptr<UIPhaseQueue> _uiPhase;
};

}  // namespace pipeline
}  // namespace qn
