#pragma once
// qn::middleware::MeshBuffer: per vertex format, the staging vertex and index buffers renderers fill,
// the script typed arrays behind them, and one UI mesh buffer per slot through which the 2D batcher draws
// them. The staging buffers write straight into the current slot's script arrays (each vertex is written
// once, where script and the batcher read it); publishing a slot only records how far it was filled. A
// slot never holds more than 65535 vertices: the vertex staging's limit callback publishes the slot and
// moves on to the next, so 16-bit indices always suffice.
//
// `MeshBuffer` (staging per vertex format 6/7 over the current slot's script arrays themselves, so each
// vertex is written once and publishing only records the filled length; a new slot before 65535 vertices, one
// `UIMeshBuffer` per slot).
#include <cstdint>
#include <vector>

#include "editor-support/middleware/IOTypedArray.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class UIMeshBuffer;

namespace middleware {

// Vertex formats; the value is also the number of 32-bit words per vertex.
constexpr int VF_POS_UV_COLOR = 6;
constexpr int VF_POS_UV_COLOR2 = 7;

// The attributes of a format (any value but 6 selects the two-colour list).
const std::vector<gfx::Attribute>& attributesOfFormat(int vertexFormat);

// A staging buffer over the bytes of a script array it does not own: writes land in the array; growing
// grows the array (a new script array with the old contents) and follows it.
class ArrayStaging final : public IOBuffer {
 public:
  ArrayStaging() = default;
  ~ArrayStaging() override;
  void borrow(IOTypedArray* array);
  void grow(size_t newCapacity, bool keepContents) override;

 private:
  IOTypedArray* _array{nullptr};
};

class MeshBuffer {
 public:
  static constexpr uint32_t MAX_VERTICES_PER_SLOT = 65535;
  static constexpr size_t INDEX_LIMIT = 52428000;

  MeshBuffer(int vertexFormat, size_t indexBytes = 524280, size_t vertexCount = 65535);
  virtual ~MeshBuffer();
  MeshBuffer(const MeshBuffer&) = delete;
  MeshBuffer& operator=(const MeshBuffer&) = delete;

  IOBuffer& getVertexStaging() { return _vertexStaging; }
  IOBuffer& getIndexStaging() { return _indexStaging; }
  UIMeshBuffer* getCurrentUIMeshBuffer() const { return _uiMeshBuffers[_currentSlot]; }
  const std::vector<UIMeshBuffer*>& getUIMeshBuffers() const { return _uiMeshBuffers; }
  const std::vector<IOTypedArray*>& getVertexArrays() const { return _vertexArrays; }
  const std::vector<IOTypedArray*>& getIndexArrays() const { return _indexArrays; }
  uint16_t getCurrentSlot() const { return _currentSlot; }
  int getVertexFormat() const { return _vertexFormat; }

  void publishVertices();
  void publishIndices();
  void advanceSlot();
  void rewind();

 private:
  void createFirstSlot();
  void appendUIMeshBuffer();
  // Points both staging buffers at the current slot's arrays, from their start.
  void borrowCurrentSlot();

  std::vector<IOTypedArray*> _indexArrays;
  std::vector<IOTypedArray*> _vertexArrays;
  std::vector<UIMeshBuffer*> _uiMeshBuffers;
  uint16_t _currentSlot{0};
  ArrayStaging _vertexStaging;
  ArrayStaging _indexStaging;
  // Sizes of the arrays a new slot starts with.
  size_t _vertexBytes;
  size_t _indexBytes;
  int _vertexFormat;
};

}  // namespace middleware
}  // namespace qn
