/*
 * Ties each native se::Object to one V8 object through a persistent handle that is strong while
 * rooted and weak otherwise. When a class instance's script object is collected, a first pass
 * empties the handle and a second runs the finaliser and gives up the creation reference;
 * cleanup() does the same for what remains before the isolate goes. A native holder attached with
 * setPrivateObject is entered in NativePtrToObjectMap, and the script object's internal field
 * leads back to the se::Object. The code shares one current isolate and a generation number, so
 * setIsolate must run before anything is created. The rest reads, writes and calls script objects.
 */
#include "bindings/jswrapper/v8/Object.h"
#include "bindings/jswrapper/v8/WrappedSet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <v8-array-buffer.h>
#include <v8-container.h>
#include <v8-context.h>
#include <v8-exception.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-json.h>
#include <v8-primitive.h>
#include <v8-proxy.h>
#include <v8-template.h>
#include <v8-typed-array.h>

#include "base/Log.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "bindings/jswrapper/State.h"
#include "bindings/jswrapper/v8/Class.h"
#include "bindings/jswrapper/v8/ScriptEngine.h"

namespace se {

namespace internal {
// Null until the first wrap() creates it, so the destructor tests it before erasing.
PointerSet* gWrapped = nullptr;
}  // namespace internal
using internal::gWrapped;

namespace {
// Null before setIsolate() and again after setIsolate(nullptr). The accessors test it first and
// then fail quietly; the create functions do not, and need a live isolate.
v8::Isolate* gIsolate = nullptr;
// Counts virtual machines: a handle is only touched in the machine that made it.
uint32_t gGeneration = 0;
// The se::Objects whose script object carries the wrapped-instance tag (class id 0x1234). Internal field
// 0 of a script object is trusted only when it names one of them: an object made from some other
// template with one internal field holds anything there.
// Class instances still waiting for their weak finalisation (their creation reference belongs to the
// script object); the end-of-engine sweep releases what collection never reached.
Object* gPendingHead = nullptr;

// Objects whose script object died in a collection whose second pass has not run yet: V8 keeps their address
// for that pass (it may run only at a later collection). An object deleted before it (the engine's tear-down
// deletes every object) leaves the set, and the pass then finds nothing to finalise. Never destroyed: objects
// may outlive static destruction.
// Open addressing (the wrapped set's table): every collected wrapper passes through here twice, and a node
// allocation per insert showed in the profiles of calls that make objects.
internal::PointerSet& secondPassPending() {
  static auto* pending = new internal::PointerSet();
  return *pending;
}

// Needs a context already entered on the isolate and an open HandleScope in the caller, since the
// result is a local handle.
v8::Local<v8::Context> currentContext() { return gIsolate->GetCurrentContext(); }

// Empty means the key could not be made, and callers give up on it. The cached path does not fall
// back to a fresh string when the cache fails; only a missing engine leads to the uncached one.
v8::MaybeLocal<v8::String> makeName(const char* name, bool cached) {
  if (cached) {
    ScriptEngine* se = ScriptEngine::getInstance();
    if (se != nullptr) {
      v8::Local<v8::String> s = se->getCachedPropertyName(name);
      if (!s.IsEmpty()) return s;
      return {};
    }
  }
  return v8::String::NewFromUtf8(gIsolate, name, v8::NewStringType::kNormal);
}

// Bytes per element. 0 marks a type with no view here; refuseTypedArrayType() turns that into a
// refusal, which keeps the callers' divisions by this size from dividing by zero.
size_t elementSize(Object::TypedArrayType type) {
  switch (type) {
    case Object::TypedArrayType::INT8:
    case Object::TypedArrayType::UINT8:
    case Object::TypedArrayType::UINT8_CLAMPED: return 1;
    case Object::TypedArrayType::INT16:
    case Object::TypedArrayType::UINT16: return 2;
    case Object::TypedArrayType::INT32:
    case Object::TypedArrayType::UINT32:
    case Object::TypedArrayType::FLOAT32: return 4;
    case Object::TypedArrayType::FLOAT64: return 8;
    default: return 0;
  }
}

// offset is in bytes, count in elements. Nothing is checked here: the caller has to make sure that
// the view is aligned and lies within the buffer.
v8::Local<v8::Object> makeView(Object::TypedArrayType type, v8::Local<v8::ArrayBuffer> ab, size_t offset,
                               size_t count) {
  switch (type) {
    case Object::TypedArrayType::INT8: return v8::Int8Array::New(ab, offset, count);
    case Object::TypedArrayType::INT16: return v8::Int16Array::New(ab, offset, count);
    case Object::TypedArrayType::INT32: return v8::Int32Array::New(ab, offset, count);
    case Object::TypedArrayType::UINT8: return v8::Uint8Array::New(ab, offset, count);
    case Object::TypedArrayType::UINT16: return v8::Uint16Array::New(ab, offset, count);
    case Object::TypedArrayType::UINT32: return v8::Uint32Array::New(ab, offset, count);
    case Object::TypedArrayType::FLOAT32: return v8::Float32Array::New(ab, offset, count);
    case Object::TypedArrayType::FLOAT64: return v8::Float64Array::New(ab, offset, count);
    default: return {};
  }
}

// A zero-filled buffer of our own allocation: when memory runs out the engine would end the process, so
// the failure is reported here instead (sizes come from script).
v8::Local<v8::ArrayBuffer> newZeroedBuffer(size_t byteLength) {
  // calloc may answer null for zero bytes, which would look like running out of memory below, so
  // V8 makes the empty buffer itself.
  if (byteLength == 0) return v8::ArrayBuffer::New(gIsolate, 0);
  void* mem = std::calloc(1, byteLength);
  if (mem == nullptr) {
    logWithTag(1, "E/", "[ERROR] Failed to allocate an array buffer of %zu bytes\n", byteLength);
    return {};
  }
  // From here the backing store owns the memory. Its deleter must be free(), the counterpart of
  // calloc(), and it runs when the last holder of the store lets go, which may be after the
  // se::Object is gone.
  std::shared_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
      mem, byteLength, [](void* data, size_t, void*) { std::free(data); }, nullptr);
  return v8::ArrayBuffer::New(gIsolate, std::move(store));
}

// True means refused, with the reason logged. UINT8_CLAMPED is turned away although elementSize()
// and makeView() know it, so it needs its own test before the size test.
bool refuseTypedArrayType(Object::TypedArrayType type) {
  if (type == Object::TypedArrayType::UINT8_CLAMPED) {
    logWithTag(1, "E/", "Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!");
    return true;
  }
  if (type == Object::TypedArrayType::NONE || elementSize(type) == 0) {
    logWithTag(1, "E/", "Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!");
    return true;
  }
  return false;
}

// The class whose prototype obj is, or null. Hand-written bindings extend a class through its prototype,
// either the class's own wrapper or another wrapper of the same script object.
Class* prototypeOwner(const Object* obj) {
  Class* cls = obj->getClass();
  // The cheap case first: the object is the very wrapper its class holds as prototype, and no walk
  // over the classes is needed.
  if (cls != nullptr && cls->getProto() == obj) return cls;
  v8::Local<v8::Object> h = obj->getJSObject();
  if (h.IsEmpty()) return nullptr;
  for (Class* candidate : Class::getAllClasses()) {
    Object* proto = candidate->getProto();
    // Comparing two local handles compares the script objects they refer to, so a second wrapper
    // of the same prototype matches here even though the se::Object pointers differ.
    if (proto != nullptr && proto != obj && proto->getJSObject() == h) return candidate;
  }
  return nullptr;
}

// A function added to a class's prototype carries the class like the class's own members, so the call
// wrappers refuse receivers of other classes; functions of other objects carry nothing.
v8::Local<v8::FunctionTemplate> memberTemplate(FunctionEntry entry, Class* owner) {
  if (owner == nullptr) return v8::FunctionTemplate::New(gIsolate, entry);
  return v8::FunctionTemplate::New(gIsolate, entry, owner->makeEntryData(nullptr));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ObjectWrap

bool ObjectWrap::isLive() const { return gIsolate != nullptr && _generation == gGeneration; }

// A handle made in an earlier isolate refers to storage that went with that isolate, so it is
// released only while the generation still matches. An object may therefore be deleted after its
// engine.
ObjectWrap::~ObjectWrap() {
  if (isLive() && !_handle.IsEmpty()) {
    _handle.ClearWeak();
    _handle.Reset();
  }
}

// The handle starts out weak: until ref() is called, this wrapper does not keep the script object
// alive. The generation is stamped here because isLive() compares it later.
bool ObjectWrap::init(v8::Local<v8::Object> handle, Object* parent, bool registerWeak) {
  _parent = parent;
  _registerWeak = registerWeak;
  _weakCallback = &Object::onWeakFinalize;
  _generation = gGeneration;
  if (!handle.IsEmpty()) {
    _handle.Reset(gIsolate, handle);
    makeWeak();
  }
  return true;
}

v8::Local<v8::Object> ObjectWrap::handle(v8::Isolate* isolate) const {
  return v8::Local<v8::Object>::New(isolate, _handle);
}

// Does nothing on an object without exactly one internal field, such as a plain one.
// setPrivateObject() still stores the holder then, but the script object cannot lead back to it.
// The pointer must be aligned, as V8 requires for this kind of field.
void ObjectWrap::wrap(void* nativeObj) {
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> h = handle(gIsolate);
  if (!hasOneInternalField(h)) return;
  h->SetAlignedPointerInInternalField(0, nativeObj);
  // The class id is what lets cleanup() find this handle again: VisitHandlesWithClassIds visits
  // only handles that carry one.
  _handle.SetWrapperClassId(kWrappedObjectClassId);
  if (gWrapped == nullptr) gWrapped = new internal::PointerSet();
  gWrapped->insert(_parent);
}



void* ObjectWrap::unwrap(v8::Local<v8::Object> handle) { return internal::unwrapInline(handle); }

// With registerWeak the collector reports the death through weakFirstPass, with the se::Object as
// parameter. Without it V8 just empties the handle: no finaliser runs, and the se::Object lives on
// with isEmpty() true until its references are released.
void ObjectWrap::makeWeak() {
  if (isEmpty()) return;
  if (_registerWeak) {
    _handle.SetWeak(_parent, weakFirstPass, v8::WeakCallbackType::kParameter);
  } else {
    _handle.SetWeak();
  }
}

// Only the step from 0 to 1 makes the handle strong; further calls just count. Two ref() calls
// thus need two unref() calls before the object can be collected: after the first, _refs is 1 and
// the handle is still strong.
void ObjectWrap::ref() {
  if (!isEmpty() && _refs == 0) _handle.ClearWeak();
  ++_refs;
}

void ObjectWrap::unref() {
  // A surplus unref() is ignored, so the count never goes below zero and a later ref() still sees
  // 0 and makes the handle strong.
  if (_refs <= 0) return;
  --_refs;
  if (_refs == 0) makeWeak();
}

// Cuts the tie to the script object at once. Clearing the weak state first means that no weak
// callback is left to arrive for this object.
void ObjectWrap::reset() {
  if (!isEmpty()) {
    _handle.ClearWeak();
    _handle.Reset();
  }
}

void ObjectWrap::weakFirstPass(const v8::WeakCallbackInfo<Object>& data) {
  // Only the handle may be touched here; the finalisation itself runs in the second pass.
  Object* obj = data.GetParameter();
  // V8 demands that a weak callback resets its handle in the first pass. From here getJSObject()
  // answers empty and the accessors fail, although the native side has not been finalised yet.
  obj->_obj._handle.Reset();
  secondPassPending().insert(obj);
  data.SetSecondPassCallback(weakSecondPass);
}

// Runs when V8 may be called again, so finalisers are free to release other handles. obj may
// already be deleted: its address is only looked up in the set, and not dereferenced until it is
// found there.
void ObjectWrap::weakSecondPass(const v8::WeakCallbackInfo<Object>& data) {
  Object* obj = data.GetParameter();
  internal::PointerSet& pending = secondPassPending();
  if (!pending.contains(obj)) return;  // deleted since the first pass
  pending.erase(obj);
  if (obj->_obj._weakCallback != nullptr) obj->_obj._weakCallback(obj);
}

// ---------------------------------------------------------------------------------------------------
// Object

Object::Object() = default;

// The _pending flag makes repeated calls harmless, which matters because finalisation, the sweep
// and the destructor each call it. The head moves on when this object was the first in the list.
void Object::unlinkPending() {
  if (!_pending) return;
  if (_pendingPrev) _pendingPrev->_pendingNext = _pendingNext;
  if (_pendingNext) _pendingNext->_pendingPrev = _pendingPrev;
  if (gPendingHead == this) gPendingHead = _pendingNext;
  _pendingPrev = _pendingNext = nullptr;
  _pending = false;
}

Object::~Object() {
  // Both sets hold bare addresses. They have to forget this one before the memory is reused, or
  // another object at the same address would be taken for this one.
  secondPassPending().erase(this);
  if (gWrapped != nullptr) gWrapped->erase(this);
  unlinkPending();
  // One unref() however high the count is, because root() takes a single handle reference on its
  // first call. With _rootCount at 3, _refs holds just 1 on behalf of the roots.
  if (_rootCount > 0) _obj.unref();
  // A holder that goes without finalisation must not leave its pointer's entry behind.
  if (_privateData != nullptr && NativePtrToObjectMap::isValid()) NativePtrToObjectMap::erase(_privateData, this);
  delete _privateObject;
  _privateObject = nullptr;
}

// Only an object with a class gets the finalising weak callback and a place in the pending list.
// It is put in front: with A as head, adding B gives B.next = A, A.prev = B and B as the new head.
bool Object::init(Class* cls, v8::Local<v8::Object> obj) {
  _cls = cls;
  _obj.init(obj, this, cls != nullptr);
  if (cls != nullptr && !obj.IsEmpty()) {
    _pendingPrev = nullptr;
    _pendingNext = gPendingHead;
    if (gPendingHead) gPendingHead->_pendingPrev = this;
    gPendingHead = this;
    _pending = true;
  }
  return true;
}

// For a class instance the creation reference is released by onWeakFinalize() or by cleanup().
// With a null class no weak callback is registered, so collection never releases it and the caller
// has to.
Object* Object::createWithHandle(Class* cls, v8::Local<v8::Object> obj) {
  auto* o = new Object();
  o->init(cls, obj);
  return o;
}

Object* Object::createPlainObject() {
  v8::HandleScope scope(gIsolate);
  return createWithHandle(nullptr, v8::Object::New(gIsolate));
}

Object* Object::createArrayObject(size_t length) {
  v8::HandleScope scope(gIsolate);
  return createWithHandle(nullptr, v8::Array::New(gIsolate, static_cast<int>(length)));
}

// Copies the bytes, so the caller keeps its own memory. Null data with a length gives a buffer of
// zeros; null is returned when the memory cannot be had.
Object* Object::createArrayBufferObject(const void* data, size_t byteLength) {
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::ArrayBuffer> ab = newZeroedBuffer(byteLength);
  if (ab.IsEmpty()) return nullptr;
  if (data != nullptr && byteLength > 0) std::memcpy(ab->Data(), data, byteLength);
  return createWithHandle(nullptr, ab);
}

// Nothing is copied: script works directly on contents, which must stay valid until freeFunc is
// called with freeUserData. That happens when the backing store dies, not when the returned object
// is released.
Object* Object::createExternalArrayBufferObject(void* contents, size_t byteLength, BufferContentsFreeFunc freeFunc,
                                                void* freeUserData) {
  v8::HandleScope scope(gIsolate);
  std::shared_ptr<v8::BackingStore> store =
      v8::ArrayBuffer::NewBackingStore(contents, byteLength, freeFunc, freeUserData);
  return createWithHandle(nullptr, v8::ArrayBuffer::New(gIsolate, std::move(store)));
}

Object* Object::createTypedArray(TypedArrayType type, const void* data, size_t byteLength) {
  if (refuseTypedArrayType(type)) return nullptr;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::ArrayBuffer> ab = newZeroedBuffer(byteLength);
  if (ab.IsEmpty()) return nullptr;
  if (data != nullptr && byteLength > 0) std::memcpy(ab->Data(), data, byteLength);
  // The division rounds down: 10 bytes as FLOAT32 make a view of 2 elements over the first 8
  // bytes, while the buffer keeps its 10.
  v8::Local<v8::Object> view = makeView(type, ab, 0, byteLength / elementSize(type));
  return createWithHandle(nullptr, view);
}

Object* Object::createTypedArrayWithBuffer(TypedArrayType type, const Object* buffer, size_t offset,
                                           size_t byteLength) {
  if (refuseTypedArrayType(type)) return nullptr;
  if (buffer == nullptr) return nullptr;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> bufObj = buffer->getJSObject();
  if (bufObj.IsEmpty() || !bufObj->IsArrayBuffer()) return nullptr;
  v8::Local<v8::ArrayBuffer> ab = bufObj.As<v8::ArrayBuffer>();
  size_t size = elementSize(type);
  size_t count = byteLength / size;
  // The engine does not check a view against its buffer: refuse one that would reach past its end.
  size_t total = ab->ByteLength();
  // offset > total is tested before the subtraction, which would otherwise wrap round, as the
  // sizes are unsigned. Example with INT32: offset 4 and 10 bytes give count 2, so 8 bytes; a
  // 12-byte buffer has 12 - 4 = 8 left and the view fits. An offset of 6 is refused because 6 % 4
  // is 2.
  if (offset % size != 0 || offset > total || count * size > total - offset) {
    logWithTag(1, "E/", "createTypedArrayWithBuffer: view (offset %zu, %zu bytes) does not fit a buffer of %zu bytes\n",
               offset, byteLength, total);
    return nullptr;
  }
  return createWithHandle(nullptr, makeView(type, ab, offset, count));
}

Object* Object::createJSONObject(const std::string& jsonStr) {
  v8::HandleScope scope(gIsolate);
  // Swallows the exception that malformed text raises, so the caller only sees null and script is
  // not disturbed.
  v8::TryCatch tryCatch(gIsolate);
  v8::Local<v8::String> str;
  if (!v8::String::NewFromUtf8(gIsolate, jsonStr.data(), v8::NewStringType::kNormal, static_cast<int>(jsonStr.size()))
           .ToLocal(&str)) {
    return nullptr;
  }
  v8::Local<v8::Value> parsed;
  // Valid JSON that is a bare number, string, boolean or null also gives nullptr, as only objects
  // and arrays can be held by an se::Object.
  if (!v8::JSON::Parse(currentContext(), str).ToLocal(&parsed) || !parsed->IsObject()) return nullptr;
  return createWithHandle(nullptr, parsed.As<v8::Object>());
}

Object* Object::createObjectWithClass(Class* cls) {
  if (cls == nullptr) return nullptr;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> instance = cls->createInstance();
  if (instance.IsEmpty()) return nullptr;
  return createWithHandle(cls, instance);
}

Object* Object::createProxyTarget() {
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> h = getJSObject();
  if (h.IsEmpty() || !h->IsProxy()) return nullptr;
  v8::Local<v8::Value> target = h.As<v8::Proxy>()->GetTarget();
  // The target of a revoked proxy is null, which is not an object.
  if (!target->IsObject()) return nullptr;
  return createWithHandle(nullptr, target.As<v8::Object>());
}

// The caller must have a HandleScope open, for the result lives in it. Empty when no isolate is
// set or the script object has been collected.
v8::Local<v8::Object> Object::getJSObject() const {
  if (gIsolate == nullptr || _obj.isEmpty()) return {};
  return _obj.handle(gIsolate);
}

// Has() comes first to tell an absent property (false) from one that is present but undefined
// (true). It looks along the prototype chain too. A getter or a proxy trap may run script in
// either step.
bool Object::getProperty(const char* name, Value* data, bool cachePropertyName) {
  data->setUndefined();
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name, cachePropertyName).ToLocal(&key)) return false;
  v8::Local<v8::Context> ctx = currentContext();
  v8::Local<v8::Object> h = getJSObject();
  v8::Maybe<bool> has = h->Has(ctx, key);
  if (has.IsNothing() || !has.FromJust()) return false;
  v8::Local<v8::Value> v;
  if (!h->Get(ctx, key).ToLocal(&v)) return false;
  internal::convertJsValueToSe(gIsolate, v, data);
  return true;
}

