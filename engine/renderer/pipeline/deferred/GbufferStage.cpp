/*
 * Draws a camera's opaque geometry into the G-buffer through a frame-graph pass. render first
 * fills and sorts the queues and uploads instance data, then registers a setup callback that
 * declares the targets and an execute callback that records the draws later, when the graph runs.
 * With nothing opaque to draw no pass is added, and LightingStage reads that absence as its cue to
 * skip lighting. The targets are handed over under the shared names of DeferredNames.
 */
#include "renderer/pipeline/deferred/GbufferStage.h"

#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/DeferredQueues.h"
#include "scene/Camera.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {

struct GbufferData {
  fg::TypedHandle<fg::Texture> gbuffer[3];
  fg::TypedHandle<fg::Texture> unused;
  fg::TypedHandle<fg::Texture> depth;
};

// Keeps the pass ahead of the lighting pass at 200, which reads these targets.
constexpr fg::InsertPoint GBUFFER_INSERT_POINT = 100;

}  // namespace

GbufferStage::GbufferStage() : _instancedQueue(new RenderInstancedQueue()) {}

GbufferStage::~GbufferStage() = default;

// The opaque description must stay first, because render draws the queue at index 0.
const RenderStageInfo& GbufferStage::getInitializeInfo() {
  static const RenderStageInfo info{
      "GbufferStage",
      10,
      0,
      {IntrusivePtr<RenderQueueDesc>(new RenderQueueDesc(false, 0, {"default"})),
       IntrusivePtr<RenderQueueDesc>(new RenderQueueDesc(true, 1, {"default", "planarShadow"}))}};
  return info;
}

bool GbufferStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  _renderQueueDescriptors = info.renderQueues;
  _phaseID = getPhaseID("default");
  return true;
}

void GbufferStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  // Activation appends to the queue list, with occlusion queries switched on for these queues.
  buildRenderQueues(pipeline, _renderQueueDescriptors, true, _renderQueues);
}

void GbufferStage::destroy() {
  // The constructor alone creates this queue and render uses it without a null check, so a
  // destroyed stage must not render again.
  _instancedQueue = nullptr;
  RenderStage::destroy();
}

void GbufferStage::render(scene::Camera* camera) {
  const DeferredNames& names = DeferredNames::get();
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const float shadingScale = sceneData->getShadingScale();
  _renderArea = RenderPipeline::getRenderArea(camera);

  // The return value is ignored: it can be true for transparent passes alone, and it leaves out
  // instanced ones. The emptiness test further down looks at the right queues instead.
  fillRenderQueues(_pipeline, _phaseID, _renderQueues, _instancedQueue.get());
  _instancedQueue->sort();
  for (RenderQueue* queue : _renderQueues) queue->sort();
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  // Recorded now, ahead of the graph's execution, because buffer uploads do not belong inside a
  // render pass.
  _instancedQueue->uploadBuffers(cmdBuffer);

  // A stage described without queues has no opaque queue: it counts as empty.
  RenderQueue* opaque = _renderQueues.empty() ? nullptr : _renderQueues[0];
  if ((opaque == nullptr || opaque->empty()) && _instancedQueue->empty()) return;

  // The fraction is cut off: a width of 1281 at scale 0.5 gives 640. LightingStage uses the same
  // formula, and must, since its output is attached together with this depth target.
  const auto width = static_cast<uint32_t>(static_cast<float>(_pipeline->getWidth()) * shadingScale);
  const auto height = static_cast<uint32_t>(static_cast<float>(_pipeline->getHeight()) * shadingScale);
  const gfx::Viewport viewport = _pipeline->getViewport(camera);
  const gfx::Rect scissor = _pipeline->getScissor(camera);
  const bool wideEmissive = _device->hasFeature(gfx::Feature::INPUT_ATTACHMENT_BENEFIT);

  auto setup = [&](fg::PassNodeBuilder& builder, GbufferData& data) {
    // Allows merging with the lighting pass as subpasses, which is why the targets carry the input
    // attachment usage.
    builder.joinSubpass(false, true);
    gfx::TextureInfo info;
    info.type = gfx::TextureType::TEX2D;
    info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::INPUT_ATTACHMENT;
    info.width = width;
    info.height = height;
    const gfx::Format formats[3] = {gfx::Format::RGBA8, gfx::Format::RGBA16F,
                                    wideEmissive ? gfx::Format::RGBA16F : gfx::Format::RGBA8};
    fg::TargetAttachment::Descriptor color;
    color.usage = fg::TargetAttachment::Usage::COLOR;
    color.loadOp = gfx::LoadOp::CLEAR;
    // The colour targets are cleared to zero whatever the camera's clear colour is; that colour is
    // applied to the lighting output.
    color.clearColor = gfx::Color{0.F, 0.F, 0.F, 0.F};
    color.accessesBefore = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_COLOR_INPUT_ATTACHMENT;
    color.accessesAfter = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_COLOR_INPUT_ATTACHMENT;
    for (int i = 0; i < 3; ++i) {
      info.format = formats[i];
      // writeAttachment returns a new handle for the written texture. That one is published, so
      // that a later lookup gets the texture after this pass and not before it.
      data.gbuffer[i] = builder.writeAttachment(builder.createResource<fg::Texture>(names.gbuffer[i], info), color);
      builder.publish(names.gbuffer[i], data.gbuffer[i]);
    }
    // The copy takes over type and size from the colour targets; usage and format are replaced.
    gfx::TextureInfo depthInfo = info;
    depthInfo.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT | gfx::TextureUsageBit::INPUT_ATTACHMENT |
                      gfx::TextureUsageBit::SAMPLED;
    depthInfo.format = gfx::Format::DEPTH_STENCIL;
    fg::TargetAttachment::Descriptor depth;
    depth.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
    depth.loadOp = gfx::LoadOp::CLEAR;
    depth.clearDepth = camera->getClearDepth();
    depth.clearStencil = static_cast<uint8_t>(camera->getClearStencil());
    depth.accessesBefore = gfx::AccessFlagBit::NONE;
    depth.accessesAfter = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    data.depth =
        builder.writeAttachment(builder.createResource<fg::Texture>(names.depthTexture, depthInfo), depth);
    builder.publish(names.depthTexture, data.depth);
    builder.setViewport(viewport, scissor);
  };
  // Read now and captured by value, since the offset belongs to the camera being prepared.
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();
  // Runs after this method has returned, hence the captures by value. The setup callback refers to
  // locals and is valid just during addCallbackPass. The queues must keep their contents until the
  // graph has executed for this camera.
  auto execute = [this, camera, offset, opaque](const GbufferData& /*data*/, const fg::PassResourceTable& table) {
    gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
    cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet(), 1, &offset);
    if (opaque != nullptr) opaque->recordDrawCommands(_device, camera, table.getRenderPass(), cmd, 0);
    _instancedQueue->record(_device, table.getRenderPass(), cmd);
  };
  _pipeline->getFrameGraph().addCallbackPass<GbufferData>(GBUFFER_INSERT_POINT, names.gbufferPass, setup, execute);
}

}  // namespace pipeline
}  // namespace qn
