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

ArrayStaging::~ArrayStaging() {
  // The bytes belong to the script array.
  _storage = nullptr;
  _capacity = 0;
}

void ArrayStaging::borrow(IOTypedArray* array) {
  _array = array;
  _storage = array != nullptr ? array->getStorage() : nullptr;
  _capacity = array != nullptr ? array->getCapacity() : 0;
  rewind();
}

void ArrayStaging::grow(size_t newCapacity, bool keepContents) {
  if (_capacity >= newCapacity || _array == nullptr) return;
  // A typed array holds whole elements: the size is rounded up to a whole number of the widest (4 bytes).
  _array->grow((newCapacity + 3) & ~size_t{3}, keepContents);
  // Whatever the array now holds (its old bytes are gone when it was replaced).
  _storage = _array->getStorage();
  _capacity = _array->getCapacity();
  if (_position > _capacity) _position = _capacity;
  if (_capacity >= newCapacity) _overflow = false;
}

MeshBuffer::MeshBuffer(int vertexFormat, size_t indexBytes, size_t vertexCount)
: _vertexBytes(vertexCount * static_cast<size_t>(vertexFormat) * 4), _indexBytes(indexBytes), _vertexFormat(vertexFormat) {
  _vertexStaging.setLimit(static_cast<size_t>(vertexFormat) * MAX_VERTICES_PER_SLOT * 4);
  // Publishing the full slot and moving to the next rewinds both staging buffers onto the next slot's
  // arrays.
  _vertexStaging.setLimitCallback([this]() {
    publishVertices();
    publishIndices();
    advanceSlot();
  });
  _indexStaging.setLimit(INDEX_LIMIT);
  createFirstSlot();
}

MeshBuffer::~MeshBuffer() {
  // The staging buffers borrow the arrays' bytes: they let go first.
  _vertexStaging.borrow(nullptr);
  _indexStaging.borrow(nullptr);
  for (IOTypedArray* a : _indexArrays) delete a;
  for (IOTypedArray* a : _vertexArrays) delete a;
  for (UIMeshBuffer* b : _uiMeshBuffers) delete b;
  _indexArrays.clear();
  _vertexArrays.clear();
  _uiMeshBuffers.clear();
}

void MeshBuffer::createFirstSlot() {
  _indexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::UINT16, _indexBytes, false));
  _vertexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::FLOAT32, _vertexBytes, false));
  for (UIMeshBuffer* b : _uiMeshBuffers) delete b;
  _uiMeshBuffers.clear();
  appendUIMeshBuffer();
  borrowCurrentSlot();
}

void MeshBuffer::borrowCurrentSlot() {
  _vertexStaging.borrow(_vertexArrays[_currentSlot]);
  _indexStaging.borrow(_indexArrays[_currentSlot]);
}

void MeshBuffer::appendUIMeshBuffer() {
  auto* buffer = new UIMeshBuffer();
  buffer->initialize(attributesOfFormat(_vertexFormat), true);
  _uiMeshBuffers.push_back(buffer);
}

void MeshBuffer::publishVertices() {
  const size_t bytes = _vertexStaging.getPosition();
  if (bytes == 0) return;
  // The vertices are in the array already: script reads their length from its position.
  IOTypedArray* array = _vertexArrays[_currentSlot];
  array->rewind();
  array->skip(static_cast<int>(bytes));
  UIMeshBuffer* ui = _uiMeshBuffers[_currentSlot];
  ui->setVData(reinterpret_cast<float*>(array->getStorage()), array->getCapacity());
  ui->setByteOffset(static_cast<uint32_t>(bytes));
}

void MeshBuffer::publishIndices() {
  const size_t bytes = _indexStaging.getPosition();
  if (bytes == 0) return;
  IOTypedArray* array = _indexArrays[_currentSlot];
  array->rewind();
  array->skip(static_cast<int>(bytes));
  _uiMeshBuffers[_currentSlot]->setIData(reinterpret_cast<uint16_t*>(array->getStorage()), array->getCapacity());
}

void MeshBuffer::advanceSlot() {
  ++_currentSlot;
  if (_indexArrays.size() <= _currentSlot) {
    _indexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::UINT16, _indexBytes, false));
  }
  if (_vertexArrays.size() <= _currentSlot) {
    _vertexArrays.push_back(new IOTypedArray(se::Object::TypedArrayType::FLOAT32, _vertexBytes, false));
  }
  if (_uiMeshBuffers.size() <= _currentSlot) appendUIMeshBuffer();
  borrowCurrentSlot();
}

void MeshBuffer::rewind() {
  _currentSlot = 0;
  borrowCurrentSlot();
}

}  // namespace middleware
}  // namespace qn
