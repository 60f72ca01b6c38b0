#include "application/Engine.h"

#include <chrono>
#include <cmath>

#include "application/ApplicationManager.h"
#include "audio/AudioEngine.h"
#include "base/FrameClock.h"
#include "base/Log.h"
#include "base/RefCounted.h"
#include "base/Scheduler.h"
#include "bindings/event/EventDispatcher.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "core/data/Object.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "bindings/manual/jsb_local_downloader.h"
#include "network/Downloader.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"
#include "platform/BasePlatform.h"
#include "platform/FileUtils.h"
#include "platform/interfaces/modules/IScreen.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "platform/interfaces/modules/IXRInterface.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace qn {

namespace {

// Process-wide tick state, kept across restarts.
FrameClock gFrameClock;
Engine::TickClock gTickClock = nullptr;
// The engine whose tick the platform runs; its destruction takes the task back so that no frame calls a
// deleted engine.
Engine* gTaskOwner = nullptr;

// parent[name] when it is an object; otherwise a new plain object stored there. holder keeps it.
se::Object* ensureObjectProperty(se::Object* parent, const char* name, se::Value* holder) {
  if (parent->getProperty(name, holder) && holder->isObject()) return holder->toObject();
  se::HandleObject obj(se::Object::createPlainObject());
  parent->setProperty(name, se::Value(obj.get()));
  *holder = se::Value(obj.get());
  return holder->toObject();
}

// The scripts' clock (the host's virtual clock in a fast run), so the scheduler and gameTick see one time.
int64_t nowNS() {
  if (gTickClock != nullptr) return gTickClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(se::ScriptEngine::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<BaseEngine> BaseEngine::createEngine() { return std::make_shared<Engine>(); }

double Engine::getFrameTimeEstimateNS() { return gFrameClock.estimateNS(); }
float Engine::getFrameTime() { return gFrameClock.frameTime(); }
void Engine::setTickClockForTesting(TickClock clock) { gTickClock = clock; }
void Engine::resetTickStateForTesting() { gFrameClock.reset(); }

Engine::Engine() : _statusListeners(std::make_unique<event::TargetEventListenerList>(1)) {
  _windowEventListener.bind([this](const WindowEvent& ev) { handleWindowEvent(ev); });
  _scriptEngine = new se::ScriptEngine();
}

Engine::~Engine() {
  if (gTaskOwner == this) {
    gTaskOwner = nullptr;
    if (BasePlatform* platform = BasePlatform::getPlatform()) platform->runInPlatformThread(nullptr);
  }
  destroy();
  delete _scriptEngine;
  _scriptEngine = nullptr;
  _windowEventListener.reset();
  _scheduler.reset();
  _statusListeners.reset();
}

namespace {
// The script runtime's remote image loads go through a real downloader (six transfers at a time, 45-second
// time-out, ".tmp"); its reports already arrive on the main thread.
class NetworkLocalDownloader : public LocalDownloader {
 public:
  NetworkLocalDownloader() {
    _downloader.onDataTaskSuccess = [this](const network::DownloadTask& task, const std::vector<unsigned char>& data) {
      if (!onDataTaskSuccess) return;
      std::vector<unsigned char> bytes = data;
      onDataTaskSuccess(task, bytes);
    };
    _downloader.onTaskError = [this](const network::DownloadTask& task, int code, int internalCode,
                                     const std::string& text) {
      if (onTaskError) onTaskError(task, code, internalCode, text);
    };
  }
  std::shared_ptr<const LocalDownloadTask> createDataTask(const std::string& url,
                                                          const std::string& identifier) override {
    return _downloader.createDataTask(url, identifier);
  }

 private:
  network::Downloader _downloader;
};
}  // namespace

int32_t Engine::init() {
  _scheduler = std::make_shared<Scheduler>();
  _fileUtils = FileUtils::getInstanceOrCreate();
  // Network results reach the engine thread through the current application's engine scheduler.
  network::setEngineSchedulerSource([]() -> std::shared_ptr<Scheduler> {
    auto app = ApplicationManager::getInstance()->getCurrentApp();
    BaseEngine* engine = app ? app->getEngine().get() : nullptr;
    return engine != nullptr ? engine->getScheduler() : nullptr;
  });
  // The audio threads ask for it too, hence the application manager's thread-safe read.
  AudioEngine::setSchedulerSource([]() -> std::shared_ptr<Scheduler> {
    auto app = ApplicationManager::getInstance()->getCurrentAppSafe();
    std::shared_ptr<BaseEngine> engine = app ? app->getEngine() : nullptr;
    return engine ? engine->getScheduler() : nullptr;
  });
  setLocalDownloaderFactory([]() -> std::shared_ptr<LocalDownloader> { return std::make_shared<NetworkLocalDownloader>(); });
  // Script callbacks called (or released) on another thread are posted to the script thread: the engine
  // scheduler runs them at its next update.
  kit::setScriptThreadWaker([]() {
    auto app = ApplicationManager::getInstance()->getCurrentApp();
    BaseEngine* engine = app ? app->getEngine().get() : nullptr;
    std::shared_ptr<Scheduler> scheduler = engine != nullptr ? engine->getScheduler() : nullptr;
    if (scheduler) scheduler->performFunctionInEngineThread([]() { kit::runPostedCalls(); });
  });

  // The Metal back end runs inside the agent; device creation falls back to the empty device when the
  // platform has no Metal device. A host program that installed its own back end before the start keeps it
  // (the test hosts record every device call).
  if (gfx::DeviceManager::metalDeviceCreator == nullptr) gfx::registerMetalDevice();
  gfx::DeviceInfo deviceInfo;
  // The built-in layouts' binding mapping: how many resources of each kind every descriptor set holds.
  deviceInfo.bindingMappingInfo = pipeline::bindingMappingInfo;
  _gfxDevice = gfx::DeviceManager::create(deviceInfo);
  if (_gfxDevice == nullptr) QN_LOGW("No graphics device could be created; frames are not drawn");

  // The program library lives between the device and the built-in resources. Scripts fill the built-in
  // resources (initBuiltinRes).
  _programLib = new ProgramLib();
  _builtinResMgr = new BuiltinResMgr();

  EventDispatcher::init();
  if (_scriptEngine != nullptr) _scriptEngine->addRegisterCallback(&Engine::addWindowSizeGlobals);
  emitStatus(ON_START);
  _inited = true;
  return 0;
}

bool Engine::addWindowSizeGlobals(se::Object* global) {
  se::HandleScopeGuard scope;
  BasePlatform* platform = BasePlatform::getPlatform();
  auto* wm = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  ISystemWindow* window = wm ? wm->getWindow(1) : nullptr;
  auto* screen = platform ? platform->getInterface<IScreen>() : nullptr;
  uintptr_t handle = window ? window->getWindowHandle() : 0;
  Size size = window ? window->getViewSize() : Size();
  float r = screen ? screen->getDevicePixelRatio() : 1.F;
  if (r <= 0.F) r = 1.F;

  se::Value jsbVal;
  se::Object* jsb = ensureObjectProperty(global, "jsb", &jsbVal);
  se::Value windowVal;
  se::Object* win = ensureObjectProperty(jsb, "window", &windowVal);
  win->setProperty("innerWidth", se::Value(static_cast<int32_t>(std::trunc(size.width / r))));
  win->setProperty("innerHeight", se::Value(static_cast<int32_t>(std::trunc(size.height / r))));
  // Scripts pass this handle back in swapchain descriptions; the graphics layer accepts only handles that
  // native code issued.
  if (handle != 0) gfx::registerNativeHandle(reinterpret_cast<const void*>(handle));
  se::Value handleVal;
  handleVal.setUint64(static_cast<uint64_t>(handle));
  win->setProperty("windowHandle", handleVal);
  return true;
}

int32_t Engine::run() {
  BasePlatform* platform = BasePlatform::getPlatform();
  _xr = platform ? platform->getInterface<IXRInterface>() : nullptr;
  if (platform) {
    platform->runInPlatformThread([this]() { tick(); });
    gTaskOwner = this;
  }
  return 0;
}

int32_t Engine::restart() {
  _needRestart = true;
  return 0;
}

void Engine::close() {
  AudioEngine::stopAll();
  AutoreleasePool::clear();
  if (_scheduler) {
    _scheduler->removeAllFunctionsToBePerformedInEngineThread();
    _scheduler->unscheduleAll();
  }
}

void Engine::setPreferredFramesPerSecond(int32_t fps) {
  if (fps == 0) return;
  if (BasePlatform* platform = BasePlatform::getPlatform()) platform->setFps(fps);
  _preferredNanosecondsPerFrame = static_cast<int64_t>((1.0 / fps) * 1e9);
}

int32_t Engine::addStatusListener(StatusCallback callback) {
  return _statusListeners->on<EngineStatusChange>(
      [cb = std::move(callback)](BaseEngine* engine, EngineStatus status) { cb(engine, status); });
}

bool Engine::removeStatusListener(int32_t id) { return _statusListeners->off(id); }

size_t Engine::getStatusListenerCount() const { return _statusListeners->listenerCount(EngineStatusChange::TYPE_ID); }

void Engine::emitStatus(EngineStatus status) { _statusListeners->emit<EngineStatusChange>(this, status); }

void Engine::tick() {
  if (_gfxDevice != nullptr) _gfxDevice->frameSync();
  if (_needRestart) {
    // Cleared first: a restart the new start-up scripts (or jsb.onRestartVM) ask for comes next tick.
    _needRestart = false;
    doRestart();
  }
  ++_totalFrames;
  events::BeforeTick::broadcast();
  // The time since the previous frame started, not this tick's own work: a light frame still advances
  // timers by the time that passed.
  const float dt = gFrameClock.beginFrame(nowNS());
  if (_xr != nullptr) _xr->onRenderFrameBegin();
  if (_scheduler) _scheduler->update(dt);
  if (_scriptEngine != nullptr) _scriptEngine->handlePromiseExceptions();
  events::Tick::broadcast(dt);
  AutoreleasePool::clear();
  if (_xr != nullptr) _xr->onRenderFrameEnd();
  events::AfterTick::broadcast();
}

void Engine::doRestart() {
  events::RestartVM::broadcast();
  destroy();
  if (auto app = ApplicationManager::getInstance()->getCurrentApp()) app->init();
}

void Engine::destroy() {
  AutoreleasePool::clear();
  network::HttpClient::destroyInstance();
  if (_scheduler) {
    _scheduler->removeAllFunctionsToBePerformedInEngineThread();
    _scheduler->unscheduleAll();
  }
  QNObject::deferredDestroy();
  AudioEngine::end();
  EventDispatcher::destroy();
  // The built-in textures hold script buffers and device textures: they go while both still exist.
  delete _builtinResMgr;
  _builtinResMgr = nullptr;
  delete _programLib;  // its shaders and layouts go before the device
  _programLib = nullptr;
  // The middleware buffers and pooled arrays are script typed arrays: they go before the script engine.
  middleware::MiddlewareManager::destroyInstance();
  middleware::TypedArrayPool::getInstance()->releaseAll();
  if (_scriptEngine != nullptr) _scriptEngine->cleanup();
  // The skeleton-cache manager is released here once it exists.
  QNObject::deferredDestroy();
  // The render-graph module (its library's layouts and shaders, and the pipeline the root has dropped).
  if (render::RenderingModule* module = render::getRenderingModule()) render::Factory::destroy(module);
  // What the pipeline's and the scripts' tear-down queued for destruction (the skybox material among them),
  // and whatever finishing those queues in turn, is finished while the device its objects belong to exists.
  while (QNObject::getPendingDestroyCount() > 0) QNObject::deferredDestroy();
  if (_gfxDevice != nullptr) {
    _gfxDevice->destroy();
    delete _gfxDevice;
    _gfxDevice = nullptr;
  }
  delete _fileUtils;
  _fileUtils = nullptr;
  _scheduler.reset();
  _inited = false;
}

bool Engine::handleWindowEvent(const WindowEvent& ev) {
  switch (static_cast<int32_t>(ev.type)) {
    case 0:
      return true;
    case 1:
    case 2:
      emitStatus(ON_RESUME);
      events::EnterForeground::broadcast();
      return true;
    case 3:
    case 4: {
      BasePlatform* platform = BasePlatform::getPlatform();
      auto* wm = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
      if (ISystemWindow* w = wm ? wm->getWindow(ev.windowId) : nullptr) {
        w->setViewSize(static_cast<uint32_t>(ev.width), static_cast<uint32_t>(ev.height));
      }
      events::Resize::broadcast(ev.width, ev.height, ev.windowId);
      return true;
    }
    case 5:
    case 6:
      emitStatus(ON_PAUSE);
      events::EnterBackground::broadcast();
      return true;
    case 7:
      // A script the heap limit stopped since the last frame is reported, and script may run again,
      // before the close handler is called; a stop of the close handler itself right after it.
      if (_scriptEngine != nullptr) _scriptEngine->handleHeapLimitStop();
      emitStatus(ON_CLOSE);
      events::Close::broadcast();
      if (_scriptEngine != nullptr) _scriptEngine->handleHeapLimitStop();
      setPreferredFramesPerSecond(1000);
      return true;
    default:
      return false;
  }
}

}  // namespace qn
