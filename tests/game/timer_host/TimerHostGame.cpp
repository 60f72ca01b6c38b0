// The game of the timer host: the standard game with script functions for what happens to a game on the
// engine's own threads, so a bundle run through it sees how the host takes it:
//   __engineTimer(seconds, id)   arms a one-shot timer of that many seconds on the engine's scheduler; when
//                                it fires the host calls the script's global __engineTimerFired(id, dt)
//   __refuseMemoryOnAThread()    calls the script engine's out-of-memory handler from a thread of its own,
//                                as V8 does when one of its worker threads gets no memory (the handler ends
//                                the process)
//   __raceOnAThread()            writes one variable from a thread of its own and from the main thread with
//                                nothing ordering the two: a data race for the thread sanitizer to report
#include <string>
#include <thread>

#include "application/ApplicationManager.h"
#include "application/BaseEngine.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/HeapLimit.h"
#include "game/Game.h"

namespace {

int gTarget = 0;  // the timers' target

bool js_engineTimer(se::State& s) {
  const se::ValueArray& args = s.args();
  auto app = qn::ApplicationManager::getInstance()->getCurrentApp();
  auto engine = app ? app->getEngine() : nullptr;
  auto scheduler = engine ? engine->getScheduler() : nullptr;
  if (args.size() != 2 || !args[0].isNumber() || !args[1].isNumber() || !scheduler) {
    QN_LOGE("__engineTimer: (seconds, id) expected, with an engine running");
    return false;
  }
  const auto seconds = static_cast<float>(args[0].toDouble());
  const int32_t id = args[1].toInt32();
  scheduler->schedule(
      [id](float dt) {
        se::ScriptEngine* script = se::ScriptEngine::getInstance();
        if (script == nullptr || !script->isValid()) return;
        se::HandleScopeGuard scope;
        se::Value fired;
        if (!script->getGlobalObject()->getProperty("__engineTimerFired", &fired) || !fired.isObject()) return;
        se::ValueArray callArgs{se::Value(id), se::Value(static_cast<double>(dt))};
        fired.toObject()->call(callArgs, nullptr);
      },
      &gTarget, seconds, 0, 0.F, false, "engineTimer#" + std::to_string(id));
  return true;
}
SE_BIND_FUNC(js_engineTimer)

bool js_refuseMemoryOnAThread(se::State& /*s*/) {
  std::thread([] {
    if (se::OutOfMemoryHandler handler = se::getOutOfMemoryHandler()) handler(false);
  }).detach();
  return true;
}
SE_BIND_FUNC(js_refuseMemoryOnAThread)

int gRaced = 0;
__attribute__((noinline)) void racedWrite(int value) { gRaced = value; }

bool js_raceOnAThread(se::State& /*s*/) {
  std::thread other([] { racedWrite(1); });
  racedWrite(2);
  other.join();
  return true;
}
SE_BIND_FUNC(js_raceOnAThread)

bool registerTimerHost(se::Object* global) {
  global->defineFunction("__engineTimer", _SE(js_engineTimer));
  global->defineFunction("__refuseMemoryOnAThread", _SE(js_refuseMemoryOnAThread));
  global->defineFunction("__raceOnAThread", _SE(js_raceOnAThread));
  return true;
}

class TimerHostGame : public Game {
 public:
  int32_t init() override {
    if (se::ScriptEngine* engine = se::ScriptEngine::getInstance()) engine->addRegisterCallback(registerTimerHost);
    return Game::init();
  }
};

}  // namespace

QN_APPLICATION_MAIN(TimerHostGame)
