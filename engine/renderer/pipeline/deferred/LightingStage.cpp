/*
 * Lights the G-buffer and draws transparent objects and planar shadows over the result. Per
 * camera, render fills the queues, adds the lighting pass if a G-buffer pass exists, adds a
 * transparent pass if a queue kept something, and adds reflection passes if lighting took place.
 * Lights come from one of two sources: a uniform buffer packed by gatherLights, or the storage
 * buffers of clustered culling. Both passes share the output and depth textures by published name,
 * and their callbacks record commands only when the graph runs.
 */
#include "renderer/pipeline/deferred/LightingStage.h"

#include <algorithm>

#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "geometry/Sphere.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/DeferredPipelineSceneData.h"
#include "renderer/pipeline/deferred/DeferredQueues.h"
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"
#include "renderer/pipeline/forward/PlanarShadowQueue.h"
#include "scene/Camera.h"
#include "scene/Pass.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {

constexpr fg::InsertPoint LIGHTING_INSERT_POINT = 200;
// Placed after lighting at 200, because blending needs the lit image underneath.
constexpr fg::InsertPoint TRANSPARENT_INSERT_POINT = 220;

struct LightingData {
  fg::TypedHandle<fg::Texture> gbuffer[3];
  fg::TypedHandle<fg::Texture> outputTex;
  fg::TypedHandle<fg::Texture> depth;
  // Handle of the same depth texture after this pass has attached it; the depth field above is the
  // one the shader reads.
  fg::TypedHandle<fg::Texture> depthOut;
  fg::TypedHandle<fg::Buffer> clusterLightBuffer;
  fg::TypedHandle<fg::Buffer> lightIndexBuffer;
  fg::TypedHandle<fg::Buffer> lightGridBuffer;
};

struct TransparentData {
  fg::TypedHandle<fg::Texture> outputTex;
  fg::TypedHandle<fg::Texture> depth;
};

// The order of light records, indices and grid is relied on elsewhere: it matches the fallback
// buffers and the shader bindings 4, 5 and 6.
struct ClusterNames {
  StringHandle buffers[3];
  static const ClusterNames& get() {
    static const ClusterNames names{{fg::FrameGraph::internName("clusterLightBuffer"),
                                     fg::FrameGraph::internName("lightIndexBuffer"),
                                     fg::FrameGraph::internName("lightGridBuffer")}};
    return names;
  }
};

// Shared by the lighting and transparent passes, so the output has the same half-float format
// whichever of them creates it.
gfx::TextureInfo colorTarget(uint32_t width, uint32_t height) {
  gfx::TextureInfo info;
  info.type = gfx::TextureType::TEX2D;
  info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
  info.format = gfx::Format::RGBA16F;
  info.width = width;
  info.height = height;
  return info;
}

// Sphere, spot and point lights write their position; spot lights w = 1.
void writePosition(float* out, const Vec3& p, float w) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
  out[3] = w;
}

}  // namespace

LightingStage::LightingStage() = default;

LightingStage::~LightingStage() {
  _deferredLitsBufView = nullptr;
  _deferredLitsBufs = nullptr;
}

// The queue list is empty here. A stage initialized with this info builds no queues, so
// fillRenderQueues returns false and no transparent pass is added; transparent drawing needs an
// info with queue descriptions.
const RenderStageInfo& LightingStage::getInitializeInfo() {
  static const RenderStageInfo info{"LightingStage", 15, 0, {}};
  return info;
}

// Rounds 64 bytes up to a multiple of the alignment. An alignment of 16 gives 16 * (3 + 1) = 64,
// 48 gives 48 * (1 + 1) = 96, and 256 gives 256 * (0 + 1) = 256. Zero is raised to 1 first to
// avoid dividing by zero.
uint32_t LightingStage::lightBufferStride(uint32_t alignment) {
  alignment = std::max(alignment, 1U);
  return alignment * (63 / alignment + 1);
}

uint32_t LightingStage::lightBufferSize(uint32_t alignment, uint32_t maxLights) {
  // Five sections of maxLights vec4s: a stride below 80 bytes would cut the bounding sizes off.
  return std::max(lightBufferStride(alignment) * maxLights, maxLights * 5U * 4U * static_cast<uint32_t>(sizeof(float)));
}

