#include "bindings/manual/jsb_script_forward.h"

#include <map>
#include <unordered_set>

#include <v8-function.h>
#include <v8-script.h>
#include <string>
#include <vector>

#include "base/ErrorTally.h"

namespace qn {
namespace jsb_forward {

struct WeakScriptObject::Cell {
  v8::Global<v8::Object> handle;
  ~Cell();
};

namespace {
// The cells whose handle is still set; emptied before the virtual machine goes.
std::unordered_set<WeakScriptObject::Cell*>& liveCells() {
  static std::unordered_set<WeakScriptObject::Cell*> cells;
  return cells;
}

// The method callers made in the running virtual machine, and the engine's own Function.prototype.call taken
// before any game script ran (bound to itself: invoke(f, o, ...args) is f.call(o, ...args) whatever script
// later does to "call"). Emptied before the virtual machine goes; never destroyed (they may outlive statics).
std::vector<v8::Global<v8::Function>*>& liveCallers() {
  static auto* callers = new std::vector<v8::Global<v8::Function>*>();
  return *callers;
}
v8::Global<v8::Function>& invokeFunction() {
  static auto* invoke = new v8::Global<v8::Function>();
  return *invoke;
}

v8::Local<v8::Function> runFunctionSource(v8::Isolate* isolate, v8::Local<v8::Context> context, const std::string& text) {
  v8::Local<v8::String> source;
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> made;
  if (!v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
           .ToLocal(&source) ||
      !v8::Script::Compile(context, source).ToLocal(&script) || !script->Run(context).ToLocal(&made) ||
      !made->IsFunction()) {
    return {};
  }
  return made.As<v8::Function>();
}

// True for a plain identifier ([A-Za-z_$][A-Za-z0-9_$]*), never a reserved word here: the forwarded
// methods' names start with an underscore.
bool isIdentifier(const char* text) {
  if (text == nullptr || text[0] != '_') return false;
  for (const char* c = text; *c != 0; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '_' || *c == '$' ||
                    (c != text && *c >= '0' && *c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The caller of method with argc arguments: function (o, a0, ...) { var f = o[name]; if f is a function,
// invoke(f, o, a0, ...) and return invoke; else return f } (the receiver's value of the name is read once, as
// a native lookup would). Empty when it cannot be made (the native lookup is used then).
v8::Local<v8::Function> callerFor(v8::Isolate* isolate, v8::Local<v8::Context> context, ForwardedMethod* method,
                                  int argc, v8::Local<v8::String> name) {
  if (method->generation != se::internal::gPropertyKeyGeneration) {
    // Callers of an ended virtual machine were emptied with it and their cells are used again; a cell still
    // set (its machine ended without the clean-up) belongs to freed memory and is left alone, never reset.
    for (auto*& c : method->callers) {
      if (c != nullptr && !c->IsEmpty()) c = nullptr;
    }
    method->generation = se::internal::gPropertyKeyGeneration;
  }
  v8::Global<v8::Function>*& slot = method->callers[argc];
  if (slot != nullptr && !slot->IsEmpty()) return slot->Get(isolate);
  if (invokeFunction().IsEmpty()) return {};
  std::string params;
  for (int i = 0; i < argc; ++i) params += ", a" + std::to_string(i);
  // A method name that is an identifier is read as a named property (the interpreter's named load, the
  // cheapest read it has); any other name by its string.
  const std::string read = isIdentifier(method->key.text) ? std::string("o.") + method->key.text : "o[name]";
  const std::string text = "(function (name, invoke) { 'use strict'; return function (o" + params + ") { var f = " +
                           read + "; if (typeof f !== 'function') return f; invoke(f, o" + params +
                           "); return invoke; }; })";
  v8::Local<v8::Function> factory = runFunctionSource(isolate, context, text);
  if (factory.IsEmpty()) return {};
  v8::Local<v8::Value> args[] = {name, invokeFunction().Get(isolate)};
  v8::Local<v8::Value> made;
  if (!factory->Call(context, v8::Undefined(isolate), 2, args).ToLocal(&made) || !made->IsFunction()) return {};
  if (slot == nullptr) slot = new v8::Global<v8::Function>();
  slot->Reset(isolate, made.As<v8::Function>());
  liveCallers().push_back(slot);  // emptied (and the list cleared) before this machine ends
  return made.As<v8::Function>();
}

// The script engine's own line for a method that is not a function (see ScriptEngine::callFunction), once
// per hook and machine, as there: a hook native code calls for every node would otherwise log a line per
// node (thousands while a scene is made). Every call is counted for the run's report.
void logNotAFunction(v8::Isolate* isolate, const char* method, v8::Local<v8::Value> value) {
  if (!qn::noteMissingHook(method, se::internal::vmGeneration())) return;
  se::Value fnVal;
  se::internal::convertJsValueToSe(isolate, value, &fnVal);
  se::logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): %s is not a function: %s",
                          "bindings/jswrapper/v8/ScriptEngine", 590, method, fnVal.toStringForce().c_str());
}
}  // namespace

WeakScriptObject::Cell::~Cell() {
  if (liveCells().erase(this) != 0) handle.Reset();
}

WeakScriptObject::WeakScriptObject(se::Object* obj) {
  if (!alive(obj)) return;
  v8::Isolate* isolate = se::Object::getIsolate();
  if (isolate == nullptr) return;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> local = obj->getJSObject();
  if (local.IsEmpty()) return;
  _cell = std::make_shared<Cell>();
  _cell->handle.Reset(isolate, local);
  _cell->handle.SetWeak();  // emptied by the collector with the object
  liveCells().insert(_cell.get());
}

bool WeakScriptObject::expired() const { return _cell == nullptr || _cell->handle.IsEmpty(); }

se::Object* WeakScriptObject::get() const {
  if (expired()) return nullptr;
  v8::Isolate* isolate = se::Object::getIsolate();
  if (isolate == nullptr) return nullptr;
  v8::Local<v8::Object> local = _cell->handle.Get(isolate);
  if (local.IsEmpty()) return nullptr;
  auto* obj = static_cast<se::Object*>(se::ObjectWrap::unwrap(local));
  return alive(obj) ? obj : nullptr;
}

void WeakScriptObject::installCleanupHook() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) return;
  engine->addBeforeCleanupHook([]() {
    auto& cells = liveCells();
    for (Cell* c : cells) c->handle.Reset();
    cells.clear();
    for (v8::Global<v8::Function>* c : liveCallers()) c->Reset();
    liveCallers().clear();
    invokeFunction().Reset();
  });
  // Taken now, while the engine starts and no game script has run yet.
  v8::Isolate* isolate = engine->getIsolate();
  if (isolate == nullptr) return;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  if (context.IsEmpty()) return;
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Function> made = runFunctionSource(
      isolate, context, "(function () { 'use strict'; var call = Function.prototype.call; return call.bind(call); })");
  v8::Local<v8::Value> invoke;
  if (!made.IsEmpty() && made->Call(context, v8::Undefined(isolate), 0, nullptr).ToLocal(&invoke) &&
      invoke->IsFunction()) {
    invokeFunction().Reset(isolate, invoke.As<v8::Function>());
  }
}

bool callMethodV8(se::Object* target, ForwardedMethod* method, int argc, v8::Local<v8::Value>* argv) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || argc < 0 || argc > ForwardedMethod::kMaxArgs) return false;
  v8::Isolate* isolate = engine->getIsolate();
  if (isolate == nullptr) return false;
  v8::Local<v8::Object> obj = target != nullptr ? target->getJSObject() : v8::Local<v8::Object>();
  if (obj.IsEmpty()) return false;  // collected, or of an ended virtual machine
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  if (context.IsEmpty()) return false;
  bool ok = false;
  v8::Global<v8::Function>* kept =
      method->generation == se::internal::gPropertyKeyGeneration ? method->callers[argc] : nullptr;
  v8::Local<v8::Function> caller;
  v8::Local<v8::String> name;
  if (kept != nullptr && !kept->IsEmpty()) {
    // The kept strong handle seen as a local one (no handle made per call), as property keys are.
    caller = *reinterpret_cast<v8::Local<v8::Function>*>(kept);
  } else {
    name = se::propertyKey(isolate, &method->key);
    if (name.IsEmpty()) return false;
    caller = callerFor(isolate, context, method, argc, name);
  }
  if (!caller.IsEmpty()) {
    v8::Local<v8::Value> args[ForwardedMethod::kMaxArgs + 1];
    args[0] = obj;
    for (int i = 0; i < argc; ++i) args[i + 1] = argv[i];
    v8::Local<v8::Value> result;
    // A function back: the method was called (a throw leaves the result empty and is reported below).
    if (caller->Call(context, v8::Undefined(isolate), argc + 1, args).ToLocal(&result)) {
      ok = result->IsFunction();
      if (!ok) logNotAFunction(isolate, method->key.text, result);
    }
  } else if (!tryCatch.HasCaught()) {
    v8::Local<v8::Value> fn;
    if (obj->Get(context, name).ToLocal(&fn)) {
      if (fn->IsFunction()) {
        ok = true;
        // The result is dropped; a throw (an empty result) is reported through tryCatch below.
        const bool returned = !fn.As<v8::Function>()->Call(context, obj, argc, argv).IsEmpty();
        (void)returned;
      } else {
        logNotAFunction(isolate, method->key.text, fn);
      }
    }
  }
  if (tryCatch.HasCaught()) {
    if (!tryCatch.Message().IsEmpty()) engine->onMessage(tryCatch.Message());
    return false;
  }
  return ok;
}

std::vector<std::string>& installedManual(const char* module) {
  static std::map<std::string, std::vector<std::string>> lists;
  return lists[module];
}

void defineManual(const char* module, se::Object* target, const char* cls, const char* kind, const char* member,
                  se::FunctionEntry fn, const char* binding) {
  if (target == nullptr) return;
  const bool getter = std::string(kind) == "getter";
  const bool ok = getter ? target->defineProperty(member, fn, nullptr) : target->defineFunction(member, fn);
  if (ok) installedManual(module).push_back(std::string(cls) + " " + kind + " " + member + " " + binding);
}

}  // namespace jsb_forward
}  // namespace qn
