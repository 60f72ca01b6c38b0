#pragma once
// Where script called native code from, for the reports of failed binding calls.
#include <string>

namespace se {

// The position of the innermost script frame on the stack ("main.js:7:3"); empty when no script is running
// (a call from native code) or there is no valid engine.
std::string callerPosition();

}  // namespace se
