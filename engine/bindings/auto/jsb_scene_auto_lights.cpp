// The scene module's five light kinds under "Light": directional, spot, sphere, point and ranged
// directional lights. Photometry without HDR or LDR in its name follows the pipeline's HDR flag at each
// call; vectors read as live views of the light's own fields (each view keeps the light's script object
// alive, so it never reads a destroyed light). The spot light's box and frustum are objects of their own
// that the light references: script gets them with one more reference. The sphere and point lights' box is
// part of the light: script gets a view of it, never a reference on it (a reference would delete storage
// the light owns when it is released).
#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_scene_auto_module.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "math/Vec3.h"
#include "scene/DirectionalLight.h"
#include "scene/Light.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

QN_KIT_CLASS_GLOBALS(qn_scene, DirectionalLight)
QN_KIT_CLASS_GLOBALS(qn_scene, SpotLight)
QN_KIT_CLASS_GLOBALS(qn_scene, SphereLight)
QN_KIT_CLASS_GLOBALS(qn_scene, PointLight)
QN_KIT_CLASS_GLOBALS(qn_scene, RangedDirectionalLight)

namespace {
using qn::scene::DirectionalLight;
using qn::scene::PointLight;
using qn::scene::RangedDirectionalLight;
using qn::scene::SphereLight;
using qn::scene::SpotLight;

struct RawProp {
  const char* getName;
  const char* setName;
};

// The directional light's shadow switches re-apply the shadow macros; the other shadow fields store only.
void setShadowEnabled(DirectionalLight& l, bool v) {
  l.setShadowEnabled(v);
  l.activate();
}
void setShadowFixedArea(DirectionalLight& l, bool v) {
  l.setShadowFixedArea(v);
  l.activate();
}
void setCsmLayersTransition(DirectionalLight& l, bool v) {
  l.setCSMLayersTransition(v);
  l.activate();
}

const qn::geometry::AABB* spotBox(SpotLight& l) { return &l.getAABB(); }
const qn::geometry::Frustum* spotFrustum(SpotLight& l) { return &l.getFrustum(); }
// Copies into the light's own frustum, so script objects already handed out for it see the new values.
void setSpotFrustum(SpotLight& l, const qn::geometry::Frustum& f) { l.setFrustum(f); }

// The box inside a sphere or point light: a view that keeps the light's script object alive.
template <typename L>
bool ownBoxGet(se::State& s) {
  auto* light = static_cast<L*>(s.nativeThisObject());
  if (light == nullptr) return true;
  return qn::kit::returnFieldView(s, const_cast<qn::geometry::AABB*>(&light->getAABB()), s.thisObject());
}

constexpr RawProp kSphereBox{"js_qn_scene_SphereLight_aabb_get", "js_qn_scene_SphereLight_aabb_set"};
constexpr RawProp kPointBox{"js_qn_scene_PointLight_aabb_get", "js_qn_scene_PointLight_aabb_set"};
}  // namespace

#define QN_SCENE_OWN_BOX(L, NAMES) \
  kitClass.property("aabb", &qn::kit::getterEntry<NAMES, &ownBoxGet<L>>, nullptr, NAMES.getName)

