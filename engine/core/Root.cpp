// The root's frame driver, scenes, windows and pipeline installation.
#include "core/Root.h"

#include <algorithm>
#include <string>

#include "base/DeleteNotice.h"
#include "base/Log.h"
#include "core/data/Object.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Light.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Skybox.h"

namespace qn {

Root* Root::instance = nullptr;
RootBatcherFactory Root::batcherFactory = nullptr;
const RootPipelineHooks* Root::pipelineHooks = nullptr;

// The root constructed last becomes both the instance and the current root. The reserves only
// avoid early reallocations; neither is a limit.
Root::Root(gfx::Device* device) {
  _device = device;
  instance = this;
  makeCurrent(this);
  _cameraList.reserve(6);
  _swapchains.reserve(2);
}

Root::~Root() {
  destroy();
  // The scenes and windows released below no longer find the root (nor call back into it).
  if (instance == this) instance = nullptr;
  // The registration is cleared only if it is still this root's, so destroying an older root
  // leaves a newer one in place.
  if (current() == this) makeCurrent(nullptr);
  // The windows may still hold swapchain pointers that destroy() deleted.
  for (auto& w : _windows) w->setSwapchain(nullptr);
  _scenes.clear();
  _mainWindow = nullptr;
  _curWindow = nullptr;
  _tempWindow = nullptr;
  _windows.clear();
}

uint32_t Root::jointCapacityFor(uint32_t maxVertexUniformVectors) {
  // A device with fewer vectors than the fixed skinning overhead has room for no joints at all.
  if (maxVertexUniformVectors < 74) return 0;
  // Three vectors per joint after the fixed 74: with 256 vectors, 182 / 3 gives 60 joints. The cap
  // of 256 applies from 842 vectors on. The check above also keeps the unsigned subtraction from
  // wrapping round.
  return std::min<uint32_t>((maxVertexUniformVectors - 74) / 3, 256);
}

// Must run before setRenderPipeline, which refuses to work without the main window found here.
void Root::_initialize() {
  BasePlatform* platform = BasePlatform::getPlatform();
  auto* manager = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  if (manager == nullptr) {
    QN_LOG_ERROR("Root: the platform has no system-window manager");
  } else {
    for (const auto& entry : manager->getWindows()) {
      scene::RenderWindow* window = createRenderWindowFromSystemWindow(entry.second.get());
      // The window with id 1 becomes the main one. The others get render windows too, and if
      // window 1 fails to get one, _mainWindow stays unset.
      if (!_mainWindow && window != nullptr && entry.second->getWindowId() == 1) _mainWindow = window;
    }
  }
  _curWindow = _mainWindow;
  addWindowEventListener();

  if (_device != nullptr) {
    pipeline::resizeLocalSkinningLayout(jointCapacityFor(_device->getCapabilities().maxVertexUniformVectors));
  }
  _debugView = std::make_unique<pipeline::DebugView>();
}

void Root::addWindowEventListener() {
  // The lambda captures this, so the listener must be reset before the root goes; destroy() does
  // that. Every render window is handed the id, with no matching done here.
  _windowDestroyListener.bind([this](uint32_t windowId) {
    for (const auto& window : _windows) window->onNativeWindowDestroy(windowId);
  });
  _windowRecreatedListener.bind([this](uint32_t windowId) {
    for (const auto& window : _windows) window->onNativeWindowResume(windowId);
  });
}

void Root::removeWindowEventListener() {
  _windowDestroyListener.reset();
  _windowRecreatedListener.reset();
}

// Ownership decides what happens: the bridge made for a classic pipeline is deleted, while a
// render-graph pipeline is only forgotten. Neither is destroyed first, so callers that need
// destroy() call it before this.
void Root::releasePipelineRuntime() {
  if (_pipelineRuntime == nullptr) return;
  if (_ownsPipelineRuntime) {
    noteDeleted(_pipelineRuntime);
    delete _pipelineRuntime;
  }
  _pipelineRuntime = nullptr;
  _ownsPipelineRuntime = false;
}

// Lets go of a pipeline that the root does not own, without calling into it. An owned bridge, or a
// pipeline that isn't the installed one, is ignored.
void Root::forgetPipeline(const render::PipelineRuntime* pipeline) {
  if (pipeline == nullptr || pipeline != _pipelineRuntime || _ownsPipelineRuntime) return;
  _pipelineRuntime = nullptr;
}

// Tears down in dependency order: scenes, listeners, pipeline, batcher, swapchains. Each member is
// emptied as it goes, so a second call, such as the destructor's after a failed setup, finds
// nothing left to do. The windows themselves survive, without their swapchains.
void Root::destroy() {
  for (auto& scene : _scenes) scene->destroy();
  _scenes.clear();
  removeWindowEventListener();
  if (_pipelineRuntime != nullptr) {
    _pipelineRuntime->destroy();
    releasePipelineRuntime();
  }
  if (_pipeline) {
    _pipeline->destroy();
    // The classic pipeline may outlive this reference, so it must not keep the pointer to the
    // runtime released above.
    _pipeline->setPipelineRuntime(nullptr);
    _pipeline = nullptr;
  }
  delete _batcher;
  _batcher = nullptr;
  // Obtained from _batcher, so it is dropped together with it.
  _batcher2d = nullptr;
  // Windows still point at the swapchains; they let go before the swapchains go.
  for (gfx::Swapchain* swapchain : _swapchains) {
    for (auto& w : _windows) {
      if (w->getSwapchain() == swapchain) w->setSwapchain(nullptr);
    }
    swapchain->destroy();
    delete swapchain;
  }
  _swapchains.clear();
  _debugView.reset();
}

// --- frame

void Root::frameMove(float deltaTime, int32_t totalFrames) {
  // Objects queued for destruction go first, before scenes, windows and cameras are walked for
  // this frame.
  QNObject::deferredDestroy();

  ++_frameCount;
  _totalFrames = static_cast<uint32_t>(totalFrames);
  _cumulativeTime += deltaTime;
  _frameTime = deltaTime;
  _fpsTime += deltaTime;
  // _fps is the number of frames counted until the sum passes 1. With a delta of 0.3 the fourth
  // frame brings it to 1.2, so _fps becomes 4 and both counters restart.
  if (_fpsTime > 1.F) {
    _fps = _frameCount;
    _fpsTime = 0.F;
    _frameCount = 0;
  }

  for (auto& scene : _scenes) scene->removeBatches();
  if (_batcher != nullptr) _batcher->update();

  // The list is rebuilt from nothing each frame, as the windows append their cameras to it.
  _cameraList.clear();
  for (auto& window : _windows) window->extractRenderCameras(_cameraList);

  // renderFrame tests the same condition, so a frame that acquires the swapchains also presents
  // them, and a frame without cameras does neither.
  if (_pipelineRuntime != nullptr && !_cameraList.empty()) {
    _device->acquire(_swapchains);
    if (_batcher != nullptr) _batcher->uploadBuffers();
    for (auto& scene : _scenes) scene->update(static_cast<uint32_t>(totalFrames));
  }
  // Called even when there is nothing to draw, because it also resets the batcher for the next
  // frame.
  renderFrame();
}

void Root::renderFrame() {
  if (_pipelineRuntime != nullptr && !_cameraList.empty()) {
    // Emitted before the sort, so a listener that changes a camera's priority still affects this
    // frame's order. BeforeRender comes after it, when the order is settled.
    _eventList.emit<BeforeCommit>(this);
    // Stable, so cameras of equal priority keep the order in which the windows supplied them:
    // A(5), B(1), C(5) renders as B, A, C.
    std::stable_sort(_cameraList.begin(), _cameraList.end(),
                     [](const scene::Camera* a, const scene::Camera* b) { return a->getPriority() < b->getPriority(); });
    _eventList.emit<BeforeRender>(this);
    _pipelineRuntime->render(_cameraList);
    _eventList.emit<AfterRender>(this);
    _device->present();
  }
  if (_batcher != nullptr) _batcher->reset();
}

// The returned id is what removeBeforeRenderListener needs to take the listener off again.
int32_t Root::addBeforeRenderListener(std::function<void()> fn) {
  return _eventList.on<BeforeRender>([fn = std::move(fn)](Root* /*root*/) { fn(); });
}

bool Root::removeBeforeRenderListener(int32_t id) { return _eventList.off(id); }

// --- scenes

scene::RenderScene* Root::createScene(const scene::IRenderSceneInfo& info) {
  // _scenes holds the lasting reference and the caller gets a borrowed pointer, which it must not
  // use after the scene is destroyed through the root.
  IntrusivePtr<scene::RenderScene> scene(new scene::RenderScene());
  scene->initialize(info);
  _scenes.push_back(scene);
  return scene.get();
}

void Root::destroyScene(scene::RenderScene* scene) {
  auto it = std::find_if(_scenes.begin(), _scenes.end(),
                         [scene](const IntrusivePtr<scene::RenderScene>& s) { return s.get() == scene; });
  if (it == _scenes.end()) return;
  // Destroyed while the list still refers to it, since the erase may release the last reference. A
  // scene that is not in the list was already ignored above.
  scene->destroy();
  _scenes.erase(it);
}

void Root::destroyScenes() {
  for (auto& scene : _scenes) scene->destroy();
  _scenes.clear();
}

void Root::destroyModel(scene::Model* model) {
  if (model == nullptr) return;
  // Removing the model from its scene may drop the last reference; this one keeps it alive until
  // destroy() has run.
  IntrusivePtr<scene::Model> keep(model);
  if (model->getScene() != nullptr) model->getScene()->removeModel(model);
  model->destroy();
}

void Root::destroyLight(scene::Light* light) {
  if (light == nullptr) return;
  // Same reason as in destroyModel. A light without a scene skips the removal and is just
  // destroyed.
  IntrusivePtr<scene::Light> keep(light);
  if (scene::RenderScene* scene = light->getScene()) {
    // By class, not by the type field, which scripts may change.
    if (auto* d = dynamic_cast<scene::DirectionalLight*>(light)) {
      scene->removeDirectionalLight(d);
    } else if (auto* sphere = dynamic_cast<scene::SphereLight*>(light)) {
      scene->removeSphereLight(sphere);
    } else if (auto* spot = dynamic_cast<scene::SpotLight*>(light)) {
      scene->removeSpotLight(spot);
    } else if (auto* point = dynamic_cast<scene::PointLight*>(light)) {
      scene->removePointLight(point);
    } else if (auto* ranged = dynamic_cast<scene::RangedDirectionalLight*>(light)) {
      scene->removeRangedDirLight(ranged);
    }
  }
  light->destroy();
}

// Returns null if the allocation fails. The root keeps no record of the camera; it meets it again
// only through a window's camera list.
scene::Camera* Root::createCamera() const { return new (std::nothrow) scene::Camera(_device); }

// --- windows

void Root::setCurWindow(scene::RenderWindow* window) { _curWindow = window; }

void Root::setTempWindow(scene::RenderWindow* window) { _tempWindow = window; }

scene::RenderWindow* Root::createWindow(const scene::IRenderWindowInfo& info) {
  IntrusivePtr<scene::RenderWindow> window(new scene::RenderWindow());
  // A window that fails to initialise never enters _windows, and the local reference releases it
  // on return.
  if (!window->initialize(_device, info)) {
    window->destroy();
    return nullptr;
  }
  _windows.push_back(window);
  return window.get();
}

scene::RenderWindow* Root::createRenderWindowFromSystemWindow(uint32_t windowId) {
  // Id 0 means no window, which is also what createSystemWindow returns on failure.
  if (windowId == 0) return nullptr;
  BasePlatform* platform = BasePlatform::getPlatform();
  auto* manager = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  return manager ? createRenderWindowFromSystemWindow(manager->getWindow(windowId)) : nullptr;
}

scene::RenderWindow* Root::createRenderWindowFromSystemWindow(ISystemWindow* window) {
  if (window == nullptr || window->getWindowId() == 0) return nullptr;
  if (_device == nullptr) {
    QN_LOG_ERROR("Root: no graphics device for window %u", window->getWindowId());
    return nullptr;
  }
  const uint32_t windowId = window->getWindowId();
  const Size size = window->getViewSize();
  gfx::SwapchainInfo info;
  info.windowId = windowId;
  info.windowHandle = reinterpret_cast<void*>(window->getWindowHandle());
  info.vsyncMode = gfx::VsyncMode::ON;
  info.width = static_cast<uint32_t>(size.width);
  info.height = static_cast<uint32_t>(size.height);
  gfx::Swapchain* swapchain = _device->createSwapchain(info);
  // A swapchain without a colour texture counts as a failure. It is not in _swapchains yet, so
  // destroy() would not find it and it has to be deleted here.
  if (swapchain == nullptr || swapchain->getColorTexture() == nullptr) {
    QN_LOG_ERROR("Root: no swapchain for window %u", windowId);
    if (swapchain != nullptr) {
      swapchain->destroy();
      delete swapchain;
    }
    return nullptr;
  }
  // From here on the root owns the swapchain. Should createWindow fail below, it stays in the list
  // and destroy() frees it.
  _swapchains.push_back(swapchain);

  // A texture view carries its format in its view info, a plain texture in its own info. A missing
  // depth-stencil texture gives UNKNOWN.
  auto formatOf = [](const gfx::Texture* t) {
    if (t == nullptr) return gfx::Format::UNKNOWN;
    return t->isTextureView() ? t->getViewInfo().format : t->getInfo().format;
  };
  scene::IRenderWindowInfo windowInfo;
  windowInfo.title = "renderWindow_" + std::to_string(windowId);
  // The size is read back from the swapchain, not taken from the view size that was requested.
  windowInfo.width = swapchain->getWidth();
  windowInfo.height = swapchain->getHeight();
  gfx::ColorAttachment color;
  color.format = formatOf(swapchain->getColorTexture());
  windowInfo.renderPassInfo.colorAttachments.push_back(color);
  windowInfo.renderPassInfo.depthStencilAttachment.format = formatOf(swapchain->getDepthStencilTexture());
  windowInfo.swapchain = swapchain;
  return createWindow(windowInfo);
}

uint32_t Root::createSystemWindow(const ISystemWindowInfo& info) {
  BasePlatform* platform = BasePlatform::getPlatform();
  auto* manager = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  ISystemWindow* window = manager ? manager->createWindow(info) : nullptr;
  // Only the system window exists at this point; createRenderWindowFromSystemWindow with this id
  // makes the render window for it.
  return window ? window->getWindowId() : 0;
}

void Root::destroyWindow(scene::RenderWindow* window) {
  auto it = std::find_if(_windows.begin(), _windows.end(),
                         [window](const IntrusivePtr<scene::RenderWindow>& w) { return w.get() == window; });
  if (it == _windows.end()) return;
  IntrusivePtr<scene::RenderWindow> keep(window);
  window->destroy();
  _windows.erase(it);
}

void Root::destroyWindows() {
  for (auto& window : _windows) window->destroy();
  _windows.clear();
}

void Root::activeWindow(scene::RenderWindow* window) { _curWindow = window; }

void Root::resize(uint32_t width, uint32_t height, uint32_t windowId) {
  for (auto& window : _windows) {
    gfx::Swapchain* swapchain = window->getSwapchain();
    // Matched by the swapchain's window id, so windows without a swapchain keep their size and
    // several windows on one id are all resized.
    if (swapchain != nullptr && swapchain->getWindowId() == windowId) window->resize(width, height);
  }
}

// --- pipelines

render::Pipeline* Root::getCustomPipeline() const {
  // An owned runtime is the bridge of a classic pipeline, which does not count as a custom one.
  if (_pipelineRuntime == nullptr || _ownsPipelineRuntime) return nullptr;
  return dynamic_cast<render::Pipeline*>(_pipelineRuntime);
}

// Installs a classic pipeline, or with null the render graph from the hooks. The scenes hear of
// the change after activation, and the batcher is made on the first success.
bool Root::setRenderPipeline(pipeline::RenderPipeline* rppl) {
  if (!_mainWindow) {
    QN_LOG_ERROR("Root: a render pipeline needs the main window; call _initialize first");
    return false;
  }
  // Keeps rppl alive to the end of the call, even where a failed activation clears _pipeline and
  // with it possibly the last other reference.
  IntrusivePtr<pipeline::RenderPipeline> keep(rppl);
  if (rppl != nullptr && pipelineHooks == nullptr) {
    // Every classic pipeline's constructor installs them: not reached.
    QN_LOG_ERROR("Root: no pipeline hooks installed");
    return false;
  }
  if (rppl != nullptr) {
    if (pipelineHooks->isDeferred(rppl)) _useDeferredPipeline = true;
    // The previous pipeline still points at the runtime that is deleted two lines further on, so
    // it is detached first.
    if (_pipeline && _pipeline.get() != rppl) _pipeline->setPipelineRuntime(nullptr);
    _pipeline = rppl;
    releasePipelineRuntime();
    _pipelineRuntime = pipelineHooks->bridge(rppl);
    _ownsPipelineRuntime = true;
    rppl->setPipelineRuntime(_pipelineRuntime);
    // Clustering is left alone only when the deferred pipeline is in use and the device has
    // compute shaders; every other case switches it off before activation.
    if (!(_useDeferredPipeline && _device != nullptr && _device->hasFeature(gfx::Feature::COMPUTE_SHADER))) {
      rppl->setClusterEnabled(false);
    }
    rppl->setBloomEnabled(false);
    if (!rppl->activate(_mainWindow->getSwapchain())) {
      // The bridge would drive a pipeline the root no longer holds: it goes too.
      QN_LOG_ERROR("Root: the render pipeline failed to activate");
      rppl->setPipelineRuntime(nullptr);
      releasePipelineRuntime();
      _pipeline = nullptr;
      return false;
    }
  } else {
    // Created before the old runtime is released, so if there is no graph the installed pipeline
    // stays as it was.
    render::PipelineRuntime* graph = pipelineHooks != nullptr ? pipelineHooks->createRenderGraph() : nullptr;
    if (graph == nullptr) {
      QN_LOG_ERROR("Root: no render-graph pipeline in this build; install a classic pipeline");
      return false;
    }
    releasePipelineRuntime();
    _pipelineRuntime = graph;
    _ownsPipelineRuntime = false;
    if (!graph->activate(_mainWindow->getSwapchain())) {
      QN_LOG_ERROR("Root: the render-graph pipeline failed to activate");
      // The root does not own the graph, so the release below only forgets it; its resources have
      // to be given up by this explicit call.
      graph->destroy();
      releasePipelineRuntime();
      return false;
    }
  }
  onGlobalPipelineStateChanged();
  // Made once and kept when the pipeline is switched later. Without a factory the root runs with
  // no batcher, which the frame code allows for.
  if (_batcher == nullptr && batcherFactory != nullptr) {
    _batcher = batcherFactory(this);
    _batcher2d = _batcher->getBatcher2D();
    if (!_batcher->initialize()) {
      QN_LOG_ERROR("Root: the 2D batcher failed to initialise");
      // Undoes the whole setup, the pipeline just installed included, so a false result here
      // leaves the root without pipeline, scenes or swapchains.
      destroy();
      return false;
    }
  }
  return true;
}

void Root::onGlobalPipelineStateChanged() {
  for (auto& scene : _scenes) scene->onGlobalPipelineStateChanged();
  // Without an installed pipeline only the scenes hear of it.
  if (_pipelineRuntime == nullptr) return;
  pipeline::PipelineSceneData* data = _pipelineRuntime->getPipelineSceneData();
  scene::Skybox* skybox = data ? data->getSkybox() : nullptr;
  // The skybox model is reached through the pipeline's scene data and told separately, provided
  // the skybox is enabled and has a model. The pipeline itself is told last.
  if (skybox != nullptr && skybox->isEnabled() && skybox->getModel() != nullptr) {
    skybox->getModel()->onGlobalPipelineStateChanged();
  }
  _pipelineRuntime->onGlobalPipelineStateChanged();
}

}  // namespace qn
