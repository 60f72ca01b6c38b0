/*
 * Forwards each call to the CAMetalLayer behind an opaque pointer. A null layer is tolerated
 * throughout: setters do nothing, getters give null or zero. A device made here carries a
 * reference that its caller has to drop with releaseDevice, which can follow directly after
 * setDevice because the layer retains the device.
 */
#include "platform/apple/MetalLayerBridge.h"

#include "metal/MTLDevice.h"
#include "quartzcore/CAMetalLayer.h"

namespace qn {
namespace metal_layer {

namespace {
// The cast is unchecked, so the pointer must have started out as a CAMetalLayer*, as createLayer's
// does.
CAMetalLayer* L(void* layer) { return static_cast<CAMetalLayer*>(layer); }
}  // namespace

std::shared_ptr<void> createLayer() {
  CAMetalLayer* layer = CAMetalLayer::layer();
  if (layer == nullptr) return nullptr;
  // The game's view fills the screen with nothing behind it: the screen shows its colours, not its alpha.
  layer->setOpaque(true);
  return std::shared_ptr<void>(layer, [](void* p) { static_cast<CAMetalLayer*>(p)->release(); });
}

void* createSystemDefaultDevice() { return MTLCreateSystemDefaultDevice(); }

void releaseDevice(void* device) {
  if (device != nullptr) static_cast<MTLDevice*>(device)->release();
}

void setDevice(void* layer, void* device) {
  if (layer != nullptr) L(layer)->setDevice(static_cast<MTLDevice*>(device));
}

void* getDevice(void* layer) { return layer != nullptr ? L(layer)->device() : nullptr; }

void setPixelFormat(void* layer, unsigned long format) {
  if (layer != nullptr) L(layer)->setPixelFormat(static_cast<MTLPixelFormat>(format));
}

unsigned long getPixelFormat(void* layer) {
  return layer != nullptr ? static_cast<unsigned long>(L(layer)->pixelFormat()) : 0;
}

void setDrawableSize(void* layer, double width, double height) {
  if (layer != nullptr) L(layer)->setDrawableSize(CGSizeMake(width, height));
}

void getDrawableSize(void* layer, double* width, double* height) {
  double w = 0;
  double h = 0;
  if (layer != nullptr) {
    auto s = L(layer)->drawableSize();
    w = s.width;
    h = s.height;
  }
  // Either out pointer may be null when only one dimension is wanted; the other is still written,
  // as 0 without a layer.
  if (width) *width = w;
  if (height) *height = h;
}

unsigned long long presentCount(void* layer) { return layer != nullptr ? L(layer)->hostPresentCount() : 0; }

bool saveLastPresentedPNG(void* layer, const std::string& path) {
  // Before the first present there is no image to save, so the count is tested first.
  if (layer == nullptr || L(layer)->hostPresentCount() == 0) return false;
  return L(layer)->hostSaveLastPresentedImagePNG(path);
}

}  // namespace metal_layer
}  // namespace qn
