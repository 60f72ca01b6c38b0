/*
 * Walks the elements of a vertex format in a data view and passes each component to a callback as
 * an int32_t or a float, then writes the answer at the same position in the output. The output is
 * the caller's view, which may be the input itself, or a fresh copy of the input. Components that
 * reach past the view, or whose answer has the wrong type, keep their bytes.
 */
#include "3d/misc/Buffer.h"

#include <algorithm>

#include "base/Log.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

DataView mapBuffer(DataView& target, const MapBufferCallback& callback, boost::optional<gfx::Format> format,
                   boost::optional<uint32_t> offset, boost::optional<uint32_t> length,
                   boost::optional<uint32_t> stride, DataView* out) {
  if (!callback) {
    // Without a callback there is nothing to map: a failure for the caller, not an abort.
    QN_LOG_ERROR("mapBuffer: no callback given");
    return DataView();
  }
  const gfx::Format fmt = format.value_or(gfx::Format::R32F);
  const gfx::FormatInfo& fi = gfx::getFormatInfo(fmt);
  const uint32_t off = offset.value_or(0);
  const uint32_t viewLength = target.byteLength();
  // An offset past the end gives length 0 instead of wrapping round.
  const uint32_t len = length.value_or(viewLength > off ? viewLength - off : 0);
  const uint32_t str = stride.value_or(0) != 0 ? *stride : fi.size;
  DataView result;
  DataView* dst = out;
  if (dst == nullptr) {
    // Starts at the target's own byteOffset, so one position addresses the same component in the
    // target and in the copy.
    IntrusivePtr<ArrayBuffer> copy(new ArrayBuffer(
        target.getBuffer() ? target.getBuffer()->getData() + target.byteOffset() : nullptr, viewLength));
    result = DataView(copy.get());
    dst = &result;
  }
  // Written through `out`, the caller has its view: only a copy is handed back.
  if (len < str || fi.count == 0 || str == 0) return result;
  const uint32_t compSize = fi.size / fi.count;
  const bool isFloat = fi.type == gfx::FormatType::FLOAT || fi.type == gfx::FormatType::UFLOAT;
  const bool isSigned = fi.type == gfx::FormatType::INT || fi.type == gfx::FormatType::SNORM;
  const uint32_t elements = std::max<uint32_t>(1, len / str);
  for (uint32_t n = 0; n < elements; ++n) {
    for (uint32_t j = 0; j < fi.count; ++j) {
      // Computed in 64 bits so that large offsets cannot wrap and slip under the check below. With
      // offset 32, stride 48 and 1-byte components, n = 1 and j = 2 give 82.
      const uint64_t at = static_cast<uint64_t>(off) + static_cast<uint64_t>(n) * str + static_cast<uint64_t>(j) * compSize;
      if (at + compSize > viewLength) continue;
      const auto pos = static_cast<uint32_t>(at);
      MapBufferValue value;
      if (isFloat && compSize == 4) {
        value = target.getFloat32(pos);
      } else if (compSize == 1) {
        value = isSigned ? static_cast<int32_t>(target.getInt8(pos)) : static_cast<int32_t>(target.getUint8(pos));
      } else if (compSize == 2) {
        value = isSigned ? static_cast<int32_t>(target.getInt16(pos)) : static_cast<int32_t>(target.getUint16(pos));
      } else if (compSize == 4) {
        // Values above INT32_MAX arrive negative with the same bits, and writing them back
        // restores them.
        value = isSigned ? target.getInt32(pos) : static_cast<int32_t>(target.getUint32(pos));
      } else {
        continue;
      }
      const MapBufferValue mapped = callback(value, j, target);
      if (isFloat && compSize == 4) {
        if (const auto* f = boost::variant2::get_if<float>(&mapped)) {
          dst->setFloat32(pos, *f);
        } else {
          QN_LOGE("mapBuffer, wrong data type, expect float");
        }
        continue;
      }
      const auto* i = boost::variant2::get_if<int32_t>(&mapped);
      if (i == nullptr) {
        QN_LOGE("mapBuffer, wrong data type, expect int32_t");
        continue;
      }
      if (compSize == 1) {
        // Signed and unsigned components share this write, as only the low byte counts: 200
        // becomes -56, which is the same byte 0xC8.
        dst->setInt8(pos, static_cast<int8_t>(*i));
      } else if (compSize == 2) {
        dst->setInt16(pos, static_cast<int16_t>(*i));
      } else {
        dst->setInt32(pos, *i);
      }
    }
  }
  return result;
}

}  // namespace qn
