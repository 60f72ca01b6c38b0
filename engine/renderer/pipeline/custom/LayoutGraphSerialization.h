#pragma once
// The layout-graph blob: booleans (1 byte), numbers (binary64, little-endian) and strings (a number giving
// the length, then the bytes), read front to back with no header, alignment or padding. The archive knows
// how many bytes remain, so a blob that ends early, or a count or length that cannot fit in what is left,
// fails with "load graph failed" before anything is reserved for it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <string_view>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {
namespace render {

struct LayoutGraphData;

// The blob's number conversions (exact rules: truncation toward zero, saturation, NaN and negatives to 0).
// Clamps then one truncation. On x86-64 the clamps are written as maxsd/minsd: the compiler turns the plain
// expressions into two compares and branches each (one taken for every ordinary number), and these run once
// per number. maxsd and minsd hand back their second operand when either is NaN, which is where NaN goes.
inline uint32_t toLayoutU32(double v) noexcept {
#if defined(__x86_64__) && defined(__SSE2__)
  __m128d c = _mm_max_sd(_mm_set_sd(v), _mm_setzero_pd());  // negative, zero and NaN to 0
  c = _mm_min_sd(c, _mm_set_sd(4294967295.0));
  return static_cast<uint32_t>(_mm_cvttsd_si64(c));
#else
  double c = v > 0.0 ? v : 0.0;  // negative, zero and NaN to 0
  c = c < 4294967295.0 ? c : 4294967295.0;
  return static_cast<uint32_t>(static_cast<int64_t>(c));
#endif
}
inline int32_t toLayoutI32(double v) noexcept {
#if defined(__x86_64__) && defined(__SSE2__)
  __m128d c = _mm_set_sd(v);
  c = _mm_and_pd(c, _mm_cmpord_sd(c, c));  // NaN to 0
  c = _mm_max_sd(c, _mm_set_sd(-2147483648.0));
  c = _mm_min_sd(c, _mm_set_sd(2147483647.0));
  return _mm_cvttsd_si32(c);
#else
  double c = v == v ? v : 0.0;  // NaN to 0
  c = c > -2147483648.0 ? c : -2147483648.0;
  c = c < 2147483647.0 ? c : 2147483647.0;
  return static_cast<int32_t>(c);
#endif
}
inline uint64_t toLayoutLength(double v) noexcept {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

class InputArchive {
 public:
  virtual ~InputArchive() = default;
  virtual bool readBool() = 0;
  virtual double readNumber() = 0;
  // Valid until the next readString on the same archive.
  virtual std::string_view readString() = 0;
  virtual PmrMemoryResource* scratchResource() const noexcept = 0;
  // Bytes not yet read (SIZE_MAX when the stream cannot tell).
  virtual size_t remaining() const noexcept = 0;
};

class BinaryInputArchive final : public InputArchive {
 public:
  // The stream stays the caller's; the scratch string lives on the given resource.
  BinaryInputArchive(std::istream& stream, PmrMemoryResource* scratch);
  ~BinaryInputArchive() override;

  bool readBool() override;
  double readNumber() override { return nextNumber(); }
  // readNumber without the virtual call, for readers that know the archive (their inner loop: kept inline).
#if defined(__GNUC__)
  __attribute__((always_inline))
#endif
  double nextNumber() {
    double v;
    if (_limit - _pos >= 8) {  // the common case: straight out of the buffer
      std::memcpy(&v, _pos, 8);
      _pos += 8;
    } else {
      v = readNumberSlow();
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = swapBytes(v);
#endif
    return v;
  }
  // The next size bytes when they lie whole in the read window and in the blob: read past and handed out, to
  // be decoded with numberAt; null, with nothing read, otherwise. A run of numbers of known length then costs
  // one bound check instead of one per number.
  const char* nextSpan(size_t size) noexcept {
    if (static_cast<size_t>(_limit - _pos) < size) return nullptr;
    const char* p = _pos;
    _pos += size;
    return p;
  }
  static double numberAt(const char* p) noexcept {
    double v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = swapBytes(v);
#endif
    return v;
  }
  std::string_view readString() override;
  // readString for readers that copy the text out before their next read of any kind: a string that lies
  // whole in the read buffer is handed out from there, without the scratch copy.
#if defined(__GNUC__)
  __attribute__((always_inline))
#endif
  std::string_view nextString() {
    const uint64_t length = toLayoutLength(nextNumber());
    if (length <= static_cast<uint64_t>(_limit - _pos)) {
      const std::string_view view(_pos, static_cast<size_t>(length));
      _pos += length;
      return view;
    }
    return readStringBody(length);
  }
  PmrMemoryResource* scratchResource() const noexcept override { return _scratch.get_allocator().resource(); }
  size_t remaining() const noexcept override {
    return _sized ? _remaining + static_cast<size_t>(_limit - _pos) : SIZE_MAX;
  }

 private:
  void readBytes(char* out, size_t size);
  // Sets _limit for the window the reads stand in (see below).
  void relimit() noexcept;
  void readSlow(char* out, size_t size);
  // Gives the bytes read from the stream buffer's own get area back to it as consumed, then has it refill
  // that area; false when it has no more bytes.
  bool refill();
  void commit();
  double readNumberSlow();
  std::string_view readStringBody(uint64_t length);
  static double swapBytes(double v);

  std::istream& _stream;
  PmrString _scratch;
  // The reads in [_pos, _limit) are inside the window and inside the blob, so the common reads check one
  // bound; _remaining counts the blob's bytes after _limit (SIZE_MAX when the stream cannot tell). The
  // slow path first gives [_pos, _limit) back to _remaining, then sets both again when it is done.
  size_t _remaining{SIZE_MAX};
  bool _sized{false};
  const char* _limit{nullptr};
  // Numbers are read straight out of the stream buffer's get area (a memory stream's bytes in place, a file
  // stream's block), a number costing a copy, not a stream call; a stream buffer without a get area is read
  // in blocks into _buffer instead. [_pos, _end) is the window being read; _windowStart its beginning, when
  // it lies in the stream buffer's get area.
  const char* _pos{nullptr};
  const char* _end{nullptr};
  const char* _windowStart{nullptr};
  std::streambuf* _source{nullptr};
  char _buffer[8192];
};

// Reads the whole blob into g (appending). Throws std::runtime_error("load graph failed") on a bad vertex
// kind, a parent that names no earlier vertex, or a blob that ends early; vertices read before the failure
// stay in the graph.
void loadLayoutGraph(InputArchive& ar, LayoutGraphData& g);

}  // namespace render
}  // namespace qn
