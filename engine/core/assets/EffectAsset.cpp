#include "core/assets/EffectAsset.h"

namespace qn {

namespace {
template <typename T, typename U>
void take(const boost::optional<T>& from, U& to) {
  if (from) to = static_cast<U>(*from);
}
}  // namespace

void RasterizerStateInfo::fromGFXRasterizerState(const gfx::RasterizerState& rs) {
  isDiscard = rs.isDiscard != 0;
  isFrontFaceCCW = rs.isFrontFaceCCW != 0;
  depthBiasEnabled = rs.depthBiasEnabled != 0;
  isDepthClip = rs.isDepthClip != 0;
  isMultisample = rs.isMultisample != 0;
  polygonMode = rs.polygonMode;
  shadeModel = rs.shadeModel;
  cullMode = rs.cullMode;
  depthBias = rs.depthBias;
  depthBiasClamp = rs.depthBiasClamp;
  depthBiasSlop = rs.depthBiasSlop;
  lineWidth = rs.lineWidth;
}

void RasterizerStateInfo::assignToGFXRasterizerState(gfx::RasterizerState& rs) const {
  take(isDiscard, rs.isDiscard);
  take(isFrontFaceCCW, rs.isFrontFaceCCW);
  take(depthBiasEnabled, rs.depthBiasEnabled);
  take(isDepthClip, rs.isDepthClip);
  take(isMultisample, rs.isMultisample);
  take(polygonMode, rs.polygonMode);
  take(shadeModel, rs.shadeModel);
  take(cullMode, rs.cullMode);
  take(depthBias, rs.depthBias);
  take(depthBiasClamp, rs.depthBiasClamp);
  take(depthBiasSlop, rs.depthBiasSlop);
  take(lineWidth, rs.lineWidth);
}

void DepthStencilStateInfo::fromGFXDepthStencilState(const gfx::DepthStencilState& ds) {
  depthTest = ds.depthTest != 0;
  depthWrite = ds.depthWrite != 0;
  stencilTestFront = ds.stencilTestFront != 0;
  stencilTestBack = ds.stencilTestBack != 0;
  depthFunc = ds.depthFunc;
  stencilFuncFront = ds.stencilFuncFront;
  stencilReadMaskFront = ds.stencilReadMaskFront;
  stencilWriteMaskFront = ds.stencilWriteMaskFront;
  stencilFailOpFront = ds.stencilFailOpFront;
  stencilZFailOpFront = ds.stencilZFailOpFront;
  stencilPassOpFront = ds.stencilPassOpFront;
  stencilRefFront = ds.stencilRefFront;
  stencilFuncBack = ds.stencilFuncBack;
  stencilReadMaskBack = ds.stencilReadMaskBack;
  stencilWriteMaskBack = ds.stencilWriteMaskBack;
  stencilFailOpBack = ds.stencilFailOpBack;
  stencilZFailOpBack = ds.stencilZFailOpBack;
  stencilPassOpBack = ds.stencilPassOpBack;
  stencilRefBack = ds.stencilRefBack;
}

void DepthStencilStateInfo::assignToGFXDepthStencilState(gfx::DepthStencilState& ds) const {
  take(depthTest, ds.depthTest);
  take(depthWrite, ds.depthWrite);
  take(stencilTestFront, ds.stencilTestFront);
  take(stencilTestBack, ds.stencilTestBack);
  take(depthFunc, ds.depthFunc);
  take(stencilFuncFront, ds.stencilFuncFront);
  take(stencilReadMaskFront, ds.stencilReadMaskFront);
  take(stencilWriteMaskFront, ds.stencilWriteMaskFront);
  take(stencilFailOpFront, ds.stencilFailOpFront);
  take(stencilZFailOpFront, ds.stencilZFailOpFront);
  take(stencilPassOpFront, ds.stencilPassOpFront);
  take(stencilRefFront, ds.stencilRefFront);
  take(stencilFuncBack, ds.stencilFuncBack);
  take(stencilReadMaskBack, ds.stencilReadMaskBack);
  take(stencilWriteMaskBack, ds.stencilWriteMaskBack);
  take(stencilFailOpBack, ds.stencilFailOpBack);
  take(stencilZFailOpBack, ds.stencilZFailOpBack);
  take(stencilPassOpBack, ds.stencilPassOpBack);
  take(stencilRefBack, ds.stencilRefBack);
}

void BlendTargetInfo::fromGFXBlendTarget(const gfx::BlendTarget& t) {
  blend = t.blend != 0;
  blendSrc = t.blendSrc;
  blendDst = t.blendDst;
  blendEq = t.blendEq;
  blendSrcAlpha = t.blendSrcAlpha;
  blendDstAlpha = t.blendDstAlpha;
  blendAlphaEq = t.blendAlphaEq;
  blendColorMask = t.blendColorMask;
}

void BlendTargetInfo::assignToGFXBlendTarget(gfx::BlendTarget& t) const {
  take(blend, t.blend);
  take(blendSrc, t.blendSrc);
  take(blendDst, t.blendDst);
  take(blendEq, t.blendEq);
  take(blendSrcAlpha, t.blendSrcAlpha);
  take(blendDstAlpha, t.blendDstAlpha);
  take(blendAlphaEq, t.blendAlphaEq);
  take(blendColorMask, t.blendColorMask);
}

void BlendStateInfo::fromGFXBlendState(const gfx::BlendState& bs) {
  isA2C = bs.isA2C != 0;
  isIndepend = bs.isIndepend != 0;
  blendColor = bs.blendColor;
  BlendTargetInfoList list(bs.targets.size());
  for (size_t i = 0; i < bs.targets.size(); ++i) list[i].fromGFXBlendTarget(bs.targets[i]);
  targets = std::move(list);
}

void BlendStateInfo::assignToGFXBlendState(gfx::BlendState& bs) const {
  if (targets) {
    bs.targets.resize(targets->size());
    for (size_t i = 0; i < targets->size(); ++i) (*targets)[i].assignToGFXBlendTarget(bs.targets[i]);
  }
  take(isA2C, bs.isA2C);
  take(isIndepend, bs.isIndepend);
  if (blendColor) bs.blendColor = *blendColor;
}

void IPassStates::overrides(const IPassStates& o) {
  if (o.priority) priority = o.priority;
  if (o.primitive) primitive = o.primitive;
  if (o.stage) stage = o.stage;
  if (o.rasterizerState) rasterizerState = o.rasterizerState;
  if (o.depthStencilState) depthStencilState = o.depthStencilState;
  if (o.blendState) blendState = o.blendState;
  if (o.dynamicStates) dynamicStates = o.dynamicStates;
  if (o.phase) phase = o.phase;
  if (o.subpass) subpass = o.subpass;
}

}  // namespace qn
