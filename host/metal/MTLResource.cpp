/*
 * Backs buffers and textures with zeroed host memory and moves texel data between that memory and
 * the caller. A texture keeps one block of bytes plus a table with the offset, strides and size of
 * each level of each slice; views copy entries of that table and share the block, so a write
 * through one is seen through the other. CPU copies first pass the access checks, then
 * checkRegion, then the pitch checks, and a failed check is reported and returns before memory is
 * touched. Memory is charged to the device when a resource allocates it and given back in the
 * destructor.
 */
#include "metal/MTLResource.h"

#include <algorithm>
#include <cstring>

#include "metal/MTLDevice.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLValidation.h"

// The trailing () zeroes the memory. A length of 0 still allocates one byte, so data is never
// null, while size stays 0 for range checks.
MTLHostBytes::MTLHostBytes(size_t n) : data(new uint8_t[n ? n : 1]()), size(n) {}

// The retain keeps the device alive for as long as the resource, whose destructor still needs it.
// A null device is accepted and simply skips the accounting.
MTLResource::MTLResource(HostClassCounter& counter, MTLDevice* device, NSUInteger options)
    : HostObject(counter), _device(device), _options(options) {
  if (_device) _device->retain();
}

MTLResource::~MTLResource() {
  if (_device) {
    // Must come before the release, which may drop the last reference and destroy the device.
    if (_allocated) _device->hostAccountAllocation(-static_cast<int64_t>(_allocated));
    _device->release();
  }
}

// Stores the amount instead of adding to it, so call it at most once per resource. Calls with 100
// and then 50 would charge the device 150 but give back only 50.
void MTLResource::accountAllocation(NSUInteger bytes) {
  _allocated = bytes;
  if (_device && bytes) _device->hostAccountAllocation(static_cast<int64_t>(bytes));
}

// ---- buffer

MTLBuffer::MTLBuffer(MTLDevice* device, NSUInteger length, NSUInteger options)
    : MTLResource(classCounter(), device, options), _bytes(std::make_shared<MTLHostBytes>(length)), _length(length) {
  // Charges the requested length, so an empty buffer costs nothing although one byte is allocated
  // for it.
  accountAllocation(length);
}

// Private and memoryless buffers do have bytes here, since the constructor allocates them for
// every mode; the null result enforces Metal's rule that the CPU cannot reach them.
void* MTLBuffer::contents() const {
  return storageMode() == MTLStorageModePrivate || storageMode() == MTLStorageModeMemoryless ? nullptr
                                                                                             : _bytes->data.get();
}

// ---- texture descriptor

MTLTextureDescriptor* MTLTextureDescriptor::create() { return new MTLTextureDescriptor(); }

// Returns a new descriptor that the caller owns; fields not set here keep their defaults.
MTLTextureDescriptor* MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormat format,
                                                                                NSUInteger width, NSUInteger height,
                                                                                bool mipmapped) {
  auto* d = new MTLTextureDescriptor();
  d->_pixelFormat = format;
  d->_width = width;
  d->_height = height;
  if (mipmapped) {
    // Counts halvings of the larger side until it reaches 1. For 300x200 the sizes are 300, 150,
    // 75, 37, 18, 9, 4, 2, 1, which gives 9 levels. A side of 0 or 1 gives one level.
    NSUInteger m = std::max(width, height), levels = 1;
    while (m > 1) {
      m >>= 1;
      ++levels;
    }
    d->_mipmapLevelCount = levels;
  }
  return d;
}

// Cube faces are square, so the 2D version is built with equal sides and only the type is changed
// afterwards; the mip count is the same for both.
MTLTextureDescriptor* MTLTextureDescriptor::textureCubeDescriptorWithPixelFormat(MTLPixelFormat format,
                                                                                  NSUInteger size, bool mipmapped) {
  MTLTextureDescriptor* d = texture2DDescriptorWithPixelFormat(format, size, size, mipmapped);
  d->_textureType = MTLTextureTypeCube;
  return d;
}

