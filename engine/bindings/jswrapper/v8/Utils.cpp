// Call wrappers, argument pool and the conversions between engine values and se::Value.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-external.h>
#include <v8-isolate.h>
#include <v8-primitive.h>

#include "base/ErrorTally.h"
#include "base/Log.h"
#include "bindings/jswrapper/State.h"
#include "bindings/jswrapper/v8/Class.h"
#include "bindings/jswrapper/v8/ScriptEngine.h"
#include "bindings/jswrapper/v8/WrappedSet.h"

namespace se {

ValueArrayPool gValueArrayPool;

// The wrappers' steps are inlined into each wrapper: every call passes through all of them.
#if defined(__GNUC__) || defined(__clang__)
#define QN_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QN_ALWAYS_INLINE inline
#endif

namespace {
uint32_t gInt64WarningsLeft = 100;
constexpr int64_t kMaxSafeInteger = 9007199254740991LL;

// Small integers are tagged in the handle itself: they are read without a call into the engine.
inline bool convertSmallInteger(v8::Local<v8::Value> jsval, Value* v) {
  using I = v8::internal::Internals;
  const v8::internal::Address raw = *reinterpret_cast<const v8::internal::Address*>(*jsval);
  if (I::HasHeapObjectTag(raw)) return false;
  v->setDouble(I::SmiValue(raw));
  return true;
}

// true, false, null and undefined are oddballs, told apart by the kind the object holds: read inline, with
// no call into the engine (the engine's own kinds: false 0, true 1, null 3, undefined 5).
constexpr int kFalseOddballKind = 0;
constexpr int kTrueOddballKind = 1;
static_assert(v8::internal::Internals::kNullOddballKind == 3 && v8::internal::Internals::kUndefinedOddballKind == 5,
              "the engine's oddball kinds");
inline bool convertOddball(v8::Local<v8::Value> jsval, Value* v) {
  using I = v8::internal::Internals;
  const v8::internal::Address raw = *reinterpret_cast<const v8::internal::Address*>(*jsval);
  if (!I::HasHeapObjectTag(raw) || I::GetInstanceType(raw) != I::kOddballType) return false;
  switch (I::GetOddballKind(raw)) {
    case kFalseOddballKind: v->setBoolean(false); return true;
    case kTrueOddballKind: v->setBoolean(true); return true;
    case I::kNullOddballKind: v->setNull(); return true;
    case I::kUndefinedOddballKind: v->setUndefined(); return true;
    default: return false;
  }
}

// The failed call is one binding error; the reasons logged before it, in the call's report (the wrappers
// open one around each call), are its lines and not engine errors of their own.
void failureLine(const char* name) {
  qn::countReportedError(qn::ErrorKind::Binding);
  logUncountedWithTag(1, "E/", "[ERROR] Failed to invoke %s\n", name);
}

// Native exceptions never cross engine frames: they end the call as a reported failure.
void reportException(const char* name, const char* what) {
  if (what != nullptr) {
    logWithTag(1, "E/", "[ERROR] Native exception in %s: %s\n", name, what);
  } else {
    logWithTag(1, "E/", "[ERROR] Native exception in %s\n", name);
  }
}

QN_ALWAYS_INLINE bool invoke(Implementation impl, State& s, const char* name) {
  try {
    return impl(s);
  } catch (const std::exception& e) {
    reportException(name, e.what());
  } catch (...) {
    reportException(name, nullptr);
  }
  return false;
}

QN_ALWAYS_INLINE Object* findThis(const v8::FunctionCallbackInfo<v8::Value>& info) { return internal::findThis(info); }

// The common results without a call into the engine: nothing set (the engine's default is undefined),
// and numbers that are small integers. The rest as setReturnValue does.
QN_ALWAYS_INLINE void setReturnValueFast(const Value& data, const v8::FunctionCallbackInfo<v8::Value>& info) {
  switch (data.getType()) {
    case Value::Type::Undefined:
      return;
    case Value::Type::Number: {
      const double d = data.toDouble();
      // Smi range and integral, not -0: the engine's own number for d is this small integer.
      if (d >= -1073741824.0 && d <= 1073741823.0) {
        const auto i = static_cast<int32_t>(d);
        if (static_cast<double>(i) == d && (i != 0 || !std::signbit(d))) {
          info.GetReturnValue().Set(i);
          return;
        }
      }
      break;
    }
    default:
      break;
  }
  internal::setReturnValue(data, info);
}

}  // namespace

namespace internal {
std::string formatText(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n));
    std::vsnprintf(&text[0], text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}
}  // namespace internal

