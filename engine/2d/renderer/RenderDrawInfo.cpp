/*
 * Manages what one 2D draw refers to and owns: counted references to scene and render objects,
 * script arrays with their keepers, and device objects built on demand. The setters swap
 * references, and the model, sub node and local vertices go through a shared slot that is emptied
 * before another kind is stored. For a draw with its own geometry, requestIA must come before
 * uploadBuffers, which checks the script's counts against the array lengths and then fills the
 * assembler's buffers. updateLocalDescriptorSet lazily builds a separate descriptor set and
 * uniform buffer. destroy drops the device objects, and both the destructor and clearForReuse go
 * through it.
 */
#include "2d/renderer/RenderDrawInfo.h"

#include <cstring>

#include "2d/renderer/Batcher2d.h"
#include "base/Log.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "scene/Model.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"

namespace qn {

namespace {
constexpr uint32_t VERTEX_BYTES = 36;  // the 2D vertex: position, uv, colour as nine floats

// Takes the pointer by reference so it ends up null, which makes a second call on the same field
// do nothing.
void releaseBuffer(gfx::Buffer*& buffer) {
  if (buffer == nullptr) return;
  buffer->destroy();
  buffer->release();
  buffer = nullptr;
}

// One reference moves from the old object to the new one (either may be null).
template <typename T>
void hold(T*& slot, T* next) {
  // Storing the same pointer again changes no count. Otherwise the new object gains its reference
  // before the old one loses its own, in case the old one was what kept the new one alive.
  if (slot == next) return;
  if (next != nullptr) next->addRef();
  T* old = slot;
  slot = next;
  if (old != nullptr) old->release();
}

// Returns the buffer with one reference owned by the caller, or null when the device creates none.
gfx::Buffer* newBuffer(gfx::Device* device, gfx::BufferUsage usage, gfx::MemoryUsage mem, uint32_t size,
                       uint32_t stride) {
  gfx::Buffer* b = device->createBuffer(gfx::BufferInfo{usage, mem, size, stride, gfx::BufferFlagBit::NONE});
  if (b != nullptr) b->addRef();
  return b;
}
}  // namespace

LocalDSBF::~LocalDSBF() {
  setDs(nullptr);
  setUboBuf(nullptr);
}

void LocalDSBF::setDs(gfx::DescriptorSet* set) { hold(ds, set); }
void LocalDSBF::setUboBuf(gfx::Buffer* buffer) { hold(uboBuf, buffer); }

RenderDrawInfo::RenderDrawInfo() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // With 8-byte pointers the sum is exact: the 28-byte block pads to 32, four pointers reach 64,
  // and four 16-byte ranges reach 128. One more field ahead of _render2dBuffer breaks the build.
  static_assert(offsetof(RenderDrawInfo, _render2dBuffer) + sizeof(_render2dBuffer) <= kHotBytes,
                "the fields every draw reads stay in the leading lines the batcher fetches");
#pragma GCC diagnostic pop
  _attrSharedBuffer.initialize(&_attrs, sizeof(_attrs));
}

RenderDrawInfo::~RenderDrawInfo() {
  destroy();
  clearSlot();
  hold(_material, static_cast<Material*>(nullptr));
  hold(_texture, static_cast<gfx::Texture*>(nullptr));
  // Script views of the attribute block are detached here: they must not reach the freed block.
  _attrSharedBuffer.destroy();
}

void RenderDrawInfo::setMaterial(Material* m) { hold(_material, m); }
void RenderDrawInfo::setTexture(gfx::Texture* t, std::shared_ptr<void> keep) {
  hold(_texture, t);
  _keep[KEEP_TEXTURE] = std::move(keep);
}

void RenderDrawInfo::clearSlot() {
  hold(_model, static_cast<scene::Model*>(nullptr));
  hold(_subNode, static_cast<Node*>(nullptr));
  _render2dBuffer = {};
  _keep[KEEP_RENDER2D].reset();
}

void RenderDrawInfo::setSubNode(Node* node) {
  if (node != nullptr && node == _subNode) return;
  if (node != nullptr) node->addRef();  // the slot may hold the last reference to something that owns it
  clearSlot();
  _subNode = node;
}

