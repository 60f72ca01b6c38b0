/*
 * Converts single numbers between element types and picks, from a vertex format, how its
 * components are stored in memory. One conversion template serves both the array setter and the
 * two scalar helpers, while one format classifier decides for readers, writers and the accessor
 * test alike, so those three agree on what is supported. Array creation does its own width check
 * and falls back to floats where the classifier gives up. Values stay raw throughout: normalised
 * integers are not scaled and half floats are not expanded.
 */
#include "3d/misc/TypedArrayHelpers.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "3d/assets/Mesh.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

namespace {
template <typename Target>
Target convertTo(const TypedArrayElement& value) {
  return std::visit(
      [](auto v) -> Target {
        using V = decltype(v);
        if constexpr (std::is_same_v<V, std::monostate>) {
          return Target{};
        } else if constexpr (std::is_floating_point_v<V> && std::is_integral_v<Target>) {
          // Truncate toward zero, then keep the low bits of the target's width. Not-a-number gives 0 and
          // values beyond 64 bits are held at its ends first: converting them directly would be undefined.
          if (!(v == v)) return Target{};
          // As a double this literal rounds up to 2^63, one more than INT64_MAX. The comparison
          // below therefore has to be >=, since 2^63 itself would not fit the cast.
          constexpr double kLimit = 9223372036854775807.0;
          const double d = static_cast<double>(v);
          const int64_t whole = d >= kLimit ? INT64_MAX : d <= -kLimit ? INT64_MIN : static_cast<int64_t>(d);
          // Going through uint64_t makes the narrowing keep low bits. Positive infinity, held at
          // INT64_MAX, thus ends as -1 in an int32_t, and negative infinity as 0.
          return static_cast<Target>(static_cast<uint64_t>(whole));
        } else {
          return static_cast<Target>(v);
        }
      },
      value);
}

// Names the storage type of one component, not its meaning: UNORM and UINT of one byte are both
// U8, so a stored 255 reads as 255, not 1.0.
enum class Component { NONE, I8, I16, I32, U8, U16, U32, F32 };

// Divides the format's size by its component count to get the width, so RGBA16F gives 8 / 4 = 2
// bytes. The zero-count test must come first to avoid dividing by zero.
Component componentOf(gfx::Format format) {
  const gfx::FormatInfo& fi = gfx::getFormatInfo(format);
  if (fi.count == 0) return Component::NONE;
  const uint32_t w = fi.size / fi.count;
  switch (fi.type) {
    case gfx::FormatType::UNORM:
    case gfx::FormatType::UINT:
      return w == 1 ? Component::U8 : w == 2 ? Component::U16 : w == 4 ? Component::U32 : Component::NONE;
    case gfx::FormatType::SNORM:
    case gfx::FormatType::INT:
      return w == 1 ? Component::I8 : w == 2 ? Component::I16 : w == 4 ? Component::I32 : Component::NONE;
    case gfx::FormatType::FLOAT:
      // Two-byte floats have no alternative of their own in the element variant, so their bits
      // travel as U16. A half of 1.0 reads as 15360 (0x3C00), and elementToFloat would return
      // 15360, not 1.
      return w == 2 ? Component::U16 : w == 4 ? Component::F32 : Component::NONE;
    default:
      return Component::NONE;
  }
}
}  // namespace

uint32_t getTypedArrayBytesPerElement(const TypedArray& array) {
  return std::visit(
      [](const auto& a) -> uint32_t {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, std::monostate>) {
          return 0;
        } else {
          return sizeof(typename A::value_type);
        }
      },
      array);
}

uint32_t getTypedArrayElementCount(const TypedArray& array) {
  const uint32_t size = getTypedArrayBytesPerElement(array);
  if (size == 0) return 0;
  return std::visit(
      [size](const auto& a) -> uint32_t {
        using A = std::decay_t<decltype(a)>;
        // Never reached at run time, as size is 0 for this state, but the generic lambda is
        // compiled for every alternative and monostate has no byteLength.
        if constexpr (std::is_same_v<A, std::monostate>) {
          return 0;
        } else {
          return a.byteLength() / size;
        }
      },
      array);
}

void setTypedArrayElement(TypedArray& array, uint32_t index, const TypedArrayElement& value) {
  // Without this return, convertTo would turn the empty value into 0 and overwrite the element.
  if (std::holds_alternative<std::monostate>(value)) return;
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (!std::is_same_v<A, std::monostate>) {
          a.set(index, convertTo<typename A::value_type>(value));
        }
      },
      array);
}

TypedArrayElement getTypedArrayElement(const TypedArray& array, uint32_t index) {
  return std::visit(
      [&](const auto& a) -> TypedArrayElement {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, std::monostate>) {
          return TypedArrayElement(std::monostate{});
        } else {
          // The copy below works on a raw pointer with no bounds of its own, so the index has to
          // be tested first.
          if (index >= a.length()) return TypedArrayElement(std::monostate{});
          typename A::value_type v{};
          std::memcpy(&v, a.data() + index, sizeof(v));
          return v;
        }
      },
      array);
}

