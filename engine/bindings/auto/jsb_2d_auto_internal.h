#pragma once
// Shared by the 2D module's two sources (not a public header): hand-written members (memory shared with
// script, blocks handed out as ArrayBuffers) and their descriptors.
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/manual/jsb_conversions_2d.h"

namespace qn {
namespace n2d {

inline constexpr qn::kit::Module k2dModule{"bindings/auto/jsb_2d_auto"};

// Names and table line of a hand-written member.
struct RawMember {
  const char* name;
  const char* getName;
  const char* setName;
  int line;
};

template <typename T>
T* selfOf(se::State& s) {
  return static_cast<T*>(s.nativeThisObject());
}

inline bool argCount(se::State& s, int line, size_t expected) {
  if (s.args().size() == expected) return true;
  qn::kit::logArgCount(&k2dModule, line, s.args().size(), expected);
  return false;
}

// An engine object a draw or an entity stores while it is assigned (undefined and null: none; an object of T's class or a
// subclass; anything else refused), with a keeper that roots its script object until the draw lets go of
// it: the object stays usable while it is used, whatever script drops meanwhile.
template <typename T>
struct HeldObject {
  using ScriptType = T*;
  static constexpr const char* kExpected = "a native object of its class, or null";
  T* value{nullptr};
  std::shared_ptr<void> keep;
};
template <typename T>
bool sevalue_to_native(const se::Value& v, HeldObject<T>* out, se::Object* ctx) {
  if (!qn::kit::fromScript(v, &out->value, ctx, &k2dModule)) return false;
  if (out->value != nullptr && v.isObject()) out->keep = keepRooted(v.toObject());
  return true;
}

// A data-pointer property: the setter takes script memory (kept alive while stored, its byte length handed to
// the engine), the getter gives the script object mapped at the address or null.
template <typename T, typename E>
struct DataProp {
  using Self = T;
  const char* getName;
  const char* setName;
  int line;
  const char* typeName;
  E* (*get)(const T&);
  void (*set)(T&, E*, uint64_t, std::shared_ptr<void>);
};

template <const auto& D>
bool dataGetBody(se::State& s) {
  using Desc = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  auto* self = selfOf<typename Desc::Self>(s);
  if (self != nullptr) dataPointerTo(D.get(*self), D.typeName, &s.rval());
  return true;
}

template <const auto& D>
bool dataSetBody(se::State& s) {
  using Desc = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  auto* self = selfOf<typename Desc::Self>(s);
  if (self == nullptr) return true;
  ScriptArray a;
  if (s.args().empty() || !scriptArrayFrom(s.args()[0], &a)) {
    qn::kit::logConversionFailure(&k2dModule, D.line, D.setName);
    return false;
  }
  using E = std::remove_pointer_t<decltype(D.get(std::declval<const typename Desc::Self&>()))>;
  D.set(*self, static_cast<E*>(a.data), a.bytes, std::move(a.keep));
  return true;
}

// A method that takes one piece of script memory.
template <typename T>
struct DataMethod {
  using Self = T;
  const char* name;
  int line;
  bool (*apply)(T&, ScriptArray&);
};

template <const auto& D>
bool dataMethodBody(se::State& s) {
  using Desc = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  if (!argCount(s, D.line, 1)) return false;
  auto* self = selfOf<typename Desc::Self>(s);
  if (self == nullptr) return true;
  ScriptArray a;
  if (!scriptArrayFrom(s.args()[0], &a) || !D.apply(*self, a)) {
    qn::kit::logConversionFailure(&k2dModule, D.line, D.name);
    return false;
  }
  return true;
}

// A method without arguments that hands out an ArrayBuffer the native object keeps (the same object each
// call).
template <typename T>
struct BufferMethod {
  using Self = T;
  const char* name;
  int line;
  se::Object* (*get)(const T&);
};

template <const auto& D>
bool bufferMethodBody(se::State& s) {
  using Desc = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  if (!argCount(s, D.line, 0)) return false;
  auto* self = selfOf<typename Desc::Self>(s);
  if (self == nullptr) return true;
  se::Object* buffer = D.get(*self);
  if (buffer == nullptr) {
    s.rval().setNull();
  } else {
    s.rval().setObject(buffer);
  }
  return true;
}

}  // namespace n2d
}  // namespace qn

template <typename T>
struct qn::kit::Convert<qn::n2d::HeldObject<T>> {
  static bool from(const se::Value& v, qn::n2d::HeldObject<T>* out, se::Object* ctx) {
    return qn::n2d::sevalue_to_native(v, out, ctx);
  }
};

#define QN_KIT_MODULE ::qn::n2d::k2dModule

// Hand-written members: a data-pointer property, a method taking script memory, a method handing out a kept
// ArrayBuffer, and any other body `bool (se::State&)` templated on its RawMember.
#define N2D_DATA_PROP(M, T, E, TYPENAME, GET, SET)                                                               \
  QN_KIT_MEMBER_NAME(kit_data_get_##M, #M "_get");                                                               \
  QN_KIT_MEMBER_NAME(kit_data_set_##M, #M "_set");                                                               \
  static constexpr ::qn::n2d::DataProp<T, E> kit_data_##M{kit_data_get_##M.text, kit_data_set_##M.text,          \
                                                          __LINE__, TYPENAME, GET, SET};                         \
  kitClass.property(#M, &::qn::kit::getterEntry<kit_data_##M, &::qn::n2d::dataGetBody<kit_data_##M>>,            \
                    &::qn::kit::setterEntry<kit_data_##M, &::qn::n2d::dataSetBody<kit_data_##M>>,                \
                    kit_data_##M.getName, kit_data_##M.setName)
#define N2D_DATA_METHOD(M, T, APPLY)                                                                              \
  QN_KIT_MEMBER_NAME(kit_data_name_##M, #M);                                                                      \
  static constexpr ::qn::n2d::DataMethod<T> kit_data_##M{kit_data_name_##M.text, __LINE__, APPLY};                \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_data_##M, &::qn::n2d::dataMethodBody<kit_data_##M>, 0U>, \
                    kit_data_##M.name)
#define N2D_BUFFER_METHOD(M, T, GET)                                                                              \
  QN_KIT_MEMBER_NAME(kit_buf_name_##M, #M);                                                                       \
  static constexpr ::qn::n2d::BufferMethod<T> kit_buf_##M{kit_buf_name_##M.text, __LINE__, GET};                  \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_buf_##M, &::qn::n2d::bufferMethodBody<kit_buf_##M>, 0U>, \
                    kit_buf_##M.name)
#define N2D_RAW_METHOD(M, BODY)                                                                                \
  QN_KIT_MEMBER_NAME(kit_raw_name_##M, #M);                                                                    \
  static constexpr ::qn::n2d::RawMember kit_raw_##M{kit_raw_name_##M.text, nullptr, nullptr, __LINE__};        \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_raw_##M, &BODY<kit_raw_##M>, 0U>, kit_raw_##M.name)