bool LightingStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  _renderQueueDescriptors = info.renderQueues;
  _phaseID = getPhaseID("default");
  _reflectionPhaseID = getPhaseID("reflection");
  return true;
}

void LightingStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  buildRenderQueues(pipeline, _renderQueueDescriptors, true, _renderQueues);
  // The uniform light buffer and its descriptor set exist just for the path without clustering, so
  // they are made only when clustering is off at this point.
  if (!pipeline->isClusterEnabled()) {
    if (!_descLayout) _descLayout = _device->createDescriptorSetLayout({localSetLayoutInfos.bindings});
    if (!_descriptorSet) _descriptorSet = _device->createDescriptorSet({_descLayout.get()});
    prepareLightBuffer();
  }
  _planarShadowQueue = std::make_unique<PlanarShadowQueue>(pipeline);
  _reflectionComp = std::make_unique<PlanarReflectionCompute>();
  _reflectionComp->init(_device, 8, 8);
  // Reflection objects are sorted back to front like transparent ones, but without occlusion
  // queries.
  _reflectionRenderQueue =
      std::make_unique<RenderQueue>(pipeline, RenderQueueCreateInfo{true, _reflectionPhaseID, transparentCompareFn}, false);
  // Point sampling keeps G-buffer and depth values of neighbouring texels from being blended
  // together.
  _defaultSampler = pipeline->getGlobalDSManager()->getPointSampler();
}

void LightingStage::prepareLightBuffer() {
  const uint32_t alignment = _device->getCapabilities().uboOffsetAlignment;
  const uint32_t stride = lightBufferStride(alignment);
  const uint32_t size = lightBufferSize(alignment, _maxDeferredLights);
  if (!_deferredLitsBufs) {
    _deferredLitsBufs = _device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                        gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, size, stride});
  }
  if (!_deferredLitsBufView) {
    // The view covers the whole buffer from offset 0, which is why the passes bind the local set
    // with a dynamic offset of zero.
    _deferredLitsBufView = _device->createBuffer(gfx::BufferViewInfo{_deferredLitsBufs.get(), 0, size});
    _descriptorSet->bindBuffer(1, _deferredLitsBufView.get());
  }
  // The CPU copy has exactly the buffer's size, as gatherLights uploads the full buffer from it.
  // Elements added by the resize start at zero.
  _lightBufferData.resize(size / sizeof(float), 0.F);
}

void LightingStage::prepareEmptyClusterBuffers() {
  // Light records (one, zero: no light), indices (one) and a grid with every cluster's count 0, full size
  // because the program indexes it by cluster.
  const uint32_t sizes[3] = {ClusterLightCulling::LIGHT_RECORD_FLOATS * 4, 16,
                             ClusterLightCulling::LIGHT_GRID_BUFFER_SIZE};
  const uint32_t strides[3] = {ClusterLightCulling::LIGHT_RECORD_FLOATS * 4, 4, 16};
  for (uint32_t i = 0; i < 3; ++i) {
    // Buffers are made once and kept for later cameras. A slot whose creation failed stays null,
    // is tried again on the next call, and is left unbound by the lighting pass.
    if (_emptyClusterBuffers[i]) continue;
    _emptyClusterBuffers[i] = _device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::STORAGE | gfx::BufferUsageBit::TRANSFER_DST,
        gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, sizes[i], strides[i], gfx::BufferFlagBit::NONE});
    if (!_emptyClusterBuffers[i]) continue;
    const std::vector<uint8_t> zeros(sizes[i], 0);
    _emptyClusterBuffers[i]->update(zeros.data(), sizes[i]);
  }
}

void LightingStage::destroy() {
  for (auto& b : _emptyClusterBuffers) b = nullptr;
  // The set goes before the layout it was created from. Both are null when clustering was on at
  // activation, hence the checks.
  if (_descriptorSet) _descriptorSet->destroy();
  _descriptorSet = nullptr;
  if (_descLayout) _descLayout->destroy();
  _descLayout = nullptr;
  if (_planarShadowQueue) _planarShadowQueue->destroy();
  _planarShadowQueue.reset();
  _reflectionRenderQueue.reset();
  RenderStage::destroy();
  _reflectionComp.reset();
}

