/*
 * Carries name and argument pairs between scripts and native code. An incoming call goes through
 * callPlatformStringMethod to the bridge's single receiver; creating a wrapper installs a receiver
 * that fans messages out by name. Outgoing messages leave through the script sink, a plain global
 * that outlives both singletons, so a bridge made after a Close can send at once. The two mutexes
 * cover only the creation and take-down of the singletons.
 */
#include "platform/apple/JsbBridge.h"

#include <algorithm>
#include <new>

#include "base/Log.h"
#include "base/StringUtil.h"

namespace qn {

namespace {
std::mutex gBridgeMutex;
std::mutex gWrapperMutex;  // the wrapper's construction takes gBridgeMutex for the channel
JsbBridge* gBridge = nullptr;
JsbBridgeWrapper* gWrapper = nullptr;
JsbBridge::ScriptSink gScriptSink = nullptr;

void assertCreated(const void* p) {
  if (p == nullptr) QN_LOGF("alloc or init failed");
}

// Takes the shared instance out under its lock, then deletes it with the lock let go.
template <typename T>
void deleteShared(std::mutex& mutex, T*& instance) {
  T* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    doomed = instance;
    instance = nullptr;
  }
  // Destroying a bridge also destroys its receiver and whatever that captured. The mutex is not
  // recursive, so a captured object that called sharedInstance on its way out would deadlock if
  // the lock were still held.
  delete doomed;
}
}  // namespace

PlatformString makePlatformString(const std::string& utf8) {
  if (!isValidUTF8(utf8)) return std::nullopt;
  return utf8;
}

// ---- JsbBridge ----

JsbBridge::JsbBridge() { _closeListener.bind([]() { JsbBridge::onClose(); }); }

JsbBridge::~JsbBridge() = default;

JsbBridge* JsbBridge::sharedInstance() {
  std::lock_guard<std::mutex> lock(gBridgeMutex);
  if (gBridge == nullptr) {
    gBridge = new (std::nothrow) JsbBridge();
    assertCreated(gBridge);
  }
  return gBridge;
}

void JsbBridge::onClose() {
  // Last statement: the listener being run belongs to the object deleted here.
  deleteShared(gBridgeMutex, gBridge);
}

void JsbBridge::setCallback(ICallback cb) {
  // An empty callable becomes a null pointer, so callByScript has one test to make and never
  // invokes an empty std::function, which would throw.
  _callback = cb ? std::make_shared<ICallback>(std::move(cb)) : nullptr;
}

bool JsbBridge::callByScript(const PlatformString& name, const PlatformString& arg) {
  if (!_callback) return false;
  std::shared_ptr<ICallback> keep = _callback;  // a receiver may replace itself while it runs
  (*keep)(name, arg);
  return true;
}

void JsbBridge::sendToScript(const PlatformString& name, const PlatformString& arg) {
  if (gScriptSink == nullptr) {
    QN_LOGW("JsbBridge: no script bridge, message %s dropped", name ? name->c_str() : "(nil)");
    return;
  }
  gScriptSink(name.value_or(std::string()), arg.value_or(std::string()));
}

void JsbBridge::sendToScript(const PlatformString& name) { sendToScript(name, std::string()); }

void JsbBridge::setScriptSink(ScriptSink sink) { gScriptSink = sink; }

bool callPlatformStringMethod(const std::string& name, const std::string& arg) {
  JsbBridge* bridge = JsbBridge::sharedInstance();
  if (bridge == nullptr) return false;
  // Text that is not valid UTF-8 goes on as nil. The result tells only that a receiver ran: the
  // wrapper drops a nil or unknown name, yet this still returns true.
  return bridge->callByScript(makePlatformString(name), makePlatformString(arg));
}

// ---- JsbBridgeWrapper ----

JsbBridgeWrapper::JsbBridgeWrapper() : _jb(JsbBridge::sharedInstance()) {
  if (_jb != nullptr) {
    // Captures nothing: the bridge may hold this receiver longer than the wrapper lives, so the
    // wrapper is looked up for each message.
    _jb->setCallback([](const PlatformString& name, const PlatformString& arg) {
      JsbBridgeWrapper* w = JsbBridgeWrapper::sharedInstance();
      if (w != nullptr) w->triggerEvent(name, arg);
    });
  }
  _closeListener.bind([]() { JsbBridgeWrapper::onClose(); });
}

JsbBridgeWrapper::~JsbBridgeWrapper() = default;

JsbBridgeWrapper* JsbBridgeWrapper::sharedInstance() {
  std::lock_guard<std::mutex> lock(gWrapperMutex);
  if (gWrapper == nullptr) {
    gWrapper = new (std::nothrow) JsbBridgeWrapper();
    if (gWrapper != nullptr && gWrapper->_jb == nullptr) {
      delete gWrapper;  // without the channel the wrapper cannot work
      gWrapper = nullptr;
    }
    assertCreated(gWrapper);
  }
  return gWrapper;
}

void JsbBridgeWrapper::onClose() { deleteShared(gWrapperMutex, gWrapper); }

void JsbBridgeWrapper::addScriptEventListener(const std::string& name, const OnScriptEventListener& listener) {
  if (!listener) return;
  // Null is turned away before this lookup, which creates the entry for a new name; triggerEvent
  // dereferences each listener it finds, so none may be null.
  auto& list = _cbDictionnary[name];
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

bool JsbBridgeWrapper::removeScriptEventListener(const std::string& name, const OnScriptEventListener& listener) {
  auto it = _cbDictionnary.find(name);
  if (it == _cbDictionnary.end()) return false;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  // True means the name has an entry, even if the listener was not in it; an emptied list keeps
  // its entry.
  return true;
}

void JsbBridgeWrapper::removeAllListenersForEvent(const std::string& name) { _cbDictionnary.erase(name); }

void JsbBridgeWrapper::removeAllListeners() { _cbDictionnary.clear(); }

void JsbBridgeWrapper::triggerEvent(const PlatformString& name, const PlatformString& arg) {
  if (!name) return;
  auto it = _cbDictionnary.find(*name);
  if (it == _cbDictionnary.end()) return;
  // A copy: listeners may add or remove listeners of this name while the dispatch runs.
  std::vector<OnScriptEventListener> snapshot = it->second;
  // A listener removed by an earlier one still runs this time, and one added waits for the next
  // message. The copied pointers also keep the listeners alive during the loop.
  for (const auto& listener : snapshot) (*listener)(arg);
}

void JsbBridgeWrapper::dispatchEventToScript(const PlatformString& name, const PlatformString& arg) {
  JsbBridge::sharedInstance()->sendToScript(name, arg);
}

void JsbBridgeWrapper::dispatchEventToScript(const PlatformString& name) {
  JsbBridge::sharedInstance()->sendToScript(name);
}

}  // namespace qn
