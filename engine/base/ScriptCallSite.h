#pragma once
// Where script called the engine from, for an error found while the call runs (a missing sound): " (called at
// main.js:7:3)", the ending the bindings give their reports; empty when no script is running the call, off the
// script's thread, or without a script engine. The script engine installs the source as it starts, so the
// layers below the bindings name the call site as the bindings do.
#include <string>

namespace qn {

using ScriptCallSiteSource = std::string (*)();
void setScriptCallSiteSource(ScriptCallSiteSource source);
std::string scriptCallSite();

}  // namespace qn
