#pragma once
// Base of every object of the Metal, QuartzCore, MetalPerformanceShaders and CoreVideo layers: an atomic
// retain count like the platform's object runtime, and a live/created counter per class so that tests can
// see leaks and the moment an object is released.
//
// Ownership convention of these layers (there is no autorelease pool):
// - new*/create* calls and the descriptor factories return an owned reference; the caller releases it.
// - Getters that hand out objects the platform would autorelease (commandBuffer, the encoder makers,
//   nextDrawable) return a borrowed pointer: its creator keeps it alive (a command buffer until it has
//   completed, or until its queue goes away when it is never committed; an encoder as long as its command
//   buffer; a drawable as long as its layer). Retain it to keep it longer.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One per class; registered by name on first construction.
struct HostClassCounter {
  explicit HostClassCounter(const char* className);
  const char* name;
  std::atomic<long> live{0};
  std::atomic<long> created{0};
};

class HostObject {
 public:
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  void retain() const { _refs.fetch_add(1, std::memory_order_relaxed); }
  void release() const;
  // Retains unless the object is already on its way out; used by caches that hold weak pointers.
  bool tryRetain() const;
  uint32_t retainCount() const { return _refs.load(std::memory_order_acquire); }
  const char* className() const { return _counter.name; }

  // Counters of a class by name: objects alive now, and objects ever created. 0 for unknown names.
  static long liveCount(const char* className);
  static long createdCount(const char* className);
  // Every class with live objects, as "name=count" entries (for leak messages).
  static std::vector<std::pair<std::string, long>> liveObjects();

 protected:
  explicit HostObject(HostClassCounter& counter);
  virtual ~HostObject();
  // Called at the start of every release, while the caller's reference still keeps the object alive, with
  // the count the release will leave (0: the object is about to be deleted).
  virtual void onReleasing(uint32_t /*newCount*/) const {}

 private:
  mutable std::atomic<uint32_t> _refs{1};
  HostClassCounter& _counter;
};

// An owning pointer that retains what it holds.
template <typename T>
class HostRef {
 public:
  HostRef() = default;
  HostRef(std::nullptr_t) {}  // NOLINT
  explicit HostRef(T* p, bool adopt = false) : _p(p) {
    if (_p && !adopt) _p->retain();
  }
  HostRef(const HostRef& o) : _p(o._p) {
    if (_p) _p->retain();
  }
  HostRef(HostRef&& o) noexcept : _p(o._p) { o._p = nullptr; }
  ~HostRef() {
    if (_p) _p->release();
  }
  HostRef& operator=(const HostRef& o) {
    reset(o._p);
    return *this;
  }
  HostRef& operator=(HostRef&& o) noexcept {
    if (this != &o) {
      T* old = _p;
      _p = o._p;
      o._p = nullptr;
      if (old) old->release();
    }
    return *this;
  }
  void reset(T* p = nullptr) {
    if (p) p->retain();
    T* old = _p;
    _p = p;
    if (old) old->release();
  }
  // Takes over a reference the caller already owns.
  static HostRef adopt(T* p) { return HostRef(p, true); }
  T* get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }
  bool operator==(const HostRef& o) const { return _p == o._p; }
  bool operator!=(const HostRef& o) const { return _p != o._p; }

 private:
  T* _p{nullptr};
};

#define QN_HOST_CLASS_COUNTER(Class)             \
  static HostClassCounter& classCounter() {      \
    static HostClassCounter counter(#Class);     \
    return counter;                              \
  }
