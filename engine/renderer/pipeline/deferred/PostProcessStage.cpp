/*
 * Adds one frame-graph pass per render() call to compose a camera's final image. initialize()
 * keeps the queue descriptors, activate() builds what needs the pipeline, and render() then
 * supplies two steps: setup declares the input, colour and depth textures and publishes them by
 * name, and execute records the draws into the first command buffer. The input is found by name
 * among what earlier passes published, and the output is presented by name too. destroy() drops
 * the 2D queue, so activate() has to run again before another render.
 */
#include "renderer/pipeline/deferred/PostProcessStage.h"

#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/ProfilerOverlay.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/UIPhaseQueue.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/DeferredPipelineSceneData.h"
#include "renderer/pipeline/deferred/DeferredQueues.h"
#include "scene/Camera.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {

constexpr fg::InsertPoint POST_INSERT_POINT = 400;

// Filled by setup and handed to execute, which reads only the input directly; output and depth
// reach it as attachments of the render pass.
struct PostData {
  fg::TypedHandle<fg::Texture> input;
  fg::TypedHandle<fg::Texture> output;
  fg::TypedHandle<fg::Texture> depth;
};

const StringHandle& postOutputName() {
  static const StringHandle name = fg::FrameGraph::internName("postProcessOutputTexture");
  return name;
}

}  // namespace

PostProcessStage::PostProcessStage() : _uiPhase(new UIPhaseQueue()) {}

PostProcessStage::~PostProcessStage() = default;

const RenderStageInfo& PostProcessStage::getInitializeInfo() {
  static const RenderStageInfo info{
      "PostProcessStage", 20, 0, {IntrusivePtr<RenderQueueDesc>(new RenderQueueDesc(true, 1, {"default"}))}};
  return info;
}

bool PostProcessStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  _renderQueueDescriptors = info.renderQueues;
  return true;
}

void PostProcessStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  // The constructor already made one; this covers activation after destroy().
  if (!_uiPhase) _uiPhase = std::make_unique<UIPhaseQueue>();
  _uiPhase->activate(pipeline);
  _phaseID = getPhaseID("default");
  buildRenderQueues(pipeline, _renderQueueDescriptors, false, _renderQueues);
}

void PostProcessStage::destroy() { _uiPhase.reset(); }