void RenderDrawInfo::setRender2dBufferToNative(float* data, uint64_t bytes, std::shared_ptr<void> keep) {
  // The old keeper is dropped here, but the `keep` argument already holds the new array, so
  // handing over the same array again does not free it.
  clearSlot();
  store(_render2dBuffer, KEEP_RENDER2D, data, bytes, std::move(keep));
}

void RenderDrawInfo::changeMeshBuffer() {
  Root* root = Root::getInstance();
  Batcher2d* batcher = root != nullptr ? root->getBatcher2D() : nullptr;
  _meshBuffer = batcher != nullptr ? batcher->getMeshBuffer(_attrs.accId, _attrs.bufferId) : nullptr;
  _keep[KEEP_MESH_BUFFER].reset();
}

void RenderDrawInfo::setModel(scene::Model* model) {
  // Null gets past this test on a MODEL draw info and empties the slot; on other types the call
  // changes nothing.
  if (getDrawInfoType() != RenderDrawInfoType::MODEL || (model != nullptr && model == _model)) return;
  if (model != nullptr) model->addRef();
  clearSlot();
  _model = model;
}

gfx::InputAssembler* RenderDrawInfo::requestIA(gfx::Device* device) {
  if (_ia != nullptr) return _ia;
  if (device == nullptr) return nullptr;
  // Starting sizes are one triangle: 3 vertices of 36 bytes make 108, and 3 two-byte indices make
  // 6. uploadBuffers resizes both to the real counts.
  _ownVertexBuffer = newBuffer(device, gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST,
                               gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, VERTEX_BYTES * 3, VERTEX_BYTES);
  _ownIndexBuffer = newBuffer(device, gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST,
                              gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 6, 2);
  // Both buffers or neither: after a failure the fields are null again, so a later call can retry
  // from the start.
  if (_ownVertexBuffer == nullptr || _ownIndexBuffer == nullptr) {
    releaseBuffer(_ownVertexBuffer);
    releaseBuffer(_ownIndexBuffer);
    return nullptr;
  }
  gfx::InputAssemblerInfo info;
  info.attributes = Batcher2d::defaultAttributes();
  info.vertexBuffers = {_ownVertexBuffer};
  info.indexBuffer = _ownIndexBuffer;
  _ia = device->createInputAssembler(info);
  if (_ia == nullptr) {
    releaseBuffer(_ownVertexBuffer);
    releaseBuffer(_ownIndexBuffer);
    return nullptr;
  }
  _ia->addRef();
  return _ia;
}

std::string drawnByText(const Node* node) {
  return node != nullptr ? " (node \"" + node->getName() + "\")" : std::string();
}

bool RenderDrawInfo::uploadBuffers(const Node* drawnBy) {
  // True means "not refused", not "uploaded": with no vertices, no indices or no input assembler
  // there is nothing to copy.
  if (_attrs.vbCount == 0 || _attrs.ibCount == 0 || _ia == nullptr) return true;
  // Widened before multiplying: 200,000,000 vertices need 7,200,000,000 bytes, which in 32 bits
  // would wrap to 2,905,032,704 and could pass the length check.
  const uint64_t vbBytes = static_cast<uint64_t>(_attrs.vbCount) * VERTEX_BYTES;
  const uint64_t ibBytes = static_cast<uint64_t>(_attrs.ibCount) * 2;
  if (vbBytes > _vDataBuffer.bytes || _vDataBuffer.data == nullptr || ibBytes > _iDataBuffer.bytes ||
      _iDataBuffer.data == nullptr || vbBytes > UINT32_MAX) {
    // Counts script wrote that its arrays do not hold: the device buffers keep what they had, so nothing may
    // draw from them this frame.
    QN_LOG_ERROR("RenderDrawInfo: %u vertices and %u indices do not fit the arrays given (%llu and %llu bytes); "
                 "not uploaded, its draw%s not issued",
                 _attrs.vbCount, _attrs.ibCount, static_cast<unsigned long long>(_vDataBuffer.bytes),
                 static_cast<unsigned long long>(_iDataBuffer.bytes), drawnByText(drawnBy).c_str());
    return false;
  }
  gfx::Buffer* vb = _ia->getVertexBuffers().empty() ? nullptr : _ia->getVertexBuffers()[0];
  gfx::Buffer* ib = _ia->getIndexBuffer();
  if (vb == nullptr || ib == nullptr) return true;
  // Resized before the update because the copy length is read back from the buffer. For example, 4
  // vertices and 6 indices give 144 and 12 bytes.
  vb->resize(static_cast<uint32_t>(vbBytes));
  vb->update(_vDataBuffer.data, vb->getSize());
  ib->resize(static_cast<uint32_t>(ibBytes));
  ib->update(_iDataBuffer.data, ib->getSize());
  return true;
}

