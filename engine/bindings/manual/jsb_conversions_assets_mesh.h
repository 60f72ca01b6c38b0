#pragma once
// Conversions of the mesh values the asset module hands between script and engine: byte views (a mesh's
// data, a flat buffer), typed arrays and index arrays the engine made. Declared before the binding kit is
// included, so the kit takes these exact rules. Only the mesh sources of the asset module include this.
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_conversions_typed_array.h"

// A byte view: undefined and null detach it; a Uint8Array is attached (rooted, shared, not copied); any
// other value (another typed-array kind, a plain object, a number) is refused and the view kept. To script:
// the attached Uint8Array itself, null when none.
bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<uint8_t>* to, se::Object* ctx);
bool native_to_sevalue(const qn::TypedArrayTemp<uint8_t>& from, se::Value* to, se::Object* ctx);

// Typed arrays and index arrays to script: the script typed array the view holds, undefined when empty.
bool native_to_sevalue(const qn::TypedArray& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::IndexArray& from, se::Value* to, se::Object* ctx);

namespace qn {
namespace conv {
// True when v is a typed array of that kind (Uint8ClampedArray does not count as Uint8Array).
bool isTypedArrayOf(const se::Value& v, se::Object::TypedArrayType kind);
// An index array from script: a Uint8Array, Uint16Array or Uint32Array gives that alternative viewing it;
// false (out untouched) for anything else.
bool indexArrayFrom(const se::Value& v, IndexArray* out);
}  // namespace conv
}  // namespace qn
