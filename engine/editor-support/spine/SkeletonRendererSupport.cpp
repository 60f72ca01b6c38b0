/*
 * Builds the material instance behind one pair of blend factors: a new instance over the parent
 * gets its blend state overridden, then its shader macros.
 */
#include "editor-support/spine/SkeletonRendererSupport.h"

#include "core/assets/EffectAsset.h"
#include "renderer/core/MaterialInstance.h"

namespace spine {

qn::MaterialInstance* makeBlendMaterial(qn::Material* parent, uint32_t blendSrc, uint32_t blendDst, bool twoColored,
                                        bool useLocal) {
  qn::IMaterialInstanceInfo info;
  info.parent = parent;
  info.subModelIdx = 0;
  auto* instance = new qn::MaterialInstance(info);
  qn::BlendTargetInfo target;
  // The casts convert without checking, so both arguments must already be numeric values of the
  // gfx enum.
  target.blendSrc = static_cast<qn::gfx::BlendFactor>(blendSrc);
  target.blendDst = static_cast<qn::gfx::BlendFactor>(blendDst);
  // Alpha reuses the colour factors, so one source and destination pair settles the whole blend.
  target.blendSrcAlpha = static_cast<qn::gfx::BlendFactor>(blendSrc);
  target.blendDstAlpha = static_cast<qn::gfx::BlendFactor>(blendDst);
  target.blendEq = qn::gfx::BlendOp::ADD;
  target.blendAlphaEq = qn::gfx::BlendOp::ADD;
  qn::BlendStateInfo blend;
  blend.blendColor = qn::gfx::Color{1.F, 1.F, 1.F, 1.F};
  blend.targets = qn::BlendTargetInfoList{target};
  qn::IPassStates states;
  states.blendState = blend;
  instance->overridePipelineStates(states, -1);
  qn::MacroRecord defines;
  // Both flags are fixed per instance, so changing either means building the instances again.
  defines["TWO_COLORED"] = twoColored;
  defines["USE_LOCAL"] = useLocal;
  instance->recompileShaders(defines, -1);
  return instance;
}

}  // namespace spine
