#pragma once
// Shared by the skeletal-animation module's sources (not a public header): the constructor shapes with the
// module's owning holder, hand-written member bodies, owned results and the table of issued handles.
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/auto/jsb_spine_auto.h"
#include "spine/spine.h"

#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

namespace qn {
namespace spinejs {

// The call's `this` keeps every object among its arguments alive (qn::kit::keepAlive).
void keepArgumentsAlive(se::State& s);

// A script-made object keeps the script objects it was built from (its data, skeleton, parent, atlas)
// alive: the runtime object refers to them by pointer for its whole life.
template <const auto& D>
bool ctorKeepBody(se::State& s) {
  if (!ctorBody<D>(s)) return false;
  keepArgumentsAlive(s);
  return true;
}

// The same for a constructor of several forms.
template <const auto& D, const auto&... Cs>
bool ctorFamilyKeepBody(se::State& s) {
  if (!ctorFamilyBody<D, Cs...>(s)) return false;
  keepArgumentsAlive(s);
  return true;
}

// A new runtime object handed to script: its script object owns it until the runtime takes it over (a
// skin the attachment, an animation the timeline).
template <typename T>
bool wrapOwned(T* p, se::Value* out) {
  if (p == nullptr) {
    out->setNull();
    return true;
  }
  se::Class* cls = qn::kit::classOfDynamic(p);
  if (cls == nullptr) {
    delete p;
    out->setNull();
    return false;
  }
  se::PrivateObjectBase* holder = makeOwningHolder(p);
  if (holder == nullptr) {
    out->setNull();
    return false;
  }
  qn::kit::attachNew(cls, holder, out, true, nullptr);
  return true;
}

// Renderer objects and textures as script numbers: only addresses the engine handed out (recorded when
// handed out) and 0 come back; anything else is refused, so a script cannot make the renderer dereference
// an address of its choice.
void issueHandle(const void* p);
// A handle that is going away (disposed): no longer accepted.
void revokeHandle(const void* p);
bool isIssuedHandle(const void* p);
// The handle rule restricted to issued handles: Number, BigInt or a wrapper's native pointer; 0 is null.
// Anything else logs "[warn] failed to convert to void *" and fails.
bool issuedHandleFrom(const se::Value& v, void** out);

// The receiver of a hand-written body (null without a native object).
template <typename T>
T* selfOf(se::State& s) {
  return static_cast<T*>(s.nativeThisObject());
}

// The argument-count rule of every member.
inline bool argCount(se::State& s, int line, size_t expected) {
  if (s.args().size() == expected) return true;
  qn::kit::logArgCount(&kSpineModule, line, s.args().size(), expected);
  return false;
}

template <typename T>
bool arg(se::State& s, size_t i, T* out) {
  return qn::kit::fromScript(s.args()[i], out, s.thisObject(), &kSpineModule);
}

// A track index: the runtime grows its track list up to the index, so one below 0 or at kMaxTrackIndex and
// above is refused (the binding's conversion report) before anything is created.
inline constexpr int32_t kMaxTrackIndex = 1000;
struct TrackIndex {
  int32_t value{0};
};
bool sevalue_to_native(const se::Value& from, TrackIndex* to, se::Object* ctx);

// Slot indexes size a skin's table: more slots than any skeleton has would only exhaust memory.
inline constexpr size_t kMaxSlotIndex = 1U << 16;

// A timeline built from its frame count. The runtime sizes its frame lists from the count unchecked: a count
// below zero would ask for more than memory, and curve timelines (Least = 1) size their curve table from
// count - 1, so they need one frame.
template <typename T, int Least = 0>
struct FrameCountCtor {
  template <const auto& D>
  static bool body(se::State& s) {
    if (!argCount(s, D.line, 1)) return false;
    int32_t frames = 0;
    if (!arg(s, 0, &frames) || frames < Least) {
      qn::kit::logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
    adoptOwned(s, make<T>(frames));
    return true;
  }
};
template <typename T>
using CurveFrameCountCtor = FrameCountCtor<T, 1>;

template <typename M>
struct FrameMember;
template <typename T, typename R, typename I, typename... A>
struct FrameMember<R (T::*)(I, A...)> {
  using Self = T;
  using Result = R;
  using Index = I;
  using Rest = std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...>;
};

// A member whose first argument indexes the frames (or, with `curve`, the curves: one fewer than the frames).
// The runtime writes at the index unchecked, so it is checked here before the call.
template <typename F>
struct FrameIndexed {
  const char* name;
  int line;
  F fn;
  bool curve;
};

template <const auto& D, size_t... I>
bool frameIndexedCall(se::State& s, std::index_sequence<I...>) {
  using M = FrameMember<std::remove_cv_t<decltype(D.fn)>>;
  using Self = typename M::Self;
  typename M::Rest rest{};
  if (!argCount(s, D.line, 1 + sizeof...(I))) return false;
  auto* self = selfOf<Self>(s);
  if (self == nullptr) return true;
  typename M::Index index{};
  const size_t frames = self->getFrameCount();
  const size_t limit = D.curve ? (frames > 0 ? frames - 1 : 0) : frames;
  // The first refused argument is named: the index (not a number, or outside the frames) or another one.
  size_t refused = 0;
  const char* expected = "a number";
  bool ok = arg(s, 0, &index);
  if (ok && !(static_cast<int64_t>(index) >= 0 && static_cast<size_t>(index) < limit)) {
    ok = false;
    expected = D.curve ? "a curve index below the frame count less one" : "a frame index below the frame count";
  }
  const auto next = [&](size_t at, auto* out) {
    if (!ok) return;
    ok = arg(s, at, out);
    if (!ok) {
      refused = at;
      expected = qn::kit::expectedArg<std::remove_pointer_t<decltype(out)>>();
    }
  };
  (void)next;  // no further arguments for some members
  (next(1 + I, &std::get<I>(rest)), ...);
  if (!ok) {
    qn::kit::logArgRefused(&kSpineModule, D.line, D.name, s, refused, expected);
    return false;
  }
  if constexpr (std::is_void_v<typename M::Result>) {
    (self->*D.fn)(index, std::get<I>(rest)...);
  } else {
    s.rval().setDouble(static_cast<double>((self->*D.fn)(index, std::get<I>(rest)...)));
  }
  return true;
}

template <const auto& D>
bool frameIndexedBody(se::State& s) {
  using M = FrameMember<std::remove_cv_t<decltype(D.fn)>>;
  return frameIndexedCall<D>(s, std::make_index_sequence<std::tuple_size_v<typename M::Rest>>{});
}

// The script-facing signature of a frame-indexed member: the frame (or curve) index, its other arguments and
// a number result (or none).
template <const auto& D>
void frameSignature(std::string& out) {
  using M = FrameMember<std::remove_cv_t<decltype(D.fn)>>;
  out += "(number";
  if constexpr (std::tuple_size_v<typename M::Rest> > 0) {
    out += ", ";
    qn::kit::WriteTypes<typename M::Rest>::write(out);
  }
  out += std::is_void_v<typename M::Result> ? ") => void" : ") => number";
}

// Describes a hand-written member for the call wrappers (its binding names).
struct RawMember {
  const char* name;
  const char* getName;
  const char* setName;
};

}  // namespace spinejs
}  // namespace qn

QN_KIT_CONVERT_FROM(qn::spinejs::TrackIndex);

// Constructors with the module's owning holder (the kit's shapes otherwise).
#define SPINE_CTOR_BODY(BODY, ...)                                                                           \
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(__VA_ARGS__)> kit_ctor{                                 \
      &QN_KIT_MODULE, kitNewName, kitFinalizer.deleteName, __LINE__, kitScriptName, kitClassSlot,            \
      ::qn::kit::Holder::Shared, __VA_ARGS__};                                                               \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::spinejs::BODY<kit_ctor>>, kit_ctor.name)