// Copies field by field, so a field added to the descriptor must be added here too, or copies
// silently fall back to its default.
MTLTextureDescriptor* MTLTextureDescriptor::copy() const {
  auto* d = new MTLTextureDescriptor();
  d->_textureType = _textureType;
  d->_pixelFormat = _pixelFormat;
  d->_width = _width;
  d->_height = _height;
  d->_depth = _depth;
  d->_mipmapLevelCount = _mipmapLevelCount;
  d->_sampleCount = _sampleCount;
  d->_arrayLength = _arrayLength;
  d->_usage = _usage;
  d->_options = _options;
  return d;
}

// ---- texture

namespace {
// Number of separately stored images per level. Cubes store six faces, so a cube array of length 3
// has 18 slices; types that are not arrays ignore arrayLength.
NSUInteger slicesOf(MTLTextureType type, NSUInteger arrayLength) {
  switch (type) {
    case MTLTextureType1DArray:
    case MTLTextureType2DArray:
    case MTLTextureType2DMultisampleArray: return arrayLength;
    case MTLTextureTypeCube: return 6;
    case MTLTextureTypeCubeArray: return 6 * arrayLength;
    default: return 1;
  }
}
}  // namespace

// Lays out a new texture from the descriptor. Height is forced to 1 for 1D types and depth to 1
// for all but 3D, so stray descriptor values cannot inflate the size.
MTLTexture::MTLTexture(MTLDevice* device, const MTLTextureDescriptor* desc)
    : MTLResource(classCounter(), device, desc->resourceOptions()),
      _type(desc->textureType()),
      _format(desc->pixelFormat()),
      _width(desc->width()),
      _height(desc->textureType() == MTLTextureType1D || desc->textureType() == MTLTextureType1DArray ? 1 : desc->height()),
      _depth(desc->textureType() == MTLTextureType3D ? desc->depth() : 1),
      _levels(desc->mipmapLevelCount()),
      _samples(desc->sampleCount()),
      _arrayLength(desc->arrayLength()),
      _usage(desc->usage()) {
  _sliceCount = slicesOf(_type, _arrayLength);
  _subs.resize(_sliceCount * _levels);
  size_t offset = 0;
  // Slices are the outer loop, so a slice's whole mip chain is contiguous and the table index is
  // slice * _levels + level. With levels of 64, 16 and 4 bytes, slice 1 starts at byte 84 and its
  // level 1 at 148.
  for (NSUInteger s = 0; s < _sliceCount; ++s) {
    for (NSUInteger l = 0; l < _levels; ++l) {
      MTLHostSubresource& sub = _subs[s * _levels + l];
      // A side that shifts down to 0 is held at 1: an 8x2 texture has a level 2 of 2x1, not 2x0.
      sub.width = std::max<NSUInteger>(1, _width >> l);
      sub.height = std::max<NSUInteger>(1, _height >> l);
      sub.depth = std::max<NSUInteger>(1, _depth >> l);
      // The samples of a pixel sit within its row, so a 400-byte row becomes 1600 bytes with four
      // samples.
      sub.bytesPerRow = MTLHostBytesPerRow(_format, sub.width) * _samples;
      sub.bytesPerImage = sub.bytesPerRow * MTLHostRowsOfBlocks(_format, sub.height);
      sub.offset = offset;
      offset += sub.bytesPerImage * sub.depth;
    }
  }
  // A memoryless texture gets its table but no bytes and no charge, so _bytes stays null and has
  // to be tested before use.
  if (storageMode() != MTLStorageModeMemoryless) {
    _bytes = std::make_shared<MTLHostBytes>(offset);
    accountAllocation(offset);
  }
}

