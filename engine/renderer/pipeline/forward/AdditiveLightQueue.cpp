/*
 * Builds and replays the extra draws that add punctual lights to opaque geometry. gather takes the
 * scene's list of valid lights, writes their data to one uniform buffer and their shadow data to
 * per-light descriptor sets, then pairs sub-models with the lights that reach them; record turns
 * the resulting lists into draw calls. A light's index k in that list ties the parts together: it
 * gives the slot in the light buffer, the dynamic offset k * stride and the instanced queue. The
 * lists hold raw pointers to lights, passes and sub-models, so these must stay alive from gather
 * to record.
 */
#include "renderer/pipeline/forward/AdditiveLightQueue.h"

#include <algorithm>
#include <cstring>

#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "math/Mat4.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace {

using scene::LightType;

// Only the first blend target decides, and a pass with no targets counts as opaque.
bool isTransparent(const scene::Pass* pass) {
  const auto& targets = pass->getBlendState().targets;
  return !targets.empty() && targets[0].blend != 0;
}

// Works on a copy, so the light keeps its own colour. With colour temperature on, (1, 0.5, 1)
// tinted by (1, 0.8, 0.6) gives (1, 0.4, 0.6).
Vec3 lightColor(const scene::Light* light) {
  Vec3 c = light->getColor();
  if (light->isUseColorTemperature()) {
    const Vec3& t = light->getColorTemperatureRGB();
    c = Vec3(c.x * t.x, c.y * t.y, c.z * t.z);
  }
  return c;
}

// Carries a unit cube, half extents 0.5, through the node's world matrix, so an unrotated node
// scaled by (4, 2, 6) gives half extents (2, 1, 3). A light without a node gets the unit cube at
// the origin.
geometry::AABB rangedDirBox(const scene::Light* light) {
  geometry::AABB box(0.F, 0.F, 0.F, 0.5F, 0.5F, 0.5F);
  geometry::AABB out;
  if (Node* node = light->getNode()) {
    node->updateWorldTransform();
    box.transform(node->getWorldMatrix(), &out);
    return out;
  }
  return box;
}

}  // namespace

// A null pipeline falls back to the global device instance; with no device at all the CPU array is
// still sized and both buffers stay null.
AdditiveLightQueue::AdditiveLightQueue(RenderPipeline* pipeline) : _pipeline(pipeline) {
  gfx::Device* device = pipeline ? pipeline->getDevice() : gfx::Device::getInstance();
  // A zero alignment would divide by zero: treat it as no alignment.
  const uint32_t alignment = device ? std::max(1U, device->getCapabilities().uboOffsetAlignment) : 1U;
  // Dynamic offsets must be multiples of the device's alignment, so the slot size is rounded up to
  // one. An 80-byte block at alignment 256 gives (80 + 255) / 256 = 1 and so a stride of 256
  // bytes, or 64 floats; at alignment 1 it stays 80.
  _lightBufferStride = ((UBOForwardLight::SIZE + alignment - 1) / alignment) * alignment;
  _lightBufferElementCount = _lightBufferStride / sizeof(float);
  if (device) {
    _lightBuffer = device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
        gfx::MemoryUsageBit::HOST | gfx::MemoryUsageBit::DEVICE, _lightBufferStride * _lightBufferCount,
        _lightBufferStride, gfx::BufferFlagBit::NONE});
    // The view spans a single block at offset 0; the dynamic offset given at draw time shifts it
    // to the wanted light.
    _firstLightBufferView = device->createBuffer(gfx::BufferViewInfo{_lightBuffer.get(), 0, UBOForwardLight::SIZE});
  }
  _lightBufferData.resize(static_cast<size_t>(_lightBufferElementCount) * _lightBufferCount);
  _dynamicOffsets.resize(1, 0);
  _phaseID = getPhaseID("forward-add");
}

AdditiveLightQueue::~AdditiveLightQueue() { clear(); }

// Drops the draw lists only; the light buffer and its CPU copy keep their grown capacity for the
// next gather.
void AdditiveLightQueue::clear() {
  for (auto& q : _instancedQueues) q->clear();
  _instancedQueues.clear();
  _lightPasses.clear();
  _instancedLightPass.dynamicOffsets.clear();
  _instancedLightPass.lights.clear();
}