#define SPINE_CTOR(...) SPINE_CTOR_BODY(ctorBody, __VA_ARGS__)
// The same, keeping the object arguments' script objects alive with the new one.
#define SPINE_CTOR_KEEP(...) SPINE_CTOR_BODY(ctorKeepBody, __VA_ARGS__)
#define SPINE_CTOR_DEFAULT()                                                                                 \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                        \
      &QN_KIT_MODULE, kitNewName, kitFinalizer.deleteName, __LINE__, kitScriptName, kitClassSlot,            \
      ::qn::kit::Holder::Shared, nullptr};                                                                   \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::spinejs::ctorDefaultBody<kit_ctor>>, kit_ctor.name)
#define SPINE_CTOR_SIG(IDX, ...)                                                                                \
  static constexpr auto kit_ctor_sig_name_##IDX = ::qn::kit::joinName(kitNewName, "__SWIG_" #IDX);              \
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(__VA_ARGS__)> kit_ctor_sig_##IDX{                          \
      &QN_KIT_MODULE, kit_ctor_sig_name_##IDX.text, kitFinalizer.deleteName, __LINE__, kitScriptName,           \
      kitClassSlot, ::qn::kit::Holder::Shared, __VA_ARGS__}
#define SPINE_CTOR_FAMILY_BODY(BODY, ...)                                                                    \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                        \
      &QN_KIT_MODULE, kitNewName, kitFinalizer.deleteName, __LINE__, kitScriptName, kitClassSlot,            \
      ::qn::kit::Holder::Shared, nullptr};                                                                   \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::spinejs::BODY<kit_ctor, __VA_ARGS__>>, kit_ctor.name)