// Builds a view without checking its arguments; newTextureViewWithPixelFormat has to validate the
// ranges first. Sizes are those of the parent at the view's first level. The shared pointer keeps
// the bytes alive, and nothing is charged to the device because nothing is allocated.
MTLTexture::MTLTexture(MTLTexture* parent, MTLPixelFormat format, MTLTextureType type, NSRange levels,
                       NSRange slices)
    : MTLResource(classCounter(), parent->device(), parent->resourceOptions()),
      _type(type),
      _format(format),
      _width(std::max<NSUInteger>(1, parent->_width >> levels.location)),
      _height(std::max<NSUInteger>(1, parent->_height >> levels.location)),
      _depth(std::max<NSUInteger>(1, parent->_depth >> levels.location)),
      _levels(levels.length),
      _samples(parent->_samples),
      _usage(parent->_usage),
      _framebufferOnly(parent->_framebufferOnly),
      _parent(parent),
      _parentLevel(levels.location),
      _parentSlice(slices.location),
      _bytes(parent->_bytes) {
  _sliceCount = slices.length;
  // Cube types count whole cubes, so 12 slices make an array length of 2. The next test resets the
  // length to 1 for types that are not arrays.
  _arrayLength = (type == MTLTextureTypeCube || type == MTLTextureTypeCubeArray) ? slices.length / 6 : slices.length;
  if (type != MTLTextureType1DArray && type != MTLTextureType2DArray && type != MTLTextureType2DMultisampleArray &&
      type != MTLTextureTypeCubeArray)
    _arrayLength = 1;
  _subs.resize(_sliceCount * _levels);
  // The parent's table is walked with the parent's level count, not the view's. If the parent has
  // 5 levels and the view starts at slice 2, level 1, its first entry is the parent's 2 * 5 + 1 =
  // 11. Offsets are relative to the shared bytes, so they stay right for a view of a view.
  for (NSUInteger s = 0; s < _sliceCount; ++s)
    for (NSUInteger l = 0; l < _levels; ++l)
      _subs[s * _levels + l] = parent->_subs[(slices.location + s) * parent->_levels + levels.location + l];
}

// Describes existing memory as a 2D texture with one level and one slice, using the caller's row
// pitch. It trusts the offset and pitch, which hostCreateWrapping checks, and charges nothing to
// the device.
MTLTexture::MTLTexture(MTLDevice* device, MTLPixelFormat format, NSUInteger width, NSUInteger height,
                       NSUInteger usage, std::shared_ptr<MTLHostBytes> bytes, size_t offset, NSUInteger bytesPerRow)
    : MTLResource(classCounter(), device, MTLResourceStorageModeShared),
      _type(MTLTextureType2D),
      _format(format),
      _width(width),
      _height(height),
      _depth(1),
      _levels(1),
      _samples(1),
      _arrayLength(1),
      _usage(usage),
      _sliceCount(1),
      _bytes(std::move(bytes)) {
  MTLHostSubresource sub;
  sub.offset = offset;
  sub.bytesPerRow = bytesPerRow;
  sub.bytesPerImage = bytesPerRow * MTLHostRowsOfBlocks(format, height);
  sub.width = width;
  sub.height = height;
  sub.depth = 1;
  _subs.push_back(sub);
}

MTLTexture* MTLTexture::hostCreateWrapping(MTLDevice* device, MTLPixelFormat format, NSUInteger width,
                                           NSUInteger height, NSUInteger usage, std::shared_ptr<MTLHostBytes> bytes,
                                           size_t offset, NSUInteger bytesPerRow) {
  // Ruling out a zero height here also keeps the row count minus one below from wrapping around.
  if (!bytes || !MTLHostPixelFormatGetInfo(format) || width == 0 || height == 0) return nullptr;
  NSUInteger need = MTLHostBytesPerRow(format, width);
  // The last row needs only its own bytes, not a full pitch. With 10 rows, a pitch of 256 and 200
  // bytes used per row, 9 * 256 + 200 = 2504 bytes after the offset are enough, not 2560.
  if (bytesPerRow < need || offset + bytesPerRow * (MTLHostRowsOfBlocks(format, height) - 1) + need > bytes->size)
    return nullptr;
  return new MTLTexture(device, format, width, height, usage, std::move(bytes), offset, bytesPerRow);
}

// Returns null without a report when the texture has no bytes or the position is out of range. The
// pointer refers into this texture's table, so it must not outlive the texture.
const MTLHostSubresource* MTLTexture::hostSubresource(NSUInteger level, NSUInteger slice) const {
  if (!_bytes || level >= _levels || slice >= _sliceCount) return nullptr;
  return &_subs[slice * _levels + level];
}

