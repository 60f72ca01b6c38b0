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
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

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

struct LightsProp {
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

constexpr LightsProp kSphereBox{"js_qn_scene_SphereLight_aabb_get", "js_qn_scene_SphereLight_aabb_set"};
constexpr LightsProp kPointBox{"js_qn_scene_PointLight_aabb_get", "js_qn_scene_PointLight_aabb_set"};
}  // namespace

#define QN_SCENE_OWN_BOX(L, NAMES) \
  kitClass.property("aabb", &qn::kit::getterEntry<NAMES, &ownBoxGet<L>>, nullptr, NAMES.getName)

bool js_register_qn_scene_DirectionalLight(se::Object* ns) {
  using L = DirectionalLight;
  QN_KIT_BEGIN(qn_scene, DirectionalLight, qn::scene::DirectionalLight, "DirectionalLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(direction, &L::getDirection, &L::setDirection);
  QN_KIT_PROP(illuminance, &L::getIlluminance, &L::setIlluminance);
  QN_KIT_PROP(illuminanceHDR, &L::getIlluminanceHDR, &L::setIlluminanceHDR);
  QN_KIT_PROP(illuminanceLDR, &L::getIlluminanceLDR, &L::setIlluminanceLDR);
  QN_KIT_PROP(shadowEnabled, &L::isShadowEnabled, &setShadowEnabled);
  QN_KIT_PROP(shadowPcf, &L::getShadowPcf, &L::setShadowPcf);
  QN_KIT_PROP(shadowBias, &L::getShadowBias, &L::setShadowBias);
  QN_KIT_PROP(shadowNormalBias, &L::getShadowNormalBias, &L::setShadowNormalBias);
  QN_KIT_PROP(shadowSaturation, &L::getShadowSaturation, &L::setShadowSaturation);
  QN_KIT_PROP(shadowDistance, &L::getShadowDistance, &L::setShadowDistance);
  QN_KIT_PROP(shadowInvisibleOcclusionRange, &L::getShadowInvisibleOcclusionRange,
              &L::setShadowInvisibleOcclusionRange);
  QN_KIT_PROP(shadowFixedArea, &L::isShadowFixedArea, &setShadowFixedArea);
  QN_KIT_PROP(shadowNear, &L::getShadowNear, &L::setShadowNear);
  QN_KIT_PROP(shadowFar, &L::getShadowFar, &L::setShadowFar);
  QN_KIT_PROP(shadowOrthoSize, &L::getShadowOrthoSize, &L::setShadowOrthoSize);
  QN_KIT_PROP(csmLevel, &L::getCSMLevel, &L::setCSMLevel);
  QN_KIT_PROP(csmNeedUpdate, &L::isCSMNeedUpdate, &L::setCSMNeedUpdate);
  QN_KIT_PROP(csmLayerLambda, &L::getCSMLayerLambda, &L::setCSMLayerLambda);
  QN_KIT_PROP(csmOptimizationMode, &L::getCSMOptimizationMode,
              &L::setCSMOptimizationMode);
  QN_KIT_PROP(csmLayersTransition, &L::getCSMLayersTransition, &setCsmLayersTransition);
  QN_KIT_PROP(csmTransitionRange, &L::getCSMTransitionRange, &L::setCSMTransitionRange);
  QN_KIT_METHOD(activate);
  QN_KIT_END();
}

bool js_register_qn_scene_SpotLight(se::Object* ns) {
  using L = SpotLight;
  QN_KIT_BEGIN(qn_scene, SpotLight, qn::scene::SpotLight, "SpotLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP_RO(position, &L::getPosition);
  QN_KIT_PROP(range, &L::getRange, &L::setRange);
  QN_KIT_PROP(luminance, &L::getLuminance, &L::setLuminance);
  QN_KIT_PROP(luminanceHDR, &L::getLuminanceHDR, &L::setLuminanceHDR);
  QN_KIT_PROP(luminanceLDR, &L::getLuminanceLDR, &L::setLuminanceLDR);
  QN_KIT_PROP_RO(direction, &L::getDirection);
  // Stored as the full angle and as the cosine of its half; reading gives the cosine.
  QN_KIT_PROP(spotAngle, &L::getSpotAngle, &L::setSpotAngle);
  QN_KIT_PROP_RO(angle, &L::getAngle);
  QN_KIT_PROP_RO(aabb, &spotBox);
  QN_KIT_PROP(frustum, &spotFrustum, &setSpotFrustum);
  QN_KIT_PROP(shadowEnabled, &L::isShadowEnabled, &L::setShadowEnabled);
  QN_KIT_PROP(shadowPcf, &L::getShadowPcf, &L::setShadowPcf);
  QN_KIT_PROP(shadowBias, &L::getShadowBias, &L::setShadowBias);
  QN_KIT_PROP(shadowNormalBias, &L::getShadowNormalBias, &L::setShadowNormalBias);
  QN_KIT_PROP(size, &L::getSize, &L::setSize);
  QN_KIT_PROP(angleAttenuationStrength, &L::getAngleAttenuationStrength,
              &L::setAngleAttenuationStrength);
  QN_KIT_END();
}

bool js_register_qn_scene_SphereLight(se::Object* ns) {
  using L = SphereLight;
  QN_KIT_BEGIN(qn_scene, SphereLight, qn::scene::SphereLight, "SphereLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(position, &L::getPosition, &L::setPosition);
  QN_KIT_PROP(size, &L::getSize, &L::setSize);
  QN_KIT_PROP(range, &L::getRange, &L::setRange);
  QN_KIT_PROP(luminance, &L::getLuminance, &L::setLuminance);
  QN_KIT_PROP(luminanceHDR, &L::getLuminanceHDR, &L::setLuminanceHDR);
  QN_KIT_PROP(luminanceLDR, &L::getLuminanceLDR, &L::setLuminanceLDR);
  QN_SCENE_OWN_BOX(SphereLight, kSphereBox);
  QN_KIT_END();
}

bool js_register_qn_scene_PointLight(se::Object* ns) {
  using L = PointLight;
  QN_KIT_BEGIN(qn_scene, PointLight, qn::scene::PointLight, "PointLight", js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(position, &L::getPosition, &L::setPosition);
  QN_KIT_PROP(range, &L::getRange, &L::setRange);
  QN_KIT_PROP(luminance, &L::getLuminance, &L::setLuminance);
  QN_KIT_PROP(luminanceHDR, &L::getLuminanceHDR, &L::setLuminanceHDR);
  QN_KIT_PROP(luminanceLDR, &L::getLuminanceLDR, &L::setLuminanceLDR);
  QN_SCENE_OWN_BOX(PointLight, kPointBox);
  QN_KIT_END();
}

bool js_register_qn_scene_RangedDirectionalLight(se::Object* ns) {
  using L = RangedDirectionalLight;
  QN_KIT_BEGIN(qn_scene, RangedDirectionalLight, qn::scene::RangedDirectionalLight, "RangedDirectionalLight",
               js_qn_scene_Light_proto);
  QN_KIT_BASE(qn::scene::Light);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(illuminance, &L::getIlluminance, &L::setIlluminance);
  QN_KIT_PROP(illuminanceHDR, &L::getIlluminanceHDR, &L::setIlluminanceHDR);
  QN_KIT_PROP(illuminanceLDR, &L::getIlluminanceLDR, &L::setIlluminanceLDR);
  QN_KIT_METHOD(getDirection);
  QN_KIT_METHOD(getPosition);
  QN_KIT_METHOD(getScale);
  QN_KIT_METHOD(getRight);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
