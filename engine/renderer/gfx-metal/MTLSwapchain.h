#pragma once
// Metal swapchain: binds a view's Metal layer, owns the colour and depth-stencil textures that stand for the
// screen, and acquires at most one drawable per frame.
#include "renderer/gfx-base/GFXSwapchain.h"

class CAMetalDrawable;
class CAMetalLayer;
class MTLTexture;

namespace qn {
namespace gfx {

struct QNMTLGPUSwapChainObject {
  CAMetalDrawable* currentDrawable{nullptr};  // kept alive by the layer while unpresented
  CAMetalLayer* mtlLayer{nullptr};            // retained
};

class QNMTLSwapchain final : public Swapchain {
 public:
  QNMTLSwapchain();
  ~QNMTLSwapchain() override;

  // Asks the layer for its next drawable once. The layer's own wait is bounded; when no drawable comes the
  // frame is skipped (the colour texture has no platform texture until the next acquire) and false answered.
  bool acquire();
  CAMetalDrawable* currentDrawable() const { return _gpuSwapchainObj ? _gpuSwapchainObj->currentDrawable : nullptr; }
  MTLTexture* currentDrawableTexture() const;
  void releaseCurrentDrawable();
  CAMetalLayer* getMTLLayer() const { return _gpuSwapchainObj ? _gpuSwapchainObj->mtlLayer : nullptr; }
  Texture* colorTexture() const { return _colorTexture; }
  Texture* depthStencilTexture() const { return _depthStencilTexture; }

 protected:
  void doInit(const SwapchainInfo& info) override;
  void doDestroy() override;
  void doResize(uint32_t width, uint32_t height, SurfaceTransform transform) override;
  void doDestroySurface() override;
  void doCreateSurface(void* windowHandle) override;

 private:
  void bindLayer(void* windowHandle);

  QNMTLGPUSwapChainObject* _gpuSwapchainObj{nullptr};
};

// The Metal layer behind a view handle (a UIView whose backing layer is a CAMetalLayer); null when the handle
// is null or its view has no layer.
CAMetalLayer* metalLayerOfView(void* viewHandle);

}  // namespace gfx
}  // namespace qn
