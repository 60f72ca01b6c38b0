#pragma once
// qn::scene::DrawBatch2D: one draw call of the 2D renderer. Pooled by the batcher, cleared each frame and
// filled again; it keeps passes of its own, copied from the material's with a replacement depth-stencil
// state (the stencil stage of masks), so one material draws with different stencil settings.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Material;

namespace gfx {
class DescriptorSet;
class InputAssembler;
class Shader;
}  // namespace gfx

namespace scene {

class Model;
class Pass;
struct IMacroPatch;

class DrawBatch2D : public RefCounted {
 public:
  static constexpr uint32_t DEFAULT_VIS_FLAGS = 0x800000;  // layer bit 23

  DrawBatch2D() = default;
  ~DrawBatch2D() override;

  void clear();
  void setInputAssembler(gfx::InputAssembler* ia);
  // Re-derives the batch's passes from the material's (dss null: each material pass's own state); passes
  // beyond the material's stay allocated for later fills but get no shader.
  void fillPass(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                const std::vector<IMacroPatch>* patches = nullptr);
  // Takes passes and shaders another batch was filled with in the same walk, the Pass objects shared
  // rather than copied (a pass copy costs map and string copies). Shared passes are never changed: a
  // later fillPass gives this batch fresh ones first.
  void sharePasses(const std::vector<IntrusivePtr<Pass>>& passes, const std::vector<gfx::Shader*>& shaders);

  gfx::InputAssembler* getInputAssembler() const { return _inputAssembler; }
  gfx::DescriptorSet* getDescriptorSet() const { return _descriptorSet; }
  void setDescriptorSet(gfx::DescriptorSet* ds) { _descriptorSet = ds; }
  uint32_t getVisFlags() const { return _visFlags; }
  void setVisFlags(uint32_t flags) { _visFlags = flags; }
  const std::vector<IntrusivePtr<Pass>>& getPasses() const { return _passes; }
  const std::vector<gfx::Shader*>& getShaders() const { return _shaders; }
  Model* getModel() const { return _model; }
  void setModel(Model* model) { _model = model; }
  const gfx::DrawInfo& getDrawInfo() const { return _drawInfo; }
  void setDrawInfo(const gfx::DrawInfo& info) { _drawInfo = info; }

 private:
  gfx::InputAssembler* _inputAssembler{nullptr};
  gfx::DescriptorSet* _descriptorSet{nullptr};
  uint32_t _visFlags{DEFAULT_VIS_FLAGS};
  std::vector<IntrusivePtr<Pass>> _passes;
  std::vector<gfx::Shader*> _shaders;
  Model* _model{nullptr};
  gfx::DrawInfo _drawInfo;
};

}  // namespace scene
}  // namespace qn
