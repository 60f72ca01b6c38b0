/*
 * Moves buffer data from the engine to Metal memory and tells encoders where to read it.
 * Initialisation and resizing choose the storage through createMTLBuffer; update then checks the
 * size and sends plain data straight to uploadBuffer, while indirect draws are first translated by
 * updateIndirect. uploadBuffer either copies into the current frame's slice or hands private
 * memory to the command buffer. A buffer and its views share one reference-counted record, whose
 * lastUpdateFrame links the last write to the offset returned by currentOffset.
 */
#include "renderer/gfx-metal/MTLBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "metal/MTLResource.h"
#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLBuffer";

// Rounds up to a multiple, so 300 with an alignment of 256 becomes 512. An alignment of 0 or 1
// returns the value as is, which also avoids a division by zero.
uint32_t alignUp(uint32_t value, uint32_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// One draw record of stride bytes; a stride shorter than the record leaves the remaining fields 0.
DrawInfo readDrawInfo(const uint8_t* data, uint32_t stride) {
  DrawInfo info;
  // The copy puts no alignment demand on the caller's bytes, and the cap keeps a stride larger
  // than the record from overrunning it.
  std::memcpy(&info, data, std::min<size_t>(stride, sizeof(DrawInfo)));
  return info;
}
}  // namespace

// The release goes through the pool because the GPU may still be reading the buffer in a frame
// already submitted.
QNMTLGPUBuffer::~QNMTLGPUBuffer() { collectRelease(mtlBuffer); }

QNMTLBuffer::QNMTLBuffer() { _typedID = generateObjectID<QNMTLBuffer>(); }

QNMTLBuffer::~QNMTLBuffer() {
  _indexedArgs.clear();
  _args.clear();
  _drawInfos.clear();
}

MTLBuffer* QNMTLBuffer::mtlBuffer() const { return _gpuBuffer ? _gpuBuffer->mtlBuffer : nullptr; }

uint32_t QNMTLBuffer::currentOffset() const {
  uint32_t offset = 0;
  // With a slice size of 512 and a last write in frame slot 2, reads start at byte 1024. A buffer
  // not updated this frame therefore keeps reading the slice that holds its data.
  if (_gpuBuffer && hasFlag(_memUsage, MemoryUsageBit::HOST)) offset = _gpuBuffer->size * _gpuBuffer->lastUpdateFrame;
  if (_isBufferView) offset += _offset;
  return offset;
}

// Replaces the platform buffer without carrying over its contents, so the data must be uploaded
// again. A zero size returns false before the existing buffer is touched.
bool QNMTLBuffer::createMTLBuffer(uint32_t size, MemoryUsage memUsage) {
  if (size == 0 || !_gpuBuffer) return false;
  QNMTLDevice* device = QNMTLDevice::getInstance();
  _resourceOptions = MTLUtils::toMTLResourceOptions(memUsage);
  if (_gpuBuffer->mtlBuffer) {
    collectRelease(_gpuBuffer->mtlBuffer);
    _gpuBuffer->mtlBuffer = nullptr;
  }
  uint64_t length = size;
  // Each slice must start at an offset that can be bound as a uniform buffer, so the slice size is
  // rounded up before it is multiplied. A size of 300 with an alignment of 256 gives slices of 512
  // and, with three frames, a length of 1536. The product is taken in 64 bits so that large
  // buffers do not wrap.
  if (hasFlag(memUsage, MemoryUsageBit::HOST)) {
    const uint32_t alignment = device ? device->getCapabilities().uboOffsetAlignment : 256;
    _gpuBuffer->size = alignUp(size, alignment);
    length = static_cast<uint64_t>(_gpuBuffer->size) * QN_MTL_MAX_FRAMES_IN_FLIGHT;
  }
  if (device && device->getMTLDevice()) {
    _gpuBuffer->mtlBuffer = device->getMTLDevice()->newBufferWithLength(static_cast<NSUInteger>(length), _resourceOptions);
  }
  return _gpuBuffer->mtlBuffer != nullptr;
}

