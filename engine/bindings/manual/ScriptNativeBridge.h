#pragma once
// ScriptNativeBridge: the script class through which scripts use the message channel. `sendToNative`
// hands (name, argument) to the channel's native receiver; native messages call the function held in
// the most recently constructed bridge's `onNative`.
#include <functional>
#include <string>

#include "bindings/jswrapper/SeApi.h"

class ScriptNativeBridge final {
 public:
  using MessageHandler = std::function<void(const std::string& name, const std::string& arg)>;

  // Native entry (main thread): delivers a message to the current bridge's handler; dropped (with a log
  // line) when there is no bridge or no handler.
  static void sendToScript(const std::string& name, const std::string& arg);
  // The bridge native messages reach (null when none).
  static ScriptNativeBridge* current();

  se::Value scriptCallback;
  MessageHandler messageHandler;
};

bool register_script_native_bridge(se::Object* global);
