#pragma once
// qn::RenderDrawInfo: one draw of a 2D component. Its 28-byte attribute block lives in native memory that
// script writes in place through an ArrayBuffer; the batcher reads it every frame. Array pointers handed
// over by script are kept together with their byte length, and every count, offset and stride the
// script writes is checked against those lengths before the batcher reads, transforms or copies.
//
// `RenderDrawInfo` (the 28-byte draw-info block; array pointers kept with their byte lengths; line-aligned,
// with the fields the walk reads for every draw in its first two lines and the arrays' keepers after them).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/script/ScriptSharedBuffer.h"

namespace qn {

class Material;
class Node;
// ` (node "name")` for the lines of a refused 2D upload or draw; empty for no node.
std::string drawnByText(const Node* node);
class UIMeshBuffer;

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class InputAssembler;
class Sampler;
class Texture;
}  // namespace gfx

namespace scene {
class Model;
}

enum class RenderDrawInfoType : uint8_t {
  COMPONENT = 0,
  MODEL = 1,
  MIDDLEWARE = 2,
  SUB_NODE = 3,
};

// The block shared with script, little-endian, 28 bytes; a format script and native code agree on.
struct DrawInfoAttrLayout {
  uint8_t drawInfoType{0};
  uint8_t vertDirty{0};
  uint8_t isMeshBuffer{0};
  uint8_t stride{0};
  uint16_t bufferId{0};
  uint16_t accId{0};
  uint32_t vertexOffset{0};
  uint32_t indexOffset{0};
  uint32_t vbCount{0};
  uint32_t ibCount{0};
  uint32_t dataHash{0};
};
static_assert(sizeof(DrawInfoAttrLayout) == 28, "script writes a 28-byte draw-info block");
static_assert(offsetof(DrawInfoAttrLayout, bufferId) == 4 && offsetof(DrawInfoAttrLayout, accId) == 6 &&
                  offsetof(DrawInfoAttrLayout, vertexOffset) == 8 && offsetof(DrawInfoAttrLayout, indexOffset) == 12 &&
                  offsetof(DrawInfoAttrLayout, vbCount) == 16 && offsetof(DrawInfoAttrLayout, ibCount) == 20 &&
                  offsetof(DrawInfoAttrLayout, dataHash) == 24,
              "draw-info block offsets are a format");

// A draw's own local descriptor set and its 224-byte uniform buffer (world matrix first). Each field holds
// one reference on what it points at, so neither can be freed while the bundle still names it.
struct LocalDSBF {
  LocalDSBF() = default;
  // Takes over one reference on each (the caller's).
  LocalDSBF(gfx::DescriptorSet* set, gfx::Buffer* buffer) : ds(set), uboBuf(buffer) {}
  ~LocalDSBF();
  LocalDSBF(const LocalDSBF&) = delete;
  LocalDSBF& operator=(const LocalDSBF&) = delete;
  void setDs(gfx::DescriptorSet* set);
  void setUboBuf(gfx::Buffer* buffer);

  gfx::DescriptorSet* ds{nullptr};
  gfx::Buffer* uboBuf{nullptr};
};

// A pointer into script memory with the byte length it was handed over with.
template <typename T>
struct ArrayRange {
  T* data{nullptr};
  uint64_t bytes{0};
  // True when elements of T fit; 64-bit arithmetic so script counts cannot wrap.
  bool holds(uint64_t elements) const { return data != nullptr && elements <= bytes / sizeof(T); }
};

// The same with `keep`, whatever keeps the memory alive (the script array it came from) for as long as the
// address is stored.
template <typename T>
struct SharedArray : ArrayRange<T> {
  SharedArray() = default;
  SharedArray(T* d, uint64_t b, std::shared_ptr<void> k) : ArrayRange<T>{d, b}, keep(std::move(k)) {}
  std::shared_ptr<void> keep;
};

// Line-aligned: what the batcher reads for every draw is packed into the first kHotBytes.
class alignas(64) RenderDrawInfo final {
 public:
  static constexpr uint32_t LOCAL_UBO_SIZE = 224;
  static constexpr uint32_t SPRITE_TEXTURE_BINDING = 12;
  // The leading bytes a draw of the walk reads (the shared block, material, texture, sampler, mesh buffer
  // and the four array ranges): two cache lines.
  static constexpr size_t kHotBytes = 128;