// Saves the Has() lookup of getProperty(), at the price of a weaker answer: an absent property
// returns true with data undefined. Use getProperty() where the difference matters.
bool Object::getPropertyValue(const char* name, Value* data) {
  data->setUndefined();
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name, true).ToLocal(&key)) return false;
  v8::Local<v8::Value> v;
  if (!getJSObject()->Get(currentContext(), key).ToLocal(&v)) return false;
  internal::convertJsValueToSe(gIsolate, v, data);
  return true;
}

bool Object::setProperty(const char* name, const Value& data) {
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name, true).ToLocal(&key)) return false;
  v8::Local<v8::Value> v;
  internal::convertSeValueToJs(gIsolate, data, &v);
  // The conversion left no value to store; an empty handle must not be passed on to V8.
  if (v.IsEmpty()) return false;
  return getJSObject()->Set(currentContext(), key, v).FromMaybe(false);
}

// Installs real accessor functions on the object. A null getter or setter leaves that half out:
// with no setter the property is read-only to script, with no getter it reads as undefined.
bool Object::defineProperty(const char* name, FunctionEntry getter, FunctionEntry setter) {
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name, false).ToLocal(&key)) return false;
  v8::Local<v8::Context> ctx = currentContext();
  Class* owner = prototypeOwner(this);
  v8::Local<v8::Function> g;
  v8::Local<v8::Function> s;
  if (getter != nullptr && !memberTemplate(getter, owner)->GetFunction(ctx).ToLocal(&g)) return false;
  if (setter != nullptr && !memberTemplate(setter, owner)->GetFunction(ctx).ToLocal(&s)) return false;
  getJSObject()->SetAccessorProperty(key, g, s);
  return true;
}

