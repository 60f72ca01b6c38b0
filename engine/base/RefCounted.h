#pragma once
// Intrusive reference counting: the base of most engine objects, the owning pointer and the
// process-wide deferred-release pool emptied once per tick.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qn {

class RefCounted {
 public:
  virtual ~RefCounted() = default;

  void addRef() { ++_count; }
  // Decrement-then-test: the release that brings the count from 1 to 0 deletes the object.
  void release() {
    if (--_count == 0) delete this;
  }
  uint32_t getRefCount() const { return _count; }

 protected:
  RefCounted() = default;
  RefCounted(const RefCounted&) : _count(0) {}
  RefCounted& operator=(const RefCounted&) { return *this; }

 private:
  uint32_t _count{0};
};

template <typename T>
class IntrusivePtr {
 public:
  using element_type = T;

  IntrusivePtr() = default;
  IntrusivePtr(std::nullptr_t) {}  // NOLINT
  IntrusivePtr(T* p) : _ptr(p) { retain(_ptr); }  // NOLINT: implicit like the engine's handles
  IntrusivePtr(const IntrusivePtr& o) : _ptr(o._ptr) { retain(_ptr); }
  IntrusivePtr(IntrusivePtr&& o) noexcept : _ptr(o._ptr) { o._ptr = nullptr; }
  template <typename U>
  IntrusivePtr(const IntrusivePtr<U>& o) : _ptr(o.get()) { retain(_ptr); }  // NOLINT
  template <typename U>
  IntrusivePtr(IntrusivePtr<U>&& o) noexcept : _ptr(o.detach()) {}  // NOLINT
  ~IntrusivePtr() { unretain(_ptr); }

  IntrusivePtr& operator=(T* p) {
    retain(p);  // new target first, so assigning the same object never frees it
    T* old = _ptr;
    _ptr = p;
    unretain(old);
    return *this;
  }
  IntrusivePtr& operator=(const IntrusivePtr& o) { return *this = o._ptr; }
  IntrusivePtr& operator=(IntrusivePtr&& o) noexcept {
    if (this != &o) {
      T* old = _ptr;
      _ptr = o._ptr;
      o._ptr = nullptr;
      unretain(old);
    }
    return *this;
  }
  IntrusivePtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  void reset() {
    T* old = _ptr;
    _ptr = nullptr;
    unretain(old);
  }
  // Gives up ownership without releasing; the caller now holds the reference.
  T* detach() {
    T* p = _ptr;
    _ptr = nullptr;
    return p;
  }

  T* get() const { return _ptr; }
  T& operator*() const { return *_ptr; }
  T* operator->() const { return _ptr; }
  explicit operator bool() const { return _ptr != nullptr; }
  operator T*() const { return _ptr; }  // NOLINT

 private:
  // Count through the RefCounted part, which may sit at a non-zero offset inside T.
  static void retain(T* p) {
    if (p) static_cast<RefCounted*>(p)->addRef();
  }
  static void unretain(T* p) {
    if (p) static_cast<RefCounted*>(p)->release();
  }
  T* _ptr{nullptr};
};

// The process-wide deferred-release list; main thread only.
class AutoreleasePool {
 public:
  // Takes over one reference the caller already holds (no addRef).
  static void addObject(RefCounted* object);
  // Releases every entry once, in insertion order, then empties the list. Objects added while the
  // walk runs (from destructors it triggers) are released in the same clear.
  static void clear();
  static size_t size();
};

}  // namespace qn
