#pragma once
// The binding kit: a script class is described once (script name, native type, parent, constructor and
// holder, properties, methods, statics, overload families) and templates derive every binding from that
// description: the argument-count check, the native-this lookup, the conversions, the call (virtual where
// the member is), the result conversion and ownership, and the registration in its fixed order.
//
// Every member is a static constexpr descriptor (module, binding name, table line, script name, native
// member). The descriptor is the template argument of the binding body and of its entry, so a binding costs
// what a hand-written one costs: one entry that forwards to the script layer's call wrapper with a constant
// name, one body that converts into stack locals and calls the member directly.
//
// A type's own conversion is its qn::kit::Convert<T> specialisation (Convert.h). See docs/BINDINGS.md for how to
// write a module with it; the short forms (QN_KIT_BEGIN, QN_KIT_METHOD, ...) are the macros at the end of this
// header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/optional/optional_fwd.hpp>

#include "base/ErrorTally.h"
#include "base/RefCounted.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/WrappedSet.h"
#include "bindings/kit/ArrayOf.h"
#include "bindings/kit/Convert.h"
#include "bindings/kit/Guard.h"
#include "bindings/manual/jsb_conversions.h"

// qnstd::any (base/std/any.h) is Boost's; declared here so that the kit's header stays light.
namespace boost {
class any;
}  // namespace boost

namespace qn {
class QNObject;
}

namespace qn {
namespace kit {

// ---- module rules ---------------------------------------------------------------------------------

// How an enumeration argument is read: through its underlying type's signed or unsigned rule, or always
// with the unsigned 32-bit rule (then narrowed to the underlying type).
enum class EnumArg : uint8_t { ByUnderlying, Uint32 };

// Per-module constants and the few rules in which modules differ.
struct Module {
  const char* source;                // printed in every report of the module
  EnumArg enumArg{EnumArg::ByUnderlying};
  bool enumResultSigned{true};       // enumerations reach script as signed 32-bit numbers
  bool u64ResultAsDouble{false};     // unsigned 64-bit results as a plain Number (else a 64-bit integer)
  // Callbacks kept by the this-object they were given to (se::Object::attachObject) instead of a root:
  // for classes whose native object lives as long as its script object, so an object and a callback
  // that refers to it are a cycle the collector frees.
  bool callbacksKeptByOwner{false};
};

// ---- reports --------------------------------------------------------------------------------------

void logArgCount(const Module* m, int line, size_t got, size_t expected);
void logNoOverload(const Module* m, int line, size_t got);
void logIllegalCtor(const Module* m, int line, const char* scriptClass);
// The two-line conversion failure, gated by the log level. The second line names the argument that was
// refused and what it had to be (when an argument was), and the script position of the call.
void logConversionFailure(const Module* m, int line, const char* bindingName);
// Notes the refused argument (0-based) for the next conversion failure line of this thread.
void noteArgFailure(size_t index, const char* expected, const se::Value& given);
void noteArgFailure(size_t index, const char* expected, v8::Local<v8::Value> given);
// A hand-written body refused argument `index` (0-based) of a call whose count was right: the conversion
// failure lines naming the argument, what it had to be and what it was. No count line goes with it.
void logArgRefused(const Module* m, int line, const char* bindingName, size_t index, const char* expected,
                   const se::Value& given);
void logArgRefused(const Module* m, int line, const char* bindingName, size_t index, const char* expected,
                   v8::Local<v8::Value> given);
// The same, reading the given value from the call (its engine value when it has one).
void logArgRefused(const Module* m, int line, const char* bindingName, const se::State& s, size_t index,
                   const char* expected);

// ---- classes, wrappers and holders ----------------------------------------------------------------

// The class found for T, kept until the registry is next cleared (script thread only).
template <typename T>
struct ClassCache {
  static inline se::Class* cls = nullptr;
  static inline uint64_t generation = 0;
};

// The script class registered for T in this virtual machine, or null. A found class is kept (entries are
// never replaced before the registry is cleared); absence is not, since T may be registered later.
template <typename T>
inline se::Class* classOf() {
  using Cache = ClassCache<T>;
  const uint64_t generation = se::JSBClassRegistry::generation();
  if (Cache::generation == generation) return Cache::cls;
  se::Class* cls = se::JSBClassRegistry::find(typeid(T).name());
  if (cls != nullptr) {
    Cache::cls = cls;
    Cache::generation = generation;
  }
  return cls;
}

// True when obj may stand for a native object of cls: an instance of cls or of a derived class.
inline bool isOfClass(const se::Object* obj, const se::Class* cls) {
  return cls != nullptr && (obj->getClass() == cls || obj->isInstanceOf(cls));
}

// The script "_ctor" of cls, called with no arguments and obj as this (looked up once per class).
void callScriptCtor(se::Class* cls, se::Object* obj);

// Wraps a native pointer in a new script object of cls with the given holder; `to` roots it.
void attachNew(se::Class* cls, se::PrivateObjectBase* holder, se::Value* to, bool callCtor, se::Object** created);

// Views of storage inside an owner. A view keeps its owner's script object alive, so the owner's storage
// outlives it; storage that the owner replaces or drops while it lives (a list reassigned, an optional
// emptied, a container that moves) is announced with detachViews, and every view into it detaches: it
// copies its last value into storage of its own, stops writing through and lets its owner go. An owner
// whose native object goes whatever its script object holds (freed by the engine or the runtime that owns
// it) takes its views with it (dropViewsOf): they stand for nothing from then on.
class DetachableView {
 public:
  // `owner`: the script object the view keeps alive (null for none).
  DetachableView(const void* begin, size_t size, const se::Object* owner = nullptr);
  virtual ~DetachableView();
  DetachableView(const DetachableView&) = delete;
  DetachableView& operator=(const DetachableView&) = delete;
  // The script object the view stands for (its cached native pointer follows a detach).
  void setWrapper(se::Object* wrapper) { _wrapper = wrapper; }
  bool detached() const { return _detached; }
  void detach();
  // The storage goes with its owner's native object: the view stands for nothing (its members read
  // undefined and write nothing), leaves the pointer map and lets its owner go.
  void drop();

 protected:
  // Copies the viewed value into storage of the view's own and points the view at it (null when the
  // copy cannot be made: the view then stands for nothing).
  virtual void copyOut() = 0;
  // Points the view at nothing.
  virtual void forgetStorage() = 0;
  virtual void releaseOwner() = 0;

 private:
  void leave(bool keepValue);

  const void* _begin;
  size_t _size;
  const se::Object* _keptOwner;
  se::Object* _wrapper{nullptr};
  bool _detached{false};
};

// Detaches every view whose storage lies in [begin, begin + bytes). Owners and bindings call it before
// they replace or drop storage that views may point into.
void detachViews(const void* begin, size_t bytes);
// Drops every view that keeps `owner` alive, and the views kept alive by those: for an owner whose native
// object is going without the storage being announced (see DetachableView::drop).
void dropViewsOf(const se::Object* owner);
// A wrapper whose native object is going (deleted or freed by whoever owns it): the views it keeps alive
// drop, then it lets go of the native object and leaves the pointer map (se::Object::clearPrivateData; the
// caller sees that its holder deletes nothing), so its members do nothing and a new object at the address
// gets a wrapper of its own.
void detachWrapper(se::Object* wrapper);

// Whether `new (std::nothrow) F(const F&)` is well formed (a class with an operator new of its own may
// offer no such form).
template <typename F, typename = void>
struct CopiesNothrow : std::false_type {};
template <typename F>
struct CopiesNothrow<F, std::void_t<decltype(new (std::nothrow) F(std::declval<const F&>()))>> : std::true_type {};

template <typename F>
class FieldViewPrivateObject final : public se::TypedPrivateObject<F>, public DetachableView {
 public:
  FieldViewPrivateObject(F* field, se::Object* owner)
  : DetachableView(field, sizeof(F), owner), _field(field), _owner(owner) {
    if (_owner != nullptr) {
      _owner->incRef();
      _owner->root();
    }
  }
  ~FieldViewPrivateObject() override {
    releaseOwner();
    if (_copy) delete _field;
  }
  void* getRaw() const override { return _field; }
  se::Object* owner() const { return _owner; }

 protected:
  void copyOut() override {
    F* copy = nullptr;
    if constexpr (CopiesNothrow<F>::value) {
      copy = new (std::nothrow) F(*_field);
    } else if constexpr (std::is_copy_constructible_v<F>) {
      copy = new F(*_field);  // the class's own allocation
    }
    _field = copy;
    _copy = true;
  }
  void forgetStorage() override {
    if (_copy) delete _field;
    _field = nullptr;
    _copy = false;
  }
  void releaseOwner() override {
    if (_owner != nullptr) {
      se::Object* owner = _owner;
      _owner = nullptr;
      owner->unroot();
      owner->decRef();
    }
  }

 private:
  F* _field;
  se::Object* _owner;
  bool _copy{false};
};

// A view of an entry inside a container, in place, that does not keep the container's owner alive (a map's
// value). The owner announces the entries it drops or frees (detachViews); the view then stands for nothing:
// its members read undefined and its writes go nowhere.
template <typename F>
class EntryViewPrivateObject final : public se::TypedPrivateObject<F>, public DetachableView {
 public:
  explicit EntryViewPrivateObject(F* entry) : DetachableView(entry, sizeof(F)), _entry(entry) {}
  void* getRaw() const override { return _entry; }

 protected:
  void copyOut() override { _entry = nullptr; }
  void forgetStorage() override { _entry = nullptr; }
  void releaseOwner() override {}

 private:
  F* _entry;
};

template <typename T>
struct IsQNObject : std::is_base_of<qn::QNObject, T> {};

// The script-link member of engine objects (set when a wrapper is attached, cleared when it goes).
void setScriptLink(qn::QNObject* obj, se::Object* wrapper);
se::Object* getScriptLink(const qn::QNObject* obj);

template <typename T>
void linkScriptObject(T* p, se::Object* obj) {
  if constexpr (IsQNObject<T>::value) setScriptLink(p, obj);
  (void)p;
  (void)obj;
}

// guardEntry (Guard.h): the guard of every hand-written entry point.

// A pointer handed out that is not the start of its dynamic type's object (reported, wrapped as its own type).
void logMisplacedPointer(const char* type, const char* dynamicType);

// A native pointer whose type has no script class: reported; the value becomes null (no object is made
// without a class).
void logNoClass(const char* typeName);

// The most recent live wrapper of p whose class is cls (any class when cls is null): the slot's latest
// entry, read inline, then the map's full search when that one is of another class. A wrapper whose script
// object was collected is never returned (the live look-ups skip it): the caller makes a new one.
inline se::Object* existingWrapper(void* p, const se::Class* cls) {
  se::Object* last = se::NativePtrToObjectMap::lastLiveOf(p);
  if (last == nullptr || last->getClass() == cls) return last;
  return se::NativePtrToObjectMap::findLastLive(p, cls);
}

// The with-class step: the most recent wrapper of p whose class is cls (any class when cls is null), or a
// new wrapper of cls with the holder of T's kind (reference-keeping for reference-counted types, a raw
// reference otherwise), its "_ctor" run. Null p gives null and leaves `cached` alone; no class and no
// wrapper gives null and the report.
template <typename T>
bool wrapPointerWithClass(T* p, se::Class* cls, se::Value* to, bool* cached = nullptr) {
  if (p == nullptr) {
    to->setNull();
    return true;
  }
  if (se::Object* found = existingWrapper(p, cls)) {
    to->setObject(found, false);
    if (cached) *cached = true;
    return true;
  }
  if (cached) *cached = false;
  if (cls == nullptr) {
    logNoClass(typeid(T).name());
    to->setNull();
    return true;
  }
  se::PrivateObjectBase* holder = nullptr;
  if constexpr (std::is_base_of_v<qn::RefCounted, T>) {
    holder = new (std::nothrow) se::QNIntrusivePtrPrivateObject<T>(p);
  } else {
    holder = new (std::nothrow) se::RawRefPrivateObject<T>(p);
  }
  attachNew(cls, holder, to, true, nullptr);
  return true;
}

// The last dynamic type seen through T and its class (script thread only).
template <typename T>
struct DynamicClassCache {
  static inline const char* dyn = nullptr;
  static inline se::Class* cls = nullptr;
  static inline uint64_t generation = 0;
};

// The class of a polymorphic object: its dynamic type's class, else T's, entered as an alias for the
// dynamic type so the next object of that type is found with one lookup.
template <typename T>
se::Class* classOfDynamic(const T* p) {
  const char* dyn = typeid(*p).name();
  se::Class* cls = se::JSBClassRegistry::find(dyn);
  if (cls == nullptr) {
    cls = classOf<T>();
    if (cls != nullptr) se::JSBClassRegistry::insert(dyn, cls);
  }
  return cls;
}

// native_ptr_to_sevalue: the existing wrapper of p or a new one (intrusive holder for reference-counted
// classes, a non-owning raw reference otherwise). `owned` hands ownership of a raw-reference object to
// the new wrapper (a heap copy or a factory result). `viaIntrusive` takes the intrusive-reference road:
// no script-link lookup and no "_ctor" call.
template <typename T>
bool wrapPointer(T* p, se::Value* to, bool* cached = nullptr, bool owned = false, bool viaIntrusive = false,
                 se::Object** existing = nullptr) {
  if (cached) *cached = false;
  if (p == nullptr) {
    to->setNull();
    return true;
  }
  if constexpr (IsQNObject<T>::value) {
    if (!viaIntrusive) {
      if (se::Object* link = getScriptLink(p)) {
        if (existing != nullptr) {
          *existing = link;
        } else {
          to->setObject(link, false);
        }
        if (cached) *cached = true;
        return true;
      }
    }
  }
  se::Class* cls = nullptr;
  if constexpr (std::is_polymorphic_v<T>) {
    const char* dyn = typeid(*p).name();
    // The class found for the last dynamic type seen through T (objects handed out one after another, a
    // list's elements, are mostly of one type); kept until the registry is cleared.
    using Cache = DynamicClassCache<T>;
    const uint64_t generation = se::JSBClassRegistry::generation();
    if (Cache::dyn == dyn && Cache::generation == generation) {
      cls = Cache::cls;
    } else {
      bool misplaced = false;
      cls = se::JSBClassRegistry::find(dyn);
      if (cls == nullptr) {
        cls = classOf<T>();
        if (cls != nullptr) se::JSBClassRegistry::insert(dyn, cls);
      } else if (dynamic_cast<const void*>(p) != static_cast<const void*>(p)) {
        // The dynamic type's bindings would take this address for the start of the whole object (T is not
        // its first base): wrap it as T, whose bindings read it right.
        se::Class* own = classOf<T>();
        if (cls != own) {
          logMisplacedPointer(typeid(T).name(), dyn);
          cls = own;
          misplaced = true;  // reported on every hand-out: not kept
        }
      }
      if (cls != nullptr && !misplaced) {
        Cache::dyn = dyn;
        Cache::cls = cls;
        Cache::generation = generation;
      }
    }
  } else {
    cls = classOf<T>();
  }
  // A fresh copy handed over to script always gets a wrapper of its own.
  if (!owned) {
    if (se::Object* found = existingWrapper(p, cls)) {
      if (existing != nullptr) {
        *existing = found;
      } else {
        to->setObject(found, false);
      }
      if (cached) *cached = true;
      return true;
    }
  }
  if (cls == nullptr) {
    if constexpr (!std::is_base_of_v<qn::RefCounted, T>) {
      if (owned) delete p;
    }
    logNoClass(typeid(T).name());
    to->setNull();
    return true;
  }
  se::PrivateObjectBase* holder = nullptr;
  if constexpr (std::is_base_of_v<qn::RefCounted, T>) {
    holder = new (std::nothrow) se::QNIntrusivePtrPrivateObject<T>(p);
  } else {
    auto* raw = new (std::nothrow) se::RawRefPrivateObject<T>(p);
    if (raw != nullptr && owned) raw->permitDeleteOnCollectIfOwned();
    if (raw == nullptr && owned) delete p;
    holder = raw;
  }
  se::Object* obj = nullptr;
  attachNew(cls, holder, to, !viaIntrusive, &obj);
  if (obj != nullptr && holder != nullptr) linkScriptObject(p, obj);
  return true;
}

// ---- value rules ----------------------------------------------------------------------------------

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <typename T>
struct IsIntrusive : std::false_type {};
template <typename E>
struct IsIntrusive<qn::IntrusivePtr<E>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename H, typename E, typename A>
struct IsStringMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename E>
struct IsOptional<std::optional<E>> : std::true_type {};
// The engine's records hold boost::optional fields; they follow the same rule.
template <typename E>
struct IsOptional<boost::optional<E>> : std::true_type {};

template <typename T>
struct IsCallback : std::false_type {};
template <typename R, typename... A>
struct IsCallback<std::function<R(A...)>> : std::true_type {};

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename E>
struct IsSharedPtr<std::shared_ptr<E>> : std::true_type {};

// A parameter that must be given: undefined and null fail it (then it converts as T; for a pointer, an
// object without a native one fails too). For members whose native side needs the value (an object to act
// on) where T's own rule would let "nothing" through.
template <typename T>
struct Present {
  T value{};
};
template <typename T>
struct IsPresent : std::false_type {};
template <typename T>
struct IsPresent<Present<T>> : std::true_type {};

// A number parameter of a form whose reading is fixed as "never fails": undefined and objects read 0 (text
// still by the numeric-text rule), where a plain number parameter refuses them.
template <typename T>
struct AnyNumber {
  static_assert(std::is_arithmetic_v<T>, "AnyNumber holds a number");
  T value{};
};
template <typename T>
struct IsAnyNumber : std::false_type {};
template <typename T>
struct IsAnyNumber<AnyNumber<T>> : std::true_type {};

// Fixed arrays of numbers (std::array<int32_t, 4> and the like).
template <typename T>
struct IsFixedArray : std::false_type {};
template <typename E, size_t N>
struct IsFixedArray<std::array<E, N>> : std::bool_constant<std::is_arithmetic_v<E> || std::is_enum_v<E>> {};

// Primitive pointers take buffer memory (ArrayBuffer, typed array or native data holder).
template <typename T>
struct IsDataPointer
    : std::bool_constant<std::is_pointer_v<T> && (std::is_arithmetic_v<std::remove_cv_t<std::remove_pointer_t<T>>> ||
                                                  std::is_void_v<std::remove_cv_t<std::remove_pointer_t<T>>>)> {};

// A fixed number of elements read from buffer memory (ArrayBuffer, typed array or native data holder):
// the parameter type of a binding whose callee reads N elements through a pointer. Memory shorter than
// N elements fails the conversion (so an overload family moves on); the elements are copied, so no
// alignment is needed and nothing is read past the script's memory.
template <typename E, size_t N>
struct DataArray {
  static_assert(std::is_arithmetic_v<E>, "DataArray holds primitive elements");
  E values[N];
  const E* data() const { return values; }
  static constexpr size_t size() { return N; }
};
template <typename T>
struct IsDataArray : std::false_type {};
template <typename E, size_t N>
struct IsDataArray<DataArray<E, N>> : std::true_type {};

template <typename E, size_t N>
bool dataArrayFrom(const se::Value& v, DataArray<E, N>* out) {
  qn::ScriptBytes bytes;
  if (!sevalue_to_native(v, &bytes, nullptr) || bytes.data == nullptr || bytes.length < sizeof(E) * N) return false;
  __builtin_memcpy(out->values, bytes.data, sizeof(E) * N);
  return true;
}

// Handle rule (an untyped native pointer standing for a window or an outside resource): a Number or BigInt
// is the pointer value; an Object the native pointer it carries (null for a plain object); anything else
// (undefined and null included) fails with "[warn] failed to convert to void *" and keeps the target.
bool handleFrom(const se::Value& v, void** out);
// Null is undefined; any other pointer its address as a 64-bit number.
bool handleTo(const void* p, se::Value* out);

inline bool boolFrom(const se::Value& v) {
  if (v.isNumber()) return v.toDouble() != 0.0;
  return v.toBoolean();  // undefined and null give false
}

// String rule: String its text, Number "%.17g", undefined and null empty; anything else empties and fails.
bool stringFrom(const se::Value& v, std::string* out);
// Pointer to a bound class: undefined and null give null; a wrapper of cls (or a derived class) its native
// pointer; a plain object without a native object null; a wrapper of another class or a non-object fails.
bool pointerFrom(const se::Value& v, void** out, const se::Class* cls);
// Buffer memory for a primitive pointer parameter; anything else fails.
bool dataPointerFrom(const se::Value& v, void** out);
// The object a list conversion reads (a Proxy stands for its target); null when not an array. Holds a
// reference the caller drops with decRef (via ListObject).
se::Object* listObject(const se::Value& v, bool* owned);
void logListNotArray();
// A type-erased parameter has no script form: "Can not convert any to specific types".
void logAnyArgument();
void logListElement(const char* typeName, uint32_t index);

class ListObject {
 public:
  explicit ListObject(const se::Value& v) : _obj(listObject(v, &_owned)) {}
  ~ListObject() {
    if (_owned && _obj) _obj->decRef();
  }
  ListObject(const ListObject&) = delete;
  ListObject& operator=(const ListObject&) = delete;
  se::Object* get() const { return _obj; }

