#pragma once
// qn::pipeline::InstancedBuffer: turns the sub-models that share one instanced pass into few instanced draws.
// Sub-models with the same index buffer, per-model textures, reflection-probe kind and per-instance size land
// in one item whose host array and vertex buffer receive one block of per-instance attributes each.
//
// `InstancedBuffer` (items keyed by index buffer, per-model textures, probe kind and per-instance size; host
// arrays that double up to 1,024 instances an item, one buffer update per used item per frame). Passes own
// them and they read sub-models: the code is built with the render scene (scene/InstancedBuffer.cpp).
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Buffer;
class CommandBuffer;
class DescriptorSet;
class Device;
class InputAssembler;
class Shader;
class Texture;
}  // namespace gfx

namespace scene {
class Pass;
class SubModel;
struct InstancedAttributeBlock;
}  // namespace scene

namespace pipeline {

struct InstancedItem {
  uint32_t capacity{0};
  gfx::Buffer* vb{nullptr};
  uint8_t* data{nullptr};
  gfx::InputAssembler* ia{nullptr};
  gfx::Buffer* indexBuffer{nullptr};  // the one ia was made with: compared per merge without loading ia
  uint32_t stride{0};
  gfx::Shader* shader{nullptr};
  gfx::DescriptorSet* descriptorSet{nullptr};
  gfx::Texture* lightingMap{nullptr};
  gfx::Texture* reflectionProbeCubemap{nullptr};
  gfx::Texture* reflectionProbePlanarMap{nullptr};
  uint32_t reflectionProbeType{0};
  gfx::Texture* reflectionProbeBlendCubemap{nullptr};
  gfx::DrawInfo drawInfo;
};

class InstancedBuffer : public RefCounted {
 public:
  static constexpr uint32_t INITIAL_CAPACITY = 32;
  static constexpr uint32_t MAX_CAPACITY = 1024;

  explicit InstancedBuffer(const scene::Pass* pass);
  ~InstancedBuffer() override;

  void merge(scene::SubModel* subModel, uint32_t passIdx) { merge(subModel, passIdx, nullptr); }
  void merge(scene::SubModel* subModel, uint32_t passIdx, gfx::Shader* shaderImplant);
  void uploadBuffers(gfx::CommandBuffer* cmdBuff) const;
  void clear();
  void setDynamicOffset(uint32_t idx, uint32_t value);
  void destroy();

  const std::vector<InstancedItem>& getInstances() const { return _instances; }
  const scene::Pass* getPass() const { return _pass; }
  void setPass(const scene::Pass* pass) { _pass = pass; }
  bool hasPendingModels() const { return _hasPendingModels; }
  const std::vector<uint32_t>& dynamicOffsets() const { return _dynamicOffsets; }

 private:
  // What decides whether a sub-model joins an item.
  struct ItemKey {
    gfx::Buffer* indexBuffer{nullptr};
    gfx::Texture* lightingMap{nullptr};
    gfx::Texture* cubemap{nullptr};
    gfx::Texture* planarMap{nullptr};
    gfx::Texture* blendCubemap{nullptr};
    uint32_t probeType{0};
    uint32_t stride{0};
  };
  static bool fits(const InstancedItem& item, const ItemKey& key);
  // The per-model textures of a local set, read with one walk of its layout.
  static void readLocalTextures(const gfx::DescriptorSet* ds, ItemKey& key);
  // The rare paths stay out of the per-sub-model one.
  void reportUnmergeable(const scene::SubModel* subModel) const;
  static bool grow(InstancedItem& item);
  void addItem(const ItemKey& key, const uint8_t* src, gfx::InputAssembler* sourceIA,
               const scene::InstancedAttributeBlock& block, gfx::Shader* shader, gfx::DescriptorSet* ds);

  std::vector<InstancedItem> _instances;
  size_t _lastItem{0};  // the item that took the last merge
  const scene::Pass* _pass{nullptr};
  bool _hasPendingModels{false};
  std::vector<uint32_t> _dynamicOffsets;
  gfx::Device* _device{nullptr};
};

}  // namespace pipeline
}  // namespace qn
