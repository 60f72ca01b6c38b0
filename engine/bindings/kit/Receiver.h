#pragma once
// A checked receiver: members written for a Target type, bound on the script class of a Stored type whose
// objects may or may not be Targets (an interface whose only implementation the members need). Check turns
// the native this into the Target (null: refused, it reports why); a refused call does not run the member
// and answers the fallback (the result type's default unless one is given).
//
//   NativePipeline* nativeOf(BasicPipeline& p);                 // the check, with its report
//   constexpr qn::kit::Receiver<BasicPipeline, NativePipeline, &nativeOf> onNative{};
//   QN_KIT_METHOD_FN(beginSetup, onNative.on(+[](NativePipeline& n) { n.beginSetup(); }));
//   QN_KIT_METHOD_FN(addBuffer, onNative.on(+[](NativePipeline& n, ...) {...}, kNoResource));
//
// The adapter is an ordinary callable of the kit's method shape (Stored& first), so every member form
// (methods, accessors, overload signatures) takes it, and the script signature is the member's own.
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/kit/Kit.h"

namespace qn {
namespace kit {

template <typename T>
struct NotDeduced {
  using type = T;
};

template <typename Stored, typename Target, Target* (*Check)(Stored&), typename R, typename... A>
struct OnReceiver {
  using Fallback = std::conditional_t<std::is_void_v<R>, std::nullptr_t, R>;
  R (*fn)(Target&, A...);
  Fallback fallback;

  R operator()(Stored& self, A... a) const {
    Target* target = Check(self);
    if constexpr (std::is_void_v<R>) {
      if (target != nullptr) fn(*target, std::forward<A>(a)...);
    } else {
      if (target == nullptr) return fallback;
      return fn(*target, std::forward<A>(a)...);
    }
  }
};

template <typename Stored, typename Target, Target* (*Check)(Stored&), typename R, typename... A>
struct Callable<OnReceiver<Stored, Target, Check, R, A...>> {
  using Ret = R;
  using Args = std::tuple<Stored&, A...>;
  static constexpr size_t arity = 1 + sizeof...(A);
  static constexpr bool member = false;
};

template <typename Stored, typename Target, Target* (*Check)(Stored&)>
struct Receiver {
  template <typename R, typename... A>
  constexpr OnReceiver<Stored, Target, Check, R, A...> on(R (*fn)(Target&, A...)) const {
    return {fn, typename OnReceiver<Stored, Target, Check, R, A...>::Fallback{}};
  }
  template <typename R, typename... A>
  constexpr OnReceiver<Stored, Target, Check, R, A...> on(R (*fn)(Target&, A...),
                                                          typename NotDeduced<R>::type fallback) const {
    return {fn, fallback};
  }
};

}  // namespace kit
}  // namespace qn
