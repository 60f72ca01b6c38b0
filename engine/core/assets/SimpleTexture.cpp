/*
 * Owns a device texture and the view sampled in its place, and copies image bytes into the
 * texture's levels. resetFrom stores size, format and level count, then rebuildGfxTexture drops
 * the old pair and makes a new one from them. Uploads must follow that rebuild, since they do
 * nothing without a texture or beyond its level count. Listeners hear of a replacement twice: with
 * null when the old texture goes and with the new texture once it is made.
 */
#include "core/assets/SimpleTexture.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "core/assets/ImageAsset.h"
#include "core/platform/Debug.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {

namespace {
// A power of two shares no bit with its predecessor: 64 & 63 is 0, 48 & 47 is 32. Zero would pass
// that test, so it is excluded first.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Takes the pointer by reference so that the owner's member becomes null and a second call does
// nothing.
void destroyTexture(IntrusivePtr<gfx::Texture>& t) {
  if (!t) return;
  t->destroy();
  t = nullptr;
}
}  // namespace

SimpleTexture::SimpleTexture() = default;

// A texture deleted without _destroy still gives its device objects back (released without destroy, the
// back end never frees them); no event is raised from a destructor.
SimpleTexture::~SimpleTexture() {
  // The view goes first because it was made over the texture.
  destroyTexture(_gfxTextureView);
  destroyTexture(_gfxTexture);
}

bool SimpleTexture::_destroy() {
  destroyTexture(_gfxTextureView);
  destroyGfxTexture();
  return TextureBase::_destroy();
}

uint32_t SimpleTexture::levelWidth(uint32_t level) const {
  // Shifting a 32-bit value by 32 or more is undefined, hence the early 1. A width of 300 gives 37
  // at level 3 and 1 at level 9, where the shift reaches 0.
  return level >= 32 ? 1 : std::max<uint32_t>(1, _textureWidth >> level);
}

uint32_t SimpleTexture::levelHeight(uint32_t level) const {
  return level >= 32 ? 1 : std::max<uint32_t>(1, _textureHeight >> level);
}

void SimpleTexture::createGfxTexture(gfx::Device* device) {
  if (_width == 0 || _height == 0) return;
  gfx::TextureFlags flags = gfx::TextureFlagBit::NONE;
  // With a mip filter and power-of-two sides, the level count set earlier is replaced by the full
  // chain: 256 x 64 gives log2(256) + 1 = 9 levels.
  if (_mipFilter != 0 && isPowerOfTwo(_width) && isPowerOfTwo(_height)) {
    _mipmapLevel = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(std::max(_width, _height))))) + 1;
    // The device is asked to generate levels only when they are not supplied offline and the
    // format is uncompressed.
    if (!isUsingOfflineMipmaps() && !isCompressed()) flags = gfx::TextureFlagBit::GEN_MIPMAP;
  }
  const gfx::Format format = getGFXFormat();
  gfx::TextureUsage usage = gfx::TextureUsageBit::TRANSFER_DST | gfx::TextureUsageBit::SAMPLED;
  // Usage as a colour attachment is requested only if the device reports the format as renderable.
  if (gfx::hasFlag(device->getFormatFeatures(format), gfx::FormatFeatureBit::RENDER_TARGET)) {
    usage = usage | gfx::TextureUsageBit::COLOR_ATTACHMENT;
  }
  const gfx::TextureInfo info = getGfxTextureCreateInfo(usage, format, _mipmapLevel, flags);
  IntrusivePtr<gfx::Texture> texture(device->createTexture(info));
  if (!texture) {
    QN_LOG_ERROR("Texture \"%s\": the device made no %ux%u texture", _id.c_str(), info.width, info.height);
    return;
  }
  // Recorded from the description actually used, since level extents and upload sizes are computed
  // from these and not from _width and _height.
  _textureWidth = info.width;
  _textureHeight = info.height;
  _gfxTexture = texture;
  // During a rebuild the view does not exist yet, so getGFXTexture still returns null here;
  // listeners get the texture as the argument.
  _textureEvents.emit<TextureUpdated>(this, _gfxTexture.get());
}

void SimpleTexture::destroyGfxTexture() {
  if (!_gfxTexture) return;
  destroyTexture(_gfxTexture);
  _textureEvents.emit<TextureUpdated>(this, static_cast<gfx::Texture*>(nullptr));
}

