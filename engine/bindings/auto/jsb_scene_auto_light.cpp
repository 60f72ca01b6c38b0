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
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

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
  QN_KIT_CTOR_SIG(0, &makePatch);
  QN_KIT_CTOR_SIG(1, &makeNamedPatch);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(value);
  QN_KIT_STATIC_FN(compare, &comparePatches);
  QN_KIT_END();
}

bool js_register_qn_scene_Light(se::Object* ns) {
  using L = Light;
  QN_KIT_BEGIN(qn_scene, Light, qn::scene::Light, "Light", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(baked, &L::isBaked, &L::setBaked);
  QN_KIT_PROP(color, &L::getColor, &L::setColor);
  QN_KIT_PROP(useColorTemperature, &L::isUseColorTemperature, &L::setUseColorTemperature);
  // The engine's setter keeps the RGB colour of the temperature with it.
  QN_KIT_PROP(colorTemperature, &L::getColorTemperature, &L::setColorTemperature);
  QN_KIT_PROP(node, &L::getNode, &L::setNode);
  QN_KIT_PROP(type, &typeOf, &setType);
  QN_KIT_PROP(name, &L::getName, &L::setName);
  QN_KIT_PROP_RO(scene, &L::getScene);
  QN_KIT_PROP(visibility, &L::getVisibility, &L::setVisibility);
  QN_KIT_PROP(colorTemperatureRGB, &L::getColorTemperatureRGB, &L::setColorTemperatureRGB);
  QN_KIT_METHOD(attachToScene);
  QN_KIT_METHOD(detachFromScene);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(update);
  QN_KIT_STATIC(nt2lm);
  QN_KIT_STATIC(colorTemperatureToRGB);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
