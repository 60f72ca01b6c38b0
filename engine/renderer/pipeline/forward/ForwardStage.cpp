/*
 * Turns one camera's render objects into draw lists and registers the frame-graph pass that draws
 * them. Activation builds a render queue for each non-null descriptor, plus the helper queues that
 * need the pipeline. For each camera, render fills and uploads the queues first and then adds a
 * pass whose execute callback calls recordPass. That callback reads the member queues rather than
 * copies, so they must stay untouched until the graph has executed. The finished colour texture is
 * handed to the window by its interned name.
 */
#include "renderer/pipeline/forward/ForwardStage.h"

#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/ProfilerOverlay.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/UIPhaseQueue.h"
#include "renderer/pipeline/forward/AdditiveLightQueue.h"
#include "renderer/pipeline/forward/PlanarShadowQueue.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {

// Handles that the setup callback stores for the pass; the execute callback ignores them, because
// it draws only through the render pass the graph gives it.
struct ForwardRenderData {
  fg::TypedHandle<fg::Texture> outputTex;
  fg::TypedHandle<fg::Texture> depth;
};

// Each of these names is a function-local static, so interning happens once, on the first call,
// instead of during static initialisation.
const StringHandle& forwardPassName() {
  static const StringHandle name = fg::FrameGraph::internName("forwardPass");
  return name;
}
const StringHandle& outputTextureName() {
  static const StringHandle name = fg::FrameGraph::internName("outputTexture");
  return name;
}
const StringHandle& depthTextureName() {
  static const StringHandle name = fg::FrameGraph::internName("depthTexture");
  return name;
}

constexpr fg::InsertPoint FORWARD_INSERT_POINT = 100;

}  // namespace

// Only the queues that need no pipeline are created here; the additive-light and planar-shadow
// queues wait for activate, which has one to give them.
ForwardStage::ForwardStage() : _instancedQueue(new RenderInstancedQueue()), _uiPhase(new UIPhaseQueue()) {}

ForwardStage::~ForwardStage() = default;

// Returns one shared, mutable description. The order of its queues matters, because recordPass
// draws index 0 before the instanced queue and index 1 after the planar shadows.
RenderStageInfo& ForwardStage::getInitializeInfo() {
  static RenderStageInfo info{"ForwardStage",
                              10,
                              0,
                              {IntrusivePtr<RenderQueueDesc>(new RenderQueueDesc(false, 0, {"default"})),
                               IntrusivePtr<RenderQueueDesc>(new RenderQueueDesc(true, 1, {"default", "planarShadow"}))}};
  return info;
}

bool ForwardStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  _renderQueueDescriptors = info.renderQueues;
  // fillRenderQueues compares a pass's phase with this value for equality, so a pass of another
  // phase reaches neither the render queues nor the instanced queue.
  _phaseID = getPhaseID("default");
  return true;
}

void ForwardStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  for (const auto& desc : _renderQueueDescriptors) {
    // A null descriptor takes no slot: with a null first entry, the second descriptor becomes
    // queue 0 and is drawn at the opaque position.
    if (!desc) continue;
    uint32_t phases = 0;
    // Phase IDs are combined as bits, so one queue can be described with several phases.
    for (const std::string& stage : desc->stages) phases |= getPhaseID(stage);
    // Sort mode 1 selects the transparent comparison and any other value the opaque one,
    // independently of isTransparent.
    RenderQueueCreateInfo info{desc->isTransparent, phases, desc->sortMode == 1 ? transparentCompareFn : opaqueCompareFn};
    _renderQueues.push_back(new RenderQueue(pipeline, std::move(info), true));
  }
  _additiveLightQueue = std::make_unique<AdditiveLightQueue>(pipeline);
  _planarShadowQueue = std::make_unique<PlanarShadowQueue>(pipeline);
  _uiPhase->activate(pipeline);
}

// The stage cannot render after this, since fillRenderQueues and render use these queues without
// null checks. The planar-shadow queue runs its destroy twice, here and from its destructor, which
// its own null check allows.
void ForwardStage::destroy() {
  _instancedQueue = nullptr;
  _additiveLightQueue.reset();
  if (_planarShadowQueue) _planarShadowQueue->destroy();
  _planarShadowQueue.reset();
  _uiPhase.reset();
  RenderStage::destroy();
}

