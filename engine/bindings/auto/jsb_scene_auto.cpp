// The scene module: its registration, the layer masks, node user data, scenes and scene globals.
// The other classes are in the module's other sources (jsb_scene_auto_*.cpp: nodes, the root, views,
// models, passes, lights, level of detail, the octree, environment settings and the program library).
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Layers.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "gi/light-probe/LightProbe.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Octree.h"
#include "scene/PostSettings.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"

QN_KIT_CLASS_GLOBALS(qn, Layers)
QN_KIT_CLASS_GLOBALS(qn, Node_UserData)
QN_KIT_CLASS_GLOBALS(qn, Scene)
QN_KIT_CLASS_GLOBALS(qn, SceneGlobals)

namespace {
using qn::kit::Present;

uint32_t maskOf(const std::vector<uint32_t>& layers) {
  uint32_t mask = 0;
  for (uint32_t layer : layers) mask |= layer;
  return mask;
}
}  // namespace

bool js_register_qn_Layers(se::Object* ns) {
  // Masks are computed here; the engine keeps only the layer bits.
  QN_KIT_BEGIN(qn, Layers, qn::Layers, "Layers", nullptr);
  QN_SCENE_NO_FINALIZER();
  QN_KIT_STATIC_FN(qn, Layers, makeMaskInclude, +[](const std::vector<uint32_t>& layers) { return maskOf(layers); });
  QN_KIT_STATIC_FN(qn, Layers, makeMaskExclude, +[](const std::vector<uint32_t>& layers) { return ~maskOf(layers); });
  QN_KIT_END(qn, Layers);
}

bool js_register_qn_Node_UserData(se::Object* ns) {
  // Created inside the "Node" constructor function; objects come only from native code.
  QN_KIT_BEGIN_NESTED(qn, Node_UserData, qn::Node::UserData, "Node", "UserData", nullptr);
  QN_KIT_END(qn, Node_UserData);
}

namespace {
qn::Scene* makeScene() { return new (std::nothrow) qn::Scene(); }
qn::Scene* makeNamedScene(std::string name) { return new (std::nothrow) qn::Scene(name); }
bool autoRelease(qn::Scene& s) { return s.isAutoReleaseAssets(); }
void setAutoRelease(qn::Scene& s, bool v) { s.setAutoReleaseAssets(v); }
void activateDefault(qn::Scene& s) { s._activate(true); }
void activateWith(qn::Scene& s, bool active) { s._activate(active); }
void setGlobals(qn::Scene& s, qn::SceneGlobals* globals) { s.setSceneGlobals(globals); }
// The engine pushes the scene's data to the pipeline: a scene must be given.
void activateGlobals(qn::SceneGlobals& g, Present<qn::Scene*> scene) { g.activate(scene.value); }
}  // namespace

bool js_register_qn_Scene(se::Object* ns) {
  QN_KIT_BEGIN(qn, Scene, qn::Scene, "Scene", js_qn_Node_proto);
  QN_KIT_BASE(qn::Node);
  QN_KIT_CTOR_SIG(qn, Scene, 0, &makeNamedScene);
  QN_KIT_CTOR_SIG(qn, Scene, 1, &makeScene);
  QN_KIT_CTOR_FAMILY(qn, Scene, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_PROP(qn, Scene, autoReleaseAssets, &autoRelease, &setAutoRelease);
  QN_KIT_METHOD(qn, Scene, getRenderScene);
  QN_KIT_METHOD(qn, Scene, getSceneGlobals);
  QN_KIT_METHOD_FN(qn, Scene, setSceneGlobals, &setGlobals);
  QN_KIT_METHOD(qn, Scene, _load);
  QN_KIT_SIG(qn, Scene, _activate, 0, &activateDefault);
  QN_KIT_SIG(qn, Scene, _activate, 1, &activateWith);
  QN_KIT_METHOD_FAMILY(qn, Scene, _activate, kit_sig__activate_0, kit_sig__activate_1);
  QN_KIT_METHOD(qn, Scene, onBatchCreated);
  QN_KIT_END(qn, Scene);
}

bool js_register_qn_SceneGlobals(se::Object* ns) {
  using G = qn::SceneGlobals;
  QN_KIT_BEGIN(qn, SceneGlobals, qn::SceneGlobals, "SceneGlobals", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, SceneGlobals);
  QN_KIT_PROP(qn, SceneGlobals, bakedWithStationaryMainLight, &G::getBakedWithStationaryMainLight,
              &G::setBakedWithStationaryMainLight);
  QN_KIT_PROP(qn, SceneGlobals, bakedWithHighpLightmap, &G::getBakedWithHighpLightmap, &G::setBakedWithHighpLightmap);
  QN_KIT_METHOD_FN(qn, SceneGlobals, activate, &activateGlobals);
  QN_KIT_METHOD(qn, SceneGlobals, getAmbientInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getShadowsInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getSkyboxInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getFogInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getOctreeInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getLightProbeInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getSkinInfo);
  QN_KIT_METHOD(qn, SceneGlobals, getPostSettingsInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setAmbientInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setShadowsInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setSkyboxInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setFogInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setOctreeInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setLightProbeInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setSkinInfo);
  QN_KIT_METHOD(qn, SceneGlobals, setPostSettingsInfo);
  QN_KIT_END(qn, SceneGlobals);
}

bool register_all_scene(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  // Parents before subclasses, Node before its nested UserData (the nested class is found through it).
#define QN_SCENE_AUTO_REGISTER(P, N) js_register_##P##_##N(ns);
  QN_SCENE_AUTO_CLASSES(QN_SCENE_AUTO_REGISTER)
#undef QN_SCENE_AUTO_REGISTER
  return true;
}
