#pragma once
// qn::pipeline::PlanarShadowQueue: planar (projected) shadows. With the scene's shadows on and of the
// planar type, every shadow-casting model whose shadow reaches into the camera frustum is drawn once more with
// a "planar-shadow" pass that flattens it onto the shadow plane.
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
class Model;
class Pass;
class Shadows;
class SubModel;
}  // namespace scene

namespace pipeline {

class RenderInstancedQueue;
class RenderPipeline;

class PlanarShadowQueue final {
 public:
  explicit PlanarShadowQueue(RenderPipeline* pipeline);
  ~PlanarShadowQueue();
  PlanarShadowQueue(const PlanarShadowQueue&) = delete;
  PlanarShadowQueue& operator=(const PlanarShadowQueue&) = delete;

  void gather(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer);
  void record(gfx::Device* device, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer, uint32_t subpass = 0);
  void destroy();

  // Shadows present, enabled, planar, with a plane normal of length 1e-6 or more.
  static bool isPlanar(const scene::Shadows* shadows);

  const std::vector<const scene::Model*>& getCastModels() const { return _castModels; }
  const std::vector<const scene::SubModel*>& getSubModels() const { return _subModelArray; }
  const std::vector<const scene::Pass*>& getPasses() const { return _passArray; }
  const std::vector<gfx::Shader*>& getShaders() const { return _shaderArray; }
  RenderInstancedQueue* getInstancedQueue() const { return _instancedQueue.get(); }

 private:
  RenderPipeline* _pipeline{nullptr};
  IntrusivePtr<RenderInstancedQueue> _instancedQueue;
  uint32_t _phaseID{0};
  std::vector<const scene::Model*> _castModels;
  std::vector<const scene::SubModel*> _subModelArray;
  std::vector<const scene::Pass*> _passArray;
  std::vector<gfx::Shader*> _shaderArray;
};

}  // namespace pipeline
}  // namespace qn
