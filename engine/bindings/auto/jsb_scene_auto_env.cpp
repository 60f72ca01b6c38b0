// The scene module's environment settings: the fog, skin, post-settings and ambient resources the pipeline
// reads ("Fog", "Skin", "PostSettings", "Ambient") and their serialisable settings ("FogInfo", "SkinInfo",
// "PostSettingsInfo", "AmbientInfo"), and the octree settings ("OctreeInfo"). Settings keep their fields raw under underscore names and forward the public setters
// to the resource they were activated on.
//
// Ownership of the link: settings point at their resource by a plain pointer. When script links them
// ("activate" or "_resource"), the settings' script object keeps the resource's script object under
// kResourceKey, so a script-made resource lives at least as long as script can reach settings pointing at
// it; unlinking drops the hold.
#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_scene_auto_module.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Octree.h"
#include "scene/PostSettings.h"
#include "scene/Skin.h"

QN_KIT_CLASS_GLOBALS(qn_scene, Fog)
QN_KIT_CLASS_GLOBALS(qn_scene, FogInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, SkinInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Skin)
QN_KIT_CLASS_GLOBALS(qn_scene, PostSettingsInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, PostSettings)
QN_KIT_CLASS_GLOBALS(qn_scene, Ambient)
QN_KIT_CLASS_GLOBALS(qn_scene, AmbientInfo)

namespace {
using qn::scene::Fog;
using qn::scene::FogInfo;

const qn::kit::Module* const kMod = &qn::scene_bindings::kSceneModule;
constexpr const char* kResourceKey = "__resource";

struct RawCall {
  const char* name;
};
struct RawProp {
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
    self->setProperty(kResourceKey, resValue);
  } else {
    self->setProperty(kResourceKey, se::Value::Null);
  }
}

// Reads the one pointer argument of a link: Undefined/Null give null, a wrapper of the resource class its
// object, anything else fails the conversion (a plain object too: it wraps nothing and would silently
// unlink).
template <typename Res>
bool resourceArg(const se::Value& v, Res** out, se::Object* ctx) {
  *out = nullptr;
  if (v.isNullOrUndefined()) return true;
  return v.isObject() && qn::kit::fromScript(v, out, ctx, kMod) && *out != nullptr;
}

template <typename Info, typename Res, const RawCall& Names>
bool infoActivateBody(se::State& s) {
  // The count comes first, even without a native this.
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kMod, __LINE__, argc, 1);
    return false;
  }
  auto* info = static_cast<Info*>(s.nativeThisObject());
  if (info == nullptr) return true;
  Res* res = nullptr;
  if (!resourceArg(s.args()[0], &res, s.thisObject())) {
    qn::kit::logConversionFailure(kMod, __LINE__, Names.name);
    return false;
  }
  linkResource<true>(s.thisObject(), info, res, s.args()[0]);
  return true;
}

template <typename Info, typename Res, const RawProp& Names>
bool infoResourceGet(se::State& s) {
  auto* info = static_cast<Info*>(s.nativeThisObject());
  if (info == nullptr) return true;
  Res* res = info->getResource();
  if (res == nullptr) {
    s.rval().setNull();
    return true;
  }
  return qn::kit::toScript(res, &s.rval(), s.thisObject(), kMod);
}

template <typename Info, typename Res, const RawProp& Names>
bool infoResourceSet(se::State& s) {
  auto* info = static_cast<Info*>(s.nativeThisObject());
  if (info == nullptr) return true;
  Res* res = nullptr;
  if (!resourceArg(s.args()[0], &res, s.thisObject())) {
    qn::kit::logConversionFailure(kMod, __LINE__, Names.setName);
    return false;
  }
  linkResource<false>(s.thisObject(), info, res, s.args()[0]);
  return true;
}

// "initialize" of a resource: settings built on the stack from a plain object, never linked.
template <typename Res, typename Info, const RawCall& Names>
bool resourceInitializeBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kMod, __LINE__, argc, 1);
    return false;
  }
  auto* res = static_cast<Res*>(s.nativeThisObject());
  if (res == nullptr) return true;
  Info info;
  if (!sevalue_to_native(s.args()[0], &info, s.thisObject())) {
    qn::kit::logConversionFailure(kMod, __LINE__, Names.name);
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

template <typename Res, typename Info, const RawCall& Names>
bool resourceInitializeFromSettingsBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kMod, __LINE__, argc, 1);
    return false;
  }
  auto* res = static_cast<Res*>(s.nativeThisObject());
  if (res == nullptr) return true;
  Info* given = nullptr;
  if (!s.args()[0].isObject() || !qn::kit::fromScript(s.args()[0], &given, s.thisObject(), kMod) ||
      given == nullptr) {
    qn::kit::logConversionFailure(kMod, __LINE__, Names.name);
    return false;
  }
  // A copy without a resource: initialize never links the settings.
  Info temporary;
  copySettings(*given, &temporary);
  res->initialize(temporary);
  return true;
}

