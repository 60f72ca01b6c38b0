#include "bindings/manual/jsb_script_forward.h"

#include <map>
#include <unordered_set>

#include <v8-function.h>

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
  });
}

bool callMethodV8(se::Object* target, se::PropertyKey* method, int argc, v8::Local<v8::Value>* argv) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !alive(target)) return false;
  v8::Isolate* isolate = engine->getIsolate();
  if (isolate == nullptr) return false;
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::String> name = se::propertyKey(isolate, method);
  if (name.IsEmpty()) return false;
  v8::Local<v8::Context> context = engine->getContext();
  v8::Local<v8::Object> obj = target->getJSObject();
  v8::Local<v8::Value> fn;
  bool ok = false;
  if (!context.IsEmpty() && !obj.IsEmpty() && obj->Get(context, name).ToLocal(&fn)) {
    if (fn->IsFunction()) {
      ok = true;
      // The result is dropped; a throw (an empty result) is reported through tryCatch below.
      const bool returned = !fn.As<v8::Function>()->Call(context, obj, argc, argv).IsEmpty();
      (void)returned;
    } else {
      // The script engine's own line for a method that is not a function (see ScriptEngine::callFunction).
      se::Value fnVal;
      se::internal::convertJsValueToSe(isolate, fn, &fnVal);
      se::logWithTag(1, "[SE_ERROR]", " (%s, %d): %s is not a function: %s", "bindings/jswrapper/v8/ScriptEngine",
                     590, method->text, fnVal.toStringForce().c_str());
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
