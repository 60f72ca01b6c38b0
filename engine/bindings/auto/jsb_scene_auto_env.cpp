// The scene module's environment settings: the fog, shadow, skybox, skin, post-settings and ambient
// resources the pipeline reads ("Fog", "Shadows", "Skybox", "Skin", "PostSettings", "Ambient") and their
// serialisable settings ("FogInfo", "ShadowsInfo", "SkyboxInfo", "SkinInfo", "PostSettingsInfo",
// "AmbientInfo"), and the octree settings ("OctreeInfo"). Settings keep their fields raw under underscore
// names and forward the public setters to the resource they were activated on.
//
// Ownership of the link: settings point at their resource by a plain pointer. When script links them
// ("activate" or "_resource"), the settings' script object keeps the resource's script object under
// kEnvResourceKey, so a script-made resource lives at least as long as script can reach settings pointing at
// it; unlinking drops the hold.
#include <optional>
#include <string>

#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/assets/Material.h"
#include "core/assets/TextureCube.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXShader.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/Pass.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, Fog)
QN_KIT_CLASS_GLOBALS(qn_scene, FogInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, SkinInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Skin)
QN_KIT_CLASS_GLOBALS(qn_scene, PostSettingsInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, PostSettings)
QN_KIT_CLASS_GLOBALS(qn_scene, Ambient)
QN_KIT_CLASS_GLOBALS(qn_scene, AmbientInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, ShadowsInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Shadows)
QN_KIT_CLASS_GLOBALS(qn_scene, SkyboxInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Skybox)

namespace {
using qn::scene::Fog;
using qn::scene::FogInfo;

const qn::kit::Module* const kEnvMod = &qn::scene_bindings::kSceneModule;
constexpr const char* kEnvResourceKey = "__resource";

struct EnvCall {
  const char* name;
};
struct EnvProp {
  const char* getName;
  const char* setName;
};

// The type reads and writes as a signed number; the engine keeps it unsigned (4 meaning no fog).
int32_t fogType(Fog& f) { return static_cast<int32_t>(f.getType()); }
void setFogType(Fog& f, int32_t t) { f.setType(static_cast<uint32_t>(t)); }
int32_t infoType(FogInfo& i) { return static_cast<int32_t>(i.getType()); }
void setInfoType(FogInfo& i, int32_t t) { i.setType(static_cast<uint32_t>(t)); }

// "activate" on the fog itself: the pipeline's macros first, then the mark that later changes notify the root.
void activateFog(Fog& f) {
  f.activate();
  f.activated = true;
}

// Links settings to a resource (or unlinks them with null) and holds the resource's script object.
template <bool Copy, typename Info, typename Res>
void linkResource(se::Object* self, Info* info, Res* res, const se::Value& resValue) {
  if constexpr (Copy) {
    info->activate(res);
  } else {
    info->setResource(res);
  }
  if (self == nullptr) return;
  if (res != nullptr && resValue.isObject()) {
    self->setProperty(kEnvResourceKey, resValue);
  } else {
    self->setProperty(kEnvResourceKey, se::Value::Null);
  }
}

// Reads the one pointer argument of a link: Undefined/Null give null, a wrapper of the resource class its
// object, anything else fails the conversion (a plain object too: it wraps nothing and would silently
// unlink).
template <typename Res>
bool resourceArg(const se::Value& v, Res** out, se::Object* ctx) {
  *out = nullptr;
  if (v.isNullOrUndefined()) return true;
  return v.isObject() && qn::kit::fromScript(v, out, ctx, kEnvMod) && *out != nullptr;
}

template <typename Info, typename Res, const EnvCall& Names>
bool infoActivateBody(se::State& s) {
  // The count comes first, even without a native this.
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kEnvMod, __LINE__, argc, 1);
    return false;
  }
  auto* info = static_cast<Info*>(s.nativeThisObject());
  if (info == nullptr) return true;
  Res* res = nullptr;
  if (!resourceArg(s.args()[0], &res, s.thisObject())) {
    qn::kit::logArgRefused(kEnvMod, __LINE__, Names.name, s, 0, "a native object of its class, or null");
    return false;
  }
  linkResource<true>(s.thisObject(), info, res, s.args()[0]);
  return true;
}

// An engine object the settings point at, as the result: null, or its script object.
template <typename T>
bool pointerResult(se::State& s, T* p) {
  if (p == nullptr) {
    s.rval().setNull();
    return true;
  }
  return qn::kit::toScript(p, &s.rval(), s.thisObject(), kEnvMod);
}

template <typename Info, typename Res, const EnvProp& Names>
bool infoResourceGet(se::State& s) {
  auto* info = static_cast<Info*>(s.nativeThisObject());
  if (info == nullptr) return true;
  return pointerResult(s, info->getResource());
}

