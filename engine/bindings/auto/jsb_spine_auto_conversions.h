#pragma once
// The skeletal-animation module's conversions: its rules (qn::spinejs::kSpineModule), the runtime's lists
// (spine::Vector) to and from script, and the ownership of runtime objects that scripts construct.
//
// The list conversions reach the binding kit through their Convert specialisation (end of this file).
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "bindings/kit/ArrayOf.h"
#include "bindings/kit/Kit.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace spine {
class Event;
}  // namespace spine

namespace qn {
namespace spinejs {

// Enumerations in as unsigned 32-bit and out as signed; sizes and indexes back as Numbers. Listeners are kept
// by the skeleton they were set on (its script object owns it), so a skeleton whose listener refers to it
// is collected once the game drops it.
inline constexpr qn::kit::Module kSpineModule{"bindings/auto/jsb_spine_auto", qn::kit::EnumArg::Uint32, true, true,
                                              true};

// ---- ownership -------------------------------------------------------------------------------------
// A runtime object made by a script constructor is owned by its script object (a shared holder whose
// deleter can be told to let go). When a runtime operation takes the object over (a skin taking an
// attachment, an animation its timelines) the binding hands ownership over: the script object then only
// refers to it, and loses it when the runtime frees it.
struct OwnerDeleter {
  bool handedOver{false};
  template <typename T>
  void operator()(T* p) const {
    if (!handedOver) delete p;
  }
};

// The holder for a freshly made object (null, with the object deleted, when it cannot be allocated).
template <typename T>
se::PrivateObjectBase* makeOwningHolder(T* obj) {
  std::shared_ptr<T> owner(obj, OwnerDeleter{});  // deletes obj itself when the control block cannot be made
  return new (std::nothrow) se::SharedPtrPrivateObject<T>(std::move(owner));
}

// Hands the object behind a script-owned wrapper over to the runtime: true when the wrapper owned it (its
// holder now lets go without deleting), false when it did not (a wrapper of a handed-out object, or one
// already handed over). Safe to call any number of times.
bool handOver(se::Object* wrapper);
// The same, for every script object that owns the native object p.
bool handOverNative(void* p);
// The runtime lets go of p again: a script object that handed it over owns it once more (true), else
// nobody does (false: the caller deletes it).
bool takeBack(void* p);
// True when the wrapper owns its native object (a constructor's object not yet handed over).
bool ownsNative(se::Object* wrapper);

// The runtime is freeing the block at p: every wrapper of that address loses its native object (its
// members do nothing from then on) and leaves the native-pointer map. Script thread only; a no-op without
// a native-pointer map or off that thread.
void detachWrappers(void* block);
// The thread that registered the module (detaching is done there only).
void setScriptThread();

// A new runtime object from its constructor's arguments (null when memory runs out: runtime objects come
// from the runtime's allocator, which throws then).
template <typename T, typename... A>
T* make(A... a) {
  try {
    return new T(std::move(a)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- constructors with the owning holder -------------------------------------------------------------
// The kit's constructor shapes, attaching the object with makeOwningHolder (reference-counted classes
// keep the kit's intrusive holder).
template <typename T>
void adoptOwned(se::State& s, T* obj) {
  if (obj == nullptr) return;
  if constexpr (std::is_base_of_v<qn::RefCounted, T>) {
    qn::kit::adopt<T, qn::kit::Holder::Intrusive>(s, obj);
  } else {
    se::PrivateObjectBase* holder = makeOwningHolder(obj);
    if (holder != nullptr) s.thisObject()->setPrivateObject(holder);
  }
}

template <const auto& D>
bool ctorDefaultBody(se::State& s) {
  using T = typename std::remove_cv_t<std::remove_reference_t<decltype(D)>>::Type;
  adoptOwned<T>(s, make<T>());
  return true;
}

template <const auto& D>
qn::kit::Outcome runCtor(se::State& s, const char* name) {
  using C = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  using T = typename C::Type;
  using F = std::remove_cv_t<decltype(D.factory)>;
  using Params = typename qn::kit::Callable<F>::Args;
  typename qn::kit::StorageTuple<Params>::type locals{};
  constexpr auto idx = std::make_index_sequence<std::tuple_size_v<Params>>{};
  if (!qn::kit::convertArgs<Params>(s, locals, s.thisObject(), D.mod, idx)) {
    qn::kit::logConversionFailure(D.mod, D.line, name);
    return qn::kit::Outcome::Failed;
  }
  adoptOwned<T>(s, qn::kit::invokeStatic(D.factory, locals, idx));
  return qn::kit::Outcome::Done;
}

template <const auto& D>
bool ctorBody(se::State& s) {
  using F = std::remove_cv_t<decltype(D.factory)>;
  constexpr size_t n = qn::kit::Callable<F>::arity;
  if (n != 0 && s.args().size() != n) {
    qn::kit::logArgCount(D.mod, D.line, s.args().size(), n);
    return false;
  }
  return runCtor<D>(s, D.name) == qn::kit::Outcome::Done;
}

template <const auto& C>
void tryCtorCandidate(se::State& s, size_t argc, bool& settled) {
  if (settled || argc != qn::kit::Callable<std::remove_cv_t<decltype(C.factory)>>::arity) return;
  settled = runCtor<C>(s, C.name) == qn::kit::Outcome::Done;
}

template <const auto& D, const auto&... Cs>
bool ctorFamilyBody(se::State& s) {
  const size_t argc = s.args().size();
  bool settled = false;
  (tryCtorCandidate<Cs>(s, argc, settled), ...);
  if (settled) return true;
  qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
  return false;
}

// "[warn] failed to convert to qnstd::vector" (tag "E/").
void logNotAList();

template <typename E>
struct IsRuntimeList : std::false_type {};
template <typename E>
struct IsRuntimeList<spine::Vector<E>> : std::true_type {};

template <typename E>
bool listToScript(const spine::Vector<E>& list, se::Value* out);

template <typename E>
bool elementToScript(const E& e, se::Value* out) {
  if constexpr (std::is_same_v<E, spine::String>) {
    return native_to_sevalue(e, out, nullptr);
  } else if constexpr (IsRuntimeList<E>::value) {
    return listToScript(e, out);
  } else if constexpr (std::is_pointer_v<E>) {
    return qn::kit::wrapPointer(const_cast<std::remove_cv_t<std::remove_pointer_t<E>>*>(e), out);
  } else {
    static_assert(std::is_arithmetic_v<E>, "no script form for this list element");
    out->setDouble(static_cast<double>(e));
    return true;
  }
}

// Element i of a runtime list as the engine's value: a runtime object's existing wrapper without an
// se::Value on the way, a new one kept by its script object once its engine object is in a handle.
template <typename E>
void listElementToV8(const void* list, size_t i, v8::Isolate* isolate, v8::Local<v8::Value>* out) {
  const E& e = (*static_cast<const spine::Vector<E>*>(list))[i];
  se::Value made;
  if constexpr (std::is_pointer_v<E>) {
    se::Object* existing = nullptr;
    qn::kit::wrapPointer(const_cast<std::remove_cv_t<std::remove_pointer_t<E>>*>(e), &made, nullptr, false, false,
                         &existing);
    if (existing != nullptr) {
      qn::kit::objectToV8(existing, isolate, out);
      return;
    }
  } else {
    elementToScript(e, &made);
  }
  qn::kit::valueToV8(made, isolate, out);
}

// The class every element of a list of P* gets when no registered class derives from P's (the
// most-derived rule then has one answer for the whole list); null when some class does, or P has none.
// Settled once per class table (the registry's generation and the number of classes).
bool hasRegisteredSubclass(const se::Class* cls);
template <typename P>
se::Class* listClassOf() {
  se::Class* cls = qn::kit::classOf<P>();
  if constexpr (std::is_polymorphic_v<P>) {
    struct Settled {
      const se::Class* cls{nullptr};
      uint64_t generation{~uint64_t{0}};
      size_t classes{0};
      bool leaf{false};
    };
    static Settled settled;  // script thread only
    if (cls == nullptr) return nullptr;
    const uint64_t generation = se::JSBClassRegistry::generation();
    const size_t classes = se::Class::getAllClasses().size();
    if (settled.cls != cls || settled.generation != generation || settled.classes != classes) {
      settled = Settled{cls, generation, classes, !hasRegisteredSubclass(cls)};
    }
    return settled.leaf ? cls : nullptr;
  } else {
    return cls;
  }
}

// A list of runtime objects whose class is settled for the whole list: per element the pointer map's
// latest wrapper of that class and its handle, as a raw binding keeping its own map does; anything else
// (null, no wrapper yet, a wrapper of another class) takes the general road.
template <typename P>
struct SettledList {
  const spine::Vector<P*>* list;
  const se::Class* cls;
};
template <typename P>
void settledElementToV8(const void* ctx, size_t i, v8::Isolate* isolate, v8::Local<v8::Value>* out) {
  const auto& c = *static_cast<const SettledList<P>*>(ctx);
  P* e = (*c.list)[i];
  se::Object* found = se::NativePtrToObjectMap::lastLiveOf(e);
  if (found != nullptr && found->getClass() == c.cls) {
    // The map holds wrappers of the running machine only (it is emptied when a machine ends), so the
    // handle is made here directly; an emptied handle (a collected object) takes the general road.
    *out = v8::Local<v8::Object>::New(isolate, found->getWrap().persistent());
    if (!out->IsEmpty()) return;
  }
  listElementToV8<P*>(c.list, i, isolate, out);
}

// A new script array made from the converted elements at once (a call's result goes straight to the
// engine: qn::kit::ResultSlot); undefined and false when an element cannot be stored.
template <typename E>
bool listToScript(const spine::Vector<E>& list, se::Value* out) {
  if constexpr (std::is_pointer_v<E>) {
    using P = std::remove_cv_t<std::remove_pointer_t<E>>;
    if constexpr (!qn::kit::IsQNObject<P>::value && !std::is_base_of_v<qn::RefCounted, P> &&
                  std::is_same_v<E, P*>) {
      if (se::Class* cls = listClassOf<P>()) {
        const SettledList<P> ctx{&list, cls};
        return qn::kit::setNewArray(out, &ctx, list.size(), &settledElementToV8<P>);
      }
    }
  }
  return qn::kit::setNewArray(out, &list, list.size(), &listElementToV8<E>);
}

// Lenient lists (numbers of a float list, event lists): undefined and null empty the list; an array
// (a Proxy stands for its target) element by element; for floats a typed array's elements by value (the
// kit's typed-array rule); anything else fails with the warning and leaves the list as it was. An array
// longer than the list bound is refused before anything is allocated or read.
template <typename E>
bool lenientListFromScript(const se::Value& v, spine::Vector<E>* out) {
  if (v.isNullOrUndefined()) {
    out->clear();
    return true;
  }
  qn::kit::ListObject list(v);
  se::Object* obj = list.get();
  if (obj == nullptr && v.isObject() && v.toObject()->isTypedArray()) obj = v.toObject();
  if (obj == nullptr) {
    logNotAList();
    return false;
  }
  if constexpr (std::is_same_v<E, float>) {
    qn::kit::TypedElements t;
    if (qn::kit::typedElementsOf(v, &t)) {
      // Its elements by value, as the kit's number lists take them.
      out->clear();
      if (!out->setSize(t.count, 0.F)) return false;
      qn::kit::typedElementsInto(t, out->buffer(), &kSpineModule);
      return true;
    }
  }
  if (!obj->isArray()) {
    logNotAList();
    return false;
  }
  uint32_t length = 0;
  obj->getArrayLength(&length);
  if (!qn::conv::listLengthFits(length)) return false;
  spine::Vector<E> read;
  read.ensureCapacity(length);
  se::Value tmp;
  for (uint32_t i = 0; i < length; ++i) {
    tmp.setUndefined();
    obj->getArrayElement(i, &tmp);
    if constexpr (std::is_same_v<E, float>) {
      // Numbers (and number text) by the number rule; anything else fails the list.
      float f = 0.F;
      if (!tmp.isNullOrUndefined() && !qn::kit::fromScript(tmp, &f, nullptr, &kSpineModule)) {
        qn::kit::logListElement("float", i);
        return false;
      }
      read.add(f);
    } else {
      using P = std::remove_cv_t<std::remove_pointer_t<E>>;
      void* p = nullptr;
      // Object elements must be of the element's class (or derived): another class is refused.
      if (!qn::kit::pointerFrom(tmp, &p, qn::kit::classOf<P>())) {
        qn::kit::logListElement(typeid(P).name(), i);
        return false;
      }
      read.add(static_cast<E>(p));
    }
  }
  *out = std::move(read);
  return true;
}

// Strict lists (runtime objects, integers): an array whose elements are all of the element's kind, added
// after what the list holds; any other element empties the list and fails. An array longer than the list
// bound is refused first, the list as it was.
template <typename E>
bool strictListFromScript(const se::Value& v, spine::Vector<E>* out) {
  if (!v.isObject() || !v.toObject()->isArray()) {
    logNotAList();
    return false;
  }
  se::Object* obj = v.toObject();
  uint32_t length = 0;
  obj->getArrayLength(&length);
  if (!qn::conv::listLengthFits(length)) return false;
  se::Value tmp;
  for (uint32_t i = 0; i < length; ++i) {
    tmp.setUndefined();
    bool ok = obj->getArrayElement(i, &tmp);
    if constexpr (std::is_pointer_v<E>) {
      using P = std::remove_cv_t<std::remove_pointer_t<E>>;
      void* p = nullptr;
      ok = ok && tmp.isObject() && qn::kit::pointerFrom(tmp, &p, qn::kit::classOf<P>()) && p != nullptr;
      if (ok) out->add(static_cast<E>(p));
    } else {
      // By the number rule: a number the integer cannot hold (NaN, 1e20) is never a plain cast.
      E n{};
      ok = ok && tmp.isNumber() && qn::kit::fromScript(tmp, &n, nullptr, &kSpineModule);
      if (ok) out->add(n);
    }
    if (!ok) {
      out->clear();
      return false;
    }
  }
  return true;
}

}  // namespace spinejs
}  // namespace qn

namespace spine {

// Every list result is a new script array: numbers, wrappers (null for a null element), nested arrays,
// strings (null for a string without text).
template <typename E>
bool native_to_sevalue(const Vector<E>& from, se::Value* to, se::Object* /*ctx*/) {
  return qn::spinejs::listToScript(from, to);
}

// Float and event lists are lenient; lists of other runtime objects and of integers are strict.
template <typename E>
bool sevalue_to_native(const se::Value& from, Vector<E>* to, se::Object* /*ctx*/) {
  if constexpr (std::is_same_v<E, float> || std::is_same_v<std::remove_cv_t<E>, Event*>) {
    return qn::spinejs::lenientListFromScript(from, to);
  } else {
    return qn::spinejs::strictListFromScript(from, to);
  }
}

}  // namespace spine

// The kit's conversion of the runtime's lists (bindings/kit/Convert.h).
template <typename E>
struct qn::kit::Convert<spine::Vector<E>> {
  static bool from(const se::Value& v, spine::Vector<E>* out, se::Object* ctx) {
    return spine::sevalue_to_native(v, out, ctx);
  }
  static bool to(const spine::Vector<E>& value, se::Value* out, se::Object* ctx) {
    return spine::native_to_sevalue(value, out, ctx);
  }
};
