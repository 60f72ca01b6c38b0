// The hand-written additions on the Downloader prototype (register_all_network_manual, run right after the
// downloader module bindings/auto/jsb_network_auto): task creation returning the script DownloadTask, and
// callback setters whose functions receive the task as a plain object while the downloader's script object
// stays rooted as long as transfers are pending.
#include <memory>
#include <new>
#include <unordered_map>

#include "base/Log.h"
#include "bindings/auto/jsb_network_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_manual_report.h"
#include "network/Downloader.h"

using qn::network::DownloadTask;
using qn::network::Downloader;
using qn::network::DownloaderHints;

namespace {

const char* const kSource = "bindings/manual/jsb_network_manual";
constexpr qn::kit::Module kManual{"bindings/manual/jsb_network_manual", qn::kit::EnumArg::ByUnderlying, true, false, true};

void reportError(int line, const char* function, const char* message) {
  qn::manual::report(kSource, line, function, message);
}

void wrongArgs(int line, size_t got, int expected) {
  qn::manual::countError(kSource, line, got, static_cast<size_t>(expected));
}

using qn::manual::textFrom;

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

// The native downloader of the call's this-object (null for another class's object or a failed one).
Downloader* nativeDownloader(se::State& s) {
  se::Object* self = s.thisObject();
  if (self == nullptr || !qn::kit::isOfClass(self, js_qn_network_Downloader_class)) return nullptr;
  return static_cast<Downloader*>(s.nativeThisObject());
}

// The script DownloadTask of a native task: its existing wrapper, or a new one holding a share.
void taskToScript(const std::shared_ptr<const DownloadTask>& task, se::Value* out) {
  se::Class* cls = js_qn_network_DownloadTask_class;
  if (!task || cls == nullptr) {
    out->setNull();
    return;
  }
  if (se::Object* found = se::NativePtrToObjectMap::findLastLive(const_cast<DownloadTask*>(task.get()), cls)) {
    out->setObject(found, false);
    return;
  }
  auto* holder = new (std::nothrow) se::SharedPtrPrivateObject<DownloadTask>(std::const_pointer_cast<DownloadTask>(task));
  qn::kit::attachNew(cls, holder, out, true, nullptr);
}

// A callback of the hand-written setters: the kit's callback rule (the function attached to the
// downloader's script object, that object as this while it lives, called and released on the script
// thread); each run gives up one of the roots that task creation took, so a finished downloader and a
// callback that refers to it are collected together.
template <typename... A>
bool unrootingCallback(const se::Value& fn, se::Object* self, std::function<void(A...)>* out) {
  std::function<void(A...)> cb;
  if (!qn::kit::fromScript(fn, &cb, self, &kManual)) return false;
  if (!cb) {
    *out = nullptr;
    return true;
  }
  se::Value weakSelf;
  weakSelf.setObject(self, false);
  *out = [cb, weakSelf](A... a) {
    cb(a...);
    se::Object* obj = weakSelf.toObject();
    if (obj != nullptr && obj->getRootCount() > 0) obj->unroot();
  };
  return true;
}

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
  bool ok = textFrom(args[0], &url) && textFrom(args[1], &path);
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
    ok = ok && textFrom(args[3], &identifier);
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

// Callbacks of the setters below: the task as a plain object; each run gives up one root. A value that is
// not a function clears the callback.
template <typename... A>
bool setUnrootingCallback(se::State& s, int line, const char* function, std::function<void(A...)> Downloader::*member) {
  Downloader* d = nativeDownloader(s);
  if (d == nullptr) {
    reportError(line, function, "Invalid Native Object");
    return false;
  }
  if (s.args().size() != 1) {
    wrongArgs(line, s.args().size(), 1);
    return false;
  }
  const se::Value& fn = s.args()[0];
  if (!fn.isObject() || !fn.toObject()->isFunction()) {
    d->*member = nullptr;
    return true;
  }
  std::function<void(A...)> cb;
  if (!unrootingCallback(fn, s.thisObject(), &cb)) {
    reportError(line, function, "Error processing arguments");
    return false;
  }
  d->*member = std::move(cb);
  return true;
}

bool js_network_Downloader_setOnFileTaskSuccess(se::State& s) {
  return setUnrootingCallback(s, __LINE__, "js_network_Downloader_setOnFileTaskSuccess", &Downloader::onFileTaskSuccess);
}
SE_BIND_FUNC(js_network_Downloader_setOnFileTaskSuccess)
bool setOnSuccessProp(se::State& s) { return js_network_Downloader_setOnFileTaskSuccess(s); }
SE_BIND_PROP_SET(setOnSuccessProp)

bool js_network_Downloader_setOnTaskError(se::State& s) {
  return setUnrootingCallback(s, __LINE__, "js_network_Downloader_setOnTaskError", &Downloader::onTaskError);
}
SE_BIND_FUNC(js_network_Downloader_setOnTaskError)
bool setOnErrorProp(se::State& s) { return js_network_Downloader_setOnTaskError(s); }
SE_BIND_PROP_SET(setOnErrorProp)

// Reading a setter-only property on the prototype gives undefined (the object layer needs a getter there).
bool undefinedGetter(se::State& s) {
  s.rval().setUndefined();
  return true;
}
SE_BIND_PROP_GET(undefinedGetter)

}  // namespace

bool register_all_network_manual(se::Object* /*global*/) {
  se::Object* proto = js_qn_network_Downloader_proto;
  if (proto == nullptr) return true;
  proto->defineProperty("onSuccess", _SE(undefinedGetter), _SE(setOnSuccessProp));
  proto->defineProperty("onError", _SE(undefinedGetter), _SE(setOnErrorProp));
  proto->defineFunction("createDownloadTask", _SE(js_network_Downloader_createDownloadTask));
  proto->defineFunction("createDownloadFileTask", _SE(js_network_Downloader_createDownloadTask));
  proto->defineFunction("setOnTaskError", _SE(js_network_Downloader_setOnTaskError));
  proto->defineFunction("setOnFileTaskSuccess", _SE(js_network_Downloader_setOnFileTaskSuccess));
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
