// The scene environment settings: fog, ambient, shadows and post settings, with the pipeline macros their
// resources keep in step.
#include <algorithm>

#include "core/RootServices.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Pass.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"

namespace qn {
namespace scene {

namespace {

// Null when there is no root or the root has no pipeline; callers must check.
render::PipelineRuntime* runtime() {
  RootServices* root = RootServices::current();
  return root != nullptr ? root->getPipeline() : nullptr;
}

void notifyRoot() {
  if (RootServices* root = RootServices::current()) root->onGlobalPipelineStateChanged();
}

// True when the macro holds exactly this integer.
bool macroHolds(const MacroRecord& macros, const char* name, int32_t value) {
  // A missing macro, or one stored as another type such as bool, counts as not held, so the caller
  // goes on to write it.
  auto it = macros.find(name);
  if (it == macros.end()) return false;
  const auto* v = boost::variant2::get_if<int32_t>(&it->second);
  return v != nullptr && *v == value;
}

Vec4 colorToVec4(const Color& c) { return Vec4(c.r / 255.F, c.g / 255.F, c.b / 255.F, c.a / 255.F); }

// Squares each channel after scaling it to 0..1: 51 becomes 0.2 and then 0.04. The w component is
// left untouched.
void squaredColor(const Color& c, Vec4* out) {
  out->x = (c.r / 255.F) * (c.r / 255.F);
  out->y = (c.g / 255.F) * (c.g / 255.F);
  out->z = (c.b / 255.F) * (c.b / 255.F);
}

// Scales a colour down so that its largest component becomes 1, then converts to bytes by
// truncation. (2, 1, 0.5) is scaled by 0.5 to (1, 0.5, 0.25) and gives (255, 127, 63). Colours
// already within 1 are not brightened, and the near-black case avoids dividing by zero. Alpha
// comes out as 255, so w is not carried over.
Color lightingColor(const Vec4& v) {
  float r = v.x;
  float g = v.y;
  float b = v.z;
  const float maxComp = std::max(std::max(r, g), b);
  const float s = maxComp < 0.0001F ? 10000.F : 1.F / maxComp;
  if (s < 1.F) {
    r *= s;
    g *= s;
    b *= s;
  }
  return Color(static_cast<uint8_t>(static_cast<int32_t>(r * 255.F)),
               static_cast<uint8_t>(static_cast<int32_t>(g * 255.F)),
               static_cast<uint8_t>(static_cast<int32_t>(b * 255.F)), 255);
}

}  // namespace

// Counts as HDR when there is no pipeline or no scene data, so settings loaded before the pipeline
// exists go to the HDR half.
bool isPipelineHDR() {
  render::PipelineRuntime* rt = runtime();
  pipeline::PipelineSceneData* data = rt != nullptr ? rt->getPipelineSceneData() : nullptr;
  return data == nullptr || data->isHDR();
}

// ---- Fog ------------------------------------------------------------------------------------------------

void Fog::initialize(const FogInfo& info) {
  // Cleared first, so that the activation that follows writes the macros without notifying the
  // root.
  activated = false;
  setFogColor(info.fogColor);
  enabled = info.enabled;
  accurate = info.accurate;
  // Type 4 stands for fog switched off; the chosen type stays in the info record.
  type = info.enabled ? info.type : 4;
  fogDensity = info.fogDensity;
  fogStart = info.fogStart;
  fogEnd = info.fogEnd;
  fogAtten = info.fogAtten;
  fogTop = info.fogTop;
  fogRange = info.fogRange;
}

// Publishes the fog type and accuracy, and does nothing when both macros already match, which
// spares a needless global state change. Both are written before the root is notified, so whatever
// it rebuilds sees the new pair.
void Fog::activate() {
  render::PipelineRuntime* rt = runtime();
  if (rt == nullptr) return;
  const auto value = static_cast<int32_t>(enabled ? type : 4U);
  const int32_t acc = accurate ? 1 : 0;
  const MacroRecord& macros = rt->getMacros();
  if (macroHolds(macros, "QN_USE_FOG", value) && macroHolds(macros, "QN_USE_ACCURATE_FOG", acc)) return;
  rt->setMacroInt("QN_USE_FOG", value);
  rt->setMacroInt("QN_USE_ACCURATE_FOG", acc);
  if (activated) notifyRoot();
}

// The squared copy is derived here, so change the colour through this setter to keep the two in
// step.
void Fog::setFogColor(const Color& c) {
  fogColor = c;
  squaredColor(c, &colorArray);
}

void Fog::setEnabled(bool v) {
  enabled = v;
  if (v) {
    activate();
    activated = true;
  } else {
    type = 4;
    activate();
  }
}

void Fog::setAccurate(bool v) {
  accurate = v;
  activate();
}

// While fog is off the type stays 4 and nothing is published.
void Fog::setType(uint32_t v) {
  type = enabled ? v : 4;
  if (enabled) activate();
}

// Binds the record to its live resource and pushes the values into it. Null unbinds: later setters
// then change the record alone.
void FogInfo::activate(Fog* resource) {
  _resource = resource;
  if (resource == nullptr) return;
  resource->initialize(*this);
  resource->activate();  // activated is clear here: no notification
  resource->activated = true;
}

void FogInfo::setEnabled(bool v) {
  if (enabled == v) return;
  enabled = v;
  if (_resource == nullptr) return;
  _resource->enabled = v;
  if (!v) {
    _resource->type = 4;
    _resource->activate();
  } else {
    // The resource's type is still 4 from being off, so this call normally finds the macro
    // unchanged; the record's type is put back afterwards and published by the second call.
    _resource->activate();
    _resource->activated = true;
    _resource->type = type;
    _resource->activate();
  }
}

// The record keeps the requested type even while fog is off, so setEnabled can restore it later.
void FogInfo::setType(uint32_t v) {
  type = v;
  if (_resource == nullptr) return;
  _resource->type = _resource->enabled ? v : 4;
  if (_resource->enabled) _resource->activate();
}

void FogInfo::setAccurate(bool v) {
  if (accurate == v) return;
  accurate = v;
  if (_resource == nullptr) return;
  _resource->accurate = v;
  _resource->activate();
  if (v) {
    _resource->type = _resource->enabled ? type : 4;
    if (_resource->enabled) _resource->activate();
  }
}

void FogInfo::setFogColor(const Color& c) {
  fogColor = c;
  if (_resource != nullptr) _resource->setFogColor(c);
}

// Generates setters that store a value in the record and copy it to the bound resource. None of
// these values is part of a macro, so no activation is needed.
#define QN_FOG_FORWARD(Setter, field)               \
  void FogInfo::Setter(float v) {                   \
    field = v;                                      \
    if (_resource != nullptr) _resource->field = v; \
  }
QN_FOG_FORWARD(setFogDensity, fogDensity)
QN_FOG_FORWARD(setFogStart, fogStart)
QN_FOG_FORWARD(setFogEnd, fogEnd)
QN_FOG_FORWARD(setFogAtten, fogAtten)
QN_FOG_FORWARD(setFogTop, fogTop)
QN_FOG_FORWARD(setFogRange, fogRange)
#undef QN_FOG_FORWARD

// ---- Ambient --------------------------------------------------------------------------------------------

void Ambient::initialize(const AmbientInfo& info) {
  skyColorHDR = info.skyColorHDR;
  skyIllumHDR = info.skyIllumHDR;
  groundAlbedoHDR = info.groundAlbedoHDR;
  skyColorLDR = info.skyColorLDR;
  skyIllumLDR = info.skyIllumLDR;
  groundAlbedoLDR = info.groundAlbedoLDR;
}

void AmbientInfo::activate(Ambient* resource) {
  _resource = resource;
  if (resource != nullptr) resource->initialize(*this);
}

// Only the half for the current mode changes in the record; the other keeps its own colour.
void AmbientInfo::setSkyColor(const Vec4& c) {
  (isPipelineHDR() ? skyColorHDR : skyColorLDR) = c;
  if (_resource != nullptr) _resource->setSkyColor(c);
}

void AmbientInfo::setSkyIllum(float v) {
  (isPipelineHDR() ? skyIllumHDR : skyIllumLDR) = v;
  if (_resource != nullptr) _resource->setSkyIllum(v);
}

void AmbientInfo::setGroundAlbedo(const Vec4& c) {
  (isPipelineHDR() ? groundAlbedoHDR : groundAlbedoLDR) = c;
  if (_resource != nullptr) _resource->setGroundAlbedo(c);
}

Color AmbientInfo::getSkyLightingColor() const { return lightingColor(getSkyColor()); }
// Alpha is stored as well: it becomes w, so an opaque colour sets w to 1.
void AmbientInfo::setSkyLightingColor(const Color& c) { setSkyColor(colorToVec4(c)); }
Color AmbientInfo::getGroundLightingColor() const { return lightingColor(getGroundAlbedo()); }
void AmbientInfo::setGroundLightingColor(const Color& c) { setGroundAlbedo(colorToVec4(c)); }

// ---- Shadows --------------------------------------------------------------------------------------------

Shadows::Shadows() = default;
Shadows::~Shadows() { destroy(); }

void Shadows::initialize(const ShadowsInfo& info) {
  // Keeps the activations below silent, since the root is notified only when this flag is set.
  activated = false;
  enabled = info.enabled;
  activate();
  type = info.enabled ? info.type : 2;
  activate();
  normal = info.planeDirection;
  distance = info.planeHeight;
  planeBias = info.planeBias;
  maxReceived = info.maxReceived;
  // Only x is compared, and the map is kept square. Going from 512 to 1024 marks it dirty for
  // rebuilding, while a difference of 0.1 or less keeps the present size and leaves the flag
  // alone.
  if (std::abs(info.shadowMapSize.x - size.x) > 0.1F) {
    size = Vec2(info.shadowMapSize.x, info.shadowMapSize.x);
    shadowMapDirty = true;
  }
  setShadowColor(info.shadowColor);
}

void Shadows::setShadowColor(const Color& c) {
  shadowColor = c;
  shadowColor4f = colorToVec4(c);
}

// Builds each material once and keeps it, so repeated calls are cheap. The two share an effect and
// differ in the instancing define.
void Shadows::createPlanarMaterials() {
  if (!_material) {
    _material = new Material();
    IMaterialInfo info;
    info.effectName = std::string("pipeline/planar-shadow");
    _material->initialize(info);
  }
  if (!_instancingMaterial) {
    _instancingMaterial = new Material();
    IMaterialInfo info;
    info.effectName = std::string("pipeline/planar-shadow");
    MacroRecord defines;
    defines["USE_INSTANCING"] = true;
    info.defines = defines;
    _instancingMaterial->initialize(info);
  }
}

// Maps the state to the shadow macro: 0 when disabled, 1 for type 0 (planar) and 2 for other
// types.
void Shadows::activate() {
  render::PipelineRuntime* rt = runtime();
  if (rt == nullptr) return;
  const int32_t value = !enabled ? 0 : type == 0 ? 1 : 2;
  // Done before the early return, so the planar materials exist even if the macro already holds 1.
  if (value == 1) createPlanarMaterials();
  if (macroHolds(rt->getMacros(), "QN_SHADOW_TYPE", value)) return;
  rt->setMacroInt("QN_SHADOW_TYPE", value);
  // Once activated, passes compiled against the previous value are built again with this one (the
  // activation itself is applied silently, as the fog's is).
  if (activated) notifyRoot();
}

namespace {
// The planar materials are the shadows' own: they are finished here rather than queued for the engine's
// deferred pass, whose reference would outlive them at shutdown (the pipeline, and these shadows with it,
// go after the engine's last pass, so a queued material was never released).
void releaseOwnMaterial(IntrusivePtr<Material>& material) {
  if (!material) return;
  // Passes go first, while the material is still whole. One that is no longer valid or already
  // marked for destruction skips the immediate destroy, and the reference is dropped either way.
  material->destroyPasses();
  if (material->isValid() && (material->getObjFlags() & QNObject::TO_DESTROY) == 0) material->_destroyImmediate();
  material = nullptr;
}
}  // namespace

// May run more than once: the destructor calls it again after an explicit call and finds both
// pointers null.
void Shadows::destroy() {
  releaseOwnMaterial(_material);
  releaseOwnMaterial(_instancingMaterial);
}

namespace {
// Takes the variant of the first pass only, and returns null when the material has no passes.
gfx::Shader* firstPassVariant(Material* material, const std::vector<IMacroPatch>& patches) {
  const auto& passes = material->getPasses();
  if (!passes || passes->empty()) return nullptr;
  return (*passes)[0]->getShaderVariant(patches);
}
}  // namespace

// Creates the materials on demand, so it does not depend on planar shadows having been activated.
gfx::Shader* Shadows::getPlanarShader(const std::vector<IMacroPatch>& patches) {
  createPlanarMaterials();
  return firstPassVariant(_material.get(), patches);
}

gfx::Shader* Shadows::getPlanarInstanceShader(const std::vector<IMacroPatch>& patches) {
  createPlanarMaterials();
  return firstPassVariant(_instancingMaterial.get(), patches);
}

void ShadowsInfo::setEnabled(bool v) {
  if (enabled == v) return;
  enabled = v;
  if (_resource == nullptr) return;
  _resource->enabled = v;
  // Switching on gives the settings' type; one activation, so no pass is built for a passing value.
  if (v) _resource->type = type;
  _resource->activate();
}

// With shadows off the resource gets type 2 while the record keeps v. After setType(0) the macro
// stays 0, and setEnabled(true) then restores type 0 and publishes 1.
void ShadowsInfo::setType(int32_t v) {
  type = v;
  if (_resource == nullptr) return;
  _resource->type = _resource->enabled ? v : 2;
  _resource->activate();
}

void ShadowsInfo::setShadowColor(const Color& c) {
  shadowColor = c;
  if (_resource != nullptr) _resource->setShadowColor(c);
}

void ShadowsInfo::setPlaneDirection(const Vec3& v) {
  planeDirection = v;
  if (_resource != nullptr) _resource->normal = v;
}

void ShadowsInfo::setPlaneHeight(float v) {
  planeHeight = v;
  if (_resource != nullptr) _resource->distance = v;
}

void ShadowsInfo::setPlaneBias(float v) {
  planeBias = v;
  if (_resource != nullptr) _resource->planeBias = v;
}

void ShadowsInfo::setMaxReceived(uint32_t v) {
  maxReceived = v;
  if (_resource != nullptr) _resource->maxReceived = v;
}

void ShadowsInfo::setShadowMapSize(float s) {
  shadowMapSize = Vec2(s, s);
  if (_resource != nullptr) _resource->setShadowMapSize(s);
}

// The plane's normal is the node's rotated up axis, and its height is the node's position
// projected onto that normal. An unrotated node at (3, 2, 5) gives normal (0, 1, 0) and height 2.
void ShadowsInfo::setPlaneFromNode(Node* node) {
  if (node == nullptr) return;
  Vec3 dir(0.F, 1.F, 0.F);
  dir.transformQuat(node->getWorldRotation());
  planeDirection = dir;
  planeHeight = dir.dot(node->getWorldPosition());
}

// ---- Post settings --------------------------------------------------------------------------------------

void PostSettings::initialize(const PostSettingsInfo& info) {
  activated = false;
  toneMappingType = info.toneMappingType;
}

// The macro is written before the root is notified, so a rebuild picks up the new tone mapping.
// The notification is sent even if the value did not change.
void PostSettings::activate() {
  activated = true;
  if (render::PipelineRuntime* rt = runtime()) rt->setMacroInt("QN_TONE_MAPPING_TYPE", toneMappingType);
  notifyRoot();
}

void PostSettings::setToneMappingType(int32_t type) {
  toneMappingType = type;
  if (render::PipelineRuntime* rt = runtime()) rt->setMacroInt("QN_TONE_MAPPING_TYPE", type);
  // Before activation the change stays silent, because activate sends its own notification.
  if (activated) notifyRoot();
}

void PostSettingsInfo::activate(PostSettings* resource) {
  _resource = resource;
  if (resource == nullptr) return;
  // Assigned directly rather than through the setter, so a resource that is already active gets
  // one notification instead of two.
  resource->toneMappingType = toneMappingType;
  resource->activate();
}

void PostSettingsInfo::setToneMappingType(int32_t type) {
  toneMappingType = type;
  if (_resource != nullptr) _resource->setToneMappingType(type);
}

}  // namespace scene
}  // namespace qn
