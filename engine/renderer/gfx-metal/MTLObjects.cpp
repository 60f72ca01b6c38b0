/*
 * Builds and frees the plain records that encoding reads, filling them from the state the base
 * classes hold. A set layout copies its base's binding tables into a record; descriptor sets and
 * pipeline layouts then point into that record instead of copying it. A set layout therefore has
 * to be initialised before the objects built on it, and its record has to outlive theirs. A new
 * descriptor set has typed but empty entries, which update() fills from the base's buffer, texture
 * and sampler lists. The framebuffer has no record and only works out whether it draws to a
 * swapchain.
 */
#include "renderer/gfx-metal/MTLObjects.h"

#include "base/Log.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"

namespace qn {
namespace gfx {

// ---- QNMTLFramebuffer

QNMTLFramebuffer::QNMTLFramebuffer() { _typedID = generateObjectID<QNMTLFramebuffer>(); }
QNMTLFramebuffer::~QNMTLFramebuffer() = default;

// Both members are reset first, so a framebuffer initialised again does not keep its earlier
// swapchain. Null colour entries are skipped, and the first colour texture that has a swapchain
// ends the search.
void QNMTLFramebuffer::doInit(const FramebufferInfo& /*info*/) {
  _isOffscreen = true;
  _swapchain = nullptr;
  for (Texture* texture : _colorTextures) {
    if (texture && texture->getSwapchain()) {
      _swapchain = static_cast<QNMTLSwapchain*>(texture->getSwapchain());
      _isOffscreen = false;
      break;
    }
  }
  // Runs after the colour scan, so a swapchain found here replaces the one the colours gave.
  if (_depthStencilTexture && _depthStencilTexture->getSwapchain()) {
    _swapchain = static_cast<QNMTLSwapchain*>(_depthStencilTexture->getSwapchain());
    _isOffscreen = false;
  }
}

void QNMTLFramebuffer::doDestroy() { _swapchain = nullptr; }

// ---- QNMTLDescriptorSetLayout

QNMTLDescriptorSetLayout::QNMTLDescriptorSetLayout() { _typedID = generateObjectID<QNMTLDescriptorSetLayout>(); }
QNMTLDescriptorSetLayout::~QNMTLDescriptorSetLayout() { delete _gpuDescriptorSetLayout; }

void QNMTLDescriptorSetLayout::doInit(const DescriptorSetLayoutInfo& /*info*/) {
  // A second init replaces the record: pointers that sets and pipeline layouts took from the
  // earlier one are no longer valid.
  delete _gpuDescriptorSetLayout;
  _gpuDescriptorSetLayout = new QNMTLGPUDescriptorSetLayout();
  _gpuDescriptorSetLayout->descriptorCount = _descriptorCount;
  _gpuDescriptorSetLayout->descriptorIndices = _descriptorIndices;
  _gpuDescriptorSetLayout->bindingIndices = _bindingIndices;
  _gpuDescriptorSetLayout->bindings = _bindings;
  // Adds one entry per array element, in binding order: dynamic bindings 1 (count 2) and 4 (count
  // 1) give {1, 1, 4}. The pipeline layout uses positions in this list as dynamic offset indices.
  for (const DescriptorSetLayoutBinding& binding : _bindings) {
    if (hasFlag(binding.descriptorType, DESCRIPTOR_DYNAMIC_TYPE)) {
      for (uint32_t j = 0; j < binding.count; ++j) _gpuDescriptorSetLayout->dynamicBindings.push_back(binding.binding);
    }
  }
}

void QNMTLDescriptorSetLayout::doDestroy() {
  delete _gpuDescriptorSetLayout;
  _gpuDescriptorSetLayout = nullptr;
}

// ---- QNMTLDescriptorSet

QNMTLDescriptorSet::QNMTLDescriptorSet() { _typedID = generateObjectID<QNMTLDescriptorSet>(); }
QNMTLDescriptorSet::~QNMTLDescriptorSet() { delete _gpuDescriptorSet; }

void QNMTLDescriptorSet::doInit(const DescriptorSetInfo& /*info*/) {
  auto* layout = static_cast<QNMTLDescriptorSetLayout*>(_layout);
  QNMTLGPUDescriptorSetLayout* gpuLayout = layout ? layout->gpuDescriptorSetLayout() : nullptr;
  delete _gpuDescriptorSet;
  _gpuDescriptorSet = new QNMTLGPUDescriptorSet();
  // Without a layout the record stays empty, and update() has no entries to walk.
  if (!gpuLayout) return;
  _gpuDescriptorSet->descriptorIndices = &gpuLayout->descriptorIndices;
  _gpuDescriptorSet->gpuDescriptors.resize(gpuLayout->descriptorCount);
  // Spreads each binding's type over its array elements: counts 2 and 1 fill entries 0, 1 and 2.
  // The size check stops the writes at descriptorCount should the counts add up to more.
  size_t index = 0;
  for (const DescriptorSetLayoutBinding& binding : gpuLayout->bindings) {
    for (uint32_t j = 0; j < binding.count && index < _gpuDescriptorSet->gpuDescriptors.size(); ++j) {
      _gpuDescriptorSet->gpuDescriptors[index++].type = binding.descriptorType;
    }
  }
}

void QNMTLDescriptorSet::doDestroy() {
  delete _gpuDescriptorSet;
  _gpuDescriptorSet = nullptr;
}

// Every entry is copied, unbound ones included: an entry the caller set back to null must not keep pointing at
// what was bound before, which may since have been destroyed.
void QNMTLDescriptorSet::update() {
  // With no record the dirty flag stays set, so a later update still copies.
  if (!_isDirty || !_gpuDescriptorSet) return;
  auto& descriptors = _gpuDescriptorSet->gpuDescriptors;
  // The record and the base's lists share one flat index. A list too short to reach i counts as
  // holding null there.
  for (size_t i = 0; i < descriptors.size(); ++i) {
    QNMTLGPUDescriptor& descriptor = descriptors[i];
    if (hasFlag(descriptor.type, DESCRIPTOR_BUFFER_TYPE)) {
      descriptor.buffer = i < _buffers.size() ? static_cast<QNMTLBuffer*>(_buffers[i].buffer) : nullptr;
    } else if (hasFlag(descriptor.type, DESCRIPTOR_TEXTURE_TYPE)) {
      Texture* texture = i < _textures.size() ? _textures[i].texture : nullptr;
      Sampler* sampler = i < _samplers.size() ? _samplers[i].sampler : nullptr;
      // A wholly unbound pair is cleared and gets no defaults.
      if (!texture && !sampler) {
        descriptor.texture = nullptr;
        descriptor.sampler = nullptr;
        continue;
      }
      // One of the pair alone is completed with the default object. A sampler the device did not make (one
      // script made, `new gfx.Sampler(info)`) has no Metal state: the default one samples in its place.
      auto* mtlSampler = dynamic_cast<QNMTLSampler*>(sampler);
      // The cast gives null for a missing sampler too; only a sampler of another kind is reported.
      if (sampler != nullptr && mtlSampler == nullptr) {
        QN_LOGE("Descriptor set entry %zu holds a sampler the device did not make (get samplers from the device): "
                "the default sampler samples in its place.",
                i);
      }
      descriptor.texture = texture ? static_cast<QNMTLTexture*>(texture) : QNMTLTexture::getDefaultTexture();
      descriptor.sampler = mtlSampler ? mtlSampler : QNMTLSampler::getDefaultSampler();
    }
  }
  _isDirty = false;
}

// Copies the entries again even when nothing marked the set dirty. Before doInit it still copies
// nothing.
void QNMTLDescriptorSet::forceUpdate() {
  _isDirty = true;
  update();
}

// ---- QNMTLPipelineLayout

QNMTLPipelineLayout::QNMTLPipelineLayout() { _typedID = generateObjectID<QNMTLPipelineLayout>(); }
QNMTLPipelineLayout::~QNMTLPipelineLayout() { delete _gpuPipelineLayout; }

// Works out where each binding's first dynamic offset sits within its set. Null set layouts also
// add an entry to both vectors, so the set number indexes either one.
void QNMTLPipelineLayout::doInit(const PipelineLayoutInfo& /*info*/) {
  delete _gpuPipelineLayout;
  _gpuPipelineLayout = new QNMTLGPUPipelineLayout();
  for (DescriptorSetLayout* setLayout : _setLayouts) {
    QNMTLGPUDescriptorSetLayout* record =
        setLayout ? static_cast<QNMTLDescriptorSetLayout*>(setLayout)->gpuDescriptorSetLayout() : nullptr;
    std::vector<int32_t> indices;
    if (record) {
      // Indexed by binding number; -1 marks a binding without a dynamic offset.
      indices.assign(record->bindingIndices.size(), -1);
      for (size_t j = 0; j < record->dynamicBindings.size(); ++j) {
        const uint32_t binding = record->dynamicBindings[j];
        // Keeps the first position only: dynamicBindings {1, 1, 4} give indices[1] = 0 and
        // indices[4] = 2. Further elements of an array sit at the positions right after its first.
        if (binding < indices.size() && indices[binding] < 0) indices[binding] = static_cast<int32_t>(j);
      }
    }
    _gpuPipelineLayout->dynamicOffsetIndices.push_back(std::move(indices));
    _gpuPipelineLayout->setLayouts.push_back(record);
  }
}

void QNMTLPipelineLayout::doDestroy() {
  delete _gpuPipelineLayout;
  _gpuPipelineLayout = nullptr;
}

// ---- QNMTLInputAssembler

QNMTLInputAssembler::QNMTLInputAssembler() { _typedID = generateObjectID<QNMTLInputAssembler>(); }
QNMTLInputAssembler::~QNMTLInputAssembler() { delete _gpuInputAssembler; }

void QNMTLInputAssembler::doInit(const InputAssemblerInfo& /*info*/) {
  delete _gpuInputAssembler;
  _gpuInputAssembler = new QNMTLGPUInputAssembler();
}

void QNMTLInputAssembler::doDestroy() {
  delete _gpuInputAssembler;
  _gpuInputAssembler = nullptr;
}

}  // namespace gfx
}  // namespace qn
