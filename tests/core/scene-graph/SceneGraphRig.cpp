/*
 * Provides system windows, pipelines and a ready root so that tests can run frames without windows
 * from the operating system. A window manager registered on the platform holds the windows, and
 * the root picks them up when it is initialised. The recording pipeline writes its calls to a log
 * that tests compare, while the clearing one issues real render passes. Set-up goes from windows
 * to device to root, and tear-down runs the other way.
 */
#include "SceneGraphRig.h"

#include "platform/BasePlatform.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace test {

// The single byte is allocated only for its unique address, which serves as the native handle. The
// destructor unregisters it before freeing it, so the registry does not keep a freed address.
TestSystemWindow::TestSystemWindow(uint32_t id, uint32_t width, uint32_t height)
: _id(id), _width(width), _height(height), _handle(new char[1]) {
  gfx::registerNativeHandle(_handle);
}

// The view stays its maker's: it is neither registered here nor unregistered or freed by the
// destructor.
TestSystemWindow::TestSystemWindow(uint32_t id, uint32_t width, uint32_t height, void* view)
: _id(id), _width(width), _height(height), _handle(view), _ownsHandle(false) {}

TestSystemWindow::~TestSystemWindow() {
  if (!_ownsHandle) return;
  gfx::unregisterNativeHandle(_handle);
  delete[] static_cast<char*>(_handle);
}

ISystemWindow* TestWindowManager::createWindow(const ISystemWindowInfo& info) {
  return add(_nextId, static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height));
}

// A window with an id already in use replaces the earlier one in the map. The next automatic id
// moves past the highest one given, so after id 5 createWindow uses 6. The map owns the window;
// the returned pointer is borrowed.
TestSystemWindow* TestWindowManager::add(uint32_t id, uint32_t width, uint32_t height, void* view) {
  auto w = view ? std::make_shared<TestSystemWindow>(id, width, height, view)
                : std::make_shared<TestSystemWindow>(id, width, height);
  _windows[id] = w;
  if (id >= _nextId) _nextId = id + 1;
  return w.get();
}

ISystemWindow* TestWindowManager::getWindow(uint32_t windowId) const {
  auto it = _windows.find(windowId);
  return it == _windows.end() ? nullptr : it->second.get();
}

PlatformWindows::PlatformWindows() : _manager(std::make_shared<TestWindowManager>()) {
  BasePlatform* platform = BasePlatform::getPlatform();
  // Drops every registered interface first, so a window manager already on the platform cannot be
  // found instead of this one. The destructor removes only this manager.
  platform->unregisterAllInterfaces();
  platform->registerInterface(_manager);
}

PlatformWindows::~PlatformWindows() { BasePlatform::getPlatform()->unregisterInterface(_manager); }

bool RecordingPipeline::activate(gfx::Swapchain* swapchain) {
  // Logged before the refusal, so the attempt is visible even when activation returns false.
  _log->add(std::string("pipeline.activate(") + test::labelOf(swapchain) + ")");
  if (!_activates) return false;
  return RenderPipeline::activate(swapchain);
}

bool RecordingPipeline::destroy() {
  ++destroys;
  _log->add("pipeline.destroy");
  return RenderPipeline::destroy();
}

void RecordingPipeline::render(const std::vector<scene::Camera*>& cameras) {
  std::string names;
  for (auto* c : cameras) names += (names.empty() ? "" : ",") + c->getName();
  _log->add("pipeline.render(" + names + ")");
}

// Records one pass per camera into a single command buffer, in the order given. When cameras share
// a window, the last one's colour remains.
void ClearingPipeline::render(const std::vector<scene::Camera*>& cameras) {
  gfx::CommandBuffer* cmd = _device->getCommandBuffer();
  cmd->begin();
  for (scene::Camera* camera : cameras) {
    scene::RenderWindow* window = camera->getWindow();
    if (window == nullptr || window->getFramebuffer() == nullptr) continue;
    const gfx::Rect area{0, 0, window->getWidth(), window->getHeight()};
    const gfx::Color color = camera->getClearColor();
    cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), area, &color, 1.F, 0);
    cmd->endRenderPass();
  }
  cmd->end();
  _device->flushCommands(&cmd, 1);
  _device->getQueue()->submit(&cmd, 1);
}

gfx::DeviceCaps RootRig::defaultCaps() {
  gfx::DeviceCaps caps;
  caps.maxVertexUniformVectors = 1024;
  return caps;
}

// The windows must exist before _initialize, which builds the main window from them, and the caps
// are set before the device is initialised. The device is a raw pointer that the destructor has to
// destroy and release.
RootRig::RootRig(const std::vector<WindowSpec>& windows, gfx::DeviceCaps caps) {
  for (const auto& w : windows) platform.manager().add(w.id, w.width, w.height);
  device = new test::RecordingDevice();
  device->capsToReport() = caps;
  device->initialize(gfx::DeviceInfo());
  root = std::make_unique<Root>(device);
  root->_initialize();
}

RootRig::~RootRig() {
  // Cameras go before the root that created them, and the root before its device. The platform
  // member is destroyed after this body, so the windows outlast the root.
  cameras.clear();
  root.reset();
  device->destroy();
  device->release();
}

scene::Camera* RootRig::addCamera(scene::RenderWindow* window, const std::string& name, uint32_t priority) {
  IntrusivePtr<scene::Camera> camera(root->createCamera());
  scene::ICameraInfo info;
  info.projection = scene::CameraProjection::PERSPECTIVE;
  info.name = name;
  info.priority = priority;
  info.window = window;
  camera->initialize(info);
  camera->setEnabled(true);
  cameras.push_back(camera);
  return camera.get();
}

std::vector<std::string> RootRig::frameLines() const {
  std::vector<std::string> out;
  for (const auto& l : device->log()->lines()) {
    // The present line must match exactly, while the other two are prefixes, so pipeline.activate
    // and pipeline.destroy pass as well.
    if (l.rfind("device.acquire", 0) == 0 || l == "device.present" || l.rfind("pipeline.", 0) == 0) out.push_back(l);
  }
  return out;
}

}  // namespace test
}  // namespace qn
