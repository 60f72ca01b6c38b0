#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class DescriptorSetLayout : public GFXObject, public RefCounted {
 public:
  DescriptorSetLayout();
  ~DescriptorSetLayout() override;

  void initialize(const DescriptorSetLayoutInfo& info);
  void destroy();

  const DescriptorSetLayoutBindingList& getBindings() const { return _bindings; }
  uint32_t getDescriptorCount() const { return _descriptorCount; }
  // Indexed by binding number: position of the binding in getBindings(), or INVALID_BINDING.
  const std::vector<uint32_t>& getBindingIndices() const { return _bindingIndices; }
  // Indexed by binding number: index of the binding's first descriptor, or INVALID_BINDING.
  const std::vector<uint32_t>& getDescriptorIndices() const { return _descriptorIndices; }
  const std::vector<uint32_t>& getDynamicBindings() const { return _dynamicBindings; }

 protected:
  virtual void doInit(const DescriptorSetLayoutInfo& info) = 0;
  virtual void doDestroy() = 0;

  DescriptorSetLayoutBindingList _bindings;
  uint32_t _descriptorCount{0};
  std::vector<uint32_t> _bindingIndices;
  std::vector<uint32_t> _descriptorIndices;
  std::vector<uint32_t> _dynamicBindings;
};

}  // namespace gfx
}  // namespace qn
