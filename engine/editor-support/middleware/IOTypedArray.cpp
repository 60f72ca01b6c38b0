/*
 * Backs an IOBuffer with the memory of a script typed array, so that native writes land where
 * script reads. IOTypedArray obtains a rooted array, either new or from the pool, and adopt()
 * points the base class's storage and capacity at its bytes. Growing swaps in a larger array and
 * lets the old one go. The pool keeps returned arrays rooted, in lists keyed by element type and
 * byte size, until they are taken again or releaseAll runs.
 */
#include "editor-support/middleware/IOTypedArray.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "bindings/jswrapper/v8/ScriptEngine.h"

namespace qn {
namespace middleware {

namespace {
// Undoes the root made when the array was created, then drops the native reference; the array must
// not be used afterwards.
void unrootAndRelease(se::Object* array) {
  if (array == nullptr) return;
  array->unroot();
  array->decRef();
}
}  // namespace

// --- pool

TypedArrayPool* TypedArrayPool::getInstance() {
  static TypedArrayPool* instance = new TypedArrayPool();
  return instance;
}

// Releases the pooled arrays, which stay rooted while they wait, when the Close event fires.
TypedArrayPool::TypedArrayPool() {
  _closeListener.bind([this]() { releaseAll(); });
}

std::vector<se::Object*>& TypedArrayPool::listFor(ArrayType type, size_t size) { return _pool[type][size]; }

// Rounding up to whole KiB lets nearby sizes share a list: 1500 bytes becomes 2 * 1024 = 2048. A
// reused array is still rooted and leaves the list, so it has one user at a time.
se::Object* TypedArrayPool::take(ArrayType type, size_t size) {
  const auto rounded = static_cast<size_t>(std::ceil(static_cast<float>(size) / 1024.F)) * 1024;
  auto& list = listFor(type, rounded);
  if (!list.empty()) {
    se::Object* array = list.back();
    list.pop_back();
    return array;
  }
  se::HandleScopeGuard scope;
  se::Object* array = se::Object::createTypedArray(type, nullptr, rounded);
  if (array != nullptr) array->root();
  return array;
}

// The size must be the array's real byte length, not the amount first asked for, or it lands in a
// list that take() searches for another size.
void TypedArrayPool::giveBack(ArrayType type, size_t size, se::Object* array) {
  if (array == nullptr) return;
  auto& list = listFor(type, size);
  // A second return of the same array is ignored; listed twice, it could be handed to two users.
  if (std::find(list.begin(), list.end(), array) != list.end()) return;
  if (list.size() < MAX_POOLED_PER_SIZE) {
    list.push_back(array);
    return;
  }
  unrootAndRelease(array);
}

// Arrays currently in use are not in the pool and stay valid; they can still be given back later,
// as listFor recreates the lists.
void TypedArrayPool::releaseAll() {
  for (auto& byType : _pool) {
    for (auto& bySize : byType.second) {
      for (se::Object* array : bySize.second) unrootAndRelease(array);
    }
  }
  _pool.clear();
}

size_t TypedArrayPool::pooledCount() const {
  size_t n = 0;
  for (const auto& byType : _pool) {
    for (const auto& bySize : byType.second) n += bySize.second.size();
  }
  return n;
}

// --- typed array

IOTypedArray::IOTypedArray(ArrayType arrayType, size_t initialCapacity, bool pooled)
: _arrayType(arrayType), _pooled(pooled) {
  // The base is default-constructed and so allocates nothing itself; the bytes come from the
  // script array alone.
  adopt(obtain(initialCapacity));
}

IOTypedArray::~IOTypedArray() {
  letGo(_scriptArray, _capacity);
  _scriptArray = nullptr;
  // The bytes belong to the typed array, not to the base class.
  _storage = nullptr;
  _capacity = 0;
}

// The result is rooted on both paths, which keeps the garbage collector from reclaiming it while
// native code writes to it.
se::Object* IOTypedArray::obtain(size_t size) const {
  if (_pooled) return TypedArrayPool::getInstance()->take(_arrayType, size);
  se::HandleScopeGuard scope;
  se::Object* array = se::Object::createTypedArray(_arrayType, nullptr, size);
  if (array != nullptr) array->root();
  return array;
}

void IOTypedArray::letGo(se::Object* array, size_t size) const {
  if (array == nullptr) return;
  if (_pooled) {
    TypedArrayPool::getInstance()->giveBack(_arrayType, size, array);
  } else {
    unrootAndRelease(array);
  }
}

void IOTypedArray::adopt(se::Object* array) {
  _scriptArray = array;
  uint8_t* data = nullptr;
  size_t length = 0;
  if (array != nullptr && array->getTypedArrayData(&data, &length)) {
    _storage = data;
    // Takes the array's actual length, so a pooled request for 1500 bytes gives a capacity of
    // 2048, which is also the size letGo needs to find the right pool list.
    _capacity = length;
  } else {
    if (array == nullptr) QN_LOGW("IOTypedArray: no script typed array could be made");
    _storage = nullptr;
    _capacity = 0;
  }
}

// After growth getScriptArray() returns a different object, so script must be given the new one.
// If no array can be made, the old one stays in place unchanged.
void IOTypedArray::grow(size_t newCapacity, bool keepContents) {
  if (_capacity >= newCapacity) return;
  se::Object* next = obtain(newCapacity);
  if (next == nullptr) {
    QN_LOGW("IOTypedArray: no script typed array of %zu bytes could be made", newCapacity);
    return;
  }
  // Saved first because adopt() overwrites these members. The old array is let go only after the
  // copy, since its memory may be reclaimed or reused once it is released.
  uint8_t* oldStorage = _storage;
  const size_t oldCapacity = _capacity;
  se::Object* old = _scriptArray;
  adopt(next);
  if (keepContents && oldStorage != nullptr) std::memcpy(_storage, oldStorage, std::min(oldCapacity, _capacity));
  letGo(old, oldCapacity);
  _overflow = false;
}

}  // namespace middleware
}  // namespace qn