void RenderDrawInfo::updateLocalDescriptorSet(Node* transform, gfx::DescriptorSetLayout* layout) {
  gfx::Device* device = Root::getInstance() != nullptr ? Root::getInstance()->getDevice() : gfx::Device::getInstance();
  // Built once and then reused, so `layout` matters only until the set exists.
  if (_localDSBF == nullptr) {
    if (device == nullptr || layout == nullptr) return;
    gfx::DescriptorSetInfo info;
    info.layout = layout;
    gfx::DescriptorSet* ds = device->createDescriptorSet(info);
    if (ds == nullptr) return;
    ds->addRef();
    gfx::Buffer* ubo = newBuffer(device, gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                                 gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, LOCAL_UBO_SIZE,
                                 LOCAL_UBO_SIZE);
    if (ubo == nullptr) {
      ds->release();
      return;
    }
    // The references taken above pass to the bundle, whose constructor adds none and whose
    // destructor releases them.
    _localDSBF = new LocalDSBF(ds, ubo);
  }
  gfx::DescriptorSet* ds = _localDSBF->ds;
  if (_texture != nullptr && _sampler != nullptr) {
    ds->bindTexture(SPRITE_TEXTURE_BINDING, _texture, 0);
    ds->bindSampler(SPRITE_TEXTURE_BINDING, _sampler, 0);
  }
  ds->bindBuffer(0, _localDSBF->uboBuf, 0);
  ds->update();
  // Only the world matrix of the local block carries data; the rest stays zero.
  float block[LOCAL_UBO_SIZE / sizeof(float)] = {};
  // The matrix fills the first 64 of the 224 bytes. Without a transform the whole block is
  // uploaded as zeros.
  if (transform != nullptr) std::memcpy(block, transform->getWorldMatrix().m, sizeof(float) * 16);
  _localDSBF->uboBuf->update(block, LOCAL_UBO_SIZE);
}

void RenderDrawInfo::destroy() {
  releaseBuffer(_ownVertexBuffer);
  releaseBuffer(_ownIndexBuffer);
  if (_ia != nullptr) {
    _ia->destroy();
    _ia->release();
    _ia = nullptr;
  }
  if (_localDSBF != nullptr) {
    // Destroyed while the bundle still holds its references; after the delete these pointers may
    // no longer be valid.
    if (_localDSBF->ds != nullptr) _localDSBF->ds->destroy();
    if (_localDSBF->uboBuf != nullptr) _localDSBF->uboBuf->destroy();
    delete _localDSBF;  // lets go of both
    _localDSBF = nullptr;
  }
}

void RenderDrawInfo::clearForReuse() {
  destroy();
  const uint8_t type = _attrs.drawInfoType;
  // Zeroed in place, since script views this same memory; the type is saved and put back around
  // it.
  std::memset(&_attrs, 0, sizeof(_attrs));
  _attrs.drawInfoType = type;
  setMaterial(nullptr);
  _vDataBuffer = {};
  _iDataBuffer = {};
  _keep[KEEP_VDATA].reset();
  _keep[KEEP_IDATA].reset();
  setTexture(nullptr);
  setSampler(nullptr);
  _vbBuffer = {};
  _ibBuffer = {};
  _keep[KEEP_VB].reset();
  _keep[KEEP_IB].reset();
  clearSlot();
}

}  // namespace qn
