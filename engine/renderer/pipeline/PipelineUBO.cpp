#include "renderer/pipeline/PipelineUBO.h"

#include <algorithm>
#include <cmath>

#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "scene/Shadow.h"

namespace qn {
namespace pipeline {

void PipelineUBO::activate(gfx::Device* device, RenderPipeline* pipeline) {
  _device = device;
  _pipeline = pipeline;
  const uint32_t alignment = device ? std::max(1U, device->getCapabilities().uboOffsetAlignment) : 1U;
  _alignedCameraUBOSize = (UBOCamera::SIZE + alignment - 1) / alignment * alignment;
  _currentCameraUBOOffset = 0;
}

void PipelineUBO::updatePlanarNormalAndDistance(const scene::Shadows* shadows, float* shadowBlock) {
  if (!shadows || !shadowBlock) return;
  const Vec3& n = shadows->normal;
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const float inv = length > 0.F ? 1.F / length : 0.F;
  float* out = shadowBlock + UBOShadow::PLANAR_NORMAL_DISTANCE_INFO_OFFSET;
  out[0] = n.x * inv;
  out[1] = n.y * inv;
  out[2] = n.z * inv;
  out[3] = -shadows->distance;
}

}  // namespace pipeline
}  // namespace qn
