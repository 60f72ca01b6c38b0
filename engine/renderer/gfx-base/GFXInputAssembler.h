/*
 * Holds what a draw call reads its geometry from: the vertex layout, the vertex buffers, optional
 * index and indirect buffers, and the draw counts. initialize() copies the description, derives
 * the counts from the buffers and then hands over to the back end through doInit(); destroy() runs
 * doDestroy() first and resets the fields after it. Between the two, the setters change the draw
 * info alone, with no call into the back end.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class InputAssembler : public GFXObject, public RefCounted {
 public:
  InputAssembler();
  ~InputAssembler() override;

  void initialize(const InputAssemblerInfo& info);
  void destroy();

  const AttributeList& getAttributes() const { return _attributes; }
  uint32_t getAttributesHash() const { return _attributesHash; }
  const BufferList& getVertexBuffers() const { return _vertexBuffers; }
  Buffer* getIndexBuffer() const { return _indexBuffer; }
  Buffer* getIndirectBuffer() const { return _indirectBuffer; }
  const DrawInfo& getDrawInfo() const { return _drawInfo; }

  void setDrawInfo(const DrawInfo& info) { _drawInfo = info; }
  void setVertexCount(uint32_t v) { _drawInfo.vertexCount = v; }
  void setFirstVertex(uint32_t v) { _drawInfo.firstVertex = v; }
  void setIndexCount(uint32_t v) { _drawInfo.indexCount = v; }
  void setFirstIndex(uint32_t v) { _drawInfo.firstIndex = v; }
  void setVertexOffset(int32_t v) { _drawInfo.vertexOffset = v; }
  void setInstanceCount(uint32_t v) { _drawInfo.instanceCount = v; }
  void setFirstInstance(uint32_t v) { _drawInfo.firstInstance = v; }
  uint32_t getVertexCount() const { return _drawInfo.vertexCount; }
  uint32_t getFirstVertex() const { return _drawInfo.firstVertex; }
  uint32_t getIndexCount() const { return _drawInfo.indexCount; }
  uint32_t getFirstIndex() const { return _drawInfo.firstIndex; }
  int32_t getVertexOffset() const { return _drawInfo.vertexOffset; }
  uint32_t getInstanceCount() const { return _drawInfo.instanceCount; }
  uint32_t getFirstInstance() const { return _drawInfo.firstInstance; }

 protected:
  virtual void doInit(const InputAssemblerInfo& info) = 0;
  virtual void doDestroy() = 0;

  AttributeList _attributes;
  uint32_t _attributesHash{0};
  BufferList _vertexBuffers;
  // Raw pointers: this class takes no reference on either buffer. With a null index buffer,
  // initialize() takes the vertex count from the first vertex buffer instead.
  Buffer* _indexBuffer{nullptr};
  Buffer* _indirectBuffer{nullptr};
  DrawInfo _drawInfo;
};

}  // namespace gfx
}  // namespace qn
