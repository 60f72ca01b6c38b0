/*
 * Implements the part of a buffer that does not depend on the back end. It records size, stride
 * and usage, leaves device work to doInit, doResize and doDestroy, and may keep a host copy that
 * write fills. An initialize overload has to run first, because writes are checked against _size.
 */
#include "renderer/gfx-base/GFXBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Log.h"

namespace qn {
namespace gfx {

Buffer::Buffer() : GFXObject(ObjectType::BUFFER) {}
Buffer::~Buffer() = default;

void Buffer::initialize(const BufferInfo& info) {
  _usage = info.usage;
  _memUsage = info.memUsage;
  _size = info.size;
  _flags = info.flags;
  // A stride of 0 becomes 1, which keeps the division below defined; 100 bytes at stride 16 count
  // as 6.
  _stride = info.stride > 1 ? info.stride : 1;
  _count = _size / _stride;
  doInit(info);
  // Asked after doInit, so a staging area the back end has made by then suppresses this copy.
  if (hasFlag(_flags, BufferFlagBit::ENABLE_STAGING_WRITE) && currentStagingArea() == nullptr) {
    _data.reset(new (std::nothrow) uint8_t[_size > 0 ? _size : 1]());
    if (!_data) QN_LOG_ERROR("Buffer staging copy of %u bytes could not be allocated", _size);
  }
}

void Buffer::initialize(const BufferViewInfo& info) {
  if (info.buffer) {
    _usage = info.buffer->getUsage();
    _memUsage = info.buffer->getMemUsage();
    _flags = info.buffer->getFlags();
  }
  _offset = info.offset;
  _size = _stride = info.range;
  _count = 1;
  _isBufferView = true;
  doInit(info);
}

void Buffer::resize(uint32_t size) {
  if (size == _size) return;
  uint32_t count = size / (_stride > 0 ? _stride : 1);
  doResize(size, count);
  // The base's staging copy (a back end with its own staging area has none) follows the size: write and
  // flush go by _size.
  if (_data) {
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size > 0 ? size : 1]());
    if (grown) {
      std::memcpy(grown.get(), _data.get(), std::min(size, _size));
    } else {
      QN_LOG_ERROR("Buffer staging copy of %u bytes could not be allocated", size);
    }
    // A failed allocation drops the old, smaller copy too, so write refuses instead of overrunning
    // it.
    _data = std::move(grown);
  }
  _count = count;
  _size = size;
}

void Buffer::destroy() {
  doDestroy();
  _size = _offset = _stride = _count = 0;
}

bool Buffer::write(const uint8_t* data, uint32_t offset, uint32_t size) {
  uint8_t* dst = currentStagingArea();
  if (!dst || !data) return false;
  // In 32 bits, offset 0xFFFFFFF0 plus 32 would wrap to 16 and pass.
  if (static_cast<uint64_t>(offset) + size > _size) {
    QN_LOG_ERROR("Buffer write of %u bytes at offset %u exceeds buffer size %u", size, offset, _size);
    return false;
  }
  std::memcpy(dst + offset, data, size);
  return true;
}

bool Buffer::checkUpdateSize(uint32_t size) const {
  if (size <= _size) return true;
  QN_LOG_ERROR("Buffer update of %u bytes exceeds buffer size %u", size, _size);
  return false;
}

}  // namespace gfx
}  // namespace qn
