#include "scene/Camera.h"

#include "core/scene-graph/Node.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace scene {

Camera::Camera(gfx::Device* device) : _device(device) {}

// The window holds a reference to each camera it lists, so a camera being deleted is listed nowhere.
Camera::~Camera() = default;

bool Camera::initialize(const ICameraInfo& info) {
  _node = info.node;
  _width = 1;
  _height = 1;
  _clearFlag = 0;
  _clearDepth = 1.F;
  _name = info.name;
  _projection = info.projection;
  _priority = info.priority;
  changeTargetWindow(info.window);
  return true;
}

void Camera::destroy() {
  _enabled = false;
  _scene = nullptr;
  if (_window != nullptr) {
    RenderWindow* w = _window;
    _window = nullptr;
    w->detachCamera(this);
  }
  _name.clear();
}

void Camera::onWindowDestroyed(RenderWindow* window) {
  if (_window == window) _window = nullptr;
}

void Camera::attachToScene(RenderScene* scene) {
  _enabled = true;
  _scene = scene;
}

void Camera::detachFromScene() {
  _enabled = false;
  _scene = nullptr;
}

void Camera::changeTargetWindow(RenderWindow* window) {
  if (_window != nullptr && _window != window) _window->detachCamera(this);
  _window = window;
  if (window == nullptr) return;
  window->attachCamera(this);
  resize(window->getWidth(), window->getHeight());
}

void Camera::setPriority(uint32_t p) {
  _priority = p;
  if (_window != nullptr) _window->sortCameras();
}

void Camera::update(bool /*forceUpdate*/) {
  if (_node != nullptr) _node->updateWorldTransform();
  ++_updateCount;
}

void Camera::resize(uint32_t width, uint32_t height) {
  if (_window == nullptr) return;
  _width = width;
  _height = height;
}

}  // namespace scene
}  // namespace qn
