#pragma once
// Buffers and textures holding real bytes. Shared and private storage both have bytes (private ones are
// only reachable by the "GPU": blits, clears, resolves); memoryless textures have none. Texture views and
// CoreVideo textures share the bytes of what they view.
#include <memory>
#include <string>
#include <vector>

#include "metal/HostObject.h"
#include "metal/MTLTypes.h"

class MTLDevice;

// Zero-filled bytes shared by a resource and its views.
struct MTLHostBytes {
  explicit MTLHostBytes(size_t n);
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

class MTLResource : public HostObject {
 public:
  MTLDevice* device() const { return _device; }
  MTLStorageMode storageMode() const { return static_cast<MTLStorageMode>((_options >> MTLResourceStorageModeShift) & 0xF); }
  MTLCPUCacheMode cpuCacheMode() const { return static_cast<MTLCPUCacheMode>(_options & 0xF); }
  MTLResourceOptions resourceOptions() const { return static_cast<MTLResourceOptions>(_options); }
  const std::string& label() const { return _label; }
  void setLabel(const std::string& label) { _label = label; }
  // Bytes this object allocated itself (views and wrapped memory count 0).
  NSUInteger allocatedSize() const { return _allocated; }

 protected:
  MTLResource(HostClassCounter& counter, MTLDevice* device, NSUInteger options);
  ~MTLResource() override;
  void accountAllocation(NSUInteger bytes);

  MTLDevice* _device;  // retained
  NSUInteger _options;
  NSUInteger _allocated{0};
  std::string _label;
};

class MTLBuffer : public MTLResource {
 public:
  QN_HOST_CLASS_COUNTER(MTLBuffer)
  // The CPU address of a shared buffer, valid for its life; null for private storage.
  void* contents() const;
  NSUInteger length() const { return _length; }

  // Host access for the "GPU" side and tests, whatever the storage mode.
  uint8_t* hostBytes() const { return _bytes->data.get(); }

 private:
  friend class MTLDevice;
  MTLBuffer(MTLDevice* device, NSUInteger length, NSUInteger options);
  std::shared_ptr<MTLHostBytes> _bytes;
  NSUInteger _length;
};

#define QN_HOST_PROPERTY(Type, getter, Setter) \
 public:                                       \
  Type getter() const { return _##getter; }    \
  void set##Setter(Type v) { _##getter = v; }  \
                                               \
 private:                                      \
  Type _##getter

class MTLTextureDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLTextureDescriptor)
  // Owned references (see HostObject.h).
  static MTLTextureDescriptor* create();
  static MTLTextureDescriptor* texture2DDescriptorWithPixelFormat(MTLPixelFormat format, NSUInteger width,
                                                                  NSUInteger height, bool mipmapped);
  static MTLTextureDescriptor* textureCubeDescriptorWithPixelFormat(MTLPixelFormat format, NSUInteger size,
                                                                    bool mipmapped);
  MTLTextureDescriptor* copy() const;

  QN_HOST_PROPERTY(MTLTextureType, textureType, TextureType){MTLTextureType2D};
  QN_HOST_PROPERTY(MTLPixelFormat, pixelFormat, PixelFormat){MTLPixelFormatRGBA8Unorm};
  QN_HOST_PROPERTY(NSUInteger, width, Width){1};
  QN_HOST_PROPERTY(NSUInteger, height, Height){1};
  QN_HOST_PROPERTY(NSUInteger, depth, Depth){1};
  QN_HOST_PROPERTY(NSUInteger, mipmapLevelCount, MipmapLevelCount){1};
  QN_HOST_PROPERTY(NSUInteger, sampleCount, SampleCount){1};
  QN_HOST_PROPERTY(NSUInteger, arrayLength, ArrayLength){1};
  QN_HOST_PROPERTY(NSUInteger, usage, Usage){MTLTextureUsageShaderRead};

 public:
  // Storage and cache mode live in the resource options, as on the platform.
  MTLResourceOptions resourceOptions() const { return static_cast<MTLResourceOptions>(_options); }
  void setResourceOptions(NSUInteger o) { _options = o; }
  MTLStorageMode storageMode() const { return static_cast<MTLStorageMode>((_options >> MTLResourceStorageModeShift) & 0xF); }
  void setStorageMode(MTLStorageMode m) {
    _options = (_options & ~(0xFul << MTLResourceStorageModeShift)) | (static_cast<NSUInteger>(m) << MTLResourceStorageModeShift);
  }
  MTLCPUCacheMode cpuCacheMode() const { return static_cast<MTLCPUCacheMode>(_options & 0xF); }
  void setCpuCacheMode(MTLCPUCacheMode m) { _options = (_options & ~0xFul) | m; }

