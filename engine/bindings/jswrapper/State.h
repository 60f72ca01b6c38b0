#pragma once
// se::State: the this-object, arguments and result of one binding call; the pooled argument arrays; the
// five call wrappers every bound function goes through; the tagged log line.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "bindings/jswrapper/Value.h"
#include "bindings/jswrapper/v8/Object.h"

namespace se {

class Class;

class State final {
 public:
  State() = default;
  explicit State(Object* thisObject) : _thisObject(thisObject) {
    if (_thisObject) _thisObject->incRef();
  }
  State(Object* thisObject, const ValueArray& args) : _thisObject(thisObject), _args(&args) {
    if (_thisObject) _thisObject->incRef();
  }
  ~State() {
    if (_thisObject) _thisObject->decRef();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Object* thisObject() const { return _thisObject; }
  // The engine's own view of the call (set by the call wrappers; null for a state made elsewhere), for
  // readers that take script values as they are: a record read from a plain object that way needs no
  // se::Object. Argument i is v8Arg(i) (undefined past the end).
  const v8::FunctionCallbackInfo<v8::Value>* v8Info() const { return _info; }
  void setV8Info(const v8::FunctionCallbackInfo<v8::Value>* info) { _info = info; }
  v8::Local<v8::Value> v8Arg(size_t i) const { return (*_info)[static_cast<int>(i)]; }
  // True when the call wrapper left argument i unconverted (its se::Value is undefined): it is read from
  // v8Arg(i).
  bool argLeftRaw(size_t i) const { return i < 32 && (_rawArgs & (1U << i)) != 0; }
  void setArgsLeftRaw(uint32_t bits) { _rawArgs = bits; }
  // Sets the call's result to a String made straight from native text, all of its bytes (zero bytes
  // included), as a String se::Value result reaches script; rval() stays undefined. False (nothing set)
  // outside a call wrapper.
  bool setReturnString(const std::string& text);
  // Sets the call's result to the call's receiver, or to obj's script object; rval() stays undefined. False
  // (nothing set) outside a call wrapper.
  bool setReturnThis() {
    if (_info == nullptr) return false;
    _info->GetReturnValue().Set(_info->This());
    return true;
  }
  bool setReturnObject(Object* obj);
  // The native this: the raw pointer of the this-object's private object, null when there is none.
  void* nativeThisObject() const { return _thisObject ? _thisObject->getPrivateData() : nullptr; }
  const ValueArray& args() const { return _args ? *_args : EmptyValueArray; }
  Value& rval() { return _retVal; }

 private:
  Object* _thisObject{nullptr};
  const ValueArray* _args{nullptr};
  const v8::FunctionCallbackInfo<v8::Value>* _info{nullptr};
  uint32_t _rawArgs{0};
  Value _retVal;
};

using Implementation = bool (*)(State& s);

class ValueArrayPool final {
 public:
  static constexpr uint32_t MAX_DEPTH = 5;
  static constexpr uint32_t MAX_ARGS = 20;

  ValueArrayPool();
  // The pooled array of the current level for argc values, or a new heap array (needDelete true) beyond
  // the limits. Does not change the depth.
  ValueArray& get(uint32_t argc, bool& needDelete) {
    if (depth < MAX_DEPTH && argc <= MAX_ARGS) {
      needDelete = false;
      return _pools[depth][argc];
    }
    needDelete = true;
    return *new ValueArray(argc);
  }

  uint32_t depth{0};

 private:
  ValueArray _pools[MAX_DEPTH][MAX_ARGS + 1];
};

extern ValueArrayPool gValueArrayPool;

class ValueArrayPoolGuard final {
 public:
  ValueArrayPoolGuard(ValueArray& arr, ValueArrayPool& pool, bool needDelete)
      : _arr(arr), _pool(pool), _needDelete(needDelete) {}
  ~ValueArrayPoolGuard() {
    --_pool.depth;
    for (auto& v : _arr) v.setUndefined();
    if (_needDelete) delete &_arr;
  }
  ValueArrayPoolGuard(const ValueArrayPoolGuard&) = delete;
  ValueArrayPoolGuard& operator=(const ValueArrayPoolGuard&) = delete;

