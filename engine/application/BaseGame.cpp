#include "application/BaseGame.h"

namespace qn {

int32_t BaseGame::init() {
  // The pipelines' global descriptor-set layouts are filled here once the render pipeline exists; until
  // then the device copies the default (empty) binding mapping.
  if (_debuggerInfo.enabled) {
    setDebugIpAndPort(_debuggerInfo.address, static_cast<uint32_t>(_debuggerInfo.port), _debuggerInfo.pauseOnStart);
  }
  int32_t r = QuarnApplication::init();
  if (r != 0) return r;
  setXXTeaKey(_xxteaKey);
  runScript("jsb-adapter/web-adapter.js");
  runScript("main.js");
  return 0;
}

}  // namespace qn