 private:
  bool _owned{false};
  se::Object* _obj;
};

// The fields of a record read by its struct converter, filled by the class registration.
struct FieldEntry {
  const char* name;
  bool (*assign)(void* record, const se::Value& v, se::Object* ctx);
  // The same assignment from the engine's value, for fields a reader can take without se::Value (records,
  // lists, text, bound-class pointers); null: the value goes through se::Value and `assign`.
  bool (*assignV8)(void* record, v8::Local<v8::Value> v, se::Object* ctx){nullptr};
  se::PropertyKey key{};  // the name as the engine's internalised string
};
template <typename T>
struct RecordInfo {
  static std::vector<FieldEntry> fields;
};
template <typename T>
std::vector<FieldEntry> RecordInfo<T>::fields;

template <typename T>
bool fromScript(const se::Value& v, T* out, se::Object* ctx, const Module* m);

// ---- reading script values directly ---------------------------------------------------------------
// Records, lists and text are read from the engine's values without se::Value or se::Object in between:
// a record read from a plain object makes no se::Object (no global handle) for it or for any object inside
// it, takes its property names as internalised strings kept per field, and opens one handle scope. The
// rules are those of fromScript: values of any other kind (and anything unusual, such as Proxies and typed
// arrays where a list is needed) go through se::Value and fromScript, so both readers give the same result.

// The record fields of a script object, in the table's order (each read once with Get, so getters and
// Proxy traps run as they would for a script reading them; a read that throws skips its field and leaves
// the exception to the script). Undefined, null and Symbol values are skipped; true when every present
// field converted. The se::Object form opens the handle scope itself, so native callers need none.
bool readRecordFields(v8::Local<v8::Object> src, void* record, std::vector<FieldEntry>& fields, se::Object* ctx);
bool readRecordFields(se::Object* src, void* record, std::vector<FieldEntry>& fields, se::Object* ctx);
// The se::Object a bound instance carries; null for a plain object or a non-object.
se::Object* wrapperOf(v8::Local<v8::Value> v);
// An engine value as se::Value, converted as the call wrappers convert arguments.
void toValue(v8::Local<v8::Value> v, se::Value* out);
// A script String's text (false, out untouched, for anything else), as se::Value holds it.
bool stringFromV8(v8::Local<v8::Value> v, std::string* out);
// The pointer rule of pointerFrom for an object that has a wrapper.
bool pointerFromObject(se::Object* obj, void** out, const se::Class* cls);
// True when the se::Object stands for a script Array (not a Proxy of one).
bool isArrayObject(se::Object* obj);

// The elements of a script Array read one by one (a read that throws gives undefined, as getArrayElement
// does); handles are released per block of elements.
class ArrayReader {
 public:
  explicit ArrayReader(v8::Local<v8::Value> array);
  uint32_t length() const { return _length; }
  v8::Local<v8::Value> get(uint32_t index) const;
  v8::Isolate* isolate() const { return _isolate; }
  static constexpr uint32_t kBlock = 256;