 private:
  MTLTextureDescriptor() : HostObject(classCounter()) {}
  NSUInteger _options{0};
};

// Where one (level, slice) image of a texture lives in its bytes. Multisample textures keep sampleCount
// consecutive samples per texel.
struct MTLHostSubresource {
  size_t offset;
  NSUInteger bytesPerRow;
  NSUInteger bytesPerImage;  // one depth plane
  NSUInteger width, height, depth;
};

class MTLTexture : public MTLResource {
 public:
  QN_HOST_CLASS_COUNTER(MTLTexture)
  MTLTextureType textureType() const { return _type; }
  MTLPixelFormat pixelFormat() const { return _format; }
  NSUInteger width() const { return _width; }
  NSUInteger height() const { return _height; }
  NSUInteger depth() const { return _depth; }
  NSUInteger mipmapLevelCount() const { return _levels; }
  NSUInteger sampleCount() const { return _samples; }
  NSUInteger arrayLength() const { return _arrayLength; }
  NSUInteger usage() const { return _usage; }
  bool isFramebufferOnly() const { return _framebufferOnly; }
  MTLTexture* parentTexture() const { return _parent.get(); }
  NSUInteger parentRelativeLevel() const { return _parentLevel; }
  NSUInteger parentRelativeSlice() const { return _parentSlice; }

  // CPU copies into and out of a shared texture. bytesPerRow is the size of one row of blocks in the
  // caller's memory; bytesPerImage matters for 3D regions (0 is fine for one plane). PVRTC data takes 0
  // for both and is copied as whole level images.
  void replaceRegion(MTLRegion region, NSUInteger level, NSUInteger slice, const void* bytes,
                     NSUInteger bytesPerRow, NSUInteger bytesPerImage);
  void replaceRegion(MTLRegion region, NSUInteger level, const void* bytes, NSUInteger bytesPerRow);
  void getBytes(void* bytes, NSUInteger bytesPerRow, NSUInteger bytesPerImage, MTLRegion region,
                NSUInteger level, NSUInteger slice) const;
  void getBytes(void* bytes, NSUInteger bytesPerRow, MTLRegion region, NSUInteger level) const;

  // Views share this texture's bytes; the view format must have the same texel size. Owned references.
  MTLTexture* newTextureViewWithPixelFormat(MTLPixelFormat format);
  MTLTexture* newTextureViewWithPixelFormat(MTLPixelFormat format, MTLTextureType type, NSRange levels,
                                            NSRange slices);

  // Host side: slices are array layers (six per cube), 1 for 3D textures.
  NSUInteger hostSliceCount() const { return _sliceCount; }
  bool hostHasStorage() const { return _bytes != nullptr; }
  // Null when the level or slice is out of range or the texture has no storage.
  const MTLHostSubresource* hostSubresource(NSUInteger level, NSUInteger slice) const;
  uint8_t* hostBytes() const { return _bytes ? _bytes->data.get() : nullptr; }

  // Used by the layers built on this one (CAMetalLayer drawables, CoreVideo texture caches).
  static MTLTexture* hostCreateWrapping(MTLDevice* device, MTLPixelFormat format, NSUInteger width,
                                        NSUInteger height, NSUInteger usage, std::shared_ptr<MTLHostBytes> bytes,
                                        size_t offset, NSUInteger bytesPerRow);
  void hostSetFramebufferOnly(bool v) { _framebufferOnly = v; }

 private:
  friend class MTLDevice;
  MTLTexture(MTLDevice* device, const MTLTextureDescriptor* desc);
  MTLTexture(MTLTexture* parent, MTLPixelFormat format, MTLTextureType type, NSRange levels, NSRange slices);
  MTLTexture(MTLDevice* device, MTLPixelFormat format, NSUInteger width, NSUInteger height, NSUInteger usage,
             std::shared_ptr<MTLHostBytes> bytes, size_t offset, NSUInteger bytesPerRow);
  bool checkRegion(const char* what, MTLRegion region, NSUInteger level, NSUInteger slice) const;

  MTLTextureType _type;
  MTLPixelFormat _format;
  NSUInteger _width, _height, _depth, _levels, _samples, _arrayLength, _usage;
  NSUInteger _sliceCount;
  bool _framebufferOnly{false};
  HostRef<MTLTexture> _parent;
  NSUInteger _parentLevel{0}, _parentSlice{0};
  std::shared_ptr<MTLHostBytes> _bytes;
  std::vector<MTLHostSubresource> _subs;  // [slice * levels + level]
};
