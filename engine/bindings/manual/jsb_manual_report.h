#pragma once
// The report forms and the text rule shared by the hand-written binding modules (graphics, skeletal
// animation, pipeline, platform, audio, network, the global functions and the engine core's additions): each
// passes the source path its reports print.
#include <cstddef>
#include <string>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"

namespace qn {
namespace manual {

// "jsb: ERROR: File %s: Line: %d, Function: %s\n", then the message, when errors are logged.
inline void report(const char* file, int line, const char* binding, const char* message) {
  if (!qn::logEnabled(qn::LogLevel::ERROR)) return;
  qn::log(qn::LogLevel::ERROR, "jsb: ERROR: File %s: Line: %d, Function: %s\n", file, line, binding);
  qn::log(qn::LogLevel::ERROR, "%s", message);
}

// [SE_ERROR] " (%s, %d): wrong number of arguments: %d, was expecting %d".
inline void countError(const char* file, int line, size_t got, size_t expected) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", file, line,
                    static_cast<int>(got), static_cast<int>(expected));
}

// Text arguments: a string as it is, a number as "%.17g", undefined and null empty; others refused.
inline bool textFrom(const se::Value& v, std::string* out) {
  switch (v.getType()) {
    case se::Value::Type::String: *out = v.toString(); return true;
    case se::Value::Type::Number: *out = v.toStringForce(); return true;
    case se::Value::Type::Undefined:
    case se::Value::Type::Null: out->clear(); return true;
    default: return false;
  }
}

}  // namespace manual
}  // namespace qn
