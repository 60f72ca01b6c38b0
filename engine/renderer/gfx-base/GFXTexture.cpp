/*
 * Sets up three forms of texture: one of its own, a view of another, and a swapchain image. Each
 * initialize() fills in the description, size and hash before doInit(), so the back end sees
 * finished values. A resize is put to the back end first and recorded only if that succeeds; the
 * hash is then updated, and framebuffer hashes that mix it in change with it.
 */
#include "renderer/gfx-base/GFXTexture.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-base/GFXSwapchain.h"

namespace qn {
namespace gfx {

namespace {
uint32_t levelsFor(uint32_t extent) {
  // Length of a full mip chain: 256 gives 9, 300 also gives 9, and 1 gives 1. An extent of 0 is
  // taken as 1, since log2(0) is not finite.
  return static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(std::max(extent, 1U))))) + 1;
}
}  // namespace

Texture::Texture() : GFXObject(ObjectType::TEXTURE) {}
Texture::~Texture() = default;

void Texture::initialize(const TextureInfo& info) {
  _info = info;
  if (_info.externalRes && !isNativeHandleIssued(_info.externalRes)) {
    QN_LOG_ERROR("Texture external resource %p was not issued by native code; ignored", _info.externalRes);
    // Cleared before the hash is computed and before doInit(_info), so the refused pointer enters
    // neither.
    _info.externalRes = nullptr;
  }
  _size = formatSize(_info.format, _info.width, _info.height, _info.depth);
  _hash = hashOf(_info);
  _viewInfo.texture = this;
  _viewInfo.type = _info.type;
  _viewInfo.format = _info.format;
  _viewInfo.baseLevel = 0;
  _viewInfo.levelCount = _info.levelCount;
  _viewInfo.baseLayer = 0;
  _viewInfo.layerCount = _info.layerCount;
  doInit(_info);
}

void Texture::initialize(const TextureViewInfo& info) {
  // A view takes over its source's description, while its hash comes from the view description.
  if (info.texture) _info = info.texture->getInfo();
  _viewInfo = info;
  _isTextureView = true;
  _size = formatSize(_info.format, _info.width, _info.height, _info.depth);
  _hash = hashOf(_viewInfo);
  doInit(info);
}

void Texture::fillSwapchainTextureInfo(const SwapchainTextureInfo& sw) {
  _info.type = TextureType::TEX2D;
  _info.usage = getFormatInfo(sw.format).hasDepth
                    ? TextureUsageBit::SAMPLED | TextureUsageBit::DEPTH_STENCIL_ATTACHMENT
                    : TextureUsageBit::SAMPLED | TextureUsageBit::COLOR_ATTACHMENT;
  _info.format = sw.format;
  _info.width = sw.width;
  _info.height = sw.height;
  _info.flags = TextureFlagBit::NONE;
  _info.layerCount = 1;
  _info.levelCount = 1;
  _info.samples = SampleCount::X1;
  _info.depth = 1;
  _swapchain = sw.swapchain;
  _size = formatSize(_info.format, _info.width, _info.height, 1);
  updateHash();
  _viewInfo.texture = this;
  _viewInfo.type = _info.type;
  _viewInfo.format = _info.format;
  _viewInfo.baseLevel = 0;
  _viewInfo.levelCount = 1;
  _viewInfo.baseLayer = 0;
  _viewInfo.layerCount = 1;
  _viewInfo.basePlane = 0;
  _viewInfo.planeCount = _info.format == Format::DEPTH_STENCIL ? 2 : 1;
}

void Texture::initialize(const SwapchainTextureInfo& info) {
  fillSwapchainTextureInfo(info);
  doInit(info);
}

void Texture::updateHash() {
  _hash = _isTextureView ? hashOf(_viewInfo) : hashOf(_info);
  if (_swapchain) {
    // A new generation gives a new hash even if size and format stay the same.
    hashCombine(_hash, _swapchain->getObjectID());
    hashCombine(_hash, _swapchain->getGeneration());
  }
}

// A full mip chain stays full: 256x256 with 9 levels resized to 64x64 gets 7. A partial chain is
// kept but cut to the new maximum: 4 levels stay 4 at 64x64 and become 3 at 4x4.
void Texture::resize(uint32_t width, uint32_t height) {
  if (width == _info.width && height == _info.height) return;
  const uint32_t oldLevelCount = _info.levelCount;
  uint32_t fullChain = levelsFor(std::max(_info.width, _info.height));
  uint32_t newChain = levelsFor(std::max(width, height));
  if (_info.levelCount == fullChain) {
    _info.levelCount = newChain;
  } else if (_info.levelCount > 1) {
    _info.levelCount = std::min(newChain, _info.levelCount);
  }
  uint32_t size = formatSize(_info.format, width, height, _info.depth);
  if (!doResize(width, height, size)) {
    // The new level count is set before doResize(), where the back end can read it. On failure it
    // is put back; width, height, size and hash have not been touched yet.
    _info.levelCount = oldLevelCount;
    return;
  }
  _info.width = width;
  _info.height = height;
  _size = size;
  updateHash();
}

void Texture::destroy() {
  doDestroy();
  _info = TextureInfo();
  _viewInfo = TextureViewInfo();
  _isTextureView = false;
  _size = 0;
  _hash = 0;
}

}  // namespace gfx
}  // namespace qn