bool Object::defineFunction(const char* funcName, FunctionEntry func) {
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::String> key;
  if (!makeName(funcName, false).ToLocal(&key)) return false;
  v8::Local<v8::Context> ctx = currentContext();
  v8::Local<v8::Function> fn;
  if (!memberTemplate(func, prototypeOwner(this))->GetFunction(ctx).ToLocal(&fn)) return false;
  // A function from a template without a class name has an empty name; setting it makes stack
  // traces show the property's name.
  fn->SetName(key);
  return getJSObject()->Set(ctx, key, fn).FromMaybe(false);
}

// Lists the object's own enumerable keys, without symbols and without the prototype chain. They
// are appended to what allKeys holds, but a failure midway empties the whole vector, including
// entries the caller had put there.
bool Object::getAllKeys(std::vector<std::string>* allKeys) const {
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Context> ctx = currentContext();
  v8::Local<v8::Array> keys;
  if (!getJSObject()
           ->GetOwnPropertyNames(ctx, static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
                                 v8::KeyConversionMode::kKeepNumbers)
           .ToLocal(&keys)) {
    return false;
  }
  for (uint32_t i = 0; i < keys->Length(); ++i) {
    v8::Local<v8::Value> key;
    if (!keys->Get(ctx, i).ToLocal(&key)) {
      allKeys->clear();
      return false;
    }
    // kKeepNumbers leaves index keys as numbers, so they are printed here: key 7 of an array
    // becomes "7".
    if (key->IsNumber()) {
      char buf[50];
      std::snprintf(buf, sizeof(buf), "%d", key->Int32Value(ctx).FromMaybe(0));
      allKeys->emplace_back(buf);
    } else if (key->IsString()) {
      v8::String::Utf8Value utf8(gIsolate, key);
      // By length: a key may hold a zero character.
      allKeys->emplace_back(*utf8 ? std::string(*utf8, static_cast<size_t>(utf8.length())) : std::string());
    }
  }
  return true;
}

