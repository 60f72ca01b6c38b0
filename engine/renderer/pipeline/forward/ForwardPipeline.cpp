#include "renderer/pipeline/forward/ForwardPipeline.h"

#include "base/Log.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/ProfilerOverlay.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/SceneCulling.h"
#include "renderer/pipeline/forward/ForwardFlow.h"
#include "renderer/pipeline/reflection-probe/ReflectionProbeFlow.h"
#include "renderer/pipeline/shadow/ShadowFlow.h"
#include "scene/Camera.h"

namespace qn {
namespace pipeline {

namespace {
constexpr const char* SOURCE_FILE = "renderer/pipeline/forward/ForwardPipeline";
}  // namespace

ForwardPipeline::ForwardPipeline() { _pipelineSceneData = new PipelineSceneData(); }

ForwardPipeline::~ForwardPipeline() = default;

bool ForwardPipeline::initialize(const RenderPipelineInfo& info) {
  RenderPipeline::initialize(info);
  if (_flows.empty()) {
    IntrusivePtr<ShadowFlow> shadowFlow(new ShadowFlow());
    shadowFlow->initialize(ShadowFlow::getInitializeInfo());
    _flows.emplace_back(shadowFlow);
    IntrusivePtr<ReflectionProbeFlow> probeFlow(new ReflectionProbeFlow());
    probeFlow->initialize(ReflectionProbeFlow::getInitializeInfo());
    _flows.emplace_back(probeFlow);
    IntrusivePtr<ForwardFlow> forwardFlow(new ForwardFlow());
    forwardFlow->initialize(ForwardFlow::getInitializeInfo());
    _flows.emplace_back(forwardFlow);
  }
  return true;
}

bool ForwardPipeline::activate(gfx::Swapchain* swapchain) {
  _macros["QN_PIPELINE_TYPE"] = 0;
  if (!RenderPipeline::activate(swapchain)) {
    QN_LOG_ERROR_AT(SOURCE_FILE, 83, "RenderPipeline active failed.");
    return false;
  }
  if (!setupRenderResources(swapchain)) {
    QN_LOG_ERROR_AT(SOURCE_FILE, 88, "ForwardPipeline startup failed!");
    return false;
  }
  return true;
}

bool ForwardPipeline::setupRenderResources(gfx::Swapchain* swapchain) {
  // The base activation already holds the device's command buffer; one entry is all the stages read.
  gfx::CommandBuffer* cmdBuffer = _device->getCommandBuffer();
  if (std::find(_commandBuffers.begin(), _commandBuffers.end(), cmdBuffer) == _commandBuffers.end()) {
    _commandBuffers.push_back(cmdBuffer);
  }
  _queryPools.push_back(_device->getQueryPool());
  gfx::Sampler* shadowSampler = _globalDSManager->getPointSampler();
  _descriptorSet->bindSampler(SHADOWMAP.BINDING, shadowSampler);
  _descriptorSet->bindSampler(SPOTSHADOWMAP.BINDING, shadowSampler);
  _descriptorSet->update();

  _macros["QN_USE_HDR"] = _pipelineSceneData->isHDR();
  _macros["QN_SUPPORT_FLOAT_TEXTURE"] =
      hasFlag(_device->getFormatFeatures(gfx::Format::RGBA32F),
              gfx::FormatFeature::RENDER_TARGET | gfx::FormatFeature::SAMPLED_TEXTURE);
  _macros["QN_USE_DEBUG_VIEW"] = 0;

  if (_quadIB == nullptr) {
    _quadIB = _device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST,
                                                    gfx::MemoryUsageBit::DEVICE, 24, 4});
    if (_quadIB == nullptr) return false;
  }
  const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
  _quadIB->update(indices, sizeof(indices));

  if (gfx::Texture* color = swapchain->getColorTexture()) {
    _width = color->getWidth();
    _height = color->getHeight();
  }
  return true;
}

void ForwardPipeline::render(const std::vector<scene::Camera*>& cameras) {
  // No camera, no frame: the global block would have no camera to read.
  if (cameras.empty() || _commandBuffers.empty()) return;
  gfx::CommandBuffer* cmdBuffer = _commandBuffers[0];
  cmdBuffer->begin();
  std::vector<const scene::Camera*> constCameras(cameras.begin(), cameras.end());
  _pipelineUBO->uploadCameraBlocks(_globalDSManager, constCameras);
  _pipelineUBO->uploadGlobalBlock(cameras[0]);
  ensureEnoughSize(cameras);
  pickProfilerCamera(cameras);
  for (scene::Camera* camera : cameras) {
    // A camera without culling draws what the camera before it culled.
    if (camera->isCullingEnabled()) {
      cullPunctualLights(this, camera);
      cullScene(this, camera);
    }
    for (auto& flow : _flows) {
      if (flow) flow->render(camera);
    }
    _frameGraph->compile();
    _frameGraph->execute();
    _frameGraph->reset();
    _pipelineUBO->advanceCameraBlockOffset();
  }
  cmdBuffer->end();
  _device->flushCommands(_commandBuffers.data(), static_cast<uint32_t>(_commandBuffers.size()));
  _device->getQueue()->submit(_commandBuffers.data(), static_cast<uint32_t>(_commandBuffers.size()));
  trimFrameGraph();
}

bool ForwardPipeline::destroy() {
  destroyQuadInputAssembler();
  for (auto& entry : _renderPasses) {
    if (entry.second == nullptr) continue;
    entry.second->destroy();
    delete entry.second;
  }
  _renderPasses.clear();
  _commandBuffers.clear();
  _queryPools.clear();
  return RenderPipeline::destroy();
}

}  // namespace pipeline
}  // namespace qn
