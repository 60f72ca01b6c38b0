#include "renderer/pipeline/RenderPipeline.h"

#include "base/Log.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Model.h"

namespace qn {
namespace pipeline {

RenderPipeline::RenderPipeline() : _device(gfx::Device::getInstance()), _pipelineSceneData(new PipelineSceneData()) {}

RenderPipeline::~RenderPipeline() = default;

bool RenderPipeline::activate(gfx::Swapchain* swapchain) {
  if (_device == nullptr) _device = gfx::Device::getInstance();
  if (_device == nullptr) {
    QN_LOG_ERROR("RenderPipeline: no graphics device to render with");
    return false;
  }
  if (swapchain == nullptr) {
    QN_LOG_ERROR("RenderPipeline: no swapchain to present to");
    return false;
  }
  _swapchain = swapchain;
  _commandBuffers.assign(1, _device->getCommandBuffer());
  return true;
}

bool RenderPipeline::destroy() {
  _commandBuffers.clear();
  _swapchain = nullptr;
  _profiler = nullptr;
  return true;
}

void RenderPipeline::setProfiler(scene::Model* profiler) { _profiler = profiler; }

float RenderPipeline::getShadingScale() const { return _pipelineSceneData->getShadingScale(); }

void RenderPipeline::setShadingScale(float scale) { _pipelineSceneData->setShadingScale(scale); }

}  // namespace pipeline
}  // namespace qn