// Packs the lights visible to the camera into five consecutive sections of n vec4s, then uploads
// them. For n = 16 the sections start at floats 0, 64, 128, 192 and 256. A light keeps the same
// index in every section, and the light count travels in a spare component.
void LightingStage::gatherLights(scene::Camera* camera) {
  const scene::RenderScene* scene = camera->getScene();
  if (scene == nullptr || _lightBufferData.empty()) return;
  const uint32_t n = _maxDeferredLights;
  float* pos = _lightBufferData.data();
  float* color = pos + 4 * n;
  float* sra = pos + 8 * n;
  float* dir = pos + 12 * n;
  float* bound = pos + 16 * n;
  const bool hdr = _pipeline->getPipelineSceneData()->isHDR();
  const float exposure = camera->getExposure();
  const geometry::Frustum& frustum = *camera->getFrustum();
  uint32_t idx = 0;

  // Writes to the slot at the current idx, which is captured by reference, so it must be called
  // before idx is advanced. Colour temperature tints per channel: (1, 0.5, 1) with (1, 0.8, 0.6)
  // gives (1, 0.4, 0.6). The fourth float is the brightness, scaled by exposure in HDR and taken
  // as it is in LDR.
  auto writeColor = [&](const scene::Light* light, float hdrValue, float ldrValue) {
    Vec3 c = light->getColor();
    if (light->isUseColorTemperature()) {
      const Vec3& t = light->getColorTemperatureRGB();
      c.x *= t.x;
      c.y *= t.y;
      c.z *= t.z;
    }
    float* out = color + 4 * idx;
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    out[3] = hdr ? exposure * hdrValue * _lightMeterScale : ldrValue;
  };
  // Tests a sphere with the light's range as radius. For a spot light this is wider than its cone,
  // so some that miss the view are kept, but none that reach it are dropped.
  auto visible = [&](const Vec3& position, float range) {
    geometry::Sphere sphere(position.x, position.y, position.z, range);
    return sphere.intersect(frustum);
  };

  // The light types share one budget of n slots and are taken in the order sphere, spot, point,
  // ranged directional. When the slots run out, the later types are the ones that lose lights.
  // Culled lights use no slot.
  for (const auto& l : scene->getSphereLights()) {
    if (idx >= n) break;
    if (!visible(l->getPosition(), l->getRange())) continue;
    writePosition(pos + 4 * idx, l->getPosition(), 0.F);
    writeColor(l.get(), l->getLuminanceHDR(), l->getLuminanceLDR());
    sra[4 * idx] = l->getSize();
    sra[4 * idx + 1] = l->getRange();
    sra[4 * idx + 2] = 0.F;
    ++idx;
  }
  for (const auto& l : scene->getSpotLights()) {
    if (idx >= n) break;
    if (!visible(l->getPosition(), l->getRange())) continue;
    writePosition(pos + 4 * idx, l->getPosition(), 1.F);
    writeColor(l.get(), l->getLuminanceHDR(), l->getLuminanceLDR());
    sra[4 * idx] = l->getSize();
    sra[4 * idx + 1] = l->getRange();
    // In this section the third float is the spot angle; sphere and point lights store 0 there.
    sra[4 * idx + 2] = l->getSpotAngle();
    dir[4 * idx] = l->getDirection().x;
    dir[4 * idx + 1] = l->getDirection().y;
    dir[4 * idx + 2] = l->getDirection().z;
    ++idx;
  }
  for (const auto& l : scene->getPointLights()) {
    if (idx >= n) break;
    if (!visible(l->getPosition(), l->getRange())) continue;
    writePosition(pos + 4 * idx, l->getPosition(), 0.F);
    writeColor(l.get(), l->getLuminanceHDR(), l->getLuminanceLDR());
    sra[4 * idx] = 0.F;
    sra[4 * idx + 1] = l->getRange();
    sra[4 * idx + 2] = 0.F;
    ++idx;
  }
  // A box with half extents of 0.5, so one unit wide; the node's world matrix turns it into the
  // light's actual volume.
  const geometry::AABB unitBox(0.F, 0.F, 0.F, 0.5F, 0.5F, 0.5F);
  geometry::AABB box;
  for (const auto& l : scene->getRangedDirLights()) {
    if (idx >= n) break;
    Node* node = l->getNode();
    if (node == nullptr) continue;
    // Brings the world matrix up to date before it is read, or a light moved this frame would be
    // culled at its old place.
    node->updateWorldTransform();
    unitBox.transform(node->getWorldMatrix(), &box);
    if (!box.intersectsFrustum(frustum)) continue;
    writePosition(pos + 4 * idx, l->getPosition(), 0.F);
    writeColor(l.get(), l->getIlluminanceHDR(), l->getIlluminanceLDR());
    const Vec3& right = l->getRight();
    const Vec3& direction = l->getDirection();
    const Vec3& scale = l->getScale();
    // This type has no size, range or angle, so the third section carries its right vector
    // instead. With the direction this gives the box's orientation, and the last section holds its
    // half extents: a scale of (4, 2, 6) becomes (2, 1, 3).
    const float r[4] = {right.x, right.y, right.z, 0.F};
    const float d[4] = {direction.x, direction.y, direction.z, 0.F};
    const float b[4] = {scale.x * 0.5F, scale.y * 0.5F, scale.z * 0.5F, 0.F};
    std::copy(r, r + 4, sra + 4 * idx);
    std::copy(d, d + 4, dir + 4 * idx);
    std::copy(b, b + 4, bound + 4 * idx);
    ++idx;
  }
  // The light count sits in the fourth float of the first direction entry. It is written after the
  // loops because a ranged directional light in slot 0 puts 0 there. With no visible lights it is
  // 0.
  dir[3] = static_cast<float>(idx);
  _pipeline->getCommandBuffers()[0]->updateBuffer(_deferredLitsBufs.get(), _lightBufferData.data(),
                                                  _deferredLitsBufs->getSize());
}

