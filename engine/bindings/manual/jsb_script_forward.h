#pragma once
// What the hand-written listener bindings share: a script object held weakly by a native listener, and the
// call of a fixed script method on it. Nothing roots the object a listener answers to, so the collector may
// free it while the native target still fires events; a forwarder then calls nothing instead of reaching a
// freed object. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <v8-exception.h>
#include <v8-function.h>
#include <v8-persistent-handle.h>

#include "bindings/jswrapper/SeApi.h"

namespace qn {
namespace jsb_forward {

// A weak engine handle on the script object (it does not keep the object, nor its native holder, alive).
// Copies share the handle. Every handle is emptied before the virtual machine it belongs to is torn down.
class WeakScriptObject final {
 public:
  WeakScriptObject() = default;
  explicit WeakScriptObject(se::Object* obj);
  // The object while its script side lives; null once collected (or for a plain object without a record).
  // Needs an open handle scope.
  se::Object* get() const;
  bool expired() const;

  // Run by every module registration that makes these handles: empties them all when the virtual machine
  // is cleaned up.
  static void installCleanupHook();

  struct Cell;

 private:
  std::shared_ptr<Cell> _cell;
};

// True while obj's script object is alive (not collected, same virtual machine).
inline bool alive(se::Object* obj) { return obj != nullptr && !obj->getWrap().isEmpty(); }

// Calls `method` on `target`; a missing method logs (the script engine's line) and the native side goes on.
inline bool callMethod(se::Object* target, const char* method, uint32_t argc, se::Value* args,
                       se::Value* rval = nullptr) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !alive(target)) return false;
  // A throwing method is reported through the engine's uncaught-exception channel here, so the native
  // operation (and the next listener) goes on with no exception pending.
  v8::TryCatch tryCatch(engine->getIsolate());
  const bool ok = engine->callFunction(target, method, argc, args, rval);
  if (tryCatch.HasCaught()) {
    if (!tryCatch.Message().IsEmpty()) engine->onMessage(tryCatch.Message());
    return false;
  }
  return ok;
}

// A script method the forwarders call often: its name (the engine string found once per virtual machine) and,
// per argument count, the small script function that looks the method up on its receiver by that name and
// calls it (made on first use in each virtual machine). The lookup then runs in script, where the engine
// keeps what it learnt of the receiver's layout from one call to the next, instead of a name lookup from C++
// per call; a method script replaces is found at the next call all the same.
struct ForwardedMethod {
  static constexpr int kMaxArgs = 10;
  se::PropertyKey key;
  uint32_t generation{0};  // of the name cache the callers below were made with
  v8::Global<v8::Function>* callers[kMaxArgs + 1]{};
};

// As callMethod, for the forwarders that fire often: the arguments are already engine values made in the
// caller's handle scope, so no se::Value, no second handle scope and no name lookup by text per call. The same
// outcomes and reports as callMethod (a missing method logs the script engine's line, a throwing one goes to
// the uncaught-exception channel); the method's result is dropped.
bool callMethodV8(se::Object* target, ForwardedMethod* method, int argc, v8::Local<v8::Value>* argv);

// What a hand-written registration installed, in its order: "class kind member binding" per line (kind
// "function", "static" or "getter"). Each registration starts its module's list afresh.
std::vector<std::string>& installedManual(const char* module);
// Defines the function (or getter, with kind "getter") on target and records the line.
void defineManual(const char* module, se::Object* target, const char* cls, const char* kind, const char* member,
                  se::FunctionEntry fn, const char* binding);

}  // namespace jsb_forward
}  // namespace qn
