#pragma once
// qn::scene::RenderWindow: a render target cameras draw into, either the screen (a swapchain whose colour
// and depth-stencil textures it borrows) or an off-screen target with textures of its own. It owns the
// render pass and framebuffer over its attachments and the cameras that render into it, in priority order.
//
// `RenderWindow` (real render pass, attachments and framebuffer, cameras in priority order).
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Device;
class Framebuffer;
class RenderPass;
class Swapchain;
class Texture;
}  // namespace gfx

namespace scene {

class Camera;

struct IRenderWindowInfo {
  std::string title;  // empty: none
  uint32_t width{0};
  uint32_t height{0};
  gfx::RenderPassInfo renderPassInfo;
  gfx::Swapchain* swapchain{nullptr};
  // Optional external texture: the flags are used when they hold the external-normal bit.
  bool hasExternalFlag{false};
  gfx::TextureFlags externalFlag{gfx::TextureFlagBit::NONE};
  bool hasExternalResLow{false};
  uint32_t externalResLow{0};
  bool hasExternalResHigh{false};
  uint32_t externalResHigh{0};
};

class RenderWindow : public RefCounted {
 public:
  RenderWindow();
  ~RenderWindow() override;

  // False (with an error line) when the device cannot make the render pass, textures or framebuffer.
  bool initialize(gfx::Device* device, const IRenderWindowInfo& info);
  void destroy();
  void resize(uint32_t width, uint32_t height);

  void attachCamera(Camera* camera);
  void detachCamera(Camera* camera);
  void clearCameras();
  void sortCameras();
  // Every enabled camera in list order, after updating it.
  void extractRenderCameras(std::vector<Camera*>& cameras);

  // Window-event hooks: the swapchain of that window id lets go of its surface or takes a new one.
  void onNativeWindowDestroy(uint32_t windowId);
  void onNativeWindowResume(uint32_t windowId);

  uint32_t getWidth() const { return _width; }
  uint32_t getHeight() const { return _height; }
  gfx::Swapchain* getSwapchain() const { return _swapchain; }
  // Lets go of the swapchain before its owner deletes it.
  void setSwapchain(gfx::Swapchain* swapchain) { _swapchain = swapchain; }
  const std::string& getTitle() const { return _title; }
  gfx::RenderPass* getRenderPass() const { return _renderPass.get(); }
  gfx::Framebuffer* getFramebuffer() const { return _framebuffer.get(); }
  gfx::Texture* getDepthStencilTexture() const { return _depthStencilTexture.get(); }
  const std::vector<IntrusivePtr<gfx::Texture>>& getColorTextures() const { return _colorTextures; }
  const std::vector<IntrusivePtr<Camera>>& getCameras() const { return _cameras; }

 private:
  bool generateFrameBuffer();

  gfx::Device* _device{nullptr};
  uint32_t _width{1};
  uint32_t _height{1};
  gfx::Swapchain* _swapchain{nullptr};
  std::string _title;
  IntrusivePtr<gfx::RenderPass> _renderPass;
  IntrusivePtr<gfx::Texture> _depthStencilTexture;
  IntrusivePtr<gfx::Framebuffer> _framebuffer;
  std::vector<IntrusivePtr<Camera>> _cameras;
  std::vector<IntrusivePtr<gfx::Texture>> _colorTextures;
};

}  // namespace scene
}  // namespace qn
