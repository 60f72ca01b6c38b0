#pragma once
#include "renderer/gfx-base/GFXObject.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {
namespace gfx {

class Device;

// Owned by whoever created it (not reference counted).
class Swapchain : public GFXObject {
 public:
  Swapchain();
  ~Swapchain() override;

  void initialize(const SwapchainInfo& info);
  void destroy();
  void resize(uint32_t width, uint32_t height, SurfaceTransform transform) { doResize(width, height, transform); }
  // The back end lets go of the surface, then the stored handle is cleared.
  void destroySurface() {
    doDestroySurface();
    _windowHandle = nullptr;
  }
  // The handle must have been issued by native code; anything else is refused. Stored, then the back end
  // makes the surface.
  void createSurface(void* windowHandle);

  uint32_t getWindowId() const { return _windowId; }
  void* getWindowHandle() const { return _windowHandle; }
  void setWindowHandle(void* handle) { _windowHandle = handle; }
  VsyncMode getVSyncMode() const { return _vsyncMode; }
  uint32_t getGeneration() const { return _generation; }
  SurfaceTransform getSurfaceTransform() const { return _transform; }
  Texture* getColorTexture() const { return _colorTexture; }
  Texture* getDepthStencilTexture() const { return _depthStencilTexture; }
  uint32_t getWidth() const { return _colorTexture ? _colorTexture->getWidth() : 0; }
  uint32_t getHeight() const { return _colorTexture ? _colorTexture->getHeight() : 0; }

 protected:
  friend class SwapchainAgent;
  friend class Device;
  // Leaves the swapchain list of the device that created it, so that list never holds a dead swapchain.
  void leaveOwnerDevice();

  virtual void doInit(const SwapchainInfo& info) = 0;
  virtual void doDestroy() = 0;
  virtual void doResize(uint32_t width, uint32_t height, SurfaceTransform transform) = 0;
  virtual void doDestroySurface() = 0;
  virtual void doCreateSurface(void* windowHandle) = 0;

  // Lets back ends initialise their swapchain images.
  static void initTexture(const SwapchainTextureInfo& info, Texture* texture) { texture->initialize(info); }
  static void updateTextureInfo(const SwapchainTextureInfo& info, Texture* texture) {
    texture->fillSwapchainTextureInfo(info);
  }

  uint32_t _windowId{0};
  void* _windowHandle{nullptr};
  VsyncMode _vsyncMode{VsyncMode::RELAXED};
  SurfaceTransform _transform{SurfaceTransform::IDENTITY};
  uint32_t _generation{0};
  IntrusivePtr<Texture> _colorTexture;
  IntrusivePtr<Texture> _depthStencilTexture;
  Device* _ownerDevice{nullptr};
};

}  // namespace gfx
}  // namespace qn
