#pragma once
// qn::scene::SubModel: one drawable part of a model: one rendering sub-mesh drawn with the passes of one
// material. It owns the input assembler built from the sub-mesh, the local descriptor set (set 2), an
// optional world-bound set for occlusion queries, the shader variant of every pass for the model's macro
// patches (kept sorted by name), the per-instance attribute block used by instanced passes and, for
// "reflection"-phase materials, a screen-space reflection texture.
//
// `SubModel` (input assembler from the sub-mesh, local and world-bound sets, patches kept sorted by name, one
// shader variant per pass re-flushed when passes, patches or pipeline macros change with silent recompiles,
// at most 8 passes, the instanced attribute block with one typed view per attribute and its
// world-matrix/SH/attribute writers (its layout re-derived by the model from the passes' shaders when a
// pipeline change or new macro patches recompile them, kept when it is the same, so a model made before its
// pipeline joins instanced batches), the reflection texture of "reflection"-phase materials), and the render
// scene model: `RenderScene`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "bindings/manual/jsb_conversions_typed_array.h"
#include "renderer/gfx-base/GFXDef-common.h"
#include "scene/Pass.h"

namespace qn {

class Mat4;
class RenderingSubMesh;

namespace gfx {
class DescriptorSet;
class Device;
class InputAssembler;
class Sampler;
class Shader;
class Texture;
}  // namespace gfx

namespace scene {

class Model;

// New zero-filled script arrays (empty without a running script engine): the instance block's bytes and
// the model's SH data live where scripts can see them.
TypedArrayTemp<uint8_t> newByteArray(uint32_t count);
TypedArrayTemp<float> newFloatArray(uint32_t count);

// Per-instance attribute data: the bytes of one instance, one view per attribute, and the attributes.
struct InstancedAttributeBlock {
  TypedArrayTemp<uint8_t> buffer;
  std::vector<TypedArray> views;
  gfx::AttributeList attributes;
};

// Aligned to a cache line: the fields a merge or a draw reads then span two lines, not three.
class alignas(64) SubModel : public RefCounted {
 public:
  using PassList = std::vector<IntrusivePtr<Pass>>;
  static constexpr uint32_t MAX_PASS_COUNT = 8;

  SubModel();
  ~SubModel() override;

  void initialize(RenderingSubMesh* subMesh, const std::shared_ptr<PassList>& passes,
                  const std::vector<IMacroPatch>& patches);
  void destroy();
  // Uploads every pass and updates the local (and world-bound) descriptor sets.
  void update();

  // Replaces the pass list (at most 8 passes); a refused list changes nothing.
  void setPasses(const std::shared_ptr<PassList>& passes);
  // Rebuilds the input assembler (the same object) from the new sub-mesh.
  void setSubMesh(RenderingSubMesh* subMesh);

  void onPipelineStateChanged();
  void onMacroPatchesStateChanged(const std::vector<IMacroPatch>& patches);
  void onGeometryChanged();

  // Lays out the instanced attributes in one byte block with a typed view per attribute.
  void updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes);
  int32_t getInstancedAttributeIndex(const std::string& name) const;
  void updateInstancedWorldMatrix(const Mat4& mat, int32_t idx);
  void updateInstancedSH(const TypedArrayTemp<float>& data, int32_t idx);
  // Copies into the float views of every instanced attribute of that name, at most the view's bytes.
  void setInstancedAttribute(const std::string& name, const float* value, uint32_t byteLength);

  int32_t getId() const { return _id; }
  uint32_t getPriority() const { return _priority; }
  void setPriority(uint32_t v) { _priority = v; }
  Model* getOwner() const { return _owner; }
  void setOwner(Model* owner) { _owner = owner; }
  int32_t getReflectionProbeType() const { return _reflectionProbeType; }
  void setReflectionProbeType(int32_t v) { _reflectionProbeType = v; }
  int32_t getInstancedWorldMatrixIndex() const { return _instancedWorldMatrixIndex; }
  int32_t getInstancedSHIndex() const { return _instancedSHIndex; }

  gfx::InputAssembler* getInputAssembler() const { return _inputAssembler.get(); }
  gfx::DescriptorSet* getDescriptorSet() const { return _descriptorSet.get(); }
  gfx::DescriptorSet* getWorldBoundDescriptorSet() const { return _worldBoundDescriptorSet.get(); }
  void setWorldBoundDescriptorSet(gfx::DescriptorSet* set);
  // Replacements from script: the new list or object is referenced, the old released. What a recorded frame
  // still draws with is not freed under it: the device agent destroys a released object on the device thread
  // only after the commands already queued there (the Metal layer then defers its buffers and textures to the
  // end of the frame that used them).
  void setShaders(std::vector<IntrusivePtr<gfx::Shader>> shaders);
  void setInputAssembler(gfx::InputAssembler* ia);
  void setDescriptorSet(gfx::DescriptorSet* set);
  gfx::Texture* getReflectionTexture() const { return _reflectionTexture.get(); }
  gfx::Sampler* getReflectionSampler() const { return _reflectionSampler; }
  RenderingSubMesh* getSubMesh() const { return _subMesh.get(); }
  const std::vector<IntrusivePtr<gfx::Shader>>& getShaders() const { return _shaders; }
  // The entry, or null when index is out of range (inline: the queues ask per draw).
  gfx::Shader* getShader(uint32_t index) const { return index < _shaders.size() ? _shaders[index].get() : nullptr; }
  Pass* getPass(uint32_t index) const {
    return _passes != nullptr && index < _passes->size() ? (*_passes)[index].get() : nullptr;
  }
  const std::shared_ptr<PassList>& getPasses() const { return _passes; }
  const std::vector<IMacroPatch>& getPatches() const { return _patches; }
  const MacroRecord& getGlobalPatches() const { return _globalPatches; }

  InstancedAttributeBlock* getInstancedAttributeBlock() { return &_instancedAttributeBlock; }
  const InstancedAttributeBlock* getInstancedAttributeBlock() const { return &_instancedAttributeBlock; }

 private:
  void flushPassInfo();
  bool hasPassWithoutShader() const;
  void recompilePassesSilently();
  void createReflectionResources();

  // What the render queues and the instanced buffer read for every draw comes first, so a merge touches few
  // cache lines of the sub-model; the rest follows in the order of its use.
  IntrusivePtr<gfx::InputAssembler> _inputAssembler;
  IntrusivePtr<gfx::DescriptorSet> _descriptorSet;
  std::vector<IntrusivePtr<gfx::Shader>> _shaders;
  int32_t _reflectionProbeType{0};
  InstancedAttributeBlock _instancedAttributeBlock;
  uint32_t _priority{128};
  int32_t _id{0};
  int32_t _instancedWorldMatrixIndex{-1};
  int32_t _instancedSHIndex{-1};
  std::shared_ptr<PassList> _passes;
  gfx::Device* _device{nullptr};
  Model* _owner{nullptr};
  gfx::Sampler* _reflectionSampler{nullptr};
  IntrusivePtr<gfx::DescriptorSet> _worldBoundDescriptorSet;
  IntrusivePtr<gfx::Texture> _reflectionTexture;
  IntrusivePtr<RenderingSubMesh> _subMesh;
  MacroRecord _globalPatches;
  std::vector<IMacroPatch> _patches;
};

}  // namespace scene
}  // namespace qn
