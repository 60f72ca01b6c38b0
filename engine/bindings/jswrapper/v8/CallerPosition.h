#pragma once
// Where script called native code from, for the reports of failed binding calls.
#include <string>

namespace se {

// The position of the innermost script frame on the stack ("main.js:7:3"); empty when no script is running
// (a call from native code) or there is no valid engine.
std::string callerPosition();

// " (called at main.js:7:3)" for a call from script, empty for one from native code: the ending every
// report of a refused binding call carries (count lines and conversion failure lines alike).
std::string calledAtSuffix();

// se::logWithTag with calledAtSuffix() after the message: the count lines of hand-written bindings.
void logWithCaller(int level, const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// The same line not counted as an engine error: the call site of an error counted under a kind of its own.
void logUncountedWithCaller(int level, const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace se
