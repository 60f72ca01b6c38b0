/*
 * Builds script classes on V8 function templates and maps native type names to them. A class is
 * created, given its members, and then installed, which turns the template into a constructor
 * function on the namespace object; members defined here must come before that step. The isolate
 * set by setIsolate() is shared by all classes and must be in place before the first create().
 * Teardown has two stages: destroy() drops the engine handles and object references, and the class
 * memory and registry go later, once the engine's cleanup is over.
 */
#include "bindings/jswrapper/v8/Class.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <v8-context.h>
#include <v8-external.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include "bindings/jswrapper/State.h"
#include "bindings/jswrapper/v8/ScriptEngine.h"

namespace se {

namespace {
v8::Isolate* gClassIsolate = nullptr;
std::vector<Class*>* gClasses = nullptr;
// Keyed by the pointer itself: hashing and comparison use the address, not the characters.
std::unordered_map<const char*, Class*>* gRegistry = nullptr;

std::vector<Class*>& allClasses() {
  if (gClasses == nullptr) gClasses = new std::vector<Class*>();
  return *gClasses;
}

// The same entries by the text of the type name. A type's name string is not unique when the type is
// reached through a second shared object (or a hidden-visibility copy): a miss by address then finds the
// class by text and enters the new address, so the next lookup is one probe again.
std::unordered_map<std::string, Class*>* gRegistryByText = nullptr;
std::unordered_map<std::string, Class*>& registryByText() {
  if (gRegistryByText == nullptr) gRegistryByText = new std::unordered_map<std::string, Class*>();
  return *gRegistryByText;
}

std::unordered_map<const char*, Class*>& registry() {
  if (gRegistry == nullptr) {
    gRegistry = new std::unordered_map<const char*, Class*>();
    gRegistry->max_load_factor(1.0F);
  }
  return *gRegistry;
}

// Used when a class has no constructor entry: the instance gets no native object.
void defaultConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Called without "new", This() is some other object, so the slot is written only for a construct
  // call with exactly one internal field.
  v8::Local<v8::Object> self = info.This();
  if (info.IsConstructCall() && self->InternalFieldCount() == 1) self->SetAlignedPointerInInternalField(0, nullptr);
}

// The result is empty when V8 cannot make the string; callers must test it before use.
v8::MaybeLocal<v8::String> makeName(const char* name) {
  return v8::String::NewFromUtf8(gClassIsolate, name, v8::NewStringType::kNormal);
}

struct StaticProperty {
  std::string name;
  Value value;
  int attributes;
};
// Object-valued static properties wait here between defineStaticProperty() and install(). Each
// stored Value holds a reference, released when install() or destroy() erases the entry.
std::unordered_map<const Class*, std::vector<StaticProperty>>& pendingStatics() {
  static auto* m = new std::unordered_map<const Class*, std::vector<StaticProperty>>();
  return *m;
}
}  // namespace

Class::Class() = default;
Class::~Class() = default;

Class* Class::create(const std::string& className, Object* nsObject, Object* parentProto, FunctionEntry ctor,
                     void* data) {
  auto* cls = new Class();
  // Listed before init() so that cleanup() can reach it; a failed init() takes it off again, and
  // destroy() returns the references init() had already taken.
  allClasses().push_back(cls);
  if (!cls->init(className, nsObject, parentProto, ctor, data)) {
    auto& list = allClasses();
    list.erase(std::remove(list.begin(), list.end(), cls), list.end());
    cls->destroy();
    delete cls;
    return nullptr;
  }
  return cls;
}

// Walks every name but the last as a property, starting at nsObject: for {"a", "b", "C"} it reads
// a, then a.b, and creates C there. A missing or non-object step gives null and creates nothing.
Class* Class::create(const std::initializer_list<const char*>& classPath, Object* nsObject, Object* parentProto,
                     FunctionEntry ctor, void* data) {
  if (classPath.size() == 0 || nsObject == nullptr) return nullptr;
  Object* ns = nsObject;
  Value holder;
  auto it = classPath.begin();
  for (size_t i = 0; i + 1 < classPath.size(); ++i, ++it) {
    Value next;
    if (!ns->getProperty(*it, &next) || !next.isObject()) return nullptr;
    holder = next;  // keeps the intermediate namespace alive while we descend
    ns = holder.toObject();
  }
  return create(std::string(*it), ns, parentProto, ctor, data);
}

