#pragma once
// qn::pipeline::ReflectionProbeBatchedQueue: draws the scene into a reflection probe's capture. Models draw
// with their "reflect-map" pass when they have one; otherwise with their "default" pass and the macro
// "QN_USE_RGBE_OUTPUT" switched on for the capture, so that the shader writes RGBE-encoded colour.
//
// `ReflectionProbeBatchedQueue` (a probe's capture: box or frustum, layer or visibility flags, the skybox
// when the probe camera clears to it, "reflect-map" passes or "default" passes with the RGBE macro on for the
// capture only).
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "scene/Pass.h"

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
class ReflectionProbe;
class SubModel;
}  // namespace scene

namespace pipeline {

class RenderInstancedQueue;
class RenderPipeline;

class ReflectionProbeBatchedQueue final {
 public:
  explicit ReflectionProbeBatchedQueue(RenderPipeline* pipeline);
  ~ReflectionProbeBatchedQueue();
  ReflectionProbeBatchedQueue(const ReflectionProbeBatchedQueue&) = delete;
  ReflectionProbeBatchedQueue& operator=(const ReflectionProbeBatchedQueue&) = delete;

  void gather(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer, const scene::ReflectionProbe* probe);
  void addModel(const scene::Model* model);
  void record(gfx::Device* device, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer);
  // Takes "QN_USE_RGBE_OUTPUT" off the sub-models that got it in this capture.
  void restorePatches();

  const std::vector<const scene::SubModel*>& getSubModels() const { return _subModels; }
  const std::vector<const scene::Pass*>& getPasses() const { return _passes; }
  const std::vector<gfx::Shader*>& getShaders() const { return _shaders; }
  const std::vector<scene::SubModel*>& getPatchedSubModels() const { return _rgbeSubModels; }
  RenderInstancedQueue* getInstancedQueue() const { return _instancedQueue.get(); }

 private:
  RenderPipeline* _pipeline{nullptr};
  std::vector<const scene::SubModel*> _subModels;
  std::vector<const scene::Pass*> _passes;
  std::vector<gfx::Shader*> _shaders;
  IntrusivePtr<RenderInstancedQueue> _instancedQueue;
  uint32_t _phaseID{0};
  uint32_t _phaseReflectMapID{0};
  std::vector<scene::SubModel*> _rgbeSubModels;
  std::vector<scene::IMacroPatch> _patches;
};

}  // namespace pipeline
}  // namespace qn
