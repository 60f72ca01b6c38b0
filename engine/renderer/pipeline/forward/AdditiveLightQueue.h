#pragma once
// qn::pipeline::AdditiveLightQueue: forward additive lighting. Every sphere, spot, point and ranged
// directional light that survived the camera's light culling and reaches a model draws the model's
// "forward-add" pass once more, the light's data selected by a dynamic uniform-buffer offset into one buffer
// holding every light. Instanced sub-models go through one instanced queue per light.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/pipeline/Define.h"

namespace qn {

namespace gfx {
class Buffer;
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

struct AdditiveLightPass {
  const scene::SubModel* subModel{nullptr};
  const scene::Pass* pass{nullptr};
  gfx::Shader* shader{nullptr};
  std::vector<uint32_t> dynamicOffsets;
  std::vector<const scene::Light*> lights;
};

class AdditiveLightQueue final {
 public:
  static constexpr uint32_t INITIAL_CAPACITY = 16;
  static constexpr float INTENSITY_SCALE = 10000.F;

  explicit AdditiveLightQueue(RenderPipeline* pipeline);
  ~AdditiveLightQueue();
  AdditiveLightQueue(const AdditiveLightQueue&) = delete;
  AdditiveLightQueue& operator=(const AdditiveLightQueue&) = delete;

  void gather(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer);
  void record(gfx::Device* device, scene::Camera* camera, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer);

  // Writes one light's twenty floats of the "QNForwardLight" block.
  static void writeLightData(float* out, const scene::Light* light, bool hdr, float exposure, bool spotShadows);

  uint32_t getStride() const { return _lightBufferStride; }
  uint32_t getElementCount() const { return _lightBufferElementCount; }
  uint32_t getCapacity() const { return _lightBufferCount; }
  gfx::Buffer* getLightBuffer() const { return _lightBuffer.get(); }
  gfx::Buffer* getFirstLightBufferView() const { return _firstLightBufferView.get(); }
  const std::vector<float>& getLightData() const { return _lightBufferData; }
  const std::vector<AdditiveLightPass>& getLightPasses() const { return _lightPasses; }
  const std::vector<IntrusivePtr<RenderInstancedQueue>>& getInstancedQueues() const { return _instancedQueues; }
  const std::vector<const scene::Light*>& getValidPunctualLights() const { return _validPunctualLights; }

 private:
  void clear();
  bool cullSphereLight(const scene::Light* light, const scene::Model* model) const;
  bool cullSpotLight(const scene::Light* light, const scene::Model* model) const;
  bool cullRangedDirLight(const scene::Light* light, const scene::Model* model) const;
  bool isAffected(const scene::Light* light, const scene::Model* model) const;
  void addRenderQueue(scene::SubModel* subModel, const scene::Model* model, scene::Pass* pass, uint32_t passIndex);
  void updateUBOs(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer);
  void updateLightDescriptorSet(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer);

  uint32_t _lightBufferStride{0};
  uint32_t _lightBufferElementCount{0};
  uint32_t _lightBufferCount{INITIAL_CAPACITY};
  uint32_t _phaseID{0};
  RenderPipeline* _pipeline{nullptr};
  IntrusivePtr<gfx::Buffer> _lightBuffer;
  IntrusivePtr<gfx::Buffer> _firstLightBufferView;
  AdditiveLightPass _instancedLightPass;
  std::vector<uint32_t> _dynamicOffsets;
  std::vector<uint32_t> _lightIndices;
  std::vector<float> _lightBufferData;
  float _shadowUBO[UBOShadow::COUNT]{};
  std::vector<const scene::Light*> _validPunctualLights;
  std::vector<IntrusivePtr<RenderInstancedQueue>> _instancedQueues;
  std::vector<AdditiveLightPass> _lightPasses;
  std::vector<uint32_t> _passIndices;
};

}  // namespace pipeline
}  // namespace qn
