// The scene root (qn::Scene, declared in core/scene-graph/Scene.h). It makes, activates and destroys its render
// scene and activates its globals, so its code is built with the render scene.
#include "core/scene-graph/Scene.h"

#include <algorithm>
#include <typeinfo>

#include "base/Log.h"
#include "core/RootServices.h"
#include "core/event/EventBus.h"
#include "core/scene-graph/SceneRootType.h"
#include "scene/RenderScene.h"

namespace qn {

Scene::Scene() : Scene(std::string()) {}

Scene::Scene(const std::string& name) : Node(name) {
  setSceneRootType(typeid(Scene));
  // Without root services the scene has no render scene, which is why later uses test _renderScene
  // for null.
  if (RootServices* root = RootServices::current()) {
    scene::IRenderSceneInfo info;
    _renderScene = root->createScene(info);
  }
  _globals = new SceneGlobals();
}

Scene::~Scene() {
  _globals = nullptr;
  _renderScene = nullptr;
}

// Listeners of SceneLoad run before _scene is set and before the walk has updated the nodes.
void Scene::_load() {
  events::SceneLoad::broadcast();
  _scene = this;
  walk([](Node* n) { n->updateScene(); });
}

// The flag is ignored: each call activates the globals first and then the render scene. Missing
// globals give a warning and do not stop the render scene.
void Scene::_activate(bool /*active*/) {
  if (!_globals) {
    QN_LOGW("Scene \"%s\" has no scene globals to activate", _name.c_str());
  } else {
    _globals->activate(this);
  }
  if (_renderScene) _renderScene->activate();
}

void Scene::onBatchCreated(bool dontChildPrefab) {
  if (_parent != nullptr) {
    const auto& siblings = _parent->getChildren();
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const IntrusivePtr<Node>& n) { return n.get() == this; });
    if (it != siblings.end()) _shared.siblingIndex = static_cast<int32_t>(it - siblings.begin());
  }
  const size_t n = _children.size();
  // The count is taken once, so children added by a callback are not visited, and the second test
  // stops the loop if the list shrinks. The local reference keeps the child alive through its own
  // callback.
  for (size_t i = 0; i < n && i < _children.size(); ++i) {
    IntrusivePtr<Node> child = _children[i];
    child->setSiblingIndex(static_cast<int32_t>(i));
    child->onBatchCreated(dontChildPrefab);
  }
}

bool Scene::_destroy() {
  const bool success = QNObject::_destroy();
  if (success) {
    setActive(false);
    // Deactivating a child can run code that changes _children, so the loop walks a copy that also
    // holds references.
    std::vector<IntrusivePtr<Node>> children = _children;
    for (auto& child : children) child->setActive(false);
  }
  // The render scene is released even when the base destroy reports failure.
  if (_renderScene) {
    if (RootServices* root = RootServices::current()) {
      root->destroyScene(_renderScene.get());
    } else {
      _renderScene->destroy();
    }
  }
  _shared.active = 0;
  _shared.activeInHierarchy = 0;
  return success;
}

}  // namespace qn

