#include "bindings/manual/jsb_runtime_host.h"

#include "bindings/jswrapper/SeApi.h"

namespace qn {

namespace {
ScriptRuntimeHost* gHost = nullptr;
}  // namespace

void ScriptRuntimeHost::setCurrent(ScriptRuntimeHost* host) { gHost = host; }
ScriptRuntimeHost* ScriptRuntimeHost::current() { return gHost; }

bool scriptAcceptsEvents() {
  if (gHost == nullptr || gHost->getScheduler() == nullptr) return false;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // The global object goes first in the engine's tear-down, the isolate last.
  return engine != nullptr && engine->isValid() && engine->getGlobalObject() != nullptr &&
         se::Object::getIsolate() != nullptr;
}

}  // namespace qn
