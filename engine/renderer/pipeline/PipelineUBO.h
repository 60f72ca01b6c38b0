#pragma once
// qn::pipeline::PipelineUBO: the pipeline's uniform writer. It fills the four global blocks ("QNGlobal",
// "QNCamera", "QNShadow", "QNCSM") from the root, the camera, its render scene and the pipeline scene data,
// and uploads them into buffers bound to the pipeline's global descriptor set. All cameras of a frame share
// one camera buffer and one 592-byte view at binding 1, selected per camera by a dynamic offset
// (getCameraBlockOffset, advanced between cameras). The host images live inside the object.
#include <array>
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

namespace gfx {
class Buffer;
class DescriptorSet;
class Device;
}  // namespace gfx

namespace scene {
class Camera;
class Light;
class RenderScene;
class Shadows;
}  // namespace scene

namespace pipeline {

class GlobalDSManager;
class RenderPipeline;

class PipelineUBO {
 public:
  PipelineUBO();
  ~PipelineUBO();
  PipelineUBO(const PipelineUBO&) = delete;
  PipelineUBO& operator=(const PipelineUBO&) = delete;

  // Creates the buffers of the four blocks and binds them to the pipeline's global set.
  void activate(gfx::Device* device, RenderPipeline* pipeline);
  // Releases every buffer the writer made; the host images stay.
  void destroy();

  void uploadGlobalBlock(const scene::Camera* camera);
  void uploadCameraBlock(const scene::Camera* camera);
  void uploadCameraBlock(const scene::Camera* camera, const scene::RenderScene* scene);
  // One block per camera at consecutive aligned offsets, uploaded at once; the buffer only grows.
  void uploadCameraBlocks(GlobalDSManager* manager, const std::vector<const scene::Camera*>& cameras);
  void uploadShadowBlocks(const scene::Camera* camera);
  void uploadLightShadowBlock(gfx::DescriptorSet* set, const scene::Light* light, uint32_t level);

  uint32_t getCameraBlockOffset() const { return _currentCameraUBOOffset; }
  // The next camera's block follows the current one, each aligned to the device's offset alignment.
  void advanceCameraBlockOffset() { _currentCameraUBOOffset += _alignedCameraUBOSize; }
  void resetCameraBlockOffset() { _currentCameraUBOOffset = 0; }
  uint32_t getAlignedCameraBlockSize() const { return _alignedCameraUBOSize; }
  bool isShadowUBOUpdated() const { return _shadowUBOUpdated; }

  gfx::Buffer* getCameraBuffer() const { return _cameraBuffer; }
  gfx::Buffer* getCameraBufferView() const { return _cameraBufferView; }
  const std::array<float, 20>& getGlobalUBO() const { return _globalUBO; }
  const std::array<float, 64>& getShadowUBO() const { return _shadowUBO; }
  const std::array<float, 164>& getCSMUBO() const { return _csmUBO; }
  const std::vector<float>& getCameraUBOs() const { return _cameraUBOs; }
  size_t getBufferCount() const { return _ubos.size(); }

  // Fillers, also used by the queues and stages.
  static void fillGlobalBlock(const scene::Camera* camera, float* out);
  static void fillCameraBlock(const RenderPipeline* pipeline, float* out, const scene::Camera* camera,
                              const scene::RenderScene* scene);
  static void fillShadowBlocks(const RenderPipeline* pipeline, float* shadowOut, float* csmOut,
                               const scene::Camera* camera);
  // "qn_planarNDInfo": the normalised plane normal (zero stays zero) and the negated plane distance.
  static void fillPlanarShadowPlane(const scene::Shadows* shadows, float* shadowOut);
  static void updatePlanarNormalAndDistance(const scene::Shadows* shadows, float* shadowBlock) {
    fillPlanarShadowPlane(shadows, shadowBlock);
  }
  static void fillLightShadowBlock(const RenderPipeline* pipeline, float* shadowOut, const scene::Light* light,
                                   uint32_t level);

  // Bit 0: clip-space y sign is +1; bit 1: screen-space y sign is +1 (set by activate).
  static uint8_t getSignYFlags() { return signYFlags; }
  // 592 rounded up to the alignment; an alignment of 0 counts as 1.
  static uint32_t alignedCameraBlockSize(uint32_t alignment);

 private:
  gfx::Buffer* createBuffer(uint32_t size, bool hostVisible);

  static uint8_t signYFlags;

  RenderPipeline* _pipeline{nullptr};
  gfx::Device* _device{nullptr};
  gfx::Buffer* _cameraBuffer{nullptr};
  gfx::Buffer* _cameraBufferView{nullptr};
  uint32_t _currentCameraUBOOffset{0};
  uint32_t _alignedCameraUBOSize{0};
  bool _shadowUBOUpdated{false};
  std::array<float, 20> _globalUBO{};
  std::array<float, 64> _shadowUBO{};
  std::array<float, 164> _csmUBO{};
  std::vector<IntrusivePtr<gfx::Buffer>> _ubos;
  std::vector<float> _cameraUBOs;
};

}  // namespace pipeline
}  // namespace qn
