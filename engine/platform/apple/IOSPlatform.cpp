#include "platform/apple/IOSPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "application/ApplicationManager.h"
#include "base/Log.h"
#include "core/event/EventBus.h"
#include "platform/apple/modules/Accelerometer.h"
#include "platform/apple/modules/Battery.h"
#include "platform/apple/modules/Network.h"
#include "platform/apple/modules/Screen.h"
#include "platform/apple/modules/System.h"
#include "platform/apple/modules/SystemWindow.h"
#include "platform/apple/modules/SystemWindowManager.h"
#include "platform/apple/modules/Vibrator.h"
#include "uikit/CADisplayLink.h"
#include "uikit/UIHost.h"

namespace qn {

// ---- frame timer ----

MyTimer::MyTimer(IOSPlatform* platform, int fps) : _platform(platform), _fps(fps) {
  qn::IntrusivePtr<CADisplayLink> link = CADisplayLink::displayLinkWithTarget_selector(this, &MyTimer::renderScene);
  _displayLink = link.get();
  _displayLink->addRef();
  _displayLink->setPreferredFramesPerSecond(fps);
}

MyTimer::~MyTimer() {
  if (_displayLink != nullptr) {
    _displayLink->invalidate();
    _displayLink->release();
    _displayLink = nullptr;
  }
}

void MyTimer::start() { _displayLink->addToRunLoop_forMode(host::RunLoop::current(), host::kDefaultRunLoopMode); }
void MyTimer::pause() { _displayLink->setPaused(true); }
void MyTimer::resume() { _displayLink->setPaused(false); }
void MyTimer::changeFPS(int fps) { _displayLink->setPreferredFramesPerSecond(fps); }
int MyTimer::getFPS() const { return static_cast<int>(_displayLink->preferredFramesPerSecond()); }
bool MyTimer::isPaused() const { return _displayLink->isPaused(); }
void MyTimer::renderScene(CADisplayLink* /*link*/) { _platform->runTask(); }

// ---- platform ----

IOSPlatform::IOSPlatform() = default;

IOSPlatform::~IOSPlatform() {
  _timer.reset();
  unregisterAllInterfaces();
}

int32_t IOSPlatform::init() {
  // A new run starts without the exit state a finished one left behind.
  _exitPending = false;
  _readyToExit = false;
  _quitLoop = false;
  _destroyed = false;
  _closeWaitCancelled = false;
  _closeSent = false;
  _timer = std::make_unique<MyTimer>(this, 60);
  registerInterface(std::make_shared<Accelerometer>());
  registerInterface(std::make_shared<Battery>());
  registerInterface(std::make_shared<Network>());
  registerInterface(std::make_shared<Screen>());
  registerInterface(std::make_shared<System>());
  registerInterface(std::make_shared<Vibrator>());
  registerInterface(std::make_shared<SystemWindowManager>());
  return 0;
}

// The loop is entered later, from the application bridge once UIKit has made the window.
int32_t IOSPlatform::run(int /*argc*/, const char** /*argv*/) { return 0; }

int32_t IOSPlatform::loop() {
  application_main(0, nullptr);
  if (_timer) _timer->start();
  return 0;
}

void IOSPlatform::exit() {
  if (!_readyToExit) {
    const bool first = !_quitLoop;
    _quitLoop = true;
    if (first && _quitRequest) _quitRequest();
    return;
  }
  // A script exits from inside a tick; tearing the engine down under the running script would free the
  // virtual machine it runs in, so the exit waits until the tick has returned.
  if (_taskDepth > 0) {
    _exitPending = true;
    return;
  }
  finishExit();
}

void IOSPlatform::exitFromScript() {
  // Inside the tick, exit() already waits for the tick to return. A script called from elsewhere on the
  // main thread (a delegate the main queue runs, an input event) would see its virtual machine freed under
  // it: the exit goes to the main queue, behind the call that is running now.
  if (_readyToExit && _taskDepth == 0) {
    host::MainQueue::async([] {
      if (BasePlatform* platform = BasePlatform::getPlatform()) platform->exit();
    });
    return;
  }
  exit();
}

void IOSPlatform::finishExit() {
  _exitPending = false;
  onDestroy();
  if (_processExit) {
    _processExit(0);
  } else {
    std::exit(0);
  }
}

int32_t IOSPlatform::getFps() const { return _timer ? _timer->getFPS() : 0; }

void IOSPlatform::setFps(int32_t fps) {
  if (_timer) _timer->changeFPS(fps);
}

ISystemWindow* IOSPlatform::createNativeWindow(uint32_t windowId, void* externalHandle) {
  return new (std::nothrow) SystemWindow(windowId, externalHandle);
}

void IOSPlatform::runTask() {
  ++_taskDepth;
  UniversalPlatform::runTask();
  --_taskDepth;
  if (_taskDepth == 0 && _exitPending) finishExit();
}

void IOSPlatform::onPause() {
  if (_timer) _timer->pause();
  WindowEvent ev;
  ev.type = WindowEvent::Type::HIDDEN;
  events::WindowEvent::broadcast(ev);
}

void IOSPlatform::onResume() {
  if (_timer) _timer->resume();
  WindowEvent ev;
  ev.type = WindowEvent::Type::SHOW;
  events::WindowEvent::broadcast(ev);
}

void IOSPlatform::onClose() {
  // The window closes once per run, whichever comes first and however often: the script's close, the
  // system's termination. The engine and the scripts' close handler hear it once.
  if (_closeSent) return;
  _closeSent = true;
  WindowEvent ev;
  ev.type = WindowEvent::Type::CLOSE;
  events::WindowEvent::broadcast(ev);
}

void IOSPlatform::requestExit() {
  // A closed window does not close again: a script that asks every frame would otherwise send the
  // engine and its own close handler a Close event per frame.
  if (_readyToExit) return;
  _readyToExit = true;
  onClose();
}

void IOSPlatform::onDestroy() {
  if (_destroyed) return;
  if (!_readyToExit && _closeTimeoutSeconds > 0) {
    // Keep ticking, without waiting for the display, until a script exits -- or the bound runs out. The
    // ticks come at the rate the engine asked for on the close, with the thread asleep in between: a
    // script that waits a few frames before it exits gets them, and the wait costs no more than that.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(_closeTimeoutSeconds));
    const int fps = std::clamp(getFps() > 0 ? getFps() : 60, 1, 1000);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    while (!_quitLoop && !_closeWaitCancelled) {
      const auto start = Clock::now();
      if (start >= deadline) {
        QN_LOGW("No script exited within %.1f s of the close; ending the engine", _closeTimeoutSeconds);
        break;
      }
      if (!hasTask()) {
        // Nothing can ever ask to exit.
        break;
      }
      runTask();
      if (_quitLoop) break;
      std::this_thread::sleep_until(std::min(start + period, deadline));
    }
  }
  _destroyed = true;
  ApplicationManager::getInstance()->releaseAllApplications();
}

}  // namespace qn
