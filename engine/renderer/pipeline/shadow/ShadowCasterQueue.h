#pragma once
// qn::pipeline::ShadowCasterQueue: the shadow casters of one light (for the main light, of one cascade
// level), drawn with their "shadow-caster" passes inside the light's shadow render pass; instanced casters
// go through an instanced queue and are drawn first.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

namespace gfx {
class CommandBuffer;
class Device;
class RenderPass;
class Shader;
}  // namespace gfx

namespace scene {
class Camera;
class Light;
class Model;
class Pass;
class SubModel;
}  // namespace scene

namespace pipeline {

class RenderInstancedQueue;
class RenderPipeline;

class ShadowCasterQueue final {
 public:
  explicit ShadowCasterQueue(RenderPipeline* pipeline);
  ~ShadowCasterQueue();
  ShadowCasterQueue(const ShadowCasterQueue&) = delete;
  ShadowCasterQueue& operator=(const ShadowCasterQueue&) = delete;

  void gatherCasters(const scene::Camera* camera, const scene::Light* light, gfx::CommandBuffer* cmdBuffer,
                     uint32_t level);
  // The first "shadow-caster" pass of every sub-model of the model.
  void addModel(const scene::Model* model);
  void recordDrawCommands(gfx::Device* device, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer) const;
  void clear();
  void destroy();

  const std::vector<const scene::SubModel*>& getSubModels() const { return _subModels; }
  const std::vector<const scene::Pass*>& getPasses() const { return _passes; }
  const std::vector<gfx::Shader*>& getShaders() const { return _shaders; }
  RenderInstancedQueue* getInstancedQueue() const { return _instancedQueue.get(); }

 private:
  RenderPipeline* _pipeline{nullptr};
  std::vector<const scene::SubModel*> _subModels;
  std::vector<const scene::Pass*> _passes;
  std::vector<gfx::Shader*> _shaders;
  IntrusivePtr<RenderInstancedQueue> _instancedQueue;
  uint32_t _phaseID{0};
};

}  // namespace pipeline
}  // namespace qn
