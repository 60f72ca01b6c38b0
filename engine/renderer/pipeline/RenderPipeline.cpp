#include "renderer/pipeline/RenderPipeline.h"

#include "base/Log.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "scene/Model.h"

namespace qn {
namespace pipeline {

RenderPipeline::RenderPipeline()
: _device(gfx::Device::getInstance()),
  _globalDSManager(new GlobalDSManager()),
  _pipelineSceneData(new PipelineSceneData()),
  _frameGraph(new framegraph::FrameGraph()),
  _pipelineUBO(new PipelineUBO()) {}

RenderPipeline::~RenderPipeline() { delete _globalDSManager; }

uint32_t RenderPipeline::renderedFrames = 0;

void RenderPipeline::onFrameRendered() {
  ++renderedFrames;
  if (renderedFrames % GARBAGE_COLLECTION_FRAMES == 0) framegraph::FrameGraph::collectGarbage(GARBAGE_COLLECTION_FRAMES);
}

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
  // The global descriptor set (set 0) and its layout come from the pipeline's manager.
  _globalDSManager->activate(_device);
  _descriptorSetLayout = _globalDSManager->getDescriptorSetLayout();
  _descriptorSet = _globalDSManager->getGlobalDescriptorSet();
  _pipelineSceneData->activate(_device);
  _pipelineUBO->activate(_device, this);
  return true;
}

bool RenderPipeline::destroy() {
  _descriptorSetLayout = nullptr;
  _descriptorSet = nullptr;
  _globalDSManager->destroy();
  _pipelineSceneData->destroy();
  PipelineStateManager::destroyAll();
  _pipelineUBO->destroy();
  _frameGraph->reset();
  framegraph::FrameGraph::collectGarbage(0);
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