// Tells whether a region can be copied, reporting the reason if not; what names the calling
// operation in the message. Level and slice are tested first because the table lookup depends on
// them.
bool MTLTexture::checkRegion(const char* what, MTLRegion r, NSUInteger level, NSUInteger slice) const {
  if (level >= _levels || slice >= _sliceCount) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "%s: level %lu slice %lu outside a texture of %lu levels and %lu slices",
                            what, level, slice, _levels, _sliceCount);
    return false;
  }
  const MTLHostSubresource& s = _subs[slice * _levels + level];
  // Empty regions are refused as well as those reaching past the level. The limits are the level's
  // own size, not the size of the whole texture.
  if (r.size.width == 0 || r.size.height == 0 || r.size.depth == 0 || r.origin.x + r.size.width > s.width ||
      r.origin.y + r.size.height > s.height || r.origin.z + r.size.depth > s.depth) {
    MTLHostReportValidation(MTLHostValidation::TextureRange,
                            "%s: region (%lu,%lu,%lu %lux%lux%lu) outside level %lu of %lux%lux%lu", what, r.origin.x,
                            r.origin.y, r.origin.z, r.size.width, r.size.height, r.size.depth, level, s.width, s.height,
                            s.depth);
    return false;
  }
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(_format);
  if (fi && (fi->blockWidth > 1 || fi->blockHeight > 1)) {
    // Origins must fall on a block boundary, but a size may end mid-block at the level's edge.
    // With 4-wide blocks in a 10-wide level, x 8 with width 2 passes because 8 + 2 = 10, while x 4
    // with width 2 fails.
    bool aligned = r.origin.x % fi->blockWidth == 0 && r.origin.y % fi->blockHeight == 0 &&
                   (r.size.width % fi->blockWidth == 0 || r.origin.x + r.size.width == s.width) &&
                   (r.size.height % fi->blockHeight == 0 || r.origin.y + r.size.height == s.height);
    if (!aligned) {
      MTLHostReportValidation(MTLHostValidation::TextureRange, "%s: region not aligned to the %ux%u blocks of %s", what,
                              fi->blockWidth, fi->blockHeight, fi->name);
      return false;
    }
  }
  return true;
}

namespace {
// Copies a block region between a texture image and linear memory; toTexture picks the direction.
void copyRegion(const MTLHostSubresource& s, uint8_t* base, MTLPixelFormat f, NSUInteger samples, MTLRegion r,
                uint8_t* mem, NSUInteger memRowPitch, NSUInteger memImagePitch, bool toTexture) {
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(f);
  // The division is exact because checkRegion has already required block-aligned origins.
  NSUInteger bx = r.origin.x / fi->blockWidth, by = r.origin.y / fi->blockHeight;
  NSUInteger rowBytes = MTLHostBytesPerRow(f, r.size.width) * samples;
  // Rounds up so that a partial block at the edge is copied too: 10 texels in 4-high blocks take 3
  // rows.
  NSUInteger rows = (r.size.height + fi->blockHeight - 1) / fi->blockHeight;
  for (NSUInteger z = 0; z < r.size.depth; ++z) {
    for (NSUInteger y = 0; y < rows; ++y) {
      // Texture strides come from the table and memory strides from the caller, which is why rows
      // are copied one at a time. With 4-wide blocks of 8 bytes and one sample, x 8 is block 2 and
      // starts 16 bytes into the row.
      uint8_t* tex = base + s.offset + (r.origin.z + z) * s.bytesPerImage + (by + y) * s.bytesPerRow +
                     bx * fi->bytesPerBlock * samples;
      uint8_t* m = mem + z * memImagePitch + y * memRowPitch;
      if (toTexture)
        std::memcpy(tex, m, rowBytes);
      else
        std::memcpy(m, tex, rowBytes);
    }
  }
}
}  // namespace

