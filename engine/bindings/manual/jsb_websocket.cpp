// jsb.WebSocket: qn::network::WebSocket for scripts, with the browser-like surface games use. The
// delegate turns the WebSocket's main-thread calls into calls of the object's "on..." handlers.
#include <v8.h>

#include <unordered_set>

#include "base/Log.h"
#include "base/RefCounted.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "network/WebSocket.h"

namespace {

const char* const kSource = "bindings/manual/jsb_websocket";
// Set by register_all_websocket(). The delegate passes it to findLastLive() to get from a native
// WebSocket back to its script object, so registration has to come before the first event.
se::Class* gWebSocketClass = nullptr;

class JsbWebSocketDelegate;
// The delegates that exist right now: the class's constructor adds itself and its destructor takes
// itself out. The set is allocated with new and never freed, so a delegate destroyed while the
// process exits still finds it intact.
std::unordered_set<JsbWebSocketDelegate*>& liveDelegates() {
  static auto* set = new std::unordered_set<JsbWebSocketDelegate*>();
  return *set;
}

void reportError(int line, const char* function, const char* message) {
  qn::manual::report(kSource, line, function, message);
}

using qn::manual::textFrom;

// Events reach script only while it runs; one drained after the game ended touches nothing of the
// engine, not even a handle scope.
bool beginDelivery() {
  // A false result tells the caller to leave script alone; onClose() still drops its references
  // then. On the way in, an exception left by earlier script code is cleared, so the handler does
  // not start with it pending.
  if (!qn::scriptAcceptsEvents()) return false;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}

// Receives the native socket's events and passes them on to the script object as event objects. It
// lives by reference count: webSocketConstructor() leaves it with two references, one given back
// by onClose() and one by webSocketFinalize(), so both have to run before it is deleted.
class JsbWebSocketDelegate : public qn::RefCounted, public qn::network::WebSocket::Delegate {
 public:
  JsbWebSocketDelegate() { liveDelegates().insert(this); }
  ~JsbWebSocketDelegate() override {
    QN_LOGI("In the destructor of JSbWebSocketDelegate(%p)", static_cast<void*>(this));
    liveDelegates().erase(this);
  }