constexpr RawCall kFogInitialize{"js_qn_scene_Fog_initialize"};
constexpr RawCall kSkinInitialize{"js_qn_scene_Skin_initialize"};
constexpr RawCall kSkinInfoActivate{"js_qn_scene_SkinInfo_activate"};
constexpr RawProp kSkinInfoResource{"js_qn_scene_SkinInfo__resource_get", "js_qn_scene_SkinInfo__resource_set"};
constexpr RawCall kAmbientInitialize{"js_qn_scene_Ambient_initialize"};
constexpr RawCall kAmbientInfoActivate{"js_qn_scene_AmbientInfo_activate"};
constexpr RawCall kPostInitialize{"js_qn_scene_PostSettings_initialize"};
constexpr RawCall kPostInfoActivate{"js_qn_scene_PostSettingsInfo_activate"};
constexpr RawProp kPostInfoResource{"js_qn_scene_PostSettingsInfo__resource_get",
                                    "js_qn_scene_PostSettingsInfo__resource_set"};
constexpr RawCall kFogInfoActivate{"js_qn_scene_FogInfo_activate"};
constexpr RawProp kFogInfoResource{"js_qn_scene_FogInfo__resource_get", "js_qn_scene_FogInfo__resource_set"};
}  // namespace

// The settings pair's shared members: "activate" linking and holding the resource, "_resource" likewise
// without copying.
#define QN_SCENE_SETTINGS_LINK(C, RES, RESOURCE)                                                        \
  kitClass.property("_resource", &qn::kit::getterEntry<RESOURCE, &infoResourceGet<KitSelf, RES, RESOURCE>>, \
                    &qn::kit::setterEntry<RESOURCE, &infoResourceSet<KitSelf, RES, RESOURCE>>,              \
                    RESOURCE.getName, RESOURCE.setName)
#define QN_SCENE_SETTINGS_ACTIVATE(C, RES, ACTIVATE)                                                         \
  kitClass.function("activate",                                                                            \
                    &qn::kit::rawFunctionEntry<ACTIVATE, &infoActivateBody<KitSelf, RES, ACTIVATE>, 0U>,     \
                    ACTIVATE.name)
// A raw field of the settings under its underscore name.
#define QN_SCENE_RAW_FIELD(C, M)                                                                              \
  QN_KIT_FIELD_IMPL(raw_##M, "_" #M, "js_qn_scene_" #C "__" #M "_get", "js_qn_scene_" #C "__" #M "_set",      \
                    &KitSelf::M, true)

bool js_register_qn_scene_Fog(se::Object* ns) {
  using F = Fog;
  QN_KIT_BEGIN(qn_scene, Fog, qn::scene::Fog, "Fog", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, Fog);
  QN_KIT_PROP(qn_scene, Fog, enabled, &F::isEnabled, &F::setEnabled);
  QN_KIT_PROP(qn_scene, Fog, accurate, &F::isAccurate, &F::setAccurate);
  QN_KIT_PROP(qn_scene, Fog, fogColor, &F::getFogColor, &F::setFogColor);
  QN_KIT_PROP(qn_scene, Fog, type, &fogType, &setFogType);
  QN_KIT_FIELD(qn_scene, Fog, fogDensity);
  QN_KIT_FIELD(qn_scene, Fog, fogStart);
  QN_KIT_FIELD(qn_scene, Fog, fogEnd);
  QN_KIT_FIELD(qn_scene, Fog, fogAtten);
  QN_KIT_FIELD(qn_scene, Fog, fogTop);
  QN_KIT_FIELD(qn_scene, Fog, fogRange);
  QN_KIT_PROP_RO(qn_scene, Fog, colorArray, &F::getColorArray);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<kFogInitialize, &resourceInitializeBody<Fog, FogInfo, kFogInitialize>,
                                               0U>,
                    kFogInitialize.name);
  QN_KIT_METHOD_FN(qn_scene, Fog, activate, &activateFog);
  QN_KIT_END(qn_scene, Fog);
}

