/*
 * Keeps one render window, owned by the root, in step with this texture's name and size. First
 * creation, default setup and loading all end in initWindow, which sets an existing window up
 * again in place or has the root make one. Sampling and read-back both go through getGFXTexture,
 * so they give nothing until a window with a framebuffer exists. Name and size live in members and
 * have to be set before initWindow runs, because the window is described from them.
 */
#include "core/assets/RenderTexture.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "core/RootServices.h"
#include "core/platform/Debug.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "scene/RenderWindow.h"

namespace qn {

namespace {
// Brings 0 to 1 and 5000 to 2048. resize applies it; initialize keeps the sizes it is given, and
// validate tells whether they lie in the same range.
uint32_t clampSide(uint32_t v) { return v == 0 ? 1 : std::min<uint32_t>(v, 2048); }
}  // namespace

gfx::RenderPassInfo RenderTexture::defaultPassInfo() const {
  gfx::RenderPassInfo info;
  gfx::ColorAttachment color;
  color.format = gfx::Format::RGBA8;
  color.loadOp = gfx::LoadOp::CLEAR;
  color.storeOp = gfx::StoreOp::STORE;
  RootServices* root = RootServices::current();
  gfx::Device* device = root ? root->getDevice() : nullptr;
  // The barrier object comes from the device, so without a root or device the pass description is
  // still returned, with no barrier set.
  if (device != nullptr) {
    gfx::GeneralBarrierInfo barrier;
    // Both sides name a fragment shader read: the attachment is expected to be sampled before the
    // pass and again after it.
    barrier.prevAccesses = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    barrier.nextAccesses = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
    color.barrier = device->getGeneralBarrier(barrier);
  }
  info.colorAttachments.push_back(color);
  info.depthStencilAttachment.format = gfx::Format::DEPTH_STENCIL;
  return info;
}

void RenderTexture::initialize(const IRenderTextureCreateInfo& info) {
  // A missing name becomes the empty string, so a reset without one drops the earlier name.
  _name = info.name.value_or(std::string());
  _width = info.width;
  _height = info.height;
  initWindow(info);
}

// Rebuilds at the current size with the default pass and zero external handles; values from an
// earlier create info are not remembered.
void RenderTexture::initWindow() {
  IRenderTextureCreateInfo info;
  info.width = _width;
  info.height = _height;
  initWindow(info);
}

void RenderTexture::initWindow(const IRenderTextureCreateInfo& info) {
  RootServices* root = RootServices::current();
  if (root == nullptr) {
    QN_LOG_ERROR("RenderTexture \"%s\": no root to make its window", _name.c_str());
    return;
  }
  scene::IRenderWindowInfo w;
  // Title and size come from the members, not from info, so a caller of this overload must have
  // stored them first.
  w.title = _name;
  w.width = _width;
  w.height = _height;
  w.renderPassInfo = info.passInfo ? *info.passInfo : defaultPassInfo();
  w.hasExternalResLow = true;
  w.externalResLow = info.externalResLow.value_or(0);
  w.hasExternalResHigh = true;
  w.externalResHigh = info.externalResHigh.value_or(0);
  w.hasExternalFlag = true;
  w.externalFlag = info.externalFlag.value_or(gfx::TextureFlagBit::NONE);
  // The same window object is torn down and initialised again, so a pointer obtained from
  // getWindow stays valid across a reset.
  if (_window != nullptr) {
    _window->destroy();
    _window->initialize(root->getDevice(), w);
  } else {
    _window = root->createWindow(w);
  }
}

void RenderTexture::resize(uint32_t width, uint32_t height) {
  _width = clampSide(width);
  _height = clampSide(height);
  // With no window yet the new size is just stored, and the next initWindow call uses it.
  if (_window != nullptr) _window->resize(_width, _height);
}

bool RenderTexture::_destroy() {
  if (_window != nullptr) {
    // The window belongs to the root, so it is handed back there rather than deleted; the pointer
    // is cleared even when the root is already gone.
    if (RootServices* root = RootServices::current()) root->destroyWindow(_window);
    _window = nullptr;
  }
  return TextureBase::_destroy();
}

void RenderTexture::initDefault(const boost::optional<std::string>& uuid) {
  Asset::initDefault(uuid);
  // The smallest size that validate accepts.
  _width = 1;
  _height = 1;
  initWindow();
}

bool RenderTexture::validate() const { return _width >= 1 && _width <= 2048 && _height >= 1 && _height <= 2048; }

gfx::Texture* RenderTexture::getGFXTexture() const {
  if (_window == nullptr || _window->getFramebuffer() == nullptr) return nullptr;
  const auto& colors = _window->getFramebuffer()->getColorTextures();
  return colors.empty() ? nullptr : colors[0];
}

std::vector<uint8_t> RenderTexture::readPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  gfx::Texture* texture = getGFXTexture();
  gfx::Device* device = gfx::Device::getInstance();
  if (texture == nullptr || device == nullptr) {
    debug::errorById(7606);
    return {};
  }
  const gfx::FormatInfo& fi = gfx::getFormatInfo(texture->getFormat());
  // The sums are made in 64 bits: x = 4294967295 with width 2 would wrap to 1 in 32 bits and pass
  // as inside.
  const bool inside = static_cast<uint64_t>(x) + width <= texture->getWidth() &&
                      static_cast<uint64_t>(y) + height <= texture->getHeight();
  if (!inside || fi.isCompressed || fi.size == 0) {
    debug::errorById(7606);
    return {};
  }
  const uint64_t size = static_cast<uint64_t>(width) * height * fi.size;
  // An empty region is not an error: it returns no bytes and reports nothing.
  if (size == 0) return {};
  std::vector<uint8_t> out(size);
  gfx::BufferTextureCopy region;
  region.texOffset.x = static_cast<int32_t>(x);
  region.texOffset.y = static_cast<int32_t>(y);
  region.texExtent.width = width;
  region.texExtent.height = height;
  region.texExtent.depth = 1;
  uint8_t* dst = out.data();
  device->copyTextureToBuffers(texture, &dst, &region, 1);
  return out;
}

}  // namespace qn
