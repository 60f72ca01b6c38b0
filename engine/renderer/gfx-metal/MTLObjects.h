/*
 * Keeps binding data in plain records, apart from the engine-side objects that own them and hand
 * them out by raw pointer. The records refer to one another: a pipeline layout's lists set layout
 * records, and a descriptor set's points at its layout's index table. These links are borrowed, so
 * a set layout must live longer than what is built on it.
 */
#pragma once
// The smaller Metal objects: framebuffer, descriptor set layout, descriptor set, pipeline layout and input
// assembler. Each adds to its base a small record the command buffer reads while encoding.
#include <cstdint>
#include <vector>

#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"

namespace qn {
namespace gfx {

class QNMTLBuffer;
class QNMTLSampler;
class QNMTLSwapchain;
class QNMTLTexture;

// After doInit, swapchain() is null exactly when isOffscreen() is true.
class QNMTLFramebuffer final : public Framebuffer {
 public:
  QNMTLFramebuffer();
  ~QNMTLFramebuffer() override;
  bool isOffscreen() const { return _isOffscreen; }
  QNMTLSwapchain* swapchain() const { return _swapchain; }

 protected:
  void doInit(const FramebufferInfo& info) override;
  void doDestroy() override;

 private:
  bool _isOffscreen{true};
  QNMTLSwapchain* _swapchain{nullptr};
};

struct QNMTLGPUDescriptorSetLayout {
  DescriptorSetLayoutBindingList bindings;
  // Binding numbers of the dynamic bindings; a number repeats once per array element.
  std::vector<uint32_t> dynamicBindings;
  std::vector<uint32_t> descriptorIndices;
  std::vector<uint32_t> bindingIndices;
  uint32_t descriptorCount{0};
};

class QNMTLDescriptorSetLayout final : public DescriptorSetLayout {
 public:
  QNMTLDescriptorSetLayout();
  ~QNMTLDescriptorSetLayout() override;
  QNMTLGPUDescriptorSetLayout* gpuDescriptorSetLayout() const { return _gpuDescriptorSetLayout; }

 protected:
  void doInit(const DescriptorSetLayoutInfo& info) override;
  void doDestroy() override;

 private:
  QNMTLGPUDescriptorSetLayout* _gpuDescriptorSetLayout{nullptr};
};

// One bound slot. The type comes from the layout at init and decides what update() writes: the
// buffer, or texture and sampler together. The pointers are not owned.
struct QNMTLGPUDescriptor {
  DescriptorType type{DescriptorType::UNKNOWN};
  QNMTLBuffer* buffer{nullptr};
  QNMTLTexture* texture{nullptr};
  QNMTLSampler* sampler{nullptr};
};

struct QNMTLGPUDescriptorSet {
  std::vector<QNMTLGPUDescriptor> gpuDescriptors;
  // Lies inside the layout's record; null when the set was made without a layout.
  const std::vector<uint32_t>* descriptorIndices{nullptr};
};

// Resources bound through the base reach the record at update(), so encoding sees the previous
// entries until then.
class QNMTLDescriptorSet final : public DescriptorSet {
 public:
  QNMTLDescriptorSet();
  ~QNMTLDescriptorSet() override;
  void update() override;
  void forceUpdate() override;
  QNMTLGPUDescriptorSet* gpuDescriptorSet() const { return _gpuDescriptorSet; }

 protected:
  void doInit(const DescriptorSetInfo& info) override;
  void doDestroy() override;

 private:
  QNMTLGPUDescriptorSet* _gpuDescriptorSet{nullptr};
};

struct QNMTLGPUPipelineLayout {
  std::vector<QNMTLGPUDescriptorSetLayout*> setLayouts;
  // Indexed by set, then by binding number: the position of the binding's first dynamic offset, or
  // -1. The inner vector is empty for a null set layout.
  std::vector<std::vector<int32_t>> dynamicOffsetIndices;
};

class QNMTLPipelineLayout final : public PipelineLayout {
 public:
  QNMTLPipelineLayout();
  ~QNMTLPipelineLayout() override;
  QNMTLGPUPipelineLayout* gpuPipelineLayout() const { return _gpuPipelineLayout; }

 protected:
  void doInit(const PipelineLayoutInfo& info) override;
  void doDestroy() override;

 private:
  QNMTLGPUPipelineLayout* _gpuPipelineLayout{nullptr};
};

// No Metal data is cached for an input assembler; doInit allocates this empty record and doDestroy
// frees it.
struct QNMTLGPUInputAssembler {};

class QNMTLInputAssembler final : public InputAssembler {
 public:
  QNMTLInputAssembler();
  ~QNMTLInputAssembler() override;

 protected:
  void doInit(const InputAssemblerInfo& info) override;
  void doDestroy() override;

 private:
  QNMTLGPUInputAssembler* _gpuInputAssembler{nullptr};
};

}  // namespace gfx
}  // namespace qn