// References are taken before the first step that can fail, so destroy() can release them whatever
// the outcome.
bool Class::init(const std::string& className, Object* nsObject, Object* parentProto, FunctionEntry ctor,
                 void* data) {
  _name = className;
  _namespaceObject = nsObject;
  if (_namespaceObject) _namespaceObject->incRef();
  _parentProto = parentProto;
  if (_parentProto) _parentProto->incRef();
  _ctor = ctor;
  v8::HandleScope scope(gClassIsolate);
  v8::Local<v8::String> name;
  if (!makeName(className.c_str()).ToLocal(&name)) return false;
  v8::Local<v8::Value> tplData;
  // The constructor receives the raw pointer, unlike members, whose data is an EntryData. Without
  // data the handle stays empty and the callback sees undefined.
  if (data != nullptr) tplData = v8::External::New(gClassIsolate, data);
  v8::Local<v8::FunctionTemplate> tpl =
      v8::FunctionTemplate::New(gClassIsolate, ctor != nullptr ? ctor : defaultConstructor, tplData);
  tpl->SetClassName(name);
  // The single slot is for the native object pointer; defaultConstructor() and createInstance()
  // start it at null.
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  _ctorTemplate.Reset(gClassIsolate, tpl);
  return true;
}

v8::Local<v8::Value> Class::makeEntryData(void* data) {
  // Each entry has its own heap block because V8 keeps the raw address: growth of the vector moves
  // the owning pointers, not the entries. The address is valid until the class is deleted.
  _entryData.push_back(std::unique_ptr<EntryData>(new EntryData{this, data}));
  return v8::External::New(gClassIsolate, _entryData.back().get());
}

v8::Local<v8::FunctionTemplate> Class::getTemplate() const {
  return v8::Local<v8::FunctionTemplate>::New(gClassIsolate, _ctorTemplate);
}

bool Class::defineFunction(const char* name, FunctionEntry func, void* data) {
  v8::HandleScope scope(gClassIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name).ToLocal(&key)) return false;
  v8::Local<v8::FunctionTemplate> fn = v8::FunctionTemplate::New(gClassIsolate, func, makeEntryData(data));
  fn->SetClassName(key);
  // Set on the prototype template, so instances share one function and subclasses inherit it.
  getTemplate()->PrototypeTemplate()->Set(key, fn);
  return true;
}

bool Class::defineProperty(const char* name, FunctionEntry getter, FunctionEntry setter, void* data) {
  v8::HandleScope scope(gClassIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name).ToLocal(&key)) return false;
  // A handle left empty means that half of the accessor is absent; a getter and a setter each get
  // an entry of their own.
  v8::Local<v8::FunctionTemplate> g;
  v8::Local<v8::FunctionTemplate> s;
  if (getter != nullptr) g = v8::FunctionTemplate::New(gClassIsolate, getter, makeEntryData(data));
  if (setter != nullptr) s = v8::FunctionTemplate::New(gClassIsolate, setter, makeEntryData(data));
  getTemplate()->PrototypeTemplate()->SetAccessorProperty(key, g, s);
  return true;
}

bool Class::defineStaticFunction(const char* name, FunctionEntry func, void* data) {
  v8::HandleScope scope(gClassIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name).ToLocal(&key)) return false;
  // Static functions take no receiver check: their entry data names no class.
  _entryData.push_back(std::unique_ptr<EntryData>(new EntryData{nullptr, data}));
  v8::Local<v8::Value> d = v8::External::New(gClassIsolate, _entryData.back().get());
  v8::Local<v8::FunctionTemplate> fn = v8::FunctionTemplate::New(gClassIsolate, func, d);
  fn->SetClassName(key);
  // Set on the constructor template itself, so script reaches it through the class and not through
  // an instance.
  getTemplate()->Set(key, fn);
  return true;
}

