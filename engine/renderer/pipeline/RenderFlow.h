#pragma once
// qn::pipeline::RenderFlow: a group of render stages a classic pipeline runs together for a camera (shadow
// maps, reflection probes, the main work), in ascending stage priority.
//
// `RenderFlow` / `RenderStage` with their description records (stages sorted by priority on activation).
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

namespace scene {
class Camera;
}  // namespace scene

namespace pipeline {

class RenderPipeline;
class RenderStage;

struct RenderFlowInfo {
  std::string name;
  uint32_t priority{0};
  uint32_t tag{0};
  std::vector<IntrusivePtr<RenderStage>> stages;
};

class RenderFlow : public RefCounted {
 public:
  RenderFlow();
  ~RenderFlow() override;

  virtual bool initialize(const RenderFlowInfo& info);
  // Sorts the stages by priority, then activates them in that order.
  virtual void activate(RenderPipeline* pipeline);
  virtual void render(scene::Camera* camera);
  virtual void destroy();

  // The first stage (in the sorted list) with exactly that name, or null.
  RenderStage* getRenderstageByName(const std::string& name) const;

  const std::vector<IntrusivePtr<RenderStage>>& getStages() const { return _stages; }
  const std::string& getName() const { return _name; }
  uint32_t getPriority() const { return _priority; }
  uint32_t getTag() const { return _tag; }
  RenderPipeline* getPipeline() const { return _pipeline; }

 protected:
  std::vector<IntrusivePtr<RenderStage>> _stages;
  std::string _name;
  RenderPipeline* _pipeline{nullptr};
  uint32_t _priority{0};
  uint32_t _tag{0};
};

}  // namespace pipeline
}  // namespace qn