void QNMTLBuffer::doInit(const BufferInfo& info) {
  _gpuBuffer = std::make_shared<QNMTLGPUBuffer>();
  _gpuBuffer->stride = _stride;
  _gpuBuffer->count = _count;
  _gpuBuffer->size = _size;
  QNMTLDevice* device = QNMTLDevice::getInstance();
  _indirectDrawSupported = device && device->isIndirectDrawSupported();

  // The stride decides the index type: 0 for 16-bit indices and 1 for 32-bit ones. Any other
  // stride is logged and leaves the type at its default of 0.
  if (hasFlag(_usage, BufferUsageBit::INDEX)) {
    if (info.stride == 2) {
      _indexType = 0;
    } else if (info.stride == 4) {
      _indexType = 1;
    } else {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLBuffer:: Illegal index buffer stride.");
    }
  }
  const BufferUsage gpuUsages = BufferUsageBit::INDEX | BufferUsageBit::VERTEX | BufferUsageBit::UNIFORM |
                                BufferUsageBit::STORAGE;
  if (hasFlag(_usage, gpuUsages)) {
    createMTLBuffer(_size, _memUsage);
  } else if (hasFlag(_usage, BufferUsageBit::INDIRECT)) {
    // With indirect drawing both argument arrays are sized, because whether the draws are indexed
    // is known only when data arrives. Otherwise the draws stay on the CPU as records and no
    // platform buffer is made.
    if (_indirectDrawSupported) {
      createMTLBuffer(_size, _memUsage);
      _indexedArgs.resize(_count);
      _args.resize(_count);
    } else {
      _drawInfos.resize(_count);
    }
  }
  // Counts the requested size, not the rounded ring. doResize applies the difference and doDestroy
  // subtracts the size, so the three must use the same measure.
  if (device) device->changeBufferMemory(_size);
}

void QNMTLBuffer::doInit(const BufferViewInfo& info) {
  auto* source = static_cast<QNMTLBuffer*>(info.buffer);
  if (!source || !source->_gpuBuffer) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLBuffer: a buffer view needs a live source buffer.");
    return;
  }
  // The sum is taken in 64 bits, since offset plus range could wrap in 32 bits and pass the test.
  if (static_cast<uint64_t>(info.offset) + info.range > source->getSize()) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLBuffer: view range %u at offset %u exceeds the source size %u.",
                    info.range, info.offset, source->getSize());
  }
  // The view shares the record and holds the source, so neither goes away while the view lives.
  _source = source;
  _gpuBuffer = source->_gpuBuffer;
  _indexType = source->_indexType;
  _resourceOptions = source->_resourceOptions;
  _indirectDrawSupported = source->_indirectDrawSupported;
  _isDrawIndirectByIndex = source->_isDrawIndirectByIndex;
  _indexedArgs = source->_indexedArgs;
  _args = source->_args;
  _drawInfos = source->_drawInfos;
  _viewOffset = info.offset;
  _isBufferView = true;
}

void QNMTLBuffer::doResize(uint32_t size, uint32_t count) {
  if (_isBufferView) {
    QN_LOGW("Cannot resize a buffer view.");
    return;
  }
  QNMTLDevice* device = QNMTLDevice::getInstance();
  const BufferUsage gpuUsages = BufferUsageBit::INDEX | BufferUsageBit::VERTEX | BufferUsageBit::UNIFORM |
                                BufferUsageBit::STORAGE;
  if (hasFlag(_usage, gpuUsages)) createMTLBuffer(size, _memUsage);
  // Must run before _size is overwritten, as it needs the old value. The signed casts let a shrink
  // count down: 1024 to 256 adds -768.
  if (device) device->changeBufferMemory(static_cast<int64_t>(size) - static_cast<int64_t>(_size));
  _count = count;
  _size = size;
  if (_gpuBuffer) {
    _gpuBuffer->count = count;
    // For host-visible buffers createMTLBuffer has already stored the rounded slice size, and
    // writing the plain size here would misplace every slice after the first.
    if (!hasFlag(_memUsage, MemoryUsageBit::HOST)) _gpuBuffer->size = size;
  }
  if (hasFlag(_usage, BufferUsageBit::INDIRECT)) {
    if (!_indirectDrawSupported) {
      _drawInfos.resize(count);
    } else {
      createMTLBuffer(size, _memUsage);
      _indexedArgs.resize(count);
      _args.resize(count);
    }
  }
}

// A view only drops its shares in the record and the source. The memory count is left alone
// because the source was the one counted.
void QNMTLBuffer::doDestroy() {
  if (_isBufferView) {
    _gpuBuffer.reset();
    _source = nullptr;
    return;
  }
  if (QNMTLDevice* device = QNMTLDevice::getInstance()) device->changeBufferMemory(-static_cast<int64_t>(_size));
  _indexedArgs.clear();
  _args.clear();
  _drawInfos.clear();
  // The platform buffer goes to the garbage-collection pool once no view shares the record.
  _gpuBuffer.reset();
}