void PostProcessStage::render(scene::Camera* camera) {
  const DeferredNames& names = DeferredNames::get();
  const uint32_t clearFlags = camera->getClearFlag();
  // The colour is taken only when this camera clears it; otherwise red, green and blue keep their
  // earlier values, while alpha is replaced on every call.
  if ((clearFlags & CLEAR_COLOR_BIT) != 0) {
    _clearColors[0].x = camera->getClearColor().x;
    _clearColors[0].y = camera->getClearColor().y;
    _clearColors[0].z = camera->getClearColor().z;
  }
  _clearColors[0].w = camera->getClearColor().w;
  _renderArea = RenderPipeline::getRenderArea(camera);
  _inputAssembler = _pipeline->getIAByRenderArea(_renderArea);
  const float scale = _pipeline->getPipelineSceneData()->getShadingScale();
  scene::RenderWindow* window = camera->getWindow();
  const bool onScreen = window->getSwapchain() != nullptr;
  // Truncates: 1279 at scale 0.5 gives 639. The texture sizes computed below go through this
  // helper, so they are all rounded the same way.
  const auto scaled = [scale](uint32_t v) { return static_cast<uint32_t>(static_cast<float>(v) * scale); };
  const gfx::Viewport viewport = _pipeline->getViewport(camera);
  const gfx::Rect scissor = _pipeline->getScissor(camera);
  const bool bloom = _pipeline->isBloomEnabled();

  // Setup borrows render()'s locals by reference, so it must run before render() returns; execute
  // below copies the locals it needs.
  auto setup = [&](fg::PassNodeBuilder& builder, PostData& data) {
    data.input = builder.lookup<fg::Texture>(bloom ? names.combineTexture : names.outputTexture);
    // When no earlier pass has published the colour, a texture is created so that the read below
    // still has a valid handle.
    if (!data.input.isValid()) {
      gfx::TextureInfo info;
      info.type = gfx::TextureType::TEX2D;
      info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
      info.format = gfx::Format::RGBA16F;
      info.width = scaled(_pipeline->getWidth());
      info.height = scaled(_pipeline->getHeight());
      data.input = builder.createResource<fg::Texture>(names.outputTexture, info);
    }
    data.input = builder.read(data.input);
    // With bloom on, this points the output name at the bloom result, so a later lookup of that
    // name finds the image this pass sampled.
    builder.publish(names.outputTexture, data.input);

    fg::TargetAttachment::Descriptor color;
    color.usage = fg::TargetAttachment::Usage::COLOR;
    color.clearColor = _clearColors[0];
    // A colour clear wins over the skybox flag. Skybox alone discards the old contents, and with
    // neither flag the earlier image is loaded and drawn over.
    color.loadOp = (clearFlags & CLEAR_COLOR_BIT) != 0 ? gfx::LoadOp::CLEAR
                   : (clearFlags & SKYBOX_FLAG) != 0   ? gfx::LoadOp::DISCARD
                                                       : gfx::LoadOp::LOAD;
    // Before and after are equal, so the target is left in the state it was expected in:
    // attachment write for a swapchain window, fragment-shader sampling for an off-screen one.
    const gfx::AccessFlags access =
        onScreen ? gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE : gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    color.accessesBefore = access;
    color.accessesAfter = access;
    gfx::TextureInfo outInfo;
    outInfo.type = gfx::TextureType::TEX2D;
    outInfo.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT;
    // A scaled target is blitted to the window, so it must be a transfer source.
    if (scale != 1.F) outInfo.usage |= gfx::TextureUsageBit::TRANSFER_SRC;
    outInfo.format = gfx::Format::RGBA8;
    outInfo.width = scaled(window->getWidth());
    outInfo.height = scaled(window->getHeight());
    data.output = builder.writeAttachment(builder.createResource<fg::Texture>(postOutputName(), outInfo), color);
    builder.publish(postOutputName(), data.output);

    fg::TargetAttachment::Descriptor depth;
    depth.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
    depth.loadOp = gfx::LoadOp::CLEAR;
    depth.clearDepth = 1.F;
    depth.accessesBefore = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    depth.accessesAfter = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    // The pass clears its depth, so the G-buffer's serves only when it has the output's size: the G-buffer is
    // at the largest window's size, and a render pass's attachments must all have one size.
    data.depth = builder.lookup<fg::Texture>(names.depthTexture);
    if (data.depth.isValid()) {
      const gfx::TextureInfo& found = builder.getDescriptor(data.depth);
      // With a 1920 x 1080 G-buffer and a 1280 x 720 output, the handle is reset and the block
      // below creates a 1280 x 720 depth texture.
      if (found.width != outInfo.width || found.height != outInfo.height) {
        data.depth = fg::TypedHandle<fg::Texture>();
      }
    }
    if (!data.depth.isValid()) {
      gfx::TextureInfo info;
      info.type = gfx::TextureType::TEX2D;
      info.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
      info.format = gfx::Format::DEPTH_STENCIL;
      info.width = outInfo.width;
      info.height = outInfo.height;
      data.depth = builder.createResource<fg::Texture>(names.depthTexture, info);
    }
    data.depth = builder.writeAttachment(data.depth, depth);
    // Later lookups of this name get the depth used here, which may be the replacement and not the
    // G-buffer's.
    builder.publish(names.depthTexture, data.depth);
    builder.setViewport(viewport, scissor);
  };
  // Taken now and copied into execute, so a change of the current camera block before the pass
  // runs does not alter this camera's offset.
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();
  auto execute = [this, camera, offset, scale](const PostData& data, const fg::PassResourceTable& table) {
    gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
    cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet(), 1, &offset);
    auto* sceneData = static_cast<DeferredPipelineSceneData*>(_pipeline->getPipelineSceneData());
    scene::Pass* pass = sceneData->getPostProcessPass();
    gfx::Shader* shader = sceneData->getPostProcessShader();
    // Only the full-screen draw depends on these; the 2D batches and the profiler below are still
    // drawn when the scene is empty.
    if (!sceneData->getRenderObjects().empty() && pass != nullptr && shader != nullptr && _inputAssembler != nullptr) {
      gfx::PipelineState* pso =
          PipelineStateManager::getOrCreatePipelineState(pass, shader, _inputAssembler, table.getRenderPass(), 0);
      GlobalDSManager* manager = _pipeline->getGlobalDSManager();
      gfx::Sampler* sampler = scale < 1.F ? manager->getPointSampler() : manager->getLinearSampler();
      gfx::DescriptorSet* set = pass->getDescriptorSet();
      set->bindTexture(0, table.readResource<gfx::Texture>(data.input));
      set->bindSampler(0, sampler);
      set->update();
      if (pso != nullptr) {
        cmd->bindPipelineState(pso);
        cmd->bindDescriptorSet(materialSet, set);
        cmd->bindInputAssembler(_inputAssembler);
        cmd->draw(_inputAssembler);
      }
    }
    // Order matters: the 2D batches go over the scene image, and the profiler goes over both.
    _uiPhase->render(camera, table.getRenderPass());
    drawProfiler(table.getRenderPass(), cmd, _pipeline->getProfiler(), camera);
  };
  fg::FrameGraph& graph = _pipeline->getFrameGraph();
  graph.addCallbackPass<PostData>(POST_INSERT_POINT, names.postPass, setup, execute);
  gfx::Framebuffer* framebuffer = window->getFramebuffer();
  gfx::Texture* target = framebuffer != nullptr && !framebuffer->getColorTextures().empty()
                             ? framebuffer->getColorTextures()[0]
                             : nullptr;
  // A window without a colour texture gets no present, though its pass has been added. The flag is
  // true only at full scale, the one case where the output was created without TRANSFER_SRC.
  if (target != nullptr) graph.presentNamed(postOutputName(), target, scale == 1.F);
}

}  // namespace pipeline
}  // namespace qn
