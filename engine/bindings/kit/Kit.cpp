// The non-template part of the binding kit: reports, the scalar and pointer rules, wrappers, registration.
#include "bindings/kit/Kit.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <v8.h>

#include "base/Log.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/jswrapper/v8/HeapLimit.h"
#include "bindings/jswrapper/v8/WrappedSet.h"
#include "bindings/kit/ArrayOf.h"
#include "bindings/kit/StorageMoving.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "core/data/Object.h"

namespace qn {
namespace kit {

namespace {

// The refused argument of the call being converted on this thread, for its conversion failure line.
struct ArgFailure {
  bool noted{false};
  size_t index{0};
  const char* expected{nullptr};
  const char* given{nullptr};
};
thread_local ArgFailure tArgFailure;

const char* typeText(const se::Value& v) {
  switch (v.getType()) {
    case se::Value::Type::Undefined: return "undefined";
    case se::Value::Type::Null: return "null";
    case se::Value::Type::Number: return "a number";
    case se::Value::Type::Boolean: return "a boolean";
    case se::Value::Type::String: return "a string";
    case se::Value::Type::BigInt: return "a 64-bit integer";
    case se::Value::Type::Object:
      if (v.toObject()->isFunction()) return "a function";
      if (v.toObject()->isArray()) return "an array";
      return "an object";
  }
  return "a value";
}

// " (called at main.js:7:3)" for a call from script; empty for one from native code.
std::string calledAt() { return se::calledAtSuffix(); }

}  // namespace

void noteArgFailure(size_t index, const char* expected, const se::Value& given) {
  tArgFailure = ArgFailure{true, index, expected, typeText(given)};
}

void noteArgFailure(size_t index, const char* expected, v8::Local<v8::Value> given) {
  const char* text = "a value";
  if (given.IsEmpty() || given->IsUndefined()) {
    text = "undefined";
  } else if (given->IsNull()) {
    text = "null";
  } else if (given->IsBoolean()) {
    text = "a boolean";
  } else if (given->IsNumber()) {
    text = "a number";
  } else if (given->IsString()) {
    text = "a string";
  } else if (given->IsBigInt()) {
    text = "a 64-bit integer";
  } else if (given->IsFunction()) {
    text = "a function";
  } else if (given->IsArray()) {
    text = "an array";
  } else if (given->IsObject()) {
    text = "an object";
  }
  tArgFailure = ArgFailure{true, index, expected, text};
}

void logArgRefused(const Module* m, int line, const char* bindingName, size_t index, const char* expected,
                   const se::Value& given) {
  noteArgFailure(index, expected, given);
  logConversionFailure(m, line, bindingName);
}

void logArgRefused(const Module* m, int line, const char* bindingName, size_t index, const char* expected,
                   v8::Local<v8::Value> given) {
  noteArgFailure(index, expected, given);
  logConversionFailure(m, line, bindingName);
}

void logArgRefused(const Module* m, int line, const char* bindingName, const se::State& s, size_t index,
                   const char* expected) {
  // The engine's own value where the call has one (an argument the wrapper left unconverted reads as
  // undefined in args()).
  if (s.v8Info() != nullptr) {
    logArgRefused(m, line, bindingName, index, expected, s.v8Arg(index));
  } else {
    logArgRefused(m, line, bindingName, index, expected, index < s.args().size() ? s.args()[index] : se::Value::Undefined);
  }
}

void logArgCount(const Module* m, int line, size_t got, size_t expected) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", m->source, line,
                    static_cast<int>(got), static_cast<int>(expected));
}

void logNoOverload(const Module* m, int line, size_t got) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d", m->source, line, static_cast<int>(got));
}

void logIllegalCtor(const Module* m, int line, const char* scriptClass) {
  const std::string at = calledAt();
  se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Illegal arguments for construction of %s%s", m->source, line, scriptClass,
                 at.c_str());
}

void logConversionFailure(const Module* m, int line, const char* bindingName) {
  const ArgFailure failure = tArgFailure;
  tArgFailure = ArgFailure{};
  if (!logEnabled(LogLevel::ERROR)) return;
  const std::string at = calledAt();
  log(LogLevel::ERROR, "jsb: ERROR: File %s: Line: %d, Function: %s\n", m->source, line, bindingName);
  if (failure.noted && std::strcmp(failure.expected, failure.given) == 0) {
    // A value of the kind asked for, refused for what it holds (an array longer than a list takes): the
    // conversion's own line above says why.
    log(LogLevel::ERROR, "Error processing arguments: argument %d was refused%s", static_cast<int>(failure.index + 1),
        at.c_str());
  } else if (failure.noted) {
    log(LogLevel::ERROR, "Error processing arguments: argument %d must be %s, not %s%s",
        static_cast<int>(failure.index + 1), failure.expected, failure.given, at.c_str());
  } else {
    log(LogLevel::ERROR, "Error processing arguments%s", at.c_str());
  }
}

bool stringFrom(const se::Value& v, std::string* out) {
  switch (v.getType()) {
    case se::Value::Type::String: *out = v.toString(); return true;
    case se::Value::Type::Number: *out = v.toStringForce(); return true;
    case se::Value::Type::Undefined:
    case se::Value::Type::Null: out->clear(); return true;
    default: out->clear(); return false;
  }
}

bool pointerFrom(const se::Value& v, void** out, const se::Class* cls) {
  if (v.isNullOrUndefined()) {
    *out = nullptr;
    return true;
  }
  if (!v.isObject()) return false;
  return pointerFromObject(v.toObject(), out, cls);
}

