/*
 * Owns the device side of a shared 2D mesh: a vertex buffer, an index buffer and the input
 * assembler over them. initialize fixes the vertex format, a layout block supplies the counts,
 * requestIA creates the device objects on first use, and uploadBuffers copies the arrays when the
 * layout is marked dirty. Until requestIA has succeeded, an upload does nothing and reports
 * success.
 */
#include "2d/renderer/UIMeshBuffer.h"

#include <algorithm>

#include "base/Log.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"

namespace qn {

namespace {
// Pairs with the addRef made in requestIA; nulling the pointer makes a second call harmless.
void releaseBuffer(gfx::Buffer*& buffer) {
  if (buffer == nullptr) return;
  buffer->destroy();
  buffer->release();
  buffer = nullptr;
}
}  // namespace

UIMeshBuffer::~UIMeshBuffer() { destroy(); }

void UIMeshBuffer::initialize(std::vector<gfx::Attribute> attrs, bool needOwnLayout) {
  if (_ownsLayout) delete _layout;
  _layout = nullptr;
  _layoutKeep.reset();
  _attributes = std::move(attrs);
  _vertexFormatBytes = 0;
  // The stride is the sum of the attribute sizes, with no padding: an RGB32F and an RGBA32F
  // attribute give 12 + 16 = 28 bytes.
  for (const auto& a : _attributes) _vertexFormatBytes += gfx::getFormatInfo(a.format).size;
  if (needOwnLayout) _layout = new MeshBufferLayout();
  _ownsLayout = needOwnLayout;
}

bool UIMeshBuffer::syncSharedBufferToNative(uint32_t* block, uint64_t byteLength, std::shared_ptr<void> keep) {
  // A refused block leaves the previous layout and its keep-alive in place.
  if (block == nullptr || byteLength < sizeof(MeshBufferLayout)) {
    QN_LOGW("UIMeshBuffer: a layout block of %llu bytes is too small (16 needed)",
            static_cast<unsigned long long>(byteLength));
    return false;
  }
  if (_ownsLayout) delete _layout;
  // Script's memory must never be deleted here, so ownership is dropped along with the owned
  // block.
  _ownsLayout = false;
  _layout = reinterpret_cast<MeshBufferLayout*>(block);
  _layoutKeep = std::move(keep);
  return true;
}

gfx::InputAssembler* UIMeshBuffer::requestIA(gfx::Device* device) {
  if (_ia != nullptr) return _ia;
  if (device == nullptr || _vertexFormatBytes == 0) return nullptr;
  // Starts with room for three vertices and three 16-bit indices (6 bytes); uploadBuffers grows
  // both as needed.
  _vb = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST,
                                             gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST,
                                             _vertexFormatBytes * 3, _vertexFormatBytes, gfx::BufferFlagBit::NONE});
  if (_vb != nullptr) _vb->addRef();
  _ib = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST,
                                             gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 6, 2,
                                             gfx::BufferFlagBit::NONE});
  if (_ib != nullptr) _ib->addRef();
  // If either buffer is missing, both are given back, so a later call starts again from nothing.
  if (_vb == nullptr || _ib == nullptr) {
    releaseBuffer(_vb);
    releaseBuffer(_ib);
    return nullptr;
  }
  gfx::InputAssemblerInfo info;
  info.attributes = _attributes;
  info.vertexBuffers = {_vb};
  info.indexBuffer = _ib;
  _ia = device->createInputAssembler(info);
  if (_ia == nullptr) {
    releaseBuffer(_vb);
    releaseBuffer(_ib);
    return nullptr;
  }
  _ia->addRef();
  return _ia;
}

bool UIMeshBuffer::uploadBuffers(const Node* drawnBy) {
  // True here means nothing stands in the way of drawing, not that data was copied.
  if (_layout == nullptr || _layout->byteOffset == 0 || _layout->dirtyMark == 0 || _ia == nullptr) return true;
  gfx::Buffer* vb = _ia->getVertexBuffers().empty() ? nullptr : _ia->getVertexBuffers()[0];
  gfx::Buffer* ib = _ia->getIndexBuffer();
  if (vb == nullptr || ib == nullptr) return true;
  // indexOffset counts 16-bit indices. Doubling in 64 bits matters: 0x80000000 indices would wrap
  // to 0 bytes in 32 bits and pass the check below.
  const uint64_t indexBytes = static_cast<uint64_t>(_layout->indexOffset) * 2;
  // The counters come from script: the arrays must hold what they claim, or nothing is read.
  if (_vData.data == nullptr || _layout->byteOffset > _vData.bytes || indexBytes > UINT32_MAX ||
      (indexBytes > 0 && (_iData.data == nullptr || indexBytes > _iData.bytes))) {
    QN_LOG_ERROR("UIMeshBuffer: %u vertex bytes and %u indices do not fit the arrays (%llu and %llu bytes); "
                 "not uploaded, its draws%s not issued",
                 _layout->byteOffset, _layout->indexOffset, static_cast<unsigned long long>(_vData.bytes),
                 static_cast<unsigned long long>(_iData.bytes), drawnByText(drawnBy).c_str());
    // dirtyMark stays set, so the next call checks the counts again.
    return false;
  }
  // Device buffers only grow; the upload covers the buffer, or as much of it as the array holds.
  if (vb->getSize() < _layout->byteOffset) vb->resize(_layout->byteOffset);
  // With a 400-byte buffer left from a bigger frame, 100 bytes in use and a 300-byte array, 300
  // bytes are copied: never past the array's end.
  vb->update(_vData.data, static_cast<uint32_t>(std::min<uint64_t>(vb->getSize(), _vData.bytes)));
  if (ib->getSize() < indexBytes) ib->resize(static_cast<uint32_t>(indexBytes));
  if (_iData.data != nullptr) ib->update(_iData.data, static_cast<uint32_t>(std::min<uint64_t>(ib->getSize(), _iData.bytes)));
  // Cleared only after both copies, so an early return above never loses a pending upload.
  _layout->dirtyMark = 0;
  return true;
}

void UIMeshBuffer::destroy() {
  // Writes indexOffset through the layout, so it must come before an owned layout is deleted.
  reset();
  _attributes.clear();
  releaseBuffer(_vb);
  releaseBuffer(_ib);
  _vData = {};
  _iData = {};
  if (_ia != nullptr) {
    _ia->destroy();
    _ia->release();
    _ia = nullptr;
  }
  // A layout shared by script stays attached with its keep-alive until initialize or another sync
  // replaces it.
  if (_ownsLayout) {
    delete _layout;
    _layout = nullptr;
    _ownsLayout = false;
  }
}

}  // namespace qn
