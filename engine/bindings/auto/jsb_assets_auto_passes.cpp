// Material property descriptions, the four partial pipeline-state descriptions, and the pass and technique
// descriptions that hold them.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/EffectAsset.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

// "value": an array gives the number list (non-numbers 0), a string the text; anything else leaves no
// value (read back as undefined). Never fails.
void assignPropertyValue(IPropertyInfo* self, const se::Value& v) {
  if (v.isString()) {
    self->value = IPropertyValue(v.toString());
    return;
  }
  qn::kit::ListObject list(v);
  if (list.get() == nullptr) {
    self->value.reset();
    return;
  }
  uint32_t n = 0;
  list.get()->getArrayLength(&n);
  std::vector<float> values(n, 0.0F);
  se::Value e;
  for (uint32_t i = 0; i < n; ++i) {
    list.get()->getArrayElement(i, &e);
    if (e.isNumber()) values[i] = e.toFloat();
  }
  self->value = IPropertyValue(std::move(values));
}
template <const auto& D>
bool propertyValueSet(se::State& s) {
  auto* self = static_cast<IPropertyInfo*>(s.nativeThisObject());
  if (self != nullptr) assignPropertyValue(self, s.args()[0]);
  return true;
}
template <const auto& D>
bool propertyValueAssign(void* record, const se::Value& v, se::Object* /*ctx*/) {
  assignPropertyValue(static_cast<IPropertyInfo*>(record), v);
  return true;
}
template <const auto& D>
bool propertyValueGet(se::State& s) {
  auto* self = static_cast<IPropertyInfo*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!self->value) {
    s.rval().setUndefined();
    return true;
  }
  return native_to_sevalue(*self->value, &s.rval(), s.thisObject());
}

// "properties": a new map of descriptions built from the object's own keys replaces the old one (views
// into the old entries detach); read back as a plain object of views into the entries.
void detachEntries(const boost::optional<PassPropertyInfoMap>& map) {
  if (!map) return;
  for (const auto& e : *map) qn::kit::detachViews(&e.second, sizeof(e.second));
}
bool assignProperties(IPassInfoFull* self, const se::Value& v, se::Object* ctx) {
  if (v.isNullOrUndefined()) {
    detachEntries(self->properties);
    self->properties.reset();
    return true;
  }
  if (!v.isObject()) return false;
  se::Object* obj = v.toObject();
  std::vector<std::string> keys;
  obj->getAllKeys(&keys);
  PassPropertyInfoMap fresh;
  se::Value e;
  for (const auto& key : keys) {
    if (!obj->getProperty(key.c_str(), &e, false)) continue;
    qn::kit::fromScript(e, &fresh[key], ctx, &kAssetsModule);  // an entry that fails keeps what converted
  }
  detachEntries(self->properties);
  self->properties = std::move(fresh);
  return true;
}
template <const auto& D>
bool propertiesSet(se::State& s) {
  auto* self = static_cast<IPassInfoFull*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!assignProperties(self, s.args()[0], s.thisObject())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  return true;
}
template <const auto& D>
bool propertiesAssign(void* record, const se::Value& v, se::Object* ctx) {
  return assignProperties(static_cast<IPassInfoFull*>(record), v, ctx);
}
template <const auto& D>
bool propertiesGet(se::State& s) {
  auto* self = static_cast<IPassInfoFull*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!self->properties) {
    s.rval().setUndefined();
    return true;
  }
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value entry;
  for (auto& e : *self->properties) {
    entry.setUndefined();
    qn::kit::wrapFieldView(&e.second, s.thisObject(), &entry);
    obj->setProperty(e.first.c_str(), entry);
  }
  s.rval().setObject(obj.get(), false);
  return true;
}

// The graphics record is converted onto the graphics defaults; the "assignTo" forms write into that
// temporary only, so neither the description nor the script's object changes.
void fromRasterizer(RasterizerStateInfo& self, const gfx::RasterizerState& rs) { self.fromGFXRasterizerState(rs); }
void toRasterizer(RasterizerStateInfo& self, gfx::RasterizerState rs) { self.assignToGFXRasterizerState(rs); }
void fromDepthStencil(DepthStencilStateInfo& self, const gfx::DepthStencilState& ds) {
  self.fromGFXDepthStencilState(ds);
}
void toDepthStencil(DepthStencilStateInfo& self, gfx::DepthStencilState ds) { self.assignToGFXDepthStencilState(ds); }
void fromBlendTarget(BlendTargetInfo& self, const gfx::BlendTarget& t) { self.fromGFXBlendTarget(t); }
void toBlendTarget(BlendTargetInfo& self, gfx::BlendTarget t) { self.assignToGFXBlendTarget(t); }
void fromBlendState(BlendStateInfo& self, const gfx::BlendState& bs) { self.fromGFXBlendState(bs); }
void toBlendState(BlendStateInfo& self, gfx::BlendState bs) { self.assignToGFXBlendState(bs); }

