// Built by the refused-conversion tests only: a class type that reaches the kit without a Convert
// specialisation must stop the build (naming the type), unless it is declared (KIT_REFUSED_DECLARED).
#include "bindings/kit/Kit.h"

namespace refused {
struct Undeclared {
  int value{0};
};
}  // namespace refused

#ifdef KIT_REFUSED_DECLARED
QN_KIT_RECORD(refused::Undeclared);
#endif

namespace {
constexpr qn::kit::Module kRefused{"tests/bindings/kit/refused"};
}

bool readUndeclared(const se::Value& v, refused::Undeclared* out) {
#ifdef KIT_REFUSED_TO_SCRIPT
  se::Value tmp;
  (void)v;
  return qn::kit::toScript(*out, &tmp, nullptr, &kRefused);
#else
  return qn::kit::fromScript(v, out, nullptr, &kRefused);
#endif
}