bool pointerFromObject(se::Object* obj, void** out, const se::Class* cls) {
  void* raw = obj->getPrivateData();
  if (raw == nullptr) {
    *out = nullptr;  // a plain object, or a wrapper without a native object
    return true;
  }
  // Only a wrapper of the expected class (or a derived one) is trusted as that class.
  if (!isOfClass(obj, cls)) return false;
  *out = raw;
  return true;
}

// ---- reading script values directly ----

namespace {
// Null, undefined and Symbols: what se::Value holds as undefined. Small integers, Strings and plain objects
// are told apart from the handle and the object's type without a call into the engine.
inline bool absentValue(v8::Local<v8::Value> v) {
  using I = v8::internal::Internals;
  const v8::internal::Address raw = *reinterpret_cast<const v8::internal::Address*>(*v);
  if (!I::HasHeapObjectTag(raw)) return false;
  const int type = I::GetInstanceType(raw);
  if (type < I::kFirstNonstringType) return false;
  if (type == I::kOddballType) return v->IsNullOrUndefined();
  if (type >= I::kJSObjectType) return false;
  return v->IsSymbol();
}
}  // namespace

bool readRecordFields(v8::Local<v8::Object> src, void* record, std::vector<FieldEntry>& fields, se::Object* ctx) {
  v8::Isolate* isolate = se::Object::getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  bool ok = true;
  se::Value tmp;
  for (FieldEntry& f : fields) {
    if (f.key.text == nullptr) f.key.text = f.name;
    v8::Local<v8::String> key = se::propertyKey(isolate, &f.key);
    v8::Local<v8::Value> v;
    if (key.IsEmpty() || !src->Get(context, key).ToLocal(&v)) continue;
    if (absentValue(v)) continue;
    if (f.assignV8 != nullptr) {
      ok = f.assignV8(record, v, ctx) && ok;
    } else {
      se::internal::convertJsValueToSe(isolate, v, &tmp);
      ok = f.assign(record, tmp, ctx) && ok;
      tmp.setUndefined();
    }
  }
  return ok;
}

bool readRecordFields(se::Object* src, void* record, std::vector<FieldEntry>& fields, se::Object* ctx) {
  v8::Isolate* isolate = se::Object::getIsolate();
  if (isolate == nullptr) return false;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> h = src->getJSObject();
  if (h.IsEmpty()) return true;  // an object of an ended virtual machine reads as empty
  return readRecordFields(h, record, fields, ctx);
}

se::Object* wrapperOf(v8::Local<v8::Value> v) {
  if (!v->IsObject()) return nullptr;
  return se::internal::unwrapInline(v.As<v8::Object>());
}

void toValue(v8::Local<v8::Value> v, se::Value* out) {
  se::internal::convertJsValueToSe(se::Object::getIsolate(), v, out);
}

bool stringFromV8(v8::Local<v8::Value> v, std::string* out) {
  if (!v->IsString()) return false;
  // As se::Value holds a String: the engine's UTF-8 form, every character (zero characters included).
  v8::Isolate* isolate = se::Object::getIsolate();
  v8::Local<v8::String> str = v.As<v8::String>();
  if (str->IsOneByte()) {
    // Text of one-byte characters below 0x80 is its own UTF-8 form: one copy, no measuring pass.
    const int n = str->Length();
    out->resize(static_cast<size_t>(n));
    if (n == 0) return true;
    auto* bytes = reinterpret_cast<uint8_t*>(&(*out)[0]);
    str->WriteOneByte(isolate, bytes, 0, n, v8::String::NO_NULL_TERMINATION);
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i) ascii = bytes[i] < 0x80;
    if (ascii) return true;
  }
  const int length = str->Utf8Length(isolate);
  out->resize(static_cast<size_t>(length));
  // A lone surrogate becomes U+FFFD (as long as the three bytes Utf8Length counted for it).
  if (length > 0) {
    str->WriteUtf8(isolate, &(*out)[0], length, nullptr,
                   v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  }
  return true;
}

bool isArrayObject(se::Object* obj) { return obj->isArray(); }

bool typedElementsOf(const se::Value& v, TypedElements* out) {
  if (!v.isObject() || !v.toObject()->isTypedArray()) return false;
  v8::HandleScope scope(se::Object::getIsolate());
  const v8::Local<v8::Object> obj = v.toObject()->getJSObject();
  const v8::Local<v8::TypedArray> view = obj.As<v8::TypedArray>();
  ElementKind kind = ElementKind::Uint8;
  if (view->IsInt8Array()) {
    kind = ElementKind::Int8;
  } else if (view->IsUint8Array()) {
    kind = ElementKind::Uint8;
  } else if (view->IsUint8ClampedArray()) {
    kind = ElementKind::Uint8Clamped;
  } else if (view->IsInt16Array()) {
    kind = ElementKind::Int16;
  } else if (view->IsUint16Array()) {
    kind = ElementKind::Uint16;
  } else if (view->IsInt32Array()) {
    kind = ElementKind::Int32;
  } else if (view->IsUint32Array()) {
    kind = ElementKind::Uint32;
  } else if (view->IsFloat32Array()) {
    kind = ElementKind::Float32;
  } else if (view->IsFloat64Array()) {
    kind = ElementKind::Float64;
  } else if (view->IsBigInt64Array()) {
    kind = ElementKind::BigInt64;
  } else if (view->IsBigUint64Array()) {
    kind = ElementKind::BigUint64;
  } else {
    return false;  // an element type this engine does not name: no list reads it
  }
  // Length() is 0 for a view whose buffer was detached or shrank below it: no elements then.
  const size_t count = view->Length();
  out->kind = kind;
  out->count = count;
  out->data = count == 0 ? nullptr : static_cast<const uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
  return true;
}