// Each test answers false, not an error, once the script object is gone, so false from one of
// these does not prove that the object is of another kind.
#define SE_KIND_TEST(method, test)                      \
  bool Object::method() const {                         \
    if (gIsolate == nullptr || _obj.isEmpty()) return false; \
    v8::HandleScope scope(gIsolate);                    \
    return getJSObject()->test();                       \
  }
SE_KIND_TEST(isFunction, IsFunction)
SE_KIND_TEST(isArray, IsArray)
SE_KIND_TEST(isArrayBuffer, IsArrayBuffer)
SE_KIND_TEST(isTypedArray, IsTypedArray)
SE_KIND_TEST(isProxy, IsProxy)
#undef SE_KIND_TEST

bool Object::getArrayLength(uint32_t* length) const {
  *length = 0;
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> h = getJSObject();
  if (h->IsArray()) {
    *length = h.As<v8::Array>()->Length();
    return true;
  }
  // Array-likes (typed arrays, arguments): their "length" property.
  v8::Local<v8::Context> ctx = currentContext();
  v8::Local<v8::Value> len;
  // Reading "length" may run a getter. If it throws, the exception ends here and the caller gets
  // false with a length of 0.
  v8::TryCatch tryCatch(gIsolate);
  if (!h->Get(ctx, v8::String::NewFromUtf8Literal(gIsolate, "length")).ToLocal(&len) || !len->IsNumber()) return false;
  *length = len->Uint32Value(ctx).FromMaybe(0);
  return true;
}