// Like the other cull methods, returns true when the light reaches the model, not when it is
// culled. A model without bounds cannot be tested and counts as reached.
bool AdditiveLightQueue::cullSphereLight(const scene::Light* light, const scene::Model* model) const {
  const geometry::AABB* bounds = model->getWorldBounds();
  if (!bounds) return true;
  const geometry::AABB& box = light->getType() == LightType::SPHERE
                                  ? static_cast<const scene::SphereLight*>(light)->getAABB()
                                  : static_cast<const scene::PointLight*>(light)->getAABB();
  return bounds->intersectsAABB(box);
}

bool AdditiveLightQueue::cullSpotLight(const scene::Light* light, const scene::Model* model) const {
  const geometry::AABB* bounds = model->getWorldBounds();
  if (!bounds) return true;
  const auto* spot = static_cast<const scene::SpotLight*>(light);
  return bounds->intersectsAABB(spot->getAABB()) && bounds->intersectsFrustum(spot->getFrustum());
}

bool AdditiveLightQueue::cullRangedDirLight(const scene::Light* light, const scene::Model* model) const {
  const geometry::AABB* bounds = model->getWorldBounds();
  const geometry::AABB box = rangedDirBox(light);
  return !bounds || bounds->intersectsAABB(box);
}

bool AdditiveLightQueue::isAffected(const scene::Light* light, const scene::Model* model) const {
  switch (light->getType()) {
    case LightType::SPHERE:
    case LightType::POINT:
      return cullSphereLight(light, model);
    case LightType::SPOT:
      return cullSpotLight(light, model);
    case LightType::RANGED_DIRECTIONAL:
      return cullRangedDirLight(light, model);
    // Types without a volume test count as reaching the model, wherever it is.
    default:
      return true;
  }
}

void AdditiveLightQueue::gather(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer) {
  // Runs before the early returns, so that a gather without a camera or lights leaves record
  // nothing from the previous one.
  clear();
  if (!_pipeline || !camera) return;
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  _validPunctualLights = sceneData->getValidPunctualLights();
  if (_validPunctualLights.empty()) return;
  // Must precede the object loop: growing the buffer replaces _firstLightBufferView, which the
  // loop binds into the sub-models' descriptor sets.
  updateUBOs(camera, cmdBuffer);
  updateLightDescriptorSet(camera, cmdBuffer);

  for (const RenderObject& object : sceneData->getRenderObjects()) {
    const scene::Model* model = object.model;
    if (!model) continue;
    const auto& subModels = model->getSubModels();
    _passIndices.clear();
    bool any = false;
    for (const auto& subModel : subModels) {
      const auto& passes = subModel->getPasses();
      const uint32_t count = passes ? static_cast<uint32_t>(passes->size()) : 0;
      // An index equal to the pass count marks a sub-model without a pass of this phase; the later
      // loop relies on getPass returning null for it. The first matching pass wins.
      uint32_t index = count;
      for (uint32_t p = 0; p < count; ++p) {
        if ((*passes)[p] && (*passes)[p]->getPhase() == _phaseID) {
          index = p;
          break;
        }
      }
      any = any || index < count;
      _passIndices.push_back(index);
    }
    if (!any) continue;

    _lightIndices.clear();
    for (uint32_t k = 0; k < _validPunctualLights.size(); ++k) {
      if (isAffected(_validPunctualLights[k], model)) _lightIndices.push_back(k);
    }
    if (_lightIndices.empty()) continue;

    for (size_t i = 0; i < subModels.size(); ++i) {
      scene::SubModel* subModel = subModels[i].get();
      scene::Pass* pass = subModel->getPass(_passIndices[i]);
      scene::Pass* first = subModel->getPass(0);
      // Transparency is judged by pass 0 rather than by the additive pass, whose own blending says
      // nothing about the surface.
      if (!pass || !first || isTransparent(first)) continue;
      if (gfx::DescriptorSet* local = subModel->getDescriptorSet()) {
        local->bindBuffer(UBOForwardLight::BINDING, _firstLightBufferView.get());
        local->update();
      }
      addRenderQueue(subModel, model, pass, _passIndices[i]);
    }
  }

  // Lists every valid light, even one with no instances, so that position k here matches queue k:
  // with a stride of 256, light 3 has offset 768.
  for (uint32_t k = 0; k < _validPunctualLights.size(); ++k) {
    _instancedLightPass.lights.push_back(_validPunctualLights[k]);
    _instancedLightPass.dynamicOffsets.push_back(k * _lightBufferStride);
  }
  for (auto& q : _instancedQueues) q->uploadBuffers(cmdBuffer);
}