bool Class::defineStaticProperty(const char* name, const Value& value, int attributes) {
  v8::HandleScope scope(gClassIsolate);
  v8::Local<v8::String> key;
  if (!makeName(name).ToLocal(&key)) return false;
  if (value.isObject()) {
    // Templates take primitives only; objects go on the constructor function when it is made.
    pendingStatics()[this].push_back(StaticProperty{name, value, attributes});
    return true;
  }
  v8::Local<v8::Value> v;
  internal::convertSeValueToJs(gClassIsolate, value, &v);
  // A value with no script counterpart is left out without failing the definition.
  if (v.IsEmpty()) return true;
  getTemplate()->Set(key, v, static_cast<v8::PropertyAttribute>(attributes));
  return true;
}

bool Class::defineFinalizeFunction(FinalizeEntry func) {
  _finalizeFunc = func;
  return true;
}

// Needs an entered context, since it works in the isolate's current one. The order matters:
// inheritance is settled before GetFunction() instantiates the template, and object-valued statics
// need the function that call returns.
bool Class::install() {
  v8::HandleScope scope(gClassIsolate);
  v8::Local<v8::Context> ctx = gClassIsolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> tpl = getTemplate();
  // The parent is given as a prototype object, and the class it reports supplies the template. A
  // prototype without a class adds no inheritance.
  if (_parentProto != nullptr && _parentProto->getClass() != nullptr) {
    tpl->Inherit(_parentProto->getClass()->getTemplate());
  }
  v8::Local<v8::Function> ctor;
  if (!tpl->GetFunction(ctx).ToLocal(&ctor)) return false;
  v8::Local<v8::String> name;
  if (!makeName(_name.c_str()).ToLocal(&name)) return false;
  if (_namespaceObject == nullptr || _namespaceObject->getJSObject().IsEmpty()) return false;
  if (!_namespaceObject->getJSObject()->Set(ctx, name, ctor).FromMaybe(false)) return false;

  auto statics = pendingStatics().find(this);
  if (statics != pendingStatics().end()) {
    for (auto& sp : statics->second) {
      v8::Local<v8::Value> v;
      internal::convertSeValueToJs(gClassIsolate, sp.value, &v);
      v8::Local<v8::String> key;
      // One property that cannot be converted or named is skipped; the others are still defined.
      if (v.IsEmpty() || !makeName(sp.name.c_str()).ToLocal(&key)) continue;
      // DefineOwnProperty() is used because a plain Set() could not apply the attributes.
      ctor->DefineOwnProperty(ctx, key, v, static_cast<v8::PropertyAttribute>(sp.attributes)).FromMaybe(false);
    }
    pendingStatics().erase(statics);
  }

  v8::Local<v8::Value> proto;
  if (!ctor->Get(ctx, v8::String::NewFromUtf8Literal(gClassIsolate, "prototype")).ToLocal(&proto)) return false;
  // The prototype object is kept, rooted, until destroy(). With setCreateProto(false), getProto()
  // stays null, so there is no prototype here to pass on as a parent.
  if (_createProto && proto->IsObject()) {
    _proto = Object::createWithHandle(this, proto.As<v8::Object>());
    _proto->root();
  }
  return true;
}

Class* Class::getParent() const { return _parentProto != nullptr ? _parentProto->getClass() : nullptr; }

// A class counts as a subclass of itself. The walk ends with false at a class without a parent,
// and also for a null argument.
bool Class::isSubclassOf(const Class* other) const {
  for (const Class* c = this; c != nullptr; c = c->getParent()) {
    if (c == other) return true;
  }
  return false;
}

// Returns an empty handle if V8 cannot make the object. Escape() carries the new object out of the
// local handle scope, which would otherwise end its handle.
v8::Local<v8::Object> Class::createInstance() {
  v8::EscapableHandleScope scope(gClassIsolate);
  v8::Local<v8::Object> obj;
  if (!getTemplate()->InstanceTemplate()->NewInstance(gClassIsolate->GetCurrentContext()).ToLocal(&obj)) return {};
  obj->SetAlignedPointerInInternalField(0, nullptr);
  return scope.Escape(obj);
}

