#include "bindings/jswrapper/MappingUtils.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "bindings/jswrapper/v8/Object.h"

namespace se {

namespace internal {
PtrMapTable gPtrMap;
}  // namespace internal

namespace {
// Open addressing with linear probing: one probe touches one slot, and the slot names the pointer's most
// recent object, so the common lookup (one wrapper per pointer) reads no more memory than the object it
// returns. A pointer with one object (the usual case) has no group: the slot alone holds it, so a new
// wrapper costs no allocation here. A group is made when a second object arrives or when find() is asked
// for one; groups live apart from the slots so a reference find() hands out survives the table's moves.
using Slot = internal::PtrMapSlot;

// The table's fields under short names.
Slot*& gSlots = internal::gPtrMap.slots;
size_t& gMask = internal::gPtrMap.mask;
unsigned& gShift = internal::gPtrMap.shift;
bool& gValid = internal::gPtrMap.valid;
size_t gUsed = 0;  // slots holding a pointer
// A null native pointer has no slot of its own: null marks a free slot.
NativePtrToObjectMap::Group* gNullGroup = nullptr;
size_t gSize = 0;
const NativePtrToObjectMap::Group kEmpty;

constexpr size_t kFirstCapacity = 256;

size_t home(const void* key) {
  // Fibonacci hashing: addresses share their low bits, the product's high bits do not.
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ULL) >> gShift);
}

Slot* lookUp(const void* key) {
  for (size_t i = home(key);; i = (i + 1) & gMask) {
    Slot& s = gSlots[i];
    if (s.key == key) return &s;
    if (s.key == nullptr) return nullptr;
  }
}

bool allocate(size_t capacity) {
  Slot* slots = new (std::nothrow) Slot[capacity]();
  if (slots == nullptr) return false;
  Slot* old = gSlots;
  size_t oldCapacity = gSlots == nullptr ? 0 : gMask + 1;
  gSlots = slots;
  gMask = capacity - 1;
  gShift = 64;
  for (size_t c = capacity; c > 1; c >>= 1) --gShift;
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (old[i].key == nullptr) continue;
    size_t j = home(old[i].key);
    while (gSlots[j].key != nullptr) j = (j + 1) & gMask;
    gSlots[j] = old[i];
  }
  delete[] old;
  return true;
}

// Frees slot i, moving later entries of its run back so every entry stays reachable from its home.
void removeSlot(Slot* slot) {
  size_t i = static_cast<size_t>(slot - gSlots);
  size_t j = i;
  for (;;) {
    j = (j + 1) & gMask;
    if (gSlots[j].key == nullptr) break;
    size_t k = home(gSlots[j].key);
    // The entry at j may move to i unless its home lies cyclically in (i, j].
    bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (!stays) {
      gSlots[i] = gSlots[j];
      i = j;
    }
  }
  gSlots[i] = Slot{nullptr, nullptr, nullptr};
  --gUsed;
}

// The slot's group, made from its one entry when it has none yet.
NativePtrToObjectMap::Group* groupOfSlot(Slot* s) {
  if (s->group == nullptr) s->group = new NativePtrToObjectMap::Group(1, s->last);
  return s->group;
}

void clearAll() {
  if (gSlots != nullptr) {
    for (size_t i = 0; i <= gMask; ++i) delete gSlots[i].group;
  }
  delete[] gSlots;
  gSlots = nullptr;
  gMask = 0;
  gUsed = 0;
  delete gNullGroup;
  gNullGroup = nullptr;
  gSize = 0;
}
}  // namespace

bool NativePtrToObjectMap::init() {
  if (gSlots == nullptr) allocate(kFirstCapacity);
  gValid = gSlots != nullptr;
  return gValid;
}

void NativePtrToObjectMap::destroy() {
  clearAll();
  gValid = false;
}

bool NativePtrToObjectMap::isValid() { return gValid; }

void NativePtrToObjectMap::emplace(void* nativeObj, Object* seObj) {
  if (!gValid) return;
  if (nativeObj == nullptr) {
    if (gNullGroup == nullptr) gNullGroup = new Group();
    gNullGroup->push_back(seObj);
    ++gSize;
    return;
  }
  if (Slot* s = lookUp(nativeObj)) {
    groupOfSlot(s)->push_back(seObj);
    s->last = seObj;
    ++gSize;
    return;
  }
  // Kept at most half full: runs stay short.
  if ((gUsed + 1) * 2 > gMask + 1 && !allocate((gMask + 1) * 2)) throw std::bad_alloc();
  size_t i = home(nativeObj);
  while (gSlots[i].key != nullptr) i = (i + 1) & gMask;
  gSlots[i] = Slot{nativeObj, seObj, nullptr};
  ++gUsed;
  ++gSize;
}

