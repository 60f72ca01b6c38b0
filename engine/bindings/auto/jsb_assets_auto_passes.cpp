// Material property descriptions, the four partial pipeline-state descriptions, and the pass and technique
// descriptions that hold them.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/EffectAsset.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

// "value": an array gives the number list (non-numbers 0), a string the text; anything else, and an
// array longer than the list bound (refused with its report before anything is read), leaves no value
// (read back as undefined). Never fails.
void assignPropertyValue(IPropertyInfo* self, const se::Value& v) {
  if (v.isString()) {
    self->value = IPropertyValue(v.toString());
    return;
  }
  qn::kit::ListObject list(v);
  uint32_t n = 0;
  if (list.get() != nullptr) list.get()->getArrayLength(&n);
  if (list.get() == nullptr || !qn::conv::listLengthFits(n)) {
    self->value.reset();
    return;
  }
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
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(handleInfo);  // [text, number, number]; stored even when the text fails
  QN_KIT_FIELD(samplerHash);
  QN_ASSETS_CUSTOM_FIELD(value, &KitSelf::value, propertyValueGet, propertyValueSet);
  kitClass.recordField("value", &propertyValueAssign<kit_cfield_value>);
  QN_KIT_FIELD(linear);
  QN_KIT_FIELD(editor);  // merged entry by entry
  QN_KIT_END();
}

bool js_register_qn_RasterizerStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, RasterizerStateInfo, qn::RasterizerStateInfo, "RasterizerStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(isDiscard);
  QN_KIT_FIELD(isFrontFaceCCW);
  QN_KIT_FIELD(depthBiasEnabled);
  QN_KIT_FIELD(isDepthClip);
  QN_KIT_FIELD(isMultisample);
  QN_KIT_FIELD(polygonMode);
  QN_KIT_FIELD(shadeModel);
  QN_KIT_FIELD(cullMode);
  QN_KIT_FIELD(depthBias);
  QN_KIT_FIELD(depthBiasClamp);
  QN_KIT_FIELD(depthBiasSlop);
  QN_KIT_FIELD(lineWidth);
  QN_KIT_METHOD_FN(fromGFXRasterizerState, &fromRasterizer);
  QN_KIT_METHOD_FN(assignToGFXRasterizerState, &toRasterizer);
  QN_KIT_END();
}

bool js_register_qn_DepthStencilStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, DepthStencilStateInfo, qn::DepthStencilStateInfo, "DepthStencilStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(depthTest);
  QN_KIT_FIELD(depthWrite);
  QN_KIT_FIELD(stencilTestFront);
  QN_KIT_FIELD(stencilTestBack);
  QN_KIT_FIELD(depthFunc);
  QN_KIT_FIELD(stencilFuncFront);
  QN_KIT_FIELD(stencilReadMaskFront);
  QN_KIT_FIELD(stencilWriteMaskFront);
  QN_KIT_FIELD(stencilFailOpFront);
  QN_KIT_FIELD(stencilZFailOpFront);
  QN_KIT_FIELD(stencilPassOpFront);
  QN_KIT_FIELD(stencilRefFront);
  QN_KIT_FIELD(stencilFuncBack);
  QN_KIT_FIELD(stencilReadMaskBack);
  QN_KIT_FIELD(stencilWriteMaskBack);
  QN_KIT_FIELD(stencilFailOpBack);
  QN_KIT_FIELD(stencilZFailOpBack);
  QN_KIT_FIELD(stencilPassOpBack);
  QN_KIT_FIELD(stencilRefBack);
  QN_KIT_METHOD_FN(fromGFXDepthStencilState, &fromDepthStencil);
  QN_KIT_METHOD_FN(assignToGFXDepthStencilState, &toDepthStencil);
  QN_KIT_END();
}

bool js_register_qn_BlendTargetInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, BlendTargetInfo, qn::BlendTargetInfo, "BlendTargetInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(blend);
  QN_KIT_FIELD(blendSrc);
  QN_KIT_FIELD(blendDst);
  QN_KIT_FIELD(blendEq);
  QN_KIT_FIELD(blendSrcAlpha);
  QN_KIT_FIELD(blendDstAlpha);
  QN_KIT_FIELD(blendAlphaEq);
  QN_KIT_FIELD(blendColorMask);
  QN_KIT_METHOD_FN(fromGFXBlendTarget, &fromBlendTarget);
  QN_KIT_METHOD_FN(assignToGFXBlendTarget, &toBlendTarget);
  QN_KIT_END();
}

bool js_register_qn_BlendStateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, BlendStateInfo, qn::BlendStateInfo, "BlendStateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(isA2C);
  QN_KIT_FIELD(isIndepend);
  QN_ASSETS_OPTIONAL_RECORD(blendColor);  // a graphics "Color" view
  QN_KIT_FIELD(targets);                  // owned copies; replaced whole
  QN_KIT_METHOD_FN(fromGFXBlendState, &fromBlendState);
  QN_KIT_METHOD_FN(assignToGFXBlendState, &toBlendState);
  QN_KIT_END();
}

// The ten pass-state fields, shared by the two pass records.
#define QN_ASSETS_PASS_STATE_FIELDS()                      \
  QN_KIT_FIELD(priority);                                  \
  QN_KIT_FIELD(primitive);                                 \
  QN_KIT_FIELD(stage);                                     \
  QN_ASSETS_OPTIONAL_RECORD(rasterizerState);              \
  QN_ASSETS_OPTIONAL_RECORD(depthStencilState);            \
  QN_ASSETS_OPTIONAL_RECORD(blendState);                   \
  QN_KIT_FIELD(dynamicStates);                             \
  QN_KIT_FIELD(phase);                                     \
  QN_KIT_FIELD(pass);                                      \
  QN_KIT_FIELD(subpass)

bool js_register_qn_IPassStates(se::Object* ns) {
  QN_KIT_BEGIN(qn, IPassStates, qn::IPassStates, "IPassStates", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<qn::IPassStates>);
  QN_KIT_CTOR_SIG(1, &passStatesFrom);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_ASSETS_PASS_STATE_FIELDS();
  QN_KIT_METHOD_FN(overrides, &overridesFrom);
  QN_KIT_END();
}

bool js_register_qn_IPassInfoFull(se::Object* ns) {
  QN_KIT_BEGIN(qn, IPassInfoFull, qn::IPassInfoFull, "IPassInfoFull", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<qn::IPassInfoFull>);
  QN_KIT_CTOR_SIG(1, &passInfoFrom);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_ASSETS_PASS_STATE_FIELDS();
  QN_KIT_FIELD(program);
  QN_KIT_FIELD(embeddedMacros);  // replaced whole
  QN_KIT_FIELD(propertyIndex);
  QN_KIT_FIELD_KEYWORD(switch, &KitSelf::switch_);
  QN_ASSETS_CUSTOM_FIELD(properties, &KitSelf::properties, propertiesGet, propertiesSet);
  kitClass.recordField("properties", &propertiesAssign<kit_cfield_properties>);
  QN_KIT_FIELD(passIndex);
  QN_KIT_FIELD(subpassID);
  QN_KIT_FIELD(defines);  // merged entry by entry
  QN_ASSETS_OPTIONAL_RECORD(stateOverrides);
  QN_KIT_END();
}

bool js_register_qn_ITechniqueInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITechniqueInfo, qn::ITechniqueInfo, "ITechniqueInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(passes);  // owned copies out; converted onto the list in place
  QN_KIT_FIELD(name);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