namespace {
void taggedLine(bool counted, int level, const char* tag, const char* format, va_list args) {
  const std::string text = internal::formatText(format, args);
  const auto lvl = static_cast<qn::LogLevel>(level);
  if (counted) {
    qn::log(lvl, "%s %s", tag, text.c_str());
  } else {
    qn::logUncounted(lvl, "%s %s", tag, text.c_str());
  }
}
}  // namespace

void logWithTag(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  taggedLine(true, level, tag, format, args);
  va_end(args);
}

void logUncountedWithTag(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  taggedLine(false, level, tag, format, args);
  va_end(args);
}

void logTaggedLine(bool counted, int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  taggedLine(counted, level, tag, format, args);
  va_end(args);
}


ValueArrayPool::ValueArrayPool() {
  for (auto& level : _pools) {
    for (uint32_t k = 0; k <= MAX_ARGS; ++k) level[k].resize(k);
  }
}


namespace {
// The body of the function-call wrappers; arguments at the positions in rawObjects that are script objects
// stay unconverted (the implementation reads them through State::v8Arg).
QN_ALWAYS_INLINE void callFunction(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl,
                                   const char* name, uint32_t rawObjects) {
  qn::ErrorReport report;
  try {
    // The engine runs every callback inside a handle scope of its own: handles made here and by the
    // implementation are released when the callback returns.
    const int argc = info.Length();
    if (argc == 0) {
      // Nothing to convert: the shared empty array, no pooled level taken.
      State state(findThis(info), EmptyValueArray);
      state.setV8Info(&info);
      if (!invoke(impl, state, name)) failureLine(name);
      setReturnValueFast(state.rval(), info);
      return;
    }
    bool needDelete = false;
    ValueArray& args = gValueArrayPool.get(static_cast<uint32_t>(argc), needDelete);
    ++gValueArrayPool.depth;
    ValueArrayPoolGuard guard(args, gValueArrayPool, needDelete);
    uint32_t leftRaw = 0;
    if (rawObjects == 0) {
      internal::convertJsArgsToSe(info, &args);
    } else {
      v8::Isolate* isolate = info.GetIsolate();
      for (int i = 0; i < argc; ++i) {
        v8::Local<v8::Value> arg = info[i];
        if (convertSmallInteger(arg, &args[i])) continue;
        if (i < 32 && (rawObjects & (1U << i)) != 0 && (arg->IsObject() || arg->IsString())) {
          leftRaw |= 1U << i;
          continue;
        }
        internal::convertJsValueToSe(isolate, arg, &args[i]);
      }
    }
    State state(findThis(info), args);
    state.setV8Info(&info);
    state.setArgsLeftRaw(leftRaw);
    if (!invoke(impl, state, name)) failureLine(name);
    setReturnValueFast(state.rval(), info);
  } catch (...) {
    reportException(name, nullptr);
    failureLine(name);
  }
}

QN_ALWAYS_INLINE void callSetter(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl,
                                 const char* name, bool rawObject) {
  qn::ErrorReport report;
  try {
    v8::Isolate* isolate = info.GetIsolate();
    Object* thisObj = findThis(info);
    bool needDelete = false;
    ValueArray& args = gValueArrayPool.get(1, needDelete);
    ++gValueArrayPool.depth;
    ValueArrayPoolGuard guard(args, gValueArrayPool, needDelete);
    v8::Local<v8::Value> value = info.Length() > 0 ? info[0] : v8::Undefined(isolate).As<v8::Value>();
    uint32_t leftRaw = 0;
    if (!convertSmallInteger(value, &args[0])) {
      if (rawObject && (value->IsObject() || value->IsString())) {
        leftRaw = 1;
      } else {
        internal::convertJsValueToSe(isolate, value, &args[0]);
      }
    }
    State state(thisObj, args);
    state.setV8Info(&info);
    state.setArgsLeftRaw(leftRaw);
    if (!invoke(impl, state, name)) failureLine(name);
  } catch (...) {
    reportException(name, nullptr);
    failureLine(name);
  }
}
}  // namespace