void QNMTLBuffer::update(const void* buffer, uint32_t size) {
  if (_isBufferView) {
    QN_LOGW("Cannot update a buffer view.");
    return;
  }
  if (!buffer || !_gpuBuffer) return;
  // Bytes beyond the buffer would land in the next slice or past the platform buffer.
  if (!checkUpdateSize(size)) return;
  // Cleared on each update, then set again by updateIndirect if the new draws are indexed.
  _isDrawIndirectByIndex = false;
  if (hasFlag(_usage, BufferUsageBit::INDIRECT)) {
    updateIndirect(static_cast<const uint8_t*>(buffer), size);
    return;
  }
  uploadBuffer(buffer, size);
}

void QNMTLBuffer::updateIndirect(const uint8_t* data, uint32_t size) {
  // A stride of 0 is treated as 1 to keep the division below defined.
  const uint32_t stride = _stride > 0 ? _stride : 1;
  // Records beyond the buffer's count have nowhere to go.
  const uint32_t n = std::min(size / stride, _count);
  // Less than one full record: without indirect drawing, the bytes overwrite the start of the
  // first record and its other fields keep their values. With it, the data is dropped.
  if (size < stride) {
    if (!_indirectDrawSupported && !_drawInfos.empty()) {
      std::memcpy(_drawInfos.data(), data, std::min<size_t>(size, sizeof(DrawInfo)));
    }
    return;
  }
  if (n == 0) return;
  const DrawInfo first = readDrawInfo(data, stride);
  if (!_indirectDrawSupported) {
    _isDrawIndirectByIndex = first.indexCount > 0;
    for (uint32_t i = 0; i < n; ++i) _drawInfos[i] = readDrawInfo(data + static_cast<size_t>(i) * stride, stride);
    return;
  }
  // The first record decides for the whole batch, because one platform buffer holds a single
  // argument layout. Indexed and plain draws must not be mixed in one update.
  if (first.indexCount > 0) {
    _isDrawIndirectByIndex = true;
    // Never more bytes than the platform buffer holds.
    const uint32_t records = std::min<uint32_t>(n, _size / sizeof(QNMTLIndexedIndirectArguments));
    for (uint32_t i = 0; i < records; ++i) {
      const DrawInfo d = readDrawInfo(data + static_cast<size_t>(i) * stride, stride);
      // An instance count of 0 becomes 1, since the GPU would otherwise draw nothing for a record
      // that left the field unset.
      _indexedArgs[i] = {d.indexCount, std::max(d.instanceCount, 1U), d.firstIndex, d.vertexOffset, d.firstInstance};
    }
    uploadBuffer(_indexedArgs.data(), records * static_cast<uint32_t>(sizeof(QNMTLIndexedIndirectArguments)));
  } else {
    // Plain arguments take 16 bytes each, so a 64-byte buffer holds at most 4 of them, whatever
    // the count says.
    const uint32_t records = std::min<uint32_t>(n, _size / sizeof(QNMTLIndirectArguments));
    for (uint32_t i = 0; i < records; ++i) {
      const DrawInfo d = readDrawInfo(data + static_cast<size_t>(i) * stride, stride);
      _args[i] = {d.vertexCount, std::max(d.instanceCount, 1U), d.firstVertex, d.firstInstance};
    }
    uploadBuffer(_args.data(), records * static_cast<uint32_t>(sizeof(QNMTLIndirectArguments)));
  }
}

void QNMTLBuffer::uploadBuffer(const void* data, uint32_t size) {
  MTLBuffer* platform = _gpuBuffer ? _gpuBuffer->mtlBuffer : nullptr;
  if (!platform || size == 0) return;
  QNMTLDevice* device = QNMTLDevice::getInstance();
  // Private memory cannot be written by the CPU, so the bytes travel through the device's command
  // buffer. Without one the data is not uploaded.
  if (platform->storageMode() == MTLStorageModePrivate) {
    auto* cmdBuff = device ? static_cast<QNMTLCommandBuffer*>(device->getCommandBuffer()) : nullptr;
    if (cmdBuff) cmdBuff->updateBuffer(this, data, size);
    return;
  }
  const uint32_t frame = device ? device->currentFrameIndex() : 0;
  // Remembered so that currentOffset sends the GPU to the slice written below.
  _gpuBuffer->lastUpdateFrame = static_cast<uint8_t>(frame);
  auto* dst = static_cast<uint8_t*>(platform->contents());
  if (!dst) return;
  // Frame slot 1 with slices of 512 writes from byte 512. Buffers that are not host-visible have
  // no ring and are written from the start.
  if (hasFlag(_memUsage, MemoryUsageBit::HOST)) dst += static_cast<size_t>(frame) * _gpuBuffer->size;
  std::memcpy(dst, data, size);
}

}  // namespace gfx
}  // namespace qn
