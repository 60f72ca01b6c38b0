// The scene module's shadow and skybox settings (the light kinds are in jsb_scene_auto_lights.cpp, level of
// detail and reflection probes in jsb_scene_auto_lod.cpp; fog, skin, post settings and ambient light are in jsb_scene_auto_env.cpp, passes are in jsb_scene_auto_pass.cpp, macro patches and the light base are in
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

QN_KIT_CLASS_GLOBALS(qn_scene, ShadowsInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Shadows)
QN_KIT_CLASS_GLOBALS(qn_scene, SkyboxInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Skybox)

// A class of the module without a bound parent: its registration, with members added by later lines.
#define QN_SCENE_CLASS(N, T)                                   \
  bool js_register_qn_scene_##N(se::Object* ns) {             \
    QN_KIT_BEGIN(qn_scene, N, qn::scene::T, #N, nullptr);     \
    QN_KIT_END(qn_scene, N);                                  \
  }

QN_SCENE_CLASS(ShadowsInfo, ShadowsInfo)
QN_SCENE_CLASS(Shadows, Shadows)
QN_SCENE_CLASS(SkyboxInfo, SkyboxInfo)
QN_SCENE_CLASS(Skybox, Skybox)