template <typename Info, typename Res, const EnvProp& Names>
bool infoResourceSet(se::State& s) {
  auto* info = static_cast<Info*>(s.nativeThisObject());
  if (info == nullptr) return true;
  Res* res = nullptr;
  if (!resourceArg(s.args()[0], &res, s.thisObject())) {
    qn::kit::logArgRefused(kEnvMod, __LINE__, Names.setName, s, 0, "a native object of its class, or null");
    return false;
  }
  linkResource<false>(s.thisObject(), info, res, s.args()[0]);
  return true;
}

// "initialize" of a resource: settings built on the stack from a plain object, never linked.
template <typename Res, typename Info, const EnvCall& Names>
bool resourceInitializeBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kEnvMod, __LINE__, argc, 1);
    return false;
  }
  auto* res = static_cast<Res*>(s.nativeThisObject());
  if (res == nullptr) return true;
  Info info;
  if (!sevalue_to_native(s.args()[0], &info, s.thisObject())) {
    qn::kit::logArgRefused(kEnvMod, __LINE__, Names.name, s, 0, "an object with the settings' fields");
    return false;
  }
  res->initialize(info);
  return true;
}

// "initialize" of a resource from a script object wrapping settings of the matching class; any other value
// (null included) is refused and never read as settings.
void copySettings(const qn::scene::SkinInfo& from, qn::scene::SkinInfo* to) {
  to->enabled = from.enabled;
  to->blurRadius = from.blurRadius;
  to->sssIntensity = from.sssIntensity;
}
void copySettings(const qn::scene::PostSettingsInfo& from, qn::scene::PostSettingsInfo* to) {
  to->toneMappingType = from.toneMappingType;
}
void copySettings(const qn::scene::AmbientInfo& from, qn::scene::AmbientInfo* to) {
  to->skyColorHDR = from.skyColorHDR;
  to->skyIllumHDR = from.skyIllumHDR;
  to->groundAlbedoHDR = from.groundAlbedoHDR;
  to->skyColorLDR = from.skyColorLDR;
  to->skyIllumLDR = from.skyIllumLDR;
  to->groundAlbedoLDR = from.groundAlbedoLDR;
}

// The HDR fields under their second names: the setter takes a whole new vector (missing components 0).
using qn::scene::AmbientInfo;
const qn::Vec4& skyColorHDR(AmbientInfo& i) { return i.skyColorHDR; }
void setSkyColorHDR(AmbientInfo& i, const qn::Vec4& v) { i.skyColorHDR = v; }
float skyIllumHDR(AmbientInfo& i) { return i.skyIllumHDR; }
void setSkyIllumHDR(AmbientInfo& i, float v) { i.skyIllumHDR = v; }
const qn::Vec4& groundAlbedoHDR(AmbientInfo& i) { return i.groundAlbedoHDR; }
void setGroundAlbedoHDR(AmbientInfo& i, const qn::Vec4& v) { i.groundAlbedoHDR = v; }

template <typename Res, typename Info, const EnvCall& Names>
bool resourceInitializeFromSettingsBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kEnvMod, __LINE__, argc, 1);
    return false;
  }
  auto* res = static_cast<Res*>(s.nativeThisObject());
  if (res == nullptr) return true;
  Info* given = nullptr;
  if (!s.args()[0].isObject() || !qn::kit::fromScript(s.args()[0], &given, s.thisObject(), kEnvMod) ||
      given == nullptr) {
    qn::kit::logConversionFailure(kEnvMod, __LINE__, Names.name);
    return false;
  }
  // A copy without a resource: initialize never links the settings.
  Info temporary;
  copySettings(*given, &temporary);
  res->initialize(temporary);
  return true;
}

constexpr EnvCall kFogInitialize{"js_qn_scene_Fog_initialize"};
constexpr EnvCall kSkinInitialize{"js_qn_scene_Skin_initialize"};
constexpr EnvCall kSkinInfoActivate{"js_qn_scene_SkinInfo_activate"};
constexpr EnvProp kSkinInfoResource{"js_qn_scene_SkinInfo__resource_get", "js_qn_scene_SkinInfo__resource_set"};
constexpr EnvCall kAmbientInitialize{"js_qn_scene_Ambient_initialize"};
constexpr EnvCall kAmbientInfoActivate{"js_qn_scene_AmbientInfo_activate"};
constexpr EnvCall kPostInitialize{"js_qn_scene_PostSettings_initialize"};
constexpr EnvCall kPostInfoActivate{"js_qn_scene_PostSettingsInfo_activate"};
constexpr EnvProp kPostInfoResource{"js_qn_scene_PostSettingsInfo__resource_get",
                                    "js_qn_scene_PostSettingsInfo__resource_set"};
