#pragma once
// se::Object: the native handle of one script object, reference counted on the native side and, apart
// from that, rootable so that the script engine keeps its script object alive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <v8-function-callback.h>
#include <v8-local-handle.h>
#include <v8-object.h>
#include <v8-persistent-handle.h>

#include "bindings/jswrapper/PrivateObject.h"
#include "bindings/jswrapper/RefCounter.h"
#include "bindings/jswrapper/Value.h"

namespace se {

class Class;
class Object;

// Entry of a bound function, method, accessor side or constructor: the engine's callback signature.
using FunctionEntry = void (*)(const v8::FunctionCallbackInfo<v8::Value>& info);
// Entry of a finalizer: receives the dying object.
using FinalizeEntry = void (*)(Object* obj);

// The marker that tags persistent handles of wrapped bound instances.
constexpr uint16_t kWrappedObjectClassId = 0x1234;

namespace internal {
// Maps (hidden classes) known to describe plain embedder objects with exactly one internal field,
// direct-mapped by address. What a map describes never changes while the map lives, and maps only move or
// die inside a collection, whose prologue empties the table: a hit needs no call into the engine.
struct OneFieldMaps {
  static constexpr size_t kSlots = 256;
  v8::internal::Address maps[kSlots];
  // Maps known to describe anything else (plain script objects, arrays...), in the same slots: a plain
  // object handed where a wrapper may come is told apart without a call into the engine either.
  v8::internal::Address others[kSlots];
};
extern OneFieldMaps gOneFieldMaps;
bool checkOneFieldSlow(v8::Local<v8::Object> handle, v8::internal::Address map, size_t slot);
// Also empties the entry-data table below: both are keyed by addresses that only change in a collection.
void forgetOneFieldMaps();

// The pointer held by the engine External that a bound member carries as its data, direct-mapped by the
// External's address: reading it through the engine costs a call on every bound call.
struct EntryDataCache {
  static constexpr size_t kSlots = 256;
  v8::internal::Address keys[kSlots];
  void* values[kSlots];
};
extern EntryDataCache gEntryDataCache;

// Internal field 0 of an object whose map is in the table, read where the engine's own inline accessor
// reads it.
inline void* readFieldZero(v8::internal::Address obj) {
  using I = v8::internal::Internals;
  int offset = I::kJSObjectHeaderSize;
#ifdef V8_SANDBOXED_EXTERNAL_POINTERS
  offset += I::kEmbedderDataSlotRawPayloadOffset;
#endif
  v8::internal::Isolate* isolate = I::GetIsolateForSandbox(obj);
  return reinterpret_cast<void*>(
      I::ReadExternalPointerField(isolate, obj, offset, v8::internal::kEmbedderDataSlotPayloadTag));
}
}  // namespace internal

// The layout of bound instances: exactly one internal field, where field 0 may hold an se::Object. True
// with *field set to that field's pointer; false (field untouched) for any other object.
inline bool fieldZeroOfOneFieldObject(v8::Local<v8::Object> handle, void** field) {
  using I = v8::internal::Internals;
  if (handle.IsEmpty()) return false;
  const v8::internal::Address obj = *reinterpret_cast<const v8::internal::Address*>(*handle);
  const v8::internal::Address map = I::ReadTaggedPointerField(obj, I::kHeapObjectMapOffset);
  const size_t slot = (map >> 3) & (internal::OneFieldMaps::kSlots - 1);
  if (internal::gOneFieldMaps.maps[slot] != map &&
      (internal::gOneFieldMaps.others[slot] == map || !internal::checkOneFieldSlow(handle, map, slot))) {
    return false;
  }
  *field = internal::readFieldZero(obj);
  return true;
}

inline bool hasOneInternalField(v8::Local<v8::Object> handle) {
  void* ignored = nullptr;
  return fieldZeroOfOneFieldObject(handle, &ignored);
}

// Holder of the engine handle of one se::Object.
class ObjectWrap {
 public:
  using WeakCallback = void (*)(Object*);

  ObjectWrap() = default;
  ~ObjectWrap();

