#pragma once
// qn::scene::Model: a drawable placed by a node in a render scene. For now the part the root and the render
// scene need: its scene, enabled flag and the world transform it follows; sub-models, uniform buffers and
// culling data come with the model's own work.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "math/Mat4.h"
#include "scene/SubModel.h"

namespace qn {

class Node;

namespace scene {

class RenderScene;

class Model : public RefCounted {
 public:
  Model() = default;
  ~Model() override = default;

  void initialize() { _inited = true; }
  void destroy();
  void attachToScene(RenderScene* scene) { _scene = scene; }
  void detachFromScene() { _scene = nullptr; }
  // Follows the node's world transform when it changed in this frame; remembers the frame's stamp.
  void updateTransform(uint32_t stamp);
  void updateUBOs(uint32_t stamp) { _updateStamp = stamp; }
  void onGlobalPipelineStateChanged() { ++_pipelineStateChanges; }

  RenderScene* getScene() const { return _scene; }
  Node* getNode() const { return _node; }
  void setNode(Node* node) { _node = node; }
  Node* getTransform() const { return _transform; }
  void setTransform(Node* node) { _transform = node; }
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v) { _enabled = v; }
  const Mat4& getWorldMatrix() const { return _worldMatrix; }
  uint32_t getUpdateStamp() const { return _updateStamp; }
  uint32_t getTransformUpdates() const { return _transformUpdates; }
  uint32_t getPipelineStateChanges() const { return _pipelineStateChanges; }
  // Sub-models in index order.
  const std::vector<IntrusivePtr<SubModel>>& getSubModels() const { return _subModels; }

 protected:
  std::vector<IntrusivePtr<SubModel>> _subModels;

 private:
  RenderScene* _scene{nullptr};
  Node* _node{nullptr};
  Node* _transform{nullptr};
  bool _enabled{true};
  bool _inited{false};
  Mat4 _worldMatrix;
  uint32_t _updateStamp{0};
  uint32_t _transformUpdates{0};
  uint32_t _pipelineStateChanges{0};
};

}  // namespace scene
}  // namespace qn
