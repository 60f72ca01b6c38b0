// Engine-core hand-written additions: the registration in its ten steps, local storage, the views on
// math values, the packed colour, device motion, the recursive listing, the script error callback and the
// window manager. The canvas hooks and the property-list parser live in their own units.
#include "bindings/manual/jsb_quarn_manual.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <v8-array-buffer.h>
#include <v8-exception.h>
#include <v8-isolate.h>
#include <v8-primitive.h>

#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/kit/StorageMoving.h"
#include "bindings/manual/jsb_quarn_manual_internal.h"
#include "math/Color.h"
#include "platform/BasePlatform.h"
#include "platform/Device.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_global_internal.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_module_register.h"
#include "platform/FileUtils.h"
#include "storage/local-storage/LocalStorage.h"

namespace {

using qn::coremanual::kSource;

void countError(int line) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): Invalid number of arguments", kSource, line);
}

// Keys: a string as it is, a number as "%.17g" text, undefined and null as the empty key.
bool keyArgument(const se::Value& v, std::string* key, int line, const char* binding) {
  if (qn::jsbrt::stringRule(v, key)) return true;
  qn::jsbrt::argumentError(kSource, line, binding, "Error processing arguments");
  return false;
}

// A call the store could not make (its file locked by another process past the store's wait, a full disk,
// a store that never opened) reaches the script as a thrown Error carrying the store's message, so a game
// can tell a lost write from a stored one and a failed read from a missing key; the store has logged it as
// an engine error, and the call itself has done its part.
bool storeResult(bool made, const char* message) {
  if (made) return true;
  v8::Isolate* isolate = se::Object::getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::String> text;
  if (!v8::String::NewFromUtf8(isolate, message).ToLocal(&text)) return false;
  isolate->ThrowException(v8::Exception::Error(text));
  return true;
}

bool JSB_localStorageGetItem(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  if (!keyArgument(args[0], &key, __LINE__, "JSB_localStorageGetItem")) return false;
  std::string value;
  bool readFailed = false;
  if (qn::localStorageGetItem(key, &value, &readFailed)) {
    s.rval().setString(value);
  } else {
    s.rval().setNull();
  }
  return storeResult(!readFailed, "Error in localStorage.getItem()");
}
SE_BIND_FUNC(JSB_localStorageGetItem)

bool JSB_localStorageSetItem(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  if (!keyArgument(args[0], &key, __LINE__, "JSB_localStorageSetItem")) return false;
  return storeResult(qn::localStorageSetItem(key, args[1].toStringForce()), "Error in localStorage.setItem()");
}
SE_BIND_FUNC(JSB_localStorageSetItem)

bool JSB_localStorageRemoveItem(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  if (!keyArgument(args[0], &key, __LINE__, "JSB_localStorageRemoveItem")) return false;
  return storeResult(qn::localStorageRemoveItem(key), "Error in localStorage.removeItem()");
}
SE_BIND_FUNC(JSB_localStorageRemoveItem)

bool JSB_localStorageClear(se::State& s) {
  if (!s.args().empty()) {
    countError(__LINE__);
    return false;
  }
  return storeResult(qn::localStorageClear(), "Error in localStorage.clear()");
}
SE_BIND_FUNC(JSB_localStorageClear)

bool JSB_localStorageKey(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  const bool made = qn::localStorageGetKey(args[0].toInt32(), &key);
  s.rval().setString(key);
  return storeResult(made, "Error in localStorage.key(n)");
}
SE_BIND_FUNC(JSB_localStorageKey)

bool JSB_localStorage_getLength(se::State& s) {
  if (!s.args().empty()) {
    countError(__LINE__);
    return false;
  }
  int32_t length = 0;
  const bool made = qn::localStorageGetLength(length);
  s.rval().setInt32(length);
  return storeResult(made, "Error in localStorage.length");
}
SE_BIND_PROP_GET(JSB_localStorage_getLength)

}  // namespace