 private:
  v8::Isolate* _isolate;
  v8::Local<v8::Context> _context;
  v8::Local<v8::Object> _array;
  uint32_t _length{0};
};

template <typename T>
constexpr bool isClassPointer() {
  if constexpr (!std::is_pointer_v<T>) {
    return false;
  } else {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    return !std::is_same_v<T, qn::ArrayBuffer*> && !IsDataPointer<T>::value && !std::is_pointer_v<P> &&
           !std::is_void_v<P>;
  }
}

// True for the types fromScript reads with the struct rule (records bound by value, declared with
// QN_KIT_RECORD).
template <typename T>
constexpr bool usesStructRule() {
  return IsRecord<T>::value;
}

// A list with a conversion of its own (Convert<std::vector<E>>) keeps it; any other takes the list rule.
template <typename T>
constexpr bool usesListRule() {
  return IsVector<T>::value && !ConvertsFrom<T>::value;
}

template <typename T>
constexpr bool isNumberKind() {
  return (std::is_arithmetic_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool>;
}

// True for the types the direct reader takes without se::Value (records, lists, text, class pointers,
// numbers given as small integers).
template <typename T>
constexpr bool readsScriptValue() {
  return usesStructRule<T>() || usesListRule<T>() ||
         std::is_same_v<T, std::string> || isClassPointer<T>() || isNumberKind<T>();
}

// A small integer is tagged in the handle itself: read without a call into the engine.
inline bool smallIntegerOf(v8::Local<v8::Value> v, double* out) {
  using I = v8::internal::Internals;
  const v8::internal::Address raw = *reinterpret_cast<const v8::internal::Address*>(*v);
  if (I::HasHeapObjectTag(raw)) return false;
  *out = I::SmiValue(raw);
  return true;
}
// Any other number (a heap number), read without an se::Value.
inline bool heapNumberOf(v8::Local<v8::Value> v, double* out) {
  if (!v->IsNumber()) return false;
  *out = v.As<v8::Number>()->Value();
  return true;
}
// The record parameters and lists a call reads from the engine's arguments (bit i for argument i).
template <typename T>
constexpr bool readsScriptObject() {
  return usesStructRule<T>() || usesListRule<T>();
}
// Parameter types of a module with a reader of engine values of their own (Convert<T>::fromV8, giving the
// result its se::Value conversion would give).
// The parameters a call reads from the engine's arguments: records, lists, text, bound-class pointers (a
// wrapper read from the engine's object takes no counted, rooted se::Value on the way) and types with a
// reader of their own.
// A required bound-class pointer (Present<T*>), read as the pointer is.
template <typename T>
constexpr bool isPresentClassPointer() {
  if constexpr (IsPresent<T>::value) {
    return isClassPointer<decltype(T::value)>();
  } else {
    return false;
  }
}

template <typename T>
constexpr bool readsRawArg() {
  return readsScriptObject<T>() || std::is_same_v<T, std::string> || isClassPointer<T>() || ConvertsFromV8<T>::value ||
         isPresentClassPointer<T>();
}

// A wrapper of T's class (or a derived one) copied whole; a wrapper of another class refused.
template <typename T>
bool structFromWrapper(se::Object* obj, T* out) {
  if (!isOfClass(obj, classOf<T>())) return false;
  if constexpr (std::is_copy_assignable_v<T>) {
    *out = *static_cast<const T*>(obj->getPrivateData());
    return true;
  } else {
    return false;
  }
}

template <typename T>
bool fromScriptV8(v8::Local<v8::Value> v, T* out, se::Object* ctx, const Module* m);

// Struct converter: a wrapper of T's class (or a derived one) is copied whole; a wrapper of another class
// fails; a plain object is read field by field (undefined and null skipped), true when every present field
// converted.
template <typename T>
bool structFrom(const se::Value& v, T* out, se::Object* ctx) {
  if (!v.isObject()) return false;
  se::Object* obj = v.toObject();
  if (obj->getClass() != nullptr && obj->getPrivateData() != nullptr) return structFromWrapper(obj, out);
  return readRecordFields(obj, out, RecordInfo<T>::fields, ctx);
}

template <typename T>
bool structFromV8(v8::Local<v8::Value> v, T* out, se::Object* ctx) {
  if (!v->IsObject()) return false;
  se::Object* obj = wrapperOf(v);
  if (obj != nullptr && obj->getClass() != nullptr && obj->getPrivateData() != nullptr) {
    return structFromWrapper(obj, out);
  }
  return readRecordFields(v.As<v8::Object>(), out, RecordInfo<T>::fields, ctx);
}

// ---- typed arrays into number lists ---------------------------------------------------------------
// A typed array gives its elements: each by its value, converted from the array's element type to the list's
// by the number rule, exactly as a plain array of those numbers converts (a BigInt64 or BigUint64 element as
// the 64-bit integer a BigInt element of a plain array gives: its signed 64-bit value). The bytes are copied
// as they are only where they already are the list's type (same size, kind and signedness).

// The element types of script typed arrays.
enum class ElementKind : uint8_t {
  Int8, Uint8, Uint8Clamped, Int16, Uint16, Int32, Uint32, Float32, Float64, BigInt64, BigUint64
};

// The elements of a typed array: their memory (from the view's offset), their count and their type.
struct TypedElements {
  const uint8_t* data{nullptr};
  size_t count{0};
  ElementKind kind{ElementKind::Uint8};
};

// True, with its elements, for a typed array (not a DataView); false for any other value.
bool typedElementsOf(const se::Value& v, TypedElements* out);

// Whether the elements' bytes are already values of E.
template <typename E>
constexpr bool elementsAre(ElementKind k) {
  if constexpr (std::is_same_v<E, float>) {
    return k == ElementKind::Float32;
  } else if constexpr (std::is_same_v<E, double>) {
    return k == ElementKind::Float64;
  } else if constexpr (std::is_integral_v<E> && !std::is_same_v<E, bool>) {
    constexpr bool s = std::is_signed_v<E>;
    switch (k) {
      case ElementKind::Int8: return s && sizeof(E) == 1;
      case ElementKind::Uint8:
      case ElementKind::Uint8Clamped: return !s && sizeof(E) == 1;
      case ElementKind::Int16: return s && sizeof(E) == 2;
      case ElementKind::Uint16: return !s && sizeof(E) == 2;
      case ElementKind::Int32: return s && sizeof(E) == 4;
      case ElementKind::Uint32: return !s && sizeof(E) == 4;
      case ElementKind::BigInt64: return s && sizeof(E) == 8;
      case ElementKind::BigUint64: return !s && sizeof(E) == 8;
      default: return false;
    }
  } else {
    return false;
  }
}

// Element i as the script value a plain array's element of that number would be.
inline se::Value typedElementValue(const TypedElements& t, size_t i) {
  const auto read = [&](auto zero) {
    decltype(zero) x = zero;
    __builtin_memcpy(&x, t.data + i * sizeof(x), sizeof(x));
    return x;
  };
  switch (t.kind) {
    case ElementKind::Int8: return se::Value(static_cast<double>(read(int8_t{})));
    case ElementKind::Uint8:
    case ElementKind::Uint8Clamped: return se::Value(static_cast<double>(read(uint8_t{})));
    case ElementKind::Int16: return se::Value(static_cast<double>(read(int16_t{})));
    case ElementKind::Uint16: return se::Value(static_cast<double>(read(uint16_t{})));
    case ElementKind::Int32: return se::Value(static_cast<double>(read(int32_t{})));
    case ElementKind::Uint32: return se::Value(static_cast<double>(read(uint32_t{})));
    case ElementKind::Float32: return se::Value(static_cast<double>(read(float{})));
    case ElementKind::Float64: return se::Value(read(double{}));
    case ElementKind::BigInt64: return se::Value(read(int64_t{}));
    case ElementKind::BigUint64: return se::Value(static_cast<int64_t>(read(uint64_t{})));
  }
  return se::Value();
}

// Writes the t.count elements into out[0, t.count) as values of E (a number type).
template <typename E>
void typedElementsInto(const TypedElements& t, E* out, const Module* m) {
  static_assert(std::is_arithmetic_v<E> && !std::is_same_v<E, bool>, "a typed array gives numbers");
  if (t.count == 0) return;
  if (elementsAre<E>(t.kind)) {
    __builtin_memcpy(out, t.data, t.count * sizeof(E));
    return;
  }
  for (size_t i = 0; i < t.count; ++i) fromScript(typedElementValue(t, i), &out[i], nullptr, m);
}

template <typename E>
bool vectorFrom(const se::Value& v, std::vector<E>* out, se::Object* ctx, const Module* m);

// A record type may start the elements a list from script adds elsewhere than at E{}: an overload
// `void startListElement(E*)` in E's namespace, declared with E (so every conversion of E's lists sees it).
template <typename E, typename = void>
struct HasListElementStart : std::false_type {};
template <typename E>
struct HasListElementStart<E, std::void_t<decltype(startListElement(std::declval<E*>()))>> : std::true_type {};

// Sizes a list from script to n; the elements added start as their type says. An array longer than a list
// conversion takes is refused (reported; the list unchanged) before anything is allocated.
template <typename E>
bool resizeListFromScript(std::vector<E>* out, uint32_t n) {
  if (!qn::conv::listLengthFits(n)) return false;
  const size_t old = out->size();
  out->resize(n);
  if constexpr (HasListElementStart<E>::value) {
    for (size_t i = old; i < n; ++i) startListElement(&(*out)[i]);
  }
  return true;
}

// The list rule on an engine value: a script Array element by element; anything else (undefined and null,
// Proxies, typed arrays, refused values) by vectorFrom.
template <typename E>
bool vectorFromV8(v8::Local<v8::Value> v, std::vector<E>* out, se::Object* ctx, const Module* m) {
  if (!v->IsArray()) {
    se::Value tmp;
    toValue(v, &tmp);
    return vectorFrom(tmp, out, ctx, m);
  }
  ArrayReader arr(v);
  const uint32_t n = arr.length();
  if (!resizeListFromScript(out, n)) return false;
  for (uint32_t base = 0; base < n; base += ArrayReader::kBlock) {
    v8::HandleScope scope(arr.isolate());
    const uint32_t end = n - base > ArrayReader::kBlock ? base + ArrayReader::kBlock : n;
    for (uint32_t i = base; i < end; ++i) {
      v8::Local<v8::Value> e = arr.get(i);
      if constexpr (std::is_same_v<E, bool>) {
        se::Value tmp;
        toValue(e, &tmp);
        (*out)[i] = boolFrom(tmp);
      } else {
        E& slot = (*out)[i];
        if (!fromScriptV8(e, &slot, ctx, m)) {
          // A refused pointer element never keeps what the entry pointed at before.
          if constexpr (std::is_pointer_v<E>) slot = nullptr;
          logListElement(typeid(E).name(), i);
        }
      }
    }
  }
  return true;
}

// Script value to native value by fromScript's rules, read from the engine's value.
template <typename T>
bool fromScriptV8(v8::Local<v8::Value> v, T* out, se::Object* ctx, const Module* m) {
  if constexpr (ConvertsFromV8<T>::value) {
    return Convert<T>::fromV8(v, out, ctx);
  } else if constexpr (usesStructRule<T>()) {
    return structFromV8(v, out, ctx);
  } else if constexpr (usesListRule<T>()) {
    return vectorFromV8(v, out, ctx, m);
  } else if constexpr (isPresentClassPointer<T>()) {
    // The Present rule on the engine's value: undefined and null fail, then the pointer rule, which must
    // name a native object.
    if (v->IsNullOrUndefined()) return false;
    if (!fromScriptV8(v, &out->value, ctx, m)) return false;
    return out->value != nullptr;
  } else {
    if constexpr (std::is_same_v<T, std::string>) {
      if (stringFromV8(v, out)) return true;
    } else if constexpr (isNumberKind<T>()) {
      double d = 0;
      if constexpr (std::is_floating_point_v<T>) {
        // A number into a float field is a plain narrowing (the number rule's): no se::Value in between.
        if (smallIntegerOf(v, &d) || heapNumberOf(v, &d)) {
          *out = static_cast<T>(d);
          return true;
        }
      } else if (smallIntegerOf(v, &d)) {
        se::Value n;
        n.setDouble(d);
        return fromScript(n, out, ctx, m);
      }
    } else if constexpr (isClassPointer<T>()) {
      if (v->IsNullOrUndefined()) {
        *out = nullptr;
        return true;
      }
      if (v->IsObject()) {
        se::Object* obj = wrapperOf(v);
        if (obj == nullptr) {
          *out = nullptr;  // a plain object
          return true;
        }
        void* p = nullptr;
        if (!pointerFromObject(obj, &p, classOf<std::remove_cv_t<std::remove_pointer_t<T>>>())) return false;
        *out = static_cast<T>(p);
        return true;
      }
    }
    se::Value tmp;
    toValue(v, &tmp);
    return fromScript(tmp, out, ctx, m);
  }
}

template <typename E>
bool vectorFrom(const se::Value& v, std::vector<E>* out, se::Object* ctx, const Module* m) {
  if (v.isNullOrUndefined()) {
    out->clear();
    return true;
  }
  if (v.isObject() && isArrayObject(v.toObject())) {
    se::HandleScopeGuard scope;
    return vectorFromV8(v.toObject()->getJSObject(), out, ctx, m);
  }
  ListObject list(v);
  se::Object* arr = list.get();
  if (arr == nullptr) {
    if constexpr (std::is_arithmetic_v<E> && !std::is_same_v<E, bool>) {
      TypedElements t;
      if (typedElementsOf(v, &t)) {
        out->resize(t.count);
        typedElementsInto(t, out->data(), m);
        return true;
      }
    }
    logListNotArray();
    return false;
  }
  uint32_t n = 0;
  arr->getArrayLength(&n);
  if (!resizeListFromScript(out, n)) return false;
  se::Value tmp;
  for (uint32_t i = 0; i < n; ++i) {
    arr->getArrayElement(i, &tmp);
    if constexpr (std::is_same_v<E, bool>) {
      (*out)[i] = boolFrom(tmp);
    } else {
      E& slot = (*out)[i];
      if (!fromScript(tmp, &slot, ctx, m)) {
        // A refused pointer element never keeps what the entry pointed at before.
        if constexpr (std::is_pointer_v<E>) slot = nullptr;
        logListElement(typeid(E).name(), i);
      }
    }
  }
  return true;
}

// String map: the object's own keys are added or overwritten (other entries stay); a Proxy, a typed array
// or a value that is not an object fails.
template <typename V>
bool mapFrom(const se::Value& v, std::unordered_map<std::string, V>* out, se::Object* ctx, const Module* m) {
  if (!v.isObject()) return false;
  se::Object* obj = v.toObject();
  if (obj->isProxy() || obj->isTypedArray()) return false;
  std::vector<std::string> keys;
  if (!obj->getAllKeys(&keys)) return false;
  se::Value tmp;
  for (const auto& k : keys) {
    if (!obj->getProperty(k.c_str(), &tmp, false)) continue;
    fromScript(tmp, &(*out)[k], ctx, m);
  }
  return true;
}

template <typename T>
bool toScript(const T& value, se::Value* out, se::Object* ctx, const Module* m);

// Calls a script function kept by a native callback: arguments by the result rules, the kept this-object
// as receiver while its script object lives (else the global receiver); a failing call (a throwing
// function) is reported and cleared. The second form hands back the function's result; false when the
// call failed.
void callScriptFunction(const se::Value& func, const se::Value& self, se::ValueArray& args);
bool callScriptFunction(const se::Value& func, const se::Value& self, se::ValueArray& args, se::Value* rval);
bool callScriptFunction(const se::Value& func, const se::Value& self, const se::Value* args, size_t n,
                        se::Value* rval);

// ---- the script thread ----------------------------------------------------------------------------
// Script values live on the script thread. Native callbacks made from script functions are called and
// released there; a call or a release arriving on another thread is posted to the kit's queue, which the
// script thread runs (through the poster the application installs, or at the next callback conversion or
// call, and before the virtual machine is cleaned up).

// Any thread: queues fn for the script thread.
void postToScriptThread(std::function<void()> fn);
// Script thread: runs what was posted; the number of functions run.
size_t runPostedCalls();
// The application's way to wake the script thread (its engine scheduler); null: the queue waits for the
// next callback conversion or call, or an explicit runPostedCalls.
using ScriptThreadWaker = void (*)();
void setScriptThreadWaker(ScriptThreadWaker waker);

// What a native callback keeps of its script function: the function (rooted, or with keptByOwner attached
// to the this-object while it has a script object), the this-object (counted, unrooted) and the script
// thread. Released on that thread; an attached function is detached then.
struct ScriptCallbackState;
std::shared_ptr<ScriptCallbackState> makeScriptCallbackState(const se::Value& func, se::Object* self,
                                                             bool keptByOwner = false);
bool onScriptCallbackThread(const ScriptCallbackState& state);
bool callScriptCallback(const ScriptCallbackState& state, se::ValueArray& args, se::Value* rval);
bool callScriptCallback(const ScriptCallbackState& state, const se::Value* args, size_t n, se::Value* rval);
// Writes a callback call's n arguments as the engine's values into argv, inside the call's handle scope (an
// empty handle fails the call).
using CallbackArgsWriter = void (*)(const void* args, v8::Isolate* isolate, v8::Local<v8::Value>* argv);
bool callScriptCallback(const ScriptCallbackState& state, const void* args, size_t n, CallbackArgsWriter write,
                        se::Value* rval);
// A callback called off the script thread that cannot be posted (it has a result, which cannot wait for
// script, or arguments that cannot be copied): reported; a result is its type's default.
void logCallbackOffThread(bool withResult);
// A byte list handed to a script callback: a new Uint8Array holding a copy.
bool bytesToScript(const std::vector<uint8_t>& bytes, se::Value* out);

template <typename A>
void callbackArgToScript(const A& a, se::Value* out, const Module* m) {
  if constexpr (std::is_same_v<A, std::vector<uint8_t>>) {
    bytesToScript(a, out);
  } else {
    toScript(a, out, nullptr, m);
  }
}
// Callback properties have no script form: "Can not convert C++ const lambda to JS object".
void logLambdaResult();

template <typename A>
constexpr bool isWrappedElement();

// A callback call's arguments, converted inside the call's handle scope: a bound object that already has a
// wrapper goes in as that wrapper's handle (no se::Value on the way); anything else by its rule into a
// value kept here until the call returns (a new wrapper or array stays alive through it).
template <typename... A>
struct CallbackArgs {
  std::tuple<const A&...> args;
  const Module* m;
  se::Value held[sizeof...(A) + 1];
};

template <typename A>
void callbackArgToV8(const A& a, const Module* m, v8::Isolate* isolate, v8::Local<v8::Value>* out, se::Value* held) {
  if constexpr (isWrappedElement<A>()) {
    se::Object* existing = nullptr;
    if constexpr (IsIntrusive<A>::value) {
      wrapPointer(a.get(), held, nullptr, false, true, &existing);
    } else {
      wrapPointer(const_cast<std::remove_cv_t<std::remove_pointer_t<A>>*>(a), held, nullptr, false, false, &existing);
    }
    if (existing != nullptr) {
      // The handle of the existing wrapper made here directly; a wrapper whose engine object is gone gives
      // an empty handle, which fails the call.
      se::ObjectWrap& wrap = existing->getWrap();
      if (!wrap.isEmpty()) *out = v8::Local<v8::Object>::New(isolate, wrap.persistent());
      return;
    }
  } else {
    callbackArgToScript(a, held, m);
  }
  valueToV8(*held, isolate, out);
}

template <typename... A, size_t... I>
void writeCallbackArgs(const void* p, v8::Isolate* isolate, v8::Local<v8::Value>* argv, std::index_sequence<I...>) {
  auto& c = *static_cast<CallbackArgs<A...>*>(const_cast<void*>(p));
  (callbackArgToV8(std::get<I>(c.args), c.m, isolate, &argv[I], &c.held[I]), ...);
  (void)c;
  (void)isolate;
  (void)argv;
}
template <typename... A>
void writeCallbackArgs(const void* p, v8::Isolate* isolate, v8::Local<v8::Value>* argv) {
  writeCallbackArgs<A...>(p, isolate, argv, std::index_sequence_for<A...>{});
}

template <typename R, typename... A>
R invokeScriptCallback(const ScriptCallbackState& state, const Module* m, const A&... a) {
  CallbackArgs<A...> args{std::tie(a...), m, {}};  // on the stack: a callback call allocates nothing of its own
  if constexpr (std::is_void_v<R>) {
    callScriptCallback(state, &args, sizeof...(A), &writeCallbackArgs<A...>, nullptr);
  } else {
    se::Value rval;
    std::remove_cv_t<std::remove_reference_t<R>> result{};
    if (callScriptCallback(state, &args, sizeof...(A), &writeCallbackArgs<A...>, &rval)) {
      fromScript(rval, &result, nullptr, m);
    }
    return result;
  }
}

// Callback rule: undefined and null give an empty function; a callable object a function that keeps the
// script function (rooted; attached to the this-object in a module whose callbacks its owner keeps) and a
// counted, unrooted reference to the this-object (the global receiver once it is gone); anything else fails. A result is converted back by the result type's rule (its default when
// the function threw or gave something else). Called on another thread, a callback without result is
// posted to the script thread with copies of its arguments; one with a result returns its default.
template <typename R, typename... A>
bool callbackFrom(const se::Value& v, std::function<R(A...)>* out, se::Object* ctx, const Module* m) {
  if (v.isNullOrUndefined()) {
    *out = nullptr;
    return true;
  }
  if (!v.isObject() || !v.toObject()->isFunction()) return false;
  std::shared_ptr<ScriptCallbackState> state =
      makeScriptCallbackState(v, ctx, m != nullptr && m->callbacksKeptByOwner);
  if (!state) return false;
  *out = [state, m](A... a) -> R {
    if (!onScriptCallbackThread(*state)) {
      if constexpr (std::is_void_v<R>) {
        if constexpr ((std::is_copy_constructible_v<std::remove_cv_t<std::remove_reference_t<A>>> && ...)) {
          postToScriptThread([state, m, args = std::make_tuple(std::remove_cv_t<std::remove_reference_t<A>>(a)...)]() {
            std::apply([&](const auto&... x) { invokeScriptCallback<void>(*state, m, x...); }, args);
          });
        } else {
          logCallbackOffThread(false);
        }
        return;
      } else {
        logCallbackOffThread(true);
        return std::remove_cv_t<std::remove_reference_t<R>>{};
      }
    }
    return invokeScriptCallback<R>(*state, m, a...);
  };
  return true;
}

// Fixed array: an array object's first N elements by the element's number rule (missing or refused
// elements read 0); a Proxy, a typed array or anything that is not an array fails.
template <typename E, size_t N>
bool fixedArrayFrom(const se::Value& v, std::array<E, N>* out, se::Object* ctx, const Module* m) {
  if (!v.isObject()) return false;
  se::Object* obj = v.toObject();
  if (obj->isProxy() || obj->isTypedArray() || !obj->isArray()) return false;
  se::Value tmp;
  for (size_t i = 0; i < N; ++i) {
    tmp.setUndefined();
    obj->getArrayElement(static_cast<uint32_t>(i), &tmp);
    E e{};
    if (tmp.isNullOrUndefined() || !fromScript(tmp, &e, ctx, m)) e = E{};
    (*out)[i] = e;
  }
  return true;
}

// Shared pointer parameter: undefined and null give an empty pointer; a wrapper of the class (or a
// derived one) whose holder is the shared holder gives one more owner; anything else fails.
template <typename T>
bool sharedFrom(const se::Value& v, std::shared_ptr<T>* out) {
  using P = std::remove_cv_t<T>;
  if (v.isNullOrUndefined()) {
    out->reset();
    return true;
  }
  if (!v.isObject()) return false;
  se::Object* obj = v.toObject();
  se::PrivateObjectBase* holder = obj->getPrivateObject();
  if (holder == nullptr || !holder->isSharedPtr() || !isOfClass(obj, classOf<P>())) return false;
  std::shared_ptr<void> owner = holder->sharedOwner();
  if (!owner) return false;
  *out = std::shared_ptr<T>(owner, static_cast<P*>(holder->getRaw()));
  return true;
}

// Script value to native value by the native type's rule.
template <typename T>
bool fromScript(const se::Value& v, T* out, se::Object* ctx, const Module* m) {
  if constexpr (std::is_same_v<T, boost::any>) {
    logAnyArgument();
    return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    *out = boolFrom(v);
    return true;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    // Text is read by the numeric-text rule: no decimal number at its start fails the conversion (so an
    // overload family moves on to its next form); a number it starts with goes through the number rules.
    if (__builtin_expect(v.isString(), 0)) {
      double d = 0;
      if (!qn::conv::numberFrom(v, &d)) return false;
      return fromScript(se::Value(d), out, ctx, m);
    }
    if constexpr (std::is_enum_v<T>) {
      using U = std::underlying_type_t<T>;
      if (m->enumArg == EnumArg::Uint32 || std::is_unsigned_v<U>) {
        *out = static_cast<T>(static_cast<U>(v.toUint32()));
      } else {
        *out = static_cast<T>(static_cast<U>(v.toInt32()));
      }
    } else if constexpr (std::is_integral_v<T>) {
      if constexpr (sizeof(T) == 8) {
        *out = std::is_signed_v<T> ? static_cast<T>(v.toInt64()) : static_cast<T>(v.toUint64());
      } else if constexpr (std::is_signed_v<T>) {
        *out = static_cast<T>(v.toInt32());
      } else {
        *out = static_cast<T>(v.toUint32());
      }
    } else if constexpr (std::is_same_v<T, float>) {
      *out = v.toFloat();
    } else {
      *out = static_cast<T>(v.toDouble());
    }
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return stringFrom(v, out);
  } else if constexpr (std::is_same_v<T, qn::ArrayBuffer*>) {
    return sevalue_to_native(v, out, ctx);
  } else if constexpr (IsDataArray<T>::value) {
    return dataArrayFrom(v, out);
  } else if constexpr (IsDataPointer<T>::value) {
    static_assert(!std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>,
                  "bind text parameters as std::string, not as a character pointer");
    void* p = nullptr;
    if (!dataPointerFrom(v, &p)) return false;
    *out = static_cast<T>(p);
    return true;
  } else if constexpr (std::is_pointer_v<T> && std::is_pointer_v<std::remove_cv_t<std::remove_pointer_t<T>>>) {
    // An array of pointers whose count is a separate parameter: only "none" (undefined, null) is taken;
    // anything else fails the form rather than handing the callee memory it would misread.
    if (!v.isNullOrUndefined()) return false;
    *out = nullptr;
    return true;
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    void* p = nullptr;
    if (!pointerFrom(v, &p, classOf<P>())) return false;
    *out = static_cast<T>(p);
    return true;
  } else if constexpr (std::is_same_v<T, qn::IntrusivePtr<qn::ArrayBuffer>>) {
    // A script ArrayBuffer (or a typed array's buffer) through the shared holder conversion.
    if (v.isNullOrUndefined()) return true;  // the target keeps its object
    qn::ArrayBuffer* p = nullptr;
    if (!sevalue_to_native(v, &p, ctx)) return false;
    *out = p;
    return true;
  } else if constexpr (IsIntrusive<T>::value) {
    using P = typename T::element_type;
    if (v.isNullOrUndefined()) return true;  // the target keeps its object
    void* p = nullptr;
    // Only a wrapper that keeps a reference itself (the intrusive holder) hands one on.
    if (!v.isObject() || v.toObject()->getPrivateData() == nullptr || v.toObject()->getPrivateObject() == nullptr ||
        !v.toObject()->getPrivateObject()->isIntrusivePtr() || !pointerFrom(v, &p, classOf<P>())) {
      return false;
    }
    *out = static_cast<P*>(p);
    return true;
  } else if constexpr (IsAnyNumber<T>::value) {
    return fromScript(v, &out->value, ctx, m);
  } else if constexpr (IsPresent<T>::value) {
    if (v.isNullOrUndefined()) return false;
    if (!fromScript(v, &out->value, ctx, m)) return false;
    // The pointer rule reads a plain object as null: a required object must name a native one.
    if constexpr (std::is_pointer_v<decltype(out->value)>) return out->value != nullptr;
    return true;
  } else if constexpr (IsSharedPtr<T>::value) {
    return sharedFrom(v, out);
  } else if constexpr (IsFixedArray<T>::value) {
    return fixedArrayFrom(v, out, ctx, m);
  } else if constexpr (ConvertsFrom<T>::value) {
    return Convert<T>::from(v, out, ctx);
  } else if constexpr (IsVector<T>::value) {
    return vectorFrom(v, out, ctx, m);
  } else if constexpr (IsStringMap<T>::value) {
    return mapFrom(v, out, ctx, m);
  } else if constexpr (IsCallback<T>::value) {
    return callbackFrom(v, out, ctx, m);
  } else if constexpr (IsOptional<T>::value) {
    // Undefined and null empty it; otherwise it holds the converted value even when that failed.
    if (v.isNullOrUndefined()) {
      out->reset();
      return true;
    }
    typename T::value_type tmp{};
    bool ok = fromScript(v, &tmp, ctx, m);
    *out = std::move(tmp);
    return ok;
  } else if constexpr (IsRecord<T>::value) {
    return structFrom(v, out, ctx);
  } else {
    static_assert(std::is_class_v<T>, "no conversion from script for this type");
    (void)sizeof(NoConversionFor<T>);
    return false;
  }
}

template <typename T>
bool toScript(const T& value, se::Value* out, se::Object* ctx, const Module* m);

// Elements that are bound objects (by pointer or intrusive reference), found through their wrappers.
template <typename E>
constexpr bool isWrappedElement() {
  if constexpr (IsIntrusive<E>::value) {
    return !std::is_same_v<typename E::element_type, qn::ArrayBuffer>;
  } else if constexpr (isClassPointer<E>()) {
    return !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<E>>, qn::ArrayBuffer>;
  } else {
    return false;
  }
}

// What an element writer of vectorTo reads.
template <typename E>
struct VectorToScript {
  const std::vector<E>* list;
  se::Object* ctx;
  const Module* m;
};

// The wrapper an element of a list already has, found without the general wrapping steps: when the
// element's dynamic type is the last one handed out through T (a list's elements are mostly of one type
// and already wrapped), the pointer's latest wrapper if it is of the class found for that type, which is
// the wrapper the full lookup would find; anything else (another type, no wrapper yet, another class, a
// registry cleared since) gives null and takes the full lookup.
template <typename T>
se::Object* knownListWrapper(const T* p) {
  if constexpr (std::is_polymorphic_v<T>) {
    using Cache = DynamicClassCache<T>;
    const se::Class* cls = Cache::cls;
    if (cls == nullptr || p == nullptr || Cache::generation != se::JSBClassRegistry::generation()) return nullptr;
    // A wrapper made with a base class named explicitly must not stand for an object of a derived type.
    if (typeid(*p).name() != Cache::dyn) return nullptr;
    se::Object* last = se::NativePtrToObjectMap::lastLiveOf(p);
    return last != nullptr && last->getClass() == cls ? last : nullptr;
  } else {
    (void)p;
    return nullptr;  // its class is a cached static: the full lookup reads nothing of the object either
  }
}

// Element i as the engine's value: an object that already has a wrapper is that wrapper's object (no
// se::Value on the way); anything else converted by its rule (an element that does not convert is
// undefined).
template <typename E>
void vectorElementToV8(const void* from, size_t i, v8::Isolate* isolate, v8::Local<v8::Value>* out) {
  const auto& src = *static_cast<const VectorToScript<E>*>(from);
  if constexpr (std::is_same_v<E, bool>) {
    se::Value tmp;
    tmp.setBoolean((*src.list)[i]);
    valueToV8(tmp, isolate, out);
  } else {
    const E& e = (*src.list)[i];
    if constexpr (IsIntrusive<E>::value && isWrappedElement<E>()) {
      // Intrusive references take no script-link look: the known wrapper first.
      if (se::Object* known = knownListWrapper(e.get())) {
        *out = known->getJSObject();
        return;
      }
    } else if constexpr (isWrappedElement<E>()) {
      using P = std::remove_cv_t<std::remove_pointer_t<E>>;
      if constexpr (!IsQNObject<P>::value) {  // engine objects answer from their script link first
        if (se::Object* known = knownListWrapper(e)) {
          *out = known->getJSObject();
          return;
        }
      }
    }
    se::Value tmp;
    if constexpr (isWrappedElement<E>()) {
      se::Object* existing = nullptr;
      if constexpr (IsIntrusive<E>::value) {
        wrapPointer(e.get(), &tmp, nullptr, false, true, &existing);
      } else {
        wrapPointer(const_cast<std::remove_cv_t<std::remove_pointer_t<E>>*>(e), &tmp, nullptr, false, false, &existing);
      }
      if (existing != nullptr) {
        objectToV8(existing, isolate, out);
        return;
      }
    } else {
      toScript(e, &tmp, src.ctx, src.m);
    }
    // A new wrapper stays alive once its engine object is in a handle: its script object holds it.
    valueToV8(tmp, isolate, out);
  }
}

// The elements converted one by one straight into the engine's values, then the array made from them at
// once (no store per index); as a call's result it is the engine's array itself (ResultSlot).
template <typename E>
bool vectorTo(const std::vector<E>& list, se::Value* out, se::Object* ctx, const Module* m) {
  const VectorToScript<E> from{&list, ctx, m};
  return setNewArray(out, &from, list.size(), &vectorElementToV8<E>);
}

template <typename V>
bool mapTo(const std::unordered_map<std::string, V>& map, se::Value* out, se::Object* ctx, const Module* m) {
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value tmp;
  for (const auto& e : map) {
    tmp.setUndefined();
    toScript(e.second, &tmp, ctx, m);
    obj->setProperty(e.first.c_str(), tmp);
  }
  out->setObject(obj.get(), false);
  return true;
}

// A type-erased result has no script form: it is logged and stays undefined, and the call succeeds.
void logAnyResult();

// An ArrayBuffer holder is its script ArrayBuffer (Null for a null pointer or a holder without one).
inline bool arrayBufferTo(const qn::ArrayBuffer* p, se::Value* out, se::Object* ctx) {
  if (p == nullptr) {
    out->setNull();
    return true;
  }
  return native_to_sevalue(*p, out, ctx);
}

// Native value to script value by the native type's rule. A bound record by value becomes a new wrapper
// that owns a heap copy.
template <typename T>
bool toScript(const T& value, se::Value* out, se::Object* ctx, const Module* m) {
  if constexpr (std::is_same_v<T, boost::any>) {
    logAnyResult();
    out->setUndefined();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    out->setBoolean(value);
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    using U = std::underlying_type_t<T>;
    if (m->enumResultSigned || std::is_signed_v<U>) {
      out->setInt32(static_cast<int32_t>(static_cast<U>(value)));
    } else {
      out->setDouble(static_cast<double>(static_cast<U>(value)));
    }
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (sizeof(T) == 8) {
      if (std::is_unsigned_v<T> && m->u64ResultAsDouble) {
        out->setDouble(static_cast<double>(value));
      } else {
        out->setInt64(static_cast<int64_t>(value));
      }
    } else {
      out->setDouble(static_cast<double>(value));
    }
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    out->setDouble(static_cast<double>(value));
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out->setString(value);
    return true;
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (value == nullptr) {
      out->setNull();
    } else {
      out->setString(value);
    }
    return true;
  } else if constexpr (std::is_pointer_v<T> && std::is_void_v<std::remove_cv_t<std::remove_pointer_t<T>>>) {
    // An untyped pointer (a window or resource handle, a command's pointer) has no class: its address as a
    // 64-bit number, which reaches script as a Number; null is undefined.
    return handleTo(value, out);
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_same_v<P, qn::ArrayBuffer>) {
      return arrayBufferTo(value, out, ctx);
    } else {
      return wrapPointer(const_cast<P*>(value), out);
    }
  } else if constexpr (IsIntrusive<T>::value) {
    if constexpr (std::is_same_v<typename T::element_type, qn::ArrayBuffer>) {
      return arrayBufferTo(value.get(), out, ctx);
    } else {
      return wrapPointer(value.get(), out, nullptr, false, true);
    }
  } else if constexpr (ConvertsTo<T>::value) {
    return Convert<T>::to(value, out, ctx);
  } else if constexpr (IsVector<T>::value) {
    return vectorTo(value, out, ctx, m);
  } else if constexpr (IsStringMap<T>::value) {
    return mapTo(value, out, ctx, m);
  } else if constexpr (IsCallback<T>::value) {
    // A native callback has no script form: the read fails (undefined after the failure lines).
    logLambdaResult();
    return false;
  } else if constexpr (IsOptional<T>::value) {
    if (!value.has_value()) {
      out->setUndefined();
      return true;
    }
    return toScript(*value, out, ctx, m);
  } else if constexpr (IsFixedArray<T>::value) {
    se::HandleObject arr(se::Object::createArrayObject(std::tuple_size_v<T>));
    se::Value tmp;
    for (size_t i = 0; i < std::tuple_size_v<T>; ++i) {
      toScript(value[i], &tmp, ctx, m);
      arr->setArrayElement(static_cast<uint32_t>(i), tmp);
    }
    out->setObject(arr.get(), false);
    return true;
  } else {
    static_assert(std::is_class_v<T> && std::is_copy_constructible_v<T>, "no conversion to script for this type");
    if constexpr (!IsDeclared<T>::value) (void)sizeof(NoConversionFor<T>);
    T* copy = new (std::nothrow) T(value);
    if (copy == nullptr) {
      out->setNull();
      return true;
    }
    return wrapPointer(copy, out, nullptr, true);
  }
}

// ---- descriptors ----------------------------------------------------------------------------------

template <typename F>
struct Method {
  const Module* mod;
  const char* name;
  int line;
  const char* script;
  F fn;
  // A reference result is handed to script as an owned copy instead of a live view (for references into
  // containers, whose storage moves when the container grows).
  bool copyResult{false};
  // A factory: the object the result points at passes to script (its wrapper's holder may delete it).
  bool ownResult{false};
};
template <typename F>
Method(const Module*, const char*, int, const char*, F) -> Method<F>;
template <typename F>
Method(const Module*, const char*, int, const char*, F, bool) -> Method<F>;
template <typename F>
Method(const Module*, const char*, int, const char*, F, bool, bool) -> Method<F>;

template <typename F>
struct Static {
  const Module* mod;
  const char* name;
  int line;
  const char* script;
  F fn;
  bool ownResult{false};
};
template <typename F>
Static(const Module*, const char*, int, const char*, F) -> Static<F>;
template <typename F>
Static(const Module*, const char*, int, const char*, F, bool) -> Static<F>;

// A factory result: the new or reused wrapper's holder is told it may delete the object (a raw reference
// then owns it; the intrusive holder keeps its one reference). Null touches nothing.
void permitDeleteOfResult(const se::Value& result);

// A property bound to a public field.
template <typename MP>
struct Field {
  const Module* mod;
  const char* getName;
  const char* setName;
  int line;
  const char* script;
  MP member;
};
template <typename MP>
Field(const Module*, const char*, const char*, int, const char*, MP) -> Field<MP>;

// A property bound to a getter (and optional setter) of the class.
template <typename G, typename S>
struct Accessor {
  const Module* mod;
  const char* getName;
  const char* setName;
  int line;
  const char* script;
  G get;
  S set;
};
template <typename G, typename S>
Accessor(const Module*, const char*, const char*, int, const char*, G, S) -> Accessor<G, S>;

// One overloaded member or constructor: its family name and line; the candidates are template arguments.
struct Family {
  const Module* mod;
  const char* name;
  int line;
  const char* script;
};

enum class Holder : uint8_t { Auto, Shared, Intrusive, RawOwned };

// Factory of a constructor signature: new T from the converted arguments (null when out of memory).
template <typename T, typename... A>
T* make(A... a) {
  return new (std::nothrow) T(std::move(a)...);
}

// A constructor: the class, its globals and the factory (null for a default-constructed object).
template <typename T, typename F>
struct Ctor {
  using Type = T;
  const Module* mod;
  const char* name;        // js_new_...
  const char* deleteName;  // js_delete_...
  int line;
  const char* scriptClass;
  se::Class** classSlot;
  Holder holder;
  F factory;
};

// ---- callable traits ------------------------------------------------------------------------------

template <typename F>
struct Callable;
#define QN_KIT_MEMBER_TRAITS(CV, NOEXCEPT)                                          \
  template <typename R, typename C, typename... A>                                  \
  struct Callable<R (C::*)(A...) CV NOEXCEPT> {                                     \
    using Ret = R;                                                                  \
    using Self = C;                                                                 \
    using Args = std::tuple<A...>;                                                  \
    static constexpr size_t arity = sizeof...(A);                                   \
    static constexpr bool member = true;                                            \
  };
QN_KIT_MEMBER_TRAITS(, )
QN_KIT_MEMBER_TRAITS(const, )
QN_KIT_MEMBER_TRAITS(, noexcept)
QN_KIT_MEMBER_TRAITS(const, noexcept)
#undef QN_KIT_MEMBER_TRAITS
template <typename R, typename... A>
struct Callable<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  static constexpr size_t arity = sizeof...(A);
  static constexpr bool member = false;
};
template <typename R, typename... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};

