#pragma once
// qn::UIModelProxy: lets a script component that makes its own geometry every frame draw through a private
// scene::Model. The component's node carries a dynamic RenderEntity; each of its draw infos gets one
// sub-model whose device buffers are made once at their largest size and then only resized and refilled
// from the draw info's vertex and index data. The buffers hold 65535 vertices; the draw info's counts are
// checked against its arrays before they are copied.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Node;
class RenderEntity;
class RenderingSubMesh;

namespace gfx {
class Device;
}

namespace scene {
class Model;
}

class UIModelProxy final {
 public:
  // 65535 vertices of 32 bytes and 65535 x 4 bytes of 16-bit indices per sub-model.
  static constexpr uint32_t VERTEX_STRIDE = 32;
  static constexpr uint32_t MAX_VERTICES = 65535;
  static constexpr uint32_t INDEX_BUFFER_SIZE = 262140;

  UIModelProxy();
  ~UIModelProxy();
  UIModelProxy(const UIModelProxy&) = delete;
  UIModelProxy& operator=(const UIModelProxy&) = delete;

  void initModel(Node* node);
  void activeSubModels();
  void uploadData();
  scene::Model* getModel() const { return _model.get(); }
  void updateModels(scene::Model* model) { _models.push_back(model); }
  void attachDrawInfo();
  void attachNode(Node* node) { _node = node; }
  void clearModels() { _models.clear(); }
  void clear() {}
  void destroy();

  Node* getNode() const { return _node; }
  const std::vector<IntrusivePtr<RenderingSubMesh>>& getSubMeshes() const { return _subMeshes; }
  const std::vector<scene::Model*>& getModels() const { return _models; }
  const std::vector<gfx::Attribute>& getAttributes() const { return _attributes; }
  gfx::PrimitiveMode getPrimitiveMode() const { return _primitiveMode; }

 private:
  RenderEntity* entity() const;

  Node* _node{nullptr};
  IntrusivePtr<scene::Model> _model;
  std::vector<IntrusivePtr<RenderingSubMesh>> _subMeshes;
  std::vector<scene::Model*> _models;  // handed in by script for attachDrawInfo; not held
  gfx::Device* _device{nullptr};
  uint32_t _stride{VERTEX_STRIDE};
  std::vector<gfx::Attribute> _attributes;
  gfx::PrimitiveMode _primitiveMode{gfx::PrimitiveMode::TRIANGLE_LIST};
};

}  // namespace qn