// An index past the end, or a hole, is not a failure: it reads as undefined and returns true.
// False means that there was no object or that the read threw.
bool Object::getArrayElement(uint32_t index, Value* data) const {
  data->setUndefined();
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Value> v;
  if (!getJSObject()->Get(currentContext(), index).ToLocal(&v)) return false;
  internal::convertJsValueToSe(gIsolate, v, data);
  return true;
}

bool Object::setArrayElement(uint32_t index, const Value& data) {
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Value> v;
  internal::convertSeValueToJs(gIsolate, data, &v);
  if (v.IsEmpty()) return false;
  return getJSObject()->Set(currentContext(), index, v).FromMaybe(false);
}

// The pointer leads into the script's own memory, not to a copy: writes are seen by script, and it
// is good only while the buffer lives, so keep the object rooted meanwhile. ptr is required,
// length may be null.
bool Object::getArrayBufferData(uint8_t** ptr, size_t* length) const {
  *ptr = nullptr;
  if (length) *length = 0;
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> h = getJSObject();
  if (!h->IsArrayBuffer()) return false;
  v8::Local<v8::ArrayBuffer> ab = h.As<v8::ArrayBuffer>();
  *ptr = static_cast<uint8_t*>(ab->Data());
  if (length) *length = ab->ByteLength();
  return true;
}

