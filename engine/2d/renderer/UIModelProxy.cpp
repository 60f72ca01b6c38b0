/*
 * Draws a node's dynamic draw infos through a scene model, with sub-model i fed by draw info i.
 * initModel creates the model, activeSubModels adds the missing sub-models with full-size buffers,
 * and uploadData copies each draw info's arrays into them and sets the counts to draw. The calls
 * need that order, and the node must already carry its RenderEntity, or the later steps return
 * without doing anything.
 */
#include "2d/renderer/UIModelProxy.h"

#include "2d/renderer/RenderDrawInfo.h"
#include "2d/renderer/RenderEntity.h"
#include "base/Log.h"
#include "core/Root.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/Model.h"
#include "scene/SubModel.h"

namespace qn {

UIModelProxy::UIModelProxy() {
  Root* root = Root::getInstance();
  // Without a root there is no device, and activeSubModels then builds nothing.
  _device = root != nullptr ? root->getDevice() : nullptr;
  // Script's vertex array must follow this order: 3 floats of position, 4 of colour, 1 of
  // distance, so 8 floats or 32 bytes a vertex.
  _attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0},
                 {"a_color", gfx::Format::RGBA32F, false, 0, false, 0},
                 {"a_dist", gfx::Format::R32F, false, 0, false, 0}};
}

UIModelProxy::~UIModelProxy() { destroy(); }

RenderEntity* UIModelProxy::entity() const {
  // The cast is unchecked: user data on this node has to be a RenderEntity.
  return _node != nullptr ? static_cast<RenderEntity*>(_node->getUserData()) : nullptr;
}

// The new model has no sub-models yet; activeSubModels adds them once the entity lists its draw
// infos.
void UIModelProxy::initModel(Node* node) {
  IntrusivePtr<scene::Model> model(new scene::Model());
  model->initialize();
  model->setNode(node);
  model->setTransform(node);
  _model = model;  // the previous model goes with its reference
  _node = node;
}

void UIModelProxy::activeSubModels() {
  if (_model == nullptr || _device == nullptr) return;
  RenderEntity* e = entity();
  if (e == nullptr) return;
  const std::vector<RenderDrawInfo*>& drawInfos = e->getDynamicRenderDrawInfos();
  // Starts at the number of sub-models already made, so repeated calls only add: with 2 sub-models
  // and 5 draw infos it builds 2, 3 and 4.
  for (size_t i = _model->getSubModels().size(); i < drawInfos.size(); ++i) {
    RenderDrawInfo* drawInfo = drawInfos[i];
    // Stops instead of skipping, because a gap would break the match between sub-model and draw
    // info indices. A later call resumes at this entry.
    if (drawInfo == nullptr) break;
    // Sized for the largest mesh allowed; uploadData resizes it to what is in use.
    IntrusivePtr<gfx::Buffer> vb(_device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE,
                        _stride * MAX_VERTICES, _stride, gfx::BufferFlagBit::NONE}));
    IntrusivePtr<gfx::Buffer> ib(_device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE,
                        INDEX_BUFFER_SIZE, sizeof(uint16_t), gfx::BufferFlagBit::NONE}));
    if (vb == nullptr || ib == nullptr) {
      QN_LOGW("UIModelProxy: the device made no buffers for sub-model %zu", i);
      // Sub-models made before the failure remain, and the next call tries again from this index.
      return;
    }
    IntrusivePtr<RenderingSubMesh> subMesh(new RenderingSubMesh({vb}, _attributes, _primitiveMode, ib.get()));
    subMesh->setSubMeshIdx(0);
    _model->initSubModel(static_cast<int32_t>(i), subMesh.get(), drawInfo->getMaterial());
    // Kept so that destroy() can destroy the sub-meshes itself.
    _subMeshes.push_back(subMesh);
  }
}

