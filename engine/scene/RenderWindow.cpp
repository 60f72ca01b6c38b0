/*
 * Builds and keeps up the render pass, attachments and framebuffer that cameras draw into, over
 * either a swapchain's images or textures made here. initialize makes the pass, then gathers the
 * attachments, then calls generateFrameBuffer; resize and onNativeWindowResume call it again
 * whenever the attachments under the framebuffer have changed. Whether a texture is destroyed here
 * or merely let go depends on whether it reports a swapchain. Cameras are sorted by priority as
 * they are attached, and extractRenderCameras hands out the enabled ones in that order.
 */
#include "scene/RenderWindow.h"

#include <algorithm>

#include "base/Log.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/IScreen.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "scene/Camera.h"

namespace qn {
namespace scene {

namespace {

// Owned graphics objects are destroyed before their last reference goes; borrowed swapchain images are not.
template <typename T>
void destroyOwned(IntrusivePtr<T>& object) {
  // A texture that reports a swapchain belongs to it, so only the reference is dropped; destroying
  // it would take the image away while the swapchain still uses it.
  if (object && object->getSwapchain() == nullptr) object->destroy();
  object = nullptr;
}

void destroyObject(IntrusivePtr<gfx::Framebuffer>& object) {
  if (object) object->destroy();
  object = nullptr;
}

void destroyObject(IntrusivePtr<gfx::RenderPass>& object) {
  if (object) object->destroy();
  object = nullptr;
}

// Falls back to IDENTITY without a platform or screen, and for angles not listed. The quarter turn
// reported as -90 becomes ROTATE_270, since -90 + 360 = 270.
gfx::SurfaceTransform surfaceTransformForOrientation() {
  BasePlatform* platform = BasePlatform::getPlatform();
  IScreen* screen = platform ? platform->getInterface<IScreen>() : nullptr;
  if (screen == nullptr) return gfx::SurfaceTransform::IDENTITY;
  switch (static_cast<int>(screen->getDeviceOrientation())) {
    case 90:
      return gfx::SurfaceTransform::ROTATE_90;
    case 180:
      return gfx::SurfaceTransform::ROTATE_180;
    case -90:
      return gfx::SurfaceTransform::ROTATE_270;
    default:
      return gfx::SurfaceTransform::IDENTITY;
  }
}

}  // namespace

RenderWindow::RenderWindow() = default;

RenderWindow::~RenderWindow() { destroy(); }

// Can run again on the same window: the old pass and textures are released before new ones are
// made. On failure it returns at once and keeps what was made so far, which destroy releases
// later. The device is stored as a raw pointer and used for each new framebuffer, so it must
// outlive those calls.
bool RenderWindow::initialize(gfx::Device* device, const IRenderWindowInfo& info) {
  if (device == nullptr) {
    QN_LOG_ERROR("RenderWindow: no graphics device");
    return false;
  }
  _device = device;
  if (!info.title.empty()) _title = info.title;
  // A null swapchain keeps the one set before, and the branch below tests the member, not the
  // info.
  if (info.swapchain != nullptr) _swapchain = info.swapchain;
  _width = info.width;
  _height = info.height;

  destroyObject(_renderPass);
  _renderPass = device->createRenderPass(info.renderPassInfo);
  if (!_renderPass) {
    QN_LOG_ERROR("RenderWindow: the device made no render pass");
    return false;
  }

  if (_swapchain != nullptr) {
    for (auto& t : _colorTextures) destroyOwned(t);
    _colorTextures.clear();
    _colorTextures.emplace_back(_swapchain->getColorTexture());
    destroyOwned(_depthStencilTexture);
    _depthStencilTexture = _swapchain->getDepthStencilTexture();
  } else {
    for (auto& t : _colorTextures) destroyOwned(t);
    _colorTextures.clear();
    for (const auto& attachment : info.renderPassInfo.colorAttachments) {
      gfx::TextureInfo ti;
      ti.type = gfx::TextureType::TEX2D;
      ti.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED |
                 gfx::TextureUsageBit::TRANSFER_SRC;
      ti.format = attachment.format;
      ti.width = _width;
      ti.height = _height;
      if (info.hasExternalFlag && gfx::hasFlag(info.externalFlag, gfx::TextureFlagBit::EXTERNAL_NORMAL)) {
        ti.flags = info.externalFlag;
        if (info.hasExternalResLow) {
          uint64_t res = info.externalResLow;
          // The handle arrives as two 32-bit halves: low 0x10 and high 0x1 give 0x100000010. The
          // high half is widened before the shift, because shifting a 32-bit value by 32 is
          // undefined.
          if (info.hasExternalResHigh) res |= static_cast<uint64_t>(info.externalResHigh) << 32;
          ti.externalRes = reinterpret_cast<void*>(static_cast<uintptr_t>(res));
        }
      }
      IntrusivePtr<gfx::Texture> tex(device->createTexture(ti));
      if (!tex) {
        QN_LOG_ERROR("RenderWindow: the device made no %ux%u colour texture", _width, _height);
        return false;
      }
      _colorTextures.push_back(tex);
    }
    // UNKNOWN means that the pass has no depth-stencil attachment, so no texture is made for it.
    if (info.renderPassInfo.depthStencilAttachment.format != gfx::Format::UNKNOWN) {
      gfx::TextureInfo ti;
      ti.type = gfx::TextureType::TEX2D;
      ti.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
      ti.format = info.renderPassInfo.depthStencilAttachment.format;
      ti.width = _width;
      ti.height = _height;
      destroyOwned(_depthStencilTexture);
      _depthStencilTexture = device->createTexture(ti);
      if (!_depthStencilTexture) {
        QN_LOG_ERROR("RenderWindow: the device made no %ux%u depth-stencil texture", _width, _height);
        return false;
      }
    }
  }
  return generateFrameBuffer();
}

// Drops the old framebuffer first, so after a failure getFramebuffer returns null and not a
// framebuffer over outdated attachments. Colour textures go in by list order, which for off-screen
// targets is the order of the pass's colour attachments.
bool RenderWindow::generateFrameBuffer() {
  destroyObject(_framebuffer);
  if (_device == nullptr || !_renderPass) return false;
  gfx::FramebufferInfo fi;
  fi.renderPass = _renderPass.get();
  for (const auto& t : _colorTextures) fi.colorTextures.push_back(t.get());
  fi.depthStencilTexture = _depthStencilTexture.get();
  _framebuffer = _device->createFramebuffer(fi);
  if (!_framebuffer) {
    QN_LOG_ERROR("RenderWindow: the device made no framebuffer");
    return false;
  }
  return true;
}

// A second call, such as the destructor's after an explicit one, finds empty lists and null
// references and does nothing more.
void RenderWindow::destroy() {
  // Cameras outliving the window must not reach back into it.
  for (auto& camera : _cameras) camera->onWindowDestroyed(this);
  clearCameras();
  // The framebuffer goes first because it was built from the pass and textures released after it.
  destroyObject(_framebuffer);
  destroyObject(_renderPass);
  destroyOwned(_depthStencilTexture);
  for (auto& t : _colorTextures) destroyOwned(t);
  _colorTextures.clear();
}

void RenderWindow::resize(uint32_t width, uint32_t height) {
  if (_swapchain != nullptr) {
    _swapchain->resize(width, height, surfaceTransformForOrientation());
    // The size is read back because the swapchain may settle on another one than requested.
    _width = _swapchain->getWidth();
    _height = _swapchain->getHeight();
  } else {
    for (auto& t : _colorTextures) {
      if (t) t->resize(width, height);
    }
    if (_depthStencilTexture) _depthStencilTexture->resize(width, height);
    _width = width;
    _height = height;
  }
  generateFrameBuffer();
  for (auto& camera : _cameras) camera->resize(width, height);
}

// Ignores null and a camera already in the list. Sorting happens only here, so a camera whose
// priority changes later needs another sortCameras call.
void RenderWindow::attachCamera(Camera* camera) {
  if (camera == nullptr) return;
  for (const auto& c : _cameras) {
    if (c.get() == camera) return;
  }
  _cameras.emplace_back(camera);
  sortCameras();
}

void RenderWindow::detachCamera(Camera* camera) {
  auto it = std::find_if(_cameras.begin(), _cameras.end(),
                         [camera](const IntrusivePtr<Camera>& c) { return c.get() == camera; });
  if (it != _cameras.end()) _cameras.erase(it);
}

void RenderWindow::clearCameras() { _cameras.clear(); }

// The stable sort keeps attach order among equals: A(1), B(0), C(1) becomes B, A, C.
void RenderWindow::sortCameras() {
  std::stable_sort(_cameras.begin(), _cameras.end(), [](const IntrusivePtr<Camera>& a, const IntrusivePtr<Camera>& b) {
    return a->getPriority() < b->getPriority();
  });
}

// Appends without clearing, so one vector can gather cameras from several windows. The pointers
// are raw and hold no reference.
void RenderWindow::extractRenderCameras(std::vector<Camera*>& cameras) {
  for (const auto& camera : _cameras) {
    if (!camera->isEnabled()) continue;
    camera->update(false);
    cameras.push_back(camera.get());
  }
}

// Other windows' ids are ignored. The surface goes before the handle is cleared, while the
// swapchain object stays for onNativeWindowResume to give it a new surface.
void RenderWindow::onNativeWindowDestroy(uint32_t windowId) {
  if (_swapchain == nullptr || _swapchain->getWindowId() != windowId) return;
  _swapchain->destroySurface();
  _swapchain->setWindowHandle(nullptr);
}

void RenderWindow::onNativeWindowResume(uint32_t windowId) {
  if (_swapchain == nullptr || _swapchain->getWindowId() != windowId) return;
  BasePlatform* platform = BasePlatform::getPlatform();
  auto* manager = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  ISystemWindow* window = manager ? manager->getWindow(windowId) : nullptr;
  if (window == nullptr) {
    QN_LOG_ERROR("RenderWindow: no system window %u to resume", windowId);
    return;
  }
  auto* handle = reinterpret_cast<void*>(window->getWindowHandle());
  _swapchain->setWindowHandle(handle);
  _swapchain->createSurface(handle);
  // The surface is new, so the framebuffer is rebuilt over the swapchain's attachments.
  generateFrameBuffer();
}

}  // namespace scene
}  // namespace qn
