// The scene module's render-scene classes: level of detail, the environment settings, the light kinds,
// ambient light and reflection probes (fog, skin, post settings and ambient light are in jsb_scene_auto_env.cpp, passes are in jsb_scene_auto_pass.cpp, macro patches and the light base are in
// jsb_scene_auto_light.cpp, models and sub-models in jsb_scene_auto_model.cpp, render scenes, windows and
// cameras in jsb_scene_auto_view.cpp).
#include "bindings/auto/jsb_scene_auto_module.h"
#include "scene/Ambient.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/LODGroup.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/PointLight.h"
#include "scene/PostSettings.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RaycastResult.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"

QN_KIT_CLASS_GLOBALS(qn_scene, LODData)
QN_KIT_CLASS_GLOBALS(qn_scene, LODGroup)
QN_KIT_CLASS_GLOBALS(qn_scene, DirectionalLight)
QN_KIT_CLASS_GLOBALS(qn_scene, SpotLight)
QN_KIT_CLASS_GLOBALS(qn_scene, SphereLight)
QN_KIT_CLASS_GLOBALS(qn_scene, PointLight)
QN_KIT_CLASS_GLOBALS(qn_scene, RangedDirectionalLight)
QN_KIT_CLASS_GLOBALS(qn_scene, ReflectionProbe)

// A class of the module without a bound parent: its registration, with members added by later lines.
#define QN_SCENE_CLASS(N, T)                                   \
  bool js_register_qn_scene_##N(se::Object* ns) {             \
    QN_KIT_BEGIN(qn_scene, N, qn::scene::T, #N, nullptr);     \
    QN_KIT_END(qn_scene, N);                                  \
  }
// A light: "Light" is its parent.
#define QN_SCENE_LIGHT(N)                                                    \
  bool js_register_qn_scene_##N(se::Object* ns) {                           \
    QN_KIT_BEGIN(qn_scene, N, qn::scene::N, #N, js_qn_scene_Light_proto);   \
    QN_KIT_BASE(qn::scene::Light);                                          \
    QN_KIT_END(qn_scene, N);                                                \
  }

QN_SCENE_CLASS(LODData, LODData)
QN_SCENE_CLASS(LODGroup, LODGroup)
QN_SCENE_LIGHT(DirectionalLight)
QN_SCENE_LIGHT(SpotLight)
QN_SCENE_LIGHT(SphereLight)
QN_SCENE_LIGHT(PointLight)
QN_SCENE_LIGHT(RangedDirectionalLight)
QN_SCENE_CLASS(ReflectionProbe, ReflectionProbe)
