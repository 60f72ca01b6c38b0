#pragma once
// The layout-graph blob: booleans (1 byte), numbers (binary64, little-endian) and strings (a number giving
// the length, then the bytes), read front to back with no header, alignment or padding. The archive knows
// how many bytes remain, so a blob that ends early, or a count or length that cannot fit in what is left,
// fails with "load graph failed" before anything is reserved for it.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>

#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {
namespace render {

struct LayoutGraphData;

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
  double readNumber() override;
  std::string_view readString() override;
  PmrMemoryResource* scratchResource() const noexcept override { return _scratch.get_allocator().resource(); }
  size_t remaining() const noexcept override { return _remaining; }

 private:
  void readBytes(char* out, size_t size);

  std::istream& _stream;
  PmrString _scratch;
  size_t _remaining{SIZE_MAX};
};

// The blob's number conversions (exact rules: truncation toward zero, saturation, NaN and negatives to 0).
uint32_t toLayoutU32(double v) noexcept;
int32_t toLayoutI32(double v) noexcept;
uint64_t toLayoutLength(double v) noexcept;

// Reads the whole blob into g (appending). Throws std::runtime_error("load graph failed") on a bad vertex
// kind, a parent that names no earlier vertex, or a blob that ends early; vertices read before the failure
// stay in the graph.
void loadLayoutGraph(InputArchive& ar, LayoutGraphData& g);

}  // namespace render
}  // namespace qn
