// The material creation record and the material: member properties that only store, accessor properties,
// initialisation, the two virtual dispatchers, the 23 property setters and the stored-value reader (each with
// and without a pass index), copies, passes and the hash.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/Material.h"
#include "scene/Pass.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

namespace v2 = boost::variant2;

// The material's stored state, for the member properties that read and write it without rebuilding.
struct MaterialAccess : Material {
  static IntrusivePtr<EffectAsset>& effect(Material& m) { return m.*(&MaterialAccess::_effectAsset); }
  static int32_t& technique(Material& m) { return m.*(&MaterialAccess::_techIdx); }
  static std::vector<MacroRecord>& defines(Material& m) { return m.*(&MaterialAccess::_defines); }
  static std::vector<IPassStates>& states(Material& m) { return m.*(&MaterialAccess::_states); }
  static std::vector<PropertyMap>& props(Material& m) { return m.*(&MaterialAccess::_props); }
  // Routes point into the property maps: they go whenever the maps are replaced.
  static void forgetRoutes(Material& m) { (m.*(&MaterialAccess::_routes)).clear(); }
};

// ---- IMaterialInfo ----------------------------------------------------------------------------------

EffectAsset* infoEffect(IMaterialInfo& self) { return self.effectAsset.get(); }
// Null clears; the record holds a counted reference, so the effect outlives every other holder.
void setInfoEffect(IMaterialInfo& self, EffectAsset* effect) { self.effectAsset = effect; }
template <const auto& D>
bool infoEffectAssign(void* record, const se::Value& v, se::Object* ctx) {
  EffectAsset* effect = nullptr;
  if (!qn::kit::fromScript(v, &effect, ctx, &kAssetsModule)) return false;
  static_cast<IMaterialInfo*>(record)->effectAsset = effect;
  return true;
}

// "defines": undefined and null make it absent; an array the per-pass list, any other object one record
// for every pass. A value that is not an object, or a list that does not convert, leaves the field as it was.
bool assignDefines(IMaterialInfo* self, const se::Value& v, se::Object* ctx) {
  if (v.isNullOrUndefined()) {
    self->defines.reset();
    return true;
  }
  if (!v.isObject()) return false;
  if (v.toObject()->isArray()) {
    std::vector<MacroRecord> list;
    if (!sevalue_to_native(v, &list, ctx)) return false;
    self->defines = v2::variant<MacroRecord, std::vector<MacroRecord>>(std::move(list));
    return true;
  }
  MacroRecord one;
  sevalue_to_native(v, &one, ctx);
  self->defines = v2::variant<MacroRecord, std::vector<MacroRecord>>(std::move(one));
  return true;
}
template <const auto& D>
bool definesSet(se::State& s) {
  auto* self = static_cast<IMaterialInfo*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!assignDefines(self, s.args()[0], s.thisObject())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  return true;
}
template <const auto& D>
bool definesAssign(void* record, const se::Value& v, se::Object* ctx) {
  return assignDefines(static_cast<IMaterialInfo*>(record), v, ctx);
}
template <const auto& D>
bool definesGet(se::State& s) {
  auto* self = static_cast<IMaterialInfo*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!self->defines) {
    s.rval().setUndefined();
    return true;
  }
  if (const auto* one = v2::get_if<MacroRecord>(&*self->defines)) return native_to_sevalue(*one, &s.rval(), nullptr);
  return qn::kit::toScript(v2::get<std::vector<MacroRecord>>(*self->defines), &s.rval(), nullptr, D.mod);
}

