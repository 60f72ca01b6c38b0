#include "bindings/jswrapper/MappingUtils.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "bindings/jswrapper/v8/Object.h"

namespace se {

namespace {
// Open addressing with linear probing: one probe touches one slot, and the slot names the pointer's most
// recent object, so the common lookup (one wrapper per pointer) reads no more memory than the object it
// returns. Groups live apart from the slots so a reference find() hands out survives the table's moves.
struct Slot {
  void* key;
  Object* last;                     // the group's last entry
  NativePtrToObjectMap::Group* group;  // null in a free slot
};

Slot* gSlots = nullptr;
size_t gMask = 0;  // capacity - 1; the capacity is a power of two
size_t gUsed = 0;  // slots holding a pointer
unsigned gShift = 64;
// A null native pointer has no slot of its own: null marks a free slot.
NativePtrToObjectMap::Group* gNullGroup = nullptr;
bool gValid = false;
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
    if (s.group == nullptr) return nullptr;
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
    if (old[i].group == nullptr) continue;
    size_t j = home(old[i].key);
    while (gSlots[j].group != nullptr) j = (j + 1) & gMask;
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
    if (gSlots[j].group == nullptr) break;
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

NativePtrToObjectMap::Group* groupOf(void* nativeObj) {
  if (nativeObj == nullptr) return gNullGroup;
  Slot* s = lookUp(nativeObj);
  return s == nullptr ? nullptr : s->group;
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
    s->group->push_back(seObj);
    s->last = seObj;
    ++gSize;
    return;
  }
  // Kept at most half full: runs stay short.
  if ((gUsed + 1) * 2 > gMask + 1 && !allocate((gMask + 1) * 2)) throw std::bad_alloc();
  auto group = std::make_unique<Group>(1, seObj);
  size_t i = home(nativeObj);
  while (gSlots[i].group != nullptr) i = (i + 1) & gMask;
  gSlots[i] = Slot{nativeObj, seObj, group.release()};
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
  gSize -= s->group->size();
  delete s->group;
  removeSlot(s);
}

void NativePtrToObjectMap::erase(void* nativeObj, Object* seObj) {
  if (!gValid) return;
  Slot* s = nativeObj == nullptr ? nullptr : lookUp(nativeObj);
  Group* group = nativeObj == nullptr ? gNullGroup : (s == nullptr ? nullptr : s->group);
  if (group == nullptr) return;
  auto pos = std::find(group->begin(), group->end(), seObj);
  if (pos == group->end()) return;
  group->erase(pos);
  --gSize;
  if (group->empty()) {
    delete group;
    if (s == nullptr) {
      gNullGroup = nullptr;
    } else {
      removeSlot(s);
    }
  } else if (s != nullptr) {
    s->last = group->back();
  }
}

const NativePtrToObjectMap::Group& NativePtrToObjectMap::find(void* nativeObj) {
  if (!gValid) return kEmpty;
  Group* group = groupOf(nativeObj);
  return group == nullptr ? kEmpty : *group;
}

Object* NativePtrToObjectMap::findLast(void* nativeObj, const Class* cls) {
  if (!gValid) return nullptr;
  if (nativeObj != nullptr) {
    Slot* s = lookUp(nativeObj);
    if (s == nullptr) return nullptr;
    if (cls == nullptr || s->last->getClass() == cls) return s->last;
  }
  const Group* group = groupOf(nativeObj);
  if (group == nullptr) return nullptr;
  for (auto it = group->rbegin(); it != group->rend(); ++it) {
    if (cls == nullptr || (*it)->getClass() == cls) return *it;
  }
  return nullptr;
}

bool NativePtrToObjectMap::contains(void* nativeObj) { return gValid && groupOf(nativeObj) != nullptr; }

size_t NativePtrToObjectMap::size() { return gValid ? gSize : 0; }

}  // namespace se
