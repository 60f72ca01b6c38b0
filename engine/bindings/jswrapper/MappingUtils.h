#pragma once
// se::NativePtrToObjectMap: the process-wide multimap from a native pointer to the script objects that
// stand for it. The entries of one pointer keep their order of insertion. Holds no references.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings/jswrapper/v8/Object.h"

namespace se {

class Class;

namespace internal {
// The map's table (MappingUtils.cpp): open addressing with linear probing over slots whose key is the native
// pointer (null in a free slot) and whose `last` is that pointer's most recent object; read here only by
// NativePtrToObjectMap::lastOf.
struct PtrMapSlot {
  void* key;
  Object* last;
  std::vector<Object*>* group;  // every entry in order, or null while `last` is the only one
};
struct PtrMapTable {
  PtrMapSlot* slots{nullptr};
  size_t mask{0};
  unsigned shift{64};
  bool valid{false};
};
extern PtrMapTable gPtrMap;
}  // namespace internal

class NativePtrToObjectMap {
 public:
  using Group = std::vector<Object*>;

  // The most recent object of a non-null pointer, any class (null when none): one probe, inline. It may be
  // one whose script object was collected and that waits for its finalisation: hand-outs use lastLiveOf.
  static Object* lastOf(const void* nativeObj) {
    const internal::PtrMapTable& t = internal::gPtrMap;
    if (!t.valid || nativeObj == nullptr) return nullptr;
    // Fibonacci hashing: addresses share their low bits, the product's high bits do not.
    size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(nativeObj) * 0x9E3779B97F4A7C15ULL) >> t.shift);
    for (;; i = (i + 1) & t.mask) {
      const internal::PtrMapSlot& s = t.slots[i];
      if (s.key == nativeObj) return s.last;
      if (s.key == nullptr) return nullptr;
    }
  }

  // The most recent live object of a non-null pointer, any class (null when none), for the lookups that hand
  // out existing wrappers: V8 empties a collected wrapper's handle in the first weak pass and finalises it
  // (dropping its entry) only in a second pass at a later task, so the slot's latest entry may be dead then;
  // the older live entries are searched in that case. One probe, inline, when the latest entry lives.
  static Object* lastLiveOf(const void* nativeObj) {
    const internal::PtrMapTable& t = internal::gPtrMap;
    if (!t.valid || nativeObj == nullptr) return nullptr;
    size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(nativeObj) * 0x9E3779B97F4A7C15ULL) >> t.shift);
    for (;; i = (i + 1) & t.mask) {
      const internal::PtrMapSlot& s = t.slots[i];
      if (s.key == nativeObj) return s.last->isCollected() ? newestLiveOf(s) : s.last;
      if (s.key == nullptr) return nullptr;
    }
  }

  static bool init();
  static void destroy();
  static bool isValid();

  static void emplace(void* nativeObj, Object* seObj);
  static void erase(void* nativeObj);
  static void erase(void* nativeObj, Object* seObj);
  // The pointer's entries in insertion order (an empty group when none), collected ones included: for
  // detaching every wrapper of an object that goes.
  static const Group& find(void* nativeObj);
  // The most recently added entry of the pointer whose object's class is cls (any class when cls is null);
  // null when none.
  static Object* findLast(void* nativeObj, const Class* cls = nullptr);
  // The same among the live entries (see lastLiveOf): for hand-outs.
  static Object* findLastLive(void* nativeObj, const Class* cls = nullptr);
  static bool contains(void* nativeObj);
  static size_t size();

 private:
  static Object* newestLiveOf(const internal::PtrMapSlot& s);
};

}  // namespace se