ArrayReader::ArrayReader(v8::Local<v8::Value> array)
    : _isolate(se::Object::getIsolate()),
      _context(_isolate->GetCurrentContext()),
      _array(array.As<v8::Object>()),
      _length(array.As<v8::Array>()->Length()) {}

v8::Local<v8::Value> ArrayReader::get(uint32_t index) const {
  v8::Local<v8::Value> v;
  if (!_array->Get(_context, index).ToLocal(&v)) return v8::Undefined(_isolate);
  return v;
}

void logAnyResult() { se::logWithTag(1, "E/", "should not convert qnstd::any"); }
void logMisplacedPointer(const char* type, const char* dynamicType) {
  QN_LOGE("jsb: a %s pointer is not the start of its %s object (bound base not first); wrapped as %s", type,
          dynamicType, type);
}

void logAnyArgument() { se::logWithTag(1, "E/", "Can not convert any to specific types"); }

bool dataPointerFrom(const se::Value& v, void** out) {
  qn::ScriptBytes bytes;
  if (!sevalue_to_native(v, &bytes, nullptr)) return false;
  *out = bytes.data;
  return true;
}

se::Object* listObject(const se::Value& v, bool* owned) {
  *owned = false;
  if (!v.isObject()) return nullptr;
  se::Object* obj = v.toObject();
  if (obj->isProxy()) {
    se::Object* target = obj->createProxyTarget();
    if (target == nullptr) return nullptr;
    if (!target->isArray()) {
      target->decRef();
      return nullptr;
    }
    *owned = true;
    return target;
  }
  return obj->isArray() ? obj : nullptr;
}

void logNoClass(const char* typeName) {
  se::logWithTag(1, "E/", "[warn] no script class for %s: null instead of an object\n", typeName);
}

bool handleFrom(const se::Value& v, void** out) {
  if (v.isNumber() || v.isBigInt()) {
    *out = reinterpret_cast<void*>(static_cast<uintptr_t>(v.toUint64()));
    return true;
  }
  if (v.isObject()) {
    *out = v.toObject()->getPrivateData();
    return true;
  }
  se::logWithTag(1, "E/", "[warn] failed to convert to void *\n");
  return false;
}

bool handleTo(const void* p, se::Value* out) {
  if (p == nullptr) {
    out->setUndefined();
  } else {
    out->setUint64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
  }
  return true;
}

void logListNotArray() { se::logWithTag(1, "E/", "[warn] failed to convert to qnstd::vector\n"); }

void logListElement(const char* typeName, uint32_t index) {
  se::logWithTag(1, "E/", "vector %s convert error at %d\n", typeName, static_cast<int>(index));
}

void callScriptCtor(se::Class* cls, se::Object* obj) {
  if (cls->isCtorLookedUp()) {
    if (se::Object* ctor = cls->getCtor()) ctor->call(se::EmptyValueArray, obj);
    return;
  }
  se::Value ctorVal;
  if (obj->getProperty("_ctor", &ctorVal, true) && ctorVal.isObject() && ctorVal.toObject()->isFunction()) {
    cls->setCtor(ctorVal.toObject());
    ctorVal.toObject()->call(se::EmptyValueArray, obj);
  } else {
    cls->setCtor(nullptr);
  }
}

void attachNew(se::Class* cls, se::PrivateObjectBase* holder, se::Value* to, bool callCtor, se::Object** created) {
  if (created) *created = nullptr;
  se::Object* obj = se::Object::createObjectWithClass(cls);
  if (obj == nullptr) {
    delete holder;
    to->setNull();
    return;
  }
  // The creation reference belongs to the script object: its weak finalisation drops it.
  to->setObject(obj, true);
  if (holder != nullptr) obj->setPrivateObject(holder);
  if (created) *created = obj;
  if (callCtor) callScriptCtor(cls, obj);
}

