/*
 * Collects the shadow draws of one camera and replays them inside the render pass. gather picks
 * the casting models, keeps those whose projected box meets the frustum, and sorts their
 * sub-models into instanced buffers or three parallel arrays of sub-model, shader and pass. record
 * then draws the instanced buffers followed by the arrays, pairing entries by index. gather must
 * come first for each camera, as record replays whatever the last gather left.
 */
#include "renderer/pipeline/forward/PlanarShadowQueue.h"

#include <cmath>

#include "core/assets/Material.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace {
// A camera whose visibility mask lacks this bit gathers no planar shadows.
constexpr uint32_t PLANAR_SHADOW_LAYER_BIT = 1U << 30;
}  // namespace

PlanarShadowQueue::PlanarShadowQueue(RenderPipeline* pipeline)
: _pipeline(pipeline), _instancedQueue(new RenderInstancedQueue()), _phaseID(getPhaseID("planar-shadow")) {}

PlanarShadowQueue::~PlanarShadowQueue() { destroy(); }

// Can be called repeatedly. Clearing the pipeline and the instanced queue makes later gather and
// record calls return early.
void PlanarShadowQueue::destroy() {
  if (_instancedQueue) _instancedQueue->clear();
  _instancedQueue = nullptr;
  _castModels.clear();
  _subModelArray.clear();
  _passArray.clear();
  _shaderArray.clear();
  _pipeline = nullptr;
}

bool PlanarShadowQueue::isPlanar(const scene::Shadows* shadows) {
  if (!shadows || !shadows->enabled || shadows->type != 0) return false;
  const Vec3& n = shadows->normal;
  // A normal of almost no length gives no direction for a plane to project onto: (0, 0, 0) is
  // rejected, (0, 1, 0) accepted.
  return std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) >= 1e-6F;
}

void PlanarShadowQueue::gather(const scene::Camera* camera, gfx::CommandBuffer* cmdBuffer) {
  // The lists are emptied before any early return, so a camera without planar shadows cannot
  // replay those of the previous one.
  _castModels.clear();
  _subModelArray.clear();
  _passArray.clear();
  _shaderArray.clear();
  if (!_instancedQueue || !_pipeline || !camera) return;
  _instancedQueue->clear();
  scene::Shadows* shadows = _pipeline->getPipelineSceneData()->getShadows();
  if (!isPlanar(shadows)) return;
  const scene::RenderScene* scene = camera->getScene();
  if (!scene || !scene->getMainLight() || !(camera->getVisibility() & PLANAR_SHADOW_LAYER_BIT)) return;

  for (const auto& model : scene->getModels()) {
    if (scene->isCulledByLod(camera, model.get())) continue;
    if (model->isEnabled() && model->isCastShadow() && model->getNode() && model->getWorldBounds()) {
      _castModels.push_back(model.get());
    }
  }
  const geometry::Frustum* frustum = camera->getFrustum();
  Material* planarMaterial = shadows->getMaterial();
  for (const scene::Model* model : _castModels) {
    geometry::AABB shadowBox;
    // The culling test uses the bounds moved by the light matrix, not the model's own: a model
    // outside the view can still throw a shadow into it.
    model->getWorldBounds()->transform(shadows->matLight, &shadowBox);
    if (frustum && !shadowBox.intersectsFrustum(*frustum)) continue;
    for (const auto& subModel : model->getSubModels()) {
      const auto& passes = subModel->getPasses();
      const uint32_t count = passes ? static_cast<uint32_t>(passes->size()) : 0;
      // The value count means not found. With three passes and a match at position 1 the index
      // becomes 1; with no match it stays 3 and the shared planar material is used below.
      uint32_t index = count;
      for (uint32_t p = 0; p < count; ++p) {
        if ((*passes)[p] && (*passes)[p]->getPhase() == _phaseID) {
          index = p;
          break;
        }
      }
      if (index < count) {
        scene::Pass* pass = (*passes)[index].get();
        if (pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
          InstancedBuffer* buffer = pass->getInstancedBuffer(0);
          buffer->merge(subModel.get(), index);
          _instancedQueue->add(buffer);
        } else {
          _subModelArray.push_back(subModel.get());
          _shaderArray.push_back(subModel->getShader(index));
          _passArray.push_back(pass);
        }
      } else {
        // Fallback for a sub-model without a pass of its own. The shader is chosen by the
        // sub-model's macro patches, and a null pass is pushed if the material has none, which
        // keeps the three arrays equally long.
        const auto& materialPasses = planarMaterial ? planarMaterial->getPasses() : nullptr;
        _subModelArray.push_back(subModel.get());
        _shaderArray.push_back(shadows->getPlanarShader(subModel->getPatches()));
        _passArray.push_back(materialPasses && !materialPasses->empty() ? (*materialPasses)[0].get() : nullptr);
      }
    }
  }
  // Runs after all merges, so that the buffers are complete when they are uploaded.
  _instancedQueue->uploadBuffers(cmdBuffer);
}

void PlanarShadowQueue::record(gfx::Device* device, gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuffer,
                               uint32_t subpass) {
  if (!_pipeline || !_instancedQueue || !cmdBuffer) return;
  // The shadow settings are checked again, so turning them off after gather also stops the
  // drawing.
  if (!isPlanar(_pipeline->getPipelineSceneData()->getShadows())) return;
  _instancedQueue->record(device, renderPass, cmdBuffer);
  for (size_t k = 0; k < _subModelArray.size(); ++k) {
    const scene::Pass* pass = _passArray[k];
    gfx::Shader* shader = _shaderArray[k];
    // Without a planar material (or a shader for it) there is nothing to draw this shadow with.
    if (!pass || !shader) continue;
    gfx::InputAssembler* ia = _subModelArray[k]->getInputAssembler();
    gfx::PipelineState* pso = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, subpass);
    if (!pso || !ia) continue;
    cmdBuffer->bindPipelineState(pso);
    // Neither set takes dynamic offsets; the global set is not bound here and must already be
    // bound by the caller, as the forward stage does.
    cmdBuffer->bindDescriptorSet(materialSet, pass->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindDescriptorSet(localSet, _subModelArray[k]->getDescriptorSet(), 0, nullptr);
    cmdBuffer->bindInputAssembler(ia);
    cmdBuffer->draw(ia);
  }
}

}  // namespace pipeline
}  // namespace qn
