/*
 * Records one render pass that draws a reflection probe's view into the framebuffer given by
 * setUsage. The batched queue gathers with the main camera, then the probe camera's uniforms are
 * uploaded and the queue is recorded inside the pass. The pipeline's single camera block is
 * shared, so it is switched to the probe for the pass and switched back at the end. activate must
 * run before anything can be drawn, as it creates the queue.
 */
#include "renderer/pipeline/reflection-probe/ReflectionProbeStage.h"

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/forward/ReflectionProbeBatchedQueue.h"
#include "scene/Camera.h"
#include "scene/ReflectionProbe.h"

namespace qn {
namespace pipeline {

ReflectionProbeStage::ReflectionProbeStage() = default;

ReflectionProbeStage::~ReflectionProbeStage() = default;

RenderStageInfo& ReflectionProbeStage::getInitializeInfo() {
  static RenderStageInfo info{"ReflectionStage", 10, 0, {}};
  return info;
}

bool ReflectionProbeStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  _renderQueueDescriptors.emplace_back(new RenderQueueDesc(true, 1, {"default"}));
  return true;
}

void ReflectionProbeStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  _probeQueue = std::make_unique<ReflectionProbeBatchedQueue>(pipeline);
}

void ReflectionProbeStage::destroy() {
  _framebuffer = nullptr;
  _probeQueue.reset();
  RenderStage::destroy();
}

void ReflectionProbeStage::render(scene::Camera* camera) {
  // These exits come before the uniform upload, so leaving here keeps the main camera's block in
  // place.
  if (_probe == nullptr || _framebuffer == nullptr || _probeQueue == nullptr) return;
  scene::Camera* probeCamera = _probe->getCamera();
  // A probe without its capture camera has no view to render.
  if (probeCamera == nullptr) return;
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  PipelineUBO* ubo = _pipeline->getPipelineUBO();
  _probeQueue->gather(camera, cmdBuffer, _probe);
  ubo->uploadCameraBlock(probeCamera, camera->getScene());
  const Vec2 area = _probe->renderArea();
  // The cast drops fractions: an area 255.9 wide gives 255 pixels.
  _renderArea = {0, 0, static_cast<uint32_t>(area.x), static_cast<uint32_t>(area.y)};
  // Without the colour flag the entry keeps whatever an earlier render stored in it.
  if ((probeCamera->getClearFlag() & CLEAR_COLOR_BIT) != 0) _clearColors[0] = probeCamera->getClearColor();
  gfx::RenderPass* renderPass = _framebuffer->getRenderPass();
  cmdBuffer->beginRenderPass(renderPass, _framebuffer, _renderArea, _clearColors.data(), probeCamera->getClearDepth(),
                             probeCamera->getClearStencil());
  const uint32_t offset = ubo->getCameraBlockOffset();
  cmdBuffer->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet(), 1, &offset);
  _probeQueue->record(_device, renderPass, cmdBuffer);
  cmdBuffer->endRenderPass();
  ubo->uploadCameraBlock(camera);
}

}  // namespace pipeline
}  // namespace qn
