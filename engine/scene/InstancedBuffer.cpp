/*
 * Gathers sub-models with the same geometry and textures into items, so that one instanced draw
 * can cover many of them. merge() finds an item whose key matches, or adds one, and appends the
 * sub-model's instance attributes to the item's CPU block. uploadBuffers() then sends those blocks
 * to the vertex buffers and sets the instance counts, so it belongs after the merges of a round.
 * clear() starts the next round by zeroing the counts while keeping the allocations, and destroy()
 * frees them.
 */
#include "renderer/pipeline/InstancedBuffer.h"

#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace {
// Local-set bindings of the per-model textures that decide whether two sub-models can share an item.
constexpr uint32_t LIGHTMAP_BINDING = 11;
constexpr uint32_t REFLECTION_PROBE_CUBEMAP_BINDING = 15;
constexpr uint32_t REFLECTION_PROBE_PLANAR_BINDING = 16;
constexpr uint32_t REFLECTION_PROBE_BLEND_CUBEMAP_BINDING = 18;

// The item owns one reference each on vb and ia, taken with addRef in addItem and given back here,
// besides the malloc'd block. Resetting the item afterwards leaves no dangling pointers behind.
void releaseItem(InstancedItem& item) {
  if (item.vb != nullptr) {
    item.vb->destroy();
    item.vb->release();
  }
  if (item.ia != nullptr) {
    item.ia->destroy();
    item.ia->release();
  }
  std::free(item.data);
  item = InstancedItem{};
}
}  // namespace

InstancedBuffer::InstancedBuffer(const scene::Pass* pass) : _pass(pass), _device(gfx::Device::getInstance()) {}

InstancedBuffer::~InstancedBuffer() { destroy(); }

// A full item never fits, so the next sub-model with the same key opens another item. Shader and
// descriptor set are not compared: merge() overwrites them with those of the latest sub-model,
// whose four compared textures equal those already in the item.
inline bool InstancedBuffer::fits(const InstancedItem& item, const ItemKey& key) {
  return item.stride == key.stride && item.drawInfo.instanceCount < MAX_CAPACITY &&
         item.indexBuffer == key.indexBuffer && item.reflectionProbeType == key.probeType &&
         item.lightingMap == key.lightingMap && item.reflectionProbeCubemap == key.cubemap &&
         item.reflectionProbePlanarMap == key.planarMap && item.reflectionProbeBlendCubemap == key.blendCubemap;
}

// The same lenient lookup as DescriptorSet::getTexture (a binding or descriptor the set lacks reads as no
// texture), with the layout's table and the set's entries loaded once for the four bindings instead of once
// per binding.
inline void InstancedBuffer::readLocalTextures(const gfx::DescriptorSet* ds, ItemKey& key) {
  const gfx::DescriptorSetLayout* layout = ds->getLayout();
  // Without a layout the key keeps its initial textures, just as for a sub-model that has no
  // descriptor set.
  if (layout == nullptr) return;
  const std::vector<uint32_t>& indices = layout->getDescriptorIndices();
  const std::vector<gfx::DescriptorSet::TextureEntry>& entries = ds->getTextureEntries();
  const uint32_t* index = indices.data();
  const size_t indexCount = indices.size();
  const gfx::DescriptorSet::TextureEntry* entry = entries.data();
  const size_t entryCount = entries.size();
  // Two steps: the binding picks a descriptor index, and that index picks the entry. With a table
  // of {0, INVALID_BINDING, 1}, binding 2 reads entry 1, binding 1 gives null, and binding 11 lies
  // past the table and gives null too.
  auto at = [=](uint32_t binding) -> gfx::Texture* {
    if (binding >= indexCount) return nullptr;
    const uint32_t d = index[binding];
    return d != gfx::INVALID_BINDING && d < entryCount ? entry[d].texture : nullptr;
  };
  key.lightingMap = at(LIGHTMAP_BINDING);
  key.cubemap = at(REFLECTION_PROBE_CUBEMAP_BINDING);
  key.planarMap = at(REFLECTION_PROBE_PLANAR_BINDING);
  key.blendCubemap = at(REFLECTION_PROBE_BLEND_CUBEMAP_BINDING);
}

