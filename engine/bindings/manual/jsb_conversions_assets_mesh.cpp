/*
 * Recognises script typed arrays by element kind, turns an unsigned integer array into the
 * index-array alternative of the same width, and hands the array a view holds back to script as
 * the same object.
 */
#include "bindings/manual/jsb_conversions_assets_mesh.h"

#include <variant>

namespace qn {
namespace conv {

bool isTypedArrayOf(const se::Value& v, se::Object::TypedArrayType kind) {
  return v.isObject() && v.toObject()->isTypedArray() && v.toObject()->getTypedArrayType() == kind;
}

bool indexArrayFrom(const se::Value& v, IndexArray* out) {
  using K = se::Object::TypedArrayType;
  if (!v.isObject() || !v.toObject()->isTypedArray()) return false;
  se::Object* obj = v.toObject();
  // Other kinds, such as Int16Array or Float32Array, return before any emplace, so out keeps the
  // alternative it had.
  switch (obj->getTypedArrayType()) {
    case K::UINT8: out->emplace<TypedArrayTemp<uint8_t>>().setScriptTypedArray(obj); return true;
    case K::UINT16: out->emplace<TypedArrayTemp<uint16_t>>().setScriptTypedArray(obj); return true;
    case K::UINT32: out->emplace<TypedArrayTemp<uint32_t>>().setScriptTypedArray(obj); return true;
    default: return false;
  }
}

namespace {
void heldArray(const TypedArrayBase& view, se::Value* to, bool nullWhenEmpty) {
  if (view.getScriptTypedArray() == nullptr) {
    if (nullWhenEmpty) {
      to->setNull();
    } else {
      to->setUndefined();
    }
    return;
  }
  to->setObject(view.getScriptTypedArray());
}
}  // namespace

}  // namespace conv
}  // namespace qn

bool native_to_sevalue(const qn::IndexArray& from, se::Value* to, se::Object* /*ctx*/) {
  // Set first because the visitor does nothing for the monostate alternative, so an empty variant
  // would otherwise leave the caller's old value in place.
  to->setUndefined();
  std::visit(
      [to](const auto& view) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(view)>, std::monostate>) qn::conv::heldArray(view, to, false);
      },
      from);
  return true;
}