// "states": as "defines", with pass-state records. The one record is handed out as a view that keeps this
// record's script object alive; it detaches when the field is given another value or made absent.
void releaseStates(IMaterialInfo* self) {
  if (self->states) qn::kit::detachViews(&*self->states, sizeof(*self->states));
}
bool assignStates(IMaterialInfo* self, const se::Value& v, se::Object* ctx) {
  if (v.isNullOrUndefined()) {
    releaseStates(self);
    self->states.reset();
    return true;
  }
  if (!v.isObject()) return false;
  using States = v2::variant<IPassStates, std::vector<IPassStates>>;
  if (v.toObject()->isArray()) {
    std::vector<IPassStates> list;
    if (!qn::kit::fromScript(v, &list, ctx, &kAssetsModule)) return false;
    releaseStates(self);
    self->states = States(std::move(list));
    return true;
  }
  IPassStates one{};
  if (!qn::kit::fromScript(v, &one, ctx, &kAssetsModule)) return false;
  releaseStates(self);
  self->states = States(std::move(one));
  return true;
}
template <const auto& D>
bool statesSet(se::State& s) {
  auto* self = static_cast<IMaterialInfo*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!assignStates(self, s.args()[0], s.thisObject())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  return true;
}
template <const auto& D>
bool statesAssign(void* record, const se::Value& v, se::Object* ctx) {
  return assignStates(static_cast<IMaterialInfo*>(record), v, ctx);
}
template <const auto& D>
bool statesGet(se::State& s) {
  auto* self = static_cast<IMaterialInfo*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!self->states) {
    s.rval().setUndefined();
    return true;
  }
  if (auto* one = v2::get_if<IPassStates>(&*self->states)) {
    if (!qn::kit::wrapFieldView(one, s.thisObject(), &s.rval())) {
      qn::kit::logConversionFailure(D.mod, D.line, D.getName);
      return false;
    }
    return true;
  }
  return qn::kit::toScript(v2::get<std::vector<IPassStates>>(*self->states), &s.rval(), nullptr, D.mod);
}

// ---- Material -----------------------------------------------------------------------------------------

EffectAsset* storedEffect(Material& self) { return MaterialAccess::effect(self).get(); }
// The member property: undefined and null leave the reference as it is.
void storeEffect(Material& self, EffectAsset* effect) {
  if (effect != nullptr) MaterialAccess::effect(self) = effect;
}
void setEffect(Material& self, EffectAsset* effect) { MaterialAccess::effect(self) = effect; }
int32_t storedTechnique(Material& self) { return MaterialAccess::technique(self); }
void storeTechnique(Material& self, int32_t index) { MaterialAccess::technique(self) = index; }
const std::vector<MacroRecord>& storedDefines(Material& self) { return MaterialAccess::defines(self); }
void storeDefines(Material& self, std::vector<MacroRecord> v) { MaterialAccess::defines(self) = std::move(v); }
const std::vector<IPassStates>& storedStates(Material& self) { return MaterialAccess::states(self); }
void storeStates(Material& self, std::vector<IPassStates> v) {
  auto& states = MaterialAccess::states(self);
  if (!states.empty()) qn::kit::detachViews(states.data(), states.size() * sizeof(IPassStates));
  states = std::move(v);
}
const std::vector<Material::PropertyMap>& storedProps(Material& self) { return MaterialAccess::props(self); }
// Views of a stored value (and of its list's elements) detach before the value is replaced or dropped.
void detachValue(const MaterialPropertyVariant& value) {
  qn::kit::detachViews(&value, sizeof(value));
  if (const auto* list = v2::get_if<MaterialPropertyList>(&value)) {
    if (!list->empty()) qn::kit::detachViews(list->data(), list->size() * sizeof(MaterialProperty));
  }
}
// The script's maps merge into the stored ones, pass by pass: each name the script gives is set, other
// entries stay. A value its conversion refused arrives empty and leaves the stored entry as it was (a new
// entry then holds nothing). Maps past the script's list go.
void storeProps(Material& self, std::vector<Material::PropertyMap> v) {
  auto& props = MaterialAccess::props(self);
  for (size_t i = v.size(); i < props.size(); ++i) {
    for (const auto& entry : props[i]) detachValue(entry.second);
  }
  MaterialAccess::forgetRoutes(self);
  props.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    for (auto& entry : v[i]) {
      auto [at, added] = props[i].try_emplace(entry.first);
      if (entry.second.index() == 0) continue;
      if (!added) detachValue(at->second);
      at->second = std::move(entry.second);
    }
  }
}
std::string effectNameOf(Material& self) { return self.getEffectName(); }
int32_t techniqueOf(Material& self) { return self.getTechniqueIndex(); }
uint32_t hashOf(Material& self) { return self.getHashValue(); }
Material* materialParentOf(Material& self) { return self.getParent(); }
std::vector<IntrusivePtr<scene::Pass>> passesOf(Material& self) { return *self.getPasses(); }

