#pragma once
// Shared by the units of the engine-core hand-written additions (jsb_quarn_manual*.cpp): their reported
// source, the report forms and the text rule, and the registration steps defined in their own units.
#include <cstddef>
#include <string>

#include "bindings/jswrapper/SeApi.h"

namespace qn {
namespace coremanual {

extern const char* const kSource;  // "bindings/manual/jsb_quarn_manual"

// [SE_ERROR] " (%s, %d): wrong number of arguments: %d, was expecting %d".
void countError(int line, size_t received, size_t expected);
// "jsb: ERROR: File %s: Line: %d, Function: %s\n" and the message, when errors are logged.
void report(int line, const char* binding, const char* message);
// Text arguments: a string as it is, a number as "%.17g", undefined and null empty; others refused.
bool textFrom(const se::Value& v, std::string* out);

// An ArrayBuffer over the this-object's native bytes (no copy) that keeps the this-object alive while the
// buffer lives; false (nothing returned) without a native object. Shared with the geometry additions.
bool bufferOverNative(se::State& s, size_t bytes);

// Step 5: the canvas drawing hooks on the interface's prototype.
void registerCanvasHooks(se::Object* canvasProto);
// Step 2: PlistParser.getInstance and the replacing parse.
void registerPlistParser(se::Object* jsb);

}  // namespace coremanual
}  // namespace qn
