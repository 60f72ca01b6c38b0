#pragma once
// qn::Root: the process-wide owner of what a rendered frame needs: the device it was created with, the
// render windows and their swapchains, the render scenes, the installed pipeline (classic or render-graph,
// driven through one runtime interface), the 2D batcher and the debug view. Script creates it once after the
// device exists, calls _initialize, installs a pipeline and calls frameMove once per tick on the main thread.
// The libraries below it (render scene, assets, pass utilities) reach it only as RootServices, which it
// implements and whose current one it is from its construction until its teardown begins.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/RefCounted.h"
#include "core/RootServices.h"
#include "core/event/EventBus.h"
#include "core/event/EventTarget.h"

namespace qn {

class Batcher2d;
class ISystemWindow;
struct ISystemWindowInfo;

namespace gfx {
class Device;
class Swapchain;
}  // namespace gfx

namespace scene {
class Camera;
class Light;
class Model;
class RenderScene;
class RenderWindow;
struct IRenderSceneInfo;
struct IRenderWindowInfo;
}  // namespace scene

namespace pipeline {
class DebugView;
class RenderPipeline;
}  // namespace pipeline

namespace render {
class Pipeline;
class PipelineRuntime;
}  // namespace render

class Root;

// The 2D batcher is built above the root (its library links the root): the root makes and drives it through
// this interface, which the batcher's library implements and installs with Root::setBatcherFactory (its
// installer object is linked into every program that links that library). A program without it has no
// batcher.
class RootBatcher {
 public:
  virtual ~RootBatcher() = default;
  virtual Batcher2d* getBatcher2D() = 0;
  virtual bool initialize() = 0;
  virtual void update() = 0;
  virtual void uploadBuffers() = 0;
  virtual void reset() = 0;
};
using RootBatcherFactory = RootBatcher* (*)(Root* root);

// The pipelines are built above the root too (their library links it): what the root needs of them it
// reaches through these calls, which the pipeline library installs with Root::setPipelineHooks as soon as a
// classic pipeline is made or the render-graph module is initialised.
struct RootPipelineHooks {
  // The runtime interface around a classic pipeline; the root owns and deletes it.
  render::PipelineRuntime* (*bridge)(pipeline::RenderPipeline* pipeline);
  bool (*isDeferred)(pipeline::RenderPipeline* pipeline);
  // The process-wide render-graph pipeline, or null (with a log line) when it cannot be made.
  render::PipelineRuntime* (*createRenderGraph)();
};

class Root final : public RootServices {
 public:
  QN_TARGET_EVENT(BeforeCommit, Root, 0);
  QN_TARGET_EVENT(BeforeRender, Root, 1);
  QN_TARGET_EVENT(AfterRender, Root, 2);
  QN_TARGET_EVENT(PipelineChanged, Root, 3);

  static Root* getInstance() { return instance; }

  explicit Root(gfx::Device* device);
  ~Root() override;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // Window set-up from the platform's system windows, the skinning joint capacity and the debug view.
  void _initialize();  // NOLINT(readability-identifier-naming)
  void destroy();
  void frameMove(float deltaTime, int32_t totalFrames);
  void resetCumulativeTime() { _cumulativeTime = 0.F; }

  // --- windows
  scene::RenderWindow* createWindow(const scene::IRenderWindowInfo& info) override;
  scene::RenderWindow* createRenderWindowFromSystemWindow(ISystemWindow* window);
  scene::RenderWindow* createRenderWindowFromSystemWindow(uint32_t windowId);
  static uint32_t createSystemWindow(const ISystemWindowInfo& info);
  void destroyWindow(scene::RenderWindow* window) override;
  void destroyWindows();
  void activeWindow(scene::RenderWindow* window);
  void resize(uint32_t width, uint32_t height, uint32_t windowId);

  // --- pipelines
  // A classic pipeline, or null for the render-graph pipeline. False (with a log line) when nothing usable
  // was installed.
  bool setRenderPipeline(pipeline::RenderPipeline* rppl = nullptr);
  void onGlobalPipelineStateChanged() override;
  render::PipelineRuntime* getPipeline() const { return _pipelineRuntime; }
  // Called by the owner of a pipeline the root does not own as it deletes it: when it is the root's, the
  // root lets go of it without calling into it again (no frame renders until another is installed).
  void forgetPipeline(const render::PipelineRuntime* pipeline);
  render::Pipeline* getCustomPipeline() const;
  pipeline::RenderPipeline* getClassicPipeline() const { return _pipeline.get(); }
  Batcher2d* getBatcher2D() const { return _batcher2d; }
  // Installs how roots make their batcher (the next pipeline installed without a batcher makes one).
  static void setBatcherFactory(RootBatcherFactory factory) { batcherFactory = factory; }
  static void setPipelineHooks(const RootPipelineHooks* hooks) { pipelineHooks = hooks; }