  RenderDrawInfo();
  ~RenderDrawInfo();
  RenderDrawInfo(const RenderDrawInfo&) = delete;
  RenderDrawInfo& operator=(const RenderDrawInfo&) = delete;

  // --- the shared block
  DrawInfoAttrLayout& attrs() { return _attrs; }
  const DrawInfoAttrLayout& attrs() const { return _attrs; }
  se::Object* getAttrSharedBufferForJS() const { return _attrSharedBuffer.getJSArrayBuffer(); }

  RenderDrawInfoType getDrawInfoType() const { return static_cast<RenderDrawInfoType>(_attrs.drawInfoType); }
  void setDrawInfoType(RenderDrawInfoType t) { _attrs.drawInfoType = static_cast<uint8_t>(t); }
  bool getVertDirty() const { return _attrs.vertDirty != 0; }
  void setVertDirty(bool v) { _attrs.vertDirty = v ? 1 : 0; }
  bool getIsMeshBuffer() const { return _attrs.isMeshBuffer != 0; }
  void setIsMeshBuffer(bool v) { _attrs.isMeshBuffer = v ? 1 : 0; }
  uint8_t getStride() const { return _attrs.stride; }
  void setStride(uint8_t v) { _attrs.stride = v; }
  uint16_t getBufferId() const { return _attrs.bufferId; }
  void setBufferId(uint16_t v) { _attrs.bufferId = v; }
  uint16_t getAccId() const { return _attrs.accId; }
  void setAccId(uint16_t v) { _attrs.accId = v; }
  uint32_t getVertexOffset() const { return _attrs.vertexOffset; }
  void setVertexOffset(uint32_t v) { _attrs.vertexOffset = v; }
  uint32_t getIndexOffset() const { return _attrs.indexOffset; }
  void setIndexOffset(uint32_t v) { _attrs.indexOffset = v; }
  uint32_t getVbCount() const { return _attrs.vbCount; }
  void setVbCount(uint32_t v) { _attrs.vbCount = v; }
  uint32_t getIbCount() const { return _attrs.ibCount; }
  void setIbCount(uint32_t v) { _attrs.ibCount = v; }
  uint32_t getDataHash() const { return _attrs.dataHash; }
  void setDataHash(uint32_t v) { _attrs.dataHash = v; }

  // --- native fields
  // Material, texture, model and sub node are held by one reference while set. The texture and the sampler
  // take `keep` as well, whatever keeps them usable (their script object: an asset destroys its device
  // texture with itself, and a sampler made by script goes with its script object), held while they are set.
  Material* getMaterial() const { return _material; }
  void setMaterial(Material* m);
  gfx::Texture* getTexture() const { return _texture; }
  void setTexture(gfx::Texture* t, std::shared_ptr<void> keep = {});
  gfx::Sampler* getSampler() const { return _sampler; }
  void setSampler(gfx::Sampler* s, std::shared_ptr<void> keep = {}) {
    _sampler = s;
    _keep[KEEP_SAMPLER] = std::move(keep);
  }
  UIMeshBuffer* getMeshBuffer() const { return _meshBuffer; }
  // `keep`: what keeps a mesh buffer owned elsewhere alive (its script object), held while it is set.
  void setMeshBuffer(UIMeshBuffer* mb, std::shared_ptr<void> keep = {}) {
    _meshBuffer = mb;
    _keep[KEEP_MESH_BUFFER] = std::move(keep);
  }
  // meshBuffer = the root batcher's buffer under (accId, bufferId) (the batcher keeps its buffers).
  void changeMeshBuffer();