  void setJSDelegate(const se::Value& jsDelegate) {
    _jsDelegate = jsDelegate;
    JsbWebSocketDelegate* self = this;
    // The hook keeps a bare pointer and no reference, so the delegate may be gone when the engine
    // cleans up. The address is therefore looked up in liveDelegates() before it is dereferenced.
    // Emptying _jsDelegate here keeps the script value from outliving the engine.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([self]() {
      if (liveDelegates().count(self) != 0) self->_jsDelegate.setUndefined();
    });
  }

  void onOpen(qn::network::WebSocket* ws) override {
    if (!beginDelivery()) return;
    v8::HandleScope scope(se::Object::getIsolate());
    se::Object* wsObj = se::NativePtrToObjectMap::findLastLive(ws, gWebSocketClass);
    // Without a live script object there is nobody to tell.
    if (wsObj == nullptr) return;
    // The constructor set protocol to an empty string. The value the native socket reports
    // replaces it before the handler runs, so onopen can already read it.
    wsObj->setProperty("protocol", se::Value(ws->getProtocol()));
    se::HandleObject event(se::Object::createPlainObject());
    event->setProperty("type", se::Value("open"));
    event->setProperty("target", se::Value(wsObj));
    callHandler(wsObj, "onopen", event.get(), " (%s, %d): Can't get onopen function!", __LINE__);
  }

  // Looks the handler up itself instead of going through callHandler(), because the payload is
  // turned into a script value just when a function is there to take it. A message nobody listens
  // to costs a log line but no string or array buffer.
  void onMessage(qn::network::WebSocket* ws, const qn::network::WebSocket::Data& data) override {
    if (!beginDelivery()) return;
    v8::HandleScope scope(se::Object::getIsolate());
    se::Object* wsObj = se::NativePtrToObjectMap::findLastLive(ws, gWebSocketClass);
    if (wsObj == nullptr) return;
    se::HandleObject event(se::Object::createPlainObject());
    event->setProperty("type", se::Value("message"));
    event->setProperty("target", se::Value(wsObj));
    se::Value fn;
    if (_jsDelegate.isObject() && _jsDelegate.toObject()->getProperty("onmessage", &fn) && fn.isObject() &&
        fn.toObject()->isFunction()) {
      if (data.isBinary) {
        se::HandleObject buffer(se::Object::createArrayBufferObject(data.bytes, data.len));
        event->setProperty("data", se::Value(buffer.get()));
      } else {
        // The length is given explicitly, so the std::string does not stop at a zero byte: with
        // len 5, the bytes "ab", zero, "cd" stay five characters.
        event->setProperty("data", se::Value(std::string(data.bytes, data.len)));
      }
      se::ValueArray args{se::Value(event.get())};
      fn.toObject()->call(args, wsObj);
    } else {
      se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Can't get onmessage function!", kSource, __LINE__);
    }
  }

  // Gives back what the constructor took. The script part is skipped when script no longer accepts
  // events or the object is gone, but the two release() calls at the end run on either path.
  void onClose(qn::network::WebSocket* ws, uint16_t code, const std::string& reason, bool wasClean) override {
    if (beginDelivery()) {
      v8::HandleScope scope(se::Object::getIsolate());
      se::Object* wsObj = se::NativePtrToObjectMap::findLastLive(ws, gWebSocketClass);
      if (wsObj == nullptr) {
        QN_LOGI("WebSocket js instance was destroyted, don't need to invoke onclose callback!");
      } else {
        se::HandleObject event(se::Object::createPlainObject());
        event->setProperty("type", se::Value("close"));
        event->setProperty("target", se::Value(wsObj));
        event->setProperty("code", se::Value(static_cast<int32_t>(code)));
        event->setProperty("reason", se::Value(reason));
        event->setProperty("wasClean", se::Value(wasClean));
        callHandler(wsObj, "onclose", event.get(), " (%s, %d): Can't get onclose function!", __LINE__);
        // The handler has returned by now, so the object was held throughout it. This undoes the
        // root() of webSocketConstructor(), and that hold no longer keeps the object from being
        // collected.
        wsObj->unroot();
        if (_jsDelegate.isObject()) _jsDelegate.toObject()->unroot();
        se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
        // Counterpart of the attachObject() call in webSocketClose().
        if (global != nullptr) global->detachObject(wsObj);
      }
    }
    // The constructor's references on the native WebSocket and on this delegate. The WebSocket may go
    // with it, so nothing of it is touched afterwards.
    ws->release();
    // May delete this delegate, so it has to stay the last statement and no member may be used
    // after it.
    release();
  }

  // The error code is not handed on: script sees an event with type and target alone. No reference
  // is dropped here either; that is left to onClose().
  void onError(qn::network::WebSocket* ws, const qn::network::WebSocket::ErrorCode& /*error*/) override {
    if (!beginDelivery()) return;
    v8::HandleScope scope(se::Object::getIsolate());
    se::Object* wsObj = se::NativePtrToObjectMap::findLastLive(ws, gWebSocketClass);
    if (wsObj == nullptr) return;
    se::HandleObject event(se::Object::createPlainObject());
    event->setProperty("type", se::Value("error"));
    event->setProperty("target", se::Value(wsObj));
    callHandler(wsObj, "onerror", event.get(), " (%s, %d): Can't get onerror function!", __LINE__);
  }

 private:
  // Reads the handler from the script object at each event, so script can set or replace it at any
  // time. The script object becomes the handler's this, and the event is its one argument. The
  // text in missing is a format that takes kSource and line; callers pass their own __LINE__, so
  // the log points to the event method and not to this helper.
  void callHandler(se::Object* wsObj, const char* name, se::Object* event, const char* missing, int line) {
    se::Value fn;
    if (_jsDelegate.isObject() && _jsDelegate.toObject()->getProperty(name, &fn) && fn.isObject() &&
        fn.toObject()->isFunction()) {
      se::ValueArray args{se::Value(event)};
      fn.toObject()->call(args, wsObj);
    } else {
      se::logWithTag(1, "[SE_ERROR]", missing, kSource, line);
    }
  }

  // The script object whose "on..." properties are looked up, set by setJSDelegate() and emptied
  // by the cleanup hook. While it holds no object, a delivered event ends in the log.
  se::Value _jsDelegate;
};

