// Initialise/destroy bookkeeping of the graphics object bases.
#include <algorithm>

#include "base/Log.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXQueryPool.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXBuffer.h"

namespace qn {
namespace gfx {

// ---- Shader
Shader::Shader() : GFXObject(ObjectType::SHADER) {}
// Does not call destroy(): the derived part is gone by now, so doDestroy() could no longer reach
// the back end. destroy() has to run while the derived object still exists. The same holds for the
// other classes here.
Shader::~Shader() = default;

// The fields are filled before doInit(), so the back end can read them through the getters as well
// as from info.
void Shader::initialize(const ShaderInfo& info) {
  _name = info.name;
  _stages = info.stages;
  _attributes = info.attributes;
  _blocks = info.blocks;
  _buffers = info.buffers;
  _samplerTextures = info.samplerTextures;
  _samplers = info.samplers;
  _textures = info.textures;
  _images = info.images;
  _subpassInputs = info.subpassInputs;
  _hash = info.hash;
  doInit(info);
}

void Shader::destroy() {
  doDestroy();
  _stages.clear();
  _attributes.clear();
  _blocks.clear();
  _buffers.clear();
  _samplerTextures.clear();
  _samplers.clear();
  _textures.clear();
  _images.clear();
  _subpassInputs.clear();
}

// ---- InputAssembler
InputAssembler::InputAssembler() : GFXObject(ObjectType::INPUT_ASSEMBLER) {}
InputAssembler::~InputAssembler() = default;

// The counts come from the index buffer if there is one, else from the first vertex buffer; with
// neither, the draw info stays as it was. An index buffer whose getCount() is 36 gives indexCount
// 36 and leaves vertexCount alone. Counts set before this call may be overwritten, so adjust them
// afterwards.
void InputAssembler::initialize(const InputAssemblerInfo& info) {
  _attributes = info.attributes;
  _vertexBuffers = info.vertexBuffers;
  _indexBuffer = info.indexBuffer;
  _indirectBuffer = info.indirectBuffer;
  _attributesHash = hashAttributes(_attributes);
  if (_indexBuffer) {
    _drawInfo.indexCount = _indexBuffer->getCount();
    _drawInfo.firstIndex = 0;
  } else if (!_vertexBuffers.empty() && _vertexBuffers[0]) {
    _drawInfo.vertexCount = _vertexBuffers[0]->getCount();
    _drawInfo.firstVertex = 0;
    _drawInfo.vertexOffset = 0;
  }
  doInit(info);
}

void InputAssembler::destroy() {
  doDestroy();
  _attributes.clear();
  _vertexBuffers.clear();
  _attributesHash = 0;
  _indexBuffer = nullptr;
  _indirectBuffer = nullptr;
  // Back to the defaults, so that a later initialize() does not inherit counts from the earlier
  // buffers.
  _drawInfo = DrawInfo();
}

// ---- RenderPass
RenderPass::RenderPass() : GFXObject(ObjectType::RENDER_PASS) {}
RenderPass::~RenderPass() = default;

// The seed depends on the number of colour attachments: none gives 3, two give 7. Subpasses are
// folded into a value of their own first and enter the result as one number, which is 0 if there
// are none.
uint32_t RenderPass::computeOwnHash() const {
  auto seed = static_cast<uint32_t>(2 * _colorAttachments.size() + 3);
  for (const auto& c : _colorAttachments) hashCombine(seed, hashOf(c));
  hashCombine(seed, hashOf(_depthStencilAttachment));
  hashCombine(seed, hashOf(_depthStencilResolveAttachment));
  uint32_t subpasses = 0;
  for (const auto& s : _subpasses) hashCombine(subpasses, hashOf(s));
  hashCombine(seed, subpasses);
  return seed;
}

void RenderPass::initialize(const RenderPassInfo& info) {
  _colorAttachments = info.colorAttachments;
  _depthStencilAttachment = info.depthStencilAttachment;
  _depthStencilResolveAttachment = info.depthStencilResolveAttachment;
  _subpasses = info.subpasses;
  _dependencies = info.dependencies;
  _hash = computeOwnHash();
  doInit(info);
}

void RenderPass::destroy() {
  doDestroy();
  _colorAttachments.clear();
  _subpasses.clear();
  _hash = 0;
}

// ---- Framebuffer
Framebuffer::Framebuffer() : GFXObject(ObjectType::FRAMEBUFFER) {}
Framebuffer::~Framebuffer() = default;

void Framebuffer::initialize(const FramebufferInfo& info) {
  _renderPass = info.renderPass;
  _colorTextures = info.colorTextures;
  _depthStencilTexture = info.depthStencilTexture;
  _depthStencilResolveTexture = info.depthStencilResolveTexture;
  doInit(info);
}

void Framebuffer::destroy() {
  doDestroy();
  _renderPass = nullptr;
  _colorTextures.clear();
  _depthStencilTexture = nullptr;
  _depthStencilResolveTexture = nullptr;
}

}  // namespace gfx
}  // namespace qn

