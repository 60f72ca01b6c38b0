#include "game/Game.h"

#include "game/GameSettings.h"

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