void SimpleTexture::viewRange(uint32_t* base, uint32_t* count) const {
  // A requested range above the texture's levels, or upside down, would make a wrapped level count.
  const uint32_t last = _mipmapLevel > 0 ? _mipmapLevel - 1 : 0;
  const uint32_t b = std::min(_baseLevel, last);
  // With 5 levels, a request of 2 to 1000 gives base 2 and count 3; 7 to 1000 gives base 4 and
  // count 1; 3 to 1 gives base 3 and count 1.
  const uint32_t top = std::max(b, std::min(_maxLevel, last));
  *base = b;
  *count = top - b + 1;
}

// Needs an existing _gfxTexture; both callers check for it first.
IntrusivePtr<gfx::Texture> SimpleTexture::createView(gfx::Device* device) {
  uint32_t base = 0;
  uint32_t count = 1;
  viewRange(&base, &count);
  return IntrusivePtr<gfx::Texture>(
      device->createTexture(getGfxTextureViewCreateInfo(_gfxTexture.get(), getGFXFormat(), base, count)));
}

void SimpleTexture::rebuildGfxTexture() {
  destroyTexture(_gfxTextureView);
  destroyGfxTexture();
  gfx::Device* device = gfx::Device::getInstance();
  if (_mipmapLevel == 0 || device == nullptr) return;
  createGfxTexture(device);
  if (_gfxTexture) _gfxTextureView = createView(device);
}

void SimpleTexture::setMipRange(uint32_t baseLevel, uint32_t maxLevel) {
  debug::assertById(baseLevel <= maxLevel, 3124);
  // The range is stored before the device check, so one set without a device still applies at the
  // next rebuild.
  _baseLevel = baseLevel;
  _maxLevel = maxLevel;
  gfx::Device* device = gfx::Device::getInstance();
  if (device == nullptr) return;
  IntrusivePtr<gfx::Texture> view;
  if (_gfxTexture) view = createView(device);
  destroyTexture(_gfxTextureView);
  _gfxTextureView = view;
}

void SimpleTexture::resetFrom(uint32_t width, uint32_t height, const boost::optional<uint32_t>& format,
                              uint32_t mipmapLevel, uint32_t baseLevel, uint32_t maxLevel) {
  // These members are the rebuild's input, so they all have to be set before rebuildGfxTexture.
  _width = width;
  _height = height;
  setGFXFormat(format);
  setMipmapLevel(mipmapLevel);
  setMipRange(baseLevel, maxLevel);
  rebuildGfxTexture();
}

void SimpleTexture::uploadData(const uint8_t* source, uint32_t level, uint32_t arrayIndex) {
  if (!_gfxTexture || level >= _mipmapLevel) return;
  gfx::Device* device = gfx::Device::getInstance();
  if (device == nullptr || source == nullptr) return;
  gfx::BufferTextureCopy region;
  region.texExtent.width = levelWidth(level);
  region.texExtent.height = levelHeight(level);
  region.texExtent.depth = 1;
  region.texSubres.mipLevel = level;
  region.texSubres.baseArrayLayer = arrayIndex;
  region.texSubres.layerCount = 1;
  device->copyBuffersToTexture(&source, _gfxTexture.get(), &region, 1);
}

bool SimpleTexture::uploadData(const uint8_t* source, uint64_t byteLength, uint32_t level, uint32_t arrayIndex) {
  if (!_gfxTexture || level >= _mipmapLevel) return false;
  // The size needed is that of the level, not of the whole texture: level 2 of a 64 x 64 texture
  // is 16 x 16, or 1024 bytes at 4 bytes per pixel. A result of 0 is refused too.
  const uint64_t need = ImageAsset::byteSizeOf(_format, levelWidth(level), levelHeight(level));
  if (source == nullptr || need == 0 || byteLength < need) {
    QN_LOGW("Texture \"%s\": level %u needs %llu bytes, %llu given; not uploaded", _id.c_str(), level,
            static_cast<unsigned long long>(need), static_cast<unsigned long long>(byteLength));
    return false;
  }
  uploadData(source, level, arrayIndex);
  return true;
}

void SimpleTexture::assignImage(ImageAsset* image, uint32_t level, uint32_t arrayIndex) {
  // An image without data changes nothing: the texture is not marked loaded and no event is
  // raised.
  if (image == nullptr || image->getData() == nullptr) return;
  if (_gfxTexture && level < _mipmapLevel && gfx::Device::getInstance() != nullptr) {
    uploadData(image->getData(), image->getDataLength(), level, arrayIndex);
  }
  // Reached even when the upload was skipped or refused, so the event does not prove that bytes
  // arrived on the device.
  _loaded = true;
  _textureEvents.emit<AfterAssignImage>(this, image);
}

}  // namespace qn
