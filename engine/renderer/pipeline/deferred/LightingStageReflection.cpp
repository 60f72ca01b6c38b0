// The lighting stage's screen-space planar reflection: per reflector a clear of the reflection texture, a
// reflect compute pass, a denoise compute pass into the reflector's own texture, and the reflector drawn
// with that texture.
#include <string>

#include "base/Log.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/LightingStage.h"
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {

// Collects the reflectors of the current render objects, then adds frame graph passes for them in
// two loops: clear, reflect and denoise per reflector, then one draw per reflector. Passes are
// linked through published names: setup callbacks look up a texture's latest handle and publish
// the one they obtain, so the order in which passes are added matters. Setup callbacks capture
// locals by reference, while execute callbacks copy what they need because they run after the
// function has returned. Those callbacks still read `_reflectionElems` and `_denoiseIndex` from
// the stage, so both must stay unchanged from outside until the graph has executed.
constexpr uint32_t N = LightingStage::MAX_REFLECTORS;
// Reflector k takes 300 + 3k to 302 + 3k for its compute chain, and its draw lands at 300 + 3n +
// k. With two reflectors the chains use 300 to 305 and the draws 306 and 307.
constexpr fg::InsertPoint SSPR_INSERT_POINT = 300;

struct SsprNames {
  // One denoised texture name per reflector, because the draws come after the whole compute loop
  // and each still needs its own result.
  StringHandle denoiseTex[N];
  StringHandle clearPass[N];
  StringHandle reflectPass[N];
  StringHandle denoisePass[N];
  StringHandle renderPass[N];
  // A single name serves every reflector: each denoise pass consumes the texture before the next
  // reflector's clear pass creates and publishes a new one.
  StringHandle reflectionTex;
  // Built on the first call and kept for the life of the program, so the strings are concatenated
  // and interned once rather than per frame.
  static const SsprNames& get() {
    static const SsprNames names = [] {
      SsprNames n;
      for (uint32_t i = 0; i < N; ++i) {
        const std::string k = std::to_string(i);
        n.denoiseTex[i] = fg::FrameGraph::internName(("denoiseTexureHandle" + k).c_str());
        n.clearPass[i] = fg::FrameGraph::internName(("ssprClearPss" + k).c_str());
        n.reflectPass[i] = fg::FrameGraph::internName(("ssprReflectPass" + k).c_str());
        n.denoisePass[i] = fg::FrameGraph::internName(("ssprDenoisePass" + k).c_str());
        n.renderPass[i] = fg::FrameGraph::internName(("ssprRenderPass" + k).c_str());
      }
      n.reflectionTex = fg::FrameGraph::internName("reflectionTex");
      return n;
    }();
    return names;
  }
};

struct DataClear {
  fg::TypedHandle<fg::Texture> reflection;
};
// Handles filled in during setup and resolved to real textures in execute. `reflection` ends up as
// the handle returned by the write, which is why execute fetches it with `writtenResource`.
struct DataCompReflect {
  fg::TypedHandle<fg::Texture> reflection;
  fg::TypedHandle<fg::Texture> lighting;
  fg::TypedHandle<fg::Texture> depth;
};
struct DataCompDenoise {
  fg::TypedHandle<fg::Texture> denoise;
  fg::TypedHandle<fg::Texture> reflection;
  fg::TypedHandle<fg::Texture> depth;
};
struct DataRender {
  fg::TypedHandle<fg::Texture> denoise;
  fg::TypedHandle<fg::Texture> output;
  fg::TypedHandle<fg::Texture> depth;
};

// Shared by the reflection and denoise textures so that their format and size agree; only the
// usage flags differ between callers.
gfx::TextureInfo reflectionInfo(gfx::TextureUsage usage, uint32_t width, uint32_t height) {
  gfx::TextureInfo info;
  info.type = gfx::TextureType::TEX2D;
  info.usage = usage;
  info.format = gfx::Format::RGBA8;
  info.width = width;
  info.height = height;
  return info;
}

}  // namespace

