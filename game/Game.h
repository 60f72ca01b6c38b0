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

  const qn::ISystemWindowInfo& windowInfo() const { return _windowInfo; }
  const DebuggerInfo& debuggerInfo() const { return _debuggerInfo; }
  const std::string& scriptKey() const { return _xxteaKey; }
};
