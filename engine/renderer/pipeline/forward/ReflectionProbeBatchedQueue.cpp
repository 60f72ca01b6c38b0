/*
 * Selects what a reflection probe sees and draws it into the probe's capture. gather chooses the
 * models, and addModel picks one pass for each opaque sub-model, switching those without a
 * dedicated pass to RGBE shader variants. record issues the draws and then undoes the switch. The
 * sub-models are shared with the rest of the renderer, so the list of changed ones must be
 * restored before they are drawn elsewhere; record, the next gather and the destructor each do
 * this.
 */
#include "renderer/pipeline/forward/ReflectionProbeBatchedQueue.h"

#include <cmath>

#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
#include "scene/Skybox.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace {

constexpr const char* RGBE_OUTPUT = "QN_USE_RGBE_OUTPUT";
constexpr uint32_t SKYBOX_CLEAR_FLAG = 8;

// Looks at the first blend target only; a pass with no targets counts as opaque.
bool isTransparent(const scene::Pass* pass) {
  const auto& targets = pass->getBlendState().targets;
  return !targets.empty() && targets[0].blend != 0;
}

// Overlap of two boxes, touching faces included.
bool overlaps(const geometry::AABB& a, const geometry::AABB& b) {
  // The boxes must overlap on all three axes. On one axis, centres 0 and 5 with half extents 2 and
  // 3 give 5 <= 5, which counts as touching.
  return std::fabs(a.center.x - b.center.x) <= a.halfExtents.x + b.halfExtents.x &&
         std::fabs(a.center.y - b.center.y) <= a.halfExtents.y + b.halfExtents.y &&
         std::fabs(a.center.z - b.center.z) <= a.halfExtents.z + b.halfExtents.z;
}

}  // namespace

ReflectionProbeBatchedQueue::ReflectionProbeBatchedQueue(RenderPipeline* pipeline)
: _pipeline(pipeline),
  _instancedQueue(new RenderInstancedQueue()),
  _phaseID(getPhaseID("default")),
  _phaseReflectMapID(getPhaseID("reflect-map")) {}

// Restores sub-models still switched by a gather that was never recorded; they are held as raw
// pointers, so they must still be alive here.
ReflectionProbeBatchedQueue::~ReflectionProbeBatchedQueue() {
  restorePatches();
  if (_instancedQueue) _instancedQueue->clear();
}

void ReflectionProbeBatchedQueue::gather(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer,
                                         const scene::ReflectionProbe* probe) {
  if (!probe || !camera) return;
  _subModels.clear();
  _passes.clear();
  _shaders.clear();
  // A capture gathered without being recorded must not leave its sub-models on the RGBE variants.
  restorePatches();
  _instancedQueue->clear();

  const scene::Camera* probeCamera = probe->getCamera();
  const scene::Skybox* skybox = _pipeline ? _pipeline->getPipelineSceneData()->getSkybox() : nullptr;
  if (probeCamera && (probeCamera->getClearFlag() & SKYBOX_CLEAR_FLAG) && skybox && skybox->isEnabled() &&
      skybox->getModel()) {
    // The skybox goes straight to addModel, without the layer, bounds and bake tests that scene
    // models have to pass.
    addModel(skybox->getModel());
  }
  const scene::RenderScene* scene = camera->getScene();
  if (scene) {
    const geometry::AABB probeBox = probe->getBoundingBox();
    const uint32_t visibility = probe->getVisibility();
    for (const auto& model : scene->getModels()) {
      if (scene->isCulledByLod(camera, model.get()) || !model->getNode()) continue;
      const geometry::AABB* bounds = model->getWorldBounds();
      if (!model->isEnabled() || !bounds || !model->getBakeToReflectionProbe()) continue;
      const uint32_t layer = model->getNode()->getLayer();
      // The layer test needs every layer bit in the probe's mask, while one common bit is enough
      // for the visibility flags. With mask 4, layer 6 fails because 6 & 4 is 4, but flags of 6
      // pass.
      const bool visible = (layer & visibility) == layer || (model->getVisFlags() & visibility) != 0;
      if (!visible) continue;
      bool meets = false;
      // Type 0 probes capture by box overlap, others by the probe camera's frustum. Without that
      // camera or its frustum, nothing from the scene is added.
      if (probe->getProbeType() == 0) {
        meets = overlaps(*bounds, probeBox);
      } else if (probeCamera && probeCamera->getFrustum()) {
        meets = bounds->intersectsFrustum(*probeCamera->getFrustum());
      }
      if (meets) addModel(model.get());
    }
  }
  _instancedQueue->uploadBuffers(cmdBuffer);
}

