#pragma once
// se::Class: one script-visible class of native objects (name, namespace object, parent, constructor,
// members, finalizer), built once per virtual machine; JSBClassRegistry maps native types to classes.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <v8-template.h>

#include "bindings/jswrapper/v8/Object.h"

namespace se {

class Class final {
 public:
  // What a class-bound entry carries as its engine data: the class the member belongs to (checked
  // against the receiver by the call wrappers) and the registration's opaque pointer.
  struct EntryData {
    Class* cls;
    void* data;
  };

  static Class* create(const std::string& className, Object* nsObject, Object* parentProto, FunctionEntry ctor,
                       void* data = nullptr);
  static Class* create(const std::initializer_list<const char*>& classPath, Object* nsObject, Object* parentProto,
                       FunctionEntry ctor, void* data = nullptr);

  bool defineFunction(const char* name, FunctionEntry func, void* data = nullptr);
  bool defineProperty(const char* name, FunctionEntry getter, FunctionEntry setter, void* data = nullptr);
  bool defineStaticFunction(const char* name, FunctionEntry func, void* data = nullptr);
  // attributes: the engine's property attribute bits (1 read-only, 2 not enumerable, 4 not deletable).
  bool defineStaticProperty(const char* name, const Value& value, int attributes = 0);
  bool defineFinalizeFunction(FinalizeEntry func);
  FinalizeEntry getFinalizeFunction() const { return _finalizeFunc; }

  bool install();
  Object* getProto() const { return _proto; }
  const std::string& getName() const { return _name; }
  Class* getParent() const;
  bool isSubclassOf(const Class* other) const;
  v8::Local<v8::Object> createInstance();

  // The script-side "_ctor": looked up once; null records its absence.
  void setCtor(Object* obj);
  bool isCtorLookedUp() const { return _ctorLookedUp; }
  Object* getCtor() const { return _cachedCtor; }

  void setCreateProto(bool v) { _createProto = v; }
  v8::Local<v8::FunctionTemplate> getTemplate() const;
  // Engine data for a member of this class (an External holding EntryData{this, data}), owned by the
  // class; also used for members added to the prototype object after install.
  v8::Local<v8::Value> makeEntryData(void* data);

  static void setIsolate(v8::Isolate* isolate);
  static void cleanup();
  static const std::vector<Class*>& getAllClasses();

 private:
  Class();
  ~Class();
  bool init(const std::string& className, Object* nsObject, Object* parentProto, FunctionEntry ctor, void* data);
  void destroy();

  std::string _name;
  Object* _namespaceObject{nullptr};
  Object* _parentProto{nullptr};
  Object* _proto{nullptr};
  Object* _cachedCtor{nullptr};
  bool _ctorLookedUp{false};
  FunctionEntry _ctor{nullptr};
  v8::Persistent<v8::FunctionTemplate> _ctorTemplate;
  FinalizeEntry _finalizeFunc{nullptr};
  bool _createProto{true};
  std::vector<std::unique_ptr<EntryData>> _entryData;
};

// Process-wide map from a native type (the address of its type-information name) to its script class.
class JSBClassRegistry {
 public:
  // Keeps an existing entry.
  static void insert(const char* typeName, Class* cls);
  template <typename T>
  static void insert(Class* cls) {
    insert(typeid(T).name(), cls);
  }
  static Class* find(const char* typeName);
  template <typename T>
  static Class* find() {
    return find(typeid(T).name());
  }
  static void clear();
  static size_t size();
  // Counts the clears: a class found for a type stays that type's class until the next clear (entries are
  // never replaced), so callers may keep what they found while this number is unchanged.
  static uint64_t generation();
};

}  // namespace se
