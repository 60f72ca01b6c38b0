#pragma once
// The script-to-native message channel. JsbBridge carries (name, argument) string pairs between the
// game's scripts and one native receiver; JsbBridgeWrapper is an optional layer that fans script
// messages out to several listeners per name. Both are process-wide singletons that give themselves up
// on the engine's Close event; a later sharedInstance makes a fresh one, so nothing reaches a released
// object. Platform strings are nil or UTF-8 text (PlatformString).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/event/EventBus.h"

namespace qn {

using PlatformString = std::optional<std::string>;

// UTF-8 text as a platform string: nil when the bytes are not valid UTF-8.
PlatformString makePlatformString(const std::string& utf8);

class JsbBridge final {
 public:
  using ICallback = std::function<void(const PlatformString& name, const PlatformString& arg)>;
  // Where sendToScript delivers: the script bridge installs it when its class is registered.
  using ScriptSink = void (*)(const std::string& name, const std::string& arg);

  static JsbBridge* sharedInstance();
  // Allocation returns the shared instance; there is never a second object.
  static JsbBridge* allocWithZone() { return sharedInstance(); }
  JsbBridge* copyWithZone() { return sharedInstance(); }

  // Installs the receiver, replacing any earlier one; an empty callable removes it.
  void setCallback(ICallback cb);
  // True when a receiver took the message.
  bool callByScript(const PlatformString& name, const PlatformString& arg);
  // Hands the pair to the script bridge (main thread). A nil string arrives as empty text.
  void sendToScript(const PlatformString& name, const PlatformString& arg);
  void sendToScript(const PlatformString& name);

  static void setScriptSink(ScriptSink sink);

  ~JsbBridge();
  JsbBridge(const JsbBridge&) = delete;
  JsbBridge& operator=(const JsbBridge&) = delete;

 private:
  JsbBridge();
  static void onClose();

  std::shared_ptr<ICallback> _callback;
  events::Close::Listener _closeListener;
};

// Connects the script side to the channel: true when a receiver took the message.
bool callPlatformStringMethod(const std::string& name, const std::string& arg);

class JsbBridgeWrapper final {
 public:
  // One listener; identity is the pointer, so the same listener is held at most once per name.
  using OnScriptEventListener = std::shared_ptr<std::function<void(const PlatformString& arg)>>;

  static JsbBridgeWrapper* sharedInstance();
  static JsbBridgeWrapper* allocWithZone() { return sharedInstance(); }
  JsbBridgeWrapper* copyWithZone() { return sharedInstance(); }

  void addScriptEventListener(const std::string& name, const OnScriptEventListener& listener);
  bool removeScriptEventListener(const std::string& name, const OnScriptEventListener& listener);
  void removeAllListenersForEvent(const std::string& name);
  void removeAllListeners();
  // Calls each listener of the name in order with the argument; listeners may change the lists meanwhile.
  void triggerEvent(const PlatformString& name, const PlatformString& arg);
  void dispatchEventToScript(const PlatformString& name, const PlatformString& arg);
  void dispatchEventToScript(const PlatformString& name);

  ~JsbBridgeWrapper();
  JsbBridgeWrapper(const JsbBridgeWrapper&) = delete;
  JsbBridgeWrapper& operator=(const JsbBridgeWrapper&) = delete;

 private:
  JsbBridgeWrapper();
  static void onClose();

  JsbBridge* _jb{nullptr};
  std::unordered_map<std::string, std::vector<OnScriptEventListener>> _cbDictionnary;
  events::Close::Listener _closeListener;
};

}  // namespace qn