void MTLTexture::replaceRegion(MTLRegion region, NSUInteger level, NSUInteger slice, const void* bytes,
                               NSUInteger bytesPerRow, NSUInteger bytesPerImage) {
  if (!bytes) {
    MTLHostReportValidation(MTLHostValidation::Argument, "replaceRegion: null bytes");
    return;
  }
  // Memoryless textures have no bytes, so this has to stand before the copies that read through
  // _bytes.
  if (storageMode() == MTLStorageModePrivate || storageMode() == MTLStorageModeMemoryless || !_bytes) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "replaceRegion on a texture without CPU access (%s)",
                            _label.c_str());
    return;
  }
  if (_framebufferOnly) {
    MTLHostReportValidation(MTLHostValidation::Usage, "replaceRegion on a framebuffer-only texture");
    return;
  }
  // Having refused multisample textures here, the copy below can pass a sample count of 1.
  if (_samples > 1) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "replaceRegion on a multisample texture");
    return;
  }
  // Must precede the lookup below, which indexes the table without a check of its own.
  if (!checkRegion("replaceRegion", region, level, slice)) return;
  const MTLHostSubresource& s = _subs[slice * _levels + level];
  if (MTLHostPixelFormatHas(_format, MTLHostFormatPVRTC)) {
    // PVRTC levels are replaced whole: the data is the compressed image of the level.
    if (region.origin.x || region.origin.y || region.size.width != s.width || region.size.height != s.height) {
      MTLHostReportValidation(MTLHostValidation::TextureRange, "replaceRegion: PVRTC regions must cover the level");
      return;
    }
    // The compressed image has no linear rows to step over, so zero is the only pitch accepted;
    // source planes are taken as packed s.bytesPerImage apart.
    if (bytesPerRow != 0 || bytesPerImage != 0) {
      MTLHostReportValidation(MTLHostValidation::Argument, "replaceRegion: PVRTC data takes 0 bytes per row and image");
      return;
    }
    for (NSUInteger z = 0; z < region.size.depth; ++z)
      std::memcpy(_bytes->data.get() + s.offset + (region.origin.z + z) * s.bytesPerImage,
                  static_cast<const uint8_t*>(bytes) + z * s.bytesPerImage, s.bytesPerImage);
    return;
  }
  NSUInteger rowBytes = MTLHostBytesPerRow(_format, region.size.width);
  NSUInteger imageBytes = bytesPerRow * MTLHostRowsOfBlocks(_format, region.size.height);
  // The row pitch may exceed the row but not fall short: a 400-byte row accepts 512 and refuses
  // 256. The image pitch matters only from the second plane on, so single-plane copies may pass 0.
  if (bytesPerRow < rowBytes || (region.size.depth > 1 && bytesPerImage < imageBytes)) {
    MTLHostReportValidation(MTLHostValidation::Argument, "replaceRegion: %lu bytes per row / %lu per image too small",
                            bytesPerRow, bytesPerImage);
    return;
  }
  // The cast only satisfies the shared signature; with toTexture true, copyRegion reads from this
  // memory and does not write to it.
  copyRegion(s, _bytes->data.get(), _format, 1, region, const_cast<uint8_t*>(static_cast<const uint8_t*>(bytes)),
             bytesPerRow, bytesPerImage, true);
}

// Works on slice 0. The image pitch of 0 means that, outside PVRTC, a region more than one plane
// deep is refused by the pitch check.
void MTLTexture::replaceRegion(MTLRegion region, NSUInteger level, const void* bytes, NSUInteger bytesPerRow) {
  replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
}

// The mirror of replaceRegion, with the same order of checks; on failure the destination is left
// as it was, so callers cannot rely on it having been filled.
void MTLTexture::getBytes(void* bytes, NSUInteger bytesPerRow, NSUInteger bytesPerImage, MTLRegion region,
                          NSUInteger level, NSUInteger slice) const {
  if (!bytes) {
    MTLHostReportValidation(MTLHostValidation::Argument, "getBytes: null destination");
    return;
  }
  if (storageMode() == MTLStorageModePrivate || storageMode() == MTLStorageModeMemoryless || !_bytes) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "getBytes on a texture without CPU access (%s)",
                            _label.c_str());
    return;
  }
  if (_framebufferOnly) {
    MTLHostReportValidation(MTLHostValidation::Usage, "getBytes on a framebuffer-only texture");
    return;
  }
  if (_samples > 1) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "getBytes on a multisample texture");
    return;
  }
  if (!checkRegion("getBytes", region, level, slice)) return;
  const MTLHostSubresource& s = _subs[slice * _levels + level];
  if (MTLHostPixelFormatHas(_format, MTLHostFormatPVRTC)) {
    for (NSUInteger z = 0; z < region.size.depth; ++z)
      std::memcpy(static_cast<uint8_t*>(bytes) + z * s.bytesPerImage,
                  _bytes->data.get() + s.offset + (region.origin.z + z) * s.bytesPerImage, s.bytesPerImage);
    return;
  }
  NSUInteger rowBytes = MTLHostBytesPerRow(_format, region.size.width);
  NSUInteger imageBytes = bytesPerRow * MTLHostRowsOfBlocks(_format, region.size.height);
  if (bytesPerRow < rowBytes || (region.size.depth > 1 && bytesPerImage < imageBytes)) {
    MTLHostReportValidation(MTLHostValidation::Argument, "getBytes: %lu bytes per row / %lu per image too small",
                            bytesPerRow, bytesPerImage);
    return;
  }
  // The pitches describe the destination here, and bytes between the end of a row and the next
  // pitch step are not written.
  copyRegion(s, _bytes->data.get(), _format, 1, region, static_cast<uint8_t*>(bytes), bytesPerRow, bytesPerImage,
             false);
}