using RecompileAll = void (Material::*)(const MacroRecord&);
using RecompileOne = void (Material::*)(const MacroRecord&, int32_t);
using OverrideAll = void (Material::*)(const IPassStates&);
using OverrideOne = void (Material::*)(const IPassStates&, int32_t);

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;
using Vec2s = std::vector<Vec2>;
using Vec3s = std::vector<Vec3>;
using Vec4s = std::vector<Vec4>;
using Colors = std::vector<Color>;
using Mat3s = std::vector<Mat3>;
using Mat4s = std::vector<Mat4>;
using Quaternions = std::vector<Quaternion>;
using TextureBases = std::vector<TextureBase*>;
using GFXTextures = std::vector<gfx::Texture*>;

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, IMaterialInfo)
QN_KIT_CLASS_GLOBALS(qn, Material)

bool js_register_qn_IMaterialInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMaterialInfo, qn::IMaterialInfo, "IMaterialInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(effectAsset, &infoEffect, &setInfoEffect);
  kitClass.recordField("effectAsset", &infoEffectAssign<kit_prop_effectAsset>);
  QN_KIT_FIELD(effectName);
  QN_KIT_FIELD(technique);
  QN_ASSETS_CUSTOM_FIELD(defines, &KitSelf::defines, definesGet, definesSet);
  kitClass.recordField("defines", &definesAssign<kit_cfield_defines>);
  QN_ASSETS_CUSTOM_FIELD(states, &KitSelf::states, statesGet, statesSet);
  kitClass.recordField("states", &statesAssign<kit_cfield_states>);
  QN_KIT_END();
}