// The kinds exclude one another, so the order of the tests does not affect the result. NONE covers
// the rest, such as DataView and the BigInt arrays.
Object::TypedArrayType Object::getTypedArrayType() const {
  if (gIsolate == nullptr || _obj.isEmpty()) return TypedArrayType::NONE;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> h = getJSObject();
  if (h->IsFloat32Array()) return TypedArrayType::FLOAT32;
  if (h->IsUint32Array()) return TypedArrayType::UINT32;
  if (h->IsUint16Array()) return TypedArrayType::UINT16;
  if (h->IsUint8Array()) return TypedArrayType::UINT8;
  if (h->IsInt32Array()) return TypedArrayType::INT32;
  if (h->IsInt16Array()) return TypedArrayType::INT16;
  if (h->IsInt8Array()) return TypedArrayType::INT8;
  if (h->IsUint8ClampedArray()) return TypedArrayType::UINT8_CLAMPED;
  if (h->IsFloat64Array()) return TypedArrayType::FLOAT64;
  return TypedArrayType::NONE;
}

// Accepts a DataView as well, unlike isTypedArray(). The view's own byte offset is added to the
// buffer's start, and length is in bytes: a Float32Array of 3 elements at offset 8 gives start + 8
// and 12. Buffer() also gives a small array kept on the script heap a proper buffer, so that the
// collector does not move the bytes.
bool Object::getTypedArrayData(uint8_t** ptr, size_t* length) const {
  *ptr = nullptr;
  if (length) *length = 0;
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> h = getJSObject();
  if (!h->IsArrayBufferView()) return false;
  v8::Local<v8::ArrayBufferView> view = h.As<v8::ArrayBufferView>();
  *ptr = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
  if (length) *length = view->ByteLength();
  return true;
}

// Returns false without calling when the object is no function, when thisObject's script object is
// gone or when an argument cannot be converted. rval is written only after a successful call, so
// on false it keeps its old value.
bool Object::call(const ValueArray& args, Object* thisObject, Value* rval) {
  if (gIsolate == nullptr || _obj.isEmpty()) return false;
  v8::HandleScope scope(gIsolate);
  v8::Local<v8::Object> fnObj = getJSObject();
  if (!fnObj->IsFunction()) return false;
  constexpr size_t kStackArgs = 10;
  v8::Local<v8::Value> stackArgs[kStackArgs];
  std::vector<v8::Local<v8::Value>> heapArgs;
  v8::Local<v8::Value>* argv = stackArgs;
  // Up to 10 arguments use the array on the stack and cost no allocation; an 11th moves them all
  // to the vector.
  if (args.size() > kStackArgs) {
    heapArgs.resize(args.size());
    argv = heapArgs.data();
  }
  internal::convertSeArgsToJs(gIsolate, args, argv);

  v8::Local<v8::Value> receiver;
  if (thisObject != nullptr) {
    v8::Local<v8::Object> t = thisObject->getJSObject();
    // Fails instead of falling back to undefined, which would run the function with a different
    // receiver than the one asked for.
    if (t.IsEmpty()) return false;
    receiver = t;
  } else {
    receiver = v8::Undefined(gIsolate);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    // V8 does not check for empty handles among the arguments, so one left empty by the conversion
    // has to stop the call here.
    if (argv[i].IsEmpty()) return false;
  }
  ScriptEngine* engine = ScriptEngine::getInstance();
  // Uses the engine's own context when it is valid, whichever context is entered at the moment;
  // the current one is only the fallback.
  v8::Local<v8::Context> ctx = engine != nullptr && engine->isValid() ? engine->getContext() : currentContext();
  v8::MaybeLocal<v8::Value> result =
      fnObj.As<v8::Function>()->Call(ctx, receiver, static_cast<int>(args.size()), argv);
  v8::Local<v8::Value> out;
  if (result.ToLocal(&out)) {
    if (rval != nullptr) internal::convertJsValueToSe(gIsolate, out, rval);
    return true;
  }
  // What ended the call is counted where it is reported: an uncaught exception as a script error, a stop by
  // the run's own end; one the script catches further up is no failure.
  logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): Invoking function (%p) failed!", "bindings/jswrapper/v8/Object",
                      754, static_cast<void*>(this));
  if (engine != nullptr) engine->clearException();
  return false;
}

void Object::root() {
  // Only the first root takes a reference on the handle, so nested root() calls cost a counter and
  // nothing else.
  if (_rootCount == 0) _obj.ref();
  ++_rootCount;
}

void Object::unroot() {
  // An unroot() without a matching root() is ignored; otherwise the unsigned-style count would no
  // longer tell the last release from the others.
  if (_rootCount == 0) return;
  --_rootCount;
  if (_rootCount == 0) _obj.unref();
}

namespace {
// Looks the function up on the global "jsb" object at each call, then calls it with (self, obj)
// and the global object as receiver. True says that the function was found and called; the outcome
// of the call itself is not looked at.
bool callJsbNative(Object* self, Object* obj, const char* fnName) {
  ScriptEngine* engine = ScriptEngine::getInstance();
  if (engine == nullptr || engine->getGlobalObject() == nullptr) return false;
  Object* global = engine->getGlobalObject();
  Value jsbVal;
  if (!global->getProperty("jsb", &jsbVal) || !jsbVal.isObject()) return false;
  Value fnVal;
  if (!jsbVal.toObject()->getProperty(fnName, &fnVal) || !fnVal.isObject() || !fnVal.toObject()->isFunction()) {
    return false;
  }
  ValueArray args;
  args.emplace_back(self);
  args.emplace_back(obj);
  fnVal.toObject()->call(args, global);
  return true;
}
}  // namespace

bool Object::attachObject(Object* obj) { return callJsbNative(this, obj, "registerNativeRef"); }
bool Object::detachObject(Object* obj) { return callJsbNative(this, obj, "unregisterNativeRef"); }

// False when either side has no class, as with plain objects.
bool Object::isInstanceOf(const Class* cls) const {
  return _cls != nullptr && cls != nullptr && _cls->isSubclassOf(cls);
}