void NativePtrToObjectMap::erase(void* nativeObj) {
  if (!gValid) return;
  if (nativeObj == nullptr) {
    if (gNullGroup != nullptr) gSize -= gNullGroup->size();
    delete gNullGroup;
    gNullGroup = nullptr;
    return;
  }
  Slot* s = lookUp(nativeObj);
  if (s == nullptr) return;
  gSize -= s->group != nullptr ? s->group->size() : 1;
  delete s->group;
  removeSlot(s);
}

void NativePtrToObjectMap::erase(void* nativeObj, Object* seObj) {
  if (!gValid) return;
  if (nativeObj != nullptr) {
    Slot* s = lookUp(nativeObj);
    if (s == nullptr) return;
    if (s->group == nullptr) {
      if (s->last != seObj) return;
      --gSize;
      removeSlot(s);
      return;
    }
    Group* group = s->group;
    auto pos = std::find(group->begin(), group->end(), seObj);
    if (pos == group->end()) return;
    group->erase(pos);
    --gSize;
    if (group->empty()) {
      delete group;
      removeSlot(s);
    } else {
      s->last = group->back();
    }
    return;
  }
  if (gNullGroup == nullptr) return;
  auto pos = std::find(gNullGroup->begin(), gNullGroup->end(), seObj);
  if (pos == gNullGroup->end()) return;
  gNullGroup->erase(pos);
  --gSize;
  if (gNullGroup->empty()) {
    delete gNullGroup;
    gNullGroup = nullptr;
  }
}

const NativePtrToObjectMap::Group& NativePtrToObjectMap::find(void* nativeObj) {
  if (!gValid) return kEmpty;
  if (nativeObj == nullptr) return gNullGroup == nullptr ? kEmpty : *gNullGroup;
  Slot* s = lookUp(nativeObj);
  return s == nullptr ? kEmpty : *groupOfSlot(s);
}

Object* NativePtrToObjectMap::newestLiveOf(const internal::PtrMapSlot& s) {
  if (s.group == nullptr) return nullptr;  // `last` was the only entry
  for (auto it = s.group->rbegin(); it != s.group->rend(); ++it) {
    if (!(*it)->isCollected()) return *it;
  }
  return nullptr;
}

Object* NativePtrToObjectMap::findLast(void* nativeObj, const Class* cls) {
  if (!gValid) return nullptr;
  const Group* group = gNullGroup;
  if (nativeObj != nullptr) {
    Slot* s = lookUp(nativeObj);
    if (s == nullptr) return nullptr;
    if (cls == nullptr || s->last->getClass() == cls) return s->last;
    group = s->group;  // null: `last` was the only entry
  }
  if (group == nullptr) return nullptr;
  for (auto it = group->rbegin(); it != group->rend(); ++it) {
    if (cls == nullptr || (*it)->getClass() == cls) return *it;
  }
  return nullptr;
}

Object* NativePtrToObjectMap::findLastLive(void* nativeObj, const Class* cls) {
  if (!gValid) return nullptr;
  const Group* group = gNullGroup;
  if (nativeObj != nullptr) {
    Slot* s = lookUp(nativeObj);
    if (s == nullptr) return nullptr;
    if ((cls == nullptr || s->last->getClass() == cls) && !s->last->isCollected()) return s->last;
    group = s->group;  // null: `last` was the only entry
  }
  if (group == nullptr) return nullptr;
  for (auto it = group->rbegin(); it != group->rend(); ++it) {
    if ((cls == nullptr || (*it)->getClass() == cls) && !(*it)->isCollected()) return *it;
  }
  return nullptr;
}

bool NativePtrToObjectMap::contains(void* nativeObj) {
  if (!gValid) return false;
  if (nativeObj == nullptr) return gNullGroup != nullptr;
  return lookUp(nativeObj) != nullptr;
}

size_t NativePtrToObjectMap::size() { return gValid ? gSize : 0; }

}  // namespace se