// "overrides" takes a full description (the pass-state fields set there, "pass" left out).
void overridesFrom(IPassStates& self, const IPassInfoFull& info) { self.overrides(info); }
IPassStates* passStatesFrom(IPassInfoFull info) { return new (std::nothrow) IPassStates(info); }
IPassInfoFull* passInfoFrom(IPassStates states) { return new (std::nothrow) IPassInfoFull(states); }

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, IPropertyInfo)
QN_KIT_CLASS_GLOBALS(qn, RasterizerStateInfo)
QN_KIT_CLASS_GLOBALS(qn, DepthStencilStateInfo)
QN_KIT_CLASS_GLOBALS(qn, BlendTargetInfo)
QN_KIT_CLASS_GLOBALS(qn, BlendStateInfo)
QN_KIT_CLASS_GLOBALS(qn, IPassStates)
QN_KIT_CLASS_GLOBALS(qn, IPassInfoFull)
QN_KIT_CLASS_GLOBALS(qn, ITechniqueInfo)

bool js_register_qn_IPropertyInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IPropertyInfo, qn::IPropertyInfo, "IPropertyInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IPropertyInfo);
  QN_KIT_FIELD(qn, IPropertyInfo, type);
  QN_KIT_FIELD(qn, IPropertyInfo, handleInfo);  // [text, number, number]; stored even when the text fails
  QN_KIT_FIELD(qn, IPropertyInfo, samplerHash);
  QN_ASSETS_CUSTOM_FIELD(qn, IPropertyInfo, value, &KitSelf::value, propertyValueGet, propertyValueSet);
  kitClass.recordField("value", &propertyValueAssign<kit_cfield_value>);
  QN_KIT_FIELD(qn, IPropertyInfo, linear);
  QN_KIT_FIELD(qn, IPropertyInfo, editor);  // merged entry by entry
  QN_KIT_END(qn, IPropertyInfo);
}

bool js_register_qn_RasterizerStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, RasterizerStateInfo, qn::RasterizerStateInfo, "RasterizerStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, RasterizerStateInfo);
  QN_KIT_FIELD(qn, RasterizerStateInfo, isDiscard);
  QN_KIT_FIELD(qn, RasterizerStateInfo, isFrontFaceCCW);
  QN_KIT_FIELD(qn, RasterizerStateInfo, depthBiasEnabled);
  QN_KIT_FIELD(qn, RasterizerStateInfo, isDepthClip);
  QN_KIT_FIELD(qn, RasterizerStateInfo, isMultisample);
  QN_KIT_FIELD(qn, RasterizerStateInfo, polygonMode);
  QN_KIT_FIELD(qn, RasterizerStateInfo, shadeModel);
  QN_KIT_FIELD(qn, RasterizerStateInfo, cullMode);
  QN_KIT_FIELD(qn, RasterizerStateInfo, depthBias);
  QN_KIT_FIELD(qn, RasterizerStateInfo, depthBiasClamp);
  QN_KIT_FIELD(qn, RasterizerStateInfo, depthBiasSlop);
  QN_KIT_FIELD(qn, RasterizerStateInfo, lineWidth);
  QN_KIT_METHOD_FN(qn, RasterizerStateInfo, fromGFXRasterizerState, &fromRasterizer);
  QN_KIT_METHOD_FN(qn, RasterizerStateInfo, assignToGFXRasterizerState, &toRasterizer);
  QN_KIT_END(qn, RasterizerStateInfo);
}

bool js_register_qn_DepthStencilStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, DepthStencilStateInfo, qn::DepthStencilStateInfo, "DepthStencilStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, DepthStencilStateInfo);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, depthTest);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, depthWrite);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilTestFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilTestBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, depthFunc);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilFuncFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilReadMaskFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilWriteMaskFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilFailOpFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilZFailOpFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilPassOpFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilRefFront);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilFuncBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilReadMaskBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilWriteMaskBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilFailOpBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilZFailOpBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilPassOpBack);
  QN_KIT_FIELD(qn, DepthStencilStateInfo, stencilRefBack);
  QN_KIT_METHOD_FN(qn, DepthStencilStateInfo, fromGFXDepthStencilState, &fromDepthStencil);
  QN_KIT_METHOD_FN(qn, DepthStencilStateInfo, assignToGFXDepthStencilState, &toDepthStencil);
  QN_KIT_END(qn, DepthStencilStateInfo);
}

