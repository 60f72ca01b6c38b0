#pragma once
// What the script runtime needs of the application around it: the current engine's scheduler, the
// operating-system services behind the jsb functions, and the application's own requests (restart,
// close, exit). The application installs one implementation; with none installed, the functions keep
// their script surface and do nothing (results that need the main thread are dropped).
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

class Scheduler;

// The record handed to the text input box (qn::EditBox::ShowInfo; field order as the box takes it). The
// rectangle is the hidden anchor input's, in the root view's points with the origin at the bottom left.
struct EditBoxShowInfo {
  std::string defaultValue;
  std::string confirmType;
  std::string inputType;
  int32_t maxLength{0};  // UTF-16 code units; negative: no limit
  int32_t originX{0};
  int32_t originY{0};
  int32_t width{0};
  int32_t height{0};
  bool confirmHold{false};
  bool multiple{false};
  uint32_t fontSize{20};
  uint32_t fontColor{0};
  uint32_t backColor{0};
  uint32_t backgroundColor{0};
  bool isBold{false};
  bool isItalic{false};
  bool isUnderline{false};
  uint32_t underlineColor{0};
  uint32_t textAlignment{0};
};

class ScriptRuntimeHost {
 public:
  virtual ~ScriptRuntimeHost() = default;

  // The current application's engine scheduler (main-thread queue); null when no application is current.
  virtual Scheduler* getScheduler() = 0;

  // System interface.
  virtual int32_t getOSType() const { return 4; }
  virtual std::string getOSVersion() const { return {}; }
  virtual std::string getCurrentLanguage() const { return {}; }
  virtual std::string getCurrentLanguageCode() const { return {}; }
  virtual bool openURL(const std::string& /*url*/) { return false; }
  virtual void copyTextToClipboard(const std::string& /*text*/) {}
  // Window 1 of the system window manager.
  virtual void setCursorEnabled(bool /*enabled*/) {}

  // Application and engine.
  virtual void setPreferredFramesPerSecond(int32_t /*fps*/) {}
  virtual void restartVM() {}
  virtual void closeApplication() {}
  virtual void exitPlatform() {}
  virtual std::vector<std::string> getArguments() const { return {}; }

  // Text input box.
  virtual void showInputBox(const EditBoxShowInfo& /*info*/) {}
  virtual void hideInputBox() {}

  // Installed by the application at start-up; not owned. Main thread only.
  static void setCurrent(ScriptRuntimeHost* host);
  static ScriptRuntimeHost* current();
};

// Whether an event from outside (a network peer, a timer, a decoder) may go into script now: a current
// application and a script engine that runs, neither torn down nor tearing down. Asked before anything of
// the engine is touched (a handle scope included): events still queued when the game ends find none.
bool scriptAcceptsEvents();

}  // namespace qn
