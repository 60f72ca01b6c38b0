// The downloader for scripts: the classes "Downloader", "DownloadTask" and "DownloaderHints" on "jsb"
// (register_all_network), and the hand-written additions on the Downloader prototype
// (register_all_network_manual): task creation returning the task, callback setters whose functions receive
// the task as a plain object and keep the downloader's script object rooted while transfers are pending.
#include <v8.h>

#include <memory>
#include <unordered_map>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_network_args.h"
#include "network/Downloader.h"

using qn::network::DownloadTask;
using qn::network::Downloader;
using qn::network::DownloaderHints;

namespace {

const char* const kSource = "bindings/manual/jsb_network_manual";
se::Class* gDownloaderClass = nullptr;
se::Class* gDownloadTaskClass = nullptr;
se::Class* gHintsClass = nullptr;
se::Object* gDownloaderProto = nullptr;

// A script DownloadTask holds a share of the native task.
struct TaskHolder {
  std::shared_ptr<const DownloadTask> task;
};
// The wrapper of each native task that has one, so a task gets the same script object every time.
std::unordered_map<const DownloadTask*, se::Object*>& taskWrappers() {
  static auto* map = new std::unordered_map<const DownloadTask*, se::Object*>();
  return *map;
}

void reportError(int line, const char* function, const char* message) {
  jsb_network_args::reportError(kSource, line, function, message);
}

void wrongArgs(int line, size_t got, int expected) {
  se::logWithTag(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kSource, line,
                 static_cast<int>(got), expected);
}

using jsb_network_args::toText;

// A header object: every key, strings as they are, numbers as text, anything else "".
std::unordered_map<std::string, std::string> toHeader(se::Object* obj) {
  std::unordered_map<std::string, std::string> out;
  std::vector<std::string> keys;
  obj->getAllKeys(&keys);
  for (const auto& k : keys) {
    se::Value v;
    obj->getProperty(k.c_str(), &v);
    out[k] = v.isString() ? v.toString() : (v.isNumber() ? v.toStringForce() : std::string());
  }
  return out;
}

se::Value taskPlainObject(const DownloadTask& task) {
  se::Value v;
  native_to_sevalue(task, &v, nullptr);
  return v;
}

Downloader* nativeDownloader(se::State& s) { return static_cast<Downloader*>(s.nativeThisObject()); }

// ---- DownloadTask ----

bool downloadTaskFinalize(se::State& s) {
  se::Object* obj = s.thisObject();
  auto* holder = static_cast<TaskHolder*>(s.nativeThisObject());
  if (holder != nullptr && holder->task) {
    auto it = taskWrappers().find(holder->task.get());
    if (it != taskWrappers().end() && it->second == obj) taskWrappers().erase(it);
  }
  return true;
}
SE_BIND_FINALIZE_FUNC(downloadTaskFinalize)

bool downloadTaskConstructor(se::State& s) {
  auto holder = std::make_shared<TaskHolder>();
  holder->task = std::make_shared<DownloadTask>();
  s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<TaskHolder>(holder));
  return true;
}
SE_BIND_CTOR(downloadTaskConstructor, gDownloadTaskClass, downloadTaskFinalize)

const DownloadTask* taskOf(se::State& s) {
  auto* holder = static_cast<TaskHolder*>(s.nativeThisObject());
  return holder != nullptr ? holder->task.get() : nullptr;
}

bool downloadTaskIdentifier(se::State& s) {
  const DownloadTask* t = taskOf(s);
  if (t == nullptr) return false;
  s.rval().setString(t->identifier);
  return true;
}
SE_BIND_PROP_GET(downloadTaskIdentifier)
bool downloadTaskRequestURL(se::State& s) {
  const DownloadTask* t = taskOf(s);
  if (t == nullptr) return false;
  s.rval().setString(t->requestURL);
  return true;
}
SE_BIND_PROP_GET(downloadTaskRequestURL)
bool downloadTaskStoragePath(se::State& s) {
  const DownloadTask* t = taskOf(s);
  if (t == nullptr) return false;
  s.rval().setString(t->storagePath);
  return true;
}
SE_BIND_PROP_GET(downloadTaskStoragePath)
bool downloadTaskHeader(se::State& s) {
  const DownloadTask* t = taskOf(s);
  if (t == nullptr) return false;
  se::HandleObject obj(se::Object::createPlainObject());
  for (const auto& h : t->header) obj->setProperty(h.first.c_str(), se::Value(h.second));
  s.rval().setObject(obj.get());
  return true;
}
SE_BIND_PROP_GET(downloadTaskHeader)