constexpr EnvCall kFogInfoActivate{"js_qn_scene_FogInfo_activate"};
constexpr EnvCall kShadowsInitialize{"js_qn_scene_Shadows_initialize"};
constexpr EnvCall kShadowsInfoActivate{"js_qn_scene_ShadowsInfo_activate"};
constexpr EnvProp kShadowsInfoResource{"js_qn_scene_ShadowsInfo__resource_get", "js_qn_scene_ShadowsInfo__resource_set"};
constexpr EnvCall kShadowColor4f{"js_qn_scene_Shadows_getShadowColor4f"};

using qn::scene::Shadows;
// The colour's float form as a new array over a copy: later colour changes do not show in it.
bool shadowColor4fBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 0) {
    qn::kit::logArgCount(kEnvMod, __LINE__, argc, 0);
    return false;
  }
  auto* shadows = static_cast<Shadows*>(s.nativeThisObject());
  if (shadows == nullptr) return true;
  const qn::Vec4& c = shadows->getShadowColor4f();
  const float values[4] = {c.x, c.y, c.z, c.w};
  se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, values, sizeof values));
  s.rval().setObject(array.get());
  return true;
}
// A new map size marks the map dirty, whichever way it is set.
void setShadowsSize(Shadows& sh, const qn::Vec2& size) {
  sh.size = size;
  sh.shadowMapDirty = true;
}
float shadowMapSizeOf(Shadows& sh) { return sh.size.x; }

constexpr EnvCall kSkyboxInitialize{"js_qn_scene_Skybox_initialize"};
constexpr EnvCall kSkyboxInfoActivate{"js_qn_scene_SkyboxInfo_activate"};
constexpr EnvProp kSkyboxInfoResource{"js_qn_scene_SkyboxInfo__resource_get", "js_qn_scene_SkyboxInfo__resource_set"};

using qn::scene::Skybox;
using qn::scene::SkyboxInfo;

// A reference field of the settings (maps, the editable material): undefined and null leave it as it is;
// a wrapper of the field's class is referenced and stored; anything else is refused, never used as a
// texture or material.
template <auto Field, typename T>
bool referenceFieldGet(se::State& s) {
  auto* info = static_cast<SkyboxInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  return pointerResult(s, (info->*Field).get());
}
template <auto Field, typename T, const EnvProp& Names>
bool referenceFieldSet(se::State& s) {
  auto* info = static_cast<SkyboxInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  if (s.args()[0].isNullOrUndefined()) return true;
  T* value = nullptr;
  if (!resourceArg(s.args()[0], &value, s.thisObject())) {
    qn::kit::logConversionFailure(kEnvMod, __LINE__, Names.setName);
    return false;
  }
  info->*Field = value;
  return true;
}
// "_envmap": the HDR environment map, where null clears it.
bool envmapFieldSet(se::State& s) {
  auto* info = static_cast<SkyboxInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  qn::TextureCube* value = nullptr;
  if (!resourceArg(s.args()[0], &value, s.thisObject())) {
    qn::kit::logConversionFailure(kEnvMod, __LINE__, "js_qn_scene_SkyboxInfo__envmap_set");
    return false;
  }
  info->_envmapHDR = value;
  return true;
}

// The name of a material property: a string as it is, a number as its text, undefined and null empty.
// The conversion is a hidden friend: found through the type alone, never by another source's calls in a
// batch.
struct PropertyName {
  std::string value;

  friend bool sevalue_to_native(const se::Value& from, PropertyName* to, se::Object* /*ctx*/) {
    if (from.isNullOrUndefined()) {
      to->value.clear();
      return true;
    }
    if (from.isString() || from.isNumber()) {
      to->value = from.toStringForce();
      return true;
    }
    return false;
  }
};
}  // namespace
QN_KIT_CONVERT_FROM(PropertyName);
namespace {

// The skybox's switch: undefined and null switch it off.
void setSkyboxEnabled(Skybox& sky, std::optional<bool> v) {
  if (!v) {
    sky.storeEnabled(false);
    sky.updatePipeline();
    return;
  }
  sky.setEnabled(*v);
}
constexpr EnvProp kFogInfoResource{"js_qn_scene_FogInfo__resource_get", "js_qn_scene_FogInfo__resource_set"};
}  // namespace

// Script-facing signatures of the hand-written members below, for the API reference.
template <typename Res>
void oneArgumentSignature(std::string& out) {
  out += "(";
  qn::kit::writeScriptType<Res>(out);
  out += ") => void";
}
template <typename T>
void typeSignature(std::string& out) {
  qn::kit::writeScriptType<T>(out);
}

// The settings pair's shared members: "activate" linking and holding the resource, "_resource" likewise
// without copying.
#define QN_SCENE_SETTINGS_LINK(RES, RESOURCE)                                                                 \
  kitClass.signature("property", "_resource", &typeSignature<RES>);                                           \
  kitClass.property("_resource", &qn::kit::getterEntry<RESOURCE, &infoResourceGet<KitSelf, RES, RESOURCE>>,   \
                    &qn::kit::setterEntry<RESOURCE, &infoResourceSet<KitSelf, RES, RESOURCE>>,                \
                    RESOURCE.getName, RESOURCE.setName)