// One property setter: with a pass index (signature 0) and without it, for every pass (signature 1).
#define QN_MATERIAL_SETTER(M, T)                                                                          \
  QN_KIT_SIG(M, 0, +[](qn::Material& m, std::string n, T v, int32_t p) { m.M(n, v, p); });                \
  QN_KIT_SIG(M, 1, +[](qn::Material& m, std::string n, T v) { m.M(n, v, -1); });                          \
  QN_KIT_METHOD_FAMILY(M, kit_sig_##M##_0, kit_sig_##M##_1)

bool js_register_qn_Material(se::Object* ns) {
  QN_KIT_BEGIN(qn, Material, qn::Material, "Material", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  // Member properties: they only store (nothing is rebuilt, recompiled or rehashed).
  QN_KIT_PROP(_effectAsset, &storedEffect, &storeEffect);
  QN_KIT_PROP(_techIdx, &storedTechnique, &storeTechnique);
  QN_KIT_PROP(_defines, &storedDefines, &storeDefines);
  QN_KIT_PROP(_states, &storedStates, &storeStates);
  QN_KIT_PROP(_propsInternal, &storedProps, &storeProps);
  QN_KIT_PROP(effectAsset, &storedEffect, &setEffect);
  QN_KIT_PROP_RO(effectName, &effectNameOf);
  QN_KIT_PROP_RO(technique, &techniqueOf);
  QN_KIT_PROP_RO(hash, &hashOf);
  QN_KIT_PROP_RO(parent, &materialParentOf);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(reset);
  QN_KIT_SIG(recompileShaders, 0, static_cast<RecompileAll>(&qn::Material::recompileShaders));
  QN_KIT_SIG(recompileShaders, 1, static_cast<RecompileOne>(&qn::Material::recompileShaders));
  QN_KIT_METHOD_FAMILY(recompileShaders, kit_sig_recompileShaders_0, kit_sig_recompileShaders_1);
  QN_KIT_SIG(overridePipelineStates, 0, static_cast<OverrideAll>(&qn::Material::overridePipelineStates));
  QN_KIT_SIG(overridePipelineStates, 1, static_cast<OverrideOne>(&qn::Material::overridePipelineStates));
  QN_KIT_METHOD_FAMILY(overridePipelineStates, kit_sig_overridePipelineStates_0,
                       kit_sig_overridePipelineStates_1);
  QN_KIT_SIG(resetUniforms, 0, +[](qn::Material& m) { m.resetUniforms(true); });
  QN_KIT_SIG(resetUniforms, 1, +[](qn::Material& m, bool clearPasses) { m.resetUniforms(clearPasses); });
  QN_KIT_METHOD_FAMILY(resetUniforms, kit_sig_resetUniforms_0, kit_sig_resetUniforms_1);
  QN_KIT_SIG(setPropertyNull, 0, +[](qn::Material& m, std::string n, int32_t p) { m.setPropertyNull(n, p); });
  QN_KIT_SIG(setPropertyNull, 1, +[](qn::Material& m, std::string n) { m.setPropertyNull(n, -1); });
  QN_KIT_METHOD_FAMILY(setPropertyNull, kit_sig_setPropertyNull_0, kit_sig_setPropertyNull_1);
  QN_MATERIAL_SETTER(setPropertyFloat32, float);
  QN_MATERIAL_SETTER(setPropertyInt32, int32_t);
  QN_MATERIAL_SETTER(setPropertyVec2, const qn::Vec2&);
  QN_MATERIAL_SETTER(setPropertyVec3, const qn::Vec3&);
  QN_MATERIAL_SETTER(setPropertyVec4, const qn::Vec4&);
  QN_MATERIAL_SETTER(setPropertyColor, const qn::Color&);
  QN_MATERIAL_SETTER(setPropertyMat3, const qn::Mat3&);
  QN_MATERIAL_SETTER(setPropertyMat4, const qn::Mat4&);
  QN_MATERIAL_SETTER(setPropertyQuaternion, const qn::Quaternion&);
  QN_MATERIAL_SETTER(setPropertyTextureBase, qn::TextureBase*);
  QN_MATERIAL_SETTER(setPropertyGFXTexture, qn::gfx::Texture*);
  QN_MATERIAL_SETTER(setPropertyFloat32Array, const Floats&);
  QN_MATERIAL_SETTER(setPropertyInt32Array, const Ints&);
  QN_MATERIAL_SETTER(setPropertyVec2Array, const Vec2s&);
  QN_MATERIAL_SETTER(setPropertyVec3Array, const Vec3s&);
  QN_MATERIAL_SETTER(setPropertyVec4Array, const Vec4s&);
  QN_MATERIAL_SETTER(setPropertyColorArray, const Colors&);
  QN_MATERIAL_SETTER(setPropertyMat3Array, const Mat3s&);
  QN_MATERIAL_SETTER(setPropertyMat4Array, const Mat4s&);
  QN_MATERIAL_SETTER(setPropertyQuaternionArray, const Quaternions&);
  QN_MATERIAL_SETTER(setPropertyTextureBaseArray, const TextureBases&);
  QN_MATERIAL_SETTER(setPropertyGFXTextureArray, const GFXTextures&);
  QN_KIT_SIG(_getProperty, 0, +[](qn::Material& m, std::string n, int32_t p) {
    return qn::MaterialPropertyRef{m.getProperty(n, p)};
  });
  QN_KIT_SIG(_getProperty, 1, +[](qn::Material& m, std::string n) {
    return qn::MaterialPropertyRef{m.getProperty(n, -1)};
  });
  QN_KIT_METHOD_FAMILY(_getProperty, kit_sig__getProperty_0, kit_sig__getProperty_1);
  QN_KIT_SIG(copy, 0, +[](qn::Material& m, const qn::Material* from) { m.copy(from, nullptr); });
  QN_KIT_SIG(copy, 1, +[](qn::Material& m, const qn::Material* from, const qn::IMaterialInfo* overrides) {
    m.copy(from, overrides);
  });
  QN_KIT_METHOD_FAMILY(copy, kit_sig_copy_0, kit_sig_copy_1);
  QN_KIT_METHOD(fillInfo);
  QN_KIT_METHOD_FN(getPasses, &passesOf);
  QN_KIT_STATIC(getHash);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