  // --- scene objects
  scene::RenderScene* createScene(const scene::IRenderSceneInfo& info) override;
  void destroyScene(scene::RenderScene* scene) override;
  void destroyScenes();
  void destroyModel(scene::Model* model);
  void destroyLight(scene::Light* light);
  scene::Camera* createCamera() const override;

  // --- target events
  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false) {
    return _eventList.on<E>(std::forward<F>(fn), once);
  }
  bool off(int32_t id) { return _eventList.off(id); }
  // BeforeRender listeners for the libraries below, which know the root only as RootServices.
  int32_t addBeforeRenderListener(std::function<void()> fn) override;
  bool removeBeforeRenderListener(int32_t id) override;

  // --- state
  gfx::Device* getDevice() const { return _device; }
  void setDevice(gfx::Device* device) { _device = device; }
  scene::RenderWindow* getMainWindow() const override { return _mainWindow.get(); }
  scene::RenderWindow* getCurWindow() const { return _curWindow.get(); }
  void setCurWindow(scene::RenderWindow* window);
  scene::RenderWindow* getTempWindow() const override { return _tempWindow.get(); }
  void setTempWindow(scene::RenderWindow* window);
  const std::vector<IntrusivePtr<scene::RenderWindow>>& getWindows() const { return _windows; }
  const std::vector<IntrusivePtr<scene::RenderScene>>& getScenes() const { return _scenes; }
  const std::vector<scene::Camera*>& getCameraList() const { return _cameraList; }
  const std::vector<gfx::Swapchain*>& getSwapchains() const { return _swapchains; }
  pipeline::DebugView* getDebugView() const { return _debugView.get(); }
  float getCumulativeTime() const { return _cumulativeTime; }
  float getFrameTime() const { return _frameTime; }
  uint32_t getFrameCount() const { return _frameCount; }
  // The engine's frame count as last handed to frameMove: the stamp of model updates made during a frame.
  uint32_t getTotalFrames() const { return _totalFrames; }
  uint32_t getFps() const { return _fps; }
  uint32_t getFixedFPS() const { return _fixedFPS; }
  void setFixedFPS(uint32_t fps) { _fixedFPS = fps; }
  bool isUsingDeferredPipeline() const { return _useDeferredPipeline; }
  bool usesCustomPipeline() const { return _usesCustomPipeline; }
  // Joints a skinning uniform block holds on a device with that many vertex uniform vectors.
  static uint32_t jointCapacityFor(uint32_t maxVertexUniformVectors);

 private:
  void renderFrame();
  void addWindowEventListener();
  void removeWindowEventListener();
  void releasePipelineRuntime();

  // _device and _pipelineRuntime are kept in RootServices, where the libraries below read them.
  event::TargetEventListenerList _eventList{4};
  RootBatcher* _batcher{nullptr};
  Batcher2d* _batcher2d{nullptr};  // the batcher behind _batcher
  IntrusivePtr<scene::RenderWindow> _mainWindow;
  IntrusivePtr<scene::RenderWindow> _curWindow;
  IntrusivePtr<scene::RenderWindow> _tempWindow;
  std::vector<IntrusivePtr<scene::RenderWindow>> _windows;
  IntrusivePtr<pipeline::RenderPipeline> _pipeline;
  // The bridge around a classic pipeline is the root's; the render-graph pipeline is process-wide and only
  // ever destroyed, never deleted, here.
  bool _ownsPipelineRuntime{false};
  std::vector<IntrusivePtr<scene::RenderScene>> _scenes;
  std::unique_ptr<pipeline::DebugView> _debugView;
  float _cumulativeTime{0.F};
  float _frameTime{0.F};
  float _fpsTime{0.F};
  uint32_t _frameCount{0};
  uint32_t _totalFrames{0};
  uint32_t _fps{0};
  uint32_t _fixedFPS{0};
  bool _useDeferredPipeline{false};
  bool _usesCustomPipeline{true};
  events::WindowDestroy::Listener _windowDestroyListener;
  events::WindowRecreated::Listener _windowRecreatedListener;
  std::vector<scene::Camera*> _cameraList;
  std::vector<gfx::Swapchain*> _swapchains;

  static Root* instance;
  static RootBatcherFactory batcherFactory;
  static const RootPipelineHooks* pipelineHooks;
};

}  // namespace qn
