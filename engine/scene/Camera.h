#pragma once
// qn::scene::Camera: a view of a render scene drawn into a render window. For now the part the root and
// the pipelines need: a priority that orders rendering, an enabled flag, the target window with its size,
// and the clear values; projection, frustum and visibility come with the camera's own work.
#include <cstdint>
#include <string>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Node;

namespace gfx {
class Device;
}

namespace scene {

class RenderScene;
class RenderWindow;

enum class CameraProjection : uint32_t { ORTHO = 0, PERSPECTIVE = 1 };

struct ICameraInfo {
  std::string name;
  Node* node{nullptr};
  CameraProjection projection{CameraProjection::PERSPECTIVE};
  RenderWindow* window{nullptr};
  uint32_t priority{0};
};

class Camera : public RefCounted {
 public:
  explicit Camera(gfx::Device* device);
  ~Camera() override;

  bool initialize(const ICameraInfo& info);
  void destroy();
  // Attaches to the window given in the info (if any); the window keeps the camera in priority order.
  void attachToScene(RenderScene* scene);
  void detachFromScene();
  void changeTargetWindow(RenderWindow* window);
  // The window let go of its cameras for good (destroyed): the camera forgets it.
  void onWindowDestroyed(RenderWindow* window);
  // Per-frame refresh before rendering; also the point where the window size is picked up.
  void update(bool forceUpdate = false);
  void resize(uint32_t width, uint32_t height);

  const std::string& getName() const { return _name; }
  gfx::Device* getDevice() const { return _device; }
  Node* getNode() const { return _node; }
  void setNode(Node* node) { _node = node; }
  RenderScene* getScene() const { return _scene; }
  RenderWindow* getWindow() const { return _window; }
  uint32_t getPriority() const { return _priority; }
  void setPriority(uint32_t p);
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v) { _enabled = v; }
  uint32_t getWidth() const { return _width; }
  uint32_t getHeight() const { return _height; }
  const gfx::Color& getClearColor() const { return _clearColor; }
  void setClearColor(const gfx::Color& c) { _clearColor = c; }
  uint32_t getClearFlag() const { return _clearFlag; }
  void setClearFlag(uint32_t f) { _clearFlag = f; }
  float getClearDepth() const { return _clearDepth; }
  void setClearDepth(float d) { _clearDepth = d; }
  uint32_t getClearStencil() const { return _clearStencil; }
  void setClearStencil(uint32_t s) { _clearStencil = s; }
  uint32_t getUpdateCount() const { return _updateCount; }

 private:
  gfx::Device* _device{nullptr};
  std::string _name;
  Node* _node{nullptr};
  RenderScene* _scene{nullptr};
  RenderWindow* _window{nullptr};
  CameraProjection _projection{CameraProjection::PERSPECTIVE};
  uint32_t _priority{0};
  bool _enabled{false};
  uint32_t _width{1};
  uint32_t _height{1};
  gfx::Color _clearColor{0.2F, 0.2F, 0.2F, 1.F};
  uint32_t _clearFlag{0};  // graphics clear-flag bits: 1 colour, 2 depth, 4 stencil
  float _clearDepth{1.F};
  uint32_t _clearStencil{0};
  uint32_t _updateCount{0};
};

}  // namespace scene
}  // namespace qn