void Class::setCtor(Object* obj) {
  // Set for null too, so a failed lookup is remembered and need not be repeated.
  _ctorLookedUp = true;
  // The new object is held before the old one is released; passing the cached object again
  // therefore never drops its last reference in between.
  if (obj != nullptr) {
    obj->root();
    obj->incRef();
  }
  if (_cachedCtor != nullptr) {
    _cachedCtor->unroot();
    _cachedCtor->decRef();
  }
  _cachedCtor = obj;
}

// Pointers are nulled after release, so a second call releases nothing twice. The name, finalizer
// and entry data remain until deletion, but getParent() returns null from here on.
void Class::destroy() {
  if (_namespaceObject) _namespaceObject->decRef();
  if (_proto) {
    _proto->unroot();
    _proto->decRef();
  }
  if (_parentProto) _parentProto->decRef();
  _namespaceObject = _proto = _parentProto = nullptr;
  if (_cachedCtor != nullptr) {
    _cachedCtor->unroot();
    _cachedCtor->decRef();
    _cachedCtor = nullptr;
  }
  _ctorLookedUp = false;
  // A v8::Persistent does not reset itself when destroyed, so the template would stay alive
  // without this call.
  _ctorTemplate.Reset();
  pendingStatics().erase(this);
}

void Class::setIsolate(v8::Isolate* isolate) { gClassIsolate = isolate; }

const std::vector<Class*>& Class::getAllClasses() { return allClasses(); }

// Handles go first, while the isolate can still release them. With an engine present, deletion
// waits for its after-cleanup hook, so finalizers and entry data can still be read until then;
// without one it happens at once.
void Class::cleanup() {
  for (Class* cls : allClasses()) cls->destroy();
  ScriptEngine* engine = ScriptEngine::getInstance();
  auto deleteAll = []() {
    for (Class* cls : allClasses()) delete cls;
    allClasses().clear();
    // Registry entries point at the deleted classes; the next virtual machine fills it afresh.
    JSBClassRegistry::clear();
  };
  if (engine != nullptr) {
    engine->addAfterCleanupHook(deleteAll);
  } else {
    deleteAll();
  }
}

void JSBClassRegistry::insert(const char* typeName, Class* cls) {
  if (typeName == nullptr) return;
  // The first class wins in both maps. A second address with the same text gets its own entry by
  // address, while the text keeps pointing at the first class.
  if (registry().emplace(typeName, cls).second) registryByText().emplace(typeName, cls);
}

namespace {
// Starts at 1, so a caller's stored 0 matches no generation.
uint64_t gRegistryGeneration = 1;
// The last type found. Lists and repeated calls ask for one type many times in a row; entries are never
// replaced, so this stays right until the registry is cleared.
const char* gLastFoundName = nullptr;
Class* gLastFoundClass = nullptr;
}  // namespace

// Tries the last hit, then the address, then the text. Failed lookups are not remembered, so a
// type inserted later is found.
Class* JSBClassRegistry::find(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  if (typeName == gLastFoundName) return gLastFoundClass;
  Class* cls = nullptr;
  auto it = registry().find(typeName);
  if (it != registry().end()) {
    cls = it->second;
  } else {
    auto byText = registryByText().find(typeName);
    if (byText == registryByText().end()) return nullptr;
    // The same class may now be stored under several addresses, and size() counts each of them.
    registry().emplace(typeName, byText->second);
    cls = byText->second;
  }
  gLastFoundName = typeName;
  gLastFoundClass = cls;
  return cls;
}

void JSBClassRegistry::clear() {
  // The last hit is dropped with the maps; otherwise find() would still return a class that has
  // been deleted.
  gLastFoundName = nullptr;
  gLastFoundClass = nullptr;
  registry().clear();
  registryByText().clear();
  ++gRegistryGeneration;
}

uint64_t JSBClassRegistry::generation() { return gRegistryGeneration; }
size_t JSBClassRegistry::size() { return registry().size(); }

}  // namespace se
