#pragma once
// qn::Engine: owns the engine's services for one run of the game (scheduler, file utilities, graphics
// device, script engine), runs the per-frame tick on the main thread, turns the platform's window events
// into life-cycle events, and tears the services down on restart and at the end.
#include <cstdint>
#include <memory>

#include "application/BaseEngine.h"
#include "core/event/EventBus.h"

namespace se {
class ScriptEngine;
class Object;
}  // namespace se

namespace qn {

class BuiltinResMgr;
class ProgramLib;
class FileUtils;
class IXRInterface;
namespace gfx {
class Device;
}

class Engine : public BaseEngine {
 public:
  Engine();
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int32_t init() override;
  int32_t run() override;
  void pause() override {}
  void resume() override {}
  int32_t restart() override;
  void close() override;
  uint32_t getTotalFrames() const override { return _totalFrames; }
  void setPreferredFramesPerSecond(int32_t fps) override;
  std::shared_ptr<Scheduler> getScheduler() const override { return _scheduler; }
  bool isInited() const override { return _inited; }

  int32_t addStatusListener(StatusCallback callback) override;
  bool removeStatusListener(int32_t id) override;
  size_t getStatusListenerCount() const override;

  void tick();
  bool handleWindowEvent(const WindowEvent& ev);
  // Sends a status to this engine's EngineStatusChange listeners.
  void emitStatus(EngineStatus status);

  int64_t getPreferredNanosecondsPerFrame() const { return _preferredNanosecondsPerFrame; }
  bool isRestartPending() const { return _needRestart; }
  gfx::Device* getDevice() const { return _gfxDevice; }
  se::ScriptEngine* getScriptEngine() const { return _scriptEngine; }

  // The process-wide tick state: the smoothed time between frame starts (nanoseconds) and the frame time
  // the latest tick handed the scheduler and the Tick event (seconds; 0 on the first tick).
  static double getFrameTimeEstimateNS();
  static float getFrameTime();
  // Test hooks: a clock in nanoseconds (empty: the scripts' clock, se::ScriptEngine::now), and the tick
  // state back to its start.
  using TickClock = int64_t (*)();
  static void setTickClockForTesting(TickClock clock);
  static void resetTickStateForTesting();

  // Installs the window-size values scripts read ("jsb.window.innerWidth", ...); a script registration.
  static bool addWindowSizeGlobals(se::Object* global);

 private:
  void doRestart();
  void destroy();

  std::unique_ptr<event::TargetEventListenerList> _statusListeners;
  std::shared_ptr<Scheduler> _scheduler;
  int64_t _preferredNanosecondsPerFrame{16666667};
  uint32_t _totalFrames{0};
  bool _needRestart{false};
  bool _inited{false};
  FileUtils* _fileUtils{nullptr};
  se::ScriptEngine* _scriptEngine{nullptr};
  gfx::Device* _gfxDevice{nullptr};
  BuiltinResMgr* _builtinResMgr{nullptr};
  ProgramLib* _programLib{nullptr};
  events::WindowEvent::Listener _windowEventListener;
  IXRInterface* _xr{nullptr};
};

}  // namespace qn
