#include "game/Game.h"

#include "game/GameSettings.h"
#include "game/RunReport.h"
#include "platform/FileUtils.h"

int32_t Game::init() {
  const qn::game::GameSettings settings = qn::game::GameSettings::loadFromMainBundle();
  _windowInfo.title = settings.windowTitle;
  _debuggerInfo.enabled = settings.debuggerEnabled;
  _debuggerInfo.port = 6086;
  _debuggerInfo.address = "0.0.0.0";
  _debuggerInfo.pauseOnStart = false;
  _xxteaKey = settings.scriptKey;
  return qn::BaseGame::init();
}

void Game::onPause() { qn::BaseGame::onPause(); }
void Game::onResume() { qn::BaseGame::onResume(); }
void Game::onClose() { qn::BaseGame::onClose(); }

bool Game::runScript(const std::string& filePath) {
  qn::game::RunReport& report = qn::game::RunReport::shared();
  report.startupScriptBegins(filePath);
  const bool ok = qn::BaseGame::runScript(filePath);
  bool empty = false;
  if (!ok) {
    qn::FileUtils* files = qn::FileUtils::getInstance();
    empty = files != nullptr && files->isFileExist(filePath) && files->getFileSize(filePath) == 0;
  }
  report.startupScriptEnded(filePath, ok, empty);
  return ok;
}

void Game::handleException(const char* location, const char* message, const char* stack) {
  qn::BaseGame::handleException(location, message, stack);
  qn::game::RunReport::shared().scriptErrorReported(location, message, stack);
}
