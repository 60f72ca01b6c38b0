#pragma once
// The game's application: fills in the window title, the script-debugger settings and the script key from
// the game's settings, then starts like any engine application.
#include "application/BaseGame.h"

class Game : public qn::BaseGame {
 public:
  Game() = default;
  int32_t init() override;
  void onPause() override;
  void onResume() override;
  void onClose() override;
  // The start-up scripts and the script errors also go to the run report (game/RunReport.h), which the
  // host program reads; what the application itself does with them is unchanged.
  bool runScript(const std::string& filePath) override;
  void handleException(const char* location, const char* message, const char* stack) override;

  const qn::ISystemWindowInfo& windowInfo() const { return _windowInfo; }
  const DebuggerInfo& debuggerInfo() const { return _debuggerInfo; }
  const std::string& scriptKey() const { return _xxteaKey; }
};