// Reads _lightIndices, which gather fills for the current model, so it must be called inside that
// loop. Batching schemes other than NONE and INSTANCING add nothing.
void AdditiveLightQueue::addRenderQueue(scene::SubModel* subModel, const scene::Model* model, scene::Pass* pass,
                                        uint32_t passIndex) {
  // Layer 0 has no bits that could fail the visibility test, so a model without a node is lit by
  // each light that reaches it.
  const uint32_t layer = model->getNode() ? model->getNode()->getLayer() : 0;
  const auto scheme = pass->getBatchingScheme();
  if (scheme == scene::BatchingSchemes::NONE) {
    AdditiveLightPass record;
    record.subModel = subModel;
    record.pass = pass;
    record.shader = subModel->getShader(passIndex);
    // One offset and one light per light that sees the model's layer; a light that does not is only left out.
    for (uint32_t k : _lightIndices) {
      const scene::Light* light = _validPunctualLights[k];
      // Every layer bit must be in the light's mask: layer 4 with visibility 3 gives 4 & ~3 = 4
      // and is skipped, while visibility 6 gives 0 and the light stays.
      if ((layer & ~light->getVisibility()) != 0) continue;
      record.lights.push_back(light);
      record.dynamicOffsets.push_back(k * _lightBufferStride);
    }
    if (!record.lights.empty()) _lightPasses.push_back(std::move(record));
  } else if (scheme == scene::BatchingSchemes::INSTANCING) {
    for (uint32_t k : _lightIndices) {
      const scene::Light* light = _validPunctualLights[k];
      if ((layer & ~light->getVisibility()) != 0) continue;
      InstancedBuffer* buffer = pass->getInstancedBuffer(k);
      buffer->merge(subModel, passIndex);
      buffer->setDynamicOffset(0, _lightBufferStride);
      while (_instancedQueues.size() <= k) _instancedQueues.emplace_back(new RenderInstancedQueue());
      // Queues are created up to k, so if light 2 is the first with instances, queues 0 and 1
      // exist but are empty, and record skips them.
      _instancedQueues[k]->add(buffer);
    }
  }
}

