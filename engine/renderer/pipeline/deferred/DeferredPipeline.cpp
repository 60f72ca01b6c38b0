/*
 * Sets up the deferred renderer and drives it per frame. Construction creates the scene data,
 * initialize fills an empty flow list, and activate runs the base activation before setting up
 * shared resources and clustered light culling. Rendering goes through the base class, whose
 * prepareCamera hook adds the culling work for a camera. The interned names built here are the
 * keys by which the stages find each other's passes and textures.
 */
#include "renderer/pipeline/deferred/DeferredPipeline.h"

#include <algorithm>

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
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/ProfilerOverlay.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderPassRelease.h"
#include "renderer/pipeline/SceneCulling.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "renderer/pipeline/deferred/DeferredPipelineSceneData.h"
#include "renderer/pipeline/deferred/MainFlow.h"
#include "renderer/pipeline/shadow/ShadowFlow.h"
#include "scene/Camera.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {
constexpr const char* SOURCE_FILE = "renderer/pipeline/deferred/DeferredPipeline";
}  // namespace

// The static local is filled on first use, and later calls return the same handles. GbufferStage
// publishes its targets under these names and LightingStage looks them up, so both sides must take
// them from here. The gbuffer index is also the texture binding used by the lighting pass.
const DeferredNames& DeferredNames::get() {
  static const DeferredNames names = [] {
    DeferredNames n;
    n.gbuffer[0] = fg::FrameGraph::internName("gbufferAlbedoTexture");
    n.gbuffer[1] = fg::FrameGraph::internName("gbufferNormalTexture");
    n.gbuffer[2] = fg::FrameGraph::internName("gbufferEmissiveTexture");
    n.gbufferPass = fg::FrameGraph::internName("deferredGbufferPass");
    n.lightingPass = fg::FrameGraph::internName("deferredLightingPass");
    n.transparentPass = fg::FrameGraph::internName("deferredTransparentPass");
    n.ssprPass = fg::FrameGraph::internName("deferredSSPRPass");
    n.outputTexture = fg::FrameGraph::internName("outputTexture");
    n.depthTexture = fg::FrameGraph::internName("depthTexture");
    n.combineTexture = fg::FrameGraph::internName("combineTex");
    n.postPass = fg::FrameGraph::internName("pipelinePostPass");
    return n;
  }();
  return names;
}

DeferredPipeline::DeferredPipeline() {
  // Clustering stays on unless the root finds no compute shaders (or a script switches it off).
  _clusterEnabled = true;
  // LightingStage casts the pipeline's scene data to this type without a check, so the concrete
  // type matters.
  _pipelineSceneData = new DeferredPipelineSceneData();
}

// Defined here, where ClusterLightCulling is a complete type: the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
DeferredPipeline::~DeferredPipeline() = default;

bool DeferredPipeline::initialize(const RenderPipelineInfo& info) {
  RenderPipeline::initialize(info);
  // Flows that the base class took from info are kept as they are; the defaults are built just for
  // an empty list.
  if (_flows.empty()) {
    IntrusivePtr<ShadowFlow> shadowFlow(new ShadowFlow());
    shadowFlow->initialize(ShadowFlow::getInitializeInfo());
    _flows.emplace_back(shadowFlow);
    IntrusivePtr<MainFlow> mainFlow(new MainFlow());
    mainFlow->initialize(MainFlow::getInitializeInfo());
    _flows.emplace_back(mainFlow);
  }
  return true;
}

bool DeferredPipeline::activate(gfx::Swapchain* swapchain) {
  _macros["QN_PIPELINE_TYPE"] = 1;
  if (!RenderPipeline::activate(swapchain)) {
    QN_LOG_ERROR_AT(SOURCE_FILE, 94, "RenderPipeline active failed.");
    return false;
  }
  if (!setupRenderResources(swapchain)) {
    QN_LOG_ERROR_AT(SOURCE_FILE, 99, "DeferredPipeline startup failed!");
    return false;
  }
  return true;
}

bool DeferredPipeline::setupRenderResources(gfx::Swapchain* swapchain) {
  if (!setupSharedRenderResources(swapchain)) return false;
  // A repeated activation keeps the existing culling object instead of building a second one.
  if (_clusterEnabled && !_clusterLightCulling) {
    _clusterLightCulling = std::make_unique<ClusterLightCulling>(this);
    _clusterLightCulling->initialize(_device);
  }
  return true;
}

void DeferredPipeline::onGlobalPipelineStateChanged() {
  if (_pipelineSceneData) _pipelineSceneData->updatePipelineSceneData();
}

void DeferredPipeline::prepareCamera(scene::Camera* camera) {
  // The object is tested as well as the flag, because switching clustering on after activation
  // does not create one.
  if (_clusterEnabled && _clusterLightCulling) _clusterLightCulling->clusterLightCulling(camera);
}

void DeferredPipeline::render(const std::vector<scene::Camera*>& cameras) {
  renderCameras(cameras);
}

bool DeferredPipeline::destroy() {
  // What this class set up is released before the base class tears down the rest.
  destroyQuadInputAssembler();
  releaseRenderPasses(_renderPasses);
  _commandBuffers.clear();
  _queryPools.clear();
  _clusterLightCulling.reset();
  return RenderPipeline::destroy();
}

}  // namespace pipeline
}  // namespace qn
