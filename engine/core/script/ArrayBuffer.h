#pragma once
// A reference-counted byte buffer whose memory belongs to a script ArrayBuffer object; the object is
// rooted while this holder keeps it.
#include <cstdint>

#include "base/RefCounted.h"

namespace se {
class Object;
}

namespace qn {

class ArrayBuffer : public RefCounted {
 public:
  ArrayBuffer() = default;
  // Zero-filled buffer of that many bytes.
  explicit ArrayBuffer(uint32_t byteLength);
  // Copy of the bytes (zero-filled when data is null).
  ArrayBuffer(const void* data, uint32_t byteLength);
  ~ArrayBuffer() override;

  ArrayBuffer(const ArrayBuffer&) = delete;
  ArrayBuffer& operator=(const ArrayBuffer&) = delete;

  // Adopts a script ArrayBuffer (or the buffer behind a typed array is the caller's business): roots it
  // and keeps one native reference. A null or non-ArrayBuffer object leaves the holder empty (false).
  bool setJSArrayBuffer(se::Object* arrayBuffer);
  se::Object* getJSArrayBuffer() const { return _jsArrayBuffer; }

  uint8_t* getData() const { return _data; }
  uint32_t byteLength() const { return _byteLength; }

 private:
  void release();

  se::Object* _jsArrayBuffer{nullptr};
  uint8_t* _data{nullptr};
  uint32_t _byteLength{0};
};

}  // namespace qn