template <typename A>
using Storage = std::remove_cv_t<std::remove_reference_t<A>>;

// Free functions bound as methods take the native this as their first parameter (T& or T*).
template <typename F, bool Member = Callable<F>::member>
struct MethodShape;
template <typename F>
struct MethodShape<F, true> {
  using Self = typename Callable<F>::Self;
  using Params = typename Callable<F>::Args;
};
template <typename Tuple>
struct DropFirst;
template <typename First, typename... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
  using first = First;
};
template <typename F>
struct MethodShape<F, false> {
  using First = typename DropFirst<typename Callable<F>::Args>::first;
  using Self = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<First>>>;
  using Params = typename DropFirst<typename Callable<F>::Args>::type;
};

template <typename Tuple>
struct StorageTuple;
template <typename... A>
struct StorageTuple<std::tuple<A...>> {
  using type = std::tuple<Storage<A>...>;
};

template <typename Params, size_t... I>
bool convertArgs(const se::ValueArray& args, typename StorageTuple<Params>::type& locals, se::Object* ctx,
                 const Module* m, std::index_sequence<I...>) {
  bool ok = true;
  (void)args;
  (void)locals;
  (void)ctx;
  (void)m;
  // Left to right; the first failure stops the rest.
  ((ok = ok && fromScript(args[I], &std::get<I>(locals), ctx, m)), ...);
  return ok;
}

