// jsb.SocketIO: the Socket.IO client for scripts. Instances come from jsb.SocketIO.connect; events reach
// the callbacks registered with "on" through a JSB_SocketIODelegate.
#include <v8.h>

#include <unordered_map>
#include <unordered_set>

#include "base/Log.h"
#include "base/RefCounted.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "network/SocketIO.h"

namespace {

const char* const kSource = "bindings/manual/jsb_socketio";
se::Class* gSocketIOClass = nullptr;

void reportError(int line, const char* function, const char* message) {
  qn::manual::report(kSource, line, function, message);
}

using qn::manual::textFrom;

void countError(int line, size_t got, int expected) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): Wrong number of arguments: %d, expected: %d", kSource, line,
                    static_cast<int>(got), expected);
}

void unrootClientObjects(qn::network::SIOClient* client) {
  if (!se::NativePtrToObjectMap::isValid()) return;
  se::Class* cls = se::JSBClassRegistry::find<qn::network::SIOClient>();
  for (se::Object* obj : se::NativePtrToObjectMap::find(client)) {
    if (cls == nullptr || obj->getClass() == cls) obj->unroot();
  }
}

class JSB_SocketIODelegate;
std::unordered_set<JSB_SocketIODelegate*>& liveDelegates() {
  static auto* set = new std::unordered_set<JSB_SocketIODelegate*>();
  return *set;
}

class JSB_SocketIODelegate : public qn::RefCounted, public qn::network::SocketIO::SIODelegate {
 public:
  using JSB_SIOCallbackRegistry = std::unordered_map<std::string, se::ValueArray>;

  JSB_SocketIODelegate() {
    liveDelegates().insert(this);
    // The table's script values must not outlive the script engine: a delegate released later (at the end
    // of a tick, or never) would otherwise touch objects of a virtual machine that is gone.
    JSB_SocketIODelegate* self = this;
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([self]() {
      if (liveDelegates().count(self) != 0) self->_eventRegistry.clear();
    });
  }
  ~JSB_SocketIODelegate() override {
    QN_LOGI("In the destructor of JSB_SocketIODelegate(%p)", static_cast<void*>(this));
    liveDelegates().erase(this);
  }

  void onClose(qn::network::SIOClient* client) override {
    QN_LOGD("JSB SocketIO::SIODelegate->onClose method called from native");
    // A disconnect frame from the server has told the game already; the close it brings says nothing new.
    if (!_disconnectDelivered) fireEventToScript(client, "disconnect", "");
    unrootClientObjects(client);
    giveUpHold();
  }

  void onError(qn::network::SIOClient* client, const std::string& data) override {
    QN_LOGD("JSB SocketIO::SIODelegate->onError method called from native with data: %s", data.c_str());
    fireEventToScript(client, "error", data);
    unrootClientObjects(client);
  }

  void fireEventToScript(qn::network::SIOClient* client, const std::string& eventName,
                         const std::string& data) override {
    QN_LOGD("JSB SocketIO::SIODelegate->fireEventToScript method called from native with name '%s' data: %s",
            eventName.c_str(), data.c_str());
    // One "disconnect" per client: it leaves its endpoint once, whether the server or the close says so.
    if (eventName == "disconnect") _disconnectDelivered = true;
    // A connection may report after the game ended (its close, drained at exit): nothing of a script
    // engine that is gone is touched, not even a handle scope.
    if (!qn::scriptAcceptsEvents()) return;
    se::ScriptEngine::getInstance()->clearException();
    v8::HandleScope scope(se::Object::getIsolate());
    se::Class* cls = se::JSBClassRegistry::find<qn::network::SIOClient>();
    if (cls == nullptr || se::NativePtrToObjectMap::findLast(client, cls) == nullptr) return;
    se::Value arg;
    if (data.empty()) {
      arg.setNull();
    } else {
      arg.setString(data);
    }
    auto it = _eventRegistry.find(eventName);
    if (it != _eventRegistry.end() && it->second.size() == 2) {
      const se::Value& fn = it->second[0];
      const se::Value& self = it->second[1];
      if (fn.isObject() && fn.toObject()->isFunction() && self.isObject()) {
        se::ValueArray args{arg};
        fn.toObject()->call(args, self.toObject());
      }
    }
    if (eventName == "disconnect") QN_LOGD("disconnect ... ");
  }

