#pragma once
// The runtime's object base: every runtime object lives in memory from the extension, and answers a small
// type query (exact class or a class it derives from) that the engine uses to tell attachments apart.
#include <cstddef>
#include <new>

#include "spine/Extension.h"

namespace spine {

class RTTI {
 public:
  explicit RTTI(const char* className, const RTTI* parent = nullptr) : _className(className), _parent(parent) {}
  RTTI(const RTTI&) = delete;
  RTTI& operator=(const RTTI&) = delete;

  const char* getClassName() const { return _className; }
  bool isExactly(const RTTI& other) const { return this == &other; }
  bool instanceOf(const RTTI& other) const {
    for (const RTTI* r = this; r != nullptr; r = r->_parent) {
      if (r == &other) return true;
    }
    return false;
  }

 private:
  const char* _className;
  const RTTI* _parent;
};

class SpineObject {
 public:
  static const RTTI rtti;
  virtual ~SpineObject();
  virtual const RTTI& getRTTI() const;

  static void* operator new(size_t size);
  static void* operator new(size_t, void* where) { return where; }
  static void operator delete(void* p);
  static void operator delete(void*, void*) {}
};

// Declares and defines a class's place in the type query.
#define SPINE_RTTI_DECL    \
 public:                   \
  static const spine::RTTI rtti; \
  const spine::RTTI& getRTTI() const override;

#define SPINE_RTTI_IMPL(Class, Parent)              \
  const spine::RTTI Class::rtti(#Class, &Parent::rtti); \
  const spine::RTTI& Class::getRTTI() const { return rtti; }

#define SPINE_RTTI_IMPL_ROOT(Class)        \
  const spine::RTTI Class::rtti(#Class); \
  const spine::RTTI& Class::getRTTI() const { return rtti; }

// What an attachment, page, state or track entry carries for the engine: one opaque object and the
// function that disposes of it. Replacing the object, or destroying the holder, disposes of the old one.
typedef void (*DisposeRendererObject)(void* rendererObject);

class HasRendererObject {
 public:
  HasRendererObject() = default;
  HasRendererObject(const HasRendererObject&) = delete;
  HasRendererObject& operator=(const HasRendererObject&) = delete;
  virtual ~HasRendererObject() { disposeRendererObject(); }

  void* getRendererObject() const { return _rendererObject; }
  DisposeRendererObject getDisposeRendererObject() const { return _dispose; }
  void setRendererObject(void* rendererObject, DisposeRendererObject dispose = nullptr) {
    if (_rendererObject != nullptr && _rendererObject != rendererObject) disposeRendererObject();
    _rendererObject = rendererObject;
    _dispose = dispose;
  }

 protected:
  void disposeRendererObject() {
    if (_dispose != nullptr && _rendererObject != nullptr) _dispose(_rendererObject);
    _rendererObject = nullptr;
    _dispose = nullptr;
  }

 private:
  void* _rendererObject{nullptr};
  DisposeRendererObject _dispose{nullptr};
};

}  // namespace spine
