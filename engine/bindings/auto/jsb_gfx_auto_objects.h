#pragma once
// Argument rules the graphics-object bindings share (sources jsb_gfx_auto_objects.cpp, _commands.cpp,
// _resources2.cpp, _devices.cpp). The device acts on what it is given, so an object it needs, a list it
// walks or a count it trusts is checked here before any engine member runs; a refused call records
// nothing and fails with the binding's lines.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace autobind {

// Reports why a call was refused ("E/ [warn] <binding>: <why>; nothing done"); the binding's lines follow.
void logRefused(const char* binding, const char* why);

// An object the engine acts on: undefined, null, a plain object and a wrapper without a native object are
// refused, as is a wrapper of another class.
template <typename T>
struct Required {
  static constexpr const char* kExpected = "a native object of its class";
  T* value{nullptr};
};
template <typename T>
bool sevalue_to_native(const se::Value& v, Required<T>* out, se::Object* /*ctx*/) {
  if (!v.isObject()) return false;
  void* p = nullptr;
  if (!qn::kit::pointerFrom(v, &p, qn::kit::classOf<T>()) || p == nullptr) return false;
  out->value = static_cast<T*>(p);
  return true;
}
// The same rule on the call's own value (no se::Value for the wrapper).
template <typename T>
bool v8value_to_native(v8::Local<v8::Value> v, Required<T>* out, se::Object* /*ctx*/) {
  if (!v->IsObject()) return false;
  se::Object* obj = qn::kit::wrapperOf(v);
  void* p = nullptr;
  if (obj == nullptr || !qn::kit::pointerFromObject(obj, &p, qn::kit::classOf<T>()) || p == nullptr) return false;
  out->value = static_cast<T*>(p);
  return true;
}

// A list of objects the engine walks: converted by the shared list rule, then refused when an element is
// missing (undefined, null, refused by its class).
template <typename T>
struct RequiredList {
  static constexpr const char* kExpected = "an array of native objects of its class";
  std::vector<T*> items;
};
template <typename T>
bool sevalue_to_native(const se::Value& v, RequiredList<T>* out, se::Object* ctx) {
  if (!qn::kit::vectorFrom(v, &out->items, ctx, &kGfxModule)) return false;
  for (T* p : out->items) {
    if (p == nullptr) return false;
  }
  return true;
}

// The pointer-array parameter of a pointer-and-count form: only undefined or null (no list).
struct NoList {
  static constexpr const char* kExpected = "undefined or null";
};
bool sevalue_to_native(const se::Value& v, NoList* out, se::Object* ctx);
// The count of a pointer-and-count form with no list: only 0 (by the unsigned 32-bit rule).
struct ZeroCount {
  static constexpr const char* kExpected = "0";
};
bool sevalue_to_native(const se::Value& v, ZeroCount* out, se::Object* ctx);

// A native window handle (the handle rule: a Number or BigInt, or an object's native pointer).
struct WindowHandle {
  static constexpr const char* kExpected = "a number, a 64-bit integer or a native object";
  void* value{nullptr};
};
bool sevalue_to_native(const se::Value& v, WindowHandle* out, se::Object* ctx);

// Memory holding 32-bit values (ArrayBuffer, typed array from its offset, native data holder), with its size.
struct WordBlock {
  static constexpr const char* kExpected = "an ArrayBuffer, a typed array or native data";
  const uint32_t* data{nullptr};
  size_t bytes{0};
};
bool sevalue_to_native(const se::Value& v, WordBlock* out, se::Object* ctx);

// ---- members whose function answers whether it took its arguments -----------------------------------
// The function converts like a kit method (native this first) and returns true when it acted (or an
// optional answer for script, empty when refused); false means refused (it logged why): the binding's two lines follow and the call fails. In a family a form whose
// conversion fails lets the next form of that count try; a refusal ends the call.

template <const auto& D>
qn::kit::Outcome runChecked(se::State& s, bool* converted) {
  using F = std::remove_cv_t<decltype(D.fn)>;
  using Self = typename qn::kit::MethodShape<F>::Self;
  using Params = typename qn::kit::MethodShape<F>::Params;
  *converted = false;
  auto* self = static_cast<Self*>(s.nativeThisObject());
  if (self == nullptr) return qn::kit::Outcome::NoThis;
  typename qn::kit::StorageTuple<Params>::type locals{};
  constexpr auto idx = std::make_index_sequence<std::tuple_size_v<Params>>{};
  if (!qn::kit::convertArgs<Params>(s, locals, s.thisObject(), D.mod, idx)) {
    qn::kit::logConversionFailure(D.mod, D.line, D.name);
    return qn::kit::Outcome::Failed;
  }
  *converted = true;
  using R = decltype(qn::kit::invokeMethod(D.fn, self, locals, idx));
  if constexpr (std::is_same_v<R, bool>) {
    if (qn::kit::invokeMethod(D.fn, self, locals, idx)) return qn::kit::Outcome::Done;
  } else {
    // An answer for script, or none when refused.
    R answer = qn::kit::invokeMethod(D.fn, self, locals, idx);
    if (answer.has_value()) {
      qn::kit::toScript(*answer, &s.rval(), s.thisObject(), D.mod);
      return qn::kit::Outcome::Done;
    }
  }
  qn::kit::logConversionFailure(D.mod, D.line, D.name);
  return qn::kit::Outcome::Failed;
}