void register_sys_localStorage(se::Object* obj) {
  se::Value holder;
  se::Object* sys = qn::kit::namespaceObject(obj, "sys", &holder);
  se::HandleObject storage(se::Object::createPlainObject());
  sys->setProperty("localStorage", se::Value(storage.get()));

  storage->defineFunction("getItem", _SE(JSB_localStorageGetItem));
  storage->defineFunction("removeItem", _SE(JSB_localStorageRemoveItem));
  storage->defineFunction("setItem", _SE(JSB_localStorageSetItem));
  storage->defineFunction("clear", _SE(JSB_localStorageClear));
  storage->defineFunction("key", _SE(JSB_localStorageKey));
  storage->defineProperty("length", _SE(JSB_localStorage_getLength), nullptr);

  std::string path;
  if (qn::FileUtils* fu = qn::FileUtils::getInstance()) path = fu->getWritablePath();
  if (!path.empty() && path.back() != '/') path += '/';
  // An empty writable path would turn into an in-memory store that silently forgets everything.
  if (path.empty()) {
    QN_LOG_ERROR_AT(kSource, __LINE__, "localStorage: no writable path, the store stays closed");
  } else {
    qn::localStorageInit(path + "jsb.sqlite");
  }

  se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { qn::localStorageFree(); });
}

const char* const qn::coremanual::kSource = "bindings/manual/jsb_quarn_manual";

void qn::coremanual::countError(int line, size_t received, size_t expected) {
  qn::manual::countError(kSource, line, received, expected);
}

void qn::coremanual::report(int line, const char* binding, const char* message) {
  qn::manual::report(kSource, line, binding, message);
}

bool qn::coremanual::textFrom(const se::Value& v, std::string* out) { return qn::manual::textFrom(v, out); }

namespace {

using qn::coremanual::report;

// ---- underlyingData -----------------------------------------------------------------------------
// A buffer over a math value holds the value's script object (rooted) until the buffer is freed. V8 may
// free backing stores on another thread, so the deleter only queues the hold; the main thread releases
// queued holds at the next underlyingData call and at the script engine's clean-up (which also releases
// the holds of buffers still alive, since their values go with the engine).
// A value that is a view into storage its owner replaces (a knot of a list that grows) keeps its object
// but moves to a copy of its own; a buffer over the old bytes is detached then (length 0 for it and every
// typed array over it), so no script reads or writes freed memory.
struct ValueHold {
  se::Object* value;
  uintptr_t begin;                   // the value's bytes, where the buffer points
  v8::Global<v8::ArrayBuffer> buffer;  // weak: only to detach it when the bytes move
  bool released;                     // let go at clean-up: the buffer's deleter only frees the record
};
// Never destroyed, so records still waiting at exit stay reachable.
std::mutex& holdMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<ValueHold*>& freedHolds() {  // buffers freed, holds still to release (any thread adds)
  static auto* v = new std::vector<ValueHold*>();
  return *v;
}
// Holds of live buffers by the address their buffer points at. Main thread only; a hold leaves it when its
// buffer is freed, detached or let go at clean-up.
std::multimap<uintptr_t, ValueHold*>& liveHolds() {
  static auto* v = new std::multimap<uintptr_t, ValueHold*>();
  return *v;
}

void forgetHold(ValueHold* h) {
  auto range = liveHolds().equal_range(h->begin);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == h) {
      liveHolds().erase(it);
      return;
    }
  }
}

void bufferFreed(void* /*contents*/, size_t /*length*/, void* data) {
  auto* hold = static_cast<ValueHold*>(data);
  std::lock_guard<std::mutex> lock(holdMutex());
  if (hold->released) {
    delete hold;
  } else {
    freedHolds().push_back(hold);
  }
}

void releaseFreedHolds() {
  std::vector<ValueHold*> freed;
  {
    std::lock_guard<std::mutex> lock(holdMutex());
    freed.swap(freedHolds());
  }
  for (ValueHold* h : freed) {
    forgetHold(h);
    h->buffer.Reset();
    h->value->unroot();
    h->value->decRef();
    delete h;
  }
}

