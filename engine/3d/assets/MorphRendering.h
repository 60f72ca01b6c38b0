#pragma once
// Morph targets on the GPU. Per sub-mesh one of two strategies by target count: up to 60 targets, one shared
// texture per displaced attribute holds every target's displacements and the weights travel in the "QNMorph"
// uniform block; above that, each instance keeps textures of the weighted sums, recomputed on the CPU when its
// weights change. Instances give the macro patches that pick the shader variant and bind their textures and
// block into a model's local descriptor set.
//
// Morph rendering (`StdMorphRendering` built by `initialize` for meshes with `morph` data: per sub-mesh one
// shared texture of all targets with weights in the "QNMorph" block up to 60 targets, CPU-computed sums per
// instance above; instances give macro patches and bind their textures and block into a local descriptor set;
// an instance's `destroy` finishes its textures at once, not through the deferred pass;
// 3d/assets/MorphRendering).
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

class Mesh;
struct SubMeshMorph;

namespace gfx {
class Device;
class DescriptorSet;
}  // namespace gfx

namespace scene {
struct IMacroPatch;
}  // namespace scene

class SubMeshMorphRenderingInstance : public RefCounted {
 public:
  ~SubMeshMorphRenderingInstance() override = default;
  // One weight per target; a list of another length is refused with a warning.
  virtual void setWeights(const std::vector<float>& weights) = 0;
  virtual std::vector<scene::IMacroPatch> requiredPatches() const = 0;
  virtual void adaptPipelineState(gfx::DescriptorSet* descriptorSet) = 0;
  virtual void destroy() = 0;
};

class SubMeshMorphRendering : public RefCounted {
 public:
  ~SubMeshMorphRendering() override = default;
  virtual SubMeshMorphRenderingInstance* createInstance() = 0;
};

class MorphRenderingInstance : public RefCounted {
 public:
  ~MorphRenderingInstance() override = default;
  virtual void setWeights(uint32_t subMeshIndex, const std::vector<float>& weights) = 0;
  virtual void adaptPipelineState(uint32_t subMeshIndex, gfx::DescriptorSet* descriptorSet) = 0;
  virtual std::vector<scene::IMacroPatch> requiredPatches(uint32_t subMeshIndex) const = 0;
  virtual void destroy() = 0;
};

class MorphRendering : public RefCounted {
 public:
  ~MorphRendering() override = default;
  // A new instance whose reference count is still 0: the receiver takes the first reference.
  virtual MorphRenderingInstance* createInstance() = 0;
};

class StdMorphRendering final : public MorphRendering {
 public:
  // Builds the sub-mesh renderings of a mesh with morph data (initialising the mesh first). The mesh and
  // its structure must outlive this object and stay unchanged.
  StdMorphRendering(Mesh* mesh, gfx::Device* device);
  ~StdMorphRendering() override;
  MorphRenderingInstance* createInstance() override;

  Mesh* getMesh() const { return _mesh; }
  // Null where the sub-mesh has no morph.
  SubMeshMorphRendering* getSubMeshRendering(uint32_t index) const {
    return index < _subMeshRenderings.size() ? _subMeshRenderings[index].get() : nullptr;
  }
  uint32_t getSubMeshCount() const { return static_cast<uint32_t>(_subMeshRenderings.size()); }

 private:
  Mesh* _mesh{nullptr};
  std::vector<IntrusivePtr<SubMeshMorphRendering>> _subMeshRenderings;
};

class StdMorphRenderingInstance final : public MorphRenderingInstance {
 public:
  explicit StdMorphRenderingInstance(StdMorphRendering* owner);
  ~StdMorphRenderingInstance() override;
  // Sub-mesh indices out of range, or sub-meshes without morph, are ignored.
  void setWeights(uint32_t subMeshIndex, const std::vector<float>& weights) override;
  void adaptPipelineState(uint32_t subMeshIndex, gfx::DescriptorSet* descriptorSet) override;
  // "QN_USE_MORPH", the target count and which attributes move, then the strategy's own patches; empty for a
  // sub-mesh without morph (or a mesh without morph data).
  std::vector<scene::IMacroPatch> requiredPatches(uint32_t subMeshIndex) const override;
  void destroy() override;

 private:
  IntrusivePtr<StdMorphRendering> _owner;
  std::vector<IntrusivePtr<SubMeshMorphRenderingInstance>> _subMeshInstances;
};

namespace morph {
// Width and height of a float4 texture holding capacity elements: texels (one per element with float
// textures, four without) rounded up to a power of two of at least 5, as square as possible, width >= height.
void textureSize(uint32_t capacity, bool floatTextures, uint32_t* width, uint32_t* height);
}  // namespace morph

}  // namespace qn
