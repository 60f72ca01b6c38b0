#pragma once
// qn::StencilManager: the stencil state nested 2D masks are drawn with: mask depth, current stage, the
// pattern of that stage, and caches of the depth-stencil states handed to each batch's passes. One per
// process; the batcher reads and writes depth and stage directly.
//
// `StencilManager` (mask stages and cached depth-stencil states per stage, depth and material depth
// settings).
#include <cstdint>
#include <unordered_map>

#include "2d/renderer/RenderEntity.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Material;

class StencilManager final {
 public:
  static StencilManager* getInstance();

  void applyStage(StencilStage stage);
  gfx::DepthStencilState* depthStencilStateFor(StencilStage stage, Material* material);
  static StencilStage clearStageFor(const RenderEntity* entity);
  static void enterLevel(RenderEntity* entity);

  StencilStage getStage() const { return _stage; }
  void setStage(StencilStage stage) { _stage = stage; }
  uint32_t getDepth() const { return _depth; }
  void setDepth(uint32_t depth) { _depth = depth; }

  // The pattern of the last applied stage.
  uint32_t getStencilTest() const { return _stencilTest; }
  gfx::ComparisonFunc getStencilFunc() const { return _stencilFunc; }
  uint32_t getStencilReadMask() const { return _stencilReadMask; }
  uint32_t getStencilWriteMask() const { return _stencilWriteMask; }
  gfx::StencilOp getStencilFailOp() const { return _stencilFailOp; }
  uint32_t getStencilRef() const { return _stencilRef; }
  size_t cachedStateCount() const { return _plainStates.size() + _materialStates.size(); }

 private:
  StencilManager();

  uint32_t _stencilTest{0};
  gfx::ComparisonFunc _stencilFunc{gfx::ComparisonFunc::ALWAYS};
  uint32_t _stencilReadMask{0};
  uint32_t _stencilWriteMask{0};
  gfx::StencilOp _stencilFailOp{gfx::StencilOp::KEEP};
  gfx::StencilOp _stencilZFailOp{gfx::StencilOp::KEEP};
  gfx::StencilOp _stencilPassOp{gfx::StencilOp::KEEP};
  uint32_t _stencilRef{0};
  StencilStage _stage{StencilStage::OFF};
  uint32_t _depth{0};
  // States live for the process: batches of any frame may point at them.
  std::unordered_map<uint32_t, gfx::DepthStencilState*> _plainStates;
  std::unordered_map<uint32_t, gfx::DepthStencilState*> _materialStates;
};

}  // namespace qn