// The script DownloadTask of a native task: its existing wrapper, or a new one holding a share.
void taskToScript(const std::shared_ptr<const DownloadTask>& task, se::Value* out) {
  if (!task) {
    out->setNull();
    return;
  }
  auto it = taskWrappers().find(task.get());
  if (it != taskWrappers().end()) {
    out->setObject(it->second);
    return;
  }
  se::Object* obj = se::Object::createObjectWithClass(gDownloadTaskClass);
  if (obj == nullptr) {
    out->setNull();
    return;
  }
  // The creation reference belongs to the script object: its weak finalisation drops it.
  out->setObject(obj, true);
  auto holder = std::make_shared<TaskHolder>();
  holder->task = task;
  obj->setPrivateObject(new se::SharedPtrPrivateObject<TaskHolder>(holder));
  taskWrappers()[task.get()] = obj;
}

// ---- DownloaderHints ----

bool hintsConstructor(se::State& s) {
  s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<DownloaderHints>(std::make_shared<DownloaderHints>()));
  return true;
}
bool hintsFinalize(se::State&) { return true; }
SE_BIND_FINALIZE_FUNC(hintsFinalize)
SE_BIND_CTOR(hintsConstructor, gHintsClass, hintsFinalize)

#define QN_HINTS_UINT(name)                                                  \
  bool hints_get_##name(se::State& s) {                                      \
    auto* h = static_cast<DownloaderHints*>(s.nativeThisObject());           \
    if (h == nullptr) return false;                                          \
    s.rval().setUint32(h->name);                                             \
    return true;                                                             \
  }                                                                          \
  SE_BIND_PROP_GET(hints_get_##name)                                         \
  bool hints_set_##name(se::State& s) {                                      \
    auto* h = static_cast<DownloaderHints*>(s.nativeThisObject());           \
    if (h == nullptr || s.args().empty() || !s.args()[0].isNumber()) return false; \
    h->name = s.args()[0].toUint32();                                        \
    return true;                                                             \
  }                                                                          \
  SE_BIND_PROP_SET(hints_set_##name)
QN_HINTS_UINT(countOfMaxProcessingTasks)
QN_HINTS_UINT(timeoutInSeconds)
#undef QN_HINTS_UINT
bool hints_get_tempFileNameSuffix(se::State& s) {
  auto* h = static_cast<DownloaderHints*>(s.nativeThisObject());
  if (h == nullptr) return false;
  s.rval().setString(h->tempFileNameSuffix);
  return true;
}
SE_BIND_PROP_GET(hints_get_tempFileNameSuffix)
bool hints_set_tempFileNameSuffix(se::State& s) {
  auto* h = static_cast<DownloaderHints*>(s.nativeThisObject());
  if (h == nullptr || s.args().empty()) return false;
  return toText(s.args()[0], &h->tempFileNameSuffix);
}
SE_BIND_PROP_SET(hints_set_tempFileNameSuffix)

// ---- Downloader (generated part) ----

bool downloaderFinalize(se::State&) { return true; }
SE_BIND_FINALIZE_FUNC(downloaderFinalize)

bool downloaderConstructor(se::State& s) {
  const auto& args = s.args();
  DownloaderHints hints;
  if (!args.empty() && args[0].isObject()) {
    se::Object* o = args[0].toObject();
    if (auto* native = static_cast<DownloaderHints*>(o->getPrivateData())) {
      hints = *native;
    } else {
      se::Value v;
      if (o->getProperty("countOfMaxProcessingTasks", &v) && v.isNumber()) hints.countOfMaxProcessingTasks = v.toUint32();
      if (o->getProperty("timeoutInSeconds", &v) && v.isNumber()) hints.timeoutInSeconds = v.toUint32();
      if (o->getProperty("tempFileNameSuffix", &v) && v.isString()) hints.tempFileNameSuffix = v.toString();
    }
  }
  s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<Downloader>(std::make_shared<Downloader>(hints)));
  return true;
}
SE_BIND_CTOR(downloaderConstructor, gDownloaderClass, downloaderFinalize)

// A script function called with the downloader's script object as this (generated callbacks: no rooting).
bool callScript(const se::Value& fn, se::Object* self, const se::ValueArray& args) {
  se::ScriptEngine::getInstance()->clearException();
  se::HandleScopeGuard scope;
  if (!fn.toObject()->call(args, self)) {
    se::ScriptEngine::getInstance()->clearException();
    return false;
  }
  return true;
}

bool setDataTaskSuccess(se::State& s) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr || s.args().empty()) return false;
  const se::Value fn = s.args()[0];
  se::Object* self = s.thisObject();
  if (!fn.isObject() || !fn.toObject()->isFunction()) {
    d->onDataTaskSuccess = nullptr;
    return true;
  }
  self->attachObject(fn.toObject());
  d->onDataTaskSuccess = [fn, self](const DownloadTask& task, const std::vector<unsigned char>& data) {
    se::HandleObject buffer(se::Object::createArrayBufferObject(data.data(), data.size()));
    callScript(fn, self, {taskPlainObject(task), se::Value(buffer.get())});
  };
  return true;
}
SE_BIND_PROP_SET(setDataTaskSuccess)