bool js_register_qn_scene_DirectionalLight(se::Object* ns) {
  using L = DirectionalLight;
  QN_KIT_BEGIN(qn_scene, DirectionalLight, qn::scene::DirectionalLight, "DirectionalLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT(qn_scene, DirectionalLight);
  QN_KIT_PROP(qn_scene, DirectionalLight, direction, &L::getDirection, &L::setDirection);
  QN_KIT_PROP(qn_scene, DirectionalLight, illuminance, &L::getIlluminance, &L::setIlluminance);
  QN_KIT_PROP(qn_scene, DirectionalLight, illuminanceHDR, &L::getIlluminanceHDR, &L::setIlluminanceHDR);
  QN_KIT_PROP(qn_scene, DirectionalLight, illuminanceLDR, &L::getIlluminanceLDR, &L::setIlluminanceLDR);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowEnabled, &L::isShadowEnabled, &setShadowEnabled);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowPcf, &L::getShadowPcf, &L::setShadowPcf);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowBias, &L::getShadowBias, &L::setShadowBias);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowNormalBias, &L::getShadowNormalBias, &L::setShadowNormalBias);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowSaturation, &L::getShadowSaturation, &L::setShadowSaturation);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowDistance, &L::getShadowDistance, &L::setShadowDistance);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowInvisibleOcclusionRange, &L::getShadowInvisibleOcclusionRange,
              &L::setShadowInvisibleOcclusionRange);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowFixedArea, &L::isShadowFixedArea, &setShadowFixedArea);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowNear, &L::getShadowNear, &L::setShadowNear);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowFar, &L::getShadowFar, &L::setShadowFar);
  QN_KIT_PROP(qn_scene, DirectionalLight, shadowOrthoSize, &L::getShadowOrthoSize, &L::setShadowOrthoSize);
  QN_KIT_PROP(qn_scene, DirectionalLight, csmLevel, &L::getCSMLevel, &L::setCSMLevel);
  QN_KIT_PROP(qn_scene, DirectionalLight, csmNeedUpdate, &L::isCSMNeedUpdate, &L::setCSMNeedUpdate);
  QN_KIT_PROP(qn_scene, DirectionalLight, csmLayerLambda, &L::getCSMLayerLambda, &L::setCSMLayerLambda);
  QN_KIT_PROP(qn_scene, DirectionalLight, csmOptimizationMode, &L::getCSMOptimizationMode,
              &L::setCSMOptimizationMode);
  QN_KIT_PROP(qn_scene, DirectionalLight, csmLayersTransition, &L::getCSMLayersTransition, &setCsmLayersTransition);
  QN_KIT_PROP(qn_scene, DirectionalLight, csmTransitionRange, &L::getCSMTransitionRange, &L::setCSMTransitionRange);
  QN_KIT_METHOD(qn_scene, DirectionalLight, activate);
  QN_KIT_END(qn_scene, DirectionalLight);
}