  bool init(v8::Local<v8::Object> handle, Object* parent, bool registerWeak);
  void setFinalizeCallback(WeakCallback cb) { _weakCallback = cb; }
  v8::Local<v8::Object> handle(v8::Isolate* isolate) const;
  v8::Persistent<v8::Object>& persistent() { return _handle; }
  // Also empty when the handle belongs to a virtual machine that was torn down.
  bool isEmpty() const { return !isLive() || _handle.IsEmpty(); }
  bool isLive() const;

  // Stores the object pointer in internal field 0 and tags the handle.
  void wrap(void* nativeObj);
  // The se::Object in internal field 0, or null when the field holds none of ours.
  static void* unwrap(v8::Local<v8::Object> handle);
  static bool isWrapped(const void* candidate);

  void ref();    // strong
  void unref();  // back to weak
  void makeWeak();
  // Drops the handle without finalising (end-of-engine sweep, tear-down).
  void reset();

  int refs() const { return _refs; }
  bool registerWeak() const { return _registerWeak; }
  // The handle was emptied: the script object was collected (its first weak pass ran) or dropped.
  bool handleGone() const { return _handle.IsEmpty(); }

 private:
  static void weakFirstPass(const v8::WeakCallbackInfo<Object>& data);
  static void weakSecondPass(const v8::WeakCallbackInfo<Object>& data);

  int32_t _refs{0};
  uint32_t _generation{0};  // the virtual machine the handle was made in
  v8::Persistent<v8::Object> _handle;
  WeakCallback _weakCallback{nullptr};
  Object* _parent{nullptr};
  bool _registerWeak{false};
};

class Object final : public RefCounter {
 public:
  enum class TypedArrayType {
    NONE = 0,
    INT8 = 1,
    INT16 = 2,
    INT32 = 3,
    UINT8 = 4,
    UINT8_CLAMPED = 5,
    UINT16 = 6,
    UINT32 = 7,
    FLOAT32 = 8,
    FLOAT64 = 9,
  };
  using BufferContentsFreeFunc = void (*)(void* contents, size_t byteLength, void* userData);

  // Factories: each returns an object with reference count 1.
  static Object* createWithHandle(Class* cls, v8::Local<v8::Object> obj);
  static Object* createPlainObject();
  static Object* createArrayObject(size_t length);
  static Object* createArrayBufferObject(const void* data, size_t byteLength);
  static Object* createExternalArrayBufferObject(void* contents, size_t byteLength, BufferContentsFreeFunc freeFunc,
                                                 void* freeUserData = nullptr);
  static Object* createTypedArray(TypedArrayType type, const void* data, size_t byteLength);
  static Object* createTypedArrayWithBuffer(TypedArrayType type, const Object* buffer, size_t offset,
                                            size_t byteLength);
  static Object* createJSONObject(const std::string& jsonStr);
  static Object* createObjectWithClass(Class* cls);
  Object* createProxyTarget();

  bool getProperty(const char* name, Value* data, bool cachePropertyName = false);
  // One lookup with the cached name: the value, Undefined when the property is absent (for readers that
  // treat an absent property like an undefined one, such as the record converters).
  bool getPropertyValue(const char* name, Value* data);
  bool getProperty(const std::string& name, Value* data, bool cachePropertyName = false) {
    return getProperty(name.c_str(), data, cachePropertyName);
  }
  bool setProperty(const char* name, const Value& data);
  bool setProperty(const std::string& name, const Value& data) { return setProperty(name.c_str(), data); }
  bool defineProperty(const char* name, FunctionEntry getter, FunctionEntry setter);
  bool defineFunction(const char* funcName, FunctionEntry func);
  bool getAllKeys(std::vector<std::string>* allKeys) const;

  bool isFunction() const;
  bool isArray() const;
  bool isArrayBuffer() const;
  bool isTypedArray() const;
  bool isProxy() const;
  bool getArrayLength(uint32_t* length) const;
  bool getArrayElement(uint32_t index, Value* data) const;
  bool setArrayElement(uint32_t index, const Value& data);
  bool getArrayBufferData(uint8_t** ptr, size_t* length) const;
  TypedArrayType getTypedArrayType() const;
  bool getTypedArrayData(uint8_t** ptr, size_t* length) const;

