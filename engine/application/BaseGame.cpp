#include "application/BaseGame.h"

#include "renderer/pipeline/GlobalDSManager.h"

namespace qn {

int32_t BaseGame::init() {
  // The built-in layout tables are filled once, before the engine and any pipeline exist.
  pipeline::GlobalDSManager::setDescriptorSetLayout();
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
