#pragma once
// Typed views over script buffers: qn::TypedArrayTemp<T> shares the memory of a script typed array (no
// copy). The view keeps its script typed array rooted and holds the buffer through a qn::ArrayBuffer
// holder, so the memory stays valid for as long as the view lives; element access is bounds-checked.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "base/RefCounted.h"
#include "core/script/ArrayBuffer.h"

namespace se {
class Object;
}

namespace qn {

// The element-type independent part: which script array, which buffer, which byte range.
class TypedArrayBase {
 public:
  TypedArrayBase() = default;
  TypedArrayBase(const TypedArrayBase& o);
  TypedArrayBase& operator=(const TypedArrayBase& o);
  ~TypedArrayBase();

  // Attaches a script typed array: roots and holds it, wraps its "buffer" in a new holder and reads
  // "byteOffset" and "byteLength". A null object or one that is not a typed array detaches (false).
  bool setScriptTypedArray(se::Object* typedArray);
  se::Object* getScriptTypedArray() const { return _jsTypedArray; }
  ArrayBuffer* getBuffer() const { return _buffer.get(); }
  uint32_t byteOffset() const { return _byteOffset; }
  uint32_t byteLength() const { return _byteLength; }
  bool empty() const { return _byteLength == 0 || _buffer == nullptr; }
  void reset();

 protected:
  uint8_t* bytes() const;

 private:
  se::Object* _jsTypedArray{nullptr};
  IntrusivePtr<ArrayBuffer> _buffer;
  uint32_t _byteOffset{0};
  uint32_t _byteLength{0};
};

template <typename T>
class TypedArrayTemp : public TypedArrayBase {
 public:
  using value_type = T;

  uint32_t length() const { return byteLength() / sizeof(T); }
  // The first element; null when the view is empty.
  T* data() const { return empty() ? nullptr : reinterpret_cast<T*>(bytes()); }
  // Out-of-range reads give T{}; out-of-range writes are dropped.
  T get(uint32_t i) const {
    if (i >= length()) return T{};
    T v;
    const uint8_t* p = bytes() + static_cast<size_t>(i) * sizeof(T);
    __builtin_memcpy(&v, p, sizeof(T));
    return v;
  }
  bool set(uint32_t i, T v) {
    if (i >= length()) return false;
    __builtin_memcpy(bytes() + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
    return true;
  }
};

using TypedArray = std::variant<std::monostate, TypedArrayTemp<int8_t>, TypedArrayTemp<int16_t>, TypedArrayTemp<int32_t>,
                                TypedArrayTemp<uint8_t>, TypedArrayTemp<uint16_t>, TypedArrayTemp<uint32_t>,
                                TypedArrayTemp<float>, TypedArrayTemp<double>>;
using IndexArray = std::variant<std::monostate, TypedArrayTemp<uint8_t>, TypedArrayTemp<uint16_t>, TypedArrayTemp<uint32_t>>;

}  // namespace qn