bool js_register_qn_scene_FogInfo(se::Object* ns) {
  using I = FogInfo;
  QN_KIT_BEGIN(qn_scene, FogInfo, qn::scene::FogInfo, "FogInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, FogInfo);
  QN_SCENE_RAW_FIELD(FogInfo, type);
  QN_SCENE_RAW_FIELD(FogInfo, fogColor);
  QN_SCENE_RAW_FIELD(FogInfo, enabled);
  QN_SCENE_RAW_FIELD(FogInfo, fogDensity);
  QN_SCENE_RAW_FIELD(FogInfo, fogStart);
  QN_SCENE_RAW_FIELD(FogInfo, fogEnd);
  QN_SCENE_RAW_FIELD(FogInfo, fogAtten);
  QN_SCENE_RAW_FIELD(FogInfo, fogTop);
  QN_SCENE_RAW_FIELD(FogInfo, fogRange);
  QN_SCENE_RAW_FIELD(FogInfo, accurate);
  QN_SCENE_SETTINGS_LINK(FogInfo, Fog, kFogInfoResource);
  QN_KIT_PROP(qn_scene, FogInfo, type, &infoType, &setInfoType);
  QN_KIT_PROP(qn_scene, FogInfo, fogColor, &I::getFogColor, &I::setFogColor);
  QN_KIT_PROP(qn_scene, FogInfo, enabled, &I::isEnabled, &I::setEnabled);
  QN_KIT_PROP(qn_scene, FogInfo, accurate, &I::isAccurate, &I::setAccurate);
  QN_KIT_PROP(qn_scene, FogInfo, fogDensity, &I::getFogDensity, &I::setFogDensity);
  QN_KIT_PROP(qn_scene, FogInfo, fogStart, &I::getFogStart, &I::setFogStart);
  QN_KIT_PROP(qn_scene, FogInfo, fogEnd, &I::getFogEnd, &I::setFogEnd);
  QN_KIT_PROP(qn_scene, FogInfo, fogAtten, &I::getFogAtten, &I::setFogAtten);
  QN_KIT_PROP(qn_scene, FogInfo, fogTop, &I::getFogTop, &I::setFogTop);
  QN_KIT_PROP(qn_scene, FogInfo, fogRange, &I::getFogRange, &I::setFogRange);
  QN_SCENE_SETTINGS_ACTIVATE(FogInfo, Fog, kFogInfoActivate);
  QN_KIT_END(qn_scene, FogInfo);
}

bool js_register_qn_scene_SkinInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, SkinInfo, qn::scene::SkinInfo, "SkinInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, SkinInfo);
  QN_SCENE_RAW_FIELD(SkinInfo, enabled);
  QN_SCENE_SETTINGS_LINK(SkinInfo, qn::scene::Skin, kSkinInfoResource);
  QN_SCENE_RAW_FIELD(SkinInfo, blurRadius);
  QN_SCENE_RAW_FIELD(SkinInfo, sssIntensity);
  QN_KIT_METHOD(qn_scene, SkinInfo, setEnabled);
  QN_KIT_METHOD(qn_scene, SkinInfo, isEnabled);
  QN_KIT_METHOD(qn_scene, SkinInfo, setBlurRadius);
  QN_KIT_METHOD(qn_scene, SkinInfo, getBlurRadius);
  QN_KIT_METHOD(qn_scene, SkinInfo, setSSSIntensity);
  QN_KIT_METHOD(qn_scene, SkinInfo, getSSSIntensity);
  QN_SCENE_SETTINGS_ACTIVATE(SkinInfo, qn::scene::Skin, kSkinInfoActivate);
  QN_KIT_END(qn_scene, SkinInfo);
}

bool js_register_qn_scene_Skin(se::Object* ns) {
  using qn::scene::Skin;
  using qn::scene::SkinInfo;
  QN_KIT_BEGIN(qn_scene, Skin, qn::scene::Skin, "Skin", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, Skin);
  QN_KIT_FIELD(qn_scene, Skin, enabled);
  QN_KIT_FIELD(qn_scene, Skin, blurRadius);
  QN_KIT_FIELD(qn_scene, Skin, sssIntensity);
  kitClass.function(
      "initialize",
      &qn::kit::rawFunctionEntry<kSkinInitialize, &resourceInitializeFromSettingsBody<Skin, SkinInfo, kSkinInitialize>,
                                 0U>,
      kSkinInitialize.name);
  QN_KIT_END(qn_scene, Skin);
}

