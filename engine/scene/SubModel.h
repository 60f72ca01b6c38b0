#pragma once
// qn::scene::SubModel: one drawable part of a model (one rendering sub-mesh drawn with the passes of one
// material). For now the part the instanced buffer reads: the input assembler, the local descriptor set, the
// shader of each pass, the reflection-probe kind and the block of per-instance attributes. Initialisation
// from a sub-mesh, patches and the per-frame work come with the model's own work and fill the same fields.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/RefCounted.h"
#include "bindings/manual/jsb_conversions_typed_array.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class DescriptorSet;
class InputAssembler;
class Shader;
}  // namespace gfx

namespace scene {

class Model;
class Pass;

// Per-instance attribute data: the bytes of one instance, one view per attribute, and the attributes.
struct InstancedAttributeBlock {
  TypedArrayTemp<uint8_t> buffer;
  std::vector<TypedArray> views;
  gfx::AttributeList attributes;
};

class SubModel : public RefCounted {
 public:
  using PassList = std::vector<IntrusivePtr<Pass>>;

  SubModel();
  ~SubModel() override;

  int32_t getId() const { return _id; }
  uint32_t getPriority() const { return _priority; }
  void setPriority(uint32_t v) { _priority = v; }
  Model* getOwner() const { return _owner; }
  void setOwner(Model* owner) { _owner = owner; }
  int32_t getReflectionProbeType() const { return _reflectionProbeType; }
  void setReflectionProbeType(int32_t v) { _reflectionProbeType = v; }

  gfx::InputAssembler* getInputAssembler() const { return _inputAssembler.get(); }
  void setInputAssembler(gfx::InputAssembler* ia);
  gfx::DescriptorSet* getDescriptorSet() const { return _descriptorSet.get(); }
  void setDescriptorSet(gfx::DescriptorSet* ds);
  const std::vector<IntrusivePtr<gfx::Shader>>& getShaders() const { return _shaders; }
  void setShaders(std::vector<IntrusivePtr<gfx::Shader>> shaders);
  // The entry, or null when index is out of range.
  gfx::Shader* getShader(uint32_t index) const;
  Pass* getPass(uint32_t index) const;
  const std::shared_ptr<PassList>& getPasses() const { return _passes; }

  InstancedAttributeBlock* getInstancedAttributeBlock() { return &_instancedAttributeBlock; }
  const InstancedAttributeBlock* getInstancedAttributeBlock() const { return &_instancedAttributeBlock; }

 private:
  uint32_t _priority{128};
  int32_t _id{0};
  Model* _owner{nullptr};
  IntrusivePtr<gfx::InputAssembler> _inputAssembler;
  IntrusivePtr<gfx::DescriptorSet> _descriptorSet;
  InstancedAttributeBlock _instancedAttributeBlock;
  std::vector<IntrusivePtr<gfx::Shader>> _shaders;
  std::shared_ptr<PassList> _passes;
  int32_t _reflectionProbeType{0};
};

}  // namespace scene
}  // namespace qn