  // Neither value roots its object: the instance keeps its callbacks (attached to it), and connect's root
  // keeps the instance while the connection is up, so once it is closed an instance and callbacks that
  // refer to it are collected together. Without the script side's link functions the callback is rooted
  // instead. A replaced callback is let go.
  void addEvent(const std::string& eventName, se::Object* callback, se::Object* target) {
    auto& entry = _eventRegistry[eventName];
    if (entry.size() == 2 && entry[0].isObject() && !entry[0].isAutoRootUnroot() && entry[1].isObject()) {
      entry[1].toObject()->detachObject(entry[0].toObject());
    }
    entry.clear();
    const bool attached = target->attachObject(callback);
    entry.emplace_back(callback, !attached);
    entry.emplace_back(target);
  }

  // One of the two holds connect took: the last one goes at the end of the tick, since it may be given up
  // while the delegate is still on the stack.
  void giveUpHold() {
    if (getRefCount() == 1) {
      qn::AutoreleasePool::addObject(this);
    } else {
      release();
    }
  }

 private:
  JSB_SIOCallbackRegistry _eventRegistry;
  bool _disconnectDelivered{false};
};

JSB_SocketIODelegate* delegateOf(qn::network::SIOClient* client) {
  return dynamic_cast<JSB_SocketIODelegate*>(client->getDelegate());
}

bool SocketIO_finalize(se::State& s) {
  auto* client = static_cast<qn::network::SIOClient*>(s.nativeThisObject());
  if (client == nullptr) return true;
  QN_LOGI("jsbindings: finalizing JS object %p (SocketIO)", static_cast<void*>(client));
  client->disconnect();
  if (JSB_SocketIODelegate* delegate = delegateOf(client)) delegate->giveUpHold();
  return true;
}
SE_BIND_FINALIZE_FUNC(SocketIO_finalize)

#define SIO_SELF(fname)                                                         \
  auto* client = static_cast<qn::network::SIOClient*>(s.nativeThisObject());   \
  if (client == nullptr) {                                                      \
    reportError(__LINE__, fname, "Invalid Native Object");                      \
    return false;                                                               \
  }

bool SocketIO_prop_getTag(se::State& s) {
  SIO_SELF("SocketIO_prop_getTag");
  s.rval().setString(client->getTag());
  return true;
}
SE_BIND_PROP_GET(SocketIO_prop_getTag)

bool SocketIO_prop_setTag(se::State& s) {
  SIO_SELF("SocketIO_prop_setTag");
  const auto& args = s.args();
  // Only a string is a tag; anything else is refused and the tag stays.
  if (args.empty() || !args[0].isString()) {
    reportError(__LINE__, "SocketIO_prop_setTag", "The tag isn't a string.");
    return false;
  }
  client->setTag(args[0].toString());
  return true;
}
SE_BIND_PROP_SET(SocketIO_prop_setTag)

bool SocketIO_send(se::State& s) {
  SIO_SELF("SocketIO_send");
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  std::string payload;
  if (!textFrom(args[0], &payload)) {
    reportError(__LINE__, "SocketIO_send", "Converting payload failed!");
    return false;
  }
  client->send(payload);
  return true;
}
SE_BIND_FUNC(SocketIO_send)

bool SocketIO_emit(se::State& s) {
  SIO_SELF("SocketIO_emit");
  const auto& args = s.args();
  if (args.empty()) {
    countError(__LINE__, 0, 2);
    return false;
  }
  std::string eventName;
  if (!textFrom(args[0], &eventName)) {
    reportError(__LINE__, "SocketIO_emit", "Converting eventName failed!");
    return false;
  }
  std::string payload;
  if (args.size() >= 2 && !textFrom(args[1], &payload)) {
    reportError(__LINE__, "SocketIO_emit", "Converting payload failed!");
    return false;
  }
  client->emit(eventName, payload);
  return true;
}
SE_BIND_FUNC(SocketIO_emit)