void wrapFunctionCall(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name) {
  callFunction(info, impl, name, 0);
}

void wrapFunctionCallRawObjects(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl,
                                const char* name, uint32_t rawObjects) {
  callFunction(info, impl, name, rawObjects);
}

void wrapConstructor(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, FinalizeEntry finalizer,
                     Class* cls, const char* name) {
  qn::ErrorReport report;
  try {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> self = info.This();
    // Called as a plain function the receiver is some existing object (possibly another class's
    // instance): wrapping it would overwrite its native link.
    if (!info.IsConstructCall()) {
      logWithTag(1, "E/", "[ERROR] %s: a constructor must be called with new\n", name);
      failureLine(name);
      return;
    }
    bool needDelete = false;
    ValueArray& args = gValueArrayPool.get(static_cast<uint32_t>(info.Length()), needDelete);
    ++gValueArrayPool.depth;
    ValueArrayPoolGuard guard(args, gValueArrayPool, needDelete);
    internal::convertJsArgsToSe(info, &args);
    if (hasOneInternalField(self)) self->SetAlignedPointerInInternalField(0, nullptr);
    Object* obj = Object::createWithHandle(cls, self);
    obj->setFinalizeCallback(finalizer);
    State state(obj, args);
    state.setV8Info(&info);
    if (!invoke(impl, state, name)) failureLine(name);
    if (cls != nullptr) {
      if (cls->isCtorLookedUp()) {
        if (Object* ctor = cls->getCtor()) ctor->call(args, obj);
      } else {
        Value ctorVal;
        if (obj->getProperty("_ctor", &ctorVal, true) && ctorVal.isObject() && ctorVal.toObject()->isFunction()) {
          cls->setCtor(ctorVal.toObject());
          ctorVal.toObject()->call(args, obj);
        } else {
          cls->setCtor(nullptr);
        }
      }
    }
  } catch (...) {
    reportException(name, nullptr);
    failureLine(name);
  }
}

bool State::setReturnString(const std::string& text) {
  if (_info == nullptr) return false;
  v8::Local<v8::String> str;
  if (internal::newString(_info->GetIsolate(), text).ToLocal(&str)) {
    _info->GetReturnValue().Set(str);
  } else {
    _info->GetReturnValue().SetUndefined();
  }
  return true;
}

bool State::setReturnObject(Object* obj) {
  if (_info == nullptr) return false;
  internal::setReturnObject(_info->GetReturnValue(), obj);
  return true;
}

void wrapGetter(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name) {
  qn::ErrorReport report;
  try {
    State state(findThis(info));
    state.setV8Info(&info);
    if (!invoke(impl, state, name)) failureLine(name);
    setReturnValueFast(state.rval(), info);
  } catch (...) {
    reportException(name, nullptr);
    failureLine(name);
  }
}

void wrapSetter(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name) {
  callSetter(info, impl, name, false);
}

void wrapSetterRawObject(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name) {
  callSetter(info, impl, name, true);
}

void wrapFinalize(Object* obj, Implementation impl, const char* name) {
  qn::ErrorReport report;
  try {
    State state(obj);
    if (!invoke(impl, state, name)) failureLine(name);
  } catch (...) {
    reportException(name, nullptr);
    failureLine(name);
  }
}

namespace internal {

v8::MaybeLocal<v8::String> newString(v8::Isolate* isolate, const std::string& text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()));
}

