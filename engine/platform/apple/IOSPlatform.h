#pragma once
// qn::IOSPlatform: the phone's platform. A display link (MyTimer) runs the per-frame task on the main run
// loop; UIKit's activity changes become window events on the event bus; termination closes the engine and
// keeps ticking until a script asks to exit.
#include <functional>
#include <memory>

#include "platform/BasePlatform.h"

class CADisplayLink;

namespace qn {

class IOSPlatform;

// The frame timer: a display link on the main run loop that calls the platform's runTask.
class MyTimer {
 public:
  MyTimer(IOSPlatform* platform, int fps);  // initWithApp:fps:
  ~MyTimer();
  MyTimer(const MyTimer&) = delete;
  MyTimer& operator=(const MyTimer&) = delete;

  void start();
  void pause();
  void resume();
  void changeFPS(int fps);
  int getFPS() const;
  bool isPaused() const;
  void renderScene(CADisplayLink* link);

 private:
  IOSPlatform* _platform;
  CADisplayLink* _displayLink{nullptr};  // one reference, dropped (and invalidated) by the destructor
  int _fps;
};

class IOSPlatform : public UniversalPlatform {
 public:
  IOSPlatform();
  ~IOSPlatform() override;

  int32_t init() override;
  int32_t run(int argc, const char** argv) override;
  int32_t loop() override;
  void exit() override;
  int32_t getFps() const override;
  void setFps(int32_t fps) override;
  ISystemWindow* createNativeWindow(uint32_t windowId, void* externalHandle) override;

  void runTask() override;
  void onPause() override;
  void onResume() override;
  void onClose() override;
  void onDestroy() override;

  // The main window was closed: exit is allowed, and the engine hears the close.
  void requestExit();

  bool isReadyToExit() const { return _readyToExit; }
  bool isQuitLoop() const { return _quitLoop; }
  MyTimer* getTimer() const { return _timer.get(); }

  // How the process ends once a script exits after the main window was closed. The phone ends the process
  // with the status; hosts and tests install their own ending. Empty: std::exit.
  using ProcessExitHandler = std::function<void(int status)>;
  void setProcessExitHandler(ProcessExitHandler handler) { _processExit = std::move(handler); }

  // After the Close event the engine keeps ticking until a script exits; this bounds that wait (seconds of
  // real time) so a script that never exits cannot keep a terminating process alive.
  void setCloseTimeout(double seconds) { _closeTimeoutSeconds = seconds; }
  double getCloseTimeout() const { return _closeTimeoutSeconds; }

 private:
  void finishExit();

  std::unique_ptr<MyTimer> _timer;
  ProcessExitHandler _processExit;
  double _closeTimeoutSeconds{5.0};
  int _taskDepth{0};
  bool _exitPending{false};
  bool _readyToExit{false};
  bool _quitLoop{false};
  bool _destroyed{false};
};

}  // namespace qn
