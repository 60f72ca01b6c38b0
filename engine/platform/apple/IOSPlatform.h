#pragma once
// qn::IOSPlatform: the phone's platform. A display link (MyTimer) runs the per-frame task on the main run
// loop; UIKit's activity changes become window events on the event bus; termination closes the engine and
// keeps ticking, paced, until a script asks to exit or the close bound runs out.
#include <atomic>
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
  // The display link behind the timer: its timestamps say when each frame was due.
  CADisplayLink* displayLink() const { return _displayLink; }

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
  void exitFromScript() override;
  int32_t getFps() const override;
  void setFps(int32_t fps) override;
  ISystemWindow* createNativeWindow(uint32_t windowId, void* externalHandle) override;

  void runTask() override;
  void onPause() override;
  void onResume() override;
  void onClose() override;
  void onDestroy() override;

  // The main window was closed: exit is allowed, and the engine hears the close. Only the first request
  // of a run closes: the window is closed once, so the Close event reaches the engine and scripts once.
  void requestExit();

  bool isReadyToExit() const { return _readyToExit; }
  bool isQuitLoop() const { return _quitLoop; }
  MyTimer* getTimer() const { return _timer.get(); }

  // How the process ends once a script exits after the main window was closed. The phone ends the process
  // with the status; hosts and tests install their own ending. Empty: std::exit.
  using ProcessExitHandler = std::function<void(int status)>;
  void setProcessExitHandler(ProcessExitHandler handler) { _processExit = std::move(handler); }

  // A script asked to exit while the main window is still open. On the phone that only ends the close
  // loop and the application keeps running; a host that runs games headless ends its run here. Called
  // from inside the script's call: the handler must not tear the engine down itself.
  using QuitRequestHandler = std::function<void()>;
  void setQuitRequestHandler(QuitRequestHandler handler) { _quitRequest = std::move(handler); }

  // After the Close event the engine keeps ticking until a script exits; this bounds that wait (seconds of
  // real time) so a script that never exits cannot keep a terminating process alive. 0: no wait at all.
  // The ticks of the wait are paced at the rate the engine asked for, sleeping in between.
  void setCloseTimeout(double seconds) { _closeTimeoutSeconds = seconds; }
  double getCloseTimeout() const { return _closeTimeoutSeconds; }
  // Ends a close wait under way at its next step, and any later one at once; safe from any thread (a
  // host's watchdog gives up on a run while the main thread is in the wait).
  void cancelCloseWait() { _closeWaitCancelled.store(true); }

 private:
  void finishExit();

  std::unique_ptr<MyTimer> _timer;
  ProcessExitHandler _processExit;
  QuitRequestHandler _quitRequest;
  double _closeTimeoutSeconds{5.0};
  std::atomic<bool> _closeWaitCancelled{false};
  int _taskDepth{0};
  bool _exitPending{false};
  bool _readyToExit{false};
  bool _quitLoop{false};
  bool _closeSent{false};
  bool _destroyed{false};
};

}  // namespace qn
