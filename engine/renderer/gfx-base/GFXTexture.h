#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class Texture : public GFXObject, public RefCounted {
 public:
  Texture();
  ~Texture() override;

  static uint32_t computeHash(const TextureInfo& info) { return hashOf(info); }
  static uint32_t computeHash(const TextureViewInfo& info) { return hashOf(info); }

  void initialize(const TextureInfo& info);
  void initialize(const TextureViewInfo& info);
  void initialize(const SwapchainTextureInfo& info);  // swapchain images only
  void resize(uint32_t width, uint32_t height);
  void destroy();

  virtual uint64_t getRaw() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }
  virtual uint32_t getGLTextureHandle() const { return 0; }

  const TextureInfo& getInfo() const { return _info; }
  const TextureViewInfo& getViewInfo() const { return _viewInfo; }
  bool isTextureView() const { return _isTextureView; }
  uint32_t getWidth() const { return _info.width; }
  uint32_t getHeight() const { return _info.height; }
  Format getFormat() const { return _info.format; }
  uint32_t getSize() const { return _size; }
  uint32_t getHash() const { return _hash; }
  Swapchain* getSwapchain() const { return _swapchain; }

 protected:
  friend class Swapchain;
  friend class SwapchainAgent;

  virtual void doInit(const TextureInfo& info) = 0;
  virtual void doInit(const TextureViewInfo& info) = 0;
  virtual void doDestroy() = 0;
  // False when the back end kept the old size (a view, or a failed allocation): the description stays.
  virtual bool doResize(uint32_t width, uint32_t height, uint32_t size) = 0;
  virtual void doInit(const SwapchainTextureInfo& info) = 0;

  // Fills the description of a swapchain image (used by swapchains and their agents).
  void fillSwapchainTextureInfo(const SwapchainTextureInfo& info);
  void updateHash();

  TextureInfo _info;
  TextureViewInfo _viewInfo;
  Swapchain* _swapchain{nullptr};
  bool _isTextureView{false};
  uint32_t _size{0};
  uint32_t _hash{0};
};

}  // namespace gfx
}  // namespace qn