// One argument: records and lists from the engine's value when the call has one (no se::Object for a
// plain object), everything else from its se::Value.
// An argument the wrapper left unconverted (another form of an overload family reads it raw) is read from the
// engine's value by the same rules.
// A number argument given undefined or an object (an array or a function too) is refused, as text without a
// number is: a silent 0 would reach the engine. Property setters, record fields and list elements keep the
// number rules (a script assigning an absent option reads 0; an undefined field keeps its value).
inline bool isNoNumber(const se::Value& v) { return v.isUndefined() || v.isObject(); }
inline bool isNoNumber(v8::Local<v8::Value> v) { return v->IsUndefined() || v->IsObject(); }

template <typename T>
bool convertArg(const se::State& s, size_t i, T* out, se::Object* ctx, const Module* m) {
  if constexpr (readsRawArg<T>()) {
    if (s.v8Info() != nullptr) return fromScriptV8(s.v8Arg(i), out, ctx, m);
  } else {
    if (s.argLeftRaw(i) && s.v8Info() != nullptr) return fromScriptV8(s.v8Arg(i), out, ctx, m);
  }
  return fromScript(s.args()[i], out, ctx, m);
}

// True when argument i of a number parameter is undefined or an object.
template <typename T>
bool isNoNumberArg(const se::State& s, size_t i) {
  if constexpr (isNumberKind<T>()) {
    if (s.argLeftRaw(i) && s.v8Info() != nullptr) return isNoNumber(s.v8Arg(i));
    return isNoNumber(s.args()[i]);
  } else {
    (void)s;
    (void)i;
    return false;
  }
}

// An argument type of a module's own that says what it accepts (static constexpr const char* kExpected).
template <typename T, typename = void>
struct HasExpectedText : std::false_type {};
template <typename T>
struct HasExpectedText<T, std::void_t<decltype(T::kExpected)>> : std::true_type {};

// What an argument of native type T must be, for the conversion failure line.
template <typename T>
constexpr const char* expectedArg() {
  if constexpr (HasExpectedText<T>::value) {
    return T::kExpected;
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || IsAnyNumber<T>::value) {
    return "a number";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, qn::ArrayBuffer*> || IsDataArray<T>::value || IsDataPointer<T>::value) {
    return "an ArrayBuffer or a typed array";
  } else if constexpr (IsPresent<T>::value) {
    return "a native object";
  } else if constexpr (std::is_pointer_v<T> || IsIntrusive<T>::value || IsSharedPtr<T>::value) {
    return "a native object of its class, or null";
  } else if constexpr (IsVector<T>::value || IsFixedArray<T>::value) {
    return "an array";
  } else if constexpr (IsCallback<T>::value) {
    return "a function, or null";
  } else {
    return "an object with the record's fields";
  }
}

// Argument i converted, or its failure noted for the failure line. A property setter's value (Args::Setter)
// is read by the number rules as they are.
enum class Args { Call, Setter };
template <typename T, Args K = Args::Call>
bool convertArgNoted(const se::State& s, size_t i, T* out, se::Object* ctx, const Module* m) {
  if ((K == Args::Setter || !isNoNumberArg<T>(s, i)) && convertArg(s, i, out, ctx, m)) return true;
  // The engine's own value: an argument the wrapper left unconverted reads as undefined in args().
  if (s.v8Info() != nullptr) {
    noteArgFailure(i, expectedArg<T>(), s.v8Arg(i));
  } else {
    noteArgFailure(i, expectedArg<T>(), i < s.args().size() ? s.args()[i] : se::Value::Undefined);
  }
  return false;
}

template <typename Params, size_t... I>
bool convertArgs(const se::State& s, typename StorageTuple<Params>::type& locals, se::Object* ctx, const Module* m,
                 std::index_sequence<I...>) {
  bool ok = true;
  (void)s;
  (void)locals;
  (void)ctx;
  (void)m;
  // Left to right; the first failure stops the rest.
  ((ok = ok && convertArgNoted(s, I, &std::get<I>(locals), ctx, m)), ...);
  return ok;
}

// The arguments a call reads from the engine's values (bit i for argument i), so its wrapper makes no
// se::Object for them.
template <typename Tuple, size_t... I>
constexpr uint32_t rawObjectMask(std::index_sequence<I...>) {
  return ((readsRawArg<Storage<std::tuple_element_t<I, Tuple>>>() && I < 32 ? (1U << (I & 31U)) : 0U) | ... | 0U);
}

template <typename P, typename S>
decltype(auto) pass(S& local) {
  if constexpr (std::is_rvalue_reference_v<P> || (!std::is_reference_v<P> && !std::is_trivially_copyable_v<S>)) {
    return std::move(local);
  } else {
    return static_cast<S&>(local);
  }
}

template <typename F, typename Self, typename Locals, size_t... I>
decltype(auto) invokeMethod(F fn, Self* self, Locals& locals, std::index_sequence<I...>) {
  using Params = typename MethodShape<F>::Params;
  if constexpr (Callable<F>::member) {
    return (self->*fn)(pass<std::tuple_element_t<I, Params>>(std::get<I>(locals))...);
  } else {
    using First = typename DropFirst<typename Callable<F>::Args>::first;
    if constexpr (std::is_pointer_v<First>) {
      return fn(self, pass<std::tuple_element_t<I, Params>>(std::get<I>(locals))...);
    } else {
      return fn(*self, pass<std::tuple_element_t<I, Params>>(std::get<I>(locals))...);
    }
  }
}

template <typename F, typename Locals, size_t... I>
decltype(auto) invokeStatic(F fn, Locals& locals, std::index_sequence<I...>) {
  using Params = typename Callable<F>::Args;
  return fn(pass<std::tuple_element_t<I, Params>>(std::get<I>(locals))...);
}

template <typename MP>
struct MemberOwner;
template <typename C, typename F>
struct MemberOwner<F C::*> {
  using type = C;
  using field = F;
};

// A live view of a field (or of an object returned by reference) inside owner. A wrapper that already
// stands for the address is reused only when it is such a view, so every view keeps its storage alive.
// The live (not detached) view of cls standing for field, most recent first; null when there is none.
template <typename F, typename H = FieldViewPrivateObject<F>>
bool isLiveView(se::Object* found, const se::Class* cls) {
  if (found->getClass() != cls || found->isCollected()) return false;
  se::PrivateObjectBase* holder = found->getPrivateObject();
  // The view holders are final classes: comparing the dynamic type is the whole of the cast's test.
  if (holder == nullptr || typeid(*holder) != typeid(H)) return false;
  return !static_cast<H*>(holder)->detached();
}
template <typename F, typename H = FieldViewPrivateObject<F>>
se::Object* findLiveView(F* field, const se::Class* cls) {
  // The address's latest wrapper first (the map's slot names it: one probe, no group read), the usual hit.
  se::Object* last = se::NativePtrToObjectMap::lastOf(field);
  if (last == nullptr) return nullptr;
  if (isLiveView<F, H>(last, cls)) return last;
  const se::NativePtrToObjectMap::Group& group = se::NativePtrToObjectMap::find(field);
  for (auto it = group.rbegin(); it != group.rend(); ++it) {
    if (*it != last && isLiveView<F, H>(*it, cls)) return *it;
  }
  return nullptr;
}

template <typename F>
bool wrapFieldView(F* field, se::Object* owner, se::Value* to) {
  se::Class* cls = classOf<F>();
  if (cls == nullptr) return false;
  if (se::Object* found = findLiveView(field, cls)) {
    to->setObject(found, false);
    return true;
  }
  auto* holder = new (std::nothrow) FieldViewPrivateObject<F>(field, owner);
  se::Object* created = nullptr;
  attachNew(cls, holder, to, true, &created);
  if (created != nullptr && holder != nullptr) holder->setWrapper(created);
  return true;
}

// The result of a member that hands out an engine object its owner deletes outright, whatever references
// others hold (the back end behind a device-thread agent), or storage of the owner's own that may be absent
// (null). Its wrapper must never hold a reference of its own (the release would come after the delete): it
// takes none and keeps the call's this-object, the owner, alive instead, so the object outlives the wrapper.
// See docs/BINDINGS.md, "Handed-out objects".
template <typename T>
struct Borrowed {
  T* p;
};
template <typename T>
struct IsBorrowed : std::false_type {};
template <typename T>
struct IsBorrowed<Borrowed<T>> : std::true_type {};

// A borrowed object: its live wrapper when it has one (the owner's own when it is the owner), else a new view
// that keeps owner alive.
template <typename T>
bool wrapBorrowed(T* p, se::Object* owner, se::Value* to) {
  if (p == nullptr) {
    to->setNull();
    return true;
  }
  se::Class* cls = classOf<T>();
  if (cls == nullptr) return false;
  if (se::Object* found = existingWrapper(p, cls)) {
    to->setObject(found, false);
    return true;
  }
  if (owner == nullptr) return false;  // nothing to keep it alive: refused
  auto* holder = new (std::nothrow) FieldViewPrivateObject<T>(p, owner);
  se::Object* created = nullptr;
  attachNew(cls, holder, to, true, &created);
  if (created != nullptr && holder != nullptr) holder->setWrapper(created);
  return true;
}

// Stores a call's result; references to bound classes become live wrappers of the referenced object.
template <typename R>
bool storeResult(R&& r, se::Value* out, se::Object* ctx, const Module* m) {
  using Plain = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (IsBorrowed<Plain>::value) {
    return wrapBorrowed(r.p, ctx, out);
  } else if constexpr (std::is_lvalue_reference_v<R> && std::is_class_v<Plain> && !ConvertsTo<Plain>::value &&
                !std::is_same_v<Plain, std::string> && !IsVector<Plain>::value && !IsIntrusive<Plain>::value &&
                !IsStringMap<Plain>::value && !IsFixedArray<Plain>::value && !IsCallback<Plain>::value) {
    // Engine objects keep themselves alive through their holder; anything else returned by reference is
    // a view that keeps the call's this-object alive.
    if constexpr (std::is_base_of_v<qn::RefCounted, Plain>) {
      return wrapPointer(const_cast<Plain*>(&r), out);
    } else {
      if (ctx != nullptr) return wrapFieldView(const_cast<Plain*>(&r), ctx, out);
      return wrapPointer(const_cast<Plain*>(&r), out);
    }
  } else {
    return toScript<Plain>(r, out, ctx, m);
  }
}

// A live view of field inside owner as the call's result: an existing view goes straight into the call's
// result (no counted reference on the way); otherwise as wrapFieldView.
template <typename F>
bool returnFieldView(se::State& s, F* field, se::Object* owner) {
  if (s.v8Info() != nullptr) {
    se::Class* cls = classOf<F>();
    if (cls == nullptr) return false;
    if (se::Object* found = findLiveView(field, cls)) return s.setReturnObject(found);
  }
  return wrapFieldView(field, owner, &s.rval());
}

// True for results handed to script as a live view of the referenced storage (a reference to a bound
// record that is not an engine object).
template <typename R>
constexpr bool isViewResult() {
  using Plain = std::remove_cv_t<std::remove_reference_t<R>>;
  return std::is_lvalue_reference_v<R> && std::is_class_v<Plain> && !ConvertsTo<Plain>::value &&
         !std::is_same_v<Plain, std::string> && !IsVector<Plain>::value && !IsIntrusive<Plain>::value &&
         !IsStringMap<Plain>::value && !IsFixedArray<Plain>::value && !IsCallback<Plain>::value &&
         !std::is_base_of_v<qn::RefCounted, Plain>;
}

// Results that may convert to a new array (lists, and module types with conversions of their own): those
// arrays go straight into the call's result (ResultSlot).
template <typename T>
constexpr bool mayBeArrayResult() {
  return (IsVector<T>::value || ConvertsTo<T>::value) && !isClassPointer<T>();
}

// Stores a call's result; text goes straight into the call's result when the call has one (no copy held
// in se::Value on the way).
template <typename R, bool ExistingDirect = true>
bool storeCallResult(se::State& s, R&& r, se::Object* ctx, const Module* m) {
  using Plain = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (std::is_same_v<Plain, std::string>) {
    if (s.setReturnString(r)) return true;
  } else if constexpr (isViewResult<R>()) {
    if (ctx != nullptr) return returnFieldView(s, const_cast<Plain*>(&r), ctx);
  } else if constexpr (ExistingDirect && isClassPointer<Plain>()) {
    // An object that already has a script object: that one, without a counted reference on the way (a
    // factory's result stays in rval(), where its holder is told about ownership).
    if (s.v8Info() != nullptr) {
      se::Object* found = nullptr;
      using P = std::remove_cv_t<std::remove_pointer_t<Plain>>;
      if (!wrapPointer(const_cast<P*>(r), &s.rval(), nullptr, false, false, &found)) return false;
      if (found != nullptr) s.setReturnObject(found);
      return true;
    }
  }
  if constexpr (mayBeArrayResult<Plain>()) {
    ResultSlot slot(s);
    return storeResult<R>(std::forward<R>(r), &s.rval(), ctx, m);
  } else {
    return storeResult<R>(std::forward<R>(r), &s.rval(), ctx, m);
  }
}

// Outcome of one candidate of a method body.
enum class Outcome : uint8_t { Done, NoThis, Failed };

// Converts, calls and stores the result of a method descriptor on a native this.
template <const auto& D>
Outcome runMethod(se::State& s) {
  using F = std::remove_cv_t<decltype(D.fn)>;
  using Self = typename MethodShape<F>::Self;
  using Params = typename MethodShape<F>::Params;
  auto* self = static_cast<Self*>(s.nativeThisObject());
  if (self == nullptr) return Outcome::NoThis;
  typename StorageTuple<Params>::type locals{};
  constexpr auto idx = std::make_index_sequence<std::tuple_size_v<Params>>{};
  if (!convertArgs<Params>(s, locals, s.thisObject(), D.mod, idx)) {
    logConversionFailure(D.mod, D.line, D.name);
    return Outcome::Failed;
  }
  using R = decltype(invokeMethod(D.fn, self, locals, idx));
  if constexpr (std::is_void_v<R>) {
    invokeMethod(D.fn, self, locals, idx);
  } else if constexpr (D.copyResult) {
    using Plain = std::remove_cv_t<std::remove_reference_t<R>>;
    ResultSlot slot(s);
    if (!toScript<Plain>(invokeMethod(D.fn, self, locals, idx), &s.rval(), s.thisObject(), D.mod)) {
      logConversionFailure(D.mod, D.line, D.name);
      return Outcome::Failed;
    }
  } else {
    if (!storeCallResult<R, !D.ownResult>(s, invokeMethod(D.fn, self, locals, idx), s.thisObject(), D.mod)) {
      logConversionFailure(D.mod, D.line, D.name);
      return Outcome::Failed;
    }
    if constexpr (D.ownResult) permitDeleteOfResult(s.rval());
  }
  return Outcome::Done;
}

template <const auto& D>
Outcome runStatic(se::State& s) {
  using F = std::remove_cv_t<decltype(D.fn)>;
  using Params = typename Callable<F>::Args;
  typename StorageTuple<Params>::type locals{};
  constexpr auto idx = std::make_index_sequence<std::tuple_size_v<Params>>{};
  if (!convertArgs<Params>(s, locals, nullptr, D.mod, idx)) {
    logConversionFailure(D.mod, D.line, D.name);
    return Outcome::Failed;
  }
  using R = decltype(invokeStatic(D.fn, locals, idx));
  if constexpr (std::is_void_v<R>) {
    invokeStatic(D.fn, locals, idx);
  } else {
    if (!storeCallResult<R, !D.ownResult>(s, invokeStatic(D.fn, locals, idx), nullptr, D.mod)) {
      logConversionFailure(D.mod, D.line, D.name);
      return Outcome::Failed;
    }
    if constexpr (D.ownResult) permitDeleteOfResult(s.rval());
  }
  return Outcome::Done;
}

template <typename F>
constexpr size_t methodArity() {
  return std::tuple_size_v<typename MethodShape<F>::Params>;
}

// ---- bodies ---------------------------------------------------------------------------------------

template <const auto& D>
bool methodBody(se::State& s) {
  constexpr size_t n = methodArity<std::remove_cv_t<decltype(D.fn)>>();
  if (s.args().size() != n) {
    logArgCount(D.mod, D.line, s.args().size(), n);
    return false;
  }
  return runMethod<D>(s) != Outcome::Failed;
}

template <const auto& D>
bool staticBody(se::State& s) {
  constexpr size_t n = Callable<std::remove_cv_t<decltype(D.fn)>>::arity;
  if (s.args().size() != n) {
    logArgCount(D.mod, D.line, s.args().size(), n);
    return false;
  }
  return runStatic<D>(s) != Outcome::Failed;
}

// Overload family: the candidates whose count matches are tried in order; a missing native this ends the
// call quietly; the first candidate that converts and completes ends it with true.
// The count line only when no form takes that many arguments: a form that was tried and refused an argument
// has said which in its conversion failure lines.
template <const auto& C>
void tryMethodCandidate(se::State& s, size_t argc, bool& settled, bool& tried) {
  if (settled || argc != methodArity<std::remove_cv_t<decltype(C.fn)>>()) return;
  tried = true;
  settled = runMethod<C>(s) != Outcome::Failed;  // a missing native this ends the call quietly
}