void ForwardStage::fillRenderQueues() {
  // With the reset switch off, the instanced queue and the render queues keep their earlier
  // contents, and recordPass draws those again.
  if (!_pipeline->isRenderQueueReset()) return;
  _instancedQueue->clear();
  for (RenderQueue* queue : _renderQueues) queue->clear();
  const std::vector<RenderObject>& objects = _pipeline->getPipelineSceneData()->getRenderObjects();
  const size_t count = objects.size();
  for (size_t i = 0; i < count; ++i) {
    // The models are scattered in memory: ask for the ones a few steps ahead while this one is queued.
    if (i + 8 < count) __builtin_prefetch(objects[i + 8].model);
    // The distances are staggered so that each step reads what an earlier one asked for. Model 8
    // is requested at i = 0, its first sub-model at i = 4, that sub-model's first pass at i = 6,
    // and it is queued at i = 8. Writing i + 4 < count instead of subtracting from count avoids
    // unsigned wrap-around on short lists.
    if (i + 4 < count) {
      const auto& ahead = objects[i + 4].model->getSubModels();
      if (!ahead.empty()) __builtin_prefetch(ahead[0].get());
    }
    if (i + 2 < count) {
      const auto& near = objects[i + 2].model->getSubModels();
      if (!near.empty() && near[0]->getPasses() && !near[0]->getPasses()->empty()) {
        __builtin_prefetch((*near[0]->getPasses())[0].get());
      }
    }
    const RenderObject& ro = objects[i];
    const auto& subModels = ro.model->getSubModels();
    for (uint32_t k = 0; k < subModels.size(); ++k) {
      scene::SubModel* subModel = subModels[k].get();
      const auto& passes = subModel->getPasses();
      if (!passes) continue;
      for (uint32_t j = 0; j < passes->size(); ++j) {
        scene::Pass* pass = (*passes)[j].get();
        if (pass->getPhase() != _phaseID) continue;
        if (pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
          // Instanced passes bypass the render queues: the sub-model's data is merged into a
          // buffer that belongs to the pass, and the queue holds that buffer. Sub-models sharing a
          // pass therefore share the buffer.
          InstancedBuffer* buffer = pass->getInstancedBuffer(0);
          buffer->merge(subModel, j);
          _instancedQueue->add(buffer);
        } else {
          const auto& targets = pass->getBlendState().targets;
          // Only the first blend target decides; a pass with no targets counts as opaque. Every
          // queue is offered the pass together with this flag.
          const bool transparent = !targets.empty() && targets[0].blend != 0;
          for (RenderQueue* queue : _renderQueues) queue->queueRenderPass(ro, subModel, pass, j, transparent);
        }
      }
    }
  }
  _instancedQueue->sort();
  for (RenderQueue* queue : _renderQueues) queue->sort();
}