  bool call(const ValueArray& args, Object* thisObject, Value* rval = nullptr);

  void root();
  void unroot();
  bool isRooted() const { return _rootCount > 0; }
  uint32_t getRootCount() const { return _rootCount; }

  bool attachObject(Object* obj);
  bool detachObject(Object* obj);

  void setFinalizeCallback(FinalizeEntry cb) { _finalizeCb = cb; }
  FinalizeEntry getFinalizeCallback() const { return _finalizeCb; }
  Class* getClass() const { return _cls; }
  // True when this object is an instance of cls or of a class derived from it.
  bool isInstanceOf(const Class* cls) const;
  v8::Local<v8::Object> getJSObject() const;
  std::string toString() const;

  void setPrivateObject(PrivateObjectBase* data);
  PrivateObjectBase* getPrivateObject() const { return _privateObject; }
  void* getPrivateData() const { return _privateData; }
  template <typename T>
  T* getTypedPrivateData() const {
    return static_cast<T*>(_privateData);
  }
  void clearPrivateData(bool clearMapping = true);
  // Re-reads the native pointer from the private object after the holder changed what it stands for
  // (a view that detached from its owner's storage); the native-pointer map follows.
  void refreshPrivateData();
  void setClearMappingInFinalizer(bool v) { _clearMappingInFinalizer = v; }
  bool getClearMappingInFinalizer() const { return _clearMappingInFinalizer; }

  static void setIsolate(v8::Isolate* isolate);
  static v8::Isolate* getIsolate();
  static void cleanup();
  static void onWeakFinalize(Object* obj);

  ObjectWrap& getWrap() { return _obj; }
  // The script object is gone while this native side still waits for its finalisation: V8 runs the second
  // weak pass at a later task, so a collected wrapper stays in the native-pointer map and in script links
  // for a while. Never hand such a wrapper out (its handle is empty: it would read as undefined).
  bool isCollected() const { return _finalized || _obj.handleGone(); }

 private:
  Object();
  ~Object() override;
  bool init(Class* cls, v8::Local<v8::Object> obj);
  void unlinkPending();
  friend class ObjectWrap;
  friend class JSBPersistentHandleVisitor;

  Class* _cls{nullptr};
  ObjectWrap _obj;
  uint32_t _rootCount{0};
  PrivateObjectBase* _privateObject{nullptr};
  void* _privateData{nullptr};
  FinalizeEntry _finalizeCb{nullptr};
  bool _clearMappingInFinalizer{true};
  bool _finalized{false};
  // Links of the list of class instances still waiting for their weak finalisation.
  Object* _pendingPrev{nullptr};
  Object* _pendingNext{nullptr};
  bool _pending{false};
};

// Scope holder of one se::Object: takes over the caller's reference and roots the object; its
// destruction unroots and releases. A null object is allowed and ignored.
class HandleObject final {
 public:
  explicit HandleObject(Object* obj) : _obj(obj) {
    if (_obj) _obj->root();
  }
  ~HandleObject() {
    if (_obj) {
      _obj->unroot();
      _obj->decRef();
    }
  }
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;
  Object* operator->() const { return _obj; }
  Object* get() const { return _obj; }
  bool isEmpty() const { return _obj == nullptr; }

 private:
  Object* _obj;
};

class JSBPersistentHandleVisitor : public v8::PersistentHandleVisitor {
 public:
  ~JSBPersistentHandleVisitor() override = default;
  void VisitPersistentHandle(v8::Persistent<v8::Value>* value, uint16_t classId) override;
  std::vector<Object*> found;
};

namespace internal {
// The se::Object stored in internal field 0 of a bound instance, or null.
Object* getPrivate(v8::Isolate* isolate, v8::Local<v8::Value> value);
}  // namespace internal

}  // namespace se