template <const Family& Fam, const auto&... Cs>
bool familyBody(se::State& s) {
  const size_t argc = s.args().size();
  bool settled = false;
  bool tried = false;
  (tryMethodCandidate<Cs>(s, argc, settled, tried), ...);
  if (settled) return true;
  if (!tried) logNoOverload(Fam.mod, Fam.line, argc);
  return false;
}

template <const auto& C>
void tryStaticCandidate(se::State& s, size_t argc, bool& settled, bool& tried) {
  if (settled || argc != Callable<std::remove_cv_t<decltype(C.fn)>>::arity) return;
  tried = true;
  settled = runStatic<C>(s) == Outcome::Done;
}

template <const Family& Fam, const auto&... Cs>
bool staticFamilyBody(se::State& s) {
  const size_t argc = s.args().size();
  bool settled = false;
  bool tried = false;
  (tryStaticCandidate<Cs>(s, argc, settled, tried), ...);
  if (settled) return true;
  if (!tried) logNoOverload(Fam.mod, Fam.line, argc);
  return false;
}

// Field getter: numbers, strings, lists, pointers by their rules; a field of a bound record type is a live
// view that keeps its owner alive.
template <const auto& D>
bool fieldGetBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  using F = typename MemberOwner<MP>::field;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  F& field = self->*(D.member);
  bool ok;
  if constexpr (std::is_class_v<F> && !ConvertsTo<F>::value && !std::is_same_v<F, std::string> &&
                !IsVector<F>::value && !IsIntrusive<F>::value && !IsStringMap<F>::value && !IsCallback<F>::value &&
                !IsOptional<F>::value && !IsFixedArray<F>::value) {
    ok = returnFieldView(s, &field, s.thisObject());
  } else if constexpr (std::is_same_v<F, std::string>) {
    ok = s.setReturnString(field) || toScript<F>(field, &s.rval(), s.thisObject(), D.mod);
  } else if constexpr (mayBeArrayResult<F>()) {
    ResultSlot slot(s);
    ok = toScript<F>(field, &s.rval(), s.thisObject(), D.mod);
  } else {
    ok = toScript<F>(field, &s.rval(), s.thisObject(), D.mod);
  }
  if (!ok) logConversionFailure(D.mod, D.line, D.getName);
  return ok;
}

// Field getter of a string map of bound records whose entries script edits in place: a new plain object
// (not rooted by the result) with, under each key, the live view of that entry, else a new entry view
// (EntryViewPrivateObject: it does not keep the owner alive).
template <const auto& D>
bool fieldEntryViewsGetBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  using F = typename MemberOwner<MP>::field;
  static_assert(IsStringMap<F>::value, "entry views are of a string map's values");
  using V = typename F::mapped_type;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  se::Class* cls = classOf<V>();
  if (cls == nullptr) {
    logConversionFailure(D.mod, D.line, D.getName);
    return false;
  }
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value entry;
  for (auto& e : self->*(D.member)) {
    if (se::Object* found = findLiveView<V, EntryViewPrivateObject<V>>(&e.second, cls)) {
      entry.setObject(found, false);
    } else {
      auto* holder = new (std::nothrow) EntryViewPrivateObject<V>(&e.second);
      se::Object* created = nullptr;
      entry.setNull();
      attachNew(cls, holder, &entry, true, &created);
      if (created != nullptr && holder != nullptr) holder->setWrapper(created);
    }
    obj->setProperty(e.first.c_str(), entry);
  }
  s.rval().setObject(obj.get(), false);
  return true;
}

template <const auto& D, typename R>
bool fieldGetAsBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!toScript<R>(static_cast<R>(self->*(D.member)), &s.rval(), s.thisObject(), D.mod)) {
    logConversionFailure(D.mod, D.line, D.getName);
    return false;
  }
  return true;
}

// Converts straight into the field. A list of intrusive references too: an element that is undefined or
// null keeps the entry at its index (the list is resized to the array first, dropping the entries past
// it), so `info.flows = [f1, undefined]` replaces the first flow only.
template <typename F>
bool assignField(F* field, const se::Value& v, se::Object* ctx, const Module* m) {
  return fromScript(v, field, ctx, m);
}

template <typename F>
bool assignFieldV8(F* field, v8::Local<v8::Value> v, se::Object* ctx, const Module* m) {
  return fromScriptV8(v, field, ctx, m);
}

// Detaches the views into the storage an assignment to field is about to replace: a list's elements, an
// optional's value, a map's values (a record assigned in place keeps its storage).
template <typename F>
void detachStorage(const F& field) {
  if constexpr (IsVector<F>::value) {
    using E = typename F::value_type;
    if constexpr (!std::is_same_v<E, bool>) {
      if (!field.empty()) detachViews(field.data(), field.size() * sizeof(E));
    }
  } else if constexpr (IsOptional<F>::value) {
    if (field.has_value()) detachViews(&*field, sizeof(*field));
  } else if constexpr (IsStringMap<F>::value) {
    for (const auto& e : field) detachViews(&e.second, sizeof(e.second));
  } else {
    (void)field;
  }
}

// DetachReplaced is false for a map whose entries script edits in place (the map rule converts into the
// entries, which keep their storage, so their views stay attached).
template <const auto& D, bool DetachReplaced = true>
bool fieldSetBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  using F = typename MemberOwner<MP>::field;
  if constexpr (DetachReplaced) detachStorage(self->*(D.member));
  bool ok;
  if constexpr (readsRawArg<F>()) {
    ok = s.v8Info() != nullptr ? assignFieldV8(&(self->*(D.member)), s.v8Arg(0), s.thisObject(), D.mod)
                               : assignField(&(self->*(D.member)), s.args()[0], s.thisObject(), D.mod);
  } else {
    ok = assignField(&(self->*(D.member)), s.args()[0], s.thisObject(), D.mod);
  }
  if (!ok) {
    if (s.v8Info() != nullptr) {
      noteArgFailure(0, expectedArg<F>(), s.v8Arg(0));
    } else {
      noteArgFailure(0, expectedArg<F>(), s.args()[0]);
    }
    logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  return true;
}

// Struct-converter entry of one field.
template <const auto& D>
bool fieldAssign(void* record, const se::Value& v, se::Object* ctx) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  return assignField(&(static_cast<Owner*>(record)->*(D.member)), v, ctx, D.mod);
}
template <const auto& D>
bool fieldAssignV8(void* record, v8::Local<v8::Value> v, se::Object* ctx) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  return assignFieldV8(&(static_cast<Owner*>(record)->*(D.member)), v, ctx, D.mod);
}

template <const auto& D>
bool accessorGetBody(se::State& s) {
  using G = std::remove_cv_t<decltype(D.get)>;
  using Self = typename MethodShape<G>::Self;
  auto* self = static_cast<Self*>(s.nativeThisObject());
  if (self == nullptr) return true;
  std::tuple<> none;
  using R = decltype(invokeMethod(D.get, self, none, std::index_sequence<>{}));
  if (!storeCallResult<R>(s, invokeMethod(D.get, self, none, std::index_sequence<>{}), s.thisObject(), D.mod)) {
    logConversionFailure(D.mod, D.line, D.getName);
    return false;
  }
  return true;
}

// A getter handing out a live view of a record inside its receiver (a reference result): the view that
// already stands for the record goes straight into the call's result, found with the wrapper's own receiver
// rule and without its state, value or local handles; a first read (no view yet) makes the view from the
// same reference as accessorGetBody would. The same results, lines and reports as getterEntry's general path.
template <const auto& D>
void viewGetterCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
  using G = std::remove_cv_t<decltype(D.get)>;
  using Self = typename MethodShape<G>::Self;
  try {
    se::Object* thisObj = se::internal::findThis(info);
    auto* self = thisObj != nullptr ? static_cast<Self*>(thisObj->getPrivateData()) : nullptr;
    if (self == nullptr) return;  // undefined, no line: as the body
    std::tuple<> none;
    using R = decltype(invokeMethod(D.get, self, none, std::index_sequence<>{}));
    using Plain = std::remove_cv_t<std::remove_reference_t<R>>;
    R r = invokeMethod(D.get, self, none, std::index_sequence<>{});
    if (se::Class* cls = classOf<Plain>()) {
      if (se::Object* found = findLiveView(const_cast<Plain*>(&r), cls)) {
        se::internal::setReturnObject(info.GetReturnValue(), found);
        return;
      }
    }
    se::State state(thisObj);
    state.setV8Info(&info);
    if (!storeCallResult<R>(state, r, thisObj, D.mod)) {
      qn::ErrorReport report;  // the conversion's lines and the failed call: one binding error
      logConversionFailure(D.mod, D.line, D.getName);
      se::internal::reportFailedCall(D.getName);
    }
    se::internal::setReturnValue(state.rval(), info);
  } catch (const std::exception& e) {
    qn::ErrorReport report;
    se::internal::reportNativeException(D.getName, e.what());
    se::internal::reportFailedCall(D.getName);
  } catch (...) {
    qn::ErrorReport report;
    se::internal::reportNativeException(D.getName, nullptr);
    se::internal::reportFailedCall(D.getName);
  }
}

template <typename Desc, typename = void>
struct HasAccessorGet : std::false_type {};
template <typename Desc>
struct HasAccessorGet<Desc, std::void_t<decltype(std::declval<const Desc&>().get)>> : std::true_type {};

// True for an accessor whose getter hands out a live view (see viewGetterCall).
template <const auto& D>
constexpr bool isViewGetter() {
  using Desc = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  if constexpr (!HasAccessorGet<Desc>::value) {
    return false;
  } else {
    using G = std::remove_cv_t<decltype(D.get)>;
    if constexpr (std::is_same_v<G, std::nullptr_t>) {
      return false;
    } else {
      using Self = typename MethodShape<G>::Self;
      using R = decltype(invokeMethod(D.get, std::declval<Self*>(), std::declval<std::tuple<>&>(),
                                      std::index_sequence<>{}));
      return isViewResult<R>();
    }
  }
}

template <const auto& D>
bool accessorSetBody(se::State& s) {
  using S = std::remove_cv_t<decltype(D.set)>;
  using Self = typename MethodShape<S>::Self;
  using Params = typename MethodShape<S>::Params;
  static_assert(std::tuple_size_v<Params> == 1, "a setter takes one value");
  auto* self = static_cast<Self*>(s.nativeThisObject());
  if (self == nullptr) return true;
  typename StorageTuple<Params>::type locals{};
  // The failure line says what the value must be, as an argument's does.
  if (!convertArgNoted<std::tuple_element_t<0, typename StorageTuple<Params>::type>, Args::Setter>(
          s, 0, &std::get<0>(locals), s.thisObject(), D.mod)) {
    logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  invokeMethod(D.set, self, locals, std::index_sequence<0>{});
  return true;
}

// Handle fields (an untyped native pointer by the handle rule).
template <const auto& D>
bool fieldHandleGetBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  return handleTo(self->*(D.member), &s.rval());
}
template <const auto& D>
bool fieldHandleSetBody(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  auto* self = static_cast<Owner*>(s.nativeThisObject());
  if (self == nullptr) return true;
  void* p = nullptr;
  if (!handleFrom(s.args()[0], &p)) {
    logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  self->*(D.member) = p;
  return true;
}
template <const auto& D>
bool fieldHandleAssign(void* record, const se::Value& v, se::Object*) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename MemberOwner<MP>::type;
  void* p = nullptr;
  if (!handleFrom(v, &p)) return false;
  static_cast<Owner*>(record)->*(D.member) = p;
  return true;
}

// A record's "copy": one argument, converted by the record's plain-object rule into a default record
// (absent properties take the defaults), assigned whole; the result is this object. A failing conversion
// leaves the record unchanged.
template <typename T>
struct RecordCopy {
  using Type = T;
  const Module* mod;
  const char* name;
  int line;
};
template <const auto& D>
bool recordCopyBody(se::State& s) {
  using T = typename std::remove_cv_t<std::remove_reference_t<decltype(D)>>::Type;
  if (s.args().size() != 1) {
    logArgCount(D.mod, D.line, s.args().size(), 1);
    return false;
  }
  auto* self = static_cast<T*>(s.nativeThisObject());
  if (self == nullptr) return true;
  T tmp{};
  if (!convertArg(s, 0, &tmp, s.thisObject(), D.mod)) {
    logConversionFailure(D.mod, D.line, D.name);
    return false;
  }
  *self = std::move(tmp);
  if constexpr (ConvertsTo<T>::value) {
    // A record with a hand-written conversion answers with that conversion's plain object.
    if (!Convert<T>::to(*self, &s.rval(), s.thisObject())) {
      logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
  } else if (!s.setReturnThis()) {
    s.rval().setObject(s.thisObject(), false);
  }
  return true;
}

template <const auto& D>
bool emptyBody(se::State&) {
  return true;
}

// ---- constructors ---------------------------------------------------------------------------------

template <typename T>
constexpr Holder resolveHolder(Holder h) {
  if (h != Holder::Auto) return h;
  return std::is_base_of_v<qn::RefCounted, T> ? Holder::Intrusive : Holder::Shared;
}

// Attaches a newly constructed object to the constructor's this-object with the class's holder. When the
// holder cannot be made the object is released again and the script object stays without one.
template <typename T, Holder H>
void adopt(se::State& s, T* obj) {
  if (obj == nullptr) return;
  se::PrivateObjectBase* holder = nullptr;
  if constexpr (H == Holder::Intrusive) {
    holder = new (std::nothrow) se::QNIntrusivePtrPrivateObject<T>(obj);
    if (holder == nullptr) {
      obj->addRef();
      obj->release();
      return;
    }
  } else if constexpr (H == Holder::Shared) {
    holder = se::makeSharedHolder(obj);
    if (holder == nullptr) return;
  } else {
    auto* raw = new (std::nothrow) se::RawRefPrivateObject<T>(obj);
    if (raw == nullptr) {
      delete obj;
      return;
    }
    raw->permitDeleteOnCollect();
    holder = raw;
  }
  s.thisObject()->setPrivateObject(holder);
  linkScriptObject(obj, s.thisObject());
}

template <const auto& D>
bool ctorDefaultBody(se::State& s) {
  using T = typename std::remove_cv_t<std::remove_reference_t<decltype(D)>>::Type;
  adopt<T, resolveHolder<T>(D.holder)>(s, new (std::nothrow) T());
  return true;
}

template <const auto& D>
Outcome runCtor(se::State& s, const char* name) {
  using C = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  using T = typename C::Type;
  using F = std::remove_cv_t<decltype(D.factory)>;
  using Params = typename Callable<F>::Args;
  typename StorageTuple<Params>::type locals{};
  constexpr auto idx = std::make_index_sequence<std::tuple_size_v<Params>>{};
  if (!convertArgs<Params>(s, locals, s.thisObject(), D.mod, idx)) {
    logConversionFailure(D.mod, D.line, name);
    return Outcome::Failed;
  }
  adopt<T, resolveHolder<T>(D.holder)>(s, invokeStatic(D.factory, locals, idx));
  return Outcome::Done;
}

template <const auto& D>
bool ctorBody(se::State& s) {
  using F = std::remove_cv_t<decltype(D.factory)>;
  constexpr size_t n = Callable<F>::arity;
  // A constructor without parameters ignores whatever arguments it is given.
  if (n != 0 && s.args().size() != n) {
    logArgCount(D.mod, D.line, s.args().size(), n);
    return false;
  }
  return runCtor<D>(s, D.name) == Outcome::Done;
}

// Overloaded constructor: candidates (each with its "__SWIG_<n>" name) tried in order by count.
template <const auto& C>
void tryCtorCandidate(se::State& s, size_t argc, bool& settled) {
  if (settled || argc != Callable<std::remove_cv_t<decltype(C.factory)>>::arity) return;
  settled = runCtor<C>(s, C.name) == Outcome::Done;
}

template <const auto& D, const auto&... Cs>
bool ctorFamilyBody(se::State& s) {
  const size_t argc = s.args().size();
  bool settled = false;
  (tryCtorCandidate<Cs>(s, argc, settled), ...);
  if (settled) return true;
  logIllegalCtor(D.mod, D.line, D.scriptClass);
  return false;
}

// The finaliser: the holder releases the native object; an engine object loses its link to the dying
// wrapper first, so no later conversion hands out a dead script object.
void finalizeLink(se::Object* obj);

template <typename T>
bool finalizeBody(se::State& s) {
  if constexpr (IsQNObject<T>::value) finalizeLink(s.thisObject());
  return true;
}

// ---- entries --------------------------------------------------------------------------------------

template <const auto& D, se::Implementation Impl>
void functionEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapFunctionCall(info, Impl, D.name);
}
// A call whose implementation reads the arguments in Mask from the engine's values.
template <const auto& D, se::Implementation Impl, uint32_t Mask>
void rawFunctionEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if constexpr (Mask == 0) {
    se::wrapFunctionCall(info, Impl, D.name);
  } else {
    se::wrapFunctionCallRawObjects(info, Impl, D.name, Mask);
  }
}
// Methods and statics: records and lists among the parameters are read from the engine's values.
template <typename Desc, typename F>
struct CallParams {
  using type = typename MethodShape<F>::Params;
};
template <typename F>
struct CallParams<Static<F>, F> {
  using type = typename Callable<F>::Args;
};
// The arguments a method or static descriptor reads from the engine's values.
template <const auto& D>
constexpr uint32_t callRawMask() {
  using F = std::remove_cv_t<decltype(D.fn)>;
  using Params = typename CallParams<std::remove_cv_t<std::remove_reference_t<decltype(D)>>, F>::type;
  return rawObjectMask<Params>(std::make_index_sequence<std::tuple_size_v<Params>>{});
}
// An overload family's: the positions any of its forms reads so (its other forms then read those arguments
// from the engine's values too, by their own rules).
template <const auto&... Cs>
constexpr uint32_t familyRawMask() {
  return (callRawMask<Cs>() | ... | 0U);
}
template <const auto& D, se::Implementation Impl>
void methodEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  rawFunctionEntry<D, Impl, callRawMask<D>()>(info);
}
template <const auto& D, se::Implementation Impl>
void getterEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapGetter(info, Impl, D.getName);
}
// The getter of a property bound to an accessor (accessorGetBody): a live-view result takes viewGetterCall.
template <const auto& D>
void accessorGetterEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if constexpr (isViewGetter<D>()) {
    viewGetterCall<D>(info);
  } else {
    se::wrapGetter(info, &accessorGetBody<D>, D.getName);
  }
}
template <const auto& D, se::Implementation Impl>
void setterEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapSetter(info, Impl, D.setName);
}
// A setter whose implementation reads its value from the engine's value when that is an object.
template <const auto& D, se::Implementation Impl>
void rawSetterEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapSetterRawObject(info, Impl, D.setName);
}
template <const auto& D>
void finalizeEntry(se::Object* obj) {
  using T = typename std::remove_cv_t<std::remove_reference_t<decltype(D)>>::Type;
  if (obj != nullptr) se::wrapFinalize(obj, finalizeBody<T>, D.deleteName);
}
template <const auto& D, se::Implementation Impl>
void ctorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapConstructor(info, Impl, finalizeEntry<D>, *D.classSlot, D.name);
}