#define SPINE_CTOR_FAMILY(...) SPINE_CTOR_FAMILY_BODY(ctorFamilyBody, __VA_ARGS__)
// The same, keeping the object arguments' script objects alive with the new one.
#define SPINE_CTOR_FAMILY_KEEP(...) SPINE_CTOR_FAMILY_BODY(ctorFamilyKeepBody, __VA_ARGS__)

// A class without members yet: its registration, parent and finaliser.
#define SPINE_CLASS(N, T, SCRIPT, PARENT_PROTO)         \
  bool js_register_spine_##N(se::Object* ns) {          \
    QN_KIT_BEGIN(spine, N, T, SCRIPT, PARENT_PROTO);    \
    QN_KIT_END();                                       \
  }

// Hand-written members: BODY is `bool (se::State&)`.
#define SPINE_RAW_METHOD(M, BODY)                                                                            \
  QN_KIT_MEMBER_NAME(kit_raw_name_##M, #M);                                                                  \
  static constexpr ::qn::spinejs::RawMember kit_raw_##M{kit_raw_name_##M.text, nullptr, nullptr};            \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_raw_##M, BODY, 0U>, kit_raw_##M.name)
#define SPINE_RAW_PROP(M, GET, SET)                                                                           \
  QN_KIT_MEMBER_NAME(kit_raw_get_##M, #M "_get");                                                             \
  QN_KIT_MEMBER_NAME(kit_raw_set_##M, #M "_set");                                                             \
  static constexpr ::qn::spinejs::RawMember kit_raw_##M{nullptr, kit_raw_get_##M.text, kit_raw_set_##M.text}; \
  kitClass.property(#M, &::qn::kit::getterEntry<kit_raw_##M, GET>, &::qn::kit::setterEntry<kit_raw_##M, SET>, \
                    kit_raw_##M.getName, kit_raw_##M.setName)

// Plain getter/setter pairs of the runtime (getX / setX).
#define SPINE_GS(M, NAME) QN_KIT_PROP(M, &KitSelf::get##NAME, &KitSelf::set##NAME)

// Timelines from their frame count (FrameCountCtor; CURVE timelines need one frame).
#define SPINE_FRAME_CTOR(N) SPINE_CTOR_BODY(FrameCountCtor<spine::N>::body, nullptr)
#define SPINE_CURVE_FRAME_CTOR(N) SPINE_CTOR_BODY(CurveFrameCountCtor<spine::N>::body, nullptr)
// A member taking a frame index first, refused outside the frames (CURVE: outside the curves).
#define SPINE_FRAME_METHOD(M, CURVE, ...)                                                                                 \
  QN_KIT_MEMBER_NAME(kit_frame_name_##M, #M);                                                                             \
  static constexpr ::qn::spinejs::FrameIndexed<decltype(__VA_ARGS__)> kit_frame_##M{                                      \
      kit_frame_name_##M.text, __LINE__, __VA_ARGS__, CURVE};                                                             \
  kitClass.signature("function", #M, &::qn::spinejs::frameSignature<kit_frame_##M>);                                      \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_frame_##M, &::qn::spinejs::frameIndexedBody<kit_frame_##M>, 0U>, \
                    kit_frame_##M.name)
