#include "editor-support/middleware/MeshBuffer.h"

#include "2d/renderer/UIMeshBuffer.h"

namespace qn {
namespace middleware {

const std::vector<gfx::Attribute>& attributesOfFormat(int vertexFormat) {
  static const std::vector<gfx::Attribute> oneColor{
      {"a_position", gfx::Format::RGB32F, false, 0, false, 0},
      {"a_texCoord", gfx::Format::RG32F, false, 0, false, 0},
      {"a_color", gfx::Format::RGBA8, true, 0, false, 0},
  };
  static const std::vector<gfx::Attribute> twoColors{
      {"a_position", gfx::Format::RGB32F, false, 0, false, 0},
      {"a_texCoord", gfx::Format::RG32F, false, 0, false, 0},
      {"a_color", gfx::Format::RGBA8, true, 0, false, 0},
      {"a_color2", gfx::Format::RGBA8, true, 0, false, 0},
  };
  return vertexFormat == VF_POS_UV_COLOR ? oneColor : twoColors;
}

MeshBuffer::MeshBuffer(int vertexFormat, size_t indexBytes, size_t vertexCount)
: _vertexStaging(vertexCount * static_cast<size_t>(vertexFormat) * 4),
  _indexStaging(indexBytes),
  _vertexFormat(vertexFormat) {
  _vertexStaging.setLimit(static_cast<size_t>(vertexFormat) * MAX_VERTICES_PER_SLOT * 4);
  _vertexStaging.setLimitCallback([this]() {
    publishVertices();
    publishIndices();
    _vertexStaging.rewind();
    _indexStaging.rewind();
    advanceSlot();
  });
  _indexStaging.setLimit(INDEX_LIMIT);
  createFirstSlot();
}

MeshBuffer::~MeshBuffer() {
  for (IOTypedArray* a : _indexArrays) delete a;
  for (IOTypedArray* a : _vertexArrays) delete a;
  for (UIMeshBuffer* b : _uiMeshBuffers) delete b;
  _indexArrays.clear();
  _vertexArrays.clear();
  _uiMeshBuffers.clear();
}

void MeshBuffer::createFirstSlot() {
  _indexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::UINT16, _indexStaging.getCapacity(), false));
  _vertexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::FLOAT32, _vertexStaging.getCapacity(), false));
  for (UIMeshBuffer* b : _uiMeshBuffers) delete b;
  _uiMeshBuffers.clear();
  appendUIMeshBuffer();
}

void MeshBuffer::appendUIMeshBuffer() {
  auto* buffer = new UIMeshBuffer();
  buffer->initialize(attributesOfFormat(_vertexFormat), true);
  _uiMeshBuffers.push_back(buffer);
}

void MeshBuffer::publishVertices() {
  const size_t bytes = _vertexStaging.getPosition();
  if (bytes == 0) return;
  IOTypedArray* array = _vertexArrays[_currentSlot];
  array->rewind();
  if (array->getCapacity() < bytes) {
    // The script array keeps last frame's vertices rather than taking a part of this frame's.
    array->putBytes(reinterpret_cast<const char*>(_vertexStaging.getStorage()), bytes);
    return;
  }
  array->putBytes(reinterpret_cast<const char*>(_vertexStaging.getStorage()), bytes);
  UIMeshBuffer* ui = _uiMeshBuffers[_currentSlot];
  ui->setVData(reinterpret_cast<float*>(array->getStorage()), array->getCapacity());
  ui->setByteOffset(static_cast<uint32_t>(bytes));
}

void MeshBuffer::publishIndices() {
  const size_t bytes = _indexStaging.getPosition();
  if (bytes == 0) return;
  IOTypedArray* array = _indexArrays[_currentSlot];
  array->rewind();
  if (array->getCapacity() < bytes) array->grow(bytes, false);
  array->putBytes(reinterpret_cast<const char*>(_indexStaging.getStorage()), bytes);
  _uiMeshBuffers[_currentSlot]->setIData(reinterpret_cast<uint16_t*>(array->getStorage()), array->getCapacity());
}

void MeshBuffer::advanceSlot() {
  ++_currentSlot;
  if (_indexArrays.size() <= _currentSlot) {
    _indexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::UINT16, _indexStaging.getCapacity(), false));
  }
  if (_vertexArrays.size() <= _currentSlot) {
    _vertexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::FLOAT32, _vertexStaging.getCapacity(), false));
  }
  if (_uiMeshBuffers.size() <= _currentSlot) appendUIMeshBuffer();
}

void MeshBuffer::rewind() {
  _currentSlot = 0;
  _vertexStaging.rewind();
  _indexStaging.rewind();
}

}  // namespace middleware
}  // namespace qn