// Closes the socket before letting go of the delegate. Even if onClose() has dropped the
// constructor's pair of references by the time close() returns, the delegate's second reference
// and the private object's hold on the socket keep both usable for the lines that follow. The
// socket itself is not released here.
bool webSocketFinalize(se::State& s) {
  auto* ws = static_cast<qn::network::WebSocket*>(s.nativeThisObject());
  if (ws == nullptr) return true;
  QN_LOGI("jsbindings: finalizing JS object %p (WebSocket)", static_cast<void*>(ws));
  if (ws->getReadyState() != qn::network::WebSocket::State::CLOSED) {
    QN_LOGI("WebSocket (%p) isn't closed, try to close it!", static_cast<void*>(ws));
    ws->close();
  }
  // Gives back the delegate's other reference. For a null delegate, or one of another class, the
  // dynamic_cast yields null and nothing is released.
  if (auto* delegate = dynamic_cast<JsbWebSocketDelegate*>(ws->getDelegate())) delegate->release();
  return true;
}
SE_BIND_FINALIZE_FUNC(webSocketFinalize)

bool webSocketConstructor(se::State& s) {
  const auto& args = s.args();
  const int argc = static_cast<int>(args.size());
  if (argc < 1 || argc > 3) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting 1<= and <=3", kSource,
                      __LINE__, argc);
    return false;
  }
  std::string url;
  if (!textFrom(args[0], &url)) {
    reportError(__LINE__, "webSocketConstructor", "Error processing url argument");
    return false;
  }
  std::vector<std::string> protocols;
  std::string caFilePath;
  if (argc >= 2) {
    // A string makes a list of one, and an array adds its elements in order. A value of another
    // kind, such as null, adds nothing: init() then gets an empty list, whereas with the url alone
    // it gets a null pointer.
    const se::Value& p = args[1];
    if (p.isString()) {
      protocols.push_back(p.toString());
    } else if (p.isObject() && p.toObject()->isArray()) {
      uint32_t len = 0;
      if (!p.toObject()->getArrayLength(&len)) {
        reportError(__LINE__, "webSocketConstructor", "getArrayLength failed!");
        return false;
      }
      // Checked before the loop, since the length comes from script and decides how many entries
      // are built.
      if (!qn::conv::listLengthFits(len)) return false;
      for (uint32_t i = 0; i < len; ++i) {
        se::Value element;
        // An element that cannot be read is skipped, but one that cannot be turned into text fails
        // the whole construction.
        if (!p.toObject()->getArrayElement(i, &element)) continue;
        std::string text;
        if (!textFrom(element, &text)) {
          reportError(__LINE__, "webSocketConstructor", "Error processing protocol object");
          return false;
        }
        protocols.push_back(text);
      }
    }
    if (argc == 3 && !textFrom(args[2], &caFilePath)) {
      reportError(__LINE__, "webSocketConstructor", "Error processing caFilePath");
      return false;
    }
  }

  auto* ws = new qn::network::WebSocket();
  auto* delegate = new JsbWebSocketDelegate();
  // These references cover the call of init(), which is handed the delegate. If it fails, one
  // release() each undoes them, and the script object has not been changed yet.
  ws->addRef();
  delegate->addRef();
  if (!ws->init(*delegate, url, argc >= 2 ? &protocols : nullptr, caFilePath)) {
    ws->release();
    delegate->release();
    se::logWithTag(1, "[SE_ERROR]", " (%s, %d): WebSocket init failed!", kSource, __LINE__);
    return false;
  }
  se::Object* obj = s.thisObject();
  delegate->setJSDelegate(se::Value(obj, true));
  // The second pair of references. The delegate keeps both of its own, for onClose() and for
  // webSocketFinalize(). Of the socket's two, the first is released below once the private object
  // wraps it, and the second waits for onClose().
  ws->addRef();
  delegate->addRef();
  // Both spellings carry the argument as script passed it, not the converted text. The protocol
  // stays empty until onOpen() fills it in.
  obj->setProperty("url", args[0]);
  obj->setProperty("URL", args[0]);
  obj->setProperty("protocol", se::Value(""));
  obj->setPrivateObject(new se::QNIntrusivePtrPrivateObject<qn::network::WebSocket>(ws));
  ws->release();  // the creation reference: the constructor's is the one taken after init
  // Holds the script object while the connection lasts, even if script keeps no variable for it;
  // otherwise it could be collected together with its handlers. onClose() undoes this.
  obj->root();
  return true;
}
SE_BIND_CTOR(webSocketConstructor, gWebSocketClass, webSocketFinalize)