bool js_register_qn_scene_SpotLight(se::Object* ns) {
  using L = SpotLight;
  QN_KIT_BEGIN(qn_scene, SpotLight, qn::scene::SpotLight, "SpotLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT(qn_scene, SpotLight);
  QN_KIT_PROP_RO(qn_scene, SpotLight, position, &L::getPosition);
  QN_KIT_PROP(qn_scene, SpotLight, range, &L::getRange, &L::setRange);
  QN_KIT_PROP(qn_scene, SpotLight, luminance, &L::getLuminance, &L::setLuminance);
  QN_KIT_PROP(qn_scene, SpotLight, luminanceHDR, &L::getLuminanceHDR, &L::setLuminanceHDR);
  QN_KIT_PROP(qn_scene, SpotLight, luminanceLDR, &L::getLuminanceLDR, &L::setLuminanceLDR);
  QN_KIT_PROP_RO(qn_scene, SpotLight, direction, &L::getDirection);
  // Stored as the full angle and as the cosine of its half; reading gives the cosine.
  QN_KIT_PROP(qn_scene, SpotLight, spotAngle, &L::getSpotAngle, &L::setSpotAngle);
  QN_KIT_PROP_RO(qn_scene, SpotLight, angle, &L::getAngle);
  QN_KIT_PROP_RO(qn_scene, SpotLight, aabb, &spotBox);
  QN_KIT_PROP(qn_scene, SpotLight, frustum, &spotFrustum, &setSpotFrustum);
  QN_KIT_PROP(qn_scene, SpotLight, shadowEnabled, &L::isShadowEnabled, &L::setShadowEnabled);
  QN_KIT_PROP(qn_scene, SpotLight, shadowPcf, &L::getShadowPcf, &L::setShadowPcf);
  QN_KIT_PROP(qn_scene, SpotLight, shadowBias, &L::getShadowBias, &L::setShadowBias);
  QN_KIT_PROP(qn_scene, SpotLight, shadowNormalBias, &L::getShadowNormalBias, &L::setShadowNormalBias);
  QN_KIT_PROP(qn_scene, SpotLight, size, &L::getSize, &L::setSize);
  QN_KIT_PROP(qn_scene, SpotLight, angleAttenuationStrength, &L::getAngleAttenuationStrength,
              &L::setAngleAttenuationStrength);
  QN_KIT_END(qn_scene, SpotLight);
}

bool js_register_qn_scene_SphereLight(se::Object* ns) {
  using L = SphereLight;
  QN_KIT_BEGIN(qn_scene, SphereLight, qn::scene::SphereLight, "SphereLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT(qn_scene, SphereLight);
  QN_KIT_PROP(qn_scene, SphereLight, position, &L::getPosition, &L::setPosition);
  QN_KIT_PROP(qn_scene, SphereLight, size, &L::getSize, &L::setSize);
  QN_KIT_PROP(qn_scene, SphereLight, range, &L::getRange, &L::setRange);
  QN_KIT_PROP(qn_scene, SphereLight, luminance, &L::getLuminance, &L::setLuminance);
  QN_KIT_PROP(qn_scene, SphereLight, luminanceHDR, &L::getLuminanceHDR, &L::setLuminanceHDR);
  QN_KIT_PROP(qn_scene, SphereLight, luminanceLDR, &L::getLuminanceLDR, &L::setLuminanceLDR);
  QN_SCENE_OWN_BOX(SphereLight, kSphereBox);
  QN_KIT_END(qn_scene, SphereLight);
}

bool js_register_qn_scene_PointLight(se::Object* ns) {
  using L = PointLight;
  QN_KIT_BEGIN(qn_scene, PointLight, qn::scene::PointLight, "PointLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT(qn_scene, PointLight);
  QN_KIT_PROP(qn_scene, PointLight, position, &L::getPosition, &L::setPosition);
  QN_KIT_PROP(qn_scene, PointLight, range, &L::getRange, &L::setRange);
  QN_KIT_PROP(qn_scene, PointLight, luminance, &L::getLuminance, &L::setLuminance);
  QN_KIT_PROP(qn_scene, PointLight, luminanceHDR, &L::getLuminanceHDR, &L::setLuminanceHDR);
  QN_KIT_PROP(qn_scene, PointLight, luminanceLDR, &L::getLuminanceLDR, &L::setLuminanceLDR);
  QN_SCENE_OWN_BOX(PointLight, kPointBox);
  QN_KIT_END(qn_scene, PointLight);
}

bool js_register_qn_scene_RangedDirectionalLight(se::Object* ns) {
  using L = RangedDirectionalLight;
  QN_KIT_BEGIN(qn_scene, RangedDirectionalLight, qn::scene::RangedDirectionalLight, "RangedDirectionalLight",
               js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT(qn_scene, RangedDirectionalLight);
  QN_KIT_PROP(qn_scene, RangedDirectionalLight, illuminance, &L::getIlluminance, &L::setIlluminance);
  QN_KIT_PROP(qn_scene, RangedDirectionalLight, illuminanceHDR, &L::getIlluminanceHDR, &L::setIlluminanceHDR);
  QN_KIT_PROP(qn_scene, RangedDirectionalLight, illuminanceLDR, &L::getIlluminanceLDR, &L::setIlluminanceLDR);
  QN_KIT_METHOD(qn_scene, RangedDirectionalLight, getDirection);
  QN_KIT_METHOD(qn_scene, RangedDirectionalLight, getPosition);
  QN_KIT_METHOD(qn_scene, RangedDirectionalLight, getScale);
  QN_KIT_METHOD(qn_scene, RangedDirectionalLight, getRight);
  QN_KIT_END(qn_scene, RangedDirectionalLight);
}
