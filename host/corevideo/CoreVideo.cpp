/*
 * Lays out pixel buffers in host memory and wraps their planes as Metal textures without copying.
 * CVPixelBufferCreate works out the size, row length and offset of each plane within one block of
 * bytes, and the getters, base-address calls and texture creation all read that layout. Reaching
 * the bytes through a base address needs a lock on the buffer, whereas making a texture does not.
 * The create calls null their out-parameter before the other checks, so a failure leaves null
 * there.
 */
#include "corevideo/CoreVideo.h"

#include "base/Log.h"
#include "metal/MTLPixelFormat.h"

namespace {
// Rounds up to a multiple of 64: 65 gives 128, while 64 stays 64.
size_t align64(size_t n) { return (n + 63) & ~static_cast<size_t>(63); }
}  // namespace

CVReturn CVPixelBufferCreate(const void*, size_t width, size_t height, OSType format, const void*,
                             CVPixelBufferRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  // With at most 16384 pixels a side and 4 bytes per pixel, the largest buffer is 1 GiB.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return kCVReturnInvalidSize;
  auto* pb = new CVPixelBuffer();
  pb->_format = format;
  size_t total = 0;
  // Planes follow one another in the block: each takes the running total as its offset before its
  // own bytes are added.
  auto addPlane = [&](size_t w, size_t h, size_t bpp) {
    CVPixelBuffer::Plane p{w, h, align64(w * bpp), bpp, total};
    total += p.bytesPerRow * h;
    pb->_planes.push_back(p);
  };
  switch (format) {
    case kCVPixelFormatType_32BGRA:
    case kCVPixelFormatType_32RGBA: addPlane(width, height, 4); break;
    case kCVPixelFormatType_OneComponent8: addPlane(width, height, 1); break;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
      // The second plane holds two bytes per 2x2 block of pixels, and odd sizes round up so the
      // last column and row are covered. For 101x51, plane 0 has 128-byte rows and takes 6528
      // bytes; plane 1 is 51x26, starts at 6528 and takes 3328, 9856 in total.
      pb->_planar = true;
      addPlane(width, height, 1);
      addPlane((width + 1) / 2, (height + 1) / 2, 2);
      break;
    default:
      pb->release();
      return kCVReturnInvalidPixelFormat;
  }
  pb->_bytes = std::make_shared<MTLHostBytes>(total);
  *out = pb;
  return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef b) {
  if (b) b->retain();
  return b;
}
void CVPixelBufferRelease(CVPixelBufferRef b) {
  if (b) b->release();
}
void CVBufferRelease(CVBufferRef b) {
  if (b) b->release();
}
size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return b ? b->plane(0).width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return b ? b->plane(0).height : 0; }
// Planar buffers report 0 here because each plane has its own row length. The OfPlane getters in
// turn report 0 for packed formats, whose plane count is 0.
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef b) { return b && !b->planeCount() ? b->plane(0).bytesPerRow : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef b) { return b ? b->pixelFormat() : 0; }
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef b) { return b ? b->planeCount() : 0; }
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef b, size_t p) {
  return b && p < b->planeCount() ? b->plane(p).width : 0;
}
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef b, size_t p) {
  return b && p < b->planeCount() ? b->plane(p).height : 0;
}
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef b, size_t p) {
  return b && p < b->planeCount() ? b->plane(p).bytesPerRow : 0;
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef b, CVOptionFlags) {
  if (!b) return kCVReturnInvalidArgument;
  ++b->_locks;
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef b, CVOptionFlags) {
  // An unlock without a matching lock is refused, so the count never drops below zero.
  if (!b || b->_locks == 0) return kCVReturnInvalidArgument;
  --b->_locks;
  return kCVReturnSuccess;
}

// For a planar buffer this is the start of the whole block, which is also where plane 0 begins.
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef b) {
  if (!b || b->lockCount() == 0) return nullptr;
  return b->hostBytes()->data.get() + (b->planeCount() ? 0 : b->plane(0).offset);
}

void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef b, size_t p) {
  if (!b || b->lockCount() == 0 || p >= b->planeCount()) return nullptr;
  return b->hostBytes()->data.get() + b->plane(p).offset;
}

CVReturn CVMetalTextureCacheCreate(const void*, const void*, MTLDevice* device, const void*,
                                   CVMetalTextureCacheRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  if (!device) return kCVReturnInvalidArgument;
  auto* c = new CVMetalTextureCache();
  c->_device.reset(device);
  *out = c;
  return kCVReturnSuccess;
}

CVReturn CVMetalTextureCacheCreateTextureFromImage(const void*, CVMetalTextureCacheRef cache, CVImageBufferRef image,
                                                   const void*, MTLPixelFormat format, size_t width, size_t height,
                                                   size_t planeIndex, CVMetalTextureRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  if (!cache || !image) return kCVReturnInvalidArgument;
  // A packed image reports no planes but still has one layout entry, so index 0 is accepted for
  // it.
  size_t planes = image->planeCount() ? image->planeCount() : 1;
  if (planeIndex >= planes) return kCVReturnInvalidArgument;
  const CVPixelBuffer::Plane& p = image->plane(planeIndex);
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(format);
  // Texels must be single pixels, not compressed blocks, and as wide as the plane's: a 4-byte
  // format fits BGRA, a 2-byte one fits plane 1 of a 420 buffer.
  if (!fi || fi->blockWidth != 1 || fi->blockHeight != 1 || fi->bytesPerBlock != p.bytesPerPixel) {
    QN_LOGW("CVMetalTextureCache: %s does not match plane %zu of %zu bytes per pixel", MTLHostPixelFormatName(format),
            planeIndex, p.bytesPerPixel);
    return kCVReturnPixelBufferNotMetalCompatible;
  }
  // The size is that of the plane, not of the image: plane 1 of a 100x50 420 buffer needs 50x25.
  if (width != p.width || height != p.height) return kCVReturnInvalidSize;
  MTLTexture* t = MTLTexture::hostCreateWrapping(cache->device(), format, width, height,
                                                 MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite,
                                                 image->hostBytes(), p.offset, p.bytesPerRow);
  if (!t) return kCVReturnError;
  auto* ct = new CVMetalTexture();
  ct->_texture = HostRef<MTLTexture>::adopt(t);
  ct->_image.reset(image);
  *out = ct;
  return kCVReturnSuccess;
}

MTLTexture* CVMetalTextureGetTexture(CVMetalTextureRef image) { return image ? image->texture() : nullptr; }

// Nothing to drop: the cache keeps no textures, and each create call makes a new one.
void CVMetalTextureCacheFlush(CVMetalTextureCacheRef, CVOptionFlags) {}

void CFRelease(const HostObject* object) {
  if (object) object->release();
}

const HostObject* CFRetain(const HostObject* object) {
  if (object) object->retain();
  return object;
}
