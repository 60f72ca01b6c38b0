#pragma once
// qn::pipeline::RenderStage: one step of a render flow that records a camera's draw work, usually as a
// frame-graph pass; RenderQueueDesc describes a render queue a concrete stage builds.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace scene {
class Camera;
}  // namespace scene

namespace pipeline {

class RenderFlow;
class RenderPipeline;
class RenderQueue;

class RenderQueueDesc : public RefCounted {
 public:
  RenderQueueDesc() = default;
  RenderQueueDesc(bool transparent, uint32_t mode, std::vector<std::string> phases)
  : isTransparent(transparent), sortMode(mode), stages(std::move(phases)) {}
  bool isTransparent{false};
  // 0 front to back (opaque order), 1 back to front (transparent order).
  uint32_t sortMode{0};
  std::vector<std::string> stages;
};

struct RenderStageInfo {
  std::string name;
  uint32_t priority{0};
  uint32_t tag{0};
  std::vector<IntrusivePtr<RenderQueueDesc>> renderQueues;
};

class RenderStage : public RefCounted {
 public:
  RenderStage();
  ~RenderStage() override;

  virtual void activate(RenderPipeline* pipeline, RenderFlow* flow);
  // Takes name, priority and tag; concrete stages copy the queue descriptions they use.
  virtual bool initialize(const RenderStageInfo& info);
  // Deletes the render queues and lets go of the queue descriptions.
  virtual void destroy();
  virtual void render(scene::Camera* /*camera*/) {}

  RenderFlow* getFlow() const { return _flow; }
  RenderPipeline* getPipeline() const { return _pipeline; }
  const std::string& getName() const { return _name; }
  uint32_t getPriority() const { return _priority; }
  uint32_t getTag() const { return _tag; }
  const std::vector<IntrusivePtr<RenderQueueDesc>>& getRenderQueueDescs() const { return _renderQueueDescriptors; }
  const std::vector<RenderQueue*>& getRenderQueues() const { return _renderQueues; }
  const std::vector<gfx::Color>& getClearColors() const { return _clearColors; }
  const gfx::Rect& getRenderArea() const { return _renderArea; }

 protected:
  gfx::Rect _renderArea;
  uint32_t _phaseID{0};
  std::vector<IntrusivePtr<RenderQueueDesc>> _renderQueueDescriptors;
  std::vector<RenderQueue*> _renderQueues;
  RenderPipeline* _pipeline{nullptr};
  RenderFlow* _flow{nullptr};
  gfx::Device* _device{nullptr};
  std::string _name;
  uint32_t _priority{0};
  uint32_t _tag{0};
  std::vector<gfx::Color> _clearColors{4, gfx::Color{0.F, 0.F, 0.F, 0.F}};
};

}  // namespace pipeline
}  // namespace qn