bool js_register_qn_scene_PostSettingsInfo(se::Object* ns) {
  using I = qn::scene::PostSettingsInfo;
  QN_KIT_BEGIN(qn_scene, PostSettingsInfo, qn::scene::PostSettingsInfo, "PostSettingsInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, PostSettingsInfo);
  QN_SCENE_SETTINGS_LINK(PostSettingsInfo, qn::scene::PostSettings, kPostInfoResource);
  QN_SCENE_RAW_FIELD(PostSettingsInfo, toneMappingType);
  QN_KIT_PROP(qn_scene, PostSettingsInfo, toneMappingType, &I::getToneMappingType, &I::setToneMappingType);
  QN_SCENE_SETTINGS_ACTIVATE(PostSettingsInfo, qn::scene::PostSettings, kPostInfoActivate);
  QN_KIT_END(qn_scene, PostSettingsInfo);
}

bool js_register_qn_scene_PostSettings(se::Object* ns) {
  using qn::scene::PostSettings;
  using qn::scene::PostSettingsInfo;
  QN_KIT_BEGIN(qn_scene, PostSettings, qn::scene::PostSettings, "PostSettings", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, PostSettings);
  QN_KIT_PROP(qn_scene, PostSettings, toneMappingType, &PostSettings::getToneMappingType,
              &PostSettings::setToneMappingType);
  QN_KIT_METHOD(qn_scene, PostSettings, activate);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<
                        kPostInitialize, &resourceInitializeFromSettingsBody<PostSettings, PostSettingsInfo, kPostInitialize>,
                        0U>,
                    kPostInitialize.name);
  QN_KIT_END(qn_scene, PostSettings);
}

bool js_register_qn_scene_Ambient(se::Object* ns) {
  using qn::scene::Ambient;
  QN_KIT_BEGIN(qn_scene, Ambient, qn::scene::Ambient, "Ambient", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, Ambient);
  // The plain accessors pick the HDR or LDR set by the pipeline's flag at each call.
  QN_KIT_PROP(qn_scene, Ambient, skyColor, &Ambient::getSkyColor, &Ambient::setSkyColor);
  QN_KIT_PROP(qn_scene, Ambient, skyIllum, &Ambient::getSkyIllum, &Ambient::setSkyIllum);
  QN_KIT_PROP(qn_scene, Ambient, groundAlbedo, &Ambient::getGroundAlbedo, &Ambient::setGroundAlbedo);
  QN_KIT_FIELD(qn_scene, Ambient, enabled);
  QN_KIT_PROP(qn_scene, Ambient, mipmapCount, &Ambient::getMipmapCount, &Ambient::setMipmapCount);
  kitClass.function("initialize",
                    &qn::kit::rawFunctionEntry<
                        kAmbientInitialize, &resourceInitializeFromSettingsBody<Ambient, AmbientInfo, kAmbientInitialize>,
                        0U>,
                    kAmbientInitialize.name);
  QN_KIT_END(qn_scene, Ambient);
}

