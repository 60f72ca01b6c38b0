/*
 * Sets up and tears down the forward renderer. initialize fills in three default flows, activate
 * runs the base class's activation and then creates the shared render resources, and destroy
 * releases the pipeline's own objects before the base class does its share. Drawing itself is left
 * to renderCameras, which render calls with the cameras it is given; activate has to succeed
 * before that.
 */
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
#include "renderer/pipeline/RenderPassRelease.h"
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
    // The shadow flow is added first and the forward flow last, since lit drawing samples shadow
    // maps that must have been drawn by then. Flows already taken from the info replace all three
    // defaults.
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
  // Set ahead of the base activation, so that whatever it builds already sees the value.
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
  if (!setupSharedRenderResources(swapchain)) return false;
  _macros["QN_USE_DEBUG_VIEW"] = 0;
  return true;
}

void ForwardPipeline::render(const std::vector<scene::Camera*>& cameras) {
  renderCameras(cameras);
}

bool ForwardPipeline::destroy() {
  // The base class comes last, so these objects are released while whatever it tears down still
  // exists.
  destroyQuadInputAssembler();
  releaseRenderPasses(_renderPasses);
  _commandBuffers.clear();
  _queryPools.clear();
  return RenderPipeline::destroy();
}

}  // namespace pipeline
}  // namespace qn
