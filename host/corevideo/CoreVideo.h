/*
 * Declares reference-counted pixel buffers and the Metal texture wrappers made from them. A buffer
 * comes from CVPixelBufferCreate, is locked while its bytes are accessed through a base address,
 * and can be passed with a texture cache to get a CVMetalTexture for one plane. The texture is
 * built on the buffer's own block of bytes, and its wrapper also holds the source buffer.
 * Constructors are private or protected, so objects are made through the create functions, and the
 * caller releases what those hand out.
 */
#pragma once
// CoreVideo pixel buffers and Metal texture caches: a texture made from a pixel buffer shares its bytes, so
// what is written into the buffer is what the texture holds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"

typedef int32_t CVReturn;
// Zero is success and failures are negative, so callers can compare with kCVReturnSuccess alone.
enum : CVReturn {
  kCVReturnSuccess = 0,
  kCVReturnError = -6660,
  kCVReturnInvalidArgument = -6661,
  kCVReturnAllocationFailed = -6662,
  kCVReturnInvalidPixelFormat = -6680,
  kCVReturnInvalidSize = -6681,
  kCVReturnPixelBufferNotMetalCompatible = -6684,
};
typedef uint32_t OSType;
typedef uint64_t CVOptionFlags;
// Four ASCII characters packed with the first in the highest byte: 'B' is 0x42, so 'BGRA' begins
// 0x42.
enum : OSType {
  kCVPixelFormatType_32BGRA = 0x42475241,                        // 'BGRA'
  kCVPixelFormatType_32RGBA = 0x52474241,                        // 'RGBA'
  kCVPixelFormatType_OneComponent8 = 0x4C303038,                 // 'L008'
  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076,  // '420v'
  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066,   // '420f'
};
// Accepted by the lock calls, which ignore their flags: a read-only lock counts like any other.
constexpr CVOptionFlags kCVPixelBufferLock_ReadOnly = 1;

// Common base of pixel buffers and Metal textures, which lets CVBufferRelease take either. Each
// subclass passes in its own class counter.
class CVBuffer : public HostObject {
 protected:
  explicit CVBuffer(HostClassCounter& c) : HostObject(c) {}
};
typedef CVBuffer* CVBufferRef;

class CVPixelBuffer : public CVBuffer {
 public:
  QN_HOST_CLASS_COUNTER(CVPixelBuffer)
  struct Plane {
    // CVPixelBufferCreate fills this by position, so the field order must not change on its own.
    // Width and height are in the plane's own pixels, bytesPerRow includes the padding, and offset
    // counts from the start of the shared block.
    size_t width, height, bytesPerRow, bytesPerPixel, offset;
  };
  OSType pixelFormat() const { return _format; }
  // Packed formats report 0 although _planes holds one entry for them; callers use the 0 to tell
  // packed from planar.
  size_t planeCount() const { return _planar ? _planes.size() : 0; }
  // The index is not checked. Entry 0 exists in every buffer that CVPixelBufferCreate hands out; a
  // higher index has to be compared with planeCount() first.
  const Plane& plane(size_t i) const { return _planes[i]; }
  const std::shared_ptr<MTLHostBytes>& hostBytes() const { return _bytes; }
  int lockCount() const { return _locks; }

 private:
  // These spell out CVPixelBuffer* because the CVPixelBufferRef typedef comes only after the
  // class.
  friend CVReturn CVPixelBufferCreate(const void*, size_t, size_t, OSType, const void*, CVPixelBuffer**);
  friend CVReturn CVPixelBufferLockBaseAddress(CVPixelBuffer*, CVOptionFlags);
  friend CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBuffer*, CVOptionFlags);
  CVPixelBuffer() : CVBuffer(classCounter()) {}
  OSType _format{0};
  bool _planar{false};
  std::vector<Plane> _planes;
  std::shared_ptr<MTLHostBytes> _bytes;
  // Locks nest: after two locks, one unlock still leaves the base addresses available.
  int _locks{0};
};
// Both names are the same type, so an image can go straight to the CVPixelBuffer functions without
// a cast.
typedef CVPixelBuffer* CVPixelBufferRef;
typedef CVPixelBuffer* CVImageBufferRef;

// Rows are aligned to 64 bytes, as the platform does. Owned reference in *out.
CVReturn CVPixelBufferCreate(const void* allocator, size_t width, size_t height, OSType pixelFormatType,
                             const void* attributes, CVPixelBufferRef* pixelBufferOut);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);
void CVBufferRelease(CVBufferRef buffer);
size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer, size_t plane);
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, CVOptionFlags flags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, CVOptionFlags flags);
// Null unless the buffer is locked.
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer);
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer, size_t plane);

class CVMetalTexture : public CVBuffer {
 public:
  QN_HOST_CLASS_COUNTER(CVMetalTexture)
  MTLTexture* texture() const { return _texture.get(); }

 private:
  // Writing "class CVMetalTextureCache" here also introduces that name, since the class is defined
  // further down.
  friend CVReturn CVMetalTextureCacheCreateTextureFromImage(const void*, class CVMetalTextureCache*, CVPixelBuffer*,
                                                            const void*, MTLPixelFormat, size_t, size_t, size_t,
                                                            CVMetalTexture**);
  CVMetalTexture() : CVBuffer(classCounter()) {}
  HostRef<MTLTexture> _texture;
  // Holds the source buffer for as long as the wrapper lives, so the caller may release its own
  // reference to the image earlier.
  HostRef<CVPixelBuffer> _image;
};
typedef CVMetalTexture* CVMetalTextureRef;

// Holds just the device that new textures are created on.
class CVMetalTextureCache : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(CVMetalTextureCache)
  MTLDevice* device() const { return _device.get(); }

 private:
  friend CVReturn CVMetalTextureCacheCreate(const void*, const void*, MTLDevice*, const void*, CVMetalTextureCache**);
  CVMetalTextureCache() : HostObject(classCounter()) {}
  HostRef<MTLDevice> _device;
};
typedef CVMetalTextureCache* CVMetalTextureCacheRef;

// Owned references in the out-parameters; release them with CFRelease.
CVReturn CVMetalTextureCacheCreate(const void* allocator, const void* cacheAttributes, MTLDevice* metalDevice,
                                   const void* textureAttributes, CVMetalTextureCacheRef* cacheOut);
CVReturn CVMetalTextureCacheCreateTextureFromImage(const void* allocator, CVMetalTextureCacheRef textureCache,
                                                   CVImageBufferRef sourceImage, const void* textureAttributes,
                                                   MTLPixelFormat pixelFormat, size_t width, size_t height,
                                                   size_t planeIndex, CVMetalTextureRef* textureOut);
// Returns the wrapper's texture without adding a reference, so retain it to use it after the
// wrapper is released.
MTLTexture* CVMetalTextureGetTexture(CVMetalTextureRef image);
void CVMetalTextureCacheFlush(CVMetalTextureCacheRef textureCache, CVOptionFlags options);
// Takes any HostObject, so it serves buffers, textures and caches alike; null is ignored.
void CFRelease(const HostObject* object);
const HostObject* CFRetain(const HostObject* object);
