// The scene module: its registration, the layer masks, nodes and their user data, scenes, scene globals
// and the root. The other classes are in jsb_scene_auto_render.cpp and jsb_scene_auto_program.cpp.
#include <cstdint>
#include <vector>

#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/Root.h"
#include "core/scene-graph/Layers.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"

QN_KIT_CLASS_GLOBALS(qn, Layers)
QN_KIT_CLASS_GLOBALS(qn, Node)
QN_KIT_CLASS_GLOBALS(qn, Node_UserData)
QN_KIT_CLASS_GLOBALS(qn, Scene)
QN_KIT_CLASS_GLOBALS(qn, SceneGlobals)
QN_KIT_CLASS_GLOBALS(qn, Root)

namespace {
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

bool js_register_qn_Node(se::Object* ns) {
  QN_KIT_BEGIN(qn, Node, qn::Node, "Node", js_qn_QNObject_proto);
  QN_KIT_BASE(qn::QNObject);
  QN_KIT_END(qn, Node);
}

bool js_register_qn_Node_UserData(se::Object* ns) {
  // Created inside the "Node" constructor function; objects come only from native code.
  QN_KIT_BEGIN_NESTED(qn, Node_UserData, qn::Node::UserData, "Node", "UserData", nullptr);
  QN_KIT_END(qn, Node_UserData);
}

bool js_register_qn_Scene(se::Object* ns) {
  QN_KIT_BEGIN(qn, Scene, qn::Scene, "Scene", js_qn_Node_proto);
  QN_KIT_BASE(qn::Node);
  QN_KIT_END(qn, Scene);
}

bool js_register_qn_SceneGlobals(se::Object* ns) {
  QN_KIT_BEGIN(qn, SceneGlobals, qn::SceneGlobals, "SceneGlobals", nullptr);
  QN_KIT_END(qn, SceneGlobals);
}

bool js_register_qn_Root(se::Object* ns) {
  QN_KIT_BEGIN(qn, Root, qn::Root, "Root", nullptr);
  QN_KIT_END(qn, Root);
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
