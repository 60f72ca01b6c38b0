/*
 * Passes named text messages between script and the host platform in both directions. A script
 * calls sendToNative, which forwards to the platform method; a native message enters through the
 * sink set at registration and reaches the function the script assigned to onNative. Both the sink
 * and the finalizer work on one shared pointer to the current bridge, so a script must construct a
 * bridge and assign onNative before native messages can arrive.
 */
#include "bindings/manual/ScriptNativeBridge.h"

#include "base/Log.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/manual/jsb_global_internal.h"
#include "platform/apple/JsbBridge.h"

namespace {

const char* const kSourceFile = "bindings/manual/ScriptNativeBridge";

using qn::jsbrt::argumentError;
using qn::jsbrt::stringRule;

se::Class* gScriptNativeBridgeClass = nullptr;
// Non-owning, and the newest bridge wins. With A constructed before B, messages go to B;
// collecting A changes nothing, while collecting B leaves null rather than going back to A.
ScriptNativeBridge* gCurrentBridge = nullptr;

bool ScriptNativeBridge_finalize(se::State& s) {
  // Only the bridge that native messages reach is forgotten; collecting an older one leaves it alone.
  if (s.nativeThisObject() == gCurrentBridge) gCurrentBridge = nullptr;
  return true;
}
SE_BIND_FINALIZE_FUNC(ScriptNativeBridge_finalize)

bool ScriptNativeBridge_constructor(se::State& s) {
  auto* holder = se::makeSharedHolder(new (std::nothrow) ScriptNativeBridge());
  if (holder == nullptr) return true;  // the object stays without a native bridge
  s.thisObject()->setPrivateObject(holder);
  gCurrentBridge = holder->getData().get();
  return true;
}
SE_BIND_CTOR(ScriptNativeBridge_constructor, gScriptNativeBridgeClass, ScriptNativeBridge_finalize)

bool ScriptNativeBridge_sendToNative(se::State& s) {
  const auto& args = s.args();
  if (args.empty() || args.size() > 2) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting at least %d and less than %d",
                      kSourceFile, __LINE__, static_cast<int>(args.size()), 1, 3);
    return false;
  }
  std::string name;
  std::string arg;
  if (!stringRule(args[0], &name)) {
    argumentError(kSourceFile, __LINE__, "ScriptNativeBridge_sendToNative", "Converting first argument failed!");
    return false;
  }
  // With a single argument, arg stays empty and the platform method receives an empty string.
  if (args.size() == 2 && !stringRule(args[1], &arg)) {
    argumentError(kSourceFile, __LINE__, "ScriptNativeBridge_sendToNative", "Converting second argument failed!");
    return false;
  }
  if (!qn::callPlatformStringMethod(name, arg)) {
    argumentError(kSourceFile, __LINE__, "ScriptNativeBridge_sendToNative", "call platform event failed!");
    return false;
  }
  return true;
}
SE_BIND_FUNC(ScriptNativeBridge_sendToNative)

bool ScriptNativeBridge_getCallback(se::State& s) {
  auto* self = static_cast<ScriptNativeBridge*>(s.nativeThisObject());
  if (self == nullptr) return true;
  // Returns whatever was last assigned, callable or not: after onNative = 5 it reads 5, though
  // messages are dropped.
  s.rval() = self->scriptCallback;
  return true;
}
SE_BIND_PROP_GET(ScriptNativeBridge_getCallback)

bool ScriptNativeBridge_setCallback(se::State& s) {
  auto* self = static_cast<ScriptNativeBridge*>(s.nativeThisObject());
  const auto& args = s.args();
  if (self == nullptr || args.empty()) return true;
  const se::Value& v = args[0];
  // The previous function is no longer needed by this bridge.
  if (self->scriptCallback.isObject()) s.thisObject()->detachObject(self->scriptCallback.toObject());
  // Must follow the detach above, because the old value is the only record of which object was
  // attached.
  self->scriptCallback = v;
  if (!v.isObject()) {
    // Undefined and null disconnect; numbers, booleans and strings are not callable and do the same.
    self->messageHandler = nullptr;
    return true;
  }
  s.thisObject()->attachObject(v.toObject());
  // v refers into this call's arguments, so the handler captures its own copy to use after the
  // setter has returned.
  se::Value fn = v;
  self->messageHandler = [fn](const std::string& name, const std::string& arg) {
    // Native code may call in with no script frame active, and V8 needs an open handle scope for
    // the local handles made here.
    se::HandleScopeGuard scope;
    se::ValueArray callArgs;
    callArgs.emplace_back(name);
    // An empty arg is left out, so the script function sees one argument and cannot tell an empty
    // string from none.
    if (!arg.empty()) callArgs.emplace_back(arg);
    fn.toObject()->call(callArgs, nullptr);
  };
  return true;
}
SE_BIND_PROP_SET(ScriptNativeBridge_setCallback)

}  // namespace

ScriptNativeBridge* ScriptNativeBridge::current() { return gCurrentBridge; }

void ScriptNativeBridge::sendToScript(const std::string& name, const std::string& arg) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Messages are not queued: one sent before onNative is assigned is lost, with only this warning.
  if (gCurrentBridge == nullptr || !gCurrentBridge->messageHandler || engine == nullptr || !engine->isValid()) {
    QN_LOGW("ScriptNativeBridge: no script handler, message %s dropped", name.c_str());
    return;
  }
  // The handler may replace itself (assign onNative) while it runs.
  MessageHandler handler = gCurrentBridge->messageHandler;
  handler(name, arg);
}

bool register_script_native_bridge(se::Object* global) {
  se::Class* cls = se::Class::create("ScriptNativeBridge", global, nullptr, _SE(ScriptNativeBridge_constructor));
  if (cls == nullptr) return false;
  cls->defineFinalizeFunction(_SE(ScriptNativeBridge_finalize));
  cls->defineFunction("sendToNative", _SE(ScriptNativeBridge_sendToNative));
  cls->defineProperty("onNative", _SE(ScriptNativeBridge_getCallback), _SE(ScriptNativeBridge_setCallback));
  cls->install();
  gScriptNativeBridgeClass = cls;
  // The sink is a static function that looks up the current bridge per message, so it is set once
  // here and not for each bridge.
  qn::JsbBridge::setScriptSink(&ScriptNativeBridge::sendToScript);
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