bool SocketIO_disconnect(se::State& s) {
  SIO_SELF("SocketIO_disconnect");
  const auto& args = s.args();
  if (!args.empty()) {
    countError(__LINE__, args.size(), 0);
    return false;
  }
  client->disconnect();
  return true;
}
SE_BIND_FUNC(SocketIO_disconnect)

bool SocketIO_on(se::State& s) {
  SIO_SELF("SocketIO_on");
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__, args.size(), 2);
    return false;
  }
  std::string eventName;
  if (!textFrom(args[0], &eventName)) {
    reportError(__LINE__, "SocketIO_on", "Converting eventName failed!");
    return false;
  }
  // Only a function can be called back; anything else is refused and the earlier callback stays.
  if (!args[1].isObject() || !args[1].toObject()->isFunction()) {
    reportError(__LINE__, "SocketIO_on", "The callback isn't a function.");
    return false;
  }
  QN_LOGD("JSB SocketIO eventName to: '%s'", eventName.c_str());
  JSB_SocketIODelegate* delegate = delegateOf(client);
  if (delegate == nullptr) return false;
  delegate->addEvent(eventName, args[1].toObject(), s.thisObject());
  return true;
}
SE_BIND_FUNC(SocketIO_on)

bool SocketIO_connect(se::State& s) {
  QN_LOGD("JSB SocketIO.connect method called");
  const auto& args = s.args();
  const size_t argc = args.size();
  if (argc < 1 || argc > 3) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): JSB SocketIO.connect: Wrong number of arguments", kSource, __LINE__);
    return false;
  }
  std::string url;
  if (!textFrom(args[0], &url)) {
    reportError(__LINE__, "SocketIO_connect", "Error processing arguments");
    return false;
  }
  std::string caFilePath;
  if (argc == 2 && args[1].isString()) caFilePath = args[1].toString();
  if (argc == 3 && args[2].isString()) caFilePath = args[2].toString();

  auto* delegate = new JSB_SocketIODelegate();
  delegate->addRef();
  QN_LOGD("Calling native SocketIO.connect method");
  qn::network::SIOClient* client = qn::network::SocketIO::connect(url, *delegate, caFilePath);
  if (client == nullptr) {
    delegate->release();
    se::logWithTag(1, "[SE_ERROR]", " (%s, %d): SocketIO.connect return nullptr!", kSource, __LINE__);
    return false;
  }
  client->addRef();    // the caller's reference, given back by the client when its connection closes
  delegate->addRef();  // two holds: one for onClose, one for the finaliser
  // The creation reference belongs to the script object; its weak finalisation drops it.
  se::Object* obj = se::Object::createObjectWithClass(gSocketIOClass);
  obj->setPrivateObject(new se::QNIntrusivePtrPrivateObject<qn::network::SIOClient>(client));
  s.rval().setObject(obj);
  obj->root();
  return true;
}
SE_BIND_FUNC(SocketIO_connect)

bool SocketIO_close(se::State& s) {
  const auto& args = s.args();
  if (!args.empty()) {
    countError(__LINE__, args.size(), 0);
    return false;
  }
  return true;
}
SE_BIND_FUNC(SocketIO_close)

}  // namespace

bool register_all_socketio(se::Object* global) {
  se::Value holder;
  se::Object* jsb = qn::kit::namespaceObject(global, "jsb", &holder);
  se::Class* cls = se::Class::create("SocketIO", jsb, nullptr, nullptr);
  if (cls == nullptr) return false;
  cls->defineFinalizeFunction(_SE(SocketIO_finalize));
  cls->defineProperty("tag", _SE(SocketIO_prop_getTag), _SE(SocketIO_prop_setTag));
  cls->defineFunction("send", _SE(SocketIO_send));
  cls->defineFunction("emit", _SE(SocketIO_emit));
  cls->defineFunction("disconnect", _SE(SocketIO_disconnect));
  cls->defineFunction("on", _SE(SocketIO_on));
  cls->install();
  se::JSBClassRegistry::insert<qn::network::SIOClient>(cls);
  se::Value ctorVal;
  if (jsb->getProperty("SocketIO", &ctorVal) && ctorVal.isObject()) {
    ctorVal.toObject()->defineFunction("connect", _SE(SocketIO_connect));
    ctorVal.toObject()->defineFunction("close", _SE(SocketIO_close));
  }
  gSocketIOClass = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