void LightingStage::putReflectionPasses(scene::Camera* camera) {
  // Leaves before touching any state, so the reflector list and texture size of an earlier call
  // stay as they were when compute is unavailable or the programs are not ready.
  if (!_device->hasFeature(gfx::Feature::COMPUTE_SHADER) || !_reflectionComp || !_reflectionComp->isReady()) return;
  _denoiseIndex = 0;
  // The execute callbacks index into this list later, so refilling it before the graph has run
  // would make them use other reflectors.
  _reflectionElems.clear();
  const uint32_t w = _pipeline->getWidth();
  const uint32_t h = _pipeline->getHeight();
  // The shorter side is fixed at 512 and the longer one follows the aspect ratio, rounded down.
  // 1920 x 1080 gives 1920 * 512 / 1080 = 910 by 512; 1080 x 1920 gives 512 by 910. The zero
  // checks avoid a division by zero and yield a zero-sized side instead.
  if (h >= w) {
    _ssprTexWidth = 512;
    _ssprTexHeight = w == 0 ? 0 : h * 512 / w;
  } else {
    _ssprTexWidth = h == 0 ? 0 : w * 512 / h;
    _ssprTexHeight = 512;
  }

  size_t skipped = 0;
  for (const RenderObject& ro : _pipeline->getPipelineSceneData()->getRenderObjects()) {
    const auto& subModels = ro.model->getSubModels();
    for (uint32_t i = 0; i < subModels.size(); ++i) {
      const auto& passes = subModels[i]->getPasses();
      if (!passes) continue;
      for (uint32_t j = 0; j < passes->size(); ++j) {
        // Matching is per pass, not per sub-model: a sub-model with two passes of this phase
        // yields two entries and uses up two of the reflector slots.
        if ((*passes)[j]->getPhase() != _reflectionPhaseID) continue;
        // The per-reflector name tables end here: further reflectors get no passes.
        if (_reflectionElems.size() >= MAX_REFLECTORS) {
          // Scanning goes on after the limit so the warning can give the full count: seven
          // matching passes leave five entries and report two skipped.
          ++skipped;
          continue;
        }
        // The indices i and j are stored because the draw later queues exactly this sub-model and
        // pass of the render object.
        _reflectionElems.push_back({ro, subModels[i]->getDescriptorSet(), i, j});
      }
    }
  }
  if (skipped != 0) {
    QN_LOGW("Screen-space reflection: %zu reflector(s) beyond the first %u are skipped", skipped, MAX_REFLECTORS);
  }
  if (_reflectionElems.empty()) return;

  const SsprNames& names = SsprNames::get();
  const DeferredNames& common = DeferredNames::get();
  fg::FrameGraph& graph = _pipeline->getFrameGraph();
  // Copied into the denoise callback as the modulus of `_denoiseIndex`, so it must equal the
  // number of reflect and denoise pairs added below.
  const auto n = static_cast<uint32_t>(_reflectionElems.size());
  const uint32_t texW = _ssprTexWidth;
  const uint32_t texH = _ssprTexHeight;
  const gfx::Viewport viewport = _pipeline->getViewport(camera);
  const gfx::Rect scissor = _pipeline->getScissor(camera);
  PlanarReflectionCompute* comp = _reflectionComp.get();

  for (uint32_t k = 0; k < n; ++k) {
    const fg::InsertPoint base = SSPR_INSERT_POINT + 3 * k;
    // Clear: the render pass the graph opens for the attachment clears the reflection texture.
    graph.addCallbackPass<DataClear>(
        base, names.clearPass[k],
        [&](fg::PassNodeBuilder& builder, DataClear& data) {
          // COLOR_ATTACHMENT is needed for clearing through a render pass, STORAGE for the compute
          // write that follows, and SAMPLED for the denoise pass that reads the result.
          data.reflection = builder.createResource<fg::Texture>(
              names.reflectionTex,
              reflectionInfo(gfx::TextureUsageBit::TRANSFER_SRC | gfx::TextureUsageBit::TRANSFER_DST |
                                 gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::STORAGE |
                                 gfx::TextureUsageBit::COLOR_ATTACHMENT,
                             texW, texH));
          fg::TargetAttachment::Descriptor color;
          color.usage = fg::TargetAttachment::Usage::COLOR;
          color.loadOp = gfx::LoadOp::CLEAR;
          color.clearColor = gfx::Color{0.F, 0.F, 0.F, 0.F};
          color.accessesBefore = gfx::AccessFlagBit::NONE;
          // Hands the cleared texture over to the reflect pass, which writes it from a compute
          // shader.
          color.accessesAfter = gfx::AccessFlagBit::COMPUTE_SHADER_WRITE;
          data.reflection = builder.writeAttachment(data.reflection, color);
          builder.publish(names.reflectionTex, data.reflection);
          // The execute callback below records nothing, so the pass is marked explicitly as having
          // an effect; its work is the attachment's load operation.
          builder.markSideEffect();
        },
        [](const DataClear& /*data*/, const fg::PassResourceTable& /*table*/) {});

    graph.addCallbackPass<DataCompReflect>(
        base + 1, names.reflectPass[k],
        [&](fg::PassNodeBuilder& builder, DataCompReflect& data) {
          // Reading returns a handle that is published again under the same name, so later lookups
          // continue from this pass's handle.
          data.lighting = builder.read(builder.lookup<fg::Texture>(common.outputTexture));
          builder.publish(common.outputTexture, data.lighting);
          data.depth = builder.read(builder.lookup<fg::Texture>(common.depthTexture));
          builder.publish(common.depthTexture, data.depth);
          data.reflection = builder.lookup<fg::Texture>(names.reflectionTex);
          // Fallback for when no valid handle is published under the name. This texture is never
          // used as an attachment here, so it goes without the COLOR_ATTACHMENT usage.
          if (!data.reflection.isValid()) {
            data.reflection = builder.createResource<fg::Texture>(
                names.reflectionTex,
                reflectionInfo(gfx::TextureUsageBit::TRANSFER_SRC | gfx::TextureUsageBit::TRANSFER_DST |
                                   gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::STORAGE,
                               texW, texH));
          }
          // Declared as read and then written: the read ties this pass to the cleared contents,
          // and the write produces the version that the denoise pass looks up.
          data.reflection = builder.read(data.reflection);
          builder.publish(names.reflectionTex, data.reflection);
          data.reflection = builder.write(data.reflection);
          builder.publish(names.reflectionTex, data.reflection);
        },
        [this, camera, comp, viewport, texW, texH](const DataCompReflect& data, const fg::PassResourceTable& table) {
          gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
          // Runs when the graph executes, so `camera` must still be alive then. The constants have
          // to be set before the dispatch below, which uses the constants buffer and the dispatch
          // size from `comp`.
          comp->setTextureSize(texW, texH, camera->getMatView(), camera->getMatViewProj(),
                               camera->getMatViewProjInv(), camera->getMatProjInv(),
                               Vec4(static_cast<float>(viewport.left), static_cast<float>(viewport.top),
                                    static_cast<float>(viewport.width), static_cast<float>(viewport.height)));
          cmd->pipelineBarrier(comp->getBarrierPre());
          auto* depthTex = table.readResource<gfx::Texture>(data.depth);
          gfx::TextureBarrierInfo depthBarrierInfo;
          // Depth was last written as an attachment; the barrier makes those writes visible before
          // the compute shader samples the texture.
          depthBarrierInfo.prevAccesses = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE;
          depthBarrierInfo.nextAccesses = gfx::AccessFlagBit::COMPUTE_SHADER_READ_TEXTURE;
          const gfx::TextureBarrier* depthBarrier = _device->getTextureBarrier(depthBarrierInfo);
          const gfx::Texture* depthTarget = depthTex;
          cmd->pipelineBarrier(nullptr, nullptr, nullptr, 0, &depthBarrier, &depthTarget, 1);

          // `_denoiseIndex` names the current reflector and is advanced only at the end of the
          // denoise callback, so a reflect pass and the denoise pass after it see the same entry.
          const RenderElem& elem = _reflectionElems[_denoiseIndex];
          gfx::DescriptorSet* set = comp->getReflectionDescriptorSet();
          set->bindBuffer(0, comp->getConstantsBuffer());
          // Buffer 0 of the reflector's own descriptor set gives the shared compute program this
          // reflector's data, so it is bound anew for each reflector.
          set->bindBuffer(1, elem.set != nullptr ? elem.set->getBuffer(0) : nullptr);
          set->bindTexture(2, table.readResource<gfx::Texture>(data.lighting));
          set->bindSampler(2, comp->getSampler());
          set->bindTexture(3, depthTex);
          set->bindSampler(3, comp->getSampler());
          // Bound without a sampler, unlike slots 2 and 3, because this is the image the program
          // writes.
          set->bindTexture(4, table.writtenResource<gfx::Texture>(data.reflection));
          set->update();
          // Chooses the program variant by whether an environment map is enabled; the denoise
          // callback uses the same test, which keeps the two programs matched.
          cmd->bindPipelineState(comp->getReflectionPipelineState(_pipeline->isEnvmapEnabled()));
          cmd->bindDescriptorSet(0, set);
          cmd->dispatch(comp->getReflectionDispatch());
        });

    graph.addCallbackPass<DataCompDenoise>(
        base + 2, names.denoisePass[k],
        [&](fg::PassNodeBuilder& builder, DataCompDenoise& data) {
          data.reflection = builder.read(builder.lookup<fg::Texture>(names.reflectionTex));
          builder.publish(names.reflectionTex, data.reflection);
          data.denoise = builder.createResource<fg::Texture>(
              names.denoiseTex[k],
              reflectionInfo(gfx::TextureUsageBit::TRANSFER_SRC | gfx::TextureUsageBit::SAMPLED |
                                 gfx::TextureUsageBit::STORAGE,
                             texW, texH));
          data.depth = builder.read(builder.lookup<fg::Texture>(common.depthTexture));
          builder.publish(common.depthTexture, data.depth);
          data.denoise = builder.write(data.denoise);
          builder.publish(names.denoiseTex[k], data.denoise);
        },
        [this, comp, n](const DataCompDenoise& data, const fg::PassResourceTable& table) {
          gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
          auto* reflection = table.readResource<gfx::Texture>(data.reflection);
          auto* denoise = table.writtenResource<gfx::Texture>(data.denoise);
          const gfx::TextureBarrier* const* before = comp->getBarrierBeforeDenoise();
          // The order has to match the barrier array: the first barrier applies to the reflection
          // texture, the second to the denoise texture.
          const gfx::Texture* targets[2] = {reflection, denoise};
          cmd->pipelineBarrier(nullptr, nullptr, nullptr, 0, before, targets, 2);

          const bool envmap = _pipeline->isEnvmapEnabled();
          gfx::DescriptorSet* set = comp->getDenoiseDescriptorSet();
          set->bindTexture(1, reflection);
          set->bindSampler(1, comp->getSampler());
          // Slots 0, 2 and 3 are filled just for the environment variant. The same `envmap` value
          // picks the pipeline state below, so bindings and program stay in step.
          if (envmap) {
            set->bindTexture(2, _pipeline->getDescriptorSet()->getTexture(ENVIRONMENT.BINDING));
            set->bindSampler(2, comp->getSampler());
            set->bindTexture(3, table.readResource<gfx::Texture>(data.depth));
            set->bindSampler(3, comp->getSampler());
            set->bindBuffer(0, comp->getConstantsBuffer());
          }
          set->update();
          const RenderElem& elem = _reflectionElems[_denoiseIndex];
          if (elem.set != nullptr) {
            // The output goes through the reflector's own set, bound as set 1 for the dispatch,
            // rather than through the shared denoise set. The same texture is also put in the
            // sampled slot that the reflector's draw uses.
            elem.set->bindTexture(REFLECTIONSTORAGE::BINDING, denoise);
            elem.set->bindSampler(REFLECTIONSTORAGE::BINDING, _defaultSampler);
            elem.set->bindTexture(REFLECTIONTEXTURE.BINDING, denoise);
            elem.set->bindSampler(REFLECTIONTEXTURE.BINDING, _defaultSampler);
            elem.set->update();
          }
          cmd->bindPipelineState(comp->getDenoisePipelineState(envmap));
          cmd->bindDescriptorSet(0, set);
          if (elem.set != nullptr) cmd->bindDescriptorSet(1, elem.set);
          cmd->dispatch(comp->getDenoiseDispatch());
          // Recorded after the dispatch so that the denoised result is finished before the
          // reflector's draw samples it.
          const gfx::TextureBarrier* after = comp->getBarrierAfterDenoise();
          const gfx::Texture* afterTarget = denoise;
          cmd->pipelineBarrier(nullptr, nullptr, nullptr, 0, &after, &afterTarget, 1);
          // Moves on to the next reflector and wraps to 0 after the last. With n = 2 the denoise
          // passes see 0 and then 1, and the index ends at 0 again. This holds only if the pairs
          // execute in the order they were added.
          _denoiseIndex = (_denoiseIndex + 1) % n;
        });
  }

  // A separate loop, placed after the last compute pass: the draws write the lit colour texture
  // that the reflect passes read, so each reflection is computed from the scene before any of
  // these reflectors is drawn into it.
  for (uint32_t k = 0; k < n; ++k) {
    graph.addCallbackPass<DataRender>(
        SSPR_INSERT_POINT + 3 * n + k, names.renderPass[k],
        [&](fg::PassNodeBuilder& builder, DataRender& data) {
          data.denoise = builder.read(builder.lookup<fg::Texture>(names.denoiseTex[k]));
          builder.publish(names.denoiseTex[k], data.denoise);
          fg::TargetAttachment::Descriptor color;
          color.usage = fg::TargetAttachment::Usage::COLOR;
          // Loading keeps the lit scene already in the texture; clearing here would leave nothing
          // but the reflector.
          color.loadOp = gfx::LoadOp::LOAD;
          color.accessesBefore = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
          color.accessesAfter = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
          data.output = builder.writeAttachment(builder.lookup<fg::Texture>(common.outputTexture), color);
          builder.publish(common.outputTexture, data.output);
          fg::TargetAttachment::Descriptor depth;
          depth.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
          // The scene depth is loaded, not cleared, and the access flags declare it as read before
          // and after the pass.
          depth.loadOp = gfx::LoadOp::LOAD;
          depth.accessesBefore = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_READ;
          depth.accessesAfter = gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_READ;
          data.depth = builder.writeAttachment(builder.lookup<fg::Texture>(common.depthTexture), depth);
          builder.publish(common.depthTexture, data.depth);
          builder.setViewport(viewport, scissor);
        },
        [this, camera, k](const DataRender& data, const fg::PassResourceTable& table) {
          gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
          cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet());
          // Uses the captured k rather than `_denoiseIndex`, which has already wrapped round by
          // the time the draws run.
          const RenderElem& elem = _reflectionElems[k];
          if (elem.set != nullptr) {
            // Binds the texture as resolved by this pass's own read handle, then updates the set
            // before it is bound for drawing.
            elem.set->bindTexture(REFLECTIONTEXTURE.BINDING, table.readResource<gfx::Texture>(data.denoise));
            elem.set->bindSampler(REFLECTIONTEXTURE.BINDING, _defaultSampler);
            elem.set->update();
            cmd->bindDescriptorSet(localSet, elem.set);
          }
          // One queue is shared by the reflector draws, so it is emptied first; otherwise earlier
          // reflectors would be recorded again in this pass.
          _reflectionRenderQueue->clear();
          _reflectionRenderQueue->queueRenderPass(elem.renderObject, elem.modelIndex, elem.passIndex);
          _reflectionRenderQueue->sort();
          _reflectionRenderQueue->recordDrawCommands(_device, camera, table.getRenderPass(), cmd, 0);
        });
  }
}

}  // namespace pipeline
}  // namespace qn