bool js_register_qn_scene_AmbientInfo(se::Object* ns) {
  using I = AmbientInfo;
  QN_KIT_BEGIN(qn_scene, AmbientInfo, qn::scene::AmbientInfo, "AmbientInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, AmbientInfo);
  QN_SCENE_RAW_FIELD(AmbientInfo, skyColorHDR);
  QN_SCENE_RAW_FIELD(AmbientInfo, skyIllumHDR);
  QN_SCENE_RAW_FIELD(AmbientInfo, groundAlbedoHDR);
  QN_SCENE_RAW_FIELD(AmbientInfo, skyColorLDR);
  QN_SCENE_RAW_FIELD(AmbientInfo, skyIllumLDR);
  QN_SCENE_RAW_FIELD(AmbientInfo, groundAlbedoLDR);
  QN_KIT_PROP_WO(qn_scene, AmbientInfo, skyColor, &I::setSkyColor);
  QN_KIT_PROP(qn_scene, AmbientInfo, skyIllum, &I::getSkyIllum, &I::setSkyIllum);
  QN_KIT_PROP_WO(qn_scene, AmbientInfo, groundAlbedo, &I::setGroundAlbedo);
  QN_KIT_PROP(qn_scene, AmbientInfo, _skyColor, &skyColorHDR, &setSkyColorHDR);
  QN_KIT_PROP(qn_scene, AmbientInfo, _skyIllum, &skyIllumHDR, &setSkyIllumHDR);
  QN_KIT_PROP(qn_scene, AmbientInfo, _groundAlbedo, &groundAlbedoHDR, &setGroundAlbedoHDR);
  QN_KIT_PROP_RO(qn_scene, AmbientInfo, skyColorLDR, &I::getSkyColorLDR);
  QN_KIT_PROP_RO(qn_scene, AmbientInfo, groundAlbedoLDR, &I::getGroundAlbedoLDR);
  QN_KIT_PROP_RO(qn_scene, AmbientInfo, skyIllumLDR, &I::getSkyIllumLDR);
  QN_KIT_PROP(qn_scene, AmbientInfo, skyLightingColor, &I::getSkyLightingColor, &I::setSkyLightingColor);
  QN_KIT_PROP(qn_scene, AmbientInfo, groundLightingColor, &I::getGroundLightingColor, &I::setGroundLightingColor);
  QN_SCENE_SETTINGS_ACTIVATE(AmbientInfo, qn::scene::Ambient, kAmbientInfoActivate);
  QN_KIT_END(qn_scene, AmbientInfo);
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

template <qn::Vec3& (OctreeInfo::*Field)(), const RawProp& Names>
bool rawVecGet(se::State& s) {
  auto* info = static_cast<OctreeInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  return qn::kit::returnFieldView(s, &(info->*Field)(), s.thisObject());
}
template <qn::Vec3& (OctreeInfo::*Field)(), const RawProp& Names>
bool rawVecSet(se::State& s) {
  auto* info = static_cast<OctreeInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  // The converter writes nothing when it refuses the value.
  if (!sevalue_to_native(s.args()[0], &(info->*Field)(), s.thisObject())) {
    qn::kit::logConversionFailure(kMod, __LINE__, Names.setName);
    return false;
  }
  return true;
}

constexpr RawProp kOctreeMinPos{"js_qn_scene_OctreeInfo__minPos_get", "js_qn_scene_OctreeInfo__minPos_set"};
constexpr RawProp kOctreeMaxPos{"js_qn_scene_OctreeInfo__maxPos_get", "js_qn_scene_OctreeInfo__maxPos_set"};
constexpr RawCall kOctreeInfoActivate{"js_qn_scene_OctreeInfo_activate"};
}  // namespace

#define QN_SCENE_RAW_VEC(NAME, FIELD, NAMES)                                                        \
  kitClass.property(NAME, &qn::kit::getterEntry<NAMES, &rawVecGet<&OctreeInfo::FIELD, NAMES>>,      \
                    &qn::kit::setterEntry<NAMES, &rawVecSet<&OctreeInfo::FIELD, NAMES>>, NAMES.getName, \
                    NAMES.setName)

bool js_register_qn_scene_OctreeInfo(se::Object* ns) {
  using I = OctreeInfo;
  QN_KIT_BEGIN(qn_scene, OctreeInfo, qn::scene::OctreeInfo, "OctreeInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, OctreeInfo);
  QN_KIT_PROP(qn_scene, OctreeInfo, _enabled, &rawEnabled, &setRawEnabled);
  QN_SCENE_RAW_VEC("_minPos", minPosField, kOctreeMinPos);
  QN_SCENE_RAW_VEC("_maxPos", maxPosField, kOctreeMaxPos);
  QN_KIT_PROP(qn_scene, OctreeInfo, _depth, &rawDepth, &setRawDepth);
  QN_KIT_PROP(qn_scene, OctreeInfo, enabled, &I::isEnabled, &I::setEnabled);
  QN_KIT_PROP(qn_scene, OctreeInfo, minPos, &I::getMinPos, &I::setMinPos);
  QN_KIT_PROP(qn_scene, OctreeInfo, maxPos, &I::getMaxPos, &I::setMaxPos);
  QN_KIT_PROP(qn_scene, OctreeInfo, depth, &I::getDepth, &I::setDepth);
  QN_SCENE_SETTINGS_ACTIVATE(OctreeInfo, Octree, kOctreeInfoActivate);
  QN_KIT_END(qn_scene, OctreeInfo);
}
