// The pipeline-state descriptions of the graphics module: the input, rasterizer, depth-stencil and blend states,
// their "reset" operations and the blend state's target list, and the pipeline-state description whose four
// states are views that keep it alive.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // shader, layout and render-pass fields wrap and check their objects

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

namespace qn {
namespace autobind {
namespace {
// Far above any device's colour targets: an index past it (or a negative one) is refused rather than growing
// the list without bound.
constexpr int32_t kMaxBlendTargets = 32;

// The index argument of "setTarget": a signed 32-bit number (truncated toward zero) within the bound.
struct BlendTargetIndex {
  int32_t value{0};
};

// The kit's conversion of the parameter (its Convert specialisation below); a refusal fails the call with
// the binding's report and changes nothing.
bool sevalue_to_native(const se::Value& from, BlendTargetIndex* to, se::Object* ctx) {
  int32_t index = 0;
  if (!qn::kit::fromScript(from, &index, ctx, &kGfxModule)) return false;
  if (index < 0 || index >= kMaxBlendTargets) {
    se::logWithTag(1, "E/", "[warn] blend target index %d refused: outside 0 to %d\n", index, kMaxBlendTargets - 1);
    return false;
  }
  to->value = index;
  return true;
}
}  // namespace
}  // namespace autobind
}  // namespace qn
QN_KIT_CONVERT_FROM(qn::autobind::BlendTargetIndex);
namespace qn {
namespace autobind {
namespace {

// Stores a copy of the target at the index, growing the list with default targets first.
void setBlendTarget(qn::gfx::BlendState& self, BlendTargetIndex index, const qn::gfx::BlendTarget& target) {
  self.setTarget(static_cast<uint32_t>(index.value), target);
}
// Script's "destroy" keeps the record as it is: the targets are plain values owned by the record (and a
// pipeline state's blend state must keep its targets while scripts hold its view).
void keepBlendState(qn::gfx::BlendState& /*self*/) {}
}  // namespace
}  // namespace autobind
}  // namespace qn

using qn::autobind::keepBlendState;
using qn::autobind::setBlendTarget;

QN_KIT_CLASS_GLOBALS(qn_gfx, InputState)
QN_KIT_CLASS_GLOBALS(qn_gfx, RasterizerState)
QN_KIT_CLASS_GLOBALS(qn_gfx, DepthStencilState)
QN_KIT_CLASS_GLOBALS(qn_gfx, BlendTarget)
QN_KIT_CLASS_GLOBALS(qn_gfx, BlendState)
QN_KIT_CLASS_GLOBALS(qn_gfx, PipelineStateInfo)

bool js_register_qn_gfx_InputState(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, InputState, qn::gfx::InputState, "InputState", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(attributes);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_RasterizerState(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, RasterizerState, qn::gfx::RasterizerState, "RasterizerState", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(isDiscard);
  QN_KIT_FIELD(polygonMode);
  QN_KIT_FIELD(shadeModel);
  QN_KIT_FIELD(cullMode);
  QN_KIT_FIELD(isFrontFaceCCW);
  QN_KIT_FIELD(depthBiasEnabled);
  QN_KIT_FIELD(depthBias);
  QN_KIT_FIELD(depthBiasClamp);
  QN_KIT_FIELD(depthBiasSlop);  // spelled as the graphics layer spells it
  QN_KIT_FIELD(isDepthClip);
  QN_KIT_FIELD(isMultisample);
  QN_KIT_FIELD(lineWidth);
  QN_KIT_METHOD(reset);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DepthStencilState(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DepthStencilState, qn::gfx::DepthStencilState, "DepthStencilState", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(depthTest);
  QN_KIT_FIELD(depthWrite);
  QN_KIT_FIELD(depthFunc);
  QN_KIT_FIELD(stencilTestFront);
  QN_KIT_FIELD(stencilFuncFront);
  QN_KIT_FIELD(stencilReadMaskFront);
  QN_KIT_FIELD(stencilWriteMaskFront);
  QN_KIT_FIELD(stencilFailOpFront);
  QN_KIT_FIELD(stencilZFailOpFront);
  QN_KIT_FIELD(stencilPassOpFront);
  QN_KIT_FIELD(stencilRefFront);
  QN_KIT_FIELD(stencilTestBack);
  QN_KIT_FIELD(stencilFuncBack);
  QN_KIT_FIELD(stencilReadMaskBack);
  QN_KIT_FIELD(stencilWriteMaskBack);
  QN_KIT_FIELD(stencilFailOpBack);
  QN_KIT_FIELD(stencilZFailOpBack);
  QN_KIT_FIELD(stencilPassOpBack);
  QN_KIT_FIELD(stencilRefBack);
  QN_KIT_METHOD(reset);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_BlendTarget(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BlendTarget, qn::gfx::BlendTarget, "BlendTarget", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(blend);
  QN_KIT_FIELD(blendSrc);
  QN_KIT_FIELD(blendDst);
  QN_KIT_FIELD(blendEq);
  QN_KIT_FIELD(blendSrcAlpha);
  QN_KIT_FIELD(blendDstAlpha);
  QN_KIT_FIELD(blendAlphaEq);
  QN_KIT_FIELD(blendColorMask);
  QN_KIT_METHOD(reset);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_BlendState(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BlendState, qn::gfx::BlendState, "BlendState", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(isA2C);
  QN_KIT_FIELD(isIndepend);  // spelled as the graphics layer spells it
  QN_KIT_FIELD(blendColor);  // a view that keeps this record alive
  QN_KIT_FIELD(targets);  // copied both ways: each read gives fresh copies
  QN_KIT_METHOD_FN(setTarget, &setBlendTarget);
  QN_KIT_METHOD(reset);
  QN_KIT_METHOD_FN(destroy, &keepBlendState);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_PipelineStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, PipelineStateInfo, qn::gfx::PipelineStateInfo, "PipelineStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(shader);  // device objects: their script objects, no reference taken
  QN_KIT_FIELD(pipelineLayout);
  QN_KIT_FIELD(renderPass);
  QN_KIT_FIELD(inputState);  // the four states are views that keep this record alive
  QN_KIT_FIELD(rasterizerState);
  QN_KIT_FIELD(depthStencilState);
  QN_KIT_FIELD(blendState);
  QN_KIT_FIELD(primitive);
  QN_KIT_FIELD(dynamicStates);
  QN_KIT_FIELD(bindPoint);
  QN_KIT_FIELD(subpass);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