std::string Object::toString() const {
  if (gIsolate == nullptr || _obj.isEmpty()) return {};
  v8::HandleScope scope(gIsolate);
  // The conversion may run the object's own toString. If that throws, the exception stays here and
  // the result is an empty string.
  v8::TryCatch tryCatch(gIsolate);
  v8::Local<v8::String> str;
  if (!getJSObject()->ToString(currentContext()).ToLocal(&str)) return {};
  v8::String::Utf8Value utf8(gIsolate, str);
  return *utf8 ? std::string(*utf8, utf8.length()) : std::string();
}

// Takes ownership of data, which this object deletes later. Passing the holder already in place
// does not delete it, thanks to the second half of the test; passing null drops the current one.
void Object::setPrivateObject(PrivateObjectBase* data) {
  if (_privateObject != nullptr && _privateObject != data) {
    // Replacing a holder: drop the old one and its entry so neither leaks nor dangles.
    if (_privateData != nullptr && NativePtrToObjectMap::isValid()) NativePtrToObjectMap::erase(_privateData, this);
    delete _privateObject;
    _privateObject = nullptr;
    _privateData = nullptr;
  }
  _obj.wrap(this);
  _privateObject = data;
  if (data != nullptr) {
    // The raw pointer is remembered as the key of the map entry, so the entry can still be erased
    // after the holder has come to point elsewhere.
    _privateData = data->getRaw();
    if (NativePtrToObjectMap::isValid()) NativePtrToObjectMap::emplace(_privateData, this);
  } else {
    _privateData = nullptr;
  }
}

// For a holder whose native pointer has changed since it was attached. If the entry was made under
// A and getRaw() now gives B, A's entry is erased and B's is added; with null only the erasing
// happens.
void Object::refreshPrivateData() {
  void* now = _privateObject != nullptr ? _privateObject->getRaw() : nullptr;
  if (now == _privateData) return;
  if (_privateData != nullptr && NativePtrToObjectMap::isValid()) NativePtrToObjectMap::erase(_privateData, this);
  _privateData = now;
  if (now != nullptr && NativePtrToObjectMap::isValid()) NativePtrToObjectMap::emplace(now, this);
}

// With clearMapping false the map entry stays. As _privateData is null afterwards, neither the
// destructor nor a finaliser will erase it, so the caller has to see to it.
void Object::clearPrivateData(bool clearMapping) {
  if (_privateData != nullptr && clearMapping && NativePtrToObjectMap::isValid()) {
    NativePtrToObjectMap::erase(_privateData, this);
  }
  delete _privateObject;
  _privateObject = nullptr;
  _privateData = nullptr;
}

namespace internal {
OneFieldMaps gOneFieldMaps{};

// Settles a map that the cache does not know yet and records the answer: one internal field puts
// it in maps, anything else in others. slot is the place in either table, and a newer map simply
// overwrites the one there, so a lost entry costs only another slow check.
bool checkOneFieldSlow(v8::Local<v8::Object> handle, v8::internal::Address map, size_t slot) {
  using I = v8::internal::Internals;
  // Only objects the engine's inline field accessor reads directly (plain embedder objects) are cached.
  const int type = I::GetInstanceType(*reinterpret_cast<const v8::internal::Address*>(*handle));
  // The type test has to come first, since InternalFieldCount() is only consulted for objects that
  // can have such fields.
  if (!v8::internal::CanHaveInternalField(type) || handle->InternalFieldCount() != 1) {
    gOneFieldMaps.others[slot] = map;
    return false;
  }
  gOneFieldMaps.maps[slot] = map;
  return true;
}

EntryDataCache gEntryDataCache{};

// Zero is the address of no map, so cleared slots match nothing and the next lookup takes the slow
// path again. The entry-data keys go at the same time.
void forgetOneFieldMaps() {
  std::memset(gOneFieldMaps.maps, 0, sizeof(gOneFieldMaps.maps));
  std::memset(gOneFieldMaps.others, 0, sizeof(gOneFieldMaps.others));
  std::memset(gEntryDataCache.keys, 0, sizeof(gEntryDataCache.keys));
}

namespace {
// A collection can free or move maps, after which a cached address may belong to a different map.
// Emptying the caches beforehand keeps an old answer from being applied to it.
void forgetOneFieldMapsBeforeCollection(v8::Isolate*, v8::GCType, v8::GCCallbackFlags) { forgetOneFieldMaps(); }
}  // namespace
}  // namespace internal

// Call it once for each new isolate and with null at tear-down. Each non-null call raises the
// generation: wrappers stamped 1 under the first isolate stop being live when the second makes it
// 2, and their destructors then leave the old handles alone.
void Object::setIsolate(v8::Isolate* isolate) {
  // Also needed without a collection: the next isolate may place other maps at the addresses
  // cached from the last one.
  internal::forgetOneFieldMaps();
  // Once per isolate (the engine refuses to remove a callback it does not hold); a torn-down isolate's
  // address may come back for the next one.
  static v8::Isolate* registered = nullptr;
  if (isolate != nullptr && registered != isolate) {
    isolate->AddGCPrologueCallback(internal::forgetOneFieldMapsBeforeCollection);
    registered = isolate;
  }
  if (isolate == nullptr) registered = nullptr;
  gIsolate = isolate;
  if (isolate != nullptr) ++gGeneration;
}
v8::Isolate* Object::getIsolate() { return gIsolate; }

