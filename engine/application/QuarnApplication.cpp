/*
 * Brings up the engine, the script runtime and the main window's first size event in one init
 * call, then passes run, pause, resume and restart straight to the engine. Life-cycle changes come
 * back the other way: a status listener added in init turns four engine statuses into virtual
 * hooks, and onClose answers by closing the engine. init has to come before run, since it is what
 * initialises the engine.
 */
#include "application/QuarnApplication.h"

#include <cmath>

#include "application/BaseEngine.h"
#include "application/ApplicationRuntimeHost.h"
#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_global_init.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/event/EventBus.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"

namespace qn {

QuarnApplication::QuarnApplication() : _engine(BaseEngine::createEngine()) {
  // The script runtime reaches the application, its engine and the platform through this host.
  ApplicationRuntimeHost::install();
}

QuarnApplication::~QuarnApplication() {
  // The listener captures this, and the engine is shared, so another holder of getEngine's pointer
  // could keep the engine alive and call into a destroyed application if the listener stayed.
  if (_engine && _engineStatusListenerId != 0) _engine->removeStatusListener(_engineStatusListenerId);
  _engine.reset();
}

int32_t QuarnApplication::init() {
  if (_engine->init() != 0) return -1;

  // A second init would otherwise leave two listeners, and one ON_CLOSE would call onClose twice.
  if (_engineStatusListenerId != 0) {
    _engine->removeStatusListener(_engineStatusListenerId);
    _engineStatusListenerId = 0;
  }

  BasePlatform* platform = BasePlatform::getPlatform();
  auto* wm = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  _mainWindow = wm ? wm->getWindow(1) : nullptr;

  _engineStatusListenerId = _engine->addStatusListener([this](BaseEngine* /*engine*/, BaseEngine::EngineStatus status) {
    switch (status) {
      case BaseEngine::ON_START:
        onStart();
        break;
      case BaseEngine::ON_PAUSE:
        onPause();
        break;
      case BaseEngine::ON_RESUME:
        onResume();
        break;
      case BaseEngine::ON_CLOSE:
        onClose();
        break;
      default:
        break;
    }
  });

  if (se::ScriptEngine* se = se::ScriptEngine::getInstance()) {
    jsb_init_file_operation_delegate();
    // The exception callback and the module registrations are in place before start, so that an
    // error or a binding needed during start finds them.
    se->setExceptionCallback([this](const char* location, const char* message, const char* stack) {
      handleException(location, message, stack);
    });
    jsb_register_all_modules();
    se->start();
  }

  if (_mainWindow != nullptr) {
    Size s = _mainWindow->getViewSize();
    // The size is cut, not rounded: a view 1279.9 wide is broadcast as 1279.
    events::Resize::broadcast(static_cast<int>(std::trunc(s.width)), static_cast<int>(std::trunc(s.height)),
                              _mainWindow->getWindowId());
  } else {
    // The application bridge makes window 1 before the loop starts; without it there is nothing to size.
    QN_LOGW("The main window (id 1) does not exist; no resize is sent");
  }
  return 0;
}

int32_t QuarnApplication::run(int /*argc*/, const char** /*argv*/) { return _engine->run(); }
void QuarnApplication::pause() { _engine->pause(); }
void QuarnApplication::resume() { _engine->resume(); }
void QuarnApplication::restart() { _engine->restart(); }

void QuarnApplication::close() {
  // Only the window is closed here; the engine is closed in onClose, when ON_CLOSE arrives.
  // Without a main window the call does nothing.
  if (_mainWindow != nullptr) _mainWindow->closeWindow();
}

void QuarnApplication::setArgumentsInternal(int argc, const char* argv[]) {
  _argv.clear();
  if (argv == nullptr) return;
  // A null entry becomes an empty string, so the later arguments keep their index.
  for (int i = 0; i < argc; ++i) _argv.emplace_back(argv[i] ? argv[i] : "");
}

void QuarnApplication::onClose() { _engine->close(); }

void QuarnApplication::setDebugIpAndPort(const std::string& serverAddr, uint32_t port, bool isWaitForConnect) {
  se::jsb_enable_debugger(serverAddr, port, isWaitForConnect);
}

bool QuarnApplication::runScript(const std::string& filePath) { return jsb_run_script(filePath); }

void QuarnApplication::handleException(const char* location, const char* message, const char* stack) {
  QN_LOG_ERROR_AT("application/QuarnApplication", 173,
                  "\nUncaught Exception:\n - location :  %s\n - msg : %s\n - detail : \n      %s\n", location, message,
                  stack);
}

void QuarnApplication::setXXTeaKey(const std::string& key) { jsb_set_xxtea_key(key); }

}  // namespace qn
