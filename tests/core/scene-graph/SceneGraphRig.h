#pragma once
// Fixtures of the scene-graph and root tests: system windows of our own on the platform, a root on the
// recording graphics back end and classic pipelines that record what the frame asks of them.
#include <memory>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "core/Root.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"

namespace qn {
namespace test {

class TestSystemWindow : public ISystemWindow {
 public:
  TestSystemWindow(uint32_t id, uint32_t width, uint32_t height);
  // A window over a native view made elsewhere (registered by its maker).
  TestSystemWindow(uint32_t id, uint32_t width, uint32_t height, void* view);
  ~TestSystemWindow() override;
  bool createWindow(const char*, int, int, int, int, uint32_t) override { return true; }
  bool createWindow(const char*, int, int, uint32_t) override { return true; }
  uint32_t getWindowId() const override { return _id; }
  void closeWindow() override {}
  WindowHandle getWindowHandle() const override { return reinterpret_cast<WindowHandle>(_handle); }
  Size getViewSize() const override { return Size(static_cast<float>(_width), static_cast<float>(_height)); }
  void setViewSize(uint32_t w, uint32_t h) override { _width = w, _height = h; }
  void setCursorEnabled(bool) override {}
  void* handle() const { return _handle; }

 private:
  uint32_t _id;
  uint32_t _width;
  uint32_t _height;
  void* _handle;
  bool _ownsHandle{true};
};

class TestWindowManager : public ISystemWindowManager {
 public:
  int init() override { return 0; }
  void processEvent() override {}
  ISystemWindow* createWindow(const ISystemWindowInfo& info) override;
  ISystemWindow* getWindow(uint32_t windowId) const override;
  const SystemWindowMap& getWindows() const override { return _windows; }
  TestSystemWindow* add(uint32_t id, uint32_t width, uint32_t height, void* view = nullptr);

 private:
  uint32_t _nextId{1};
  SystemWindowMap _windows;
};

// Replaces the platform's interfaces with one test window manager for the fixture's life.
class PlatformWindows {
 public:
  PlatformWindows();
  ~PlatformWindows();
  TestWindowManager& manager() { return *_manager; }

 private:
  std::shared_ptr<TestWindowManager> _manager;
};

// A classic pipeline that logs its calls into the device's call log: "pipeline.activate", "pipeline.render(a,b)".
class RecordingPipeline : public pipeline::RenderPipeline {
 public:
  explicit RecordingPipeline(std::shared_ptr<test::CallLog> log, bool activates = true)
  : _log(std::move(log)), _activates(activates) {}
  bool activate(gfx::Swapchain* swapchain) override;
  bool destroy() override;
  void render(const std::vector<scene::Camera*>& cameras) override;
  void onGlobalPipelineStateChanged() override { ++stateChanges; }
  int stateChanges{0};
  int destroys{0};

 protected:
  std::shared_ptr<test::CallLog> _log;
  bool _activates;
};

// Clears every camera's window to the camera's clear colour, one render pass per camera.
class ClearingPipeline : public pipeline::RenderPipeline {
 public:
  void render(const std::vector<scene::Camera*>& cameras) override;
};

// A root on an initialised recording device with the given system windows (id, width, height).
struct RootRig {
  struct WindowSpec {
    uint32_t id;
    uint32_t width;
    uint32_t height;
  };
  explicit RootRig(const std::vector<WindowSpec>& windows = {{1, 64, 48}}, gfx::DeviceCaps caps = defaultCaps());
  ~RootRig();
  static gfx::DeviceCaps defaultCaps();
  // A camera on the window, enabled, with that name and priority (owned by the window and the rig).
  scene::Camera* addCamera(scene::RenderWindow* window, const std::string& name, uint32_t priority);
  std::vector<std::string> lines() const { return device->log()->lines(); }
  // The log lines of frame work: acquire, render, present, and the pipeline's own.
  std::vector<std::string> frameLines() const;

  PlatformWindows platform;
  test::RecordingDevice* device{nullptr};
  std::unique_ptr<Root> root;
  std::vector<IntrusivePtr<scene::Camera>> cameras;
};

}  // namespace test
}  // namespace qn
