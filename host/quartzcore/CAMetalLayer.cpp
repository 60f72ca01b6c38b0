/*
 * Plays the screen's part for Metal: hands out drawables, keeps a copy of the last presented image
 * and can save it as a PNG. The layer and its drawables share one ring, whose mutex guards
 * settings, drawable flags and that image. A drawable leaves through nextDrawable and becomes free
 * again after a presentation, or when its holder lets go without presenting. The ring can outlive
 * the layer, because each drawable holds a shared_ptr to it.
 */
#include "quartzcore/CAMetalLayer.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLValidation.h"

struct CAMetalLayerRing {
  std::mutex mutex;
  mutable std::condition_variable cv;
  // A plain back pointer without a reference, cleared by the layer's destructor under the mutex.
  CAMetalLayer* layer{nullptr};  // null once the layer is gone
  HostRef<MTLDevice> device;
  MTLPixelFormat format{MTLPixelFormatBGRA8Unorm};
  CGSize size{0, 0};
  bool framebufferOnly{true};
  bool presentsWithTransaction{false};
  bool allowsTimeout{true};
  double contentsScale{1.0};
  bool opaque{false};  // CALayer's default; the engine's view makes its layer opaque
  int timeoutMs{1000};
  std::vector<CAMetalDrawable*> drawables;  // the layer's references
  CAMetalLayerImage last;

  // Under the mutex: copies the drawable's image as the screen's content and frees the drawable.
  void presentLocked(const CAMetalDrawable* d, MTLTexture* t) {
    // Without storage the previous image stays in place, but the presentation is still counted.
    if (t && t->hostHasStorage()) {
      const MTLHostSubresource* sub = t->hostSubresource(0, 0);
      // The copy has tightly packed rows; the texture's own bytesPerRow is used just for stepping
      // through the source.
      NSUInteger row = MTLHostBytesPerRow(t->pixelFormat(), sub->width);
      last.width = sub->width;
      last.height = sub->height;
      last.pixelFormat = t->pixelFormat();
      last.bytes.resize(row * sub->height);
      for (NSUInteger y = 0; y < sub->height; ++y)
        std::memcpy(last.bytes.data() + y * row, t->hostBytes() + sub->offset + y * sub->bytesPerRow, row);
    }
    ++last.presentCount;
    d->_handedOut = false;
    d->_presentPending = false;
    // Whoever presented it (a command buffer) may still hold it: it is handed out again only after that
    // reference goes, or that late release would free the drawable under its next frame.
    d->_heldAfterPresent = d->retainCount() > 1;
    // Threads waiting for a drawable and threads waiting for a present count share this variable,
    // so waking a single one could pick the wrong kind.
    cv.notify_all();
  }
  static bool isFree(const CAMetalDrawable* d) { return !d->_handedOut && !d->_heldAfterPresent; }
};

// ---- drawable

CAMetalDrawable::CAMetalDrawable(std::shared_ptr<CAMetalLayerRing> ring, NSUInteger id)
    : MTLDrawable(classCounter()), _ring(std::move(ring)), _id(id) {}

// Returns null once the layer is destroyed. The pointer comes without an added reference.
CAMetalLayer* CAMetalDrawable::layer() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->layer;
}

// A second call in a row is reported, because presentLocked clears _handedOut. The command-buffer
// path below ignores the same situation silently.
void CAMetalDrawable::present() {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  if (!_handedOut) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "present: drawable %lu is not handed out", _id);
    return;
  }
  _ring->presentLocked(this, _texture.get());
}

// Keeps onReleasing from freeing the drawable if the count falls to 1 before the scheduled
// presentation happens.
void CAMetalDrawable::hostWillPresent() {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _presentPending = true;
}

void CAMetalDrawable::hostPresentFromCommandBuffer() {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  if (!_handedOut) return;  // already presented
  _ring->presentLocked(this, _texture.get());
}

