#pragma once
// Private objects: the holder a script object carries for the native object it stands for. The holder
// kind decides how the native object's life is tied to the script object's.
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "base/RefCounted.h"

namespace se {

class Object;

class PrivateObjectBase {
 public:
  virtual ~PrivateObjectBase() = default;
  virtual const char* getTypeName() const = 0;
  virtual void* getRaw() const = 0;
  virtual void permitDeleteOnCollect() {}
  virtual void permitDeleteOnCollectIfOwned() { permitDeleteOnCollect(); }
  virtual bool isSharedPtr() const { return false; }
  virtual bool isIntrusivePtr() const { return false; }
  // The shared holder's owner (empty for the other kinds): lets a binding take one more owner of the
  // native object, typed as any of its bound bases.
  virtual std::shared_ptr<void> sharedOwner() const { return {}; }

  // The same operations under the names some binding modules use.
  const char* nativeTypeName() const { return getTypeName(); }
  void* nativePointer() const { return getRaw(); }
  void takeOwnership() { permitDeleteOnCollect(); }
  void takeOwnershipOfCopy() { permitDeleteOnCollectIfOwned(); }
  bool holdsSharedPtr() const { return isSharedPtr(); }
  bool holdsIntrusivePtr() const { return isIntrusivePtr(); }

  template <typename T>
  T* get() const {
    return static_cast<T*>(getRaw());
  }
};

template <typename T>
class TypedPrivateObject : public PrivateObjectBase {
 public:
  const char* getTypeName() const override { return typeid(T).name(); }
};

namespace detail {
// Engine objects that carry a script-object back-pointer (`_scriptObjectRef`) have it cleared when their
// intrusive holder goes, so the native side never reaches a dead wrapper.
template <typename T, typename = void>
struct HasScriptObjectRef : std::false_type {};
template <typename T>
struct HasScriptObjectRef<T, std::void_t<decltype(std::declval<T&>()._scriptObjectRef = nullptr)>> : std::true_type {};

// The engine object base keeps its link behind setScriptObject.
template <typename T, typename = void>
struct HasSetScriptObject : std::false_type {};
template <typename T>
struct HasSetScriptObject<T, std::void_t<decltype(std::declval<T&>().setScriptObject(nullptr))>> : std::true_type {};

template <typename T>
void clearScriptObjectRef(T* p) {
  if constexpr (HasScriptObjectRef<T>::value) {
    p->_scriptObjectRef = nullptr;
  } else if constexpr (HasSetScriptObject<T>::value) {
    p->setScriptObject(nullptr);
  } else {
    (void)p;
  }
}
}  // namespace detail

template <typename T>
class SharedPtrPrivateObject final : public TypedPrivateObject<T> {
 public:
  SharedPtrPrivateObject() = default;
  explicit SharedPtrPrivateObject(const std::shared_ptr<T>& p) : _ptr(p) {}
  explicit SharedPtrPrivateObject(std::shared_ptr<T>&& p) : _ptr(std::move(p)) {}
  void* getRaw() const override { return const_cast<std::remove_const_t<T>*>(_ptr.get()); }
  bool isSharedPtr() const override { return true; }
  std::shared_ptr<void> sharedOwner() const override {
    return std::const_pointer_cast<std::remove_const_t<T>>(_ptr);
  }
  const std::shared_ptr<T>& getData() const { return _ptr; }

 private:
  std::shared_ptr<T> _ptr;
};

template <typename T>
class QNIntrusivePtrPrivateObject final : public TypedPrivateObject<T> {
 public:
  QNIntrusivePtrPrivateObject() = default;
  explicit QNIntrusivePtrPrivateObject(T* p) : _ptr(p) {
    if (_ptr) const_cast<qn::RefCounted*>(static_cast<const qn::RefCounted*>(_ptr))->addRef();
  }
  explicit QNIntrusivePtrPrivateObject(const qn::IntrusivePtr<T>& p) : QNIntrusivePtrPrivateObject(p.get()) {}
  ~QNIntrusivePtrPrivateObject() override {
    if (_ptr) {
      detail::clearScriptObjectRef(_ptr);
      const_cast<qn::RefCounted*>(static_cast<const qn::RefCounted*>(_ptr))->release();
    }
  }
  void* getRaw() const override { return const_cast<std::remove_const_t<T>*>(_ptr); }
  bool isIntrusivePtr() const override { return true; }
  T* getData() const { return _ptr; }

 private:
  T* _ptr{nullptr};
};

template <typename T>
class RawRefPrivateObject final : public TypedPrivateObject<T> {
 public:
  RawRefPrivateObject() = default;
  explicit RawRefPrivateObject(T* p) : _ptr(p) {}
  ~RawRefPrivateObject() override {
    if (_permitted && _ptr) delete _ptr;
    _ptr = nullptr;
  }
  void* getRaw() const override { return const_cast<std::remove_const_t<T>*>(_ptr); }
  void permitDeleteOnCollect() override { _permitted = true; }
  void permitDeleteOnCollectIfOwned() override { _permitted = true; }
  bool isDeletePermitted() const { return _permitted; }
  T* getData() const { return _ptr; }
  // The native object is being deleted by its owner: the holder lets go without deleting it.
  void forget() {
    _ptr = nullptr;
    _permitted = false;
  }

 private:
  T* _ptr{nullptr};
  bool _permitted{false};
};

// Shared holder of a newly built object. When the holder cannot be allocated the object is deleted and
// null is returned, so the caller attaches nothing.
template <typename T>
SharedPtrPrivateObject<T>* makeSharedHolder(T* obj) {
  std::shared_ptr<T> owner(obj);  // deletes obj itself when the control block cannot be made
  // When the holder cannot be allocated, `owner` is never moved from and deletes obj on return.
  return new (std::nothrow) SharedPtrPrivateObject<T>(std::move(owner));
}

}  // namespace se