// The sub-model must have an instanced attribute block, since the pointer is dereferenced
// untested. A block without bytes is ignored silently, while a missing device or input assembler
// is logged.
void InstancedBuffer::merge(scene::SubModel* subModel, uint32_t passIdx, gfx::Shader* shaderImplant) {
  const scene::InstancedAttributeBlock& block = *subModel->getInstancedAttributeBlock();
  const uint32_t stride = block.buffer.byteLength();
  if (stride == 0) return;
  // The block's bytes through its holder, read inline (no call), so the loads of the holder and of the
  // input assembler wait for memory together.
  const ArrayBuffer* holder = block.buffer.getBuffer();
  gfx::InputAssembler* sourceIA = subModel->getInputAssembler();
  if (holder == nullptr || holder->getData() == nullptr) return;
  const uint8_t* src = holder->getData() + block.buffer.byteOffset();
  if (_device == nullptr || sourceIA == nullptr) {
    reportUnmergeable(subModel);
    return;
  }
  ItemKey key;
  key.indexBuffer = sourceIA->getIndexBuffer();
  key.stride = stride;
  key.probeType = static_cast<uint32_t>(subModel->getReflectionProbeType());
  gfx::DescriptorSet* ds = subModel->getDescriptorSet();
  if (ds != nullptr) readLocalTextures(ds, key);
  gfx::Shader* shader = shaderImplant != nullptr ? shaderImplant : subModel->getShader(passIdx);

  // Sub-models of one geometry tend to come one after another: try the item that took the last one first.
  InstancedItem* item = nullptr;
  // The bounds test matters because the list may be empty while _lastItem is 0, as before the
  // first merge or after destroy().
  if (_lastItem < _instances.size() && fits(_instances[_lastItem], key)) {
    item = &_instances[_lastItem];
  } else {
    for (size_t i = 0; i < _instances.size(); ++i) {
      if (fits(_instances[i], key)) {
        item = &_instances[i];
        _lastItem = i;
        break;
      }
    }
  }
  if (item == nullptr) {
    addItem(key, src, sourceIA, block, shader, ds);
    return;
  }
  // When growing fails, this sub-model is left out and the item keeps the instances it had.
  if (item->drawInfo.instanceCount >= item->capacity && !grow(*item)) return;
  item->shader = shader;
  item->descriptorSet = ds;
  // Instances are packed without gaps: with a stride of 48 and three instances present, the new
  // one fills bytes 144 to 191. The count goes up only after the copy, as it is also the write
  // position.
  std::memcpy(item->data + static_cast<size_t>(item->drawInfo.instanceCount) * stride, src, stride);
  ++item->drawInfo.instanceCount;
  _hasPendingModels = true;
}

[[gnu::noinline]] void InstancedBuffer::reportUnmergeable(const scene::SubModel* subModel) const {
  if (_device == nullptr) {
    QN_LOG_ERROR("InstancedBuffer: no graphics device");
  } else {
    QN_LOGW("InstancedBuffer: sub-model %d has no input assembler", subModel->getId());
  }
}

[[gnu::noinline]] bool InstancedBuffer::grow(InstancedItem& item) {
  // Doubling keeps reallocations rare: an item holding 32 instances grows to 64 when the 33rd
  // arrives.
  const uint32_t newCapacity = item.capacity * 2;
  auto* grown = static_cast<uint8_t*>(std::realloc(item.data, static_cast<size_t>(newCapacity) * item.stride));
  // A failed realloc leaves the old block valid, so item.data must not be overwritten before this
  // test.
  if (grown == nullptr) {
    QN_LOG_ERROR("InstancedBuffer: out of memory growing an item to %u instances", newCapacity);
    return false;
  }
  item.data = grown;
  item.capacity = newCapacity;
  // The buffer object is resized rather than replaced, because the item's input assembler was
  // created with this very object. Its size has to match the CPU block, as uploadBuffers reads
  // that many bytes from it.
  item.vb->resize(newCapacity * item.stride);
  return true;
}