// Frees the drawable when the layer's reference is the one left. Presented at count 3, it is
// marked _heldAfterPresent; the release to 2 does nothing and the release to 1 clears the mark.
// Handed out and retained to 2 but not presented, the release to 1 clears _handedOut and nothing
// is shown.
void CAMetalDrawable::onReleasing(uint32_t newCount) const {
  if (newCount != 1) return;
  // Back to the layer's own reference without a pending presentation: the drawable is free again.
  std::lock_guard<std::mutex> lock(_ring->mutex);
  if (_heldAfterPresent) {
    _heldAfterPresent = false;  // the presenter's reference: free now
    _ring->cv.notify_all();
  } else if (_ring->layer && _handedOut && !_presentPending) {
    _handedOut = false;
    _ring->cv.notify_all();
  }
}

// ---- layer

CAMetalLayer* CAMetalLayer::layer() { return new CAMetalLayer(); }

CAMetalLayer::CAMetalLayer() : HostObject(classCounter()), _ring(std::make_shared<CAMetalLayerRing>()) {
  _ring->layer = this;
}

CAMetalLayer::~CAMetalLayer() {
  std::vector<CAMetalDrawable*> drop;
  {
    std::lock_guard<std::mutex> lock(_ring->mutex);
    _ring->layer = nullptr;
    drop.swap(_ring->drawables);
    _ring->cv.notify_all();
  }
  // Released after the lock is dropped: a drawable still held elsewhere can fall to count 1 here,
  // and onReleasing then locks the same non-recursive mutex.
  for (auto* d : drop) d->release();
}

MTLDevice* CAMetalLayer::device() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->device.get();
}
// Drawables already handed out keep their textures. nextDrawable compares device, format, size and
// usage with the current settings and replaces a texture that no longer matches.
void CAMetalLayer::setDevice(MTLDevice* device) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->device.reset(device);
}
MTLPixelFormat CAMetalLayer::pixelFormat() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->format;
}
// A refused format leaves the old one in force. Invalid is accepted, and nextDrawable returns null
// while it is set.
void CAMetalLayer::setPixelFormat(MTLPixelFormat f) {
  if (f != MTLPixelFormatBGRA8Unorm && f != MTLPixelFormatBGRA8Unorm_sRGB && f != MTLPixelFormatRGBA16Float &&
      f != MTLPixelFormatRGB10A2Unorm && f != MTLPixelFormatBGR10A2Unorm && f != MTLPixelFormatInvalid) {
    MTLHostReportValidation(MTLHostValidation::PixelFormat, "CAMetalLayer: %s is not a drawable format",
                            MTLHostPixelFormatName(f));
    return;
  }
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->format = f;
}
CGSize CAMetalLayer::drawableSize() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->size;
}
void CAMetalLayer::setDrawableSize(CGSize s) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->size = s;
}
bool CAMetalLayer::framebufferOnly() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->framebufferOnly;
}
void CAMetalLayer::setFramebufferOnly(bool v) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->framebufferOnly = v;
}
bool CAMetalLayer::presentsWithTransaction() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->presentsWithTransaction;
}
void CAMetalLayer::setPresentsWithTransaction(bool v) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->presentsWithTransaction = v;
}
bool CAMetalLayer::allowsNextDrawableTimeout() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->allowsTimeout;
}
void CAMetalLayer::setAllowsNextDrawableTimeout(bool v) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->allowsTimeout = v;
}
double CAMetalLayer::contentsScale() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->contentsScale;
}
void CAMetalLayer::setContentsScale(double s) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->contentsScale = s;
}
bool CAMetalLayer::isOpaque() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->opaque;
}
void CAMetalLayer::setOpaque(bool v) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->opaque = v;
}
// Negative values become 0, with which nextDrawable gives up as soon as it would have to wait. The
// value has no effect while allowsTimeout is false.
void CAMetalLayer::hostSetDrawableTimeoutMs(int ms) {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  _ring->timeoutMs = ms < 0 ? 0 : ms;
}

