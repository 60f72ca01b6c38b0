#include "bindings/manual/jsb_runtime_host.h"

namespace qn {

namespace {
ScriptRuntimeHost* gHost = nullptr;
}  // namespace

void ScriptRuntimeHost::setCurrent(ScriptRuntimeHost* host) { gHost = host; }
ScriptRuntimeHost* ScriptRuntimeHost::current() { return gHost; }

}  // namespace qn