void releaseAllHolds() {
  releaseFreedHolds();
  std::lock_guard<std::mutex> lock(holdMutex());
  for (auto& entry : liveHolds()) {
    ValueHold* h = entry.second;
    h->buffer.Reset();
    h->value->unroot();
    h->value->decRef();
    h->released = true;  // its buffer's deleter may still come, and frees the record then
  }
  liveHolds().clear();
}

// The kit announces storage about to be replaced or dropped: buffers over bytes inside it are detached
// (their deleters then queue the holds as for any freed buffer).
void storageMoving(const void* begin, size_t bytes) {
  const auto lo = reinterpret_cast<uintptr_t>(begin);
  auto& holds = liveHolds();
  std::vector<ValueHold*> hit;
  for (auto it = holds.lower_bound(lo); it != holds.end() && it->first - lo < bytes; ++it) hit.push_back(it->second);
  if (hit.empty()) return;
  v8::Isolate* isolate = se::Object::getIsolate();
  v8::HandleScope scope(isolate);
  for (ValueHold* h : hit) {
    forgetHold(h);
    if (h->buffer.IsEmpty()) continue;
    v8::Local<v8::ArrayBuffer> buffer = h->buffer.Get(isolate);
    h->buffer.Reset();
    if (buffer->IsDetachable()) buffer->Detach();
  }
}

bool underlyingData(se::State& s, size_t bytes) {
  releaseFreedHolds();
  qn::kit::setStorageMovingHook(&storageMoving);
  se::Object* self = s.thisObject();
  void* value = s.nativeThisObject();
  if (value == nullptr) return false;
  auto* hold = new (std::nothrow) ValueHold{self, reinterpret_cast<uintptr_t>(value), {}, false};
  if (hold == nullptr) return false;
  se::HandleObject buffer(se::Object::createExternalArrayBufferObject(value, bytes, &bufferFreed, hold));
  if (buffer.get() == nullptr) {
    delete hold;
    return false;
  }
  v8::Local<v8::Object> handle = buffer->getJSObject();
  if (!handle.IsEmpty() && handle->IsArrayBuffer()) {
    hold->buffer.Reset(se::Object::getIsolate(), handle.As<v8::ArrayBuffer>());
    hold->buffer.SetWeak();
  }
  self->incRef();
  self->root();
  liveHolds().emplace(hold->begin, hold);
  s.rval().setObject(buffer.get());
  return true;
}

}  // namespace

bool qn::coremanual::bufferOverNative(se::State& s, size_t bytes) { return underlyingData(s, bytes); }

