#pragma once
// qn::RenderingSubMesh: the drawable form of one mesh primitive: vertex, index and indirect buffers, the
// attributes and the primitive mode, gathered into an input-assembler description. With its mesh link it
// derives, on demand: the geometric info (float positions, indices, bounding box), flat buffers (vertex data
// expanded per index), joint-mapped vertex buffers and a vertex-id channel. Data the mesh describes is
// only read inside the mesh's bytes.
#include <cstdint>
#include <vector>

#include <boost/optional.hpp>

#include "bindings/manual/jsb_conversions_typed_array.h"
#include "math/Vec3.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Mesh;

namespace gfx {
class Buffer;
class Device;
}  // namespace gfx

struct BoundingBox {
  Vec3 min;
  Vec3 max;
};

struct IFlatBuffer {
  uint32_t stride{0};
  uint32_t count{0};
  TypedArrayTemp<uint8_t> buffer;
};

struct IGeometricInfo {
  TypedArrayTemp<float> positions;
  boost::optional<IndexArray> indices;
  boost::optional<bool> doubleSided;
  BoundingBox boundingBox;
};

class RenderingSubMesh final : public RefCounted {
 public:
  RenderingSubMesh(const std::vector<IntrusivePtr<gfx::Buffer>>& vertexBuffers, const gfx::AttributeList& attributes,
                   gfx::PrimitiveMode primitiveMode, gfx::Buffer* indexBuffer = nullptr,
                   gfx::Buffer* indirectBuffer = nullptr, bool isOwnerOfIndexBuffer = true);
  ~RenderingSubMesh() override;

  const IGeometricInfo& getGeometricInfo();
  void invalidateGeometricInfo() { _geometricInfo = boost::none; }
  void genFlatBuffers();
  const std::vector<IntrusivePtr<gfx::Buffer>>& getJointMappedBuffers();
  void enableVertexIdChannel(gfx::Device* device);
  bool destroy();

  const std::vector<IntrusivePtr<gfx::Buffer>>& getVertexBuffers() const { return _vertexBuffers; }
  const gfx::AttributeList& getAttributes() const { return _attributes; }
  gfx::Buffer* getIndexBuffer() const { return _indexBuffer.get(); }
  gfx::Buffer* indirectBuffer() const { return _indirectBuffer.get(); }
  gfx::PrimitiveMode getPrimitiveMode() const { return _primitiveMode; }
  const gfx::InputAssemblerInfo& getIaInfo() const { return _iaInfo; }
  // Skinning models swap in the joint-mapped buffers while their input assemblers are made.
  gfx::InputAssemblerInfo& getIaInfo() { return _iaInfo; }
  std::vector<IFlatBuffer>& getFlatBuffers() { return _flatBuffers; }
  void setFlatBuffers(const std::vector<IFlatBuffer>& f) { _flatBuffers = f; }
  void setDrawInfo(const gfx::DrawInfo& info) { _drawInfo = info; }
  const boost::optional<gfx::DrawInfo>& getDrawInfo() const { return _drawInfo; }
  Mesh* getMesh() const { return _mesh; }
  void setMesh(Mesh* mesh) { _mesh = mesh; }
  const boost::optional<uint32_t>& getSubMeshIdx() const { return _subMeshIdx; }
  // None makes the index absent again.
  void setSubMeshIdx(const boost::optional<uint32_t>& idx) { _subMeshIdx = idx; }
  bool isOwnerOfIndexBuffer() const { return _isOwnerOfIndexBuffer; }
  struct VertexIdChannel {
    uint32_t stream{0};
    uint32_t index{0};
  };
  const boost::optional<VertexIdChannel>& getVertexIdChannel() const { return _vertexIdChannel; }

 private:
  gfx::Buffer* createVertexIdBuffer(gfx::Device* device) const;

  bool _isOwnerOfIndexBuffer{true};
  Mesh* _mesh{nullptr};
  boost::optional<uint32_t> _subMeshIdx;
  std::vector<IFlatBuffer> _flatBuffers;
  std::vector<IntrusivePtr<gfx::Buffer>> _jointMappedBuffers;
  std::vector<uint32_t> _jointMappedBufferIndices;
  boost::optional<VertexIdChannel> _vertexIdChannel;
  boost::optional<IGeometricInfo> _geometricInfo;
  std::vector<IntrusivePtr<gfx::Buffer>> _vertexBuffers;
  gfx::AttributeList _attributes;
  IntrusivePtr<gfx::Buffer> _indexBuffer;
  IntrusivePtr<gfx::Buffer> _indirectBuffer;
  gfx::PrimitiveMode _primitiveMode;
  gfx::InputAssemblerInfo _iaInfo;
  boost::optional<gfx::DrawInfo> _drawInfo;
};

// The vertex-id channel record under its short name.
using VertexIdChannel = RenderingSubMesh::VertexIdChannel;

}  // namespace qn