namespace {
// The call itself: one handle scope and the engine's call, as a native caller of a script function needs
// (no second scope and wrapper-level call, no conversion of a result nobody reads). `fill` writes the n
// arguments as the engine's values inside that scope.
template <bool KnownFunction, typename Fill>
bool callInScope(const se::Value& func, const se::Value& self, size_t n, Fill fill, se::Value* rval) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid() || !func.isObject()) return false;
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  // Handles of live wrappers (of this machine) made here directly.
  se::ObjectWrap& fnWrap = func.toObject()->getWrap();
  if (fnWrap.isEmpty()) return false;
  v8::Local<v8::Object> fn = v8::Local<v8::Object>::New(isolate, fnWrap.persistent());
  // A callback's function was checked when the callback was made (and stays one).
  if (fn.IsEmpty() || (!KnownFunction && !fn->IsFunction())) return false;
  // The this-object is kept without a root: once its script object is gone the global receiver stands in.
  v8::Local<v8::Value> receiver = v8::Undefined(isolate);
  if (self.isObject()) {
    se::ObjectWrap& selfWrap = self.toObject()->getWrap();
    if (!selfWrap.isEmpty()) {
      v8::Local<v8::Object> t = v8::Local<v8::Object>::New(isolate, selfWrap.persistent());
      if (t.IsEmpty()) return false;
      receiver = t;
    }
  }
  constexpr size_t kStackArgs = 10;
  v8::Local<v8::Value> stackArgs[kStackArgs];
  std::vector<v8::Local<v8::Value>> heapArgs;
  v8::Local<v8::Value>* argv = stackArgs;
  if (n > kStackArgs) {
    heapArgs.resize(n);
    argv = heapArgs.data();
  }
  fill(isolate, argv);
  for (size_t i = 0; i < n; ++i) {
    if (argv[i].IsEmpty()) return false;
  }
  v8::Local<v8::Context> ctx = engine->getContext();
  // A throwing function is reported (the call's "Invoking function ... failed!" and the exception's text)
  // and its exception cleared here, so neither the native caller nor a script further up the stack sees it.
  v8::TryCatch tryCatch(isolate);
  const uint64_t liftedBefore = se::internal::liftedStops();
  v8::Local<v8::Value> out;
  if (fn.As<v8::Function>()->Call(ctx, receiver, static_cast<int>(n), argv).ToLocal(&out)) {
    if (rval != nullptr) se::internal::convertJsValueToSe(isolate, out, rval);
    return true;
  }
  // What the function threw is the game's uncaught error, as one a handler throws: reported with its message
  // and location, counted as a script error and handed to jsb.onError. The call's own line then counts
  // nothing more. A script the run stopped (its time-out, a signal, the heap limit) failed this call and
  // fails every later one until it has returned (a walk calls on for each node): the stop is reported and
  // counted where it was asked for, once, and is no failure of this call.
  if (tryCatch.HasTerminated() || isolate->IsExecutionTerminating() || se::internal::liftedStops() != liftedBefore) {
    return false;
  }
  const bool thrown = tryCatch.HasCaught() && !tryCatch.Message().IsEmpty();
  se::logTaggedLine(!thrown, 1, "[SE_ERROR]", " (%s, %d): Invoking function (%p) failed!",
                    "bindings/jswrapper/v8/Object", 754, static_cast<void*>(func.toObject()));
  if (thrown) engine->onMessage(tryCatch.Message());
  if (tryCatch.HasCaught()) {
    v8::String::Utf8Value text(isolate, tryCatch.Exception());
    // The same failure as the line above: counted once.
    se::logUncountedWithTag(1, "E/", "[warn] script callback threw: %s\n", *text != nullptr ? *text : "(no text)");
    tryCatch.Reset();
  }
  return false;
}
}  // namespace

bool callScriptFunction(const se::Value& func, const se::Value& self, const se::Value* args, size_t n,
                        se::Value* rval) {
  return callInScope<false>(
      func, self, n,
      [args, n](v8::Isolate* isolate, v8::Local<v8::Value>* argv) {
        for (size_t i = 0; i < n; ++i) {
          if (args[i].isObject()) {
            se::ObjectWrap& wrap = args[i].toObject()->getWrap();
            if (!wrap.isEmpty()) argv[i] = v8::Local<v8::Object>::New(isolate, wrap.persistent());
          } else {
            se::internal::convertSeValueToJs(isolate, args[i], &argv[i]);
          }
        }
      },
      rval);
}

bool callScriptFunction(const se::Value& func, const se::Value& self, se::ValueArray& args, se::Value* rval) {
  return callScriptFunction(func, self, args.data(), args.size(), rval);
}

void callScriptFunction(const se::Value& func, const se::Value& self, se::ValueArray& args) {
  callScriptFunction(func, self, args, nullptr);
}

void permitDeleteOfResult(const se::Value& result) {
  if (!result.isObject()) return;
  if (se::PrivateObjectBase* holder = result.toObject()->getPrivateObject()) holder->permitDeleteOnCollectIfOwned();
}

void logLambdaResult() { se::logWithTag(1, "E/", "Can not convert C++ const lambda to JS object"); }

void logCallbackOffThread(bool withResult) {
  se::logWithTag(1, "E/", withResult ? "[warn] script callback with a result called off the script thread: default result\n"
                                     : "[warn] script callback called off the script thread with arguments that cannot be copied: dropped\n");
}

bool bytesToScript(const std::vector<uint8_t>& bytes, se::Value* out) {
  se::HandleObject arr(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, bytes.data(), bytes.size()));
  if (arr.get() == nullptr) {
    out->setNull();
    return false;
  }
  out->setObject(arr.get(), false);
  return true;
}

// ---- the script thread ----------------------------------------------------------------------------

namespace {
struct Posted {
  uint64_t generation;
  std::function<void()> fn;
};
std::mutex gPostedMutex;
std::vector<Posted>& posted() {
  static auto* queue = new std::vector<Posted>();  // never destroyed: other threads may post at exit
  return *queue;
}
std::atomic<ScriptThreadWaker> gWaker{nullptr};
// Set under the queue's lock when something is posted, cleared when the queue is taken: a script thread
// with nothing posted (every callback call) looks at this flag and not at the lock.
std::atomic<bool> gAnyPosted{false};
// Virtual-machine generation: a call or release posted for one machine never runs on the next one.
std::atomic<uint64_t> gGeneration{1};
bool gCleanupHookInstalled = false;  // script thread only

void installCleanupHook() {
  if (gCleanupHookInstalled) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) return;
  gCleanupHookInstalled = true;
  engine->addBeforeCleanupHook([]() {
    runPostedCalls();
    gGeneration.fetch_add(1);
    gCleanupHookInstalled = false;
  });
}
}  // namespace

