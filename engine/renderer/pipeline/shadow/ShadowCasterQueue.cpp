/*
 * Collects the sub-models that cast a shadow for one light and records their draws. Spot lights
 * filter the shared caster list by layer mask, flags and frustum, while directional lights take
 * the object list of one cascade or of the special layer. Instanced passes are merged into
 * instance buffers; the rest go into three parallel lists. gatherCasters must finish before
 * recordDrawCommands, because it uploads the instance data those draws read.
 */
#include "renderer/pipeline/shadow/ShadowCasterQueue.h"

#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/SceneCulling.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/Shadow.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

ShadowCasterQueue::ShadowCasterQueue(RenderPipeline* pipeline)
: _pipeline(pipeline), _instancedQueue(new RenderInstancedQueue()), _phaseID(getPhaseID("shadow-caster")) {}

ShadowCasterQueue::~ShadowCasterQueue() = default;

void ShadowCasterQueue::clear() {
  // The three lists are indexed together when recording, so they are emptied and filled together.
  _subModels.clear();
  _passes.clear();
  _shaders.clear();
  if (_instancedQueue) _instancedQueue->clear();
}

void ShadowCasterQueue::gatherCasters(const scene::Camera* camera, const scene::Light* light,
                                      gfx::CommandBuffer* cmdBuffer, uint32_t level) {
  // Clearing before the checks means that a missing light or disabled shadows leaves an empty
  // queue, not the previous light's casters.
  clear();
  PipelineSceneData* sceneData = _pipeline->getPipelineSceneData();
  const scene::Shadows* shadows = sceneData->getShadows();
  if (light == nullptr || shadows == nullptr || !shadows->enabled || shadows->type != 1) return;
  CSMLayers* layers = sceneData->getCSMLayers();
  if (light->getType() == scene::LightType::SPOT) {
    const auto* spot = static_cast<const scene::SpotLight*>(light);
    if (!spot->isShadowEnabled()) return;
    const uint32_t visibility = spot->getVisibility();
    for (const RenderObject& obj : layers->getCastShadowObjects()) {
      const scene::Model* model = obj.model;
      // An entry without a node has no layer to test against the light's mask.
      const Node* node = model ? model->getNode() : nullptr;
      // Each layer bit of the node must be in the light's mask. With visibility 0b0011, layer
      // 0b0010 passes and layer 0b0100 is skipped.
      if (node == nullptr || (node->getLayer() & ~visibility) != 0) continue;
      if (!model->isEnabled() || !model->isCastShadow()) continue;
      const geometry::AABB* bounds = model->getWorldBounds();
      if (bounds == nullptr || !bounds->intersectsFrustum(spot->getFrustum())) continue;
      addModel(model);
    }
  } else if (light->getType() == scene::LightType::DIRECTIONAL) {
    const auto* dir = static_cast<const scene::DirectionalLight*>(light);
    if (!dir->isShadowEnabled()) return;
    ShadowTransformInfo* layer = nullptr;
    if (dir->isShadowFixedArea()) {
      layer = layers->getSpecialLayer();
    } else {
      // No level leaves the four-entry layer table.
      const int32_t index = std::min<int32_t>(static_cast<int32_t>(level), CSM_LEVEL_COUNT - 1);
      layer = layers->getLayer(index);
    }
    // With culling off, the layer's object list is used as it stands.
    if (camera != nullptr && camera->isCullingEnabled()) cullShadowCasters(_pipeline, camera, layer);
    for (const RenderObject& obj : layer->getShadowObjects()) addModel(obj.model);
  }
  // The upload comes after the last merge, so it covers each instance added above.
  _instancedQueue->uploadBuffers(cmdBuffer);
}

void ShadowCasterQueue::addModel(const scene::Model* model) {
  for (const auto& subModel : model->getSubModels()) {
    const auto& passes = subModel->getPasses();
    if (!passes) continue;
    for (uint32_t i = 0; i < passes->size(); ++i) {
      scene::Pass* pass = (*passes)[i].get();
      if (pass->getPhase() != _phaseID) continue;
      if (pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
        InstancedBuffer* buffer = pass->getInstancedBuffer(0);
        // The sub-model joins the pass's instance buffer and gets no entry in the lists, otherwise
        // it would be drawn twice.
        buffer->merge(subModel.get(), i);
        _instancedQueue->add(buffer);
      } else {
        _subModels.push_back(subModel.get());
        _passes.push_back(pass);
        _shaders.push_back(subModel->getShader(i));
      }
      break;
    }
  }
}

void ShadowCasterQueue::recordDrawCommands(gfx::Device* device, gfx::RenderPass* renderPass,
                                           gfx::CommandBuffer* cmdBuffer) const {
  _instancedQueue->record(device, renderPass, cmdBuffer);
  for (size_t k = 0; k < _subModels.size(); ++k) {
    const scene::SubModel* subModel = _subModels[k];
    const scene::Pass* pass = _passes[k];
    gfx::InputAssembler* ia = subModel->getInputAssembler();
    // The pipeline state depends on the render pass as well as on the pass, shader and geometry,
    // so it is looked up at record time.
    gfx::PipelineState* pso = PipelineStateManager::getOrCreatePipelineState(pass, _shaders[k], ia, renderPass, 0);
    if (pso == nullptr || ia == nullptr) continue;
    cmdBuffer->bindPipelineState(pso);
    // Only sets 1 (pass) and 2 (sub-model) are bound for these draws; a set 0 that the shaders
    // need must already be bound by the caller.
    cmdBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindDescriptorSet(2, subModel->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindInputAssembler(ia);
    cmdBuffer->draw(ia);
  }
}

void ShadowCasterQueue::destroy() {
  clear();
  // After this the queue must not gather or record, since both use the instanced queue. A second
  // destroy is harmless because clear checks for null.
  _instancedQueue = nullptr;
}

}  // namespace pipeline
}  // namespace qn