bool webSocketSend(se::State& s) {
  auto* ws = static_cast<qn::network::WebSocket*>(s.nativeThisObject());
  if (ws == nullptr) {
    reportError(__LINE__, "webSocketSend", "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting 1", kSource, __LINE__,
                      static_cast<int>(args.size()));
    return false;
  }
  const se::Value& v = args[0];
  if (v.isString()) {
    ws->send(v.toString());
    return true;
  }
  if (v.isObject()) {
    se::Object* obj = v.toObject();
    uint8_t* ptr = nullptr;
    size_t len = 0;
    if (obj->isArrayBuffer()) {
      if (!obj->getArrayBufferData(&ptr, &len)) {
        reportError(__LINE__, "webSocketSend", "getArrayBufferData failed!");
        return false;
      }
    } else if (obj->isTypedArray()) {
      if (!obj->getTypedArrayData(&ptr, &len)) {
        reportError(__LINE__, "webSocketSend", "getTypedArrayData failed!");
        return false;
      }
    }
    // An empty buffer can leave ptr null. The address of this static byte is passed then, with len
    // still 0, so the native call gets a valid pointer for an empty message.
    static const unsigned char kEmpty = 0;
    ws->send(ptr != nullptr ? ptr : &kEmpty, static_cast<unsigned int>(len));
  }
  return true;
}
SE_BIND_FUNC(webSocketSend)

