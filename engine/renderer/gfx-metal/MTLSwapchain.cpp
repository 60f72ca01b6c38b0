/*
 * Ties a window's Metal layer to the engine's colour and depth-stencil textures and lends one
 * drawable at a time to the frame. acquire() takes a drawable and makes the colour texture point
 * at its platform texture; releaseCurrentDrawable() forgets it so that the next acquire() asks
 * again. Wherever the drawable changes, update() on the colour texture must follow, because that
 * texture keeps a bare pointer. The surface can go and come back while the GPU object and both
 * textures live on.
 */
#include "renderer/gfx-metal/MTLSwapchain.h"

#include <algorithm>
#include <new>

#include "base/Log.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLTexture.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLSwapchain";
}  // namespace

QNMTLSwapchain::QNMTLSwapchain() { _typedID = generateObjectID<QNMTLSwapchain>(); }

// A swapchain deleted without destroy() still lets go of its GPU object, its layer and its textures.
QNMTLSwapchain::~QNMTLSwapchain() {
  // The GPU object is null before doInit and after doDestroy, so an explicit destroy() is not
  // repeated here.
  if (_gpuSwapchainObj) doDestroy();
}

MTLTexture* QNMTLSwapchain::currentDrawableTexture() const {
  CAMetalDrawable* drawable = currentDrawable();
  return drawable ? drawable->texture() : nullptr;
}

// The swapchain holds one reference on its layer, given up here when another is bound. A handle
// without a layer leaves mtlLayer null, and acquire() then answers false.
void QNMTLSwapchain::bindLayer(void* windowHandle) {
  CAMetalLayer* layer = metalLayerOfView(windowHandle);
  if (_gpuSwapchainObj->mtlLayer) _gpuSwapchainObj->mtlLayer->release();
  _gpuSwapchainObj->mtlLayer = layer;
  if (!layer) return;
  layer->retain();
  if (layer->pixelFormat() == MTLPixelFormatInvalid) layer->setPixelFormat(MTLPixelFormatBGRA8Unorm);
  // Metal restricts framebuffer-only textures to attachment use; switching that off lets drawables
  // also be sampled or copied.
  layer->setFramebufferOnly(false);
  if (toNumber(_vsyncMode) <= 4) layer->setPresentsWithTransaction(false);
  // A layer needs a device to produce drawables; one already chosen by the view is kept.
  if (!layer->device()) {
    if (QNMTLDevice* device = QNMTLDevice::getInstance()) layer->setDevice(device->getMTLDevice());
  }
}

void QNMTLSwapchain::doInit(const SwapchainInfo& info) {
  _gpuSwapchainObj = new QNMTLGPUSwapChainObject();
  bindLayer(info.windowHandle);
  if (!_gpuSwapchainObj->mtlLayer) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLSwapchain: the window handle has no Metal layer.");
  } else {
    // Drawables come at the swapchain's size unless the view has already sized its layer.
    const CGSize size = _gpuSwapchainObj->mtlLayer->drawableSize();
    // A 0 x 0 layer with an info of 1280 x 720 becomes 1280 x 720; a layer already at 2560 x 1440
    // keeps its size.
    if ((size.width <= 0 || size.height <= 0) && info.width > 0 && info.height > 0) {
      _gpuSwapchainObj->mtlLayer->setDrawableSize(CGSizeMake(info.width, info.height));
    }
  }

  _colorTexture = new (std::nothrow) QNMTLTexture();
  _depthStencilTexture = new (std::nothrow) QNMTLTexture();
  SwapchainTextureInfo textureInfo;
  textureInfo.swapchain = this;
  textureInfo.width = info.width;
  textureInfo.height = info.height;
  if (_colorTexture) {
    textureInfo.format = Format::BGRA8;
    initTexture(textureInfo, _colorTexture);
  }
  if (_depthStencilTexture) {
    textureInfo.format = Format::DEPTH_STENCIL;
    initTexture(textureInfo, _depthStencilTexture);
  }
  if (QNMTLDevice* device = QNMTLDevice::getInstance()) device->registerSwapchain(this);
}

void QNMTLSwapchain::doDestroy() {
  // Unregistering comes first, while the swapchain is still whole.
  if (QNMTLDevice* device = QNMTLDevice::getInstance()) device->unregisterSwapchain(this);
  if (_gpuSwapchainObj) {
    if (_gpuSwapchainObj->mtlLayer) _gpuSwapchainObj->mtlLayer->release();
    delete _gpuSwapchainObj;
    _gpuSwapchainObj = nullptr;
  }
  if (_colorTexture) _colorTexture->destroy();
  _colorTexture = nullptr;
  if (_depthStencilTexture) _depthStencilTexture->destroy();
  _depthStencilTexture = nullptr;
}

void QNMTLSwapchain::doResize(uint32_t width, uint32_t height, SurfaceTransform /*transform*/) {
  if (_colorTexture) _colorTexture->resize(width, height);
  if (_depthStencilTexture) _depthStencilTexture->resize(width, height);
}

void QNMTLSwapchain::doDestroySurface() {
  if (!_gpuSwapchainObj) return;
  // The drawable is forgotten before update() runs below, so the colour texture ends with null and
  // not with a texture of the lost surface.
  _gpuSwapchainObj->currentDrawable = nullptr;
  if (_gpuSwapchainObj->mtlLayer) _gpuSwapchainObj->mtlLayer->release();
  _gpuSwapchainObj->mtlLayer = nullptr;
  if (_colorTexture) static_cast<QNMTLTexture*>(_colorTexture.get())->update();
}

void QNMTLSwapchain::doCreateSurface(void* windowHandle) {
  // A recreated surface brings its view back; without it the swapchain could never draw again.
  if (!_gpuSwapchainObj || !windowHandle) return;
  _windowHandle = windowHandle;
  bindLayer(windowHandle);
}

bool QNMTLSwapchain::acquire() {
  if (!_gpuSwapchainObj) return false;
  // A second call in the same frame finds the drawable still held and answers true without taking
  // another from the layer's small pool.
  if (!_gpuSwapchainObj->currentDrawable && _gpuSwapchainObj->mtlLayer) {
    // nextDrawable waits at most the layer's time-out; a missing drawable skips this frame.
    _gpuSwapchainObj->currentDrawable = _gpuSwapchainObj->mtlLayer->nextDrawable();
    if (!_gpuSwapchainObj->currentDrawable) QN_LOGW("QNMTLSwapchain: no drawable available, frame skipped.");
    if (_colorTexture) static_cast<QNMTLTexture*>(_colorTexture.get())->update();
  }
  return _gpuSwapchainObj->currentDrawable != nullptr;
}

void QNMTLSwapchain::releaseCurrentDrawable() {
  if (!_gpuSwapchainObj) return;
  // Nothing is released here because acquire() took no reference.
  _gpuSwapchainObj->currentDrawable = nullptr;
  if (_colorTexture) static_cast<QNMTLTexture*>(_colorTexture.get())->update();
}

}  // namespace gfx
}  // namespace qn
