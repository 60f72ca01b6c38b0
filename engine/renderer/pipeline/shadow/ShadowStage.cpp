/*
 * Records the shadow pass of one light into the framebuffer handed over through setUsage, or
 * merely clears that framebuffer. A caller supplies descriptor set, light and framebuffer, picks a
 * cascade level, then calls render, which uploads the light's shadow block, gathers casters,
 * chooses the render area and draws into the pipeline's first command buffer. The stage has to be
 * activated before it can draw, because the caster queue is created there. render and
 * clearFramebuffer share one flag, so a clear is recorded once and not repeated until something
 * has been drawn again.
 */
#include "renderer/pipeline/shadow/ShadowStage.h"

#include <cmath>

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/shadow/ShadowCasterQueue.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Shadow.h"
#include "scene/SpotLight.h"

namespace qn {
namespace pipeline {

ShadowStage::ShadowStage() = default;

// Defined here because the header only forward-declares ShadowCasterQueue, and unique_ptr needs
// the complete type to delete it.
ShadowStage::~ShadowStage() = default;

RenderStageInfo& ShadowStage::getInitializeInfo() {
  // Built on the first call and shared afterwards; the reference is mutable, so a change made
  // through it reaches later callers.
  static RenderStageInfo info{"ShadowStage", 10, 0, {}};
  return info;
}

bool ShadowStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  _renderQueueDescriptors.emplace_back(new RenderQueueDesc(true, 1, {"default"}));
  return true;
}

void ShadowStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  _casterQueue = std::make_unique<ShadowCasterQueue>(pipeline);
  _isShadowMapCleared = false;
}

void ShadowStage::destroy() {
  // These three are borrowed raw pointers, so they are dropped without releasing anything.
  _globalDescriptorSet = nullptr;
  _light = nullptr;
  _framebuffer = nullptr;
  // The check covers a stage that was never activated and so has no queue.
  if (_casterQueue) _casterQueue->destroy();
  _casterQueue.reset();
  RenderStage::destroy();
}

void ShadowStage::render(scene::Camera* camera) {
  // Script can store any of these as null; the pass needs all of them.
  if (_light == nullptr || _framebuffer == nullptr || _globalDescriptorSet == nullptr || _casterQueue == nullptr) {
    return;
  }
  const scene::LightType type = _light->getType();
  // A light with shadows off leaves before any upload or pass, so the map keeps its content and
  // the cleared flag its value.
  if (type == scene::LightType::SPOT && !static_cast<const scene::SpotLight*>(_light)->isShadowEnabled()) return;
  if (type == scene::LightType::DIRECTIONAL &&
      !static_cast<const scene::DirectionalLight*>(_light)->isShadowEnabled()) {
    return;
  }
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const scene::Shadows* shadows = sceneData->getShadows();
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  // Both the uploaded block and the gathered casters depend on _level, so setLevel has to precede
  // render for each cascade.
  _pipeline->getPipelineUBO()->uploadLightShadowBlock(_globalDescriptorSet, _light, _level);
  _casterQueue->gatherCasters(camera, _light, cmdBuffer, _level);

  const Vec2& size = shadows->size;
  if (type == scene::LightType::DIRECTIONAL) {
    const auto* dir = static_cast<const scene::DirectionalLight*>(_light);
    // A fixed shadow area, a single cascade or missing cascade support each give the light the
    // whole map instead of a tile.
    if (!dir->isShadowFixedArea() && dir->getCSMLevel() != 1 && sceneData->getCSMSupported()) {
      // A 2 x 2 atlas; the row of a level depends on which way screen-space y points.
      const float row = std::floor(static_cast<float>(_level) / 2.F);
      // With a 2048 x 2048 map, level 3 has column 1 and row 1, so x is 1024; y is 0 when the sign
      // is positive and 1024 otherwise.
      const float r = _device->getCapabilities().screenSpaceSignY > 0.F ? 1.F - row : row;
      _renderArea.x = static_cast<int32_t>(size.x * 0.5F * static_cast<float>(_level & 1U));
      _renderArea.y = static_cast<int32_t>(size.y * 0.5F * r);
      _renderArea.width = static_cast<uint32_t>(0.5F * size.x);
      _renderArea.height = static_cast<uint32_t>(0.5F * size.y);
    } else {
      _renderArea = {0, 0, static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y)};
    }
  } else if (type == scene::LightType::SPOT) {
    _renderArea = {0, 0, static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y)};
  }

  _clearColors[0] = {1.F, 1.F, 1.F, 1.F};
  gfx::RenderPass* renderPass = _framebuffer->getRenderPass();
  cmdBuffer->beginRenderPass(renderPass, _framebuffer, _renderArea, _clearColors.data(), camera->getClearDepth(),
                             camera->getClearStencil());
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();
  cmdBuffer->bindDescriptorSet(globalSet, _globalDescriptorSet, 1, &offset);
  _casterQueue->recordDrawCommands(_device, renderPass, cmdBuffer);
  cmdBuffer->endRenderPass();
  _isShadowMapCleared = false;
}

void ShadowStage::clearFramebuffer(const scene::Camera* camera) {
  if (_light == nullptr || _framebuffer == nullptr || _isShadowMapCleared) return;
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const Vec2& size = sceneData->getShadows()->size;
  const auto& vp = camera->getViewport();
  const float scale = sceneData->getShadingScale();
  _renderArea.x = static_cast<int32_t>(vp.x * size.x);
  _renderArea.y = static_cast<int32_t>(vp.y * size.y);
  _renderArea.width = static_cast<uint32_t>(size.x * vp.width * scale);
  _renderArea.height = static_cast<uint32_t>(size.y * vp.height * scale);
  _clearColors[0] = {1.F, 1.F, 1.F, 1.F};
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  // Nothing is recorded between begin and end: the clear is the pass's only work, so no casters or
  // descriptor set are needed.
  cmdBuffer->beginRenderPass(_framebuffer->getRenderPass(), _framebuffer, _renderArea, _clearColors.data(),
                             camera->getClearDepth(), camera->getClearStencil());
  cmdBuffer->endRenderPass();
  _isShadowMapCleared = true;
}

}  // namespace pipeline
}  // namespace qn
