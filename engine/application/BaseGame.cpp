#include "application/BaseGame.h"

#include "platform/FileUtils.h"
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
  // A game that needs none of the web names may ship an empty adapter: nothing to run, and no error (the
  // script engine reports an empty script it is asked to run).
  const char* const adapter = "jsb-adapter/web-adapter.js";
  FileUtils* files = FileUtils::getInstance();
  if (files == nullptr || !files->isFileExist(adapter) || files->getFileSize(adapter) != 0) runScript(adapter);
  runScript("main.js");
  return 0;
}

}  // namespace qn
