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
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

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
  QN_KIT_STATIC_FN(makeMaskInclude, +[](const std::vector<uint32_t>& layers) { return maskOf(layers); });
  QN_KIT_STATIC_FN(makeMaskExclude, +[](const std::vector<uint32_t>& layers) { return ~maskOf(layers); });
  QN_KIT_END();
}

bool js_register_qn_Node_UserData(se::Object* ns) {
  // Created inside the "Node" constructor function; objects come only from native code.
  QN_KIT_BEGIN_NESTED(qn, Node_UserData, qn::Node::UserData, "Node", "UserData", nullptr);
  QN_KIT_END();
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
  QN_KIT_CTOR_SIG(0, &makeNamedScene);
  QN_KIT_CTOR_SIG(1, &makeScene);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_PROP(autoReleaseAssets, &autoRelease, &setAutoRelease);
  QN_KIT_METHOD(getRenderScene);
  QN_KIT_METHOD(getSceneGlobals);
  QN_KIT_METHOD_FN(setSceneGlobals, &setGlobals);
  QN_KIT_METHOD(_load);
  QN_KIT_SIG(_activate, 0, &activateDefault);
  QN_KIT_SIG(_activate, 1, &activateWith);
  QN_KIT_METHOD_FAMILY(_activate, kit_sig__activate_0, kit_sig__activate_1);
  QN_KIT_METHOD(onBatchCreated);
  QN_KIT_END();
}

bool js_register_qn_SceneGlobals(se::Object* ns) {
  using G = qn::SceneGlobals;
  QN_KIT_BEGIN(qn, SceneGlobals, qn::SceneGlobals, "SceneGlobals", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(bakedWithStationaryMainLight, &G::getBakedWithStationaryMainLight,
              &G::setBakedWithStationaryMainLight);
  QN_KIT_PROP(bakedWithHighpLightmap, &G::getBakedWithHighpLightmap, &G::setBakedWithHighpLightmap);
  QN_KIT_METHOD_FN(activate, &activateGlobals);
  QN_KIT_METHOD(getAmbientInfo);
  QN_KIT_METHOD(getShadowsInfo);
  QN_KIT_METHOD(getSkyboxInfo);
  QN_KIT_METHOD(getFogInfo);
  QN_KIT_METHOD(getOctreeInfo);
  QN_KIT_METHOD(getLightProbeInfo);
  QN_KIT_METHOD(getSkinInfo);
  QN_KIT_METHOD(getPostSettingsInfo);
  QN_KIT_METHOD(setAmbientInfo);
  QN_KIT_METHOD(setShadowsInfo);
  QN_KIT_METHOD(setSkyboxInfo);
  QN_KIT_METHOD(setFogInfo);
  QN_KIT_METHOD(setOctreeInfo);
  QN_KIT_METHOD(setLightProbeInfo);
  QN_KIT_METHOD(setSkinInfo);
  QN_KIT_METHOD(setPostSettingsInfo);
  QN_KIT_END();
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

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