 private:
  ValueArray& _arr;
  ValueArrayPool& _pool;
  bool _needDelete;
};

void wrapFunctionCall(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name);
void wrapConstructor(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, FinalizeEntry finalizer,
                     Class* cls, const char* name);
void wrapGetter(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name);
void wrapSetter(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name);
// As wrapFunctionCall and wrapSetter, for implementations that read some arguments from the engine's values
// (State::v8Arg): an argument at a position set in `rawObjects` (bit i for argument i) that is a script object
// or a String is not converted (its se::Value stays undefined), so no se::Object and no text copy is made for
// it. Other arguments, and every argument beyond bit 31, convert as usual.
void wrapFunctionCallRawObjects(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl,
                                const char* name, uint32_t rawObjects);
void wrapSetterRawObject(const v8::FunctionCallbackInfo<v8::Value>& info, Implementation impl, const char* name);
void wrapFinalize(Object* obj, Implementation impl, const char* name);

// Tagged log line: the tag, a blank and the formatted text, whole (the log's own line limit cuts it, never
// inside a character), always written.
void logWithTag(int level, const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// The same line not counted as an engine error: the line of an error counted under a kind of its own.
void logUncountedWithTag(int level, const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// One of the two as `counted` says: a line that is an error of its own only when nothing else reported it.
void logTaggedLine(bool counted, int level, const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

namespace internal {
// printf-style formatting into a string as long as the text: the tagged lines' and the caller lines' one
// formatting.
std::string formatText(const char* format, va_list args);
// A script string of every byte of text (zero bytes included); empty when the engine cannot make it.
v8::MaybeLocal<v8::String> newString(v8::Isolate* isolate, const std::string& text);
void convertJsValueToSe(v8::Isolate* isolate, v8::Local<v8::Value> jsval, Value* v);
void convertJsArgsToSe(const v8::FunctionCallbackInfo<v8::Value>& info, ValueArray* out);
void convertSeValueToJs(v8::Isolate* isolate, const Value& v, v8::Local<v8::Value>* out);
void convertSeArgsToJs(v8::Isolate* isolate, const ValueArray& args, v8::Local<v8::Value>* out);
void setReturnValue(const Value& data, const v8::FunctionCallbackInfo<v8::Value>& info);
// The call wrappers' lines, for entries that do a wrapper's work themselves: a native exception caught in a
// call (what may be null) and the failed call.
void reportNativeException(const char* name, const char* what);
void reportFailedCall(const char* name);
// How many int64 results out of double range may still log a warning.
uint32_t int64WarningsLeft();
}  // namespace internal

}  // namespace se

// Entry functions: single forwarding calls into the wrappers; the binding name is the implementation's.
#define SE_BIND_FUNC(funcName)                                                     \
  void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& _v8args) {    \
    ::se::wrapFunctionCall(_v8args, funcName, #funcName);                          \
  }
#define SE_BIND_PROP_GET(funcName)                                                 \
  void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& _v8args) {    \
    ::se::wrapGetter(_v8args, funcName, #funcName);                                \
  }
#define SE_BIND_PROP_SET(funcName)                                                 \
  void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& _v8args) {    \
    ::se::wrapSetter(_v8args, funcName, #funcName);                                \
  }
#define SE_BIND_FINALIZE_FUNC(funcName)                                            \
  void funcName##Registry(::se::Object* _obj) {                                   \
    if (_obj != nullptr) ::se::wrapFinalize(_obj, funcName, #funcName);            \
  }
#define SE_DECLARE_FINALIZE_FUNC(funcName) void funcName##Registry(::se::Object* _obj);
// clsGlobal is the variable holding the class (read at call time, so it may be set after this point).
#define SE_BIND_CTOR(funcName, clsGlobal, finalizeCb)                              \
  void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& _v8args) {    \
    ::se::wrapConstructor(_v8args, funcName, finalizeCb##Registry, clsGlobal, #funcName); \
  }
// The entry function made by one of the SE_BIND_* macros.
#define SE_ENTRY(name) name##Registry
#define _SE(name) name##Registry
