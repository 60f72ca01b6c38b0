#pragma once
// Argument and error-report plumbing shared by the network bindings (downloader, XMLHttpRequest,
// WebSocket, Socket.IO), so every one of them reads text arguments and reports errors alike.
#include <string>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"

namespace jsb_network_args {

// Logs an error of a binding function, with the binding's source name and the line it came from.
inline void reportError(const char* source, int line, const char* function, const char* message) {
  if (!qn::logEnabled(qn::LogLevel::ERROR)) return;
  qn::log(qn::LogLevel::ERROR, "jsb: ERROR: File %s: Line: %d, Function: %s\n", source, line, function);
  qn::log(qn::LogLevel::ERROR, "%s", message);
}

// String arguments: strings as they are, numbers as their text ("%.17g"), undefined and null as "";
// anything else fails.
inline bool toText(const se::Value& v, std::string* out) {
  if (v.isString()) {
    *out = v.toString();
    return true;
  }
  if (v.isNumber()) {
    *out = v.toStringForce();
    return true;
  }
  if (v.isNullOrUndefined()) {
    out->clear();
    return true;
  }
  return false;
}

}  // namespace jsb_network_args
