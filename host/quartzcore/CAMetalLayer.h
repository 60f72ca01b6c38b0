#pragma once
// CAMetalLayer: hands out a ring of three drawables of its drawable size and pixel format. nextDrawable
// waits a bounded time for a free one and returns null when none frees up. A drawable is free again once
// its presentation has completed and its presenter has released it, or when the last reference beyond the
// layer's own is released without presenting it. The image of the last presentation can be copied out or saved as a PNG file.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "uikit/UIGeometry.h"  // CGSize, shared with the UIKit layer as on the platform

class CAMetalLayer;
struct CAMetalLayerRing;

class CAMetalDrawable : public MTLDrawable {
 public:
  QN_HOST_CLASS_COUNTER(CAMetalDrawable)
  MTLTexture* texture() const { return _texture.get(); }
  // Null once the layer is gone.
  CAMetalLayer* layer() const;
  NSUInteger drawableID() const { return _id; }
  void present() override;
  void hostWillPresent() override;
  void hostPresentFromCommandBuffer() override;

 private:
  friend class CAMetalLayer;
  friend struct CAMetalLayerRing;
  CAMetalDrawable(std::shared_ptr<CAMetalLayerRing> ring, NSUInteger id);
  void onReleasing(uint32_t newCount) const override;
  std::shared_ptr<CAMetalLayerRing> _ring;
  NSUInteger _id;
  HostRef<MTLTexture> _texture;
  // Guarded by the ring's mutex.
  mutable bool _handedOut{false};
  mutable bool _presentPending{false};
  mutable bool _heldAfterPresent{false};  // presented, its presenter's reference not yet released
};

// The last presented image, tightly packed.
struct CAMetalLayerImage {
  NSUInteger width{0}, height{0};
  MTLPixelFormat pixelFormat{MTLPixelFormatInvalid};
  std::vector<uint8_t> bytes;
  uint64_t presentCount{0};
};

class CAMetalLayer : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(CAMetalLayer)
  static CAMetalLayer* layer();  // owned reference

  MTLDevice* device() const;
  void setDevice(MTLDevice* device);
  MTLPixelFormat pixelFormat() const;
  // BGRA8Unorm, BGRA8Unorm_sRGB, RGBA16Float, RGB10A2Unorm and BGR10A2Unorm, as on the platform; others
  // are a validation error and leave the format unchanged.
  void setPixelFormat(MTLPixelFormat format);
  CGSize drawableSize() const;
  void setDrawableSize(CGSize size);
  bool framebufferOnly() const;
  void setFramebufferOnly(bool v);
  bool presentsWithTransaction() const;
  void setPresentsWithTransaction(bool v);
  bool allowsNextDrawableTimeout() const;
  void setAllowsNextDrawableTimeout(bool v);
  NSUInteger maximumDrawableCount() const { return 3; }
  double contentsScale() const;
  void setContentsScale(double s);
  // CALayer's `opaque` (default false): an opaque layer covers what lies behind it, its alpha unseen.
  bool isOpaque() const;
  void setOpaque(bool v);

  // A borrowed drawable (kept by the layer), or null: no device, an empty drawable size, or no drawable
  // freed within the time-out (one second unless changed).
  CAMetalDrawable* nextDrawable();

  // Host side.
  void hostSetDrawableTimeoutMs(int ms);
  // False when nothing has been presented yet.
  bool hostCopyLastPresentedImage(CAMetalLayerImage& out) const;
  uint64_t hostPresentCount() const;
  // Writes the last presented image as an 8-bit RGBA PNG file (alpha 255 when the layer is opaque); false
  // (with a log line) on failure.
  bool hostSaveLastPresentedImagePNG(const std::string& path) const;
  // Blocks until at least count presentations happened, or timeoutMs passed.
  bool hostWaitForPresentCount(uint64_t count, int timeoutMs) const;

 private:
  CAMetalLayer();
  ~CAMetalLayer() override;
  std::shared_ptr<CAMetalLayerRing> _ring;
};

// Converts any decodable pixel format to 8-bit RGBA rows and writes a PNG; used by the layer and by tests.
// `opaque` writes every alpha as 255 (what the screen shows of an opaque layer).
bool CAHostWritePNG(const std::string& path, const uint8_t* bytes, NSUInteger width, NSUInteger height,
                    NSUInteger bytesPerRow, MTLPixelFormat format, bool opaque = false);
