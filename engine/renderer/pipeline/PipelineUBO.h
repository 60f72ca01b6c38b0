#pragma once
// qn::pipeline::PipelineUBO: the pipeline's uniform writer. For now the part the queues and cluster culling
// read: the byte offset of the current camera's block in the global set (0 for a frame's first camera,
// advanced between cameras) and the planar-shadow plane written into a shadow block image. The global,
// camera and shadow uploads extend this class.
#include <cstdint>

namespace qn {

namespace gfx {
class Device;
}  // namespace gfx

namespace scene {
class Shadows;
}  // namespace scene

namespace pipeline {

class RenderPipeline;

class PipelineUBO {
 public:
  void activate(gfx::Device* device, RenderPipeline* pipeline);
  void destroy() { _currentCameraUBOOffset = 0; }

  // "qn_planarNDInfo" of a shadow block image: the normalised plane normal and the negated plane distance.
  static void updatePlanarNormalAndDistance(const scene::Shadows* shadows, float* shadowBlock);

  uint32_t getCameraBlockOffset() const { return _currentCameraUBOOffset; }
  // The next camera's block follows the current one, each aligned to the device's offset alignment.
  void advanceCameraBlockOffset() { _currentCameraUBOOffset += _alignedCameraUBOSize; }
  void resetCameraBlockOffset() { _currentCameraUBOOffset = 0; }
  uint32_t getAlignedCameraBlockSize() const { return _alignedCameraUBOSize; }

 private:
  gfx::Device* _device{nullptr};
  RenderPipeline* _pipeline{nullptr};
  uint32_t _currentCameraUBOOffset{0};
  uint32_t _alignedCameraUBOSize{0};
};

}  // namespace pipeline
}  // namespace qn
