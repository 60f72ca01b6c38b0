/*
 * Reads and writes numbers at byte offsets in an ArrayBuffer through one bounds check. The getters
 * and setters ask at() for an address, then go through load or store, which swap bytes when the
 * requested order differs from the host's. The view caches the buffer's address, and at() compares
 * it with the current one on access. Two name tables expose the integer accessors as plain
 * function pointers with a common int32_t signature.
 */
#include "core/script/DataView.h"

#include <cstring>

#include "base/Log.h"

namespace qn {

namespace {

// Reverses the bytes by swapping from both ends inwards: a uint32_t 0x12345678 becomes 0x78563412.
// Working on a byte copy lets the same code serve integers and float.
template <typename T>
T byteSwap(T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (size_t i = 0; i < sizeof(T) / 2; ++i) {
    const uint8_t t = b[i];
    b[i] = b[sizeof(T) - 1 - i];
    b[sizeof(T) - 1 - i] = t;
  }
  std::memcpy(&v, b, sizeof(T));
  return v;
}

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <typename T>
T load(const uint8_t* p, bool littleEndian) {
  // Copied with memcpy because p may be unaligned for T, where a direct dereference would be
  // undefined.
  T v;
  std::memcpy(&v, p, sizeof(T));
  return littleEndian == kHostLittleEndian ? v : byteSwap(v);
}

template <typename T>
void store(uint8_t* p, T v, bool littleEndian) {
  if (littleEndian != kHostLittleEndian) v = byteSwap(v);
  std::memcpy(p, &v, sizeof(T));
}

}  // namespace

DataView::DataView(ArrayBuffer* b) : DataView(b, 0) {}

// The view runs from byteOffset to the end of the buffer. With a null buffer the end equals the
// offset, so byteLength() is 0.
DataView::DataView(ArrayBuffer* b, uint32_t byteOffset)
    : buffer(b), data(b ? b->getData() : nullptr), _byteOffset(byteOffset), _byteEndPos(b ? b->byteLength() : byteOffset) {}

DataView::DataView(ArrayBuffer* b, uint32_t byteOffset, uint32_t byteLength)
    : buffer(b), data(b ? b->getData() : nullptr), _byteOffset(byteOffset) {
  // Summed in 64 bits so that a large offset plus length cannot wrap to a small end; the result is
  // capped at UINT32_MAX instead. The end may lie past the buffer, as at() also checks the
  // buffer's own length.
  const uint64_t end = static_cast<uint64_t>(byteOffset) + byteLength;
  _byteEndPos = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
}

// Points the view at the whole of b, dropping any earlier offset, and refreshes the cached
// address. A null b leaves an empty view on which accesses fail the check in at().
void DataView::assign(ArrayBuffer* b) {
  buffer = b;
  data = b ? b->getData() : nullptr;
  _byteOffset = 0;
  _byteEndPos = b ? b->byteLength() : 0;
}

// Offsets are relative to the view, and the sum is done in 64 bits so it cannot wrap. In a view
// with offset 4 and length 8 the end is 12: a 4-byte access at 4 covers 8 to 12 and passes, while
// one at 5 would end at 13 and gives null. Comparing data with the buffer's current address
// rejects a view whose buffer has since adopted other memory; assign() makes such a view usable
// again.
uint8_t* DataView::at(uint32_t offset, uint32_t width, const char* op) const {
  const uint64_t begin = static_cast<uint64_t>(_byteOffset) + offset;
  const uint64_t end = begin + width;
  // The access must lie inside the view and inside the buffer as it is now.
  if (data != nullptr && buffer && end <= _byteEndPos && end <= buffer->byteLength() && data == buffer->getData()) {
    return data + begin;
  }
  QN_LOG_ERROR("DataView::%s: offset %u (width %u) is outside the view [%u, %u)", op, offset, width, _byteOffset,
               _byteEndPos);
  return nullptr;
}

// A failed check gives 0, which the caller cannot tell from a stored 0; the same holds for the
// other getters.
uint8_t DataView::getUint8(uint32_t offset) const {
  const uint8_t* p = at(offset, 1, "getUint8");
  return p ? *p : 0;
}

int8_t DataView::getInt8(uint32_t offset) const {
  const uint8_t* p = at(offset, 1, "getInt8");
  return p ? static_cast<int8_t>(*p) : 0;
}

uint16_t DataView::getUint16(uint32_t offset, bool le) const {
  const uint8_t* p = at(offset, 2, "getUint16");
  return p ? load<uint16_t>(p, le) : 0;
}

int16_t DataView::getInt16(uint32_t offset, bool le) const {
  const uint8_t* p = at(offset, 2, "getInt16");
  return p ? load<int16_t>(p, le) : 0;
}

uint32_t DataView::getUint32(uint32_t offset, bool le) const {
  const uint8_t* p = at(offset, 4, "getUint32");
  return p ? load<uint32_t>(p, le) : 0;
}

int32_t DataView::getInt32(uint32_t offset, bool le) const {
  const uint8_t* p = at(offset, 4, "getInt32");
  return p ? load<int32_t>(p, le) : 0;
}

float DataView::getFloat32(uint32_t offset, bool le) const {
  const uint8_t* p = at(offset, 4, "getFloat32");
  return p ? load<float>(p, le) : 0.F;
}

void DataView::setUint8(uint32_t offset, uint8_t value) {
  if (uint8_t* p = at(offset, 1, "setUint8")) *p = value;
}

void DataView::setInt8(uint32_t offset, int8_t value) {
  if (uint8_t* p = at(offset, 1, "setInt8")) *p = static_cast<uint8_t>(value);
}

void DataView::setUint16(uint32_t offset, uint16_t value, bool le) {
  if (uint8_t* p = at(offset, 2, "setUint16")) store(p, value, le);
}

void DataView::setInt16(uint32_t offset, int16_t value, bool le) {
  if (uint8_t* p = at(offset, 2, "setInt16")) store(p, value, le);
}

void DataView::setUint32(uint32_t offset, uint32_t value, bool le) {
  if (uint8_t* p = at(offset, 4, "setUint32")) store(p, value, le);
}

void DataView::setInt32(uint32_t offset, int32_t value, bool le) {
  if (uint8_t* p = at(offset, 4, "setInt32")) store(p, value, le);
}

void DataView::setFloat32(uint32_t offset, float value, bool le) {
  if (uint8_t* p = at(offset, 4, "setFloat32")) store(p, value, le);
}

// Results are widened to int32_t by the accessor's own type: byte 0xFF reads as 255 through
// getUint8 and as -1 through getInt8. A getUint32 value above INT32_MAX comes out negative with
// the same bits, so cast it back to uint32_t. The entries pass no byte order and therefore read
// little-endian.
const std::unordered_map<std::string, DataView::IntReader> DataView::intReaderTable = {
    {"getUint8", [](const DataView& v, uint32_t o) -> int32_t { return v.getUint8(o); }},
    {"getUint16", [](const DataView& v, uint32_t o) -> int32_t { return v.getUint16(o); }},
    {"getUint32", [](const DataView& v, uint32_t o) -> int32_t { return static_cast<int32_t>(v.getUint32(o)); }},
    {"getInt8", [](const DataView& v, uint32_t o) -> int32_t { return v.getInt8(o); }},
    {"getInt16", [](const DataView& v, uint32_t o) -> int32_t { return v.getInt16(o); }},
    {"getInt32", [](const DataView& v, uint32_t o) -> int32_t { return v.getInt32(o); }},
};

// Narrow writers keep just the low bits of the value: 300 through setUint8 stores 44. Byte order
// is the little-endian default, matching the readers.
const std::unordered_map<std::string, DataView::IntWriter> DataView::intWriterTable = {
    {"setUint8", [](DataView& v, uint32_t o, int32_t x) { v.setUint8(o, static_cast<uint8_t>(x)); }},
    {"setUint16", [](DataView& v, uint32_t o, int32_t x) { v.setUint16(o, static_cast<uint16_t>(x)); }},
    {"setUint32", [](DataView& v, uint32_t o, int32_t x) { v.setUint32(o, static_cast<uint32_t>(x)); }},
    {"setInt8", [](DataView& v, uint32_t o, int32_t x) { v.setInt8(o, static_cast<int8_t>(x)); }},
    {"setInt16", [](DataView& v, uint32_t o, int32_t x) { v.setInt16(o, static_cast<int16_t>(x)); }},
    {"setInt32", [](DataView& v, uint32_t o, int32_t x) { v.setInt32(o, x); }},
};

}  // namespace qn