void MTLTexture::getBytes(void* bytes, NSUInteger bytesPerRow, MTLRegion region, NSUInteger level) const {
  getBytes(bytes, bytesPerRow, 0, region, level, 0);
}

// Keeps the type and spans every level and slice, so the view differs from this texture in format
// alone.
MTLTexture* MTLTexture::newTextureViewWithPixelFormat(MTLPixelFormat format) {
  NSUInteger type = _type;
  return newTextureViewWithPixelFormat(format, static_cast<MTLTextureType>(type), NSMakeRange(0, _levels),
                                       NSMakeRange(0, _sliceCount));
}

// Returns a new view, or null after reporting why the request was refused.
MTLTexture* MTLTexture::newTextureViewWithPixelFormat(MTLPixelFormat format, MTLTextureType type, NSRange levels,
                                                      NSRange slices) {
  const MTLHostPixelFormatInfo* vi = MTLHostPixelFormatGetInfo(format);
  const MTLHostPixelFormatInfo* si = MTLHostPixelFormatGetInfo(_format);
  // The view reuses this texture's offsets and strides unchanged, so both formats must have blocks
  // of the same dimensions and byte size.
  if (!vi || !si || vi->bytesPerBlock != si->bytesPerBlock || vi->blockWidth != si->blockWidth ||
      vi->blockHeight != si->blockHeight) {
    MTLHostReportValidation(MTLHostValidation::PixelFormat, "texture view: %s cannot view %s",
                            MTLHostPixelFormatName(format), MTLHostPixelFormatName(_format));
    return nullptr;
  }
  // These two pairs read the stencil part of a combined format and need no PixelFormatView usage,
  // but they must still pass the block comparison above.
  bool stencilView = (format == MTLPixelFormatX32_Stencil8 && _format == MTLPixelFormatDepth32Float_Stencil8) ||
                     (format == MTLPixelFormatX24_Stencil8 && _format == MTLPixelFormatDepth24Unorm_Stencil8);
  if (format != _format && !stencilView && !(_usage & MTLTextureUsagePixelFormatView)) {
    // sRGB and linear twins may always view each other.
    bool srgbTwin = (vi->flags & MTLHostFormatSRGB) != (si->flags & MTLHostFormatSRGB) &&
                    (vi->flags & MTLHostFormatColor) && (si->flags & MTLHostFormatColor) &&
                    (vi->flags & MTLHostFormatInteger) == (si->flags & MTLHostFormatInteger);
    if (!srgbTwin) {
      MTLHostReportValidation(MTLHostValidation::Usage, "texture view with another format needs PixelFormatView usage");
      return nullptr;
    }
  }
  // Ranges are relative to this texture, even when it is itself a view. Of 5 levels, 3+2 fits
  // exactly and 3+3 does not.
  if (levels.length == 0 || slices.length == 0 || levels.location + levels.length > _levels ||
      slices.location + slices.length > _sliceCount) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "texture view: levels %lu+%lu slices %lu+%lu out of range",
                            levels.location, levels.length, slices.location, slices.length);
    return nullptr;
  }
  // Empty ranges are already refused, so a cube array that passes has at least one whole cube.
  if ((type == MTLTextureTypeCube && slices.length != 6) ||
      (type == MTLTextureTypeCubeArray && slices.length % 6 != 0)) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "texture view: cube views need six slices per cube");
    return nullptr;
  }
  return new MTLTexture(this, format, type, levels, slices);
}