// Prefers a free drawable, then creates one while the ring is below maximumDrawableCount(), and
// otherwise waits for a release or a presentation. The wait gives up the mutex, so those calls can
// get in.
CAMetalDrawable* CAMetalLayer::nextDrawable() {
  std::unique_lock<std::mutex> lock(_ring->mutex);
  CAMetalLayerRing& r = *_ring;
  // Fractions are dropped: 100.7 gives 100, and 0.5 gives 0, which yields null.
  auto width = static_cast<NSUInteger>(r.size.width), height = static_cast<NSUInteger>(r.size.height);
  if (!r.device || width == 0 || height == 0 || r.format == MTLPixelFormatInvalid) return nullptr;
  // Set once for the whole loop, so a wake-up that brings no free drawable does not extend the
  // wait: woken after 400 of 1000 ms, the caller has 600 left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.timeoutMs);
  for (;;) {
    CAMetalDrawable* pick = nullptr;
    for (auto* d : r.drawables)
      if (CAMetalLayerRing::isFree(d)) {
        pick = d;
        break;
      }
    if (!pick && r.drawables.size() < maximumDrawableCount()) {
      // The id equals the drawable's position in the ring, starting at 0.
      pick = new CAMetalDrawable(_ring, r.drawables.size());
      r.drawables.push_back(pick);
    }
    if (pick) {
      MTLTexture* t = pick->_texture.get();
      NSUInteger usage = r.framebufferOnly ? MTLTextureUsageRenderTarget
                                           : (MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
      if (!t || t->width() != width || t->height() != height || t->pixelFormat() != r.format || t->usage() != usage ||
          t->device() != r.device.get()) {
        MTLTextureDescriptor* desc = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(r.format, width, height, false);
        desc->setUsage(usage);
        desc->setStorageMode(MTLStorageModePrivate);
        MTLTexture* nt = r.device->newTextureWithDescriptor(desc);
        desc->release();
        // The drawable stays in the ring without being handed out, since _handedOut is set further
        // down, so a later call can try it again.
        if (!nt) return nullptr;
        nt->hostSetFramebufferOnly(r.framebufferOnly);
        // Takes over the reference that newTextureWithDescriptor returned instead of adding
        // another; the old texture's reference is dropped.
        pick->_texture = HostRef<MTLTexture>::adopt(nt);
      }
      pick->_handedOut = true;
      pick->_presentPending = false;
      // No reference is added for the caller. One who keeps the drawable must retain it, and the
      // matching release is what returns an unpresented drawable to the ring.
      return pick;
    }
    if (!r.allowsTimeout) {
      r.cv.wait(lock);
    } else if (r.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: a drawable may have been freed right at the deadline.
      bool any = false;
      for (auto* d : r.drawables) any = any || CAMetalLayerRing::isFree(d);
      // If one is free, the loop goes round again and picks it despite the passed deadline.
      if (!any) return nullptr;
    }
    if (!r.layer) return nullptr;
  }
}

// Copies the pixels under the mutex, so a presentation on another thread cannot change them
// halfway. Before the first presentation it returns false and leaves out as it was.
bool CAMetalLayer::hostCopyLastPresentedImage(CAMetalLayerImage& out) const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  if (_ring->last.presentCount == 0) return false;
  out = _ring->last;
  return true;
}

uint64_t CAMetalLayer::hostPresentCount() const {
  std::lock_guard<std::mutex> lock(_ring->mutex);
  return _ring->last.presentCount;
}

// The count runs from the layer's creation, so waiting for n further frames means passing
// hostPresentCount() + n. A count already reached returns true at once.
bool CAMetalLayer::hostWaitForPresentCount(uint64_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(_ring->mutex);
  return _ring->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return _ring->last.presentCount >= count; });
}