template <const auto& D, bool RW, bool DetachReplaced = true>
constexpr se::FunctionEntry fieldSetterEntry() {
  using F = typename MemberOwner<std::remove_cv_t<decltype(D.member)>>::field;
  if constexpr (!RW) {
    return nullptr;
  } else if constexpr (readsRawArg<F>()) {
    return &rawSetterEntry<D, &fieldSetBody<D, DetachReplaced>>;
  } else {
    return &setterEntry<D, &fieldSetBody<D, DetachReplaced>>;
  }
}
template <const auto& D, bool RW>
constexpr auto fieldAssigner() -> bool (*)(void*, const se::Value&, se::Object*) {
  if constexpr (RW) {
    return &fieldAssign<D>;
  } else {
    return nullptr;
  }
}
// The direct reader's entry of a field, for the kinds it reads without se::Value (null for the others).
template <const auto& D, bool RW>
constexpr auto fieldAssignerV8() -> bool (*)(void*, v8::Local<v8::Value>, se::Object*) {
  using F = typename MemberOwner<std::remove_cv_t<decltype(D.member)>>::field;
  if constexpr (RW && readsScriptValue<F>()) {
    return &fieldAssignV8<D>;
  } else {
    return nullptr;
  }
}
// Accessor setters whose value is a record or a list read it from the engine's value.
template <const auto& D, se::Implementation Impl>
constexpr se::FunctionEntry accessorSetterEntry() {
  using S = std::remove_cv_t<decltype(D.set)>;
  using V = Storage<std::tuple_element_t<0, typename MethodShape<S>::Params>>;
  if constexpr (readsRawArg<V>()) {
    return &rawSetterEntry<D, Impl>;
  } else {
    return &setterEntry<D, Impl>;
  }
}

// ---- registration ---------------------------------------------------------------------------------

// A wrapper keeps one untyped native pointer, and every binding casts it back to the type it was written
// for: a base whose subobject does not start at the object's address would read the wrong memory.
template <typename B, typename D, typename = void>
struct CanDowncast : std::false_type {};  // virtual, ambiguous or inaccessible bases cannot round-trip
template <typename B, typename D>
struct CanDowncast<B, D, std::void_t<decltype(static_cast<D*>(std::declval<B*>()))>> : std::true_type {};

#if defined(__clang__) || defined(__GNUC__)
#define QN_KIT_NO_SANITIZE __attribute__((no_sanitize("undefined")))
#else
#define QN_KIT_NO_SANITIZE
#endif

// Offset of the Base subobject, found by converting the address of a probe (no object is read).
template <typename D, typename B>
QN_KIT_NO_SANITIZE std::ptrdiff_t baseOffset() {
  alignas(D) static unsigned char probe[sizeof(D)];
  auto* d = reinterpret_cast<D*>(probe);
  return reinterpret_cast<unsigned char*>(static_cast<B*>(d)) - probe;
}

// True when a D object can be handled through a B pointer taken from the same untyped address.
template <typename D, typename B>
bool baseAtStart() {
  if constexpr (std::is_same_v<std::remove_cv_t<D>, std::remove_cv_t<B>> || !std::is_base_of_v<B, D>) {
    return true;
  } else if constexpr (!CanDowncast<B, D>::value) {
    return false;
  } else {
    return baseOffset<D, B>() == 0;
  }
}

// Collects a class's members in any order and registers them in the fixed order: create, "__isJSB",
// properties, functions, statics, finaliser, install, registry, prototype and class globals,
// clearException.
class ClassBuilder {
 public:
  ClassBuilder(const char* scriptName, se::Object* ns, se::Object* parentProto, const char* typeName);
  // A class nested in another: the path from the namespace object ("Outer", "Inner").
  ClassBuilder(std::initializer_list<const char*> path, se::Object* ns, se::Object* parentProto,
               const char* typeName);

  // Each member also names its binding(s), recorded at install for the conformance checks.
  void constructor(se::FunctionEntry entry, const char* binding = nullptr) {
    _ctor = entry;
    _ctorName = binding;
  }
  void finalizer(se::FinalizeEntry entry, const char* binding = nullptr) {
    _finalizer = entry;
    _finalizerName = binding;
  }
  void property(const char* name, se::FunctionEntry getter, se::FunctionEntry setter, const char* getName = nullptr,
                const char* setName = nullptr) {
    _props.push_back({name, getter, setter, getName, setter != nullptr ? setName : nullptr});
  }
  void function(const char* name, se::FunctionEntry entry, const char* binding = nullptr) {
    _funcs.push_back({name, entry, nullptr, binding, nullptr});
  }
  void staticFunction(const char* name, se::FunctionEntry entry, const char* binding = nullptr) {
    _statics.push_back({name, entry, nullptr, binding, nullptr});
  }
  void recordField(const char* name, bool (*assign)(void*, const se::Value&, se::Object*),
                   bool (*assignV8)(void*, v8::Local<v8::Value>, se::Object*) = nullptr) {
    FieldEntry e{name, assign, assignV8};
    e.key.text = name;
    _fields.push_back(e);
  }
  void recordTable(std::vector<FieldEntry>* table) { _table = table; }
  // The member's script-facing signature, written only when asked for (the API reference); registration
  // keeps three pointers per member and nothing reaches the call path.
  void signature(const char* kind, const char* member, void (*text)(std::string&)) {
    _sigs.push_back({kind, member, text});
  }
  // Refuses the registration (install logs it) when B, a base whose members or pointers the class uses,
  // does not start at the object's address.
  template <typename D, typename B>
  void requireBaseAtStart() {
    if (!baseAtStart<D, B>()) _misplacedBase = typeid(B).name();
  }

  // Registers the class and fills the two globals; true.
  bool install(se::Class*& classSlot, se::Object*& protoSlot);

 private:
  struct Member {
    const char* name;
    se::FunctionEntry a;
    se::FunctionEntry b;
    const char* bindingA;
    const char* bindingB;
  };
  void record() const;
  const char* _ctorName{nullptr};
  const char* _finalizerName{nullptr};
  std::string _name;
  std::vector<const char*> _path;
  se::Object* _ns;
  se::Object* _parentProto;
  const char* _typeName;
  se::FunctionEntry _ctor{nullptr};
  se::FinalizeEntry _finalizer{nullptr};
  std::vector<Member> _props;
  std::vector<Member> _funcs;
  std::vector<Member> _statics;
  std::vector<FieldEntry> _fields;
  std::vector<FieldEntry>* _table{nullptr};
  const char* _misplacedBase{nullptr};
  struct Sig {
    const char* kind;
    const char* member;
    void (*text)(std::string&);
  };
  std::vector<Sig> _sigs;
};

// The registration-time base checks of the table lines (a member inherited from a base is bound through
// a pointer to that base).
template <typename T, typename MP>
void requireFieldOwner(ClassBuilder& b, MP) {
  b.requireBaseAtStart<T, typename MemberOwner<MP>::type>();
}
template <typename T, typename F>
void requireMethodSelf(ClassBuilder& b, F) {
  if constexpr (!std::is_same_v<F, std::nullptr_t>) b.requireBaseAtStart<T, typename MethodShape<F>::Self>();
}

// What the class registrations of the running virtual machine installed, one line per binding:
// "<script class> <kind> <member> <binding name>", kind one of constructor, finalizer, getter, setter,
// function, static (member "-" for the constructor and the finaliser). A class registered again (a new
// virtual machine) replaces its lines.
const std::vector<std::string>& installedBindings();

// The script-facing signatures of what the running virtual machine installed, one line per member:
// "<script class>\t<native type>\t<kind>\t<member>\t<signature>", kind one of constructor, property,
// function, static; overloads joined by " || ". A class registered again (a new virtual machine) replaces
// its lines; classes of one script name in several namespaces keep theirs apart by the native type. Types are written by writeScriptType (Signature.h).
std::vector<std::string> installedSignatures();

// The namespace object of a module on the global object (created and set when missing).
se::Object* namespaceObject(se::Object* global, const char* name, se::Value* holder);

// `self`'s script object keeps `kept`'s alive (a reference in a private slot, gone with `self`): for a native
// object that points at another one's native for its whole life. Keeping an object again, or itself, adds
// nothing, so a setter called every frame with the same argument holds one reference.
void keepAlive(se::Object* self, se::Object* kept);
// How many objects `self` keeps alive through keepAlive.
uint32_t keptAliveCount(se::Object* self);

}  // namespace kit
}  // namespace qn

#include "bindings/kit/Signature.h"

// ---- the class table ------------------------------------------------------------------------------
// A module source defines `#define QN_KIT_MODULE kMyModule` (a constexpr qn::kit::Module). A class is
// then written as its registration function, the class named once at the top of its block:
//
//   QN_KIT_CLASS_GLOBALS(qn, Vec2)                        // js_qn_Vec2_class, js_qn_Vec2_proto
//   bool js_register_qn_Vec2(se::Object* ns) {
//     QN_KIT_BEGIN(qn, Vec2, qn::Vec2, "Vec2", nullptr);  // prefix, native-name token, type, script, parent
//     QN_KIT_CTOR_DEFAULT();
//     QN_KIT_FIELD(x);                                    // js_qn_Vec2_x_get, js_qn_Vec2_x_set
//     QN_KIT_METHOD(length);                              // js_qn_Vec2_length
//     QN_KIT_END();
//   }
//
// P is the binding prefix (qn, qn_gfx, spine), N the native class token used by the constructor,
// finaliser and globals. Member binding names are "js_<P>_<N>_<member>"; a class whose member names use
// another token C (a script class renamed from its native one) begins with QN_KIT_BEGIN_RENAMED. The
// member forms take only what differs per member and must stand inside a block. The line of each entry is
// the table line printed by the reports.

namespace qn {
namespace kit {

// A binding name joined at compile time from the class's prefix and a member's suffix; kept in a static
// constant of the registration function, so descriptors point at it like at a literal.
template <size_t N>
struct BindingName {
  char text[N];
};
template <size_t A, size_t B>
constexpr BindingName<A + B - 1> joinName(const char (&prefix)[A], const char (&suffix)[B]) {
  BindingName<A + B - 1> out{};
  for (size_t i = 0; i + 1 < A; ++i) out.text[i] = prefix[i];
  for (size_t i = 0; i < B; ++i) out.text[A - 1 + i] = suffix[i];
  return out;
}

}  // namespace kit
}  // namespace qn

#define QN_KIT_CLASS_GLOBALS(P, N)           \
  se::Class* js_##P##_##N##_class = nullptr; \
  se::Object* js_##P##_##N##_proto = nullptr;
#define QN_KIT_DECLARE_CLASS_GLOBALS(P, N) \
  extern se::Class* js_##P##_##N##_class;  \
  extern se::Object* js_##P##_##N##_proto;

// The block's constants: the native type, the script name, the name prefixes and the class globals that
// every member form below reads.
#define QN_KIT_BEGIN_IMPL(P, N, C, T, SCRIPT, BUILDER_ARGS)                                                   \
  using KitSelf [[maybe_unused]] = T;                                                                         \
  static constexpr const char* kitScriptName = SCRIPT;                                                        \
  [[maybe_unused]] static constexpr char kitNamePrefix[] = "js_" #P "_" #C "_";                               \
  static constexpr char kitNewName[] = "js_new_" #P "_" #N;                                                   \
  static constexpr se::Class** kitClassSlot = &js_##P##_##N##_class;                                          \
  static constexpr se::Object** kitProtoSlot = &js_##P##_##N##_proto;                                         \
  ::qn::kit::ClassBuilder kitClass BUILDER_ARGS;                                                              \
  kitClass.recordTable(&::qn::kit::RecordInfo<T>::fields);                                                    \
  static constexpr ::qn::kit::Ctor<T, std::nullptr_t> kitFinalizer{                                           \
      &QN_KIT_MODULE, kitNewName, "js_delete_" #P "_" #N, __LINE__, kitScriptName, kitClassSlot,              \
      ::qn::kit::Holder::Auto, nullptr};                                                                      \
  kitClass.finalizer(&::qn::kit::finalizeEntry<kitFinalizer>, kitFinalizer.deleteName)

// A class on the namespace object `ns` (the registration function's parameter).
#define QN_KIT_BEGIN(P, N, T, SCRIPT, PARENT_PROTO) \
  QN_KIT_BEGIN_IMPL(P, N, N, T, SCRIPT, (SCRIPT, ns, PARENT_PROTO, typeid(T).name()))
// The same, for a class whose member binding names use the token C instead of N.
#define QN_KIT_BEGIN_RENAMED(P, N, C, T, SCRIPT, PARENT_PROTO) \
  QN_KIT_BEGIN_IMPL(P, N, C, T, SCRIPT, (SCRIPT, ns, PARENT_PROTO, typeid(T).name()))
// A class nested in an outer class's constructor: OUTER is the outer script name.
#define QN_KIT_BEGIN_NESTED(P, N, T, OUTER, SCRIPT, PARENT_PROTO) \
  QN_KIT_BEGIN_IMPL(P, N, N, T, SCRIPT, ({OUTER, SCRIPT}, ns, PARENT_PROTO, typeid(T).name()))

#define QN_KIT_END() return kitClass.install(*kitClassSlot, *kitProtoSlot)

// Declares VAR, the binding name "js_<P>_<C>_" SUFFIX of the block's class (for member forms written
// outside the kit).
#define QN_KIT_MEMBER_NAME(VAR, SUFFIX) static constexpr auto VAR = ::qn::kit::joinName(kitNamePrefix, SUFFIX)