// The item joins the list only once everything has been created. Each failure path gives back what
// was made so far, and the sub-model is then left out.
[[gnu::noinline]] void InstancedBuffer::addItem(const ItemKey& key, const uint8_t* src, gfx::InputAssembler* sourceIA,
                              const scene::InstancedAttributeBlock& block, gfx::Shader* shader,
                              gfx::DescriptorSet* ds) {
  const uint32_t stride = key.stride;
  auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(stride) * INITIAL_CAPACITY));
  if (data == nullptr) {
    QN_LOG_ERROR("InstancedBuffer: out of memory for a new item");
    return;
  }
  std::memcpy(data, src, stride);
  gfx::Buffer* vb = _device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST,
                                                          gfx::MemoryUsageBit::DEVICE, stride * INITIAL_CAPACITY, stride,
                                                          gfx::BufferFlagBit::NONE});
  if (vb == nullptr) {
    std::free(data);
    return;  // the device reported why
  }
  vb->addRef();
  gfx::InputAssemblerInfo iaInfo;
  iaInfo.vertexBuffers = sourceIA->getVertexBuffers();
  iaInfo.attributes = sourceIA->getAttributes();
  // Taken before vb is appended, so that it equals the slot vb will get: with one source vertex
  // buffer the stream is 1 and vb lands at index 1.
  const auto stream = static_cast<uint32_t>(iaInfo.vertexBuffers.size());
  for (const gfx::Attribute& attr : block.attributes) {
    iaInfo.attributes.push_back({attr.name, attr.format, attr.isNormalized, stream, true, attr.location});
  }
  iaInfo.vertexBuffers.push_back(vb);
  iaInfo.indexBuffer = key.indexBuffer;
  gfx::InputAssembler* ia = _device->createInputAssembler(iaInfo);
  if (ia == nullptr) {
    vb->destroy();
    vb->release();
    std::free(data);
    return;
  }
  ia->addRef();

  InstancedItem item;
  item.capacity = INITIAL_CAPACITY;
  item.vb = vb;
  item.data = data;
  item.ia = ia;
  item.indexBuffer = key.indexBuffer;
  item.stride = stride;
  item.shader = shader;
  item.descriptorSet = ds;
  item.lightingMap = key.lightingMap;
  item.reflectionProbeCubemap = key.cubemap;
  item.reflectionProbePlanarMap = key.planarMap;
  item.reflectionProbeType = key.probeType;
  item.reflectionProbeBlendCubemap = key.blendCubemap;
  item.drawInfo = ia->getDrawInfo();
  // The first sub-model's bytes are already at the start of the block, so the count begins at one,
  // whatever the assembler's own draw info says.
  item.drawInfo.instanceCount = 1;
  _instances.push_back(item);
  _lastItem = _instances.size() - 1;
  _hasPendingModels = true;
}

void InstancedBuffer::uploadBuffers(gfx::CommandBuffer* cmdBuff) const {
  for (const InstancedItem& item : _instances) {
    // An item emptied by clear() and not refilled is passed over; its input assembler keeps the
    // count it last had.
    if (item.drawInfo.instanceCount == 0) continue;
    // The whole capacity is sent, not just the used part: at stride 64 and capacity 32, five
    // instances still upload 2048 bytes.
    cmdBuff->updateBuffer(item.vb, item.data, item.vb->getSize());
    item.ia->setInstanceCount(item.drawInfo.instanceCount);
  }
}

void InstancedBuffer::clear() {
  // Only the counts are reset, so the next merge into an item writes from offset 0 into memory it
  // already has.
  for (InstancedItem& item : _instances) item.drawInfo.instanceCount = 0;
  // Items of one key after the first exist only because the first was full: start from the first again so
  // the fast path never passes over an emptied earlier item.
  _lastItem = 0;
  _hasPendingModels = false;
}

void InstancedBuffer::setDynamicOffset(uint32_t idx, uint32_t value) {
  // Slots skipped over read as 0: setting index 2 in an empty list gives {0, 0, value}.
  if (idx >= _dynamicOffsets.size()) _dynamicOffsets.resize(static_cast<size_t>(idx) + 1, 0);
  _dynamicOffsets[idx] = value;
}

void InstancedBuffer::destroy() {
  for (InstancedItem& item : _instances) releaseItem(item);
  _instances.clear();
  _lastItem = 0;
}

}  // namespace pipeline
}  // namespace qn
