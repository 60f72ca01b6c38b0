// The sub-mesh's buffers and description. What it derives from its mesh's bytes (the geometric info, flat
// buffers, joint-mapped buffers) reads the mesh and is built with the meshes (3d/assets/RenderingSubMeshData.cpp).
#include "core/assets/RenderingSubMesh.h"

#include <vector>

#include "base/Log.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {

// Takes a counted reference to each buffer, while the input-assembler description holds plain
// pointers to the same buffers. Whatever changes the members must therefore update _iaInfo as
// well.
RenderingSubMesh::RenderingSubMesh(const std::vector<IntrusivePtr<gfx::Buffer>>& vertexBuffers,
                                   const gfx::AttributeList& attributes, gfx::PrimitiveMode primitiveMode,
                                   gfx::Buffer* indexBuffer, gfx::Buffer* indirectBuffer, bool isOwnerOfIndexBuffer)
: _isOwnerOfIndexBuffer(isOwnerOfIndexBuffer),
  _vertexBuffers(vertexBuffers),
  _attributes(attributes),
  _indexBuffer(indexBuffer),
  _indirectBuffer(indirectBuffer),
  _primitiveMode(primitiveMode) {
  _iaInfo.attributes = attributes;
  for (auto& b : _vertexBuffers) _iaInfo.vertexBuffers.push_back(b.get());
  _iaInfo.indexBuffer = indexBuffer;
  _iaInfo.indirectBuffer = indirectBuffer;
}

RenderingSubMesh::~RenderingSubMesh() {
  destroy();
  // destroy leaves this list alone when no joint-mapped index was recorded; the references it
  // still holds are dropped here.
  _jointMappedBuffers.clear();
}

// Makes one float per vertex, counting vertices from the first buffer: 1200 bytes at stride 12
// give 100. No buffer or a zero stride gives 0. The caller must take the returned buffer into a
// counted pointer.
gfx::Buffer* RenderingSubMesh::createVertexIdBuffer(gfx::Device* device) const {
  uint32_t vertexCount = 0;
  if (!_vertexBuffers.empty() && _vertexBuffers[0] && _vertexBuffers[0]->getStride() != 0) {
    vertexCount = _vertexBuffers[0]->getSize() / _vertexBuffers[0]->getStride();
  }
  std::vector<float> data(vertexCount);
  // Vertex 7 is stored as 7.5, so truncating still gives 7 if the value arrives slightly off.
  for (uint32_t i = 0; i < vertexCount; ++i) data[i] = static_cast<float>(i) + 0.5F;
  gfx::BufferInfo info;
  info.usage = gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST;
  info.memUsage = gfx::MemoryUsageBit::DEVICE;
  info.size = 4 * vertexCount;
  info.stride = 4;
  gfx::Buffer* buffer = device ? device->createBuffer(info) : nullptr;
  if (buffer != nullptr && vertexCount > 0) buffer->update(data.data(), info.size);
  return buffer;
}

void RenderingSubMesh::enableVertexIdChannel(gfx::Device* device) {
  if (_vertexIdChannel) return;
  // Both positions are read before anything is appended: with 2 buffers and 5 attributes the
  // channel becomes stream 2, attribute 5.
  const auto stream = static_cast<uint32_t>(_vertexBuffers.size());
  const auto index = static_cast<uint32_t>(_attributes.size());
  gfx::Buffer* buffer = createVertexIdBuffer(device);
  // Nothing has been changed at this point, so after a failure the sub-mesh draws as before and a
  // later call can try again.
  if (buffer == nullptr) {
    QN_LOG_ERROR("RenderingSubMesh: no device buffer for the vertex-id channel");
    return;
  }
  _vertexBuffers.emplace_back(buffer);
  gfx::Attribute attr;
  attr.name = "a_vertexId";
  attr.format = gfx::Format::R32F;
  attr.stream = stream;
  _attributes.push_back(attr);
  _iaInfo.attributes = _attributes;
  // The pointer list is rebuilt from the members, which also discards buffers a caller put there
  // through getIaInfo.
  _iaInfo.vertexBuffers.clear();
  for (auto& b : _vertexBuffers) _iaInfo.vertexBuffers.push_back(b.get());
  _vertexIdChannel = VertexIdChannel{stream, index};
}

// Releases the references to the vertex, index and indirect buffers without calling destroy on
// them. A second call finds everything empty and does no harm, which the destructor relies on.
bool RenderingSubMesh::destroy() {
  _vertexBuffers.clear();
  _indexBuffer = nullptr;
  _indirectBuffer = nullptr;
  // The description would otherwise name buffers this sub-mesh no longer holds.
  _iaInfo.vertexBuffers.clear();
  _iaInfo.indexBuffer = nullptr;
  _iaInfo.indirectBuffer = nullptr;
  if (!_jointMappedBuffers.empty() && !_jointMappedBufferIndices.empty()) {
    // Just the slots listed in the indices are destroyed; the other joint-mapped entries merely
    // lose this reference.
    for (uint32_t i : _jointMappedBufferIndices) {
      if (i < _jointMappedBuffers.size() && _jointMappedBuffers[i]) _jointMappedBuffers[i]->destroy();
    }
    _jointMappedBuffers.clear();
    _jointMappedBufferIndices.clear();
  }
  return true;
}

}  // namespace qn