// The order matters: the queues are filled first because both passes depend on whether they are
// empty, and the lighting pass is added before the transparent pass, which looks up its output.
// Without a G-buffer pass there is nothing to light, and the transparent pass then creates its own
// targets.
void LightingStage::render(scene::Camera* camera) {
  _pipeline->getPipelineUBO()->uploadShadowBlocks(camera);
  _isTransparentQueueEmpty = !fillRenderQueues(_pipeline, _phaseID, _renderQueues, nullptr);
  const DeferredNames& names = DeferredNames::get();
  fg::FrameGraph& graph = _pipeline->getFrameGraph();
  if (graph.containsPass(names.gbufferPass)) putLightingPass(camera);
  putTransparentPass(camera);
  // Reflections are added just for a camera that got a lighting pass.
  if (graph.containsPass(names.lightingPass)) putReflectionPasses(camera);
}

void LightingStage::putLightingPass(scene::Camera* camera) {
  const DeferredNames& names = DeferredNames::get();
  const bool cluster = _pipeline->isClusterEnabled();
  if (!cluster) {
    gatherLights(camera);
    _descriptorSet->update();
  } else {
    // Clustered culling may have published no buffers for this camera, so the fallbacks are
    // prepared in advance.
    prepareEmptyClusterBuffers();
  }
  _clearColor = RenderPipeline::getClearcolor(camera);
  const float shadingScale = _pipeline->getPipelineSceneData()->getShadingScale();
  _renderArea = RenderPipeline::getRenderArea(camera);
  _inputAssembler = _pipeline->getIAByRenderArea(_renderArea);
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  // Gathered once here and drawn later, either by this pass or by the transparent pass.
  _planarShadowQueue->gather(camera, cmdBuffer);
  const auto width = static_cast<uint32_t>(static_cast<float>(_pipeline->getWidth()) * shadingScale);
  const auto height = static_cast<uint32_t>(static_cast<float>(_pipeline->getHeight()) * shadingScale);
  const gfx::Viewport viewport = _pipeline->getViewport(camera);
  const gfx::Rect scissor = _pipeline->getScissor(camera);

  auto setup = [&](fg::PassNodeBuilder& builder, LightingData& data) {
    builder.joinSubpass(true, true);
    for (int i = 0; i < 3; ++i) {
      // The lookups are not checked for validity: render calls this method only when the G-buffer
      // pass, which publishes these names, is in the graph.
      data.gbuffer[i] = builder.read(builder.lookup<fg::Texture>(names.gbuffer[i]));
      builder.publish(names.gbuffer[i], data.gbuffer[i]);
    }
    data.depth = builder.read(builder.lookup<fg::Texture>(names.depthTexture));
    fg::TargetAttachment::Descriptor depth;
    depth.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
    // Depth from the G-buffer pass must survive, since it is read by the lighting shader and
    // tested by what is drawn afterwards. The clear value has no effect with LOAD.
    depth.loadOp = gfx::LoadOp::LOAD;
    depth.clearDepth = 1.F;
    depth.accessesBefore = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_READ;
    depth.accessesAfter = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_READ;
    data.depthOut = builder.writeAttachment(data.depth, depth);
    builder.publish(names.depthTexture, data.depthOut);
    if (cluster) {
      fg::TypedHandle<fg::Buffer>* slots[3] = {&data.clusterLightBuffer, &data.lightIndexBuffer, &data.lightGridBuffer};
      for (int i = 0; i < 3; ++i) {
        *slots[i] = builder.lookup<fg::Buffer>(ClusterNames::get().buffers[i]);
        // A name nobody published gives an invalid handle, which is left as it is; the execute
        // callback then binds the empty buffer.
        if (slots[i]->isValid()) *slots[i] = builder.read(*slots[i]);
      }
    }
    fg::TargetAttachment::Descriptor color;
    color.usage = fg::TargetAttachment::Usage::COLOR;
    color.loadOp = gfx::LoadOp::CLEAR;
    color.clearColor = _clearColor;
    color.accessesBefore = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    color.accessesAfter = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    data.outputTex = builder.writeAttachment(
        builder.createResource<fg::Texture>(names.outputTexture, colorTarget(width, height)), color);
    builder.publish(names.outputTexture, data.outputTex);
    builder.setViewport(viewport, scissor);
  };
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();
  auto execute = [this, cluster, offset](const LightingData& data, const fg::PassResourceTable& table) {
    gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
    if (!cluster) {
      const uint32_t zero = 0;
      cmd->bindDescriptorSet(localSet, _descriptorSet.get(), 1, &zero);
    }
    cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet(), 1, &offset);
    // The cast relies on DeferredPipeline creating this type in its constructor.
    auto* sceneData = static_cast<DeferredPipelineSceneData*>(_pipeline->getPipelineSceneData());
    scene::Pass* pass = sceneData->getLightingPass();
    gfx::Shader* shader = sceneData->getLightingShader();
    // If the lighting effect is missing or did not compile, the full-screen draw is skipped, yet
    // the target is still cleared and the planar shadows below are still recorded.
    if (pass != nullptr && shader != nullptr && _inputAssembler != nullptr) {
      gfx::PipelineState* pso = PipelineStateManager::getOrCreatePipelineState(
          pass, shader, _inputAssembler, table.getRenderPass(), table.getSubpassIndex());
      gfx::DescriptorSet* set = pass->getDescriptorSet();
      // A game's own lighting effect may read less than all of these (the G-buffer only, say): what its
      // layout does not declare is left out.
      const auto declares = [set](uint32_t binding) {
        return set->descriptorIndex(binding, 0) != gfx::INVALID_BINDING;
      };
      // The array position is the shader binding: the three colour targets at 0 to 2, depth at 3.
      const fg::TypedHandle<fg::Texture> textures[4] = {data.gbuffer[0], data.gbuffer[1], data.gbuffer[2], data.depth};
      for (uint32_t i = 0; i < 4; ++i) {
        if (!declares(i)) continue;
        set->bindTexture(i, table.readResource<gfx::Texture>(textures[i]));
        set->bindSampler(i, _defaultSampler);
      }
      if (cluster) {
        const fg::TypedHandle<fg::Buffer> buffers[3] = {data.clusterLightBuffer, data.lightIndexBuffer,
                                                         data.lightGridBuffer};
        for (uint32_t i = 0; i < 3; ++i) {
          // Cluster buffers follow the four textures, so buffer 0 goes to binding 4 and buffer 2
          // to binding 6.
          if (!declares(4 + i)) continue;
          gfx::Buffer* buffer = buffers[i].isValid() ? table.readResource<gfx::Buffer>(buffers[i]) : nullptr;
          if (buffer == nullptr) buffer = _emptyClusterBuffers[i].get();
          if (buffer != nullptr) set->bindBuffer(4 + i, buffer);
        }
      }
      // Applies the bindings made above, and so has to come before the set is bound for the draw.
      set->update();
      if (pso != nullptr) {
        cmd->bindPipelineState(pso);
        cmd->bindInputAssembler(_inputAssembler);
        cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet());
        cmd->bindDescriptorSet(materialSet, set);
        cmd->draw(_inputAssembler);
      }
    }
    // With no transparent pass to follow, planar shadows are drawn here over the lit image;
    // otherwise putTransparentPass records them. The flag is read at execution time, so it must
    // keep the value render gave it until the graph has run.
    if (_isTransparentQueueEmpty) _planarShadowQueue->record(_device, table.getRenderPass(), cmd, 1);
  };
  _pipeline->getFrameGraph().addCallbackPass<LightingData>(LIGHTING_INSERT_POINT, names.lightingPass, setup, execute);
}