bool setTaskProgress(se::State& s) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr || s.args().size() != 1) return false;
  const se::Value fn = s.args()[0];
  se::Object* self = s.thisObject();
  if (!fn.isObject() || !fn.toObject()->isFunction()) {
    d->onTaskProgress = nullptr;
    return true;
  }
  self->attachObject(fn.toObject());
  d->onTaskProgress = [fn, self](const DownloadTask& task, uint32_t received, uint32_t total, uint32_t expected) {
    callScript(fn, self,
               {taskPlainObject(task), se::Value(received), se::Value(total), se::Value(expected)});
  };
  return true;
}
SE_BIND_FUNC(setTaskProgress)
bool setTaskProgressProp(se::State& s) { return setTaskProgress(s); }
SE_BIND_PROP_SET(setTaskProgressProp)

bool downloaderAbort(se::State& s) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr) return false;
  if (s.args().size() != 1 || !s.args()[0].isObject()) {
    wrongArgs(__LINE__, s.args().size(), 1);
    return false;
  }
  auto* holder = static_cast<TaskHolder*>(s.args()[0].toObject()->getPrivateData());
  if (holder == nullptr) return false;
  d->abort(holder->task);
  return true;
}
SE_BIND_FUNC(downloaderAbort)

// ---- Downloader (hand-written part) ----

bool js_network_Downloader_createDownloadTask(se::State& s) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr) {
    reportError(__LINE__, "js_network_Downloader_createDownloadTask",
                "js_network_Downloader_createDownloadTask : Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  const size_t argc = args.size();
  if (argc < 2 || argc > 4) {
    wrongArgs(__LINE__, argc, 3);
    return false;
  }
  std::string url, path, identifier;
  std::unordered_map<std::string, std::string> header;
  bool ok = toText(args[0], &url) && toText(args[1], &path);
  bool withHeader = false;
  if (argc == 3) {
    if (args[2].isObject()) {
      header = toHeader(args[2].toObject());
      withHeader = true;
    } else if (args[2].isString()) {
      identifier = args[2].toString();
    }
  } else if (argc == 4) {
    if (args[2].isObject()) {
      header = toHeader(args[2].toObject());
      withHeader = true;
    }
    ok = ok && toText(args[3], &identifier);
  }
  if (!ok) {
    reportError(__LINE__, "js_network_Downloader_createDownloadTask",
                "js_network_Downloader_createDownloadTask : Error processing arguments");
    return false;
  }
  auto task = withHeader ? d->createDownloadTask(url, path, header, identifier)
                         : d->createDownloadTask(url, path, identifier);
  taskToScript(task, &s.rval());
  s.thisObject()->root();
  return true;
}
SE_BIND_FUNC(js_network_Downloader_createDownloadTask)

// Callbacks of the setters below: the task as a plain object; each run gives up one root.
bool js_network_Downloader_setOnFileTaskSuccess(se::State& s) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr) {
    reportError(__LINE__, "js_network_Downloader_setOnFileTaskSuccess", "Invalid Native Object");
    return false;
  }
  if (s.args().size() != 1) {
    wrongArgs(__LINE__, s.args().size(), 1);
    return false;
  }
  const se::Value fn = s.args()[0];
  se::Object* self = s.thisObject();
  if (!fn.isObject() || !fn.toObject()->isFunction()) {
    d->onFileTaskSuccess = nullptr;
    return true;
  }
  self->attachObject(fn.toObject());
  d->onFileTaskSuccess = [fn, self](const DownloadTask& task) {
    callScript(fn, self, {taskPlainObject(task)});
    if (self->getRootCount() > 0) self->unroot();
  };
  return true;
}
SE_BIND_FUNC(js_network_Downloader_setOnFileTaskSuccess)
bool setOnSuccessProp(se::State& s) { return js_network_Downloader_setOnFileTaskSuccess(s); }
SE_BIND_PROP_SET(setOnSuccessProp)

bool js_network_Downloader_setOnTaskError(se::State& s) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr) {
    reportError(__LINE__, "js_network_Downloader_setOnTaskError", "Invalid Native Object");
    return false;
  }
  if (s.args().size() != 1) {
    wrongArgs(__LINE__, s.args().size(), 1);
    return false;
  }
  const se::Value fn = s.args()[0];
  se::Object* self = s.thisObject();
  if (!fn.isObject() || !fn.toObject()->isFunction()) {
    d->onTaskError = nullptr;
    return true;
  }
  self->attachObject(fn.toObject());
  d->onTaskError = [fn, self](const DownloadTask& task, int code, int platformCode, const std::string& message) {
    callScript(fn, self, {taskPlainObject(task), se::Value(code), se::Value(platformCode), se::Value(message)});
    if (self->getRootCount() > 0) self->unroot();
  };
  return true;
}
SE_BIND_FUNC(js_network_Downloader_setOnTaskError)
bool setOnErrorProp(se::State& s) { return js_network_Downloader_setOnTaskError(s); }
SE_BIND_PROP_SET(setOnErrorProp)