// Expects out to point at the start of a slot. The fourth position component is the type tag: 1
// sphere, 2 spot, 3 point, 4 ranged directional. Floats a case does not assign keep what the slot
// held before.
void AdditiveLightQueue::writeLightData(float* out, const scene::Light* light, bool hdr, float exposure,
                                        bool spotShadows) {
  const Vec3 color = lightColor(light);
  out[UBOForwardLight::LIGHT_COLOR_OFFSET + 0] = color.x;
  out[UBOForwardLight::LIGHT_COLOR_OFFSET + 1] = color.y;
  out[UBOForwardLight::LIGHT_COLOR_OFFSET + 2] = color.z;
  float* pos = out + UBOForwardLight::LIGHT_POS_OFFSET;
  float* sra = out + UBOForwardLight::LIGHT_SIZE_RANGE_ANGLE_OFFSET;
  float* dir = out + UBOForwardLight::LIGHT_DIR_OFFSET;
  float* bound = out + UBOForwardLight::LIGHT_BOUNDING_SIZE_VS_OFFSET;
  // The result goes into the fourth colour component, apart from the colour itself. An HDR value
  // of 2 at exposure 0.00005 gives 2 * 0.00005 * 10000 = 1, while LDR values pass unscaled.
  auto intensity = [&](float hdrValue, float ldrValue) { return hdr ? hdrValue * exposure * INTENSITY_SCALE : ldrValue; };
  switch (light->getType()) {
    case LightType::SPHERE: {
      const auto* l = static_cast<const scene::SphereLight*>(light);
      pos[0] = l->getPosition().x;
      pos[1] = l->getPosition().y;
      pos[2] = l->getPosition().z;
      pos[3] = 1.F;
      sra[0] = l->getSize();
      sra[1] = l->getRange();
      sra[2] = 0.F;
      sra[3] = 0.F;
      out[UBOForwardLight::LIGHT_COLOR_OFFSET + 3] = intensity(l->getLuminanceHDR(), l->getLuminanceLDR());
      break;
    }
    case LightType::SPOT: {
      const auto* l = static_cast<const scene::SpotLight*>(light);
      pos[0] = l->getPosition().x;
      pos[1] = l->getPosition().y;
      pos[2] = l->getPosition().z;
      pos[3] = 2.F;
      sra[0] = l->getSize();
      sra[1] = l->getRange();
      sra[2] = l->getSpotAngle();
      sra[3] = spotShadows && l->isShadowEnabled() ? 1.F : 0.F;
      dir[0] = l->getDirection().x;
      dir[1] = l->getDirection().y;
      dir[2] = l->getDirection().z;
      bound[0] = bound[1] = bound[2] = 0.F;
      bound[3] = l->getAngleAttenuationStrength();
      out[UBOForwardLight::LIGHT_COLOR_OFFSET + 3] = intensity(l->getLuminanceHDR(), l->getLuminanceLDR());
      break;
    }
    case LightType::POINT: {
      const auto* l = static_cast<const scene::PointLight*>(light);
      pos[0] = l->getPosition().x;
      pos[1] = l->getPosition().y;
      pos[2] = l->getPosition().z;
      pos[3] = 3.F;
      sra[0] = 0.F;
      sra[1] = l->getRange();
      sra[2] = 0.F;
      sra[3] = 0.F;
      out[UBOForwardLight::LIGHT_COLOR_OFFSET + 3] = intensity(l->getLuminanceHDR(), l->getLuminanceLDR());
      break;
    }
    case LightType::RANGED_DIRECTIONAL: {
      const auto* l = static_cast<const scene::RangedDirectionalLight*>(light);
      pos[0] = l->getPosition().x;
      pos[1] = l->getPosition().y;
      pos[2] = l->getPosition().z;
      pos[3] = 4.F;
      // This case writes no size, range or angle; the vector carries the light's right axis
      // instead, which together with the direction orients the box.
      sra[0] = l->getRight().x;
      sra[1] = l->getRight().y;
      sra[2] = l->getRight().z;
      sra[3] = 0.F;
      dir[0] = l->getDirection().x;
      dir[1] = l->getDirection().y;
      dir[2] = l->getDirection().z;
      dir[3] = 0.F;
      // Half the scale, matching the half extents that rangedDirBox gets from its unit cube.
      bound[0] = l->getScale().x * 0.5F;
      bound[1] = l->getScale().y * 0.5F;
      bound[2] = l->getScale().z * 0.5F;
      bound[3] = 0.F;
      out[UBOForwardLight::LIGHT_COLOR_OFFSET + 3] = intensity(l->getIlluminanceHDR(), l->getIlluminanceLDR());
      break;
    }
    default:
      break;
  }
}

void AdditiveLightQueue::updateUBOs(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer) {
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const auto n = static_cast<uint32_t>(_validPunctualLights.size());
  // Capacity only grows: 16 lights fit at first, and 20 raise it to 32.
  if (n > _lightBufferCount) {
    _lightBufferCount = nextPowerOfTwo(n);
    _lightBuffer->resize(_lightBufferStride * _lightBufferCount);
    _lightBufferData.resize(static_cast<size_t>(_lightBufferElementCount) * _lightBufferCount);
    // The resize may replace the storage behind the old view, so the view is created again.
    _firstLightBufferView = _pipeline->getDevice()->createBuffer(
        gfx::BufferViewInfo{_lightBuffer.get(), 0, UBOForwardLight::SIZE});
  }
  const scene::Shadows* shadows = sceneData->getShadows();
  const bool spotShadows = shadows && shadows->enabled && shadows->type == 1;
  const bool hdr = sceneData->isHDR();
  const float exposure = camera->getExposure();
  for (uint32_t k = 0; k < n; ++k) {
    // The float index matches the byte offset used for drawing: with 64 floats per slot, light 3
    // starts at float 192, which is byte 768.
    writeLightData(_lightBufferData.data() + static_cast<size_t>(k) * _lightBufferElementCount, _validPunctualLights[k],
                   hdr, exposure, spotShadows);
  }
  // The upload covers the whole capacity, not just the n used slots. Without a command buffer only
  // the CPU copy changes.
  if (cmdBuffer) {
    cmdBuffer->updateBuffer(_lightBuffer.get(), _lightBufferData.data(),
                            static_cast<uint32_t>(_lightBufferData.size() * sizeof(float)));
  }
}