void postToScriptThread(std::function<void()> fn) {
  if (!fn) return;
  {
    std::lock_guard<std::mutex> lock(gPostedMutex);
    posted().push_back({gGeneration.load(), std::move(fn)});
    gAnyPosted.store(true, std::memory_order_release);
  }
  if (ScriptThreadWaker waker = gWaker.load()) waker();
}

namespace {
// Out of line: the check in front of it stays a load and a branch wherever it is inlined.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
size_t runPostedBatch() {
  std::vector<Posted> batch;
  {
    std::lock_guard<std::mutex> lock(gPostedMutex);
    gAnyPosted.store(false, std::memory_order_relaxed);
    if (posted().empty()) return 0;
    batch.swap(posted());
  }
  const uint64_t current = gGeneration.load();
  size_t ran = 0;
  for (Posted& p : batch) {
    if (p.generation != current) {
      // Posted for a virtual machine that is gone: its script values cannot be touched any more. The
      // function (and what it holds) is let go without being run or destroyed.
      new std::function<void()>(std::move(p.fn));  // NOLINT: deliberately leaked
      continue;
    }
    p.fn();
    p.fn = nullptr;  // releases what it held here, on the script thread
    ++ran;
  }
  return ran;
}
}  // namespace

size_t runPostedCalls() {
  // Every callback call passes here: nothing posted costs one load.
  if (!gAnyPosted.load(std::memory_order_acquire)) return 0;
  return runPostedBatch();
}

void setScriptThreadWaker(ScriptThreadWaker waker) { gWaker.store(waker); }

struct ScriptCallbackState {
  se::Value func;
  se::Value self;
  std::thread::id thread;
  bool attached{false};  // func is kept by self's script object, not by a root
};

namespace {
// A virtual machine that is ending (its global object gone: the end-of-engine sweep) takes every link with
// it; nothing is kept for later, not even the owner's count.
bool linksLive() { return se::ScriptEngine::acceptsScript(); }

// The link from the owner to its callback goes with the callback. A release inside a collection (a
// finaliser let the native holder go) may not run script: the link is undone right after it. An owner
// whose script object is gone took its links with it.
void detachCallback(const se::Value& self, const se::Value& func) {
  if (!linksLive() || self.toObject()->getWrap().isEmpty()) return;
  v8::HandleScope scope(se::Object::getIsolate());
  self.toObject()->detachObject(func.toObject());
}

void deleteScriptCallbackState(ScriptCallbackState* state) {
  if (state->attached && linksLive()) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (engine->isGarbageCollecting()) {
      postToScriptThread([self = state->self, func = state->func]() { detachCallback(self, func); });
    } else {
      detachCallback(state->self, state->func);
    }
  }
  delete state;
}

void releaseScriptCallbackState(ScriptCallbackState* state) {
  if (std::this_thread::get_id() == state->thread) {
    deleteScriptCallbackState(state);
    return;
  }
  postToScriptThread([state]() { deleteScriptCallbackState(state); });
}
}  // namespace

std::shared_ptr<ScriptCallbackState> makeScriptCallbackState(const se::Value& func, se::Object* self,
                                                             bool keptByOwner) {
  runPostedCalls();
  installCleanupHook();
  auto* state = new (std::nothrow) ScriptCallbackState{se::Value(), se::Value(), std::this_thread::get_id()};
  if (state == nullptr) return nullptr;
  if (self != nullptr) state->self.setObject(self, false);
  // Attached only where the owner's script object can hold it; otherwise (no owner, or no script side
  // to link them) the function is rooted as every other callback.
  if (keptByOwner && self != nullptr && !self->getWrap().isEmpty() && linksLive()) {
    v8::HandleScope scope(se::Object::getIsolate());
    state->attached = self->attachObject(func.toObject());
  }
  state->func.setObject(func.toObject(), !state->attached);
  return std::shared_ptr<ScriptCallbackState>(state, &releaseScriptCallbackState);
}

bool onScriptCallbackThread(const ScriptCallbackState& state) { return std::this_thread::get_id() == state.thread; }

bool callScriptCallback(const ScriptCallbackState& state, se::ValueArray& args, se::Value* rval) {
  return callScriptCallback(state, args.data(), args.size(), rval);
}

bool callScriptCallback(const ScriptCallbackState& state, const se::Value* args, size_t n, se::Value* rval) {
  runPostedCalls();
  return callScriptFunction(state.func, state.self, args, n, rval);
}

bool callScriptCallback(const ScriptCallbackState& state, const void* args, size_t n, CallbackArgsWriter write,
                        se::Value* rval) {
  runPostedCalls();
  return callInScope<true>(
      state.func, state.self, n, [args, write](v8::Isolate* isolate, v8::Local<v8::Value>* argv) { write(args, isolate, argv); },
      rval);
}

namespace {
// Live views by the address of their storage, and by the owner they keep alive. Script thread only.
std::multimap<uintptr_t, DetachableView*>& liveViews() {
  // Never destroyed: views of an engine that is not cleaned up before exit still find it.
  static auto* views = new std::multimap<uintptr_t, DetachableView*>();
  return *views;
}
std::unordered_multimap<const se::Object*, DetachableView*>& viewsByOwner() {
  static auto* views = new std::unordered_multimap<const se::Object*, DetachableView*>();
  return *views;
}
template <typename Map, typename Key>
void forgetEntry(Map& map, const Key& key, DetachableView* view) {
  auto range = map.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == view) {
      map.erase(it);
      return;
    }
  }
}
void forgetView(const void* begin, const se::Object* owner, DetachableView* view) {
  forgetEntry(liveViews(), reinterpret_cast<uintptr_t>(begin), view);
  if (owner != nullptr) forgetEntry(viewsByOwner(), owner, view);
}
}  // namespace

