#include "editor-support/middleware/IOBuffer.h"

#include <cstdlib>

#include "base/Log.h"

namespace qn {
namespace middleware {

IOBuffer::IOBuffer(size_t capacity) {
  _storage = static_cast<uint8_t*>(std::calloc(capacity > 0 ? capacity : 1, 1));
  _capacity = _storage != nullptr ? capacity : 0;
}

IOBuffer::~IOBuffer() {
  std::free(_storage);
  _storage = nullptr;
}

void IOBuffer::grow(size_t newCapacity, bool keepContents) {
  if (_capacity >= newCapacity) return;
  auto* next = static_cast<uint8_t*>(std::calloc(newCapacity, 1));
  if (next == nullptr) {
    QN_LOGW("IOBuffer: out of memory growing to %zu bytes", newCapacity);
    return;
  }
  if (keepContents && _storage != nullptr) std::memcpy(next, _storage, _capacity);
  std::free(_storage);
  _storage = next;
  _capacity = newCapacity;
  _overflow = false;
}

bool IOBuffer::reserveSlow(size_t bytes, bool keepContents) {
  size_t need = _position + bytes;
  bool limited = false;
  if (_limit != 0 && need > _limit) {
    // An owner that set a limit without a callback gets no slot switch, but no abort either.
    if (_limitCallback) _limitCallback();
    limited = true;
    // The callback may have rewound the buffer (or moved it to other storage): the room needed is
    // counted from where writing goes on.
    need = _position + bytes;
  }
  if (_capacity < need) {
    grow(static_cast<size_t>(static_cast<float>(need) * 1.25F), keepContents);
    if (_growCallback) _growCallback();
  }
  return limited;
}

void IOBuffer::skipSlow(int n) {
  const auto next = static_cast<int64_t>(_position) + n;
  if (next < 0 || static_cast<uint64_t>(next) > _capacity) {
    _overflow = true;
    return;
  }
  _position = static_cast<size_t>(next);
}

}  // namespace middleware
}  // namespace qn
