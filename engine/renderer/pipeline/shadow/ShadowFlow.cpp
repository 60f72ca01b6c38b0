/*
 * Renders the shadow maps of the main directional light and the shadowed spot lights, one
 * framebuffer per light. A light's framebuffer is created the first time it is drawn and rebuilt
 * in place when the shadow settings mark the map size as changed. The stages then run once per
 * cascade for the main light, or once for a fixed area or a spot light. When there is nothing to
 * cast or receive, the maps are only cleared. activate must run first, as it publishes the shader
 * macros and the cascade support that the level count depends on.
 */
#include "renderer/pipeline/shadow/ShadowFlow.h"

#include <algorithm>
#include <unordered_map>

#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "renderer/pipeline/shadow/ShadowStage.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/SpotLight.h"

namespace qn {
namespace pipeline {

namespace {

// The cache is a function-local static, so all flows share it; the key is the hash of the render
// pass description.
std::unordered_map<uint32_t, IntrusivePtr<gfx::RenderPass>>& renderPassCache() {
  static std::unordered_map<uint32_t, IntrusivePtr<gfx::RenderPass>> cache;
  return cache;
}

// The comparison is strict: a device with 98 vectors gets no cascades, one with 99 does.
constexpr uint32_t CSM_MIN_FRAGMENT_VECTORS = 98;

// The choice must agree with QN_SHADOWMAP_FORMAT, which activate derives from the same query: 0
// for R32F, 1 for RGBA8.
gfx::Format colorFormat(const gfx::Device* device) {
  return supportsR32FloatTexture(device) ? gfx::Format::R32F : gfx::Format::RGBA8;
}

}  // namespace

size_t ShadowFlow::cachedRenderPassCount() { return renderPassCache().size(); }

RenderFlowInfo& ShadowFlow::getInitializeInfo() {
  static RenderFlowInfo info{"ShadowFlow", 0, 0, {}};
  return info;
}

bool ShadowFlow::initialize(const RenderFlowInfo& info) {
  RenderFlow::initialize(info);
  // A list that already has stages is left alone, so a repeated call adds no duplicate.
  if (_stages.empty()) {
    IntrusivePtr<ShadowStage> stage(new ShadowStage());
    stage->initialize(ShadowStage::getInitializeInfo());
    _stages.emplace_back(stage);
  }
  return true;
}

void ShadowFlow::activate(RenderPipeline* pipeline) {
  RenderFlow::activate(pipeline);
  gfx::Device* device = pipeline->getDevice();
  const bool floatMaps = supportsR32FloatTexture(device);
  const bool cascaded = device->getCapabilities().maxFragmentUniformVectors > CSM_MIN_FRAGMENT_VECTORS;
  MacroRecord& macros = pipeline->getMacros();
  macros["QN_SHADOWMAP_FORMAT"] = floatMaps ? 0 : 1;
  macros["QN_SHADOWMAP_USE_LINEAR_DEPTH"] = 0;
  macros["QN_SUPPORT_CASCADED_SHADOW_MAP"] = cascaded;
  macros["QN_SHADOW_TYPE"] = 0;
  macros["QN_DIR_SHADOW_PCF_TYPE"] = 0;
  macros["QN_DIR_LIGHT_SHADOW_TYPE"] = 0;
  macros["QN_CASCADED_LAYERS_TRANSITION"] = 0;
  pipeline->getPipelineSceneData()->setCSMSupported(cascaded);
  // Called last, so that the pipeline reacts to the macros and the support flag set above.
  pipeline->onGlobalPipelineStateChanged();
}

void ShadowFlow::renderStages(scene::Camera* camera, gfx::DescriptorSet* ds, const scene::Light* light,
                              uint32_t level) {
  // at() throws for a light without a framebuffer, so initShadowFrameBuffer must have run for it.
  auto* framebuffer = _pipeline->getPipelineSceneData()->getShadowFramebufferMap().at(light).get();
  for (auto& stage : _stages) {
    auto* shadowStage = static_cast<ShadowStage*>(stage.get());
    shadowStage->setUsage(ds, light, framebuffer);
    // The stage holds only one target and one level at a time, so both are set again before each
    // render.
    shadowStage->setLevel(level);
    shadowStage->render(camera);
  }
}

void ShadowFlow::render(scene::Camera* camera) {
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  scene::Shadows* shadows = sceneData->getShadows();
  if (shadows == nullptr || !shadows->enabled || shadows->type != 1) return;
  // Rebuilt before the early exit below, because clearShadowMap also walks this list.
  _validLights.clear();
  for (const scene::Light* light : sceneData->getValidPunctualLights()) {
    if (light->getType() == scene::LightType::SPOT && static_cast<const scene::SpotLight*>(light)->isShadowEnabled()) {
      _validLights.push_back(light);
    }
  }
  const CSMLayers* layers = sceneData->getCSMLayers();
  // This path returns without resetting shadowMapDirty, so a pending resize still happens on the
  // next full render.
  if (layers->getCastShadowObjects().empty() && sceneData->getRenderObjects().empty()) {
    clearShadowMap(camera);
    return;
  }
  GlobalDSManager* dsManager = _pipeline->getGlobalDSManager();
  if (shadows->shadowMapDirty) {
    // The global set lets go of the old maps before the resize replaces them.
    dsManager->bindTexture(SHADOWMAP.BINDING, nullptr);
    dsManager->bindTexture(SPOTSHADOWMAP.BINDING, nullptr);
  }
  const scene::RenderScene* scene = camera->getScene();
  const scene::DirectionalLight* mainLight = scene ? scene->getMainLight() : nullptr;
  const auto& framebuffers = sceneData->getShadowFramebufferMap();
  if (mainLight != nullptr) {
    gfx::DescriptorSet* ds = _pipeline->getDescriptorSet();
    // A new framebuffer already has the current size, so only an existing one needs the resize.
    if (framebuffers.count(mainLight) == 0) {
      initShadowFrameBuffer(mainLight);
    } else if (shadows->shadowMapDirty) {
      resizeShadowMap(mainLight, ds);
    }
    if (mainLight->isShadowFixedArea()) {
      // A fixed area has one light camera whatever the cascade level, so one run is enough.
      renderStages(camera, ds, mainLight, 0);
    } else {
      // Never more levels than the four-entry layer table holds.
      const int32_t levels = csmLevelCount(sceneData, mainLight);
      // The cascades share the light's one framebuffer; the level tells the stage which of them to
      // draw.
      for (int32_t level = 0; level < levels; ++level) renderStages(camera, ds, mainLight, static_cast<uint32_t>(level));
    }
  }
  for (const scene::Light* light : _validLights) {
    // Each spot light has its own descriptor set, while the main light uses the pipeline's set.
    gfx::DescriptorSet* ds = dsManager->getOrCreateDescriptorSet(light);
    if (framebuffers.count(light) == 0) {
      initShadowFrameBuffer(light);
    } else if (shadows->shadowMapDirty) {
      resizeShadowMap(light, ds);
    }
    renderStages(camera, ds, light, 0);
  }
  // Reset only after the last light, because each light tests the flag. Later calls for other
  // cameras then skip the resize.
  shadows->shadowMapDirty = false;
}

// Needs _validLights filled by render. The main light goes through the normal stage render, while
// spot lights use the stage's clear call.
void ShadowFlow::clearShadowMap(scene::Camera* camera) {
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const scene::RenderScene* scene = camera->getScene();
  const scene::DirectionalLight* mainLight = scene ? scene->getMainLight() : nullptr;
  const auto& framebuffers = sceneData->getShadowFramebufferMap();
  if (mainLight != nullptr) {
    if (framebuffers.count(mainLight) == 0) initShadowFrameBuffer(mainLight);
    // With nothing gathered, the stage's render pass only clears.
    renderStages(camera, _pipeline->getDescriptorSet(), mainLight, 0);
  }
  for (const scene::Light* light : _validLights) {
    if (framebuffers.count(light) == 0) initShadowFrameBuffer(light);
    gfx::Framebuffer* framebuffer = framebuffers.at(light).get();
    for (auto& stage : _stages) {
      auto* shadowStage = static_cast<ShadowStage*>(stage.get());
      shadowStage->setUsage(_pipeline->getGlobalDSManager()->getOrCreateDescriptorSet(light), light, framebuffer);
      shadowStage->setLevel(0);
      shadowStage->clearFramebuffer(camera);
    }
  }
}

gfx::Texture* ShadowFlow::createColorTexture() const {
  gfx::Device* device = _pipeline->getDevice();
  const scene::Shadows* shadows = _pipeline->getPipelineSceneData()->getShadows();
  gfx::TextureInfo info;
  info.type = gfx::TextureType::TEX2D;
  info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
  info.format = colorFormat(device);
  // The size is stored as floats, and the cast drops any fraction.
  info.width = static_cast<uint32_t>(shadows->size.x);
  info.height = static_cast<uint32_t>(shadows->size.y);
  return device->createTexture(info);
}

gfx::Texture* ShadowFlow::createDepthTexture(bool sampled) const {
  gfx::Device* device = _pipeline->getDevice();
  const scene::Shadows* shadows = _pipeline->getPipelineSceneData()->getShadows();
  gfx::TextureInfo info;
  info.type = gfx::TextureType::TEX2D;
  info.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
  // Sampled usage is asked for at creation; resizeShadowMap creates its depth texture without it.
  if (sampled) info.usage |= gfx::TextureUsageBit::SAMPLED;
  info.format = gfx::Format::DEPTH;
  info.width = static_cast<uint32_t>(shadows->size.x);
  info.height = static_cast<uint32_t>(shadows->size.y);
  return device->createTexture(info);
}

void ShadowFlow::initShadowFrameBuffer(const scene::Light* light) {
  gfx::Device* device = _pipeline->getDevice();
  gfx::RenderPassInfo info;
  gfx::ColorAttachment color;
  color.format = colorFormat(device);
  color.loadOp = gfx::LoadOp::CLEAR;
  // The colour map is sampled after the pass and must be stored; depth serves only the test within
  // the pass and is discarded.
  color.storeOp = gfx::StoreOp::STORE;
  // Fragment shaders read the map both before and after this pass, so both sides of the barrier
  // name a texture read.
  color.barrier = device->getGeneralBarrier({gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE,
                                             gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE, gfx::BarrierType::FULL});
  info.colorAttachments.push_back(color);
  gfx::DepthStencilAttachment depth;
  depth.format = gfx::Format::DEPTH;
  depth.depthLoadOp = gfx::LoadOp::CLEAR;
  depth.depthStoreOp = gfx::StoreOp::DISCARD;
  depth.stencilLoadOp = gfx::LoadOp::CLEAR;
  depth.stencilStoreOp = gfx::StoreOp::DISCARD;
  depth.barrier = device->getGeneralBarrier({gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE,
                                             gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE,
                                             gfx::BarrierType::FULL});
  info.depthStencilAttachment = depth;
  // The description depends only on the device, not on the light, so lights on one device find the
  // same cached pass.
  const uint32_t hash = gfx::RenderPass::computeHash(info);
  auto& cache = renderPassCache();
  auto it = cache.find(hash);
  if (it == cache.end()) it = cache.emplace(hash, IntrusivePtr<gfx::RenderPass>(device->createRenderPass(info))).first;
  // Kept as a member because resizeShadowMap builds its framebuffers with the same pass.
  _renderPass = it->second;

  gfx::Texture* colorTex = createColorTexture();
  gfx::Texture* depthTex = createDepthTexture(true);
  // The list holds a counted reference to each map's textures until a resize swaps them or destroy
  // clears the list.
  _usedTextures.emplace_back(colorTex);
  _usedTextures.emplace_back(depthTex);
  gfx::FramebufferInfo fbInfo;
  fbInfo.renderPass = _renderPass.get();
  if (colorTex) fbInfo.colorTextures.push_back(colorTex);
  fbInfo.depthStencilTexture = depthTex;
  _pipeline->getPipelineSceneData()->setShadowFramebuffer(light, device->createFramebuffer(fbInfo));
}

// Erasing the entry drops the flow's reference to the old texture, so a caller that still needs it
// must hold its own. If the old texture is not in the list, the new one is simply added.
void ShadowFlow::replaceUsedTexture(gfx::Texture* old, gfx::Texture* fresh) {
  auto it = std::find_if(_usedTextures.begin(), _usedTextures.end(),
                         [old](const IntrusivePtr<gfx::Texture>& t) { return t.get() == old; });
  if (it != _usedTextures.end()) _usedTextures.erase(it);
  _usedTextures.emplace_back(fresh);
}

// Swaps a light's textures for ones of the current size. The new colour map goes into the
// descriptor set first, then the framebuffer is destroyed and set up again. The light must already
// have a framebuffer, as at() throws otherwise.
void ShadowFlow::resizeShadowMap(const scene::Light* light, gfx::DescriptorSet* ds) {
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  gfx::Framebuffer* framebuffer = sceneData->getShadowFramebufferMap().at(light).get();
  // Keeps the old textures alive until the framebuffer lets go of them.
  IntrusivePtr<gfx::Texture> oldColor(framebuffer->getColorTextures().empty() ? nullptr
                                                                              : framebuffer->getColorTextures()[0]);
  IntrusivePtr<gfx::Texture> oldDepth(framebuffer->getDepthStencilTexture());
  gfx::Texture* colorTex = createColorTexture();
  replaceUsedTexture(oldColor.get(), colorTex);
  if (ds != nullptr) {
    // The two light types use different binding slots; any other type binds nothing.
    if (light->getType() == scene::LightType::DIRECTIONAL) {
      ds->bindTexture(SHADOWMAP.BINDING, colorTex);
    } else if (light->getType() == scene::LightType::SPOT) {
      ds->bindTexture(SPOTSHADOWMAP.BINDING, colorTex);
    }
    ds->update();
  }
  gfx::Texture* depthTex = createDepthTexture(false);
  replaceUsedTexture(oldDepth.get(), depthTex);
  // The same framebuffer object is initialized again, so the entry in the scene data's map stays
  // valid.
  framebuffer->destroy();
  gfx::FramebufferInfo fbInfo;
  fbInfo.renderPass = _renderPass.get();
  if (colorTex) fbInfo.colorTextures.push_back(colorTex);
  fbInfo.depthStencilTexture = depthTex;
  framebuffer->initialize(fbInfo);
}

void ShadowFlow::destroy() {
  // The global bindings are removed before the textures are released, so the set does not keep
  // pointing at them.
  if (_pipeline != nullptr && _pipeline->getGlobalDSManager() != nullptr) {
    _pipeline->getGlobalDSManager()->bindTexture(SHADOWMAP.BINDING, nullptr);
    _pipeline->getGlobalDSManager()->bindTexture(SPOTSHADOWMAP.BINDING, nullptr);
  }
  _renderPass = nullptr;
  // This empties the cache for all flows, but a flow that holds a render pass keeps it alive
  // through its own reference.
  renderPassCache().clear();
  _usedTextures.clear();
  _validLights.clear();
  // The base class goes last, since the steps above still use _pipeline.
  RenderFlow::destroy();
}

}  // namespace pipeline
}  // namespace qn