// Framebuffer hash needs the texture and render-pass classes.
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {
namespace gfx {

// Mixes in both the object id and the hash of each texture present, so two textures with equal
// descriptions still differ by id, and a texture whose hash changes on a resize changes the
// result. The seed is the number of attachments: two colour slots and a depth-stencil texture give
// 3. A null colour slot counts in the seed but is not mixed in.
uint32_t hashOf(const FramebufferInfo& info) {
  auto seed = static_cast<uint32_t>(info.colorTextures.size() + (info.depthStencilTexture ? 1 : 0) +
                                    (info.depthStencilResolveTexture ? 1 : 0));
  auto mix = [&seed](const Texture* t) {
    hashCombine(seed, t->getObjectID());
    hashCombine(seed, t->getHash());
  };
  if (info.depthStencilTexture) mix(info.depthStencilTexture);
  if (info.depthStencilResolveTexture) mix(info.depthStencilResolveTexture);
  for (const Texture* t : info.colorTextures) {
    if (t) mix(t);
  }
  hashCombine(seed, info.renderPass ? info.renderPass->getHash() : 0U);
  return seed;
}

// ---- DescriptorSetLayout
DescriptorSetLayout::DescriptorSetLayout() : GFXObject(ObjectType::DESCRIPTOR_SET_LAYOUT) {}
DescriptorSetLayout::~DescriptorSetLayout() = default;

// Turns the binding list into two tables indexed by binding number: the position in the list and
// the first descriptor. Bindings 0 (count 1) and 2 (count 4) give first descriptors 0 and 1, a
// total of 5, and two tables of size 3 that both read 0, invalid, 1. Descriptors are packed in
// list order, and gaps in the numbering take up none.
void DescriptorSetLayout::initialize(const DescriptorSetLayoutInfo& info) {
  _bindings = info.bindings;
  _descriptorCount = 0;
  if (!_bindings.empty()) {
    uint32_t total = 0;
    uint32_t maxBinding = 0;
    std::vector<uint32_t> firsts;
    firsts.reserve(_bindings.size());
    for (const auto& b : _bindings) {
      firsts.push_back(total);
      total += b.count;
      maxBinding = std::max(maxBinding, b.binding);
    }
    _descriptorCount = total;
    // A binding number of 0xFFFFFFFF would wrap the table size to 0; such a layout gets no table entry.
    size_t tableSize = static_cast<size_t>(maxBinding) + 1;
    // The table is sized again from the remaining bindings, so one bad number does not cost the
    // others their entries. If none remains, the tables are empty.
    if (maxBinding == INVALID_BINDING) {
      QN_LOG_ERROR("Descriptor set layout binding number %u is invalid", maxBinding);
      tableSize = 0;
      for (const auto& b : _bindings) {
        if (b.binding != INVALID_BINDING) tableSize = std::max(tableSize, static_cast<size_t>(b.binding) + 1);
      }
    }
    // Numbers that no binding uses keep INVALID_BINDING, which is what descriptorIndex() and
    // lookup() test for.
    _bindingIndices.assign(tableSize, INVALID_BINDING);
    _descriptorIndices.assign(tableSize, INVALID_BINDING);
    for (size_t i = 0; i < _bindings.size(); ++i) {
      const auto& b = _bindings[i];
      if (b.binding < tableSize) {
        _bindingIndices[b.binding] = static_cast<uint32_t>(i);
        _descriptorIndices[b.binding] = firsts[i];
      }
      // One entry per dynamic descriptor, not per binding: binding 2 with count 3 adds 2, 2, 2.
      if (hasFlag(b.descriptorType, DESCRIPTOR_DYNAMIC_TYPE)) {
        for (uint32_t j = 0; j < b.count; ++j) _dynamicBindings.push_back(b.binding);
      }
    }
  }
  doInit(info);
}

void DescriptorSetLayout::destroy() {
  doDestroy();
  _bindings.clear();
  _bindingIndices.clear();
  _descriptorIndices.clear();
  _descriptorCount = 0;
}

// ---- DescriptorSet
DescriptorSet::DescriptorSet() : GFXObject(ObjectType::DESCRIPTOR_SET) {}
DescriptorSet::~DescriptorSet() = default;

// The three lists are parallel: each has one slot per descriptor of the layout, so one flat index
// serves all of them whatever the descriptor's type. Without a layout they have no slots and binds
// are refused.
void DescriptorSet::initialize(const DescriptorSetInfo& info) {
  _layout = info.layout;
  uint32_t count = _layout ? _layout->getDescriptorCount() : 0;
  _buffers.resize(count);
  _textures.resize(count);
  _samplers.resize(count);
  doInit(info);
}

void DescriptorSet::destroy() {
  doDestroy();
  _layout = nullptr;
  _buffers.clear();
  _textures.clear();
  _samplers.clear();
}

// Maps a binding and array index to a flat slot, or to INVALID_BINDING if the layout has no such
// descriptor. With bindings 0 (count 1) and 2 (count 4), binding 2 index 3 gives 1 + 3 = 4; index
// 4 fails the count check, and binding 1 has no table entry.
uint32_t DescriptorSet::descriptorIndex(uint32_t binding, uint32_t index) const {
  if (!_layout) return INVALID_BINDING;
  const auto& descriptorIndices = _layout->getDescriptorIndices();
  const auto& bindingIndices = _layout->getBindingIndices();
  if (binding >= descriptorIndices.size() || descriptorIndices[binding] == INVALID_BINDING) return INVALID_BINDING;
  const auto& b = _layout->getBindings()[bindingIndices[binding]];
  if (index >= b.count) return INVALID_BINDING;
  // Added in 64 bits so that a huge index cannot wrap round to a valid slot.
  uint64_t d = static_cast<uint64_t>(descriptorIndices[binding]) + index;
  if (d >= _buffers.size()) return INVALID_BINDING;
  return static_cast<uint32_t>(d);
}

uint32_t DescriptorSet::checkedDescriptorIndex(uint32_t binding, uint32_t index) const {
  uint32_t d = descriptorIndex(binding, index);
  if (d == INVALID_BINDING) {
    QN_LOG_ERROR("Descriptor set has no descriptor at binding %u, index %u", binding, index);
  }
  return d;
}

// A change is judged by object id and not by address, since a new buffer may be given the address
// of a freed one. Null counts as id 0, so passing null empties a filled slot. The set becomes
// dirty only when the id differs. Textures and samplers work the same way.
void DescriptorSet::bindBuffer(uint32_t binding, Buffer* buffer, uint32_t index, AccessFlags flags) {
  uint32_t d = checkedDescriptorIndex(binding, index);
  if (d == INVALID_BINDING) return;
  uint32_t id = GFXObject::getObjectID(buffer);
  if (id != _buffers[d].id) {
    _buffers[d] = {buffer, id, flags};
    _isDirty = true;
  }
}

void DescriptorSet::bindTexture(uint32_t binding, Texture* texture, uint32_t index, AccessFlags flags) {
  uint32_t d = checkedDescriptorIndex(binding, index);
  if (d == INVALID_BINDING) return;
  uint32_t id = GFXObject::getObjectID(texture);
  if (id != _textures[d].id) {
    _textures[d] = {texture, id, flags};
    _isDirty = true;
  }
}

void DescriptorSet::bindSampler(uint32_t binding, Sampler* sampler, uint32_t index) {
  uint32_t d = checkedDescriptorIndex(binding, index);
  if (d == INVALID_BINDING) return;
  uint32_t id = GFXObject::getObjectID(sampler);
  if (id != _samplers[d].id) {
    _samplers[d] = {sampler, id};
    _isDirty = true;
  }
}

// Returns the dirty flag of the whole set, not whether this call changed something: it can still
// be true from an earlier bind.
bool DescriptorSet::bindBufferJSB(uint32_t binding, Buffer* buffer, uint32_t index) {
  bindBuffer(binding, buffer, index);
  return _isDirty;
}

bool DescriptorSet::bindTextureJSB(uint32_t binding, Texture* texture, uint32_t index, AccessFlags flags) {
  bindTexture(binding, texture, index, flags);
  return _isDirty;
}

bool DescriptorSet::bindSamplerJSB(uint32_t binding, Sampler* sampler, uint32_t index) {
  bindSampler(binding, sampler, index);
  return _isDirty;
}

namespace {
// Lookup by binding table without the per-binding count check (reads stay as lenient as the table).
template <typename List>
auto lookup(const DescriptorSetLayout* layout, const List& list, uint32_t binding, uint32_t index)
    -> const typename List::value_type* {
  // Null means no layout, no such binding, or an index beyond the whole list. An index past the
  // binding's own count lands in the slots that follow: for a first binding of count 1, index 1
  // gives slot 1. Callers keep the index within the count.
  if (!layout) return nullptr;
  const auto& descriptorIndices = layout->getDescriptorIndices();
  if (binding >= descriptorIndices.size() || descriptorIndices[binding] == INVALID_BINDING) return nullptr;
  uint64_t d = static_cast<uint64_t>(descriptorIndices[binding]) + index;
  if (d >= list.size()) return nullptr;
  return &list[static_cast<size_t>(d)];
}
}  // namespace

Buffer* DescriptorSet::getBuffer(uint32_t binding, uint32_t index) const {
  const auto* e = lookup(_layout, _buffers, binding, index);
  return e ? e->buffer : nullptr;
}

Texture* DescriptorSet::getTexture(uint32_t binding, uint32_t index) const {
  const auto* e = lookup(_layout, _textures, binding, index);
  return e ? e->texture : nullptr;
}

Sampler* DescriptorSet::getSampler(uint32_t binding, uint32_t index) const {
  const auto* e = lookup(_layout, _samplers, binding, index);
  return e ? e->sampler : nullptr;
}

// ---- PipelineLayout
PipelineLayout::PipelineLayout() : GFXObject(ObjectType::PIPELINE_LAYOUT) {}
PipelineLayout::~PipelineLayout() = default;

void PipelineLayout::initialize(const PipelineLayoutInfo& info) {
  _setLayouts = info.setLayouts;
  doInit(info);
}

void PipelineLayout::destroy() {
  doDestroy();
  _setLayouts.clear();
}

// ---- PipelineState
PipelineState::PipelineState() : GFXObject(ObjectType::PIPELINE_STATE) {}
PipelineState::~PipelineState() = default;

void PipelineState::initialize(const PipelineStateInfo& info) {
  _primitive = info.primitive;
  _shader = info.shader;
  _inputState = info.inputState;
  _rasterizerState = info.rasterizerState;
  _depthStencilState = info.depthStencilState;
  _bindPoint = info.bindPoint;
  _blendState = info.blendState;
  _dynamicStates = info.dynamicStates;
  _renderPass = info.renderPass;
  _subpass = info.subpass;
  _pipelineLayout = info.pipelineLayout;
  doInit(info);
}

// The three pointers are dropped; the value states keep their contents until the next initialize()
// overwrites them.
void PipelineState::destroy() {
  doDestroy();
  _shader = nullptr;
  _renderPass = nullptr;
  _pipelineLayout = nullptr;
}

// ---- QueryPool
QueryPool::QueryPool() : GFXObject(ObjectType::QUERY_POOL) {}
// The listener gets an object whose derived part is already destroyed, so it may use the pointer
// as a key or read base fields, but must not call back-end methods.
QueryPool::~QueryPool() { notifyDeleted(this); }

void QueryPool::initialize(const QueryPoolInfo& info) {
  _type = info.type;
  _maxQueryObjects = info.maxQueryObjects;
  _forceWait = info.forceWait;
  doInit(info);
}

void QueryPool::destroy() {
  doDestroy();
  _type = QueryType::OCCLUSION;
  _maxQueryObjects = 0;
}

// Inserts nothing, so it tells a missing result from a result of 0; ask here before getResult().
// Both lookups lock the mutex themselves, and it is not recursive, so a caller holding getMutex()
// must not call them.
bool QueryPool::hasResult(uint32_t id) {
  std::lock_guard<std::mutex> lock(_mutex);
  return _results.count(id) != 0;
}

uint64_t QueryPool::getResult(uint32_t id) {
  std::lock_guard<std::mutex> lock(_mutex);
  return _results[id];
}

// ---- Queue
Queue::Queue() : GFXObject(ObjectType::QUEUE) {}
Queue::~Queue() = default;

void Queue::initialize(const QueueInfo& info) {
  _type = info.type;
  doInit(info);
}

void Queue::destroy() {
  doDestroy();
  _type = QueueType::GRAPHICS;
}

// ---- Swapchain
Swapchain::Swapchain() : GFXObject(ObjectType::SWAPCHAIN) {}
Swapchain::~Swapchain() {
  notifyDeleted(this);
  // Covers a swapchain deleted without destroy(); after destroy() the owner is already null and
  // this does nothing.
  leaveOwnerDevice();
}

void Swapchain::leaveOwnerDevice() {
  if (_ownerDevice) {
    _ownerDevice->forgetSwapchain(this);
    _ownerDevice = nullptr;
  }
}

void Swapchain::initialize(const SwapchainInfo& info) {
  _windowId = info.windowId;
  _windowHandle = info.windowHandle;
  _vsyncMode = info.vsyncMode;
  // The back end is given a copy, so a refused handle reaches it as null. Initialisation still
  // goes ahead, with the window id unchanged.
  SwapchainInfo checked = info;
  if (_windowHandle && !isNativeHandleIssued(_windowHandle)) {
    QN_LOG_ERROR("Swapchain window handle %p was not issued by native code; ignored", _windowHandle);
    _windowHandle = nullptr;
    checked.windowHandle = nullptr;
  }
  doInit(checked);
}

void Swapchain::destroy() {
  // Leaves before the back end tears down, so the device's list does not hold a half-destroyed
  // swapchain in the meantime.
  leaveOwnerDevice();
  doDestroy();
  _windowHandle = nullptr;
  _windowId = 0;
}

// Null is let through to the back end. A refused handle returns early: the stored handle stays as
// it was and no surface is made.
void Swapchain::createSurface(void* windowHandle) {
  if (windowHandle && !isNativeHandleIssued(windowHandle)) {
    QN_LOG_ERROR("Swapchain window handle %p was not issued by native code; ignored", windowHandle);
    return;
  }
  _windowHandle = windowHandle;
  doCreateSurface(windowHandle);
}

// ---- CommandBuffer
CommandBuffer::CommandBuffer() : GFXObject(ObjectType::COMMAND_BUFFER) {}
CommandBuffer::~CommandBuffer() = default;

void CommandBuffer::initialize(const CommandBufferInfo& info) {
  _type = info.type;
  _queue = info.queue;
  doInit(info);
}

// The queue stays readable during doDestroy() and is cleared after it.
void CommandBuffer::destroy() {
  doDestroy();
  _type = CommandBufferType::PRIMARY;
  _queue = nullptr;
}

}  // namespace gfx
}  // namespace qn
