// The scene module's macro patches and the light base. A patch is a shader-macro override (name and
// value) that models, sub-models, passes and shadows hand to the shader-variant machinery; "Light" is the
// parent of the five light kinds, whose initialize and update run through the native object's table.
#include <string>

#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Node.h"
#include "math/Vec3.h"
#include "scene/Light.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"

QN_KIT_CLASS_GLOBALS(qn_scene, IMacroPatch)
QN_KIT_CLASS_GLOBALS(qn_scene, Light)

namespace {
using qn::scene::IMacroPatch;
using qn::scene::Light;

IMacroPatch* makePatch() { return new (std::nothrow) IMacroPatch(); }
IMacroPatch* makeNamedPatch(std::string name, qn::MacroValue value) {
  auto* patch = new (std::nothrow) IMacroPatch();
  if (patch != nullptr) {
    patch->name = std::move(name);
    patch->value = std::move(value);
  }
  return patch;
}
bool comparePatches(const IMacroPatch& lhs, const IMacroPatch& rhs) { return IMacroPatch::compare(lhs, rhs); }

// The light's own fields: the binding stores them as the engine's setters would.
int32_t typeOf(Light& l) { return static_cast<int32_t>(l.getType()); }
void setType(Light& l, int32_t t) { l.setType(static_cast<qn::scene::LightType>(t)); }
}  // namespace

bool js_register_qn_scene_IMacroPatch(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, IMacroPatch, IMacroPatch, "IMacroPatch", nullptr);
  QN_KIT_CTOR_SIG(qn_scene, IMacroPatch, 0, &makePatch);
  QN_KIT_CTOR_SIG(qn_scene, IMacroPatch, 1, &makeNamedPatch);
  QN_KIT_CTOR_FAMILY(qn_scene, IMacroPatch, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(qn_scene, IMacroPatch, name);
  QN_KIT_FIELD(qn_scene, IMacroPatch, value);
  QN_KIT_STATIC_FN(qn_scene, IMacroPatch, compare, &comparePatches);
  QN_KIT_END(qn_scene, IMacroPatch);
}

bool js_register_qn_scene_Light(se::Object* ns) {
  using L = Light;
  QN_KIT_BEGIN(qn_scene, Light, qn::scene::Light, "Light", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, Light);
  QN_KIT_PROP(qn_scene, Light, baked, &L::isBaked, &L::setBaked);
  QN_KIT_PROP(qn_scene, Light, color, &L::getColor, &L::setColor);
  QN_KIT_PROP(qn_scene, Light, useColorTemperature, &L::isUseColorTemperature, &L::setUseColorTemperature);
  // The engine's setter keeps the RGB colour of the temperature with it.
  QN_KIT_PROP(qn_scene, Light, colorTemperature, &L::getColorTemperature, &L::setColorTemperature);
  QN_KIT_PROP(qn_scene, Light, node, &L::getNode, &L::setNode);
  QN_KIT_PROP(qn_scene, Light, type, &typeOf, &setType);
  QN_KIT_PROP(qn_scene, Light, name, &L::getName, &L::setName);
  QN_KIT_PROP_RO(qn_scene, Light, scene, &L::getScene);
  QN_KIT_PROP(qn_scene, Light, visibility, &L::getVisibility, &L::setVisibility);
  QN_KIT_PROP(qn_scene, Light, colorTemperatureRGB, &L::getColorTemperatureRGB, &L::setColorTemperatureRGB);
  QN_KIT_METHOD(qn_scene, Light, attachToScene);
  QN_KIT_METHOD(qn_scene, Light, detachFromScene);
  QN_KIT_METHOD(qn_scene, Light, destroy);
  QN_KIT_METHOD(qn_scene, Light, initialize);
  QN_KIT_METHOD(qn_scene, Light, update);
  QN_KIT_STATIC(qn_scene, Light, nt2lm);
  QN_KIT_STATIC(qn_scene, Light, colorTemperatureToRGB);
  QN_KIT_END(qn_scene, Light);
}
