#pragma once
// The set of se::Objects whose script object carries the wrapped-instance tag; shared by the object code
// and the call wrappers, which test membership on every call.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <v8-external.h>
#include <v8-function-callback.h>

#include "bindings/jswrapper/v8/Class.h"
#include "bindings/jswrapper/v8/Object.h"

namespace se {
namespace internal {

// Open addressing with linear probing: a membership test costs a multiply and a probe or two.
class PointerSet final {
 public:
  bool contains(const void* p) const {
    if (_slots.empty()) return false;
    for (size_t i = index(p);; i = (i + 1) & _mask) {
      if (_slots[i] == p) return true;
      if (_slots[i] == nullptr) return false;
    }
  }
  void insert(const void* p) {
    if ((_count + 1) * 2 > _slots.size()) grow();
    size_t i = index(p);
    for (; _slots[i] != nullptr; i = (i + 1) & _mask) {
      if (_slots[i] == p) return;
    }
    _slots[i] = p;
    ++_count;
  }
  void erase(const void* p) {
    if (_slots.empty()) return;
    size_t i = index(p);
    for (; _slots[i] != p; i = (i + 1) & _mask) {
      if (_slots[i] == nullptr) return;
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    size_t hole = i;
    for (size_t j = (i + 1) & _mask; _slots[j] != nullptr; j = (j + 1) & _mask) {
      size_t home = index(_slots[j]);
      bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        _slots[hole] = _slots[j];
        hole = j;
      }
    }
    _slots[hole] = nullptr;
    --_count;
  }

 private:
  size_t index(const void* p) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ULL >> _shift) & _mask;
  }
  void grow() {
    std::vector<const void*> old;
    old.swap(_slots);
    size_t size = old.empty() ? 64 : old.size() * 2;
    _slots.assign(size, nullptr);
    _mask = size - 1;
    _shift = 64;
    for (size_t s = size; s > 1; s >>= 1) --_shift;
    _count = 0;
    for (const void* p : old) {
      if (p != nullptr) insert(p);
    }
  }
  std::vector<const void*> _slots;
  size_t _mask{0};
  unsigned _shift{64};
  size_t _count{0};
};
extern PointerSet* gWrapped;

}  // namespace internal

inline bool ObjectWrap::isWrapped(const void* candidate) {
  return candidate != nullptr && internal::gWrapped != nullptr && internal::gWrapped->contains(candidate);
}

namespace internal {
// ObjectWrap::unwrap for the call wrappers' hot path.
inline Object* unwrapInline(v8::Local<v8::Object> handle) {
  void* p = nullptr;
  if (!fieldZeroOfOneFieldObject(handle, &p) || !ObjectWrap::isWrapped(p)) return nullptr;
  return static_cast<Object*>(p);
}

// The EntryData a bound member carries (an External), from the table when its address was seen since the
// last collection.
inline Class::EntryData* entryDataOf(v8::Local<v8::Value> data) {
  const v8::internal::Address key = *reinterpret_cast<const v8::internal::Address*>(*data);
  auto& cache = gEntryDataCache;
  const size_t slot = (key >> 3) & (EntryDataCache::kSlots - 1);
  if (cache.keys[slot] == key) return static_cast<Class::EntryData*>(cache.values[slot]);
  void* value = data.As<v8::External>()->Value();
  cache.keys[slot] = key;
  cache.values[slot] = value;
  return static_cast<Class::EntryData*>(value);
}

// The native this of a call: the se::Object in internal field 0 of the receiver, trusted only when the
// member belongs to the receiver's class or one of its bases. Shared by the call wrappers and the kit's
// direct entries, so both accept exactly the same receivers.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline Object* findThis(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Object* obj = unwrapInline(info.This());
  if (obj == nullptr) return nullptr;
  // Entries of bound classes carry their EntryData; functions of plain objects carry nothing.
  v8::Local<v8::Value> data = info.Data();
  if (!data->IsUndefined()) {
    Class::EntryData* entry = entryDataOf(data);
    if (entry != nullptr && entry->cls != nullptr && obj->getClass() != entry->cls && !obj->isInstanceOf(entry->cls)) {
      return nullptr;
    }
  }
  return obj;
}

// Sets a call's result to obj's script object straight from its kept handle (no local handle made for it);
// undefined when the handle is empty or of an ended virtual machine, as getJSObject would give.
inline void setReturnObject(const v8::ReturnValue<v8::Value>& rv, Object* obj) {
  ObjectWrap& wrap = obj->getWrap();
  v8::ReturnValue<v8::Value> out = rv;
  if (wrap.isEmpty()) {
    out.SetUndefined();
  } else {
    // A persistent handle has a local's layout (one slot); the object lives while its wrapper is alive.
    out.Set(*reinterpret_cast<const v8::Local<v8::Object>*>(&wrap.persistent()));
  }
}
}  // namespace internal

}  // namespace se