namespace {
// Views keep their owners counted and rooted. At the end of a virtual machine no script reads a view any
// more: they stand for nothing and let their owners go first, so the end-of-engine sweep never finds an
// owner still held (and says so) only because a view of it is swept after it.
bool gViewTeardownHookInstalled = false;  // script thread only

void installViewTeardownHook() {
  if (gViewTeardownHookInstalled) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) return;
  gViewTeardownHookInstalled = true;
  engine->addBeforeCleanupHook([]() {
    gViewTeardownHookInstalled = false;
    std::vector<DetachableView*> views;
    for (auto& entry : viewsByOwner()) views.push_back(entry.second);
    for (DetachableView* v : views) v->drop();
  });
}
}  // namespace

DetachableView::DetachableView(const void* begin, size_t size, const se::Object* owner)
: _begin(begin), _size(size), _keptOwner(owner) {
  liveViews().emplace(reinterpret_cast<uintptr_t>(begin), this);
  if (owner != nullptr) {
    viewsByOwner().emplace(owner, this);
    installViewTeardownHook();
  }
}

DetachableView::~DetachableView() {
  if (!_detached) forgetView(_begin, _keptOwner, this);
}

void DetachableView::leave(bool keepValue) {
  if (_detached) return;
  _detached = true;
  forgetView(_begin, _keptOwner, this);
  if (keepValue) {
    copyOut();
  } else {
    forgetStorage();
  }
  // The wrapper's cached native pointer (and its map entry) follow the view to its own storage, or to none.
  if (_wrapper != nullptr) _wrapper->refreshPrivateData();
  releaseOwner();
}

void DetachableView::detach() { leave(true); }

void DetachableView::drop() {
  se::Object* wrapper = _wrapper;
  leave(false);
  // Views of records inside this one pointed into the same storage.
  if (wrapper != nullptr) dropViewsOf(wrapper);
}

void dropViewsOf(const se::Object* owner) {
  if (owner == nullptr) return;
  auto range = viewsByOwner().equal_range(owner);
  if (range.first == range.second) return;
  std::vector<DetachableView*> hit;
  for (auto it = range.first; it != range.second; ++it) hit.push_back(it->second);
  for (DetachableView* v : hit) v->drop();
}

void detachWrapper(se::Object* wrapper) {
  dropViewsOf(wrapper);
  wrapper->clearPrivateData(true);
}

namespace {
StorageMovingHook gStorageMovingHook = nullptr;
}  // namespace

void setStorageMovingHook(StorageMovingHook hook) { gStorageMovingHook = hook; }

void detachViews(const void* begin, size_t bytes) {
  if (begin == nullptr || bytes == 0) return;
  if (gStorageMovingHook != nullptr) gStorageMovingHook(begin, bytes);
  auto& views = liveViews();
  const auto lo = reinterpret_cast<uintptr_t>(begin);
  std::vector<DetachableView*> hit;
  for (auto it = views.lower_bound(lo); it != views.end() && it->first < lo + bytes; ++it) hit.push_back(it->second);
  // Outer views first would copy inner storage that is still valid either way: every copy is made before
  // the caller replaces anything.
  for (DetachableView* v : hit) v->detach();
}

void setScriptLink(qn::QNObject* obj, se::Object* wrapper) { obj->scriptWrapper = wrapper; }
// A link to a wrapper collected but not yet finalised is no link: a new wrapper takes its place.
se::Object* getScriptLink(const qn::QNObject* obj) {
  se::Object* link = obj->scriptWrapper;
  return link != nullptr && !link->isCollected() ? link : nullptr;
}

void finalizeLink(se::Object* obj) {
  if (obj == nullptr) return;
  auto* native = static_cast<qn::QNObject*>(obj->getPrivateData());
  if (native != nullptr && native->scriptWrapper == obj) native->scriptWrapper = nullptr;
}

ClassBuilder::ClassBuilder(const char* scriptName, se::Object* ns, se::Object* parentProto, const char* typeName)
    : _name(scriptName), _ns(ns), _parentProto(parentProto), _typeName(typeName) {}

ClassBuilder::ClassBuilder(std::initializer_list<const char*> path, se::Object* ns, se::Object* parentProto,
                           const char* typeName)
    : _name(path.size() > 0 ? *(path.end() - 1) : ""), _path(path), _ns(ns), _parentProto(parentProto),
      _typeName(typeName) {}