void ReflectionProbeBatchedQueue::addModel(const scene::Model* model) {
  if (!model) return;
  for (const auto& subModel : model->getSubModels()) {
    const auto& passes = subModel->getPasses();
    // The first pass decides for the whole sub-model: if it is null or transparent, the sub-model
    // is left out even when a later pass has the reflect-map phase.
    if (!passes || passes->empty() || !(*passes)[0] || isTransparent((*passes)[0].get())) continue;
    const auto count = static_cast<uint32_t>(passes->size());
    uint32_t index = count;
    for (uint32_t p = 0; p < count; ++p) {
      if ((*passes)[p] && (*passes)[p]->getPhase() == _phaseReflectMapID) {
        index = p;
        break;
      }
    }
    // Only reached without a reflect-map pass. The first default-phase pass is taken instead, and
    // a sub-model with neither is skipped before its macros are touched.
    if (index == count) {
      for (uint32_t p = 0; p < count; ++p) {
        if ((*passes)[p] && (*passes)[p]->getPhase() == _phaseID) {
          index = p;
          break;
        }
      }
      if (index == count) continue;
      // The capture writes RGBE colour: the sub-model's shaders switch to that variant until record ends.
      _patches = subModel->getPatches();
      _patches.push_back({RGBE_OUTPUT, MacroValue(true)});
      // This has to precede the getShader call below, which would otherwise store the shader of
      // the ordinary variant.
      subModel->onMacroPatchesStateChanged(_patches);
      // Remembers the sub-model for restorePatches; one with a reflect-map pass is not listed, as
      // its macros were not changed.
      _rgbeSubModels.push_back(subModel.get());
    }
    scene::Pass* pass = (*passes)[index].get();
    if (pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
      InstancedBuffer* buffer = pass->getInstancedBuffer(0);
      buffer->merge(subModel.get(), index);
      _instancedQueue->add(buffer);
    } else {
      _subModels.push_back(subModel.get());
      _shaders.push_back(subModel->getShader(index));
      _passes.push_back(pass);
    }
  }
}

// Ends the capture as well as drawing it: even with a null command buffer the macros are restored
// and the instanced queue is emptied. The caller must have bound the global set, since only
// material and local sets are bound here.
void ReflectionProbeBatchedQueue::record(gfx::Device* device, gfx::RenderPass* renderPass,
                                         gfx::CommandBuffer* cmdBuffer) {
  if (cmdBuffer) {
    _instancedQueue->record(device, renderPass, cmdBuffer);
    for (size_t k = 0; k < _subModels.size(); ++k) {
      const scene::Pass* pass = _passes[k];
      gfx::Shader* shader = _shaders[k];
      gfx::InputAssembler* ia = _subModels[k]->getInputAssembler();
      // A missing effect leaves nothing to draw with.
      if (!pass || !shader || !ia) continue;
      gfx::PipelineState* pso = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0);
      if (!pso) continue;
      cmdBuffer->bindPipelineState(pso);
      cmdBuffer->bindDescriptorSet(materialSet, pass->getDescriptorSet(), 0, nullptr);
      cmdBuffer->bindDescriptorSet(localSet, _subModels[k]->getDescriptorSet(), 0, nullptr);
      cmdBuffer->bindInputAssembler(ia);
      cmdBuffer->draw(ia);
    }
  }
  // Comes after the draws, because the instanced queue and the stored shaders are meant to be used
  // while the RGBE variants are active.
  restorePatches();
  _instancedQueue->clear();
}

void ReflectionProbeBatchedQueue::restorePatches() {
  for (scene::SubModel* subModel : _rgbeSubModels) {
    // Edits a copy and hands it back, so patches other than the RGBE one are kept, including any
    // added since the gather.
    _patches = subModel->getPatches();
    for (auto it = _patches.begin(); it != _patches.end(); ++it) {
      if (it->name == RGBE_OUTPUT) {
        _patches.erase(it);
        subModel->onMacroPatchesStateChanged(_patches);
        // Erasing invalidates the iterator, so the loop must stop here. A sub-model that no longer
        // has the macro is left as it is.
        break;
      }
    }
  }
  // Emptying the list makes a second call do nothing, which lets record, gather and the destructor
  // all call this freely.
  _rgbeSubModels.clear();
}

}  // namespace pipeline
}  // namespace qn