float elementToFloat(const TypedArrayElement& value) { return convertTo<float>(value); }
int32_t elementToInt(const TypedArrayElement& value) { return convertTo<int32_t>(value); }

bool hasElementAccessors(gfx::Format format) { return componentOf(format) != Component::NONE; }

// The format is examined once, here; the returned function captures its own copy of the view
// object and only does the load. Offsets are in bytes, so callers add stride and component offsets
// themselves.
ElementReader getReader(const DataView& view, gfx::Format format) {
  switch (componentOf(format)) {
    case Component::I8:
      return [view](uint32_t o) -> TypedArrayElement { return view.getInt8(o); };
    case Component::I16:
      return [view](uint32_t o) -> TypedArrayElement { return view.getInt16(o); };
    case Component::I32:
      return [view](uint32_t o) -> TypedArrayElement { return view.getInt32(o); };
    case Component::U8:
      return [view](uint32_t o) -> TypedArrayElement { return view.getUint8(o); };
    case Component::U16:
      return [view](uint32_t o) -> TypedArrayElement { return view.getUint16(o); };
    case Component::U32:
      return [view](uint32_t o) -> TypedArrayElement { return view.getUint32(o); };
    case Component::F32:
      return [view](uint32_t o) -> TypedArrayElement { return view.getFloat32(o); };
    default:
      // Calling an empty std::function throws std::bad_function_call, so test the result or ask
      // hasElementAccessors first.
      return {};
  }
}

namespace {
// A writer stores only values of its own element type; any other alternative is a caller's mistake and is
// dropped rather than reinterpreted.
template <typename T, typename Store>
ElementWriter makeWriter(DataView view, Store store) {
  // The lambda is mutable because store takes a non-const DataView, and captured copies are const
  // otherwise.
  return [view, store](uint32_t o, const TypedArrayElement& v) mutable {
    if (const T* value = std::get_if<T>(&v)) store(view, o, *value);
  };
}
}  // namespace

// Values must already hold the exact component type: an int32_t from elementToInt is stored by the
// I32 writer but ignored by the U8 one.
ElementWriter getWriter(DataView& view, gfx::Format format) {
  switch (componentOf(format)) {
    case Component::I8:
      return makeWriter<int8_t>(view, [](DataView& d, uint32_t o, int8_t v) { d.setInt8(o, v); });
    case Component::I16:
      return makeWriter<int16_t>(view, [](DataView& d, uint32_t o, int16_t v) { d.setInt16(o, v); });
    case Component::I32:
      return makeWriter<int32_t>(view, [](DataView& d, uint32_t o, int32_t v) { d.setInt32(o, v); });
    case Component::U8:
      return makeWriter<uint8_t>(view, [](DataView& d, uint32_t o, uint8_t v) { d.setUint8(o, v); });
    case Component::U16:
      return makeWriter<uint16_t>(view, [](DataView& d, uint32_t o, uint16_t v) { d.setUint16(o, v); });
    case Component::U32:
      return makeWriter<uint32_t>(view, [](DataView& d, uint32_t o, uint32_t v) { d.setUint32(o, v); });
    case Component::F32:
      return makeWriter<float>(view, [](DataView& d, uint32_t o, float v) { d.setFloat32(o, v); });
    default:
      return {};
  }
}

// Count is in components, not vertices: ten RGB32F vertices need 30. Where componentOf finds a
// type, the array has that same element type, so values from getReader fit it unconverted.
TypedArray createTypedArrayForFormat(gfx::Format format, uint32_t count) {
  const gfx::FormatInfo& fi = gfx::getFormatInfo(format);
  // A format without components gets width 0, which matches none of the widths below and ends in a
  // float array.
  const uint32_t w = fi.count == 0 ? 0 : fi.size / fi.count;
  switch (fi.type) {
    case gfx::FormatType::FLOAT:
      if (w == 2) return makeTypedArray<uint16_t>(count);
      return makeTypedArray<float>(count);
    case gfx::FormatType::SNORM:
    case gfx::FormatType::INT:
      if (w == 4) return makeTypedArray<int32_t>(count);
      if (w == 2) return makeTypedArray<int16_t>(count);
      if (w == 1) return makeTypedArray<int8_t>(count);
      return makeTypedArray<float>(count);
    case gfx::FormatType::UNORM:
    case gfx::FormatType::UINT:
      if (w == 4) return makeTypedArray<uint32_t>(count);
      if (w == 2) return makeTypedArray<uint16_t>(count);
      if (w == 1) return makeTypedArray<uint8_t>(count);
      return makeTypedArray<float>(count);
    default:
      return makeTypedArray<float>(count);
  }
}

}  // namespace qn