// Properties bound to public fields (read-write also feed the struct converter). SUFFIX names the pair of
// bindings: "js_<P>_<C>_" SUFFIX "_get" and "_set".
#define QN_KIT_FIELD_IMPL(ID, SCRIPT, SUFFIX, MEMBER, RW)                                                      \
  QN_KIT_MEMBER_NAME(kit_field_get_##ID, SUFFIX "_get");                                                       \
  QN_KIT_MEMBER_NAME(kit_field_set_##ID, SUFFIX "_set");                                                       \
  static constexpr ::qn::kit::Field kit_field_##ID{&QN_KIT_MODULE, kit_field_get_##ID.text,                    \
                                                   kit_field_set_##ID.text, __LINE__, SCRIPT, MEMBER};         \
  kitClass.signature("property", SCRIPT, &::qn::kit::signatureOf<kit_field_##ID>);                             \
  kitClass.property(SCRIPT,                                                                                    \
                    &::qn::kit::getterEntry<kit_field_##ID, &::qn::kit::fieldGetBody<kit_field_##ID>>,         \
                    ::qn::kit::fieldSetterEntry<kit_field_##ID, RW>(), kit_field_##ID.getName,                 \
                    kit_field_##ID.setName);                                                                   \
  ::qn::kit::requireFieldOwner<KitSelf>(kitClass, kit_field_##ID.member);                                      \
  if (RW) kitClass.recordField(SCRIPT, ::qn::kit::fieldAssigner<kit_field_##ID, RW>(),                         \
                               ::qn::kit::fieldAssignerV8<kit_field_##ID, RW>())
#define QN_KIT_FIELD(M) QN_KIT_FIELD_IMPL(M, #M, #M, &KitSelf::M, true)
#define QN_KIT_FIELD_RO(M) QN_KIT_FIELD_IMPL(M, #M, #M, &KitSelf::M, false)
// A read-write field whose getter hands script the value as type R (a flag word read back as a signed
// number); the setter converts by the field's own type.
#define QN_KIT_FIELD_AS(M, R)                                                                                  \
  QN_KIT_MEMBER_NAME(kit_field_get_##M, #M "_get");                                                            \
  QN_KIT_MEMBER_NAME(kit_field_set_##M, #M "_set");                                                            \
  static constexpr ::qn::kit::Field kit_field_##M{&QN_KIT_MODULE, kit_field_get_##M.text,                      \
                                                  kit_field_set_##M.text, __LINE__, #M, &KitSelf::M};          \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_field_##M>);                                  \
  kitClass.property(#M, &::qn::kit::getterEntry<kit_field_##M, &::qn::kit::fieldGetAsBody<kit_field_##M, R>>,  \
                    ::qn::kit::fieldSetterEntry<kit_field_##M, true>(), kit_field_##M.getName,                 \
                    kit_field_##M.setName);                                                                    \
  ::qn::kit::requireFieldOwner<KitSelf>(kitClass, kit_field_##M.member);                                       \
  kitClass.recordField(#M, ::qn::kit::fieldAssigner<kit_field_##M, true>(),                                    \
                       ::qn::kit::fieldAssignerV8<kit_field_##M, true>())
// A string map of bound records read as views of its entries in place (fieldEntryViewsGetBody); a set adds
// or overwrites the keys script names, converting into the entries, which stay where they are. The owner
// announces the entries it drops (qn::noteStorageReleased), since the views do not keep it alive.
#define QN_KIT_FIELD_ENTRY_VIEWS(M)                                                                            \
  QN_KIT_MEMBER_NAME(kit_field_get_##M, #M "_get");                                                            \
  QN_KIT_MEMBER_NAME(kit_field_set_##M, #M "_set");                                                            \
  static constexpr ::qn::kit::Field kit_field_##M{&QN_KIT_MODULE, kit_field_get_##M.text,                      \
                                                  kit_field_set_##M.text, __LINE__, #M, &KitSelf::M};          \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_field_##M>);                                  \
  kitClass.property(#M,                                                                                        \
                    &::qn::kit::getterEntry<kit_field_##M, &::qn::kit::fieldEntryViewsGetBody<kit_field_##M>>, \
                    ::qn::kit::fieldSetterEntry<kit_field_##M, true, false>(), kit_field_##M.getName,          \
                    kit_field_##M.setName);                                                                    \
  ::qn::kit::requireFieldOwner<KitSelf>(kitClass, kit_field_##M.member);                                       \
  kitClass.recordField(#M, ::qn::kit::fieldAssigner<kit_field_##M, true>(),                                    \
                       ::qn::kit::fieldAssignerV8<kit_field_##M, true>())
// A field whose script name is a keyword of the native language: bound as "cpp_keyword_<kw>".
#define QN_KIT_FIELD_KEYWORD(KW, MEMBER) QN_KIT_FIELD_IMPL(KW, #KW, "cpp_keyword_" #KW, MEMBER, true)

// A field of the handle kind (an untyped native pointer: a window or an outside resource).
#define QN_KIT_FIELD_HANDLE(M)                                                                                 \
  QN_KIT_MEMBER_NAME(kit_field_get_##M, #M "_get");                                                            \
  QN_KIT_MEMBER_NAME(kit_field_set_##M, #M "_set");                                                            \
  static constexpr ::qn::kit::Field kit_field_##M{&QN_KIT_MODULE, kit_field_get_##M.text,                      \
                                                  kit_field_set_##M.text, __LINE__, #M, &KitSelf::M};          \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_field_##M>);                                  \
  kitClass.property(#M, &::qn::kit::getterEntry<kit_field_##M, &::qn::kit::fieldHandleGetBody<kit_field_##M>>, \
                    &::qn::kit::setterEntry<kit_field_##M, &::qn::kit::fieldHandleSetBody<kit_field_##M>>,     \
                    kit_field_##M.getName, kit_field_##M.setName);                                             \
  ::qn::kit::requireFieldOwner<KitSelf>(kitClass, kit_field_##M.member);                                       \
  kitClass.recordField(#M, &::qn::kit::fieldHandleAssign<kit_field_##M>)

// A record's "copy" method (js_<P>_<C>_copy).
#define QN_KIT_RECORD_COPY()                                                                                           \
  QN_KIT_MEMBER_NAME(kit_record_copy_name, "copy");                                                                    \
  static constexpr ::qn::kit::RecordCopy<KitSelf> kit_record_copy{&QN_KIT_MODULE, kit_record_copy_name.text,           \
                                                                  __LINE__};                                           \
  kitClass.signature("function", "copy", &::qn::kit::copySignature<KitSelf>);                                          \
  kitClass.function("copy",                                                                                            \
                    &::qn::kit::rawFunctionEntry<kit_record_copy, &::qn::kit::recordCopyBody<kit_record_copy>,         \
                                                 (::qn::kit::readsRawArg<KitSelf>() ? 1U : 0U)>,                       \
                    kit_record_copy.name)

// Properties bound to a getter and a setter (or a getter only).
#define QN_KIT_PROP(M, GET, SET)                                                                               \
  QN_KIT_MEMBER_NAME(kit_prop_get_##M, #M "_get");                                                             \
  QN_KIT_MEMBER_NAME(kit_prop_set_##M, #M "_set");                                                             \
  static constexpr ::qn::kit::Accessor kit_prop_##M{&QN_KIT_MODULE, kit_prop_get_##M.text,                     \
                                                    kit_prop_set_##M.text, __LINE__, #M, GET, SET};            \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_prop_##M>);                                   \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_prop_##M.get);                                           \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_prop_##M.set);                                           \
  kitClass.property(#M, &::qn::kit::accessorGetterEntry<kit_prop_##M>,                                         \
                    ::qn::kit::accessorSetterEntry<kit_prop_##M, &::qn::kit::accessorSetBody<kit_prop_##M>>(), \
                    kit_prop_##M.getName, kit_prop_##M.setName)
#define QN_KIT_PROP_RO(M, GET)                                                                                \
  QN_KIT_MEMBER_NAME(kit_prop_get_##M, #M "_get");                                                            \
  QN_KIT_MEMBER_NAME(kit_prop_set_##M, #M "_set");                                                            \
  static constexpr ::qn::kit::Accessor kit_prop_##M{&QN_KIT_MODULE, kit_prop_get_##M.text,                    \
                                                    kit_prop_set_##M.text, __LINE__, #M, GET, nullptr};       \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_prop_##M>);                                  \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_prop_##M.get);                                          \
  kitClass.property(#M, &::qn::kit::accessorGetterEntry<kit_prop_##M>, nullptr,                               \
                    kit_prop_##M.getName)

// A write-only property: a setter and no getter (reading it from script gives undefined).
#define QN_KIT_PROP_WO(M, SET)                                                                                 \
  QN_KIT_MEMBER_NAME(kit_prop_set_##M, #M "_set");                                                             \
  static constexpr ::qn::kit::Accessor kit_prop_##M{&QN_KIT_MODULE, nullptr, kit_prop_set_##M.text,            \
                                                    __LINE__, #M, nullptr, SET};                               \
  kitClass.signature("property", #M, &::qn::kit::signatureOf<kit_prop_##M>);                                   \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_prop_##M.set);                                           \
  kitClass.property(#M, nullptr,                                                                               \
                    ::qn::kit::accessorSetterEntry<kit_prop_##M, &::qn::kit::accessorSetBody<kit_prop_##M>>(), \
                    nullptr, kit_prop_##M.setName)

// Methods: the member itself, or a function taking the native this first.
#define QN_KIT_METHOD_POLICY(M, COPY, OWN, ...)                                                                  \
  QN_KIT_MEMBER_NAME(kit_method_name_##M, #M);                                                                   \
  static constexpr ::qn::kit::Method kit_method_##M{&QN_KIT_MODULE, kit_method_name_##M.text, __LINE__, #M,      \
                                                   __VA_ARGS__, COPY, OWN};                                      \
  kitClass.signature("function", #M, &::qn::kit::signatureOf<kit_method_##M>);                                   \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_method_##M.fn);                                            \
  kitClass.function(#M, &::qn::kit::methodEntry<kit_method_##M, &::qn::kit::methodBody<kit_method_##M>>,         \
                    kit_method_##M.name)
#define QN_KIT_METHOD_FN(M, ...) QN_KIT_METHOD_POLICY(M, false, false, __VA_ARGS__)
#define QN_KIT_METHOD(M) QN_KIT_METHOD_FN(M, &KitSelf::M)
// A member returning a reference into a container (an element of a vector, a map value): script gets an
// owned copy, since a live view would dangle once the container moves its storage.
#define QN_KIT_METHOD_COPY_FN(M, ...) QN_KIT_METHOD_POLICY(M, true, false, __VA_ARGS__)
#define QN_KIT_METHOD_COPY(M) QN_KIT_METHOD_COPY_FN(M, &KitSelf::M)
// A factory member: the object it returns belongs to script from now on (the wrapper's holder deletes or
// releases it when the wrapper is collected).
#define QN_KIT_METHOD_FACTORY_FN(M, ...) QN_KIT_METHOD_POLICY(M, false, true, __VA_ARGS__)
#define QN_KIT_METHOD_FACTORY(M) QN_KIT_METHOD_FACTORY_FN(M, &KitSelf::M)

// Checks that the bound parent type B starts at the class's address (refuses the registration if not).
#define QN_KIT_BASE(B) kitClass.requireBaseAtStart<KitSelf, B>()

#define QN_KIT_STATIC_POLICY(M, OWN, ...)                                                                      \
  QN_KIT_MEMBER_NAME(kit_static_name_##M, #M "_static");                                                       \
  static constexpr ::qn::kit::Static kit_static_##M{&QN_KIT_MODULE, kit_static_name_##M.text, __LINE__, #M,    \
                                                   __VA_ARGS__, OWN};                                          \
  kitClass.signature("static", #M, &::qn::kit::signatureOf<kit_static_##M>);                                   \
  kitClass.staticFunction(#M, &::qn::kit::methodEntry<kit_static_##M, &::qn::kit::staticBody<kit_static_##M>>, \
                          kit_static_##M.name)
#define QN_KIT_STATIC_FN(M, ...) QN_KIT_STATIC_POLICY(M, false, __VA_ARGS__)
#define QN_KIT_STATIC(M) QN_KIT_STATIC_FN(M, &KitSelf::M)
#define QN_KIT_STATIC_FACTORY_FN(M, ...) QN_KIT_STATIC_POLICY(M, true, __VA_ARGS__)
#define QN_KIT_STATIC_FACTORY(M) QN_KIT_STATIC_FACTORY_FN(M, &KitSelf::M)

// Overload families: each signature gets its index; the family lists them in order.
#define QN_KIT_SIG(M, IDX, ...)                                                                               \
  QN_KIT_MEMBER_NAME(kit_sig_name_##M##_##IDX, #M "__SWIG_" #IDX);                                            \
  static constexpr ::qn::kit::Method kit_sig_##M##_##IDX{&QN_KIT_MODULE, kit_sig_name_##M##_##IDX.text,       \
                                                         __LINE__, #M, __VA_ARGS__};                          \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_sig_##M##_##IDX.fn)
#define QN_KIT_METHOD_FAMILY(M, ...)                                                                                  \
  QN_KIT_MEMBER_NAME(kit_family_name_##M, #M);                                                                        \
  static constexpr ::qn::kit::Family kit_family_##M{&QN_KIT_MODULE, kit_family_name_##M.text, __LINE__, #M};          \
  kitClass.signature("function", #M, &::qn::kit::familySignature<__VA_ARGS__>);                                       \
  kitClass.function(#M,                                                                                               \
                    &::qn::kit::rawFunctionEntry<kit_family_##M, &::qn::kit::familyBody<kit_family_##M, __VA_ARGS__>, \
                                                 ::qn::kit::familyRawMask<__VA_ARGS__>()>,                            \
                    kit_family_##M.name)
#define QN_KIT_STATIC_SIG(M, IDX, ...)                                                                         \
  QN_KIT_MEMBER_NAME(kit_sig_name_##M##_##IDX, #M "_static__SWIG_" #IDX);                                      \
  static constexpr ::qn::kit::Static kit_sig_##M##_##IDX{&QN_KIT_MODULE, kit_sig_name_##M##_##IDX.text,        \
                                                         __LINE__, #M, __VA_ARGS__}
#define QN_KIT_STATIC_FAMILY(M, ...)                                                                                \
  QN_KIT_MEMBER_NAME(kit_family_name_##M, #M "_static");                                                            \
  static constexpr ::qn::kit::Family kit_family_##M{&QN_KIT_MODULE, kit_family_name_##M.text, __LINE__, #M};        \
  kitClass.signature("static", #M, &::qn::kit::familySignature<__VA_ARGS__>);                                       \
  kitClass.staticFunction(#M,                                                                                       \
                          &::qn::kit::rawFunctionEntry<kit_family_##M,                                              \
                                                       &::qn::kit::staticFamilyBody<kit_family_##M, __VA_ARGS__>,   \
                                                       ::qn::kit::familyRawMask<__VA_ARGS__>()>,                    \
                          kit_family_##M.name)

// Constructors (js_new_<P>_<N>). The holder follows the type (intrusive for reference-counted classes,
// shared otherwise) unless one is named (Shared, Intrusive, RawOwned).
#define QN_KIT_CTOR_DEFAULT_HOLDER(HOLDER)                                                                 \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                      \
      &QN_KIT_MODULE, kitNewName, kitFinalizer.deleteName, __LINE__, kitScriptName, kitClassSlot,          \
      ::qn::kit::Holder::HOLDER, nullptr};                                                                 \
  kitClass.signature("constructor", "-", &::qn::kit::signatureOf<kit_ctor>);                               \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::kit::ctorDefaultBody<kit_ctor>>, kit_ctor.name)
#define QN_KIT_CTOR_DEFAULT() QN_KIT_CTOR_DEFAULT_HOLDER(Auto)
#define QN_KIT_CTOR_HOLDER(HOLDER, ...)                                                                     \
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(__VA_ARGS__)> kit_ctor{                                \
      &QN_KIT_MODULE, kitNewName, kitFinalizer.deleteName, __LINE__, kitScriptName, kitClassSlot,           \
      ::qn::kit::Holder::HOLDER, __VA_ARGS__};                                                              \
  kitClass.signature("constructor", "-", &::qn::kit::signatureOf<kit_ctor>);                                \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::kit::ctorBody<kit_ctor>>, kit_ctor.name)
#define QN_KIT_CTOR(...) QN_KIT_CTOR_HOLDER(Auto, __VA_ARGS__)
#define QN_KIT_CTOR_SIG_HOLDER(IDX, HOLDER, ...)                                                                \
  static constexpr auto kit_ctor_sig_name_##IDX = ::qn::kit::joinName(kitNewName, "__SWIG_" #IDX);              \
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(__VA_ARGS__)> kit_ctor_sig_##IDX{                          \
      &QN_KIT_MODULE, kit_ctor_sig_name_##IDX.text, kitFinalizer.deleteName, __LINE__, kitScriptName,           \
      kitClassSlot, ::qn::kit::Holder::HOLDER, __VA_ARGS__}
#define QN_KIT_CTOR_SIG(IDX, ...) QN_KIT_CTOR_SIG_HOLDER(IDX, Auto, __VA_ARGS__)
#define QN_KIT_CTOR_FAMILY(...)                                                                              \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                        \
      &QN_KIT_MODULE, kitNewName, kitFinalizer.deleteName, __LINE__, kitScriptName, kitClassSlot,            \
      ::qn::kit::Holder::Auto, nullptr};                                                                     \
  kitClass.signature("constructor", "-", &::qn::kit::familySignature<__VA_ARGS__>);                          \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::kit::ctorFamilyBody<kit_ctor, __VA_ARGS__>>, kit_ctor.name)
