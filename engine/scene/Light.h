#pragma once
// qn::scene::Light: base of the scene's lights. For now the part the root needs to remove and destroy one.
#include <cstdint>

#include "base/RefCounted.h"

namespace qn {

class Node;

namespace scene {

class RenderScene;

enum class LightType : uint32_t {
  DIRECTIONAL = 0,
  SPHERE = 1,
  SPOT = 2,
  POINT = 3,
  RANGED_DIRECTIONAL = 4,
  UNKNOWN = 5,
};

class Light : public RefCounted {
 public:
  explicit Light(LightType type = LightType::UNKNOWN) : _type(type) {}
  ~Light() override = default;

  virtual void destroy() {
    _node = nullptr;
    _destroyed = true;
  }
  virtual void update() {}
  void attachToScene(RenderScene* scene) { _scene = scene; }
  void detachFromScene() { _scene = nullptr; }

  LightType getType() const { return _type; }
  RenderScene* getScene() const { return _scene; }
  Node* getNode() const { return _node; }
  void setNode(Node* node) { _node = node; }
  bool isDestroyed() const { return _destroyed; }

 protected:
  LightType _type;
  RenderScene* _scene{nullptr};
  Node* _node{nullptr};
  bool _destroyed{false};
};

}  // namespace scene
}  // namespace qn
