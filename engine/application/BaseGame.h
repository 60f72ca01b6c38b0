#pragma once
// qn::BaseGame: the game-level settings (script key, script-debugger settings, window description) and the
// two start-up scripts.
#include <string>

#include "application/QuarnApplication.h"
#include "platform/interfaces/modules/ISystemWindow.h"

namespace qn {

class BaseGame : public QuarnApplication {
 public:
  struct DebuggerInfo {
    bool enabled{true};
    int32_t port{6086};
    std::string address{"0.0.0.0"};
    bool pauseOnStart{false};
  };

  BaseGame() = default;
  int32_t init() override;

 protected:
  std::string _xxteaKey;
  DebuggerInfo _debuggerInfo;
  ISystemWindowInfo _windowInfo;
};

}  // namespace qn