bool js_register_qn_BlendTargetInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, BlendTargetInfo, qn::BlendTargetInfo, "BlendTargetInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, BlendTargetInfo);
  QN_KIT_FIELD(qn, BlendTargetInfo, blend);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendSrc);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendDst);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendEq);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendSrcAlpha);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendDstAlpha);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendAlphaEq);
  QN_KIT_FIELD(qn, BlendTargetInfo, blendColorMask);
  QN_KIT_METHOD_FN(qn, BlendTargetInfo, fromGFXBlendTarget, &fromBlendTarget);
  QN_KIT_METHOD_FN(qn, BlendTargetInfo, assignToGFXBlendTarget, &toBlendTarget);
  QN_KIT_END(qn, BlendTargetInfo);
}

bool js_register_qn_BlendStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, BlendStateInfo, qn::BlendStateInfo, "BlendStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, BlendStateInfo);
  QN_KIT_FIELD(qn, BlendStateInfo, isA2C);
  QN_KIT_FIELD(qn, BlendStateInfo, isIndepend);
  QN_ASSETS_OPTIONAL_RECORD(qn, BlendStateInfo, blendColor);  // a graphics "Color" view
  QN_KIT_FIELD(qn, BlendStateInfo, targets);                  // owned copies; replaced whole
  QN_KIT_METHOD_FN(qn, BlendStateInfo, fromGFXBlendState, &fromBlendState);
  QN_KIT_METHOD_FN(qn, BlendStateInfo, assignToGFXBlendState, &toBlendState);
  QN_KIT_END(qn, BlendStateInfo);
}

// The ten pass-state fields, shared by the two pass records.
#define QN_ASSETS_PASS_STATE_FIELDS(C)                      \
  QN_KIT_FIELD(qn, C, priority);                            \
  QN_KIT_FIELD(qn, C, primitive);                           \
  QN_KIT_FIELD(qn, C, stage);                               \
  QN_ASSETS_OPTIONAL_RECORD(qn, C, rasterizerState);        \
  QN_ASSETS_OPTIONAL_RECORD(qn, C, depthStencilState);      \
  QN_ASSETS_OPTIONAL_RECORD(qn, C, blendState);             \
  QN_KIT_FIELD(qn, C, dynamicStates);                       \
  QN_KIT_FIELD(qn, C, phase);                               \
  QN_KIT_FIELD(qn, C, pass);                                \
  QN_KIT_FIELD(qn, C, subpass)

bool js_register_qn_IPassStates(se::Object* ns) {
  QN_KIT_BEGIN(qn, IPassStates, qn::IPassStates, "IPassStates", nullptr);
  QN_KIT_CTOR_SIG(qn, IPassStates, 0, &qn::kit::make<qn::IPassStates>);
  QN_KIT_CTOR_SIG(qn, IPassStates, 1, &passStatesFrom);
  QN_KIT_CTOR_FAMILY(qn, IPassStates, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_ASSETS_PASS_STATE_FIELDS(IPassStates);
  QN_KIT_METHOD_FN(qn, IPassStates, overrides, &overridesFrom);
  QN_KIT_END(qn, IPassStates);
}

bool js_register_qn_IPassInfoFull(se::Object* ns) {
  QN_KIT_BEGIN(qn, IPassInfoFull, qn::IPassInfoFull, "IPassInfoFull", nullptr);
  QN_KIT_CTOR_SIG(qn, IPassInfoFull, 0, &qn::kit::make<qn::IPassInfoFull>);
  QN_KIT_CTOR_SIG(qn, IPassInfoFull, 1, &passInfoFrom);
  QN_KIT_CTOR_FAMILY(qn, IPassInfoFull, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_ASSETS_PASS_STATE_FIELDS(IPassInfoFull);
  QN_KIT_FIELD(qn, IPassInfoFull, program);
  QN_KIT_FIELD(qn, IPassInfoFull, embeddedMacros);  // replaced whole
  QN_KIT_FIELD(qn, IPassInfoFull, propertyIndex);
  QN_KIT_FIELD_KEYWORD(qn, IPassInfoFull, switch, &KitSelf::switch_);
  QN_ASSETS_CUSTOM_FIELD(qn, IPassInfoFull, properties, &KitSelf::properties, propertiesGet, propertiesSet);
  kitClass.recordField("properties", &propertiesAssign<kit_cfield_properties>);
  QN_KIT_FIELD(qn, IPassInfoFull, passIndex);
  QN_KIT_FIELD(qn, IPassInfoFull, subpassID);
  QN_KIT_FIELD(qn, IPassInfoFull, defines);  // merged entry by entry
  QN_ASSETS_OPTIONAL_RECORD(qn, IPassInfoFull, stateOverrides);
  QN_KIT_END(qn, IPassInfoFull);
}

bool js_register_qn_ITechniqueInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITechniqueInfo, qn::ITechniqueInfo, "ITechniqueInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, ITechniqueInfo);
  QN_KIT_FIELD(qn, ITechniqueInfo, passes);  // owned copies out; converted onto the list in place
  QN_KIT_FIELD(qn, ITechniqueInfo, name);
  QN_KIT_END(qn, ITechniqueInfo);
}
