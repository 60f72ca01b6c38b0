#pragma once
// se::RefCounter: the native-side reference count of se::Object (starts at 1).
#include <cstdint>

namespace se {

class RefCounter {
 public:
  void incRef() { ++_refCount; }
  // The object is deleted through its virtual destructor when the count reaches 0.
  void decRef() {
    if (--_refCount == 0) delete this;
  }
  uint32_t getRefCount() const { return _refCount; }

 protected:
  RefCounter() = default;
  virtual ~RefCounter() = default;
  RefCounter(const RefCounter&) = delete;
  RefCounter& operator=(const RefCounter&) = delete;

 private:
  uint32_t _refCount{1};
};

}  // namespace se
