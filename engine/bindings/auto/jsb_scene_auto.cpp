// The scene module's least form: the render window class that render textures hand out (the scene module
// completes it and adds its other classes here).
#include "bindings/kit/Kit.h"
#include "scene/RenderWindow.h"

namespace {
constexpr qn::kit::Module kSceneModule{"bindings/auto/jsb_scene_auto", qn::kit::EnumArg::Uint32, true, false};
}  // namespace
#define QN_KIT_MODULE kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, RenderWindow)

bool js_register_qn_scene_RenderWindow(se::Object* ns) {
  // No constructor: windows are made by the root object and reach script through their owners.
  QN_KIT_BEGIN(qn_scene, RenderWindow, qn::scene::RenderWindow, "RenderWindow", nullptr);
  QN_KIT_METHOD(qn_scene, RenderWindow, getWidth);
  QN_KIT_METHOD(qn_scene, RenderWindow, getHeight);
  QN_KIT_END(qn_scene, RenderWindow);
}

bool register_all_scene(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  js_register_qn_scene_RenderWindow(ns);
  return true;
}