void UIModelProxy::uploadData() {
  RenderEntity* e = entity();
  if (e == nullptr || _model == nullptr) return;
  const std::vector<RenderDrawInfo*>& drawInfos = e->getDynamicRenderDrawInfos();
  const auto& subModels = _model->getSubModels();
  // The shorter list sets the limit, so draw infos still without a sub-model wait.
  for (size_t i = 0; i < drawInfos.size() && i < subModels.size(); ++i) {
    RenderDrawInfo* drawInfo = drawInfos[i];
    scene::SubModel* subModel = subModels[i].get();
    if (drawInfo == nullptr || subModel == nullptr) continue;
    // Script keeps the used vertex and index counts of a proxy in these two fields.
    const uint32_t count = drawInfo->getVertexOffset();
    const uint32_t indexCount = drawInfo->getIndexOffset();
    if (count == 0 || indexCount == 0) continue;
    gfx::InputAssembler* ia = subModel->getInputAssembler();
    if (ia == nullptr || ia->getVertexBuffers().empty() || ia->getIndexBuffer() == nullptr) continue;
    // The counts come from script: they must fit the arrays script handed over and the device buffers
    // made for at most 65535 vertices.
    const uint64_t vbBytes = static_cast<uint64_t>(count) * _stride;
    const uint64_t ibBytes = static_cast<uint64_t>(indexCount) * sizeof(uint16_t);
    // holds() is asked in array elements, so vertex bytes are turned back into floats while
    // indexCount is passed as it is. Six indices make ibBytes 12 but are checked as 6 elements.
    if (count > MAX_VERTICES || ibBytes > INDEX_BUFFER_SIZE ||
        !drawInfo->getVDataBuffer().holds(vbBytes / sizeof(float)) || !drawInfo->getIDataBuffer().holds(indexCount)) {
      // What the sub-model's buffers hold is another frame's: its draw is not issued this frame, and the
      // device counts it as a draw not executed.
      QN_LOG_ERROR("UIModelProxy: skipped draw info %zu%s: %u vertices / %u indices do not fit its arrays; its draw "
                   "is not issued",
                   i, drawnByText(_node).c_str(), count, indexCount);
      // Zero counts keep the input assembler from drawing what an earlier upload left in the
      // buffers.
      ia->setVertexCount(0);
      ia->setIndexCount(0);
      if (_device != nullptr) _device->withholdDraws(1);
      continue;
    }
    gfx::Buffer* vb = ia->getVertexBuffers()[0];
    // The resize must come first, since the copy length is then read back from the buffer. Unlike
    // UIMeshBuffer's, these buffers also shrink.
    vb->resize(static_cast<uint32_t>(vbBytes));
    vb->update(drawInfo->getVDataBuffer().data, vb->getSize());
    ia->setVertexCount(count);
    gfx::Buffer* ib = ia->getIndexBuffer();
    ib->resize(static_cast<uint32_t>(ibBytes));
    ib->update(drawInfo->getIDataBuffer().data, ib->getSize());
    ia->setIndexCount(indexCount);
  }
  // One model carries the sub-models of the whole list, so only the first draw info is pointed at
  // it.
  if (!drawInfos.empty() && drawInfos[0] != nullptr && drawInfos[0]->getDrawInfoType() == RenderDrawInfoType::MODEL) {
    drawInfos[0]->setModel(_model.get());
  }
}

void UIModelProxy::attachDrawInfo() {
  RenderEntity* e = entity();
  if (e == nullptr) return;
  const std::vector<RenderDrawInfo*>& drawInfos = e->getDynamicRenderDrawInfos();
  // Models and draw infos are paired by index, so lists of different length, say 3 draw infos and
  // 2 models, are left untouched.
  if (drawInfos.empty() || drawInfos.size() != _models.size()) return;
  for (size_t i = 0; i < drawInfos.size(); ++i) {
    if (drawInfos[i] != nullptr && drawInfos[i]->getDrawInfoType() == RenderDrawInfoType::MODEL) {
      drawInfos[i]->setModel(_models[i]);
    }
  }
}

// The model goes before the sub-meshes its sub-models were built from. A root, if there is one,
// destroys the model; otherwise that is done directly. A second call finds a null model and empty
// lists and does nothing.
void UIModelProxy::destroy() {
  if (_model != nullptr) {
    if (Root* root = Root::getInstance()) {
      root->destroyModel(_model.get());
    } else {
      _model->destroy();
    }
    _model = nullptr;
  }
  for (const auto& subMesh : _subMeshes) subMesh->destroy();
  _subMeshes.clear();
  // Only the list is emptied; destroy() is not called on its models.
  _models.clear();
}

}  // namespace qn