#define QN_SCENE_SETTINGS_ACTIVATE(RES, ACTIVATE)                                                                \
  kitClass.signature("function", "activate", &oneArgumentSignature<RES>);                                        \
  kitClass.function("activate",                                                                                  \
                    &qn::kit::rawFunctionEntry<ACTIVATE, &infoActivateBody<KitSelf, RES, ACTIVATE>, 0U>,         \
                    ACTIVATE.name)
// A reference field of the skybox settings under its own name.
#define QN_SCENE_REFERENCE_FIELD(M, T)                                                                             \
  static constexpr EnvProp kit_ref_##M{"js_qn_scene_SkyboxInfo_" #M "_get", "js_qn_scene_SkyboxInfo_" #M "_set"};  \
  kitClass.signature("property", #M, &typeSignature<T>);                                                           \
  kitClass.property(#M, &qn::kit::getterEntry<kit_ref_##M, &referenceFieldGet<&SkyboxInfo::M, T>>,                 \
                    &qn::kit::setterEntry<kit_ref_##M, &referenceFieldSet<&SkyboxInfo::M, T, kit_ref_##M>>,        \
                    kit_ref_##M.getName, kit_ref_##M.setName)
// A raw field of the settings under its underscore name (AS: the field the engine keeps it in).
#define QN_SCENE_RAW_FIELD_AS(NAME, M) QN_KIT_FIELD_IMPL(raw_##NAME, "_" #NAME, "_" #NAME, &KitSelf::M, true)
// A raw field of the settings under its underscore name.
#define QN_SCENE_RAW_FIELD(M) QN_KIT_FIELD_IMPL(raw_##M, "_" #M, "_" #M, &KitSelf::M, true)

bool js_register_qn_scene_Fog(se::Object* ns) {
  using F = Fog;
  QN_KIT_BEGIN(qn_scene, Fog, qn::scene::Fog, "Fog", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(enabled, &F::isEnabled, &F::setEnabled);
  QN_KIT_PROP(accurate, &F::isAccurate, &F::setAccurate);
  QN_KIT_PROP(fogColor, &F::getFogColor, &F::setFogColor);
  QN_KIT_PROP(type, &fogType, &setFogType);
  QN_KIT_FIELD(fogDensity);
  QN_KIT_FIELD(fogStart);
  QN_KIT_FIELD(fogEnd);
  QN_KIT_FIELD(fogAtten);
  QN_KIT_FIELD(fogTop);
  QN_KIT_FIELD(fogRange);
  QN_KIT_PROP_RO(colorArray, &F::getColorArray);
  kitClass.signature("function", "initialize", &oneArgumentSignature<FogInfo>);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<kFogInitialize, &resourceInitializeBody<Fog, FogInfo, kFogInitialize>,
                                               0U>,
                    kFogInitialize.name);
  QN_KIT_METHOD_FN(activate, &activateFog);
  QN_KIT_END();
}

bool js_register_qn_scene_FogInfo(se::Object* ns) {
  using I = FogInfo;
  QN_KIT_BEGIN(qn_scene, FogInfo, qn::scene::FogInfo, "FogInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_SCENE_RAW_FIELD(type);
  QN_SCENE_RAW_FIELD(fogColor);
  QN_SCENE_RAW_FIELD(enabled);
  QN_SCENE_RAW_FIELD(fogDensity);
  QN_SCENE_RAW_FIELD(fogStart);
  QN_SCENE_RAW_FIELD(fogEnd);
  QN_SCENE_RAW_FIELD(fogAtten);
  QN_SCENE_RAW_FIELD(fogTop);
  QN_SCENE_RAW_FIELD(fogRange);
  QN_SCENE_RAW_FIELD(accurate);
  QN_SCENE_SETTINGS_LINK(Fog, kFogInfoResource);
  QN_KIT_PROP(type, &infoType, &setInfoType);
  QN_KIT_PROP(fogColor, &I::getFogColor, &I::setFogColor);
  QN_KIT_PROP(enabled, &I::isEnabled, &I::setEnabled);
  QN_KIT_PROP(accurate, &I::isAccurate, &I::setAccurate);
  QN_KIT_PROP(fogDensity, &I::getFogDensity, &I::setFogDensity);
  QN_KIT_PROP(fogStart, &I::getFogStart, &I::setFogStart);
  QN_KIT_PROP(fogEnd, &I::getFogEnd, &I::setFogEnd);
  QN_KIT_PROP(fogAtten, &I::getFogAtten, &I::setFogAtten);
  QN_KIT_PROP(fogTop, &I::getFogTop, &I::setFogTop);
  QN_KIT_PROP(fogRange, &I::getFogRange, &I::setFogRange);
  QN_SCENE_SETTINGS_ACTIVATE(Fog, kFogInfoActivate);
  QN_KIT_END();
}

bool js_register_qn_scene_SkinInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, SkinInfo, qn::scene::SkinInfo, "SkinInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_SCENE_RAW_FIELD(enabled);
  QN_SCENE_SETTINGS_LINK(qn::scene::Skin, kSkinInfoResource);
  QN_SCENE_RAW_FIELD(blurRadius);
  QN_SCENE_RAW_FIELD(sssIntensity);
  QN_KIT_METHOD(setEnabled);
  QN_KIT_METHOD(isEnabled);
  QN_KIT_METHOD(setBlurRadius);
  QN_KIT_METHOD(getBlurRadius);
  QN_KIT_METHOD(setSSSIntensity);
  QN_KIT_METHOD(getSSSIntensity);
  QN_SCENE_SETTINGS_ACTIVATE(qn::scene::Skin, kSkinInfoActivate);
  QN_KIT_END();
}

bool js_register_qn_scene_Skin(se::Object* ns) {
  using qn::scene::Skin;
  using qn::scene::SkinInfo;
  QN_KIT_BEGIN(qn_scene, Skin, qn::scene::Skin, "Skin", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(enabled);
  QN_KIT_FIELD(blurRadius);
  QN_KIT_FIELD(sssIntensity);
  kitClass.signature("function", "initialize", &oneArgumentSignature<SkinInfo>);
  kitClass.function(
      "initialize",
      &qn::kit::rawFunctionEntry<kSkinInitialize, &resourceInitializeFromSettingsBody<Skin, SkinInfo, kSkinInitialize>,
                                 0U>,
      kSkinInitialize.name);
  QN_KIT_END();
}

bool js_register_qn_scene_PostSettingsInfo(se::Object* ns) {
  using I = qn::scene::PostSettingsInfo;
  QN_KIT_BEGIN(qn_scene, PostSettingsInfo, qn::scene::PostSettingsInfo, "PostSettingsInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_SCENE_SETTINGS_LINK(qn::scene::PostSettings, kPostInfoResource);
  QN_SCENE_RAW_FIELD(toneMappingType);
  QN_KIT_PROP(toneMappingType, &I::getToneMappingType, &I::setToneMappingType);
  QN_SCENE_SETTINGS_ACTIVATE(qn::scene::PostSettings, kPostInfoActivate);
  QN_KIT_END();
}

bool js_register_qn_scene_PostSettings(se::Object* ns) {
  using qn::scene::PostSettings;
  using qn::scene::PostSettingsInfo;
  QN_KIT_BEGIN(qn_scene, PostSettings, qn::scene::PostSettings, "PostSettings", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(toneMappingType, &PostSettings::getToneMappingType,
              &PostSettings::setToneMappingType);
  QN_KIT_METHOD(activate);
  kitClass.signature("function", "initialize", &oneArgumentSignature<PostSettingsInfo>);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<
                        kPostInitialize, &resourceInitializeFromSettingsBody<PostSettings, PostSettingsInfo, kPostInitialize>,
                        0U>,
                    kPostInitialize.name);
  QN_KIT_END();
}

bool js_register_qn_scene_Ambient(se::Object* ns) {
  using qn::scene::Ambient;
  QN_KIT_BEGIN(qn_scene, Ambient, qn::scene::Ambient, "Ambient", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // The plain accessors pick the HDR or LDR set by the pipeline's flag at each call.
  QN_KIT_PROP(skyColor, &Ambient::getSkyColor, &Ambient::setSkyColor);
  QN_KIT_PROP(skyIllum, &Ambient::getSkyIllum, &Ambient::setSkyIllum);
  QN_KIT_PROP(groundAlbedo, &Ambient::getGroundAlbedo, &Ambient::setGroundAlbedo);
  QN_KIT_FIELD(enabled);
  QN_KIT_PROP(mipmapCount, &Ambient::getMipmapCount, &Ambient::setMipmapCount);
  kitClass.signature("function", "initialize", &oneArgumentSignature<AmbientInfo>);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<
                        kAmbientInitialize, &resourceInitializeFromSettingsBody<Ambient, AmbientInfo, kAmbientInitialize>,
                        0U>,
                    kAmbientInitialize.name);
  QN_KIT_END();
}

bool js_register_qn_scene_AmbientInfo(se::Object* ns) {
  using I = AmbientInfo;
  QN_KIT_BEGIN(qn_scene, AmbientInfo, qn::scene::AmbientInfo, "AmbientInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_SCENE_RAW_FIELD(skyColorHDR);
  QN_SCENE_RAW_FIELD(skyIllumHDR);
  QN_SCENE_RAW_FIELD(groundAlbedoHDR);
  QN_SCENE_RAW_FIELD(skyColorLDR);
  QN_SCENE_RAW_FIELD(skyIllumLDR);
  QN_SCENE_RAW_FIELD(groundAlbedoLDR);
  QN_KIT_PROP_WO(skyColor, &I::setSkyColor);
  QN_KIT_PROP(skyIllum, &I::getSkyIllum, &I::setSkyIllum);
  QN_KIT_PROP_WO(groundAlbedo, &I::setGroundAlbedo);
  QN_KIT_PROP(_skyColor, &skyColorHDR, &setSkyColorHDR);
  QN_KIT_PROP(_skyIllum, &skyIllumHDR, &setSkyIllumHDR);
  QN_KIT_PROP(_groundAlbedo, &groundAlbedoHDR, &setGroundAlbedoHDR);
  QN_KIT_PROP_RO(skyColorLDR, &I::getSkyColorLDR);
  QN_KIT_PROP_RO(groundAlbedoLDR, &I::getGroundAlbedoLDR);
  QN_KIT_PROP_RO(skyIllumLDR, &I::getSkyIllumLDR);
  QN_KIT_PROP(skyLightingColor, &I::getSkyLightingColor, &I::setSkyLightingColor);
  QN_KIT_PROP(groundLightingColor, &I::getGroundLightingColor, &I::setGroundLightingColor);
  QN_SCENE_SETTINGS_ACTIVATE(qn::scene::Ambient, kAmbientInfoActivate);
  QN_KIT_END();
}

bool js_register_qn_scene_ShadowsInfo(se::Object* ns) {
  using I = qn::scene::ShadowsInfo;
  QN_KIT_BEGIN(qn_scene, ShadowsInfo, qn::scene::ShadowsInfo, "ShadowsInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_SCENE_RAW_FIELD(enabled);
  QN_SCENE_RAW_FIELD(type);
  QN_SCENE_SETTINGS_LINK(Shadows, kShadowsInfoResource);
  QN_SCENE_RAW_FIELD(maxReceived);
  QN_SCENE_RAW_FIELD_AS(distance, planeHeight);
  QN_SCENE_RAW_FIELD(planeBias);
  QN_SCENE_RAW_FIELD_AS(size, shadowMapSize);
  QN_SCENE_RAW_FIELD_AS(normal, planeDirection);
  QN_SCENE_RAW_FIELD(shadowColor);
  QN_KIT_PROP(enabled, &I::isEnabled, &I::setEnabled);
  QN_KIT_PROP(type, &I::getType, &I::setType);
  QN_KIT_PROP(shadowColor, &I::getShadowColor, &I::setShadowColor);
  QN_KIT_PROP(planeDirection, &I::getPlaneDirection, &I::setPlaneDirection);
  QN_KIT_PROP(planeHeight, &I::getPlaneHeight, &I::setPlaneHeight);
  QN_KIT_PROP(planeBias, &I::getPlaneBias, &I::setPlaneBias);
  QN_KIT_PROP(maxReceived, &I::getMaxReceived, &I::setMaxReceived);
  QN_KIT_PROP(shadowMapSize, &I::getShadowMapSize, &I::setShadowMapSize);
  QN_KIT_METHOD(setPlaneFromNode);
  QN_SCENE_SETTINGS_ACTIVATE(Shadows, kShadowsInfoActivate);
  QN_KIT_END();
}

bool js_register_qn_scene_Shadows(se::Object* ns) {
  using qn::scene::ShadowsInfo;
  QN_KIT_BEGIN(qn_scene, Shadows, qn::scene::Shadows, "Shadows", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Switching and the type go through the engine's setters: each activates the resource.
  QN_KIT_PROP(enabled, &Shadows::isEnabled, &Shadows::setEnabled);
  QN_KIT_PROP(type, &Shadows::getType, &Shadows::setType);
  QN_KIT_FIELD(normal);
  QN_KIT_FIELD(distance);
  QN_KIT_FIELD(planeBias);
  QN_KIT_PROP(shadowColor, &Shadows::getShadowColor, &Shadows::setShadowColor);
  QN_KIT_FIELD(maxReceived);
  QN_KIT_PROP(size, +[](Shadows& sh) -> const qn::Vec2& { return sh.size; }, &setShadowsSize);
  QN_KIT_FIELD(shadowMapDirty);
  QN_KIT_PROP_RO(matLight, &Shadows::getMatLight);
  QN_KIT_PROP_RO(material, &Shadows::getMaterial);
  QN_KIT_PROP_RO(instancingMaterial, &Shadows::getInstancingMaterial);
  kitClass.signature("function", "initialize", &oneArgumentSignature<ShadowsInfo>);
  kitClass.function(
      "initialize",
      &qn::kit::rawFunctionEntry<kShadowsInitialize,
                                 &resourceInitializeBody<Shadows, ShadowsInfo, kShadowsInitialize>, 0U>,
      kShadowsInitialize.name);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(getPlanarShader);
  QN_KIT_METHOD(getPlanarInstanceShader);
  QN_KIT_METHOD(activate);
  kitClass.function("getShadowColor4f", &qn::kit::rawFunctionEntry<kShadowColor4f, &shadowColor4fBody, 0U>,
                    kShadowColor4f.name);
  QN_KIT_METHOD(setShadowMapSize);
  QN_KIT_METHOD_FN(getShadowMapSize, &shadowMapSizeOf);
  QN_KIT_END();
}

bool js_register_qn_scene_SkyboxInfo(se::Object* ns) {
  using I = SkyboxInfo;
  QN_KIT_BEGIN(qn_scene, SkyboxInfo, qn::scene::SkyboxInfo, "SkyboxInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_SCENE_REFERENCE_FIELD(_envmapHDR, qn::TextureCube);
  QN_SCENE_REFERENCE_FIELD(_envmapLDR, qn::TextureCube);
  QN_SCENE_REFERENCE_FIELD(_diffuseMapHDR, qn::TextureCube);
  QN_SCENE_REFERENCE_FIELD(_diffuseMapLDR, qn::TextureCube);
  QN_SCENE_REFERENCE_FIELD(_reflectionHDR, qn::TextureCube);
  QN_SCENE_REFERENCE_FIELD(_reflectionLDR, qn::TextureCube);
  QN_KIT_FIELD(_enabled);
  QN_KIT_FIELD(_useHDR);
  QN_KIT_FIELD(_envLightingType);
  QN_SCENE_REFERENCE_FIELD(_editableMaterial, qn::Material);
  QN_KIT_FIELD(_rotationAngle);
  QN_SCENE_SETTINGS_LINK(Skybox, kSkyboxInfoResource);
  static constexpr EnvProp kEnvmapField{"js_qn_scene_SkyboxInfo__envmap_get", "js_qn_scene_SkyboxInfo__envmap_set"};
  kitClass.property("_envmap",
                    &qn::kit::getterEntry<kEnvmapField, &referenceFieldGet<&SkyboxInfo::_envmapHDR, qn::TextureCube>>,
                    &qn::kit::setterEntry<kEnvmapField, &envmapFieldSet>, kEnvmapField.getName, kEnvmapField.setName);
  QN_KIT_PROP(applyDiffuseMap, &I::isApplyDiffuseMap, &I::setApplyDiffuseMap);
  QN_KIT_PROP(enabled, &I::isEnabled, &I::setEnabled);
  QN_KIT_PROP(useIBL, &I::isUseIBL, &I::setUseIBL);
  QN_KIT_PROP(useHDR, &I::isUseHDR, &I::setUseHDR);
  QN_KIT_PROP(envmap, &I::getEnvmap, &I::setEnvmap);
  QN_KIT_PROP(diffuseMap, &I::getDiffuseMap, &I::setDiffuseMap);
  QN_KIT_PROP(reflectionMap, &I::getReflectionMap, &I::setReflectionMap);
  QN_KIT_PROP(skyboxMaterial, &I::getSkyboxMaterial, &I::setSkyboxMaterial);
  QN_KIT_PROP(rotationAngle, &I::getRotationAngle, &I::setRotationAngle);
  QN_KIT_PROP(envLightingType, &I::getEnvLightingType, &I::setEnvLightingType);
  QN_KIT_SIG(setMaterialProperty, 0,
             +[](SkyboxInfo& info, PropertyName name, qn::MaterialPropertyVariant value, int32_t pass) {
               info.setMaterialProperty(name.value, value, pass);
             });
  QN_KIT_SIG(setMaterialProperty, 1,
             +[](SkyboxInfo& info, PropertyName name, qn::MaterialPropertyVariant value) {
               info.setMaterialProperty(name.value, value, -1);
             });
  QN_KIT_METHOD_FAMILY(setMaterialProperty, kit_sig_setMaterialProperty_0,
                       kit_sig_setMaterialProperty_1);
  QN_KIT_METHOD(updateEnvMap);
  QN_SCENE_SETTINGS_ACTIVATE(Skybox, kSkyboxInfoActivate);
  QN_KIT_END();
}

bool js_register_qn_scene_Skybox(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, Skybox, qn::scene::Skybox, "Skybox", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP_RO(model, &Skybox::getModel);
  QN_KIT_PROP(enabled, &Skybox::isEnabled, &setSkyboxEnabled);
  QN_KIT_PROP(useHDR, &Skybox::isUseHDR, &Skybox::setUseHDR);
  QN_KIT_PROP(useIBL, &Skybox::isUseIBL, &Skybox::setUseIBL);
  QN_KIT_PROP(useDiffuseMap, &Skybox::isUseDiffuseMap, &Skybox::setUseDiffuseMap);
  QN_KIT_PROP_RO(isRGBE, &Skybox::isRGBE);
  QN_KIT_PROP(envmap, &Skybox::getEnvmap, &Skybox::setEnvmap);
  QN_KIT_PROP(diffuseMap, &Skybox::getDiffuseMap, &Skybox::setDiffuseMap);
  kitClass.signature("function", "initialize", &oneArgumentSignature<SkyboxInfo>);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<kSkyboxInitialize,
                                               &resourceInitializeBody<Skybox, SkyboxInfo, kSkyboxInitialize>, 0U>,
                    kSkyboxInitialize.name);
  QN_KIT_METHOD(setEnvMaps);
  QN_KIT_METHOD(setDiffuseMaps);
  QN_KIT_METHOD(setReflectionMaps);
  QN_KIT_METHOD(activate);
  QN_KIT_METHOD(isUsingConvolutionMap);
  QN_KIT_METHOD(setSkyboxMaterial);
  QN_KIT_METHOD_FN(getSkyboxMaterial, +[](Skybox& sky) { return sky.getMaterial(); });
  QN_KIT_METHOD(setRotationAngle);
  QN_KIT_METHOD(getRotationAngle);
  QN_KIT_METHOD(getReflectionMap);
  QN_KIT_END();
}

// ---- octree settings ---------------------------------------------------------------------------------
// "OctreeInfo" follows the same link: "activate" holds the octree's script object. Its raw fields
// ("_enabled", "_minPos", "_maxPos", "_depth") write the settings only; the raw vectors convert straight
// into the field (components a plain object leaves out keep their values), the public ones into a zero
// vector handed to the engine's setter, which forwards it to the octree.

QN_KIT_CLASS_GLOBALS(qn_scene, OctreeInfo)

namespace {
using qn::scene::Octree;
using qn::scene::OctreeInfo;

bool rawEnabled(OctreeInfo& i) { return i.enabledField(); }
void setRawEnabled(OctreeInfo& i, bool v) { i.enabledField() = v; }
uint32_t rawDepth(OctreeInfo& i) { return i.depthField(); }
void setRawDepth(OctreeInfo& i, uint32_t v) { i.depthField() = v; }

template <qn::Vec3& (OctreeInfo::*Field)(), const EnvProp& Names>
bool rawVecGet(se::State& s) {
  auto* info = static_cast<OctreeInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  return qn::kit::returnFieldView(s, &(info->*Field)(), s.thisObject());
}
template <qn::Vec3& (OctreeInfo::*Field)(), const EnvProp& Names>
bool rawVecSet(se::State& s) {
  auto* info = static_cast<OctreeInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  // The converter writes nothing when it refuses the value.
  if (!::sevalue_to_native(s.args()[0], &(info->*Field)(), s.thisObject())) {
    qn::kit::logConversionFailure(kEnvMod, __LINE__, Names.setName);
    return false;
  }
  return true;
}

constexpr EnvProp kOctreeMinPos{"js_qn_scene_OctreeInfo__minPos_get", "js_qn_scene_OctreeInfo__minPos_set"};
constexpr EnvProp kOctreeMaxPos{"js_qn_scene_OctreeInfo__maxPos_get", "js_qn_scene_OctreeInfo__maxPos_set"};
constexpr EnvCall kOctreeInfoActivate{"js_qn_scene_OctreeInfo_activate"};
}  // namespace

#define QN_SCENE_RAW_VEC(NAME, FIELD, NAMES)                                                            \
  kitClass.property(NAME, &qn::kit::getterEntry<NAMES, &rawVecGet<&OctreeInfo::FIELD, NAMES>>,          \
                    &qn::kit::setterEntry<NAMES, &rawVecSet<&OctreeInfo::FIELD, NAMES>>, NAMES.getName, \
                    NAMES.setName)

bool js_register_qn_scene_OctreeInfo(se::Object* ns) {
  using I = OctreeInfo;
  QN_KIT_BEGIN(qn_scene, OctreeInfo, qn::scene::OctreeInfo, "OctreeInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(_enabled, &rawEnabled, &setRawEnabled);
  QN_SCENE_RAW_VEC("_minPos", minPosField, kOctreeMinPos);
  QN_SCENE_RAW_VEC("_maxPos", maxPosField, kOctreeMaxPos);
  QN_KIT_PROP(_depth, &rawDepth, &setRawDepth);
  QN_KIT_PROP(enabled, &I::isEnabled, &I::setEnabled);
  QN_KIT_PROP(minPos, &I::getMinPos, &I::setMinPos);
  QN_KIT_PROP(maxPos, &I::getMaxPos, &I::setMaxPos);
  QN_KIT_PROP(depth, &I::getDepth, &I::setDepth);
  QN_SCENE_SETTINGS_ACTIVATE(Octree, kOctreeInfoActivate);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