bool ClassBuilder::install(se::Class*& classSlot, se::Object*& protoSlot) {
  if (_misplacedBase != nullptr) {
    // Every binding of the class would read the wrong address: better no class than a corrupting one.
    QN_LOGE("jsb: class %s not registered: its bound base %s does not start at the object's address "
            "(bind single inheritance with the bound base first)",
            _name.c_str(), _misplacedBase);
    classSlot = nullptr;
    protoSlot = nullptr;
    return false;
  }
  se::Class* cls = nullptr;
  switch (_path.size()) {
    case 0:
    case 1: cls = se::Class::create(_name, _ns, _parentProto, _ctor); break;
    case 2: cls = se::Class::create({_path[0], _path[1]}, _ns, _parentProto, _ctor); break;
    case 3: cls = se::Class::create({_path[0], _path[1], _path[2]}, _ns, _parentProto, _ctor); break;
    default: cls = se::Class::create({_path[0], _path[1], _path[2], _path[3]}, _ns, _parentProto, _ctor); break;
  }
  if (cls == nullptr) {
    QN_LOGE("jsb: class %s could not be created", _name.c_str());
    classSlot = nullptr;
    protoSlot = nullptr;
    return true;
  }
  cls->defineStaticProperty("__isJSB", se::Value(true), 7);
  for (const Member& p : _props) cls->defineProperty(p.name, p.a, p.b);
  for (const Member& f : _funcs) cls->defineFunction(f.name, f.a);
  for (const Member& f : _statics) cls->defineStaticFunction(f.name, f.a);
  if (_finalizer != nullptr) cls->defineFinalizeFunction(_finalizer);
  cls->install();
  se::JSBClassRegistry::insert(_typeName, cls);
  if (_table != nullptr) *_table = _fields;
  record();
  protoSlot = cls->getProto();
  classSlot = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}

namespace {
// What each class registration installed, kept as the builder's pointers; the text lines are written only
// when asked for (the conformance checks, --api-dump), so a start-up registering hundreds of classes makes
// no strings for them. Registration order; a class registered again moves to the end.
struct BindingEntry {
  const char* kind;
  const char* member;
  const char* binding;
};
struct SignatureEntry {
  const char* kind;
  const char* member;
  void (*text)(std::string&);
};
struct ClassRecord {
  std::string cls;
  const char* typeName;  // classes of one script name in several namespaces differ by it
  bool bindingsLive{true};  // a later class of the same script name replaced the binding lines
  std::vector<BindingEntry> bindings;
  std::vector<SignatureEntry> signatures;
};
struct ClassRecords {
  std::list<ClassRecord> records;
  std::unordered_map<std::string, std::vector<std::list<ClassRecord>::iterator>> byName;
  uint64_t generation{0};
};
ClassRecords& classRecords() {
  static ClassRecords r;
  return r;
}
}  // namespace

const std::vector<std::string>& installedBindings() {
  static std::vector<std::string> lines;
  static uint64_t writtenAt = ~uint64_t{0};
  const ClassRecords& r = classRecords();
  if (writtenAt != r.generation) {
    lines.clear();
    for (const ClassRecord& rec : r.records) {
      if (!rec.bindingsLive) continue;
      for (const BindingEntry& b : rec.bindings) {
        lines.push_back(rec.cls + " " + b.kind + " " + b.member + " " + b.binding);
      }
    }
    writtenAt = r.generation;
  }
  return lines;
}