// Shadow data goes into a descriptor set looked up per light, which lets record switch it by
// binding another set. A light for which no set is returned is passed over.
void AdditiveLightQueue::updateLightDescriptorSet(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer) {
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  GlobalDSManager* dsManager = _pipeline->getGlobalDSManager();
  gfx::Device* device = _pipeline->getDevice();
  const scene::Shadows* shadows = sceneData->getShadows();
  const bool hasMainLight = camera->getScene() && camera->getScene()->getMainLight();
  const float packing = supportsR32FloatTexture(device) ? 0.F : 1.F;
  const float mapWidth = shadows ? shadows->size.x : 0.F;
  const float mapHeight = shadows ? shadows->size.y : 0.F;
  for (const scene::Light* light : _validPunctualLights) {
    gfx::DescriptorSet* ds = dsManager ? dsManager->getOrCreateDescriptorSet(light) : nullptr;
    if (!ds) continue;
    // The array is shared by all lights, so values of the previous one must be wiped.
    std::fill(std::begin(_shadowUBO), std::end(_shadowUBO), 0.F);
    switch (light->getType()) {
      case LightType::SPHERE:
      case LightType::POINT: {
        if (hasMainLight) PipelineUBO::updatePlanarNormalAndDistance(shadows, _shadowUBO);
        float* whpb = _shadowUBO + UBOShadow::SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET;
        whpb[0] = mapWidth;
        whpb[1] = mapHeight;
        whpb[2] = 1.F;
        whpb[3] = 0.F;
        float* lpnn = _shadowUBO + UBOShadow::SHADOW_LIGHT_PACKING_NBIAS_NULL_INFO_OFFSET;
        lpnn[0] = light->getType() == LightType::SPHERE ? 1.F : 3.F;
        lpnn[1] = packing;
        break;
      }
      case LightType::SPOT: {
        const auto* spot = static_cast<const scene::SpotLight*>(light);
        if (hasMainLight) PipelineUBO::updatePlanarNormalAndDistance(shadows, _shadowUBO);
        Node* node = spot->getNode();
        const Mat4 view = node ? node->getWorldMatrix().getInversed() : Mat4();
        Mat4 proj;
        const gfx::DeviceCaps& caps = device->getCapabilities();
        // The depth range and y direction come from the device, as graphics APIs differ in both.
        // The light's range serves as the far plane.
        Mat4::createPerspective(spot->getAngle(), 1.F, 0.001F, spot->getRange(), true, caps.clipSpaceMinZ,
                                caps.clipSpaceSignY, 0, &proj);
        const Mat4 viewProj = proj * view;
        const Mat4 projInv = proj.getInversed();
        std::memcpy(_shadowUBO + UBOShadow::MAT_LIGHT_VIEW_OFFSET, view.m, sizeof(view.m));
        std::memcpy(_shadowUBO + UBOShadow::MAT_LIGHT_VIEW_PROJ_OFFSET, viewProj.m, sizeof(viewProj.m));
        float* invDepth = _shadowUBO + UBOShadow::SHADOW_INV_PROJ_DEPTH_INFO_OFFSET;
        // Entries 10, 14, 11 and 15 form the lower right 2 x 2 block, the part of a perspective
        // matrix that ties view depth to clip z and w. Storing it from both the inverse and the
        // forward matrix allows converting depth either way.
        invDepth[0] = projInv.m[10];
        invDepth[1] = projInv.m[14];
        invDepth[2] = projInv.m[11];
        invDepth[3] = projInv.m[15];
        float* depth = _shadowUBO + UBOShadow::SHADOW_PROJ_DEPTH_INFO_OFFSET;
        depth[0] = proj.m[10];
        depth[1] = proj.m[14];
        depth[2] = proj.m[11];
        depth[3] = proj.m[15];
        float* info = _shadowUBO + UBOShadow::SHADOW_PROJ_INFO_OFFSET;
        info[0] = proj.m[0];
        info[1] = proj.m[5];
        info[2] = 1.F / proj.m[0];
        info[3] = 1.F / proj.m[5];
        float* nfls = _shadowUBO + UBOShadow::SHADOW_NEAR_FAR_LINEAR_SATURATION_INFO_OFFSET;
        nfls[0] = 0.1F;
        nfls[1] = spot->getRange();
        float* whpb = _shadowUBO + UBOShadow::SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET;
        whpb[0] = mapWidth;
        whpb[1] = mapHeight;
        whpb[2] = static_cast<float>(spot->getShadowPcf());
        whpb[3] = spot->getShadowBias();
        float* lpnn = _shadowUBO + UBOShadow::SHADOW_LIGHT_PACKING_NBIAS_NULL_INFO_OFFSET;
        lpnn[0] = 2.F;
        lpnn[1] = packing;
        lpnn[2] = spot->getShadowNormalBias();
        const auto& framebuffers = sceneData->getShadowFramebufferMap();
        auto it = framebuffers.find(light);
        // A light may have no shadow framebuffer; its set then keeps the texture bound before.
        if (it != framebuffers.end() && it->second && !it->second->getColorTextures().empty() &&
            it->second->getColorTextures()[0]) {
          ds->bindTexture(SPOTSHADOWMAP.BINDING, it->second->getColorTextures()[0]);
        }
        break;
      }
      default:
        break;
    }
    if (shadows) {
      float* color = _shadowUBO + UBOShadow::SHADOW_COLOR_OFFSET;
      color[0] = shadows->shadowColor4f.x;
      color[1] = shadows->shadowColor4f.y;
      color[2] = shadows->shadowColor4f.z;
      color[3] = shadows->shadowColor4f.w;
    }
    ds->update();
    if (cmdBuffer) {
      // As _shadowUBO is refilled for the next light, this relies on updateBuffer having taken the
      // values before it returns.
      if (gfx::Buffer* block = ds->getBuffer(UBOShadow::BINDING)) cmdBuffer->updateBuffer(block, _shadowUBO, UBOShadow::SIZE);
    }
  }
}