template <const auto& D>
bool checkedBody(se::State& s) {
  constexpr size_t n = qn::kit::methodArity<std::remove_cv_t<decltype(D.fn)>>();
  if (s.args().size() != n) {
    qn::kit::logArgCount(D.mod, D.line, s.args().size(), n);
    return false;
  }
  bool converted = false;
  return runChecked<D>(s, &converted) != qn::kit::Outcome::Failed;
}

// 0 not tried, 1 settled, 2 refused. `tried`: a form took that many arguments (its conversion failure
// lines named the argument it refused, so no count line follows).
template <const auto& C>
void tryChecked(se::State& s, size_t argc, int& state, bool& tried) {
  if (state != 0 || argc != qn::kit::methodArity<std::remove_cv_t<decltype(C.fn)>>()) return;
  tried = true;
  bool converted = false;
  qn::kit::Outcome o = runChecked<C>(s, &converted);
  if (o != qn::kit::Outcome::Failed) {
    state = 1;
  } else if (converted) {
    state = 2;
  }
}

template <const qn::kit::Family& Fam, const auto&... Cs>
bool checkedFamilyBody(se::State& s) {
  const size_t argc = s.args().size();
  int state = 0;
  bool tried = false;
  (tryChecked<Cs>(s, argc, state, tried), ...);
  if (state == 1) return true;
  if (!tried) qn::kit::logNoOverload(Fam.mod, Fam.line, argc);
  return false;
}

// The script-facing signature of a checked member: its arguments, then what a call that acted gives script
// (nothing for a plain answer, the answer's value for an optional one).
template <const auto& D>
void checkedSignature(std::string& out) {
  using F = std::remove_cv_t<decltype(D.fn)>;
  using R = typename qn::kit::Callable<F>::Ret;
  qn::kit::writeParams<F, true>(out);
  out += " => ";
  if constexpr (std::is_same_v<R, bool>) {
    out += "void";
  } else {
    qn::kit::writeScriptType<typename R::value_type>(out);
  }
}
template <const auto&... Cs>
void checkedFamilySignature(std::string& out) {
  bool first = true;
  ((out += first ? "" : " || ", first = false, checkedSignature<Cs>(out)), ...);
}

}  // namespace autobind
}  // namespace qn

#define QN_GFX_CHECKED(M, FN)                                                                                      \
  QN_KIT_MEMBER_NAME(kit_method_name_##M, #M);                                                                     \
  static constexpr ::qn::kit::Method kit_method_##M{&QN_KIT_MODULE, kit_method_name_##M.text, __LINE__, #M, FN};   \
  kitClass.signature("function", #M, &::qn::autobind::checkedSignature<kit_method_##M>);                           \
  kitClass.function(#M,                                                                                            \
                    &::qn::kit::rawFunctionEntry<kit_method_##M, &::qn::autobind::checkedBody<kit_method_##M>,     \
                                                 ::qn::kit::callRawMask<kit_method_##M>()>,                        \
                    kit_method_##M.name)
#define QN_GFX_CHECKED_FAMILY(M, ...)                                                                              \
  QN_KIT_MEMBER_NAME(kit_family_name_##M, #M);                                                                     \
  static constexpr ::qn::kit::Family kit_family_##M{&QN_KIT_MODULE, kit_family_name_##M.text, __LINE__, #M};       \
  kitClass.signature("function", #M, &::qn::autobind::checkedFamilySignature<__VA_ARGS__>);                        \
  kitClass.function(#M,                                                                                            \
                    &::qn::kit::rawFunctionEntry<kit_family_##M,                                                   \
                                                 &::qn::autobind::checkedFamilyBody<kit_family_##M, __VA_ARGS__>,  \
                                                 ::qn::kit::familyRawMask<__VA_ARGS__>()>,                         \
                    kit_family_##M.name)

// The kit's conversions of the argument rules above (bindings/kit/Convert.h).
template <typename T>
struct qn::kit::Convert<qn::autobind::Required<T>> {
  static bool from(const se::Value& v, qn::autobind::Required<T>* out, se::Object* ctx) {
    return qn::autobind::sevalue_to_native(v, out, ctx);
  }
  static bool fromV8(v8::Local<v8::Value> v, qn::autobind::Required<T>* out, se::Object* ctx) {
    return qn::autobind::v8value_to_native(v, out, ctx);
  }
};
template <typename T>
struct qn::kit::Convert<qn::autobind::RequiredList<T>> {
  static bool from(const se::Value& v, qn::autobind::RequiredList<T>* out, se::Object* ctx) {
    return qn::autobind::sevalue_to_native(v, out, ctx);
  }
};
QN_KIT_CONVERT_FROM(qn::autobind::NoList);
QN_KIT_CONVERT_FROM(qn::autobind::ZeroCount);
QN_KIT_CONVERT_FROM(qn::autobind::WindowHandle);
QN_KIT_CONVERT_FROM(qn::autobind::WordBlock);