void Object::onWeakFinalize(Object* obj) {
  // The flag lets finalisation happen once, whether the collector or cleanup() gets to the object
  // first.
  if (obj->_finalized) return;
  obj->_finalized = true;
  ScriptEngine* engine = ScriptEngine::getInstance();
  // Saved and put back at the end, so that a finalisation nested in a run that had already set the
  // flag does not clear it early.
  bool wasCollecting = engine != nullptr && engine->isGarbageCollecting();
  if (engine) engine->setGarbageCollecting(true);
  obj->unlinkPending();
  if (obj->_clearMappingInFinalizer && obj->_privateData != nullptr && NativePtrToObjectMap::isValid()) {
    NativePtrToObjectMap::erase(obj->_privateData, obj);
  }
  // A callback set on the object itself takes precedence over the class's finaliser; the two are
  // never both run here.
  if (obj->_finalizeCb != nullptr) {
    obj->_finalizeCb(obj);
  } else if (obj->_cls != nullptr && obj->_cls->getFinalizeFunction() != nullptr) {
    obj->_cls->getFinalizeFunction()(obj);
  }
  // Gives up the creation reference, which may delete obj, so nothing below may touch it.
  obj->decRef();
  if (engine) engine->setGarbageCollecting(wasCollecting);
}

// Only collects. Objects without a native pointer are passed over here; those among them that are
// class instances are still in the pending list, which cleanup() sweeps afterwards.
void JSBPersistentHandleVisitor::VisitPersistentHandle(v8::Persistent<v8::Value>* value, uint16_t classId) {
  if (classId != kWrappedObjectClassId || value->IsEmpty()) return;
  v8::Local<v8::Value> v = v8::Local<v8::Value>::New(gIsolate, *value);
  if (!v->IsObject()) return;
  v8::Local<v8::Object> o = v.As<v8::Object>();
  auto* seObj = static_cast<Object*>(ObjectWrap::unwrap(o));
  if (seObj == nullptr || seObj->_privateData == nullptr) return;
  found.push_back(seObj);
}

// Must run while the isolate is still set, before setIsolate(nullptr): it needs the handles, and
// returns at once without an isolate. It works in two sweeps, first the wrapped objects with a
// native pointer, then the remaining class instances.
void Object::cleanup() {
  if (gIsolate == nullptr) return;
  ScriptEngine* engine = ScriptEngine::getInstance();
  if (engine) engine->setGarbageCollecting(true);
  std::vector<Object*> found;
  {
    v8::HandleScope scope(gIsolate);
    JSBPersistentHandleVisitor visitor;
    gIsolate->VisitHandlesWithClassIds(&visitor);
    found.swap(visitor.found);
  }
  // Finalise after the walk: finalizers may release other handles. Every object is held while the
  // sweep runs so a finalizer releasing another one never frees it under the sweep.
  for (Object* obj : found) obj->incRef();
  for (Object* obj : found) {
    // A finaliser run earlier in this loop may have led to this one being finalised already.
    if (obj->_finalized) continue;
    obj->_finalized = true;
    if (NativePtrToObjectMap::isValid()) NativePtrToObjectMap::erase(obj->_privateData, obj);
    if (obj->_finalizeCb != nullptr) {
      obj->_finalizeCb(obj);
    } else if (obj->_cls != nullptr && obj->_cls->getFinalizeFunction() != nullptr) {
      obj->_cls->getFinalizeFunction()(obj);
    }
    // The usual case is 2 references, the creation one and the sweep's, which gives 1. A count of
    // 2 means that someone else still holds the object; it is logged, and the object outlives the
    // sweep.
    uint32_t count = obj->getRefCount() - 1;  // without the sweep's own hold
    if (count != 1) {
      // Named by its class: a heap address would make two identical runs' logs differ.
      const char* name = obj->_cls != nullptr ? obj->_cls->getName().c_str() : "no class";
      QN_LOGW("se::Object (%s) reference count (%u) is not 1", name, count);
    }
    obj->unlinkPending();
    obj->_obj.reset();  // no second finalisation from a later collection
    // Releases the creation reference. The object survives this on the sweep's own hold, which the
    // loop below gives back; the last release deletes it.
    obj->decRef();
  }
  for (Object* obj : found) obj->decRef();

  // Class instances without a native object that collection never reached: their creation reference
  // belongs to a script object that is about to vanish with the isolate.
  std::vector<Object*> leftovers;
  // Collected into a vector first, because unlinking and deleting during the walk would change the
  // list being walked. Rooted objects are left alone, as whoever rooted them still uses them.
  for (Object* cur = gPendingHead; cur != nullptr; cur = cur->_pendingNext) {
    if (cur->_rootCount == 0 && !cur->_finalized) leftovers.push_back(cur);
  }
  for (Object* obj : leftovers) obj->incRef();
  for (Object* obj : leftovers) {
    obj->unlinkPending();
    obj->_finalized = true;
    // Drops the handle without running a finaliser: unlike the first sweep, this one calls neither
    // _finalizeCb nor the class's function.
    obj->_obj.reset();
    obj->decRef();
  }
  for (Object* obj : leftovers) obj->decRef();
  if (engine) engine->setGarbageCollecting(false);
}

namespace internal {
// Gives null for an empty handle or a primitive. The pointer is borrowed: no reference is added,
// so a caller that keeps it must take its own.
Object* getPrivate(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  (void)isolate;
  if (value.IsEmpty() || !value->IsObject()) return nullptr;
  return static_cast<Object*>(ObjectWrap::unwrap(value.As<v8::Object>()));
}
}  // namespace internal

}  // namespace se
