#pragma once
// The guard of every hand-written entry point, kept apart from the rest of the kit so the script layer's own
// entry points (bindings/jswrapper) can use it without the kit's conversions.

#include <exception>
#include <utility>

#include "base/ErrorTally.h"
#include "bindings/jswrapper/State.h"

namespace qn {
namespace kit {

// The guard of every hand-written entry point (one that reads the engine's call itself instead of going through
// the call wrappers): a native exception ends the call as a reported failure, as in every other bound call,
// and never crosses the engine's frames (which would end the process). Costs nothing when nothing throws.
template <typename Body>
inline void guardEntry(const char* name, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    qn::ErrorReport report;  // the exception's line and the failed call: one binding error
    se::internal::reportNativeException(name, e.what());
    se::internal::reportFailedCall(name);
  } catch (...) {
    qn::ErrorReport report;
    se::internal::reportNativeException(name, nullptr);
    se::internal::reportFailedCall(name);
  }
}

}  // namespace kit
}  // namespace qn
