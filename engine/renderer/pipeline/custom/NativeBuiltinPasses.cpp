// The pipeline's built-in passes: planar reflection probes, GPU culling and its draw buffers, the (empty)
// hierarchical-depth generation, and the per-camera shadow update scripts call before describing a frame.
#include <memory>
#include <string>

#include "base/Log.h"
#include "core/assets/RenderTexture.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/ReflectionProbe.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Shadow.h"

namespace qn {
namespace render {

namespace {

// Adds the engine's own passes to the render graph and keeps the shadow layers current. The probe
// pass goes through the planar probes that want rendering, registers or refreshes a colour window
// and a depth-stencil target for them, then builds a graphics pass whose single scene queue sees
// through the probe's camera. The culling pass records graph vertices alone: it advances a counter
// on the scene culler, names its buffers with that number, and adds a copy vertex followed by a
// compute vertex. No device command is recorded here; the executor turns the vertices into
// commands when it walks the graph.
constexpr uint32_t kClearColor = 0x1;
constexpr uint32_t kClearDepth = 0x2;
constexpr uint32_t kClearStencil = 0x4;
constexpr uint32_t kWriteAccess = static_cast<uint32_t>(AccessType::WRITE);
constexpr uint32_t kComputeStage = 32;

constexpr const char* kDrawBufferPrefixes[] = {"QNObjectBuffer", "QNInstanceBuffer", "QNDrawIndirectBuffer",
                                               "QNDrawInstanceBuffer", "QNVisibilityBuffer"};
// What the culling compute pass writes, by resource prefix (the view takes the prefix as its name).
constexpr const char* kCullingWrites[] = {"QNDrawIndirectBuffer", "QNDrawInstanceBuffer", "QNVisibilityBuffer"};

}  // namespace

void NativePipeline::update(const scene::Camera* camera) {
  if (camera == nullptr || !pipelineSceneData) return;
  const scene::Shadows* shadows = pipelineSceneData->getShadows();
  // The layers matter for shadow type 1 alone, the same value setCameraConstants tests before it
  // sets the w of "qn_mainLitDir" to 1.
  if (shadows == nullptr || !shadows->isEnabled() || shadows->getType() != 1) return;
  const scene::RenderScene* scene = camera->getScene();
  if (scene == nullptr) return;
  const scene::DirectionalLight* mainLight = scene->getMainLight();
  // The layers are placed from the light's node; a light not in the scene graph has nothing to place.
  if (mainLight == nullptr || mainLight->getNode() == nullptr) return;
  if (pipeline::CSMLayers* layers = pipelineSceneData->getCSMLayers()) layers->update(pipelineSceneData.get(), camera);
}

// Two cameras take part: `camera` supplies the scene content, while the probe's camera supplies
// the clear values and the camera constants. Mixing them up would draw the probe from the viewer's
// position.
void NativePipeline::addBuiltinReflectionProbePass(const scene::Camera* camera) {
  if (camera == nullptr) {
    QN_LOGE("addBuiltinReflectionProbePass: no camera given; nothing added");
    return;
  }
  const auto& probes = scene::ReflectionProbeManager::getInstance()->getAllProbes();
  uint32_t rendered = 0;
  for (scene::ReflectionProbe* probe : probes) {
    if (probe == nullptr || !probe->needRender() ||
        probe->getProbeType() != static_cast<int32_t>(scene::ReflectionProbe::ProbeType::PLANAR)) {
      continue;
    }
    RenderTexture* texture = probe->getRealtimePlanarTexture();
    scene::RenderWindow* window = texture != nullptr ? texture->getWindow() : nullptr;
    scene::Camera* probeCamera = probe->getCamera();
    // A probe not yet initialised has nowhere to draw and nothing to clear with.
    if (window == nullptr || probeCamera == nullptr) continue;

    const Vec2 area = probe->renderArea();
    const auto width = static_cast<uint32_t>(area.x);
    const auto height = static_cast<uint32_t>(area.y);
    // Targets named by the probe's place among this call's rendered probes: each probe draws into its own
    // window (the first keeps the names "...Camera0").
    const std::string suffix = "Camera" + std::to_string(rendered);
    const std::string colorName = "reflectionProbePassColor" + suffix;
    const std::string dsName = "reflectionProbePassDS" + suffix;
    // The name is registered once and refreshed afterwards. Later calls skip the adds, and the two
    // updates below carry over the current window and size.
    if (!containsResource(colorName)) {
      // A refused window skips the probe before its depth target or pass exists. `rendered` stays
      // put, so the next probe takes the same suffix and the numbering has no gaps.
      if (addRenderWindow(colorName, gfx::Format::RGBA8, width, height, window) == kNoVertex) continue;
      addDepthStencil(dsName, gfx::Format::DEPTH_STENCIL, width, height, ResourceResidency::EXTERNAL);
    }
    updateRenderWindow(colorName, window);
    updateRenderTarget(dsName, width, height, gfx::Format::DEPTH_STENCIL);

    const LayoutGraphData* lg = layoutGraphData();
    const auto [v, layoutID] = addGraphicsPassVertex(renderGraph, lg, width, height, 1, 0, "default");
    std::unique_ptr<NativeRenderPassBuilder> pass(new NativeRenderPassBuilder(this, &renderGraph, v, lg, layoutID));
    setPassConstants(width, height, *pass);
    pass->setName("ReflectionProbePass" + std::to_string(rendered));
    pass->setViewport(gfx::Viewport{0, 0, width, height, 0.F, 1.F});

    const uint32_t flags = probeCamera->getClearFlag();
    const gfx::LoadOp colorLoad =
        (flags & (kClearColor | kClearSkybox)) != 0 ? gfx::LoadOp::CLEAR : gfx::LoadOp::LOAD;
    pass->addRenderTarget(colorName, colorLoad, gfx::StoreOp::STORE, probeCamera->getClearColor());
    // Depth and stencil share one load operation, so both bits must be set to clear. Flags 0x6
    // clear the target; 0x2 alone loads the previous contents of both planes.
    const bool clearDepthStencil = (flags & kClearDepth) != 0 && (flags & kClearStencil) != 0;
    pass->addDepthStencil(dsName, clearDepthStencil ? gfx::LoadOp::CLEAR : gfx::LoadOp::LOAD, gfx::StoreOp::STORE,
                          probeCamera->getClearDepth(), probeCamera->getClearStencil() & 0xFFU, flags);

    std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(1, "reflect-map"));
    if (queue) {
      // The probe travels in LightInfo, and the flags limit the queue to opaque content for
      // reflection probes. The const_cast is there because the builder takes a non-const camera.
      queue->addSceneOfCamera(const_cast<scene::Camera*>(camera), LightInfo(nullptr, 0, false, probe),
                              SceneFlags::REFLECTION_PROBE | SceneFlags::OPAQUE);
      queue->setBuiltinCameraConstants(probeCamera);
    }
    // Counted after the pass is complete, so skipped probes do not use up a number.
    ++rendered;
  }
}

void NativePipeline::addBuiltinGpuCullingPass(const scene::Camera* /*camera*/, const std::string& /*hzbName*/,
                                              const scene::Light* light) {
  uint32_t& counter = renderContext.sceneCuller.gpuCullingPassCounter;
  // The number is taken after the increment, so a counter of 0 gives names ending in 1. A call
  // with a light uses up a number too.
  const uint32_t k = ++counter;
  const std::string number = std::to_string(k);

  // The initial draw arguments the copy reads; nothing fills it here, the game may import a buffer under it.
  const std::string initName = "_GpuInit" + number;
  // An entry already registered under this name is left as it is, so a buffer imported by the game
  // is not replaced by the empty one.
  if (!resourceGraph.contains(initName)) {
    addResourceVertex(initName, ResourceDesc{}, ResourceResidency::EXTERNAL, 0, gfx::SamplerInfo{}, ImportedBuffer{},
                      resourceGraph);
  }
  for (const char* prefix : kDrawBufferPrefixes) {
    const std::string name = prefix + number;
    if (resourceGraph.contains(name)) {
      updateStorageBuffer(name, 0, gfx::Format::UNKNOWN);
    } else {
      addStorageBuffer(name, gfx::Format::UNKNOWN, 0, ResourceResidency::OWNED);
    }
  }
  // With a light the five buffers are registered and the call ends there; the copy and the compute
  // pass are added for the call without a light.
  if (light != nullptr) return;

  const PmrAllocator alloc = renderGraph.get_allocator();
  CopyPass copy(alloc);
  const std::string indirect = "QNDrawIndirectBuffer" + number;
  copy.copyPairs.emplace_back(PmrString(initName.c_str(), initName.size(), alloc),
                              PmrString(indirect.c_str(), indirect.size(), alloc), 1U, 1U, 0U, 0U, 0U, 0U, 0U, 0U);
  addVertex(std::move(copy), "CopyInitialIndirectBuffer", "", renderGraph);

  ComputePass compute(alloc);
  for (const char* prefix : kCullingWrites) {
    const std::string name = prefix + number;
    // The map key carries the number and finds the resource, while the view's own name is the bare
    // prefix. The executor looks that name up among the layout graph's descriptors and throws if
    // it is not there, so the number must stay out of it.
    auto it = compute.computeViews.emplace(PmrString(name.c_str(), name.size(), alloc), PmrVector<ComputeView>(alloc))
                  .first;
    it->second.emplace_back(PmrString(prefix, alloc), kWriteAccess, 0U, 0U, 0U, ClearValue{}, kComputeStage);
  }
  // Added after the copy, since the executor walks passes in the order they were added and the
  // compute pass writes the buffer the copy targets.
  addVertex(std::move(compute), "Scene", "", renderGraph);
}

}  // namespace render
}  // namespace qn
