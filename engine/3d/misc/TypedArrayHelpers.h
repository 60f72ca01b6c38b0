#pragma once
// Uniform access to the typed-array variants: element counts and sizes, one element written from a value of
// any element type, and the element readers and writers mesh code uses per vertex format over data views.
//
// The typed-array element helpers and per-format element readers and writers over `DataView`
// (3d/misc/TypedArrayHelpers).
#include <cstdint>
#include <functional>
#include <variant>

#include "bindings/manual/jsb_conversions_typed_array.h"
#include "core/script/DataView.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

// One element value, in the same order of types as TypedArray.
using TypedArrayElement = std::variant<std::monostate, int8_t, int16_t, int32_t, uint8_t, uint16_t, uint32_t, float, double>;

// Byte length divided by the element size (the remainder ignored); 0 for the empty state.
uint32_t getTypedArrayElementCount(const TypedArray& array);
// 1, 2, 4, 1, 2, 4, 4, 8 by element type; 0 for the empty state.
uint32_t getTypedArrayBytesPerElement(const TypedArray& array);
// Converts the value to the array's element type (truncating floats, keeping integers' low bits) and stores
// it at index. Nothing happens for an empty array or value, or an index past the end.
void setTypedArrayElement(TypedArray& array, uint32_t index, const TypedArrayElement& value);
// The element at index as its own type; empty past the end or for the empty state.
TypedArrayElement getTypedArrayElement(const TypedArray& array, uint32_t index);
// The value converted to float / to a signed 32-bit integer (0 for the empty state).
float elementToFloat(const TypedArrayElement& value);
int32_t elementToInt(const TypedArrayElement& value);

// A reader gives the element of the format's component type at a byte offset from the view's start; a
// writer stores one there (accepting only that type). Empty functions for formats without accessors.
using ElementReader = std::function<TypedArrayElement(uint32_t)>;
using ElementWriter = std::function<void(uint32_t, const TypedArrayElement&)>;
ElementReader getReader(const DataView& view, gfx::Format format);
ElementWriter getWriter(DataView& view, gfx::Format format);
// True for formats with accessors: components of 1, 2 or 4 bytes (floats of 2 or 4).
bool hasElementAccessors(gfx::Format format);
// A new zero-filled script typed array of count elements of the format's element type.
TypedArray createTypedArrayForFormat(gfx::Format format, uint32_t count);

}  // namespace qn