namespace {

// The values are plain float arrays: 2, 3, 4, 9, 16 and 4 floats.
#define QN_UNDERLYING(CLS, FLOATS)                                          \
  bool js_qn_##CLS##_underlyingData(se::State& s) { return underlyingData(s, sizeof(float) * (FLOATS)); } \
  SE_BIND_FUNC(js_qn_##CLS##_underlyingData)
QN_UNDERLYING(Vec2, 2)
QN_UNDERLYING(Vec3, 3)
QN_UNDERLYING(Vec4, 4)
QN_UNDERLYING(Mat3, 9)
QN_UNDERLYING(Mat4, 16)
QN_UNDERLYING(Quaternion, 4)
#undef QN_UNDERLYING

// ---- Color._val ---------------------------------------------------------------------------------

bool js_engine_Color_get_val(se::State& s) {
  auto* c = static_cast<qn::Color*>(s.nativeThisObject());
  if (c == nullptr) {
    report(__LINE__, "js_engine_Color_get_val", "Invalid Native Object");
    return false;
  }
  const uint32_t packed = static_cast<uint32_t>(c->r) | (static_cast<uint32_t>(c->g) << 8U) |
                          (static_cast<uint32_t>(c->b) << 16U) | (static_cast<uint32_t>(c->a) << 24U);
  s.rval().setUint32(packed);
  return true;
}
SE_BIND_PROP_GET(js_engine_Color_get_val)

bool js_engine_Color_set_val(se::State& s) {
  auto* c = static_cast<qn::Color*>(s.nativeThisObject());
  if (c == nullptr) {
    report(__LINE__, "js_engine_Color_set_val", "Invalid Native Object");
    return false;
  }
  const uint32_t packed = s.args()[0].toUint32();
  c->r = static_cast<uint8_t>(packed & 0xFFU);
  c->g = static_cast<uint8_t>((packed >> 8U) & 0xFFU);
  c->b = static_cast<uint8_t>((packed >> 16U) & 0xFFU);
  c->a = static_cast<uint8_t>((packed >> 24U) & 0xFFU);
  return true;
}
SE_BIND_PROP_SET(js_engine_Color_set_val)

// ---- Device.getDeviceMotionValue ----------------------------------------------------------------

se::Object* gMotionArray = nullptr;  // rooted while held

bool JSB_getDeviceMotionValue(se::State& s) {
  if (gMotionArray == nullptr) {
    gMotionArray = se::Object::createArrayObject(9);
    if (gMotionArray == nullptr) return false;
    gMotionArray->root();
  }
  const qn::Device::MotionValue& m = qn::Device::getDeviceMotionValue();
  const float values[9] = {m.accelerationX,
                           m.accelerationY,
                           m.accelerationZ,
                           m.accelerationIncludingGravityX,
                           m.accelerationIncludingGravityY,
                           m.accelerationIncludingGravityZ,
                           m.rotationRateAlpha,
                           m.rotationRateBeta,
                           m.rotationRateGamma};
  for (uint32_t i = 0; i < 9; ++i) gMotionArray->setArrayElement(i, se::Value(static_cast<double>(values[i])));
  s.rval().setObject(gMotionArray);
  return true;
}
SE_BIND_FUNC(JSB_getDeviceMotionValue)

void register_device(se::Object* jsb) {
  se::Value device;
  if (jsb->getProperty("Device", &device) && device.isObject()) {
    device.toObject()->defineFunction("getDeviceMotionValue", _SE(JSB_getDeviceMotionValue));
  }
  se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() {
    if (gMotionArray != nullptr) {
      gMotionArray->unroot();
      gMotionArray->decRef();
      gMotionArray = nullptr;
    }
  });
}

// ---- FileUtils.listFilesRecursively -------------------------------------------------------------

bool js_engine_FileUtils_listFilesRecursively(se::State& s) {
  static const char* const kName = "js_engine_FileUtils_listFilesRecursively";
  auto* fu = static_cast<qn::FileUtils*>(s.nativeThisObject());
  if (fu == nullptr) {
    report(__LINE__, kName, "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 2) {
    qn::coremanual::countError(__LINE__, args.size(), 2);
    return false;
  }
  std::string dir;
  if (!qn::coremanual::textFrom(args[0], &dir)) {
    report(__LINE__, kName, "Error processing arguments");
    return false;
  }
  std::vector<std::string> files;
  fu->listFilesRecursively(dir, &files);
  if (!args[1].isObject() || !args[1].toObject()->isArray()) {
    report(__LINE__, kName, "2nd argument should be an Array");
    return false;
  }
  se::Object* out = args[1].toObject();
  for (size_t i = 0; i < files.size(); ++i) out->setArrayElement(static_cast<uint32_t>(i), se::Value(files[i]));
  se::Value length;
  length.setUint32(static_cast<uint32_t>(files.size()));
  out->setProperty("length", length);
  return true;
}
SE_BIND_FUNC(js_engine_FileUtils_listFilesRecursively)

// ---- jsb.onError --------------------------------------------------------------------------------

bool js_se_setExceptionCallback(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1 || !args[0].isObject() || !args[0].toObject()->isFunction()) {
    se::logWithTag(1, "[SE_ERROR]", " (%s, %d): expect 1 arguments of Function type, %d provided", kSource, __LINE__,
                   static_cast<int>(args.size()));
    return false;
  }
  se::Object* fn = args[0].toObject();
  fn->incRef();
  // Attached to the this-object (normally "jsb") when the script side offers the attach hook; rooted
  // otherwise, so the callback never calls a collected function.
  const bool rooted = s.thisObject() == nullptr || !s.thisObject()->attachObject(fn);
  if (rooted) fn->root();
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setJSExceptionCallback([fn](const char* location, const char* message, const char* stack) {
    se::HandleScopeGuard scope;
    se::ValueArray callArgs{se::Value(location), se::Value(message), se::Value(stack)};
    fn->call(callArgs, nullptr);
  });
  engine->addBeforeCleanupHook([fn, rooted]() {
    if (rooted) fn->unroot();
    fn->decRef();
  });
  return true;
}
SE_BIND_FUNC(js_se_setExceptionCallback)

// ---- ISystemWindowManager.getInstance -----------------------------------------------------------

bool js_qn_ISystemWindowManager_getInstance_static(se::State& s) {
  qn::ISystemWindowManager* manager = nullptr;
  if (qn::BasePlatform* platform = qn::BasePlatform::getPlatform()) {
    for (const auto& iface : platform->getInterfaces()) {
      if (auto* m = dynamic_cast<qn::ISystemWindowManager*>(iface.get())) {
        manager = m;
        break;
      }
    }
  }
  if (manager == nullptr) {
    s.rval().setNull();
    return true;
  }
  if (!qn::kit::wrapPointer(manager, &s.rval())) {
    report(__LINE__, "js_qn_ISystemWindowManager_getInstance_static", "js_qn_ISystemWindowManager_getInstance Failed");
    return false;
  }
  return true;
}
SE_BIND_FUNC(js_qn_ISystemWindowManager_getInstance_static)

void defineOn(se::Object* proto, const char* name, se::FunctionEntry entry) {
  if (proto != nullptr) proto->defineFunction(name, entry);
}

}  // namespace