// Leaves the gathered lists as they are, so the same gather can be recorded again.
void AdditiveLightQueue::record(gfx::Device* device, scene::Camera* /*camera*/, gfx::RenderPass* renderPass,
                                gfx::CommandBuffer* cmdBuffer) {
  if (!_pipeline || !cmdBuffer) return;
  const uint32_t cameraOffset = _pipeline->getPipelineUBO() ? _pipeline->getPipelineUBO()->getCameraBlockOffset() : 0;
  GlobalDSManager* dsManager = _pipeline->getGlobalDSManager();
  for (uint32_t k = 0; k < _instancedQueues.size(); ++k) {
    if (_instancedQueues[k]->empty() || k >= _instancedLightPass.lights.size()) continue;
    _dynamicOffsets[0] = _instancedLightPass.dynamicOffsets[k];
    gfx::DescriptorSet* ds = dsManager->getOrCreateDescriptorSet(_instancedLightPass.lights[k]);
    _instancedQueues[k]->record(device, renderPass, cmdBuffer, ds, cameraOffset, &_dynamicOffsets);
  }
  for (const AdditiveLightPass& record : _lightPasses) {
    // A missing effect leaves nothing to draw with.
    if (!record.pass || !record.shader) continue;
    gfx::InputAssembler* ia = record.subModel->getInputAssembler();
    gfx::PipelineState* pso =
        PipelineStateManager::getOrCreatePipelineState(record.pass, record.shader, ia, renderPass, 0);
    if (!pso || !ia) continue;
    // Pipeline state, material set and input assembler do not depend on the light, so they are
    // bound once, and only the global and local sets change from draw to draw.
    cmdBuffer->bindPipelineState(pso);
    cmdBuffer->bindDescriptorSet(materialSet, record.pass->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindInputAssembler(ia);
    for (size_t j = 0; j < record.dynamicOffsets.size(); ++j) {
      // lights and dynamicOffsets are filled in step, so j selects the same light in both.
      gfx::DescriptorSet* ds = dsManager->getOrCreateDescriptorSet(record.lights[j]);
      _dynamicOffsets[0] = record.dynamicOffsets[j];
      cmdBuffer->bindDescriptorSet(globalSet, ds, 1, &cameraOffset);
      cmdBuffer->bindDescriptorSet(localSet, record.subModel->getDescriptorSet(), 1, _dynamicOffsets.data());
      cmdBuffer->draw(ia);
    }
  }
}

}  // namespace pipeline
}  // namespace qn