bool webSocketClose(se::State& s) {
  auto* ws = static_cast<qn::network::WebSocket*>(s.nativeThisObject());
  if (ws == nullptr) {
    reportError(__LINE__, "webSocketClose", "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  const size_t argc = args.size();
  if (argc == 0) {
    ws->close();
  } else if (argc == 1) {
    if (args[0].isString()) {
      ws->closeAsync(1005, args[0].toString());
    } else if (args[0].isNumber()) {
      ws->closeAsync(args[0].toInt32(), "no_reason");
    } else if (args[0].isNullOrUndefined()) {
      ws->close();
    }
  } else if (argc == 2) {
    const se::Value& a = args[0];
    const se::Value& b = args[1];
    if (a.isNumber() && b.isString()) {
      ws->closeAsync(a.toInt32(), b.toString());
    } else if (a.isNumber() && b.isNullOrUndefined()) {
      ws->closeAsync(a.toInt32(), "no_reason");
    } else if (a.isNullOrUndefined() && b.isString()) {
      ws->closeAsync(1005, b.toString());
    } else if (a.isNullOrUndefined() && b.isNullOrUndefined()) {
      ws->close();
    }
  } else {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting <=2", kSource, __LINE__,
                      static_cast<int>(argc));
  }
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  // Ties the script object to the global object for the closing phase; onClose() makes the
  // matching detachObject() call.
  if (global != nullptr) global->attachObject(s.thisObject());
  return true;
}
SE_BIND_FUNC(webSocketClose)

bool webSocketGetReadyState(se::State& s) {
  auto* ws = static_cast<qn::network::WebSocket*>(s.nativeThisObject());
  if (ws == nullptr) return false;
  // The enum's number goes out as it is. Script compares it with the constants 0 to 3 served
  // below, so the native State values and those constants have to stay in step.
  s.rval().setInt32(static_cast<int32_t>(ws->getReadyState()));
  return true;
}
SE_BIND_PROP_GET(webSocketGetReadyState)

bool webSocketGetBufferedAmount(se::State& s) {
  auto* ws = static_cast<qn::network::WebSocket*>(s.nativeThisObject());
  if (ws == nullptr) return false;
  s.rval().setUint32(static_cast<uint32_t>(ws->getBufferedAmount()));
  return true;
}
SE_BIND_PROP_GET(webSocketGetBufferedAmount)

bool webSocketGetExtensions(se::State& s) {
  auto* ws = static_cast<qn::network::WebSocket*>(s.nativeThisObject());
  if (ws == nullptr) return false;
  s.rval().setString(ws->getExtensions());
  return true;
}
SE_BIND_PROP_GET(webSocketGetExtensions)

bool Websocket_CONNECTING(se::State& s) {
  s.rval().setInt32(0);
  return true;
}
SE_BIND_PROP_GET(Websocket_CONNECTING)
bool Websocket_OPEN(se::State& s) {
  s.rval().setInt32(1);
  return true;
}
SE_BIND_PROP_GET(Websocket_OPEN)
bool Websocket_CLOSING(se::State& s) {
  s.rval().setInt32(2);
  return true;
}
SE_BIND_PROP_GET(Websocket_CLOSING)
bool Websocket_CLOSED(se::State& s) {
  s.rval().setInt32(3);
  return true;
}
SE_BIND_PROP_GET(Websocket_CLOSED)

}  // namespace

// Defines the class under the jsb namespace object and returns false if it cannot be created. The
// members are defined before install(), and the finished constructor is read back from jsb after
// it.
bool register_all_websocket(se::Object* global) {
  se::Value holder;
  se::Object* jsb = qn::kit::namespaceObject(global, "jsb", &holder);
  se::Class* cls = se::Class::create("WebSocket", jsb, nullptr, _SE(webSocketConstructor));
  if (cls == nullptr) return false;
  cls->defineFinalizeFunction(_SE(webSocketFinalize));
  cls->defineFunction("send", _SE(webSocketSend));
  cls->defineFunction("close", _SE(webSocketClose));
  cls->defineProperty("readyState", _SE(webSocketGetReadyState), nullptr);
  cls->defineProperty("bufferedAmount", _SE(webSocketGetBufferedAmount), nullptr);
  cls->defineProperty("extensions", _SE(webSocketGetExtensions), nullptr);
  cls->defineProperty("CONNECTING", _SE(Websocket_CONNECTING), nullptr);
  cls->defineProperty("CLOSING", _SE(Websocket_CLOSING), nullptr);
  cls->defineProperty("OPEN", _SE(Websocket_OPEN), nullptr);
  cls->defineProperty("CLOSED", _SE(Websocket_CLOSED), nullptr);
  cls->install();
  se::Value ctorVal;
  // The definitions above serve the constants on instances, as in ws.OPEN. Repeating them on the
  // constructor makes jsb.WebSocket.OPEN work as well.
  if (jsb->getProperty("WebSocket", &ctorVal) && ctorVal.isObject()) {
    ctorVal.toObject()->defineProperty("CONNECTING", _SE(Websocket_CONNECTING), nullptr);
    ctorVal.toObject()->defineProperty("CLOSING", _SE(Websocket_CLOSING), nullptr);
    ctorVal.toObject()->defineProperty("OPEN", _SE(Websocket_OPEN), nullptr);
    ctorVal.toObject()->defineProperty("CLOSED", _SE(Websocket_CLOSED), nullptr);
  }
  se::JSBClassRegistry::insert<qn::network::WebSocket>(cls);
  // From here on the delegate's events can find their script objects.
  gWebSocketClass = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