  // Array data: the pointer and its length in bytes, as script handed them over, with what keeps it alive.
  void setVbBuffer(float* data, uint64_t bytes, std::shared_ptr<void> keep = {}) {
    store(_vbBuffer, KEEP_VB, data, bytes, std::move(keep));
  }
  void setIbBuffer(uint16_t* data, uint64_t bytes, std::shared_ptr<void> keep = {}) {
    store(_ibBuffer, KEEP_IB, data, bytes, std::move(keep));
  }
  void setVDataBuffer(float* data, uint64_t bytes, std::shared_ptr<void> keep = {}) {
    store(_vDataBuffer, KEEP_VDATA, data, bytes, std::move(keep));
  }
  void setIDataBuffer(uint16_t* data, uint64_t bytes, std::shared_ptr<void> keep = {}) {
    store(_iDataBuffer, KEEP_IDATA, data, bytes, std::move(keep));
  }
  // The local vertices share one slot with the model and the sub node: storing one forgets the others.
  void setRender2dBufferToNative(float* data, uint64_t bytes, std::shared_ptr<void> keep = {});
  const ArrayRange<float>& getVbBuffer() const { return _vbBuffer; }
  const ArrayRange<uint16_t>& getIbBuffer() const { return _ibBuffer; }
  const ArrayRange<float>& getVDataBuffer() const { return _vDataBuffer; }
  const ArrayRange<uint16_t>& getIDataBuffer() const { return _iDataBuffer; }
  const ArrayRange<float>& getRender2dBuffer() const { return _render2dBuffer; }

  // The slot shared by the model, the sub node and the local vertices holds one kind at a time; a getter of
  // another kind than the one stored gives null. The model is stored only on a MODEL draw info.
  void setModel(scene::Model* model);
  scene::Model* getModel() const { return _model; }
  void setSubNode(Node* node);
  Node* getSubNode() const { return _subNode; }

  // --- device objects
  gfx::InputAssembler* requestIA(gfx::Device* device);
  gfx::InputAssembler* getIA() const { return _ia; }
  // Own vertex and index buffers from vDataBuffer and iDataBuffer. A count the arrays cannot hold is refused:
  // nothing is uploaded, an engine error names the node that draws this (`drawnBy`, when known) and the
  // answer is false, so that draw is not issued.
  bool uploadBuffers(const Node* drawnBy = nullptr);
  void resetMeshIA() {}
  gfx::DescriptorSet* getLocalDes() const { return _localDSBF != nullptr ? _localDSBF->ds : nullptr; }
  void updateLocalDescriptorSet(Node* transform, gfx::DescriptorSetLayout* layout);
  void destroy();

  // Forgets everything but the draw type, mesh buffer and shared buffer (the static entity's clear).
  void clearForReuse();

 private:
  // What keeps each array's memory, the texture, the sampler and the mesh buffer alive, apart from the
  // pointers so those stay in the hot lines.
  enum Keep : uint8_t {
    KEEP_VB, KEEP_IB, KEEP_VDATA, KEEP_IDATA, KEEP_RENDER2D, KEEP_TEXTURE, KEEP_SAMPLER, KEEP_MESH_BUFFER, KEEP_COUNT
  };
  template <typename T>
  void store(ArrayRange<T>& range, Keep slot, T* data, uint64_t bytes, std::shared_ptr<void> keep) {
    range = ArrayRange<T>{data, bytes};
    _keep[slot] = std::move(keep);
  }
  void clearSlot();

  // --- read for every draw of the walk (kHotBytes)
  DrawInfoAttrLayout _attrs;
  Material* _material{nullptr};
  UIMeshBuffer* _meshBuffer{nullptr};
  gfx::Texture* _texture{nullptr};
  gfx::Sampler* _sampler{nullptr};
  ArrayRange<float> _vbBuffer;
  ArrayRange<uint16_t> _ibBuffer;
  ArrayRange<uint16_t> _iDataBuffer;
  ArrayRange<float> _render2dBuffer;

  // --- read when a draw is set up, uploads its own buffers, or is of another type
  ArrayRange<float> _vDataBuffer;
  ScriptSharedBuffer _attrSharedBuffer;
  // Kept apart so a draw type changed by script never reads one as another.
  scene::Model* _model{nullptr};
  Node* _subNode{nullptr};
  LocalDSBF* _localDSBF{nullptr};
  gfx::InputAssembler* _ia{nullptr};
  gfx::Buffer* _ownVertexBuffer{nullptr};
  gfx::Buffer* _ownIndexBuffer{nullptr};
  std::shared_ptr<void> _keep[KEEP_COUNT];
};

}  // namespace qn