void LightingStage::putTransparentPass(scene::Camera* camera) {
  if (_isTransparentQueueEmpty) return;
  const DeferredNames& names = DeferredNames::get();
  const float shadingScale = _pipeline->getPipelineSceneData()->getShadingScale();
  const auto width = static_cast<uint32_t>(static_cast<float>(_pipeline->getWidth()) * shadingScale);
  const auto height = static_cast<uint32_t>(static_cast<float>(_pipeline->getHeight()) * shadingScale);
  const gfx::Viewport viewport = _pipeline->getViewport(camera);
  const gfx::Rect scissor = _pipeline->getScissor(camera);
  const gfx::Color clearColor = RenderPipeline::getClearcolor(camera);
  const bool cluster = _pipeline->isClusterEnabled();

  auto setup = [&](fg::PassNodeBuilder& builder, TransparentData& data) {
    fg::TargetAttachment::Descriptor color;
    color.usage = fg::TargetAttachment::Usage::COLOR;
    color.loadOp = gfx::LoadOp::LOAD;
    color.clearColor = gfx::Color{0.F, 0.F, 0.F, 0.F};
    color.accessesBefore = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    color.accessesAfter = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    data.outputTex = builder.lookup<fg::Texture>(names.outputTexture);
    // No output was published, so no lighting pass ran for this camera. This pass then creates the
    // target and clears it to the camera's colour; otherwise it loads the lit image and blends
    // onto it.
    if (!data.outputTex.isValid()) {
      data.outputTex = builder.createResource<fg::Texture>(names.outputTexture, colorTarget(width, height));
      color.loadOp = gfx::LoadOp::CLEAR;
      color.clearColor = clearColor;
    }
    data.outputTex = builder.writeAttachment(data.outputTex, color);
    builder.publish(names.outputTexture, data.outputTex);

    fg::TargetAttachment::Descriptor depth;
    depth.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
    depth.loadOp = gfx::LoadOp::LOAD;
    depth.clearDepth = 1.F;
    depth.accessesBefore = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    depth.accessesAfter = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    data.depth = builder.lookup<fg::Texture>(names.depthTexture);
    // Likewise for depth: without a G-buffer there is none to test against, so a new target is
    // cleared to 1, the far end of the range.
    if (!data.depth.isValid()) {
      gfx::TextureInfo info;
      info.type = gfx::TextureType::TEX2D;
      info.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
      info.format = gfx::Format::DEPTH_STENCIL;
      info.width = width;
      info.height = height;
      data.depth = builder.createResource<fg::Texture>(names.depthTexture, info);
      depth.loadOp = gfx::LoadOp::CLEAR;
    }
    data.depth = builder.writeAttachment(data.depth, depth);
    builder.publish(names.depthTexture, data.depth);
    builder.setViewport(viewport, scissor);
  };
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();
  auto execute = [this, camera, cluster, offset](const TransparentData& /*data*/, const fg::PassResourceTable& table) {
    gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
    if (!cluster) {
      const uint32_t zero = 0;
      cmd->bindDescriptorSet(localSet, _descriptorSet.get(), 1, &zero);
    }
    cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet(), 1, &offset);
    for (RenderQueue* queue : _renderQueues) {
      // Sorted here and not in render, just before the draws are recorded; blending needs the
      // order given by the queue's sort mode.
      queue->sort();
      queue->recordDrawCommands(_device, camera, table.getRenderPass(), cmd, table.getSubpassIndex());
    }
    _planarShadowQueue->record(_device, table.getRenderPass(), cmd, 0);
  };
  _pipeline->getFrameGraph().addCallbackPass<TransparentData>(TRANSPARENT_INSERT_POINT, names.transparentPass, setup,
                                                              execute);
}

}  // namespace pipeline
}  // namespace qn
