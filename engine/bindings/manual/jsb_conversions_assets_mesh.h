#pragma once
// Conversions of the mesh values the asset module hands between script and engine: byte views (a mesh's
// data, a flat buffer), typed arrays and index arrays the engine made. Every binding source that converts
// these types includes this header (the kit takes its conversions for exactly these types).
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Convert.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_conversions_typed_array.h"

#include <type_traits>
#include <variant>

namespace qn {
namespace conv {
// True when v is a typed array of that kind (Uint8ClampedArray does not count as Uint8Array).
bool isTypedArrayOf(const se::Value& v, se::Object::TypedArrayType kind);
// An index array from script: a Uint8Array, Uint16Array or Uint32Array gives that alternative viewing it;
// false (out untouched) for anything else.
bool indexArrayFrom(const se::Value& v, IndexArray* out);
}  // namespace conv
}  // namespace qn

// A byte view: undefined and null detach it; a Uint8Array is attached (rooted, shared, not copied); any
// other value (another typed-array kind, a plain object, a number) is refused and the view kept. To script:
// the attached Uint8Array itself, null when none.
inline bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<uint8_t>* to, se::Object* /*ctx*/) {
  if (from.isNullOrUndefined()) {
    to->reset();
    return true;
  }
  if (!qn::conv::isTypedArrayOf(from, se::Object::TypedArrayType::UINT8)) return false;
  return to->setScriptTypedArray(from.toObject());
}
inline bool native_to_sevalue(const qn::TypedArrayTemp<uint8_t>& from, se::Value* to, se::Object* /*ctx*/) {
  if (from.getScriptTypedArray() == nullptr) {
    to->setNull();
  } else {
    to->setObject(from.getScriptTypedArray());
  }
  return true;
}

// Typed arrays and index arrays to script: the script typed array the view holds, undefined when empty.
inline bool native_to_sevalue(const qn::TypedArray& from, se::Value* to, se::Object* /*ctx*/) {
  se::Object* held = std::visit(
      [](const auto& view) -> se::Object* {
        if constexpr (std::is_same_v<std::decay_t<decltype(view)>, std::monostate>) {
          return nullptr;
        } else {
          return view.getScriptTypedArray();
        }
      },
      from);
  if (held == nullptr) {
    to->setUndefined();
  } else {
    to->setObject(held);
  }
  return true;
}
bool native_to_sevalue(const qn::IndexArray& from, se::Value* to, se::Object* ctx);

QN_KIT_CONVERT(qn::TypedArrayTemp<uint8_t>);
QN_KIT_CONVERT(qn::TypedArray);
QN_KIT_CONVERT(qn::IndexArray);
