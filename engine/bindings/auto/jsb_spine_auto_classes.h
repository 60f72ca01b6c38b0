#pragma once
// Shared by the skeletal-animation module's sources (not a public header): the constructor shapes with the
// module's owning holder, hand-written member bodies, owned results and the table of issued handles.
#include "bindings/auto/jsb_spine_auto.h"
#include "spine/spine.h"

#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

namespace qn {
namespace spinejs {

// `self` keeps `kept` alive (a reference from its script object, dropped with it).
void keepAlive(se::Object* self, se::Object* kept);
// The same for every object among a call's arguments.
void keepArgumentsAlive(se::State& s);

// A script-made object keeps the script objects it was built from (its data, skeleton, parent, atlas)
// alive: the runtime object refers to them by pointer for its whole life.
template <const auto& D>
bool ctorKeepBody(se::State& s) {
  if (!ctorBody<D>(s)) return false;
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

// Slot indexes size a skin's table: more slots than any skeleton has would only exhaust memory.
inline constexpr size_t kMaxSlotIndex = 1U << 16;

// A timeline built from its frame count: a count below zero would size the frame lists past memory, so it is
// refused.
template <typename T>
struct FrameCountCtor {
  template <const auto& D>
  static bool body(se::State& s) {
    if (!argCount(s, D.line, 1)) return false;
    int32_t frames = 0;
    if (!arg(s, 0, &frames) || frames < 0) {
      qn::kit::logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
    adoptOwned(s, make<T>(frames));
    return true;
  }
};

// Describes a hand-written member for the call wrappers (its binding names).
struct RawMember {
  const char* name;
  const char* getName;
  const char* setName;
};

}  // namespace spinejs
}  // namespace qn

// Constructors with the module's owning holder (the kit's shapes otherwise).
#define SPINE_CTOR_BODY(N, BODY, ...)                                                                       \
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(__VA_ARGS__)> kit_ctor{                                 \
      &QN_KIT_MODULE, "js_new_spine_" #N, "js_delete_spine_" #N, __LINE__, kitScriptName, &js_spine_##N##_class, \
      ::qn::kit::Holder::Shared, __VA_ARGS__};                                                              \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::spinejs::BODY<kit_ctor>>, kit_ctor.name)
#define SPINE_CTOR(N, ...) SPINE_CTOR_BODY(N, ctorBody, __VA_ARGS__)
// The same, keeping the object arguments' script objects alive with the new one.
#define SPINE_CTOR_KEEP(N, ...) SPINE_CTOR_BODY(N, ctorKeepBody, __VA_ARGS__)
#define SPINE_CTOR_DEFAULT(N)                                                                               \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                       \
      &QN_KIT_MODULE, "js_new_spine_" #N, "js_delete_spine_" #N, __LINE__, kitScriptName, &js_spine_##N##_class, \
      ::qn::kit::Holder::Shared, nullptr};                                                                  \
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &::qn::spinejs::ctorDefaultBody<kit_ctor>>, kit_ctor.name)
#define SPINE_CTOR_SIG(N, IDX, ...)                                                                          \
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(__VA_ARGS__)> kit_ctor_sig_##IDX{                          \
      &QN_KIT_MODULE, "js_new_spine_" #N "__SWIG_" #IDX, "js_delete_spine_" #N, __LINE__, kitScriptName,       \
      &js_spine_##N##_class, ::qn::kit::Holder::Shared, __VA_ARGS__}
#define SPINE_CTOR_FAMILY(N, ...)                                                                           \
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{                                       \
      &QN_KIT_MODULE, "js_new_spine_" #N, "js_delete_spine_" #N, __LINE__, kitScriptName, &js_spine_##N##_class, \
      ::qn::kit::Holder::Shared, nullptr};                                                                  \
  kitClass.constructor(                                                                                     \
      &::qn::kit::ctorEntry<kit_ctor, &::qn::spinejs::ctorFamilyBody<kit_ctor, __VA_ARGS__>>, kit_ctor.name)

// A class without members yet: its registration, parent and finaliser.
#define SPINE_CLASS(N, T, SCRIPT, PARENT_PROTO)         \
  bool js_register_spine_##N(se::Object* ns) {          \
    QN_KIT_BEGIN(spine, N, T, SCRIPT, PARENT_PROTO);    \
    QN_KIT_END(spine, N);                               \
  }

// Hand-written members: BODY is `bool (se::State&)`; C the script class token of the binding names.
#define SPINE_RAW_METHOD(C, M, BODY)                                                                        \
  static constexpr ::qn::spinejs::RawMember kit_raw_##M{"js_spine_" #C "_" #M, nullptr, nullptr};            \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_raw_##M, BODY, 0U>, kit_raw_##M.name)
#define SPINE_RAW_PROP(C, M, GET, SET)                                                                      \
  static constexpr ::qn::spinejs::RawMember kit_raw_##M{nullptr, "js_spine_" #C "_" #M "_get",               \
                                                        "js_spine_" #C "_" #M "_set"};                       \
  kitClass.property(#M, &::qn::kit::getterEntry<kit_raw_##M, GET>, &::qn::kit::setterEntry<kit_raw_##M, SET>, \
                    kit_raw_##M.getName, kit_raw_##M.setName)

// Plain getter/setter pairs of the runtime (getX / setX).
#define SPINE_GS(C, M, NAME) QN_KIT_PROP(spine, C, M, &KitSelf::get##NAME, &KitSelf::set##NAME)