// The namespace object "jsb"; the value keeps the wrapper alive while the caller registers.
// Reading a setter-only property on the prototype gives undefined (the object layer needs a getter there).
bool undefinedGetter(se::State& s) {
  s.rval().setUndefined();
  return true;
}
SE_BIND_PROP_GET(undefinedGetter)

se::Object* jsbNamespace(se::Object* global, se::Value* jsbVal) {
  if (!global->getProperty("jsb", jsbVal) || !jsbVal->isObject()) {
    se::HandleObject created(se::Object::createPlainObject());
    jsbVal->setObject(created.get());
    global->setProperty("jsb", *jsbVal);
  }
  return jsbVal->toObject();
}

}  // namespace

bool register_all_network(se::Object* global) {
  se::Value jsbVal;
  se::Object* jsb = jsbNamespace(global, &jsbVal);
  taskWrappers().clear();  // a new engine run starts without wrappers

  se::Class* hints = se::Class::create("DownloaderHints", jsb, nullptr, _SE(hintsConstructor));
  hints->defineProperty("countOfMaxProcessingTasks", _SE(hints_get_countOfMaxProcessingTasks),
                        _SE(hints_set_countOfMaxProcessingTasks));
  hints->defineProperty("timeoutInSeconds", _SE(hints_get_timeoutInSeconds), _SE(hints_set_timeoutInSeconds));
  hints->defineProperty("tempFileNameSuffix", _SE(hints_get_tempFileNameSuffix), _SE(hints_set_tempFileNameSuffix));
  hints->defineFinalizeFunction(_SE(hintsFinalize));
  hints->install();
  se::JSBClassRegistry::insert<DownloaderHints>(hints);
  gHintsClass = hints;

  se::Class* task = se::Class::create("DownloadTask", jsb, nullptr, _SE(downloadTaskConstructor));
  task->defineProperty("identifier", _SE(downloadTaskIdentifier), nullptr);
  task->defineProperty("requestURL", _SE(downloadTaskRequestURL), nullptr);
  task->defineProperty("storagePath", _SE(downloadTaskStoragePath), nullptr);
  task->defineProperty("header", _SE(downloadTaskHeader), nullptr);
  task->defineFinalizeFunction(_SE(downloadTaskFinalize));
  task->install();
  gDownloadTaskClass = task;

  se::Class* cls = se::Class::create("Downloader", jsb, nullptr, _SE(downloaderConstructor));
  cls->defineProperty("onDataTaskSuccess", nullptr, _SE(setDataTaskSuccess));
  cls->defineProperty("onFileTaskSuccess", nullptr, _SE(setOnSuccessProp));
  cls->defineProperty("onTaskProgress", nullptr, _SE(setTaskProgressProp));
  cls->defineProperty("onTaskError", nullptr, _SE(setOnErrorProp));
  cls->defineProperty("onProgress", nullptr, _SE(setTaskProgressProp));
  cls->defineFunction("setOnTaskProgress", _SE(setTaskProgress));
  cls->defineFunction("abort", _SE(downloaderAbort));
  cls->defineFinalizeFunction(_SE(downloaderFinalize));
  cls->install();
  se::JSBClassRegistry::insert<Downloader>(cls);
  gDownloaderClass = cls;
  gDownloaderProto = cls->getProto();
  se::ScriptEngine::getInstance()->clearException();
  return true;
}

bool register_all_network_manual(se::Object* /*global*/) {
  if (gDownloaderProto == nullptr) return true;
  gDownloaderProto->defineProperty("onSuccess", _SE(undefinedGetter), _SE(setOnSuccessProp));
  gDownloaderProto->defineProperty("onError", _SE(undefinedGetter), _SE(setOnErrorProp));
  gDownloaderProto->defineFunction("createDownloadTask", _SE(js_network_Downloader_createDownloadTask));
  gDownloaderProto->defineFunction("createDownloadFileTask", _SE(js_network_Downloader_createDownloadTask));
  gDownloaderProto->defineFunction("setOnTaskError", _SE(js_network_Downloader_setOnTaskError));
  gDownloaderProto->defineFunction("setOnFileTaskSuccess", _SE(js_network_Downloader_setOnFileTaskSuccess));
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