void ForwardStage::render(scene::Camera* camera) {
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const float shadingScale = sceneData->getShadingScale();
  // Filling comes before uploadBuffers because merging is what puts the instance data into the
  // buffers. The uploads and gathers are done here, ahead of the draws that recordPass issues
  // inside the render pass.
  fillRenderQueues();
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  _pipeline->getPipelineUBO()->uploadShadowBlocks(camera);
  _instancedQueue->uploadBuffers(cmdBuffer);
  _additiveLightQueue->gather(camera, cmdBuffer);
  _planarShadowQueue->gather(camera, cmdBuffer);
  // Read now and copied into the execute callback, so the draws use the offset that was current
  // for this camera.
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();

  scene::RenderWindow* window = camera->getWindow();
  const uint32_t clearFlags = camera->getClearFlag();
  // Without the colour clear bit, red, green and blue keep the values of an earlier camera, while
  // alpha is taken from the current one each time.
  if ((clearFlags & CLEAR_COLOR_BIT) != 0) {
    _clearColors[0].x = camera->getClearColor().x;
    _clearColors[0].y = camera->getClearColor().y;
    _clearColors[0].z = camera->getClearColor().z;
  }
  _clearColors[0].w = camera->getClearColor().w;
  // The cast drops the fraction: a window 1281 wide at scale 0.5 gives 640.5 and so a target 640
  // wide.
  const auto width = static_cast<uint32_t>(static_cast<float>(window->getWidth()) * shadingScale);
  const auto height = static_cast<uint32_t>(static_cast<float>(window->getHeight()) * shadingScale);
  const gfx::Viewport viewport = _pipeline->getViewport(camera);
  const gfx::Rect scissor = _pipeline->getScissor(camera);

  // This callback captures render's locals by reference, so it has to run before render returns.
  // The execute callback copies its captures and may run later, as long as the stage and the
  // camera are still alive.
  auto setup = [&](fg::PassNodeBuilder& builder, ForwardRenderData& data) {
    gfx::TextureInfo colorInfo;
    colorInfo.type = gfx::TextureType::TEX2D;
    colorInfo.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT;
    // A scaled target is blitted to the window, so it must be a transfer source.
    if (shadingScale != 1.F) colorInfo.usage |= gfx::TextureUsageBit::TRANSFER_SRC;
    colorInfo.format = sceneData->isHDR() ? gfx::Format::RGBA16F : gfx::Format::RGBA8;
    colorInfo.width = width;
    colorInfo.height = height;
    fg::TargetAttachment::Descriptor color;
    color.usage = fg::TargetAttachment::Usage::COLOR;
    // A colour clear wins over the skybox flag. With the skybox flag alone the old contents are
    // discarded, and with neither they are loaded, so the camera draws over what is there.
    color.loadOp = (clearFlags & CLEAR_COLOR_BIT) != 0 ? gfx::LoadOp::CLEAR
                   : (clearFlags & SKYBOX_FLAG) != 0   ? gfx::LoadOp::DISCARD
                                                       : gfx::LoadOp::LOAD;
    color.clearColor = _clearColors[0];
    color.accessesBefore = gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE;
    color.accessesAfter = gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE;
    // The handle returned by writeAttachment is the one stored and published, so a lookup by name
    // finds the texture as this pass writes it.
    data.outputTex = builder.writeAttachment(builder.createResource<fg::Texture>(outputTextureName(), colorInfo), color);
    builder.publish(outputTextureName(), data.outputTex);

    gfx::TextureInfo depthInfo;
    depthInfo.type = gfx::TextureType::TEX2D;
    depthInfo.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
    depthInfo.format = gfx::Format::DEPTH_STENCIL;
    depthInfo.width = width;
    depthInfo.height = height;
    fg::TargetAttachment::Descriptor depth;
    depth.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
    const uint32_t depthStencil = CLEAR_DEPTH_BIT | CLEAR_STENCIL_BIT;
    // Depth and stencil share one load operation, which clears only when both bits are set; with
    // just one of them, both are loaded.
    depth.loadOp = (clearFlags & depthStencil) == depthStencil ? gfx::LoadOp::CLEAR : gfx::LoadOp::LOAD;
    depth.clearDepth = camera->getClearDepth();
    depth.clearStencil = static_cast<uint8_t>(camera->getClearStencil());
    depth.accessesBefore = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    depth.accessesAfter = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
    data.depth = builder.writeAttachment(builder.createResource<fg::Texture>(depthTextureName(), depthInfo), depth);
    builder.publish(depthTextureName(), data.depth);
    builder.setViewport(viewport, scissor);
  };
  auto execute = [this, camera, offset](const ForwardRenderData& /*data*/, const fg::PassResourceTable& table) {
    recordPass(camera, table.getRenderPass(), offset);
  };
  fg::FrameGraph& graph = _pipeline->getFrameGraph();
  graph.addCallbackPass<ForwardRenderData>(FORWARD_INSERT_POINT, forwardPassName(), setup, execute);
  gfx::Framebuffer* framebuffer = window->getFramebuffer();
  // A window without a framebuffer or colour texture leaves the target null; the pass is still
  // added, but nothing is presented.
  gfx::Texture* target = framebuffer != nullptr && !framebuffer->getColorTextures().empty()
                             ? framebuffer->getColorTextures()[0]
                             : nullptr;
  // Aliasing onto the window image needs the target at the window's size: a scaled one is copied, scaled.
  if (target != nullptr) graph.presentNamed(outputTextureName(), target, shadingScale == 1.F);
}

void ForwardStage::recordPass(scene::Camera* camera, gfx::RenderPass* renderPass, uint32_t offset) {
  gfx::CommandBuffer* cmdBuffer = _pipeline->getCommandBuffers()[0];
  gfx::DescriptorSet* globalDS = _pipeline->getDescriptorSet();
  cmdBuffer->bindDescriptorSet(pipeline::globalSet, globalDS, 1, &offset);
  // An empty object list skips the scene queues only; the 2D batches and the profiler are still
  // drawn with the global set bound above.
  if (!_pipeline->getPipelineSceneData()->getRenderObjects().empty()) {
    // A stage described with fewer queues skips the ones it does not have.
    if (!_renderQueues.empty()) _renderQueues[0]->recordDrawCommands(_device, camera, renderPass, cmdBuffer, 0);
    _instancedQueue->record(_device, renderPass, cmdBuffer);
    _additiveLightQueue->record(_device, camera, renderPass, cmdBuffer);
    // Binds the camera's block again, so the draws below do not depend on what the additive-light
    // queue left bound.
    cmdBuffer->bindDescriptorSet(pipeline::globalSet, globalDS, 1, &offset);
    _planarShadowQueue->record(_device, renderPass, cmdBuffer, 0);
    // Transparent objects come after the opaque scene and its shadows so that they blend over
    // both.
    if (_renderQueues.size() > 1) _renderQueues[1]->recordDrawCommands(_device, camera, renderPass, cmdBuffer, 0);
  }
  _uiPhase->render(camera, renderPass);
  drawProfiler(renderPass, cmdBuffer, _pipeline->getProfiler(), camera);
}

}  // namespace pipeline
}  // namespace qn