bool register_all_quarn_manual(se::Object* obj) {
  se::Value jsbHolder;
  se::Object* jsb = qn::kit::namespaceObject(obj, "jsb", &jsbHolder);
  // 1. Views on the memory of math values.
  defineOn(js_qn_Vec2_proto, "underlyingData", _SE(js_qn_Vec2_underlyingData));
  defineOn(js_qn_Vec3_proto, "underlyingData", _SE(js_qn_Vec3_underlyingData));
  defineOn(js_qn_Vec4_proto, "underlyingData", _SE(js_qn_Vec4_underlyingData));
  defineOn(js_qn_Mat3_proto, "underlyingData", _SE(js_qn_Mat3_underlyingData));
  defineOn(js_qn_Mat4_proto, "underlyingData", _SE(js_qn_Mat4_underlyingData));
  defineOn(js_qn_Quaternion_proto, "underlyingData", _SE(js_qn_Quaternion_underlyingData));
  se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { releaseAllHolds(); });
  // 2. The property-list parser.
  qn::coremanual::registerPlistParser(jsb);
  // 3. Local storage.
  register_sys_localStorage(obj);
  // 4. Device motion.
  register_device(jsb);
  // 5. The canvas drawing hooks (the concrete context inherits them).
  if (js_qn_ICanvasRenderingContext2D_proto != nullptr) {
    qn::coremanual::registerCanvasHooks(js_qn_ICanvasRenderingContext2D_proto);
  }
  // 6. The recursive listing.
  defineOn(js_qn_FileUtils_proto, "listFilesRecursively", _SE(js_engine_FileUtils_listFilesRecursively));
  // 7. The packed colour.
  if (js_qn_Color_proto != nullptr) {
    js_qn_Color_proto->defineProperty("_val", _SE(js_engine_Color_get_val), _SE(js_engine_Color_set_val));
  }
  // 8. The script error callback.
  jsb->defineFunction("onError", _SE(js_se_setExceptionCallback));
  // 9. The way scripts reach the window manager.
  if (js_qn_ISystemWindowManager_proto != nullptr) {
    se::Value ctor;
    if (js_qn_ISystemWindowManager_proto->getProperty("constructor", &ctor) && ctor.isObject()) {
      ctor.toObject()->defineFunction("getInstance", _SE(js_qn_ISystemWindowManager_getInstance_static));
    }
  }
  return true;
}