bool CAMetalLayer::hostSaveLastPresentedImagePNG(const std::string& path) const {
  CAMetalLayerImage img;
  // The bytes can be empty even after a presentation, when no presented texture had storage.
  if (!hostCopyLastPresentedImage(img) || img.bytes.empty()) {
    QN_LOGE("CAMetalLayer: nothing presented yet, %s not written", path.c_str());
    return false;
  }
  // The screen shows an opaque layer without blending it: whatever alpha the frame left is not seen.
  return CAHostWritePNG(path, img.bytes.data(), img.width, img.height, MTLHostBytesPerRow(img.pixelFormat, img.width),
                        img.pixelFormat, isOpaque());
}

// Converts the image to 8-bit RGBA in memory first, then writes it with libpng. Formats that are
// not decodable colour formats are refused before the file is opened, so an existing file at path
// is left alone.
bool CAHostWritePNG(const std::string& path, const uint8_t* bytes, NSUInteger width, NSUInteger height,
                    NSUInteger bytesPerRow, MTLPixelFormat format, bool opaque) {
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(format);
  if (!bytes || !fi || !(fi->flags & MTLHostFormatDecodable) || !(fi->flags & MTLHostFormatColor) || width == 0 ||
      height == 0) {
    QN_LOGE("CAHostWritePNG: cannot write %s as PNG", MTLHostPixelFormatName(format));
    return false;
  }
  std::vector<uint8_t> rgba(width * height * 4);
  for (NSUInteger y = 0; y < height; ++y) {
    const uint8_t* row = bytes + y * bytesPerRow;
    uint8_t* out = rgba.data() + y * width * 4;
    // Swaps red and blue: stored bytes 10, 20, 30, 255 come out as 30, 20, 10, 255. The sRGB
    // variants take the same path, so their encoded values are kept without conversion to linear.
    if (format == MTLPixelFormatBGRA8Unorm || format == MTLPixelFormatBGRA8Unorm_sRGB) {
      for (NSUInteger x = 0; x < width; ++x) {
        out[x * 4 + 0] = row[x * 4 + 2];
        out[x * 4 + 1] = row[x * 4 + 1];
        out[x * 4 + 2] = row[x * 4 + 0];
        out[x * 4 + 3] = row[x * 4 + 3];
      }
    } else if (format == MTLPixelFormatRGBA8Unorm || format == MTLPixelFormatRGBA8Unorm_sRGB) {
      std::memcpy(out, row, width * 4);
    } else {
      // Other formats, such as RGBA16Float, pass through doubles and are reduced to 8 bits per
      // channel.
      for (NSUInteger x = 0; x < width; ++x) {
        double v[4];
        MTLHostDecodeTexel(format, row + x * fi->bytesPerBlock, v);
        uint8_t px[4];
        MTLHostEncodeTexel(MTLPixelFormatRGBA8Unorm, v, px);
        std::memcpy(out + x * 4, px, 4);
      }
    }
  }
  if (opaque) {
    // Alpha is every fourth byte from index 3; the colour bytes stay unchanged.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    QN_LOGE("CAHostWritePNG: cannot open %s", path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    if (png) png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    QN_LOGE("CAHostWritePNG: libpng could not start");
    return false;
  }
  // Built before setjmp, as rgba is: an error in libpng leaves by longjmp, which must not skip the
  // destructor of a C++ object created after that point.
  std::vector<png_bytep> rows(height);
  for (NSUInteger y = 0; y < height; ++y) rows[y] = rgba.data() + y * width * 4;
  // The first pass returns 0 and goes on. An error in a libpng call below lands here with a
  // non-zero value, and the partial file is removed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    QN_LOGE("CAHostWritePNG: writing %s failed", path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // fclose writes out the last buffered data, so a full disk may show up no earlier than here.
  if (std::fclose(f) != 0) {
    QN_LOGE("CAHostWritePNG: closing %s failed", path.c_str());
    return false;
  }
  return true;
}
