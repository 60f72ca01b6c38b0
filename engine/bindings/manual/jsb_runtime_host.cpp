/*
 * Keeps the one installed host in a process-wide pointer and combines it with the script engine's
 * state to decide whether events may enter script.
 */
#include "bindings/manual/jsb_runtime_host.h"

#include "bindings/jswrapper/SeApi.h"

namespace qn {

namespace {
ScriptRuntimeHost* gHost = nullptr;
}  // namespace

void ScriptRuntimeHost::setCurrent(ScriptRuntimeHost* host) { gHost = host; }
ScriptRuntimeHost* ScriptRuntimeHost::current() { return gHost; }

bool scriptAcceptsEvents() {
  return gHost != nullptr && gHost->getScheduler() != nullptr && se::ScriptEngine::acceptsScript();
}

}  // namespace qn
