#pragma once
// Helpers shared by the global-function units and the bridge classes: the report forms, the argument
// rules, and the per-VM state (module cache, pending image requests).
#include <cstddef>
#include <cstdint>
#include <string>

#include "bindings/jswrapper/SeApi.h"

namespace qn {
namespace jsbrt {

extern const char* const kGlobalSource;  // "bindings/manual/jsb_global"

// [SE_ERROR] " (%s, %d): wrong number of arguments: %d, was expecting %d".
void countError(int line, size_t received, int expected);
// The two-line argument error, written only when errors are logged.
void argumentError(int line, const char* bindingName, const char* message);
// The same report naming another source file (the bridge classes).
void argumentError(const char* source, int line, const char* bindingName, const char* message);

// String rule: String -> its text, Number -> forced text, Undefined/Null -> "". Others refused.
bool stringRule(const se::Value& v, std::string* out);
// Boolean rule: Undefined/Null false, Number != 0, Boolean its value, anything else false.
bool booleanRule(const se::Value& v);

// Module cache (require.cpp) and image request tables (image.cpp), emptied by the cleanup hooks.
void clearModuleCache();
void dropPendingImageRequests();
// Image loads whose callback is still held (diagnostics and tests).
size_t pendingImageLoadCount();

// The full path of a script name given by script (`require`, `requireModule`): the name itself or, when only
// its encrypted ".jsc" twin exists, the twin's place with the name's extension. Never a path outside the
// bundle's roots and the writable directory; "" when the name is refused or missing.
std::string resolveScriptName(const std::string& name);

// The rewriting of nested requireModule calls inside a module's text (exposed for tests).
std::string rewriteRequireModuleCalls(const std::string& text);

// Registration steps defined in their own units.
void registerZipUtils(se::Object* jsbObj);
void registerTextCodecs(se::Object* global);
bool registerRequire(se::Object* global);

// Resolves a script-given destination inside the writable directory (relative names are taken
// relative to it). Returns "" when the name climbs out of it or names a directory root.
std::string resolveWritablePath(const std::string& path);

}  // namespace jsbrt
}  // namespace qn
