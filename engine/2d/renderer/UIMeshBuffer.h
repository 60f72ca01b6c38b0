#pragma once
// qn::UIMeshBuffer: one block of 2D vertex and index data many draws share, with one input assembler for
// all batches drawn from it. Script writes vertices and keeps a 16-byte layout block it shares with native
// code; the batcher appends indices. The arrays are kept with their byte lengths: an upload the arrays
// cannot cover is refused (an engine error) instead of reading past them.
//
// `UIMeshBuffer` (16-byte layout block, one input assembler per buffer, grow-only uploads of what was
// written).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "2d/renderer/RenderDrawInfo.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

// Shared with script, little-endian, 16 bytes.
struct MeshBufferLayout {
  uint32_t byteOffset{0};
  uint32_t vertexOffset{0};
  uint32_t indexOffset{0};
  uint32_t dirtyMark{0};
};
static_assert(sizeof(MeshBufferLayout) == 16, "script writes a 16-byte layout block");
static_assert(offsetof(MeshBufferLayout, vertexOffset) == 4 && offsetof(MeshBufferLayout, indexOffset) == 8 &&
                  offsetof(MeshBufferLayout, dirtyMark) == 12,
              "layout block offsets are a format");

class UIMeshBuffer final {
 public:
  UIMeshBuffer() = default;
  ~UIMeshBuffer();
  UIMeshBuffer(const UIMeshBuffer&) = delete;
  UIMeshBuffer& operator=(const UIMeshBuffer&) = delete;

  void initialize(std::vector<gfx::Attribute> attrs, bool needOwnLayout = false);
  // The script-shared layout block; false (and nothing kept) when it is shorter than 16 bytes. `keep` keeps
  // the block's memory alive while it is the layout.
  bool syncSharedBufferToNative(uint32_t* block, uint64_t byteLength, std::shared_ptr<void> keep = {});

  float* getVData() const { return _vData.data; }
  uint64_t getVDataBytes() const { return _vData.bytes; }
  void setVData(float* data, uint64_t bytes, std::shared_ptr<void> keep = {}) { _vData = {data, bytes, std::move(keep)}; }
  uint16_t* getIData() const { return _iData.data; }
  uint64_t getIDataBytes() const { return _iData.bytes; }
  void setIData(uint16_t* data, uint64_t bytes, std::shared_ptr<void> keep = {}) {
    _iData = {data, bytes, std::move(keep)};
  }

  MeshBufferLayout* getLayout() const { return _layout; }
  uint32_t getByteOffset() const { return _layout != nullptr ? _layout->byteOffset : 0; }
  uint32_t getIndexOffset() const { return _layout != nullptr ? _layout->indexOffset : 0; }
  bool getDirty() const { return _layout != nullptr && _layout->dirtyMark != 0; }
  void setByteOffset(uint32_t v) {
    if (_layout != nullptr) _layout->byteOffset = v;
  }
  void setIndexOffset(uint32_t v) {
    if (_layout != nullptr) _layout->indexOffset = v;
  }
  void setDirty(bool v) {
    if (_layout != nullptr) _layout->dirtyMark = v ? 1 : 0;
  }
  uint32_t getVertexFormatBytes() const { return _vertexFormatBytes; }
  const std::vector<gfx::Attribute>& getAttributes() const { return _attributes; }

  gfx::InputAssembler* requestIA(gfx::Device* device);
  gfx::InputAssembler* getIA() const { return _ia; }
  // The upload of what script wrote. Counts its arrays do not hold are refused: nothing is uploaded, an engine
  // error names the first node drawn from the buffer this frame (`drawnBy`, when known) and the answer is
  // false, so the draws from this buffer are not issued this frame.
  bool uploadBuffers(const Node* drawnBy = nullptr);
  void reset() { setIndexOffset(0); }
  void destroy();

 private:
  SharedArray<float> _vData;
  SharedArray<uint16_t> _iData;
  MeshBufferLayout* _layout{nullptr};
  std::shared_ptr<void> _layoutKeep;
  uint32_t _vertexFormatBytes{0};
  std::vector<gfx::Attribute> _attributes;
  gfx::InputAssembler* _ia{nullptr};
  gfx::Buffer* _vb{nullptr};
  gfx::Buffer* _ib{nullptr};
  bool _ownsLayout{false};
};

}  // namespace qn
