#pragma once
// qn::middleware::IOBuffer: a growable byte buffer with a write position, an overflow flag, an optional
// limit with a callback that runs when a reservation would pass it, and a grow callback. Writes that do
// not fit set overflow and write nothing.
//
// `IOBuffer` (growable, limit and grow callbacks).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace qn {
namespace middleware {

class IOBuffer {
 public:
  using Callback = std::function<void()>;

  IOBuffer() = default;
  explicit IOBuffer(size_t capacity);
  virtual ~IOBuffer();
  IOBuffer(const IOBuffer&) = delete;
  IOBuffer& operator=(const IOBuffer&) = delete;

  virtual void grow(size_t newCapacity, bool keepContents);
  // Makes room for bytes more at the position; the limit callback runs first when the reservation would
  // pass the limit. True when the limit callback ran (the caller then starts a new batch). Renderers call
  // it for every attachment: the common case (room left, under the limit) stays inline.
  bool reserve(size_t bytes, bool keepContents = true) {
    const size_t need = _position + bytes;
    if (need <= _capacity && (_limit == 0 || need <= _limit)) return false;
    return reserveSlow(bytes, keepContents);
  }

  void putFloat32(float v) { putBytes(reinterpret_cast<const char*>(&v), sizeof(v)); }
  void putUint32(uint32_t v) { putBytes(reinterpret_cast<const char*>(&v), sizeof(v)); }
  void putBytes(const char* data, size_t n) {
    if (n > _capacity || _position > _capacity - n) {
      _overflow = true;
      return;
    }
    std::memcpy(_storage + _position, data, n);
    _position += n;
  }
  void skip(int n) {
    if (n >= 0 && static_cast<size_t>(n) <= _capacity - _position) {
      _position += static_cast<size_t>(n);
      return;
    }
    skipSlow(n);
  }
  void rewind() {
    _position = 0;
    _readPosition = 0;
  }
  // Rewinds and forgets an overflow, for a buffer refilled from the start every frame.
  void reset() {
    rewind();
    _overflow = false;
  }
  void zeroFill() {
    if (_storage != nullptr) std::memset(_storage, 0, _capacity);
  }

  uint8_t* getStorage() const { return _storage; }
  uint8_t* storageAtPosition() const { return _storage + _position; }
  size_t getPosition() const { return _position; }
  size_t getCapacity() const { return _capacity; }
  bool isOverflowed() const { return _overflow; }
  size_t getLimit() const { return _limit; }
  void setLimit(size_t limit) { _limit = limit; }
  void setLimitCallback(Callback cb) { _limitCallback = std::move(cb); }
  void setGrowCallback(Callback cb) { _growCallback = std::move(cb); }

 protected:
  bool reserveSlow(size_t bytes, bool keepContents);
  void skipSlow(int n);

  uint8_t* _storage{nullptr};
  size_t _capacity{0};
  size_t _position{0};
  size_t _readPosition{0};
  bool _overflow{false};
  size_t _limit{0};
  Callback _limitCallback;
  Callback _growCallback;
};

}  // namespace middleware
}  // namespace qn
