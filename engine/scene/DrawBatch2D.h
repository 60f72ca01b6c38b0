#pragma once
// qn::scene::DrawBatch2D: one draw call of the 2D renderer. Kept by the batcher, cleared each frame and
// filled again. Its passes are copies of the material's with a replacement depth-stencil state (the
// stencil stage of masks), so one material draws with different stencil settings: either its own, or a
// set derived once and drawn with by every batch of the same kind (unmerged draws, one batch each).
//
// `DrawBatch2D` (a 2D draw kept by the batcher in arrays handed out in order each frame, never shrunk; what a
// frame writes of it fills 64 bytes after its reference-counted base, which the batcher places on one cache
// line of a two-line slot; its passes are derived from the material's with a replacement depth-stencil state,
// either its own (a `BatchPasses` of its own, made by the first `fillPass`) or a `BatchPasses` set derived
// once a walk per material, depth-stencil state and stencil hash and shared, reference-counted, by every
// batch of that kind).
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

// Passes derived from a material and the shader of each, shared by the batches that draw with them.
// Nothing changes them while a batch holds them.
class BatchPasses final : public RefCounted {
 public:
  std::vector<IntrusivePtr<Pass>> passes;
  std::vector<gfx::Shader*> shaders;
};

// Without merging there is one per draw, written once a frame and cleared again: what a frame writes
// (input assembler, descriptor set, shared passes, model, draw range and visibility) lies together in 64
// bytes after the reference-counted base; passes of its own live apart, made by the first fillPass.
class DrawBatch2D : public RefCounted {
 public:
  static constexpr uint32_t DEFAULT_VIS_FLAGS = 0x800000;  // layer bit 23

  DrawBatch2D() = default;
  ~DrawBatch2D() override;

  void clear() {
    _inputAssembler = nullptr;
    _descriptorSet = nullptr;
    _shared = nullptr;
    _model = nullptr;
    _visFlags = DEFAULT_VIS_FLAGS;
  }
  void setInputAssembler(gfx::InputAssembler* ia);
  // The input assembler and the draw info to draw it with, in one write.
  void setDraw(gfx::InputAssembler* ia, const gfx::DrawInfo& info) {
    _inputAssembler = ia;
    _drawInfo = info;
  }
  // Re-derives the batch's own passes from the material's (dss null: each material pass's own state);
  // passes beyond the material's stay allocated for later fills but get no shader. A material without
  // passes leaves the batch as it was.
  void fillPass(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                const std::vector<IMacroPatch>* patches = nullptr);
  // Draws with `shared` instead of passes of its own (null: its own again) until cleared or filled.
  void sharePasses(BatchPasses* shared) { _shared = shared; }
  // What fillPass does, into the given lists (a pass someone else also holds is replaced, not changed).
  // False, with the lists untouched, for a material without passes.
  static bool derivePasses(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                           const std::vector<IMacroPatch>* patches, std::vector<IntrusivePtr<Pass>>& passes,
                           std::vector<gfx::Shader*>& shaders);

  gfx::InputAssembler* getInputAssembler() const { return _inputAssembler; }
  gfx::DescriptorSet* getDescriptorSet() const { return _descriptorSet; }
  void setDescriptorSet(gfx::DescriptorSet* ds) { _descriptorSet = ds; }
  uint32_t getVisFlags() const { return _visFlags; }
  void setVisFlags(uint32_t flags) { _visFlags = flags; }
  const std::vector<IntrusivePtr<Pass>>& getPasses() const { return drawnWith().passes; }
  const std::vector<gfx::Shader*>& getShaders() const { return drawnWith().shaders; }
  Model* getModel() const { return _model; }
  void setModel(Model* model) { _model = model; }
  const gfx::DrawInfo& getDrawInfo() const { return _drawInfo; }
  void setDrawInfo(const gfx::DrawInfo& info) { _drawInfo = info; }

  // Where the 64 bytes a frame writes begin, from the start of the object (kept batches are placed so that
  // they fill one cache line).
  static size_t hotOffset();
  static constexpr size_t kHotBytes = 64;

 private:
  static const BatchPasses kNoPasses;
  const BatchPasses& drawnWith() const {
    return _shared != nullptr ? *_shared : _own != nullptr ? *_own : kNoPasses;
  }

  // What a frame writes and the UI phase reads, after the reference-counted base.
  gfx::InputAssembler* _inputAssembler{nullptr};
  gfx::DescriptorSet* _descriptorSet{nullptr};
  IntrusivePtr<BatchPasses> _shared;
  Model* _model{nullptr};
  gfx::DrawInfo _drawInfo;
  uint32_t _visFlags{DEFAULT_VIS_FLAGS};
  IntrusivePtr<BatchPasses> _own;
};

}  // namespace scene
}  // namespace qn