std::vector<std::string> installedSignatures() {
  std::vector<std::string> lines;
  for (const ClassRecord& rec : classRecords().records) {
    if (rec.signatures.empty()) continue;
    const std::string head = rec.cls + "\t" + nativeTypeName(rec.typeName) + "\t";
    for (const SignatureEntry& g : rec.signatures) {
      std::string line = head + g.kind + "\t" + g.member + "\t";
      g.text(line);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::string nativeTypeName(const char* mangled) {
  int status = -1;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain != nullptr ? plain : mangled;
  std::free(plain);
  for (const char* prefix : {"qn::", "std::"}) {
    for (size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at)) {
      name.erase(at, std::char_traits<char>::length(prefix));
    }
  }
  return name;
}

void ClassBuilder::record() const {
  ClassRecords& r = classRecords();
  // The binding lines of an earlier class of this script name are replaced; its signatures only when it is
  // the same native type.
  auto& same = r.byName[_name];
  for (auto it = same.begin(); it != same.end();) {
    (*it)->bindingsLive = false;
    if (std::strcmp((*it)->typeName, _typeName) == 0) {
      r.records.erase(*it);
      it = same.erase(it);
    } else {
      ++it;
    }
  }
  ClassRecord rec;
  rec.cls = _name;
  rec.typeName = _typeName;
  auto add = [&rec](const char* kind, const char* member, const char* binding) {
    if (binding != nullptr) rec.bindings.push_back({kind, member, binding});
  };
  add("constructor", "-", _ctor != nullptr ? _ctorName : nullptr);
  add("finalizer", "-", _finalizerName);
  for (const Member& p : _props) {
    add("getter", p.name, p.bindingA);
    add("setter", p.name, p.bindingB);
  }
  for (const Member& f : _funcs) add("function", f.name, f.bindingA);
  for (const Member& f : _statics) add("static", f.name, f.bindingA);
  rec.signatures.reserve(_sigs.size());
  for (const Sig& g : _sigs) rec.signatures.push_back({g.kind, g.member, g.text});
  r.records.push_back(std::move(rec));
  same.push_back(std::prev(r.records.end()));
  ++r.generation;
}

se::Object* namespaceObject(se::Object* global, const char* name, se::Value* holder) {
  if (global->getProperty(name, holder, true) && holder->isObject()) return holder->toObject();
  // Missing, or something that is not an object: a fresh namespace object takes its place.
  se::HandleObject obj(se::Object::createPlainObject());
  holder->setObject(obj.get(), false);
  global->setProperty(name, *holder);
  return holder->toObject();
}

namespace {
// The list of objects a script object keeps alive, or an empty handle when it has none (and make is false,
// or the list cannot be attached).
v8::Local<v8::Array> keptList(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Object> obj,
                              bool make) {
  v8::Local<v8::Private> key = v8::Private::ForApi(isolate, v8::String::NewFromUtf8Literal(isolate, "quarn.keepAlive"));
  v8::Local<v8::Value> held;
  if (obj->GetPrivate(ctx, key).ToLocal(&held) && held->IsArray()) return held.As<v8::Array>();
  if (!make) return {};
  v8::Local<v8::Array> list = v8::Array::New(isolate);
  if (obj->SetPrivate(ctx, key, list).IsNothing()) return {};
  return list;
}
}  // namespace

void keepAlive(se::Object* self, se::Object* kept) {
  if (self == nullptr || kept == nullptr || self == kept) return;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Array> list = keptList(isolate, ctx, self->getJSObject(), true);
  if (list.IsEmpty()) return;
  v8::Local<v8::Object> target = kept->getJSObject();
  for (uint32_t i = 0; i < list->Length(); ++i) {
    v8::Local<v8::Value> e;
    if (list->Get(ctx, i).ToLocal(&e) && e == target) return;
  }
  list->Set(ctx, list->Length(), target).FromMaybe(false);  // a failed append keeps nothing alive
}

uint32_t keptAliveCount(se::Object* self) {
  if (self == nullptr) return 0;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Array> list = keptList(isolate, isolate->GetCurrentContext(), self->getJSObject(), false);
  return list.IsEmpty() ? 0 : list->Length();
}

namespace detail {
se::Value* gResultSlot = nullptr;
const v8::FunctionCallbackInfo<v8::Value>* gResultInfo = nullptr;
}  // namespace detail

namespace {
// The array of n elements made by fill, in the caller's handle scope; empty when an element has none.
// Short lists (the usual case) need no heap block for the handles.
template <typename Fill>
v8::Local<v8::Array> makeArray(v8::Isolate* isolate, size_t n, Fill fill) {
  constexpr size_t kOnStack = 64;
  v8::Local<v8::Value> onStack[kOnStack];
  std::vector<v8::Local<v8::Value>> onHeap;
  v8::Local<v8::Value>* elements = onStack;
  if (n > kOnStack) {
    onHeap.resize(n);
    elements = onHeap.data();
  }
  for (size_t i = 0; i < n; ++i) {
    fill(isolate, i, &elements[i]);
    if (elements[i].IsEmpty()) return {};
  }
  return v8::Array::New(isolate, elements, n);
}

template <typename Fill>
se::Object* newArrayFrom(size_t n, Fill fill) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (isolate == nullptr) return nullptr;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Array> arr = makeArray(isolate, n, fill);
  if (arr.IsEmpty()) return nullptr;
  return se::Object::createWithHandle(nullptr, arr);
}

// Into the open result slot: the engine's array straight into the call's result (the call's own handle
// scope keeps the handles until it returns); anywhere else an se::Object as newArrayFrom makes it.
template <typename Fill>
bool setArrayFrom(se::Value* out, size_t n, Fill fill) {
  if (out == detail::gResultSlot && out != nullptr) {
    v8::Local<v8::Array> arr = makeArray(detail::gResultInfo->GetIsolate(), n, fill);
    out->setUndefined();
    if (arr.IsEmpty()) return false;
    detail::gResultInfo->GetReturnValue().Set(arr);
    return true;
  }
  se::HandleObject arr(newArrayFrom(n, fill));
  if (arr.get() == nullptr) {
    out->setUndefined();
    return false;
  }
  out->setObject(arr.get(), true);
  return true;
}
}  // namespace

void objectToV8(se::Object* obj, v8::Isolate* isolate, v8::Local<v8::Value>* out) {
  if (obj == nullptr) {
    *out = v8::Null(isolate);
  } else {
    *out = obj->getJSObject();
  }
}

void valueToV8(const se::Value& v, v8::Isolate* isolate, v8::Local<v8::Value>* out) {
  se::internal::convertSeValueToJs(isolate, v, out);
}

se::Object* newArrayOf(const se::Value* values, size_t n) {
  return newArrayFrom(n, [values](v8::Isolate* isolate, size_t i, v8::Local<v8::Value>* out) {
    valueToV8(values[i], isolate, out);
  });
}

se::Object* newArrayOfObjects(se::Object* const* objects, size_t n) {
  return newArrayFrom(n, [objects](v8::Isolate* isolate, size_t i, v8::Local<v8::Value>* out) {
    objectToV8(objects[i], isolate, out);
  });
}

bool setNewArray(se::Value* out, const void* list, size_t n, ElementWriter write) {
  return setArrayFrom(out, n, [list, write](v8::Isolate* isolate, size_t i, v8::Local<v8::Value>* e) {
    write(list, i, isolate, e);
  });
}

bool setNewArrayOf(se::Value* out, const se::Value* values, size_t n) {
  return setArrayFrom(out, n, [values](v8::Isolate* isolate, size_t i, v8::Local<v8::Value>* e) {
    valueToV8(values[i], isolate, e);
  });
}

bool setNewArrayOfObjects(se::Value* out, se::Object* const* objects, size_t n) {
  return setArrayFrom(out, n, [objects](v8::Isolate* isolate, size_t i, v8::Local<v8::Value>* e) {
    objectToV8(objects[i], isolate, e);
  });
}

}  // namespace kit
}  // namespace qn