void convertJsValueToSe(v8::Isolate* isolate, v8::Local<v8::Value> jsval, Value* v) {
  if (convertSmallInteger(jsval, v) || convertOddball(jsval, v)) return;
  // Numbers next: the common case, and no number is null or undefined.
  if (jsval->IsNumber()) {
    v->setDouble(jsval.As<v8::Number>()->Value());
  } else if (jsval->IsNull()) {
    v->setNull();
  } else if (jsval->IsUndefined()) {
    v->setUndefined();
  } else if (jsval->IsBigInt()) {
    v->setInt64(jsval.As<v8::BigInt>()->Int64Value());
  } else if (jsval->IsString()) {
    // By length: a script string may hold zero characters, and every one reaches the engine. A lone
    // surrogate becomes U+FFFD, as a browser's encoders make it: the engine only ever holds valid UTF-8.
    v8::Local<v8::String> str = jsval.As<v8::String>();
    std::string text(static_cast<size_t>(str->Utf8Length(isolate)), '\0');
    if (!text.empty()) {
      str->WriteUtf8(isolate, &text[0], static_cast<int>(text.size()), nullptr,
                     v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
    }
    v->setString(text);
  } else if (jsval->IsBoolean()) {
    v->setBoolean(jsval.As<v8::Boolean>()->Value());
  } else if (jsval->IsObject()) {
    v8::Local<v8::Object> obj = jsval.As<v8::Object>();
    Object* seObj = getPrivate(isolate, obj);
    if (seObj != nullptr) {
      v->setObject(seObj, true);
    } else {
      seObj = Object::createWithHandle(nullptr, obj);
      v->setObject(seObj, true);
      seObj->decRef();  // the value's reference is the wrapper's only one
    }
  }
  // Anything else (a symbol) leaves the value as it was.
}

void convertJsArgsToSe(const v8::FunctionCallbackInfo<v8::Value>& info, ValueArray* out) {
  v8::Isolate* isolate = info.GetIsolate();
  for (int i = 0; i < info.Length(); ++i) {
    if (!convertSmallInteger(info[i], &(*out)[i])) convertJsValueToSe(isolate, info[i], &(*out)[i]);
  }
}

void convertSeValueToJs(v8::Isolate* isolate, const Value& v, v8::Local<v8::Value>* out) {
  switch (v.getType()) {
    case Value::Type::Undefined: *out = v8::Undefined(isolate); break;
    case Value::Type::Null: *out = v8::Null(isolate); break;
    case Value::Type::Number: *out = v8::Number::New(isolate, v.toDouble()); break;
    case Value::Type::Boolean: *out = v8::Boolean::New(isolate, v.toBoolean()); break;
    case Value::Type::String: {
      v8::Local<v8::String> str;
      if (newString(isolate, v.toString()).ToLocal(&str)) {
        *out = str;
      } else {
        *out = v8::Local<v8::Value>();
      }
      break;
    }
    case Value::Type::Object: *out = v.toObject()->getJSObject(); break;
    case Value::Type::BigInt: *out = v8::BigInt::New(isolate, v.toInt64()); break;
  }
}

void convertSeArgsToJs(v8::Isolate* isolate, const ValueArray& args, v8::Local<v8::Value>* out) {
  for (size_t i = 0; i < args.size(); ++i) convertSeValueToJs(isolate, args[i], &out[i]);
}

void reportNativeException(const char* name, const char* what) { reportException(name, what); }
void reportFailedCall(const char* name) { failureLine(name); }

void setReturnValue(const Value& data, const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::ReturnValue<v8::Value> rv = info.GetReturnValue();
  switch (data.getType()) {
    case Value::Type::Undefined: rv.SetUndefined(); break;
    case Value::Type::Null: rv.SetNull(); break;
    case Value::Type::Number: rv.Set(data.toDouble()); break;
    case Value::Type::Boolean: rv.Set(data.toBoolean()); break;
    case Value::Type::String: {
      v8::Local<v8::String> str;
      if (newString(info.GetIsolate(), data.toString()).ToLocal(&str)) {
        rv.Set(str);
      } else {
        rv.SetUndefined();
      }
      break;
    }
    case Value::Type::Object: {
      v8::Local<v8::Object> obj = data.toObject()->getJSObject();
      if (obj.IsEmpty()) {
        rv.SetUndefined();
      } else {
        rv.Set(obj);
      }
      break;
    }
    case Value::Type::BigInt: {
      int64_t i = data.toInt64();
      if ((i > kMaxSafeInteger || i < -kMaxSafeInteger) && gInt64WarningsLeft > 0) {
        --gInt64WarningsLeft;
        QN_LOGW("int64 value is out of range for double");
      }
      rv.Set(static_cast<double>(i));
      break;
    }
  }
}

uint32_t int64WarningsLeft() { return gInt64WarningsLeft; }

}  // namespace internal

}  // namespace se
