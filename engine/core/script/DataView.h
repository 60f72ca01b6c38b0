#pragma once
// Typed reads and writes at byte offsets inside an ArrayBuffer. Every access is checked against the
// view's byte range: an access that does not fit reads 0 (writes nothing) and logs an error.
// Values need no alignment; the byte order is little-endian unless asked otherwise.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/RefCounted.h"
#include "core/script/ArrayBuffer.h"

namespace qn {

class DataView final {
 public:
  using IntReader = int32_t (*)(const DataView&, uint32_t);
  using IntWriter = void (*)(DataView&, uint32_t, int32_t);

  DataView() = default;
  explicit DataView(ArrayBuffer* buffer);
  DataView(ArrayBuffer* buffer, uint32_t byteOffset);
  DataView(ArrayBuffer* buffer, uint32_t byteOffset, uint32_t byteLength);
  ~DataView() = default;

  void assign(ArrayBuffer* buffer);

  uint8_t getUint8(uint32_t offset) const;
  uint16_t getUint16(uint32_t offset, bool littleEndian = true) const;
  uint32_t getUint32(uint32_t offset, bool littleEndian = true) const;
  int8_t getInt8(uint32_t offset) const;
  int16_t getInt16(uint32_t offset, bool littleEndian = true) const;
  int32_t getInt32(uint32_t offset, bool littleEndian = true) const;
  float getFloat32(uint32_t offset, bool littleEndian = true) const;

  void setUint8(uint32_t offset, uint8_t value);
  void setInt8(uint32_t offset, int8_t value);
  void setUint16(uint32_t offset, uint16_t value, bool littleEndian = true);
  void setInt16(uint32_t offset, int16_t value, bool littleEndian = true);
  void setUint32(uint32_t offset, uint32_t value, bool littleEndian = true);
  void setInt32(uint32_t offset, int32_t value, bool littleEndian = true);
  void setFloat32(uint32_t offset, float value, bool littleEndian = true);

  // Through an entry of the name tables ("getUint8" ... "getInt32", "setUint8" ... "setInt32").
  int32_t readInt(IntReader reader, uint32_t offset) const { return reader(*this, offset); }
  void writeInt(IntWriter writer, uint32_t offset, int32_t value) { writer(*this, offset, value); }

  static const std::unordered_map<std::string, IntReader> intReaderTable;
  static const std::unordered_map<std::string, IntWriter> intWriterTable;

  ArrayBuffer* getBuffer() const { return buffer.get(); }
  uint32_t byteOffset() const { return _byteOffset; }
  uint32_t byteLength() const { return _byteEndPos >= _byteOffset ? _byteEndPos - _byteOffset : 0; }

 private:
  // Address of `width` bytes at `offset`, or null (with an error line) when they are not all inside.
  uint8_t* at(uint32_t offset, uint32_t width, const char* op) const;

  IntrusivePtr<ArrayBuffer> buffer;
  uint8_t* data{nullptr};
  uint32_t _byteOffset{0};
  uint32_t _byteEndPos{0};
};

}  // namespace qn
