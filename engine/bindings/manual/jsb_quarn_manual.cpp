// Engine-core hand-written registration. More steps join register_all_quarn_manual as the engine-core
// additions land; the local-storage step is the first.
#include "bindings/manual/jsb_quarn_manual.h"

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_global_internal.h"
#include "bindings/manual/jsb_module_register.h"
#include "platform/FileUtils.h"
#include "storage/local-storage/LocalStorage.h"

namespace {

const char* const kSource = "bindings/manual/jsb_quarn_manual";

void countError(int line) {
  se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Invalid number of arguments", kSource, line);
}

// Keys: a string as it is, a number as "%.17g" text, undefined and null as the empty key.
bool keyArgument(const se::Value& v, std::string* key, int line, const char* binding) {
  if (qn::jsbrt::stringRule(v, key)) return true;
  qn::jsbrt::argumentError(kSource, line, binding, "Error processing arguments");
  return false;
}

bool JSB_localStorageGetItem(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  if (!keyArgument(args[0], &key, __LINE__, "JSB_localStorageGetItem")) return false;
  std::string value;
  if (qn::localStorageGetItem(key, &value)) {
    s.rval().setString(value);
  } else {
    s.rval().setNull();
  }
  return true;
}
SE_BIND_FUNC(JSB_localStorageGetItem)

bool JSB_localStorageSetItem(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  if (!keyArgument(args[0], &key, __LINE__, "JSB_localStorageSetItem")) return false;
  // A value the store did not take fails the call instead of looking stored.
  return qn::localStorageSetItem(key, args[1].toStringForce());
}
SE_BIND_FUNC(JSB_localStorageSetItem)

bool JSB_localStorageRemoveItem(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  if (!keyArgument(args[0], &key, __LINE__, "JSB_localStorageRemoveItem")) return false;
  return qn::localStorageRemoveItem(key);
}
SE_BIND_FUNC(JSB_localStorageRemoveItem)

bool JSB_localStorageClear(se::State& s) {
  if (!s.args().empty()) {
    countError(__LINE__);
    return false;
  }
  return qn::localStorageClear();
}
SE_BIND_FUNC(JSB_localStorageClear)

bool JSB_localStorageKey(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__);
    return false;
  }
  std::string key;
  qn::localStorageGetKey(args[0].toInt32(), &key);
  s.rval().setString(key);
  return true;
}
SE_BIND_FUNC(JSB_localStorageKey)

bool JSB_localStorage_getLength(se::State& s) {
  if (!s.args().empty()) {
    countError(__LINE__);
    return false;
  }
  int32_t length = 0;
  qn::localStorageGetLength(length);
  s.rval().setInt32(length);
  return true;
}
SE_BIND_PROP_GET(JSB_localStorage_getLength)

}  // namespace

void register_sys_localStorage(se::Object* obj) {
  se::Value sys;
  if (!obj->getProperty("sys", &sys) || !sys.isObject()) {
    se::HandleObject created(se::Object::createPlainObject());
    sys.setObject(created.get());
    obj->setProperty("sys", sys);
  }
  se::HandleObject storage(se::Object::createPlainObject());
  sys.toObject()->setProperty("localStorage", se::Value(storage.get()));

  storage->defineFunction("getItem", _SE(JSB_localStorageGetItem));
  storage->defineFunction("removeItem", _SE(JSB_localStorageRemoveItem));
  storage->defineFunction("setItem", _SE(JSB_localStorageSetItem));
  storage->defineFunction("clear", _SE(JSB_localStorageClear));
  storage->defineFunction("key", _SE(JSB_localStorageKey));
  storage->defineProperty("length", _SE(JSB_localStorage_getLength), nullptr);

  std::string path;
  if (qn::FileUtils* fu = qn::FileUtils::getInstance()) path = fu->getWritablePath();
  if (!path.empty() && path.back() != '/') path += '/';
  // An empty writable path would turn into an in-memory store that silently forgets everything.
  if (path.empty()) {
    QN_LOG_ERROR_AT(kSource, __LINE__, "localStorage: no writable path, the store stays closed");
  } else {
    qn::localStorageInit(path + "jsb.sqlite");
  }

  se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() { qn::localStorageFree(); });
}

bool register_all_quarn_manual(se::Object* obj) {
  register_sys_localStorage(obj);
  return true;
}
