#pragma once
// qn::RootServices: what the render scene, the assets and the pass utilities need of the frame driver above
// them. They own this interface and reach the driver only through it, so they do not link it; qn::Root
// (core/Root.h) implements it and is the current one while it lives. Header-only, so it belongs to no library.
// Main thread only, like the root.
#include <cstdint>
#include <functional>

namespace qn {

namespace gfx {
class Device;
}  // namespace gfx

namespace render {
class PipelineRuntime;
}  // namespace render

namespace scene {
class Camera;
class RenderScene;
class RenderWindow;
struct IRenderSceneInfo;
struct IRenderWindowInfo;
}  // namespace scene

class RootServices {
 public:
  // The driver alive now, or null: none made yet, or the last one made is being torn down or gone.
  static RootServices* current() { return currentServices; }

  RootServices(const RootServices&) = delete;
  RootServices& operator=(const RootServices&) = delete;

  // Read for every model and pass each frame: plain member reads of what the driver keeps here.
  gfx::Device* getDevice() const { return _device; }
  render::PipelineRuntime* getPipeline() const { return _pipelineRuntime; }

  virtual scene::RenderWindow* getMainWindow() const = 0;
  virtual scene::RenderWindow* getTempWindow() const = 0;
  // A camera on the driver's device; the caller owns it.
  virtual scene::Camera* createCamera() const = 0;
  // Windows and render scenes the driver keeps (and renders) until they are destroyed through it.
  virtual scene::RenderWindow* createWindow(const scene::IRenderWindowInfo& info) = 0;
  virtual void destroyWindow(scene::RenderWindow* window) = 0;
  virtual scene::RenderScene* createScene(const scene::IRenderSceneInfo& info) = 0;
  virtual void destroyScene(scene::RenderScene* scene) = 0;
  // Something every pipeline state depends on changed (environment, skybox, globals).
  virtual void onGlobalPipelineStateChanged() = 0;
  // fn runs before each render, after the cameras are sorted, among the driver's own before-render
  // listeners in the order they were added. The id is for removeBeforeRenderListener (false for an unknown
  // one).
  virtual int32_t addBeforeRenderListener(std::function<void()> fn) = 0;
  virtual bool removeBeforeRenderListener(int32_t id) = 0;

 protected:
  RootServices() = default;
  virtual ~RootServices() {
    if (currentServices == this) currentServices = nullptr;
  }
  static void makeCurrent(RootServices* services) { currentServices = services; }

  gfx::Device* _device{nullptr};
  render::PipelineRuntime* _pipelineRuntime{nullptr};

 private:
  inline static RootServices* currentServices{nullptr};
};

}  // namespace qn
