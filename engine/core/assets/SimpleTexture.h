#pragma once
// qn::SimpleTexture: one gfx texture with a fixed number of mip levels and a view over a level range of it
// (what getGFXTexture returns for sampling). It decides the level count and whether the device generates
// the mip chain, uploads level by level and layer by layer, and raises TextureUpdated when the gfx texture
// is replaced and AfterAssignImage when an image was uploaded. The 2D and cube textures describe the gfx
// texture and its view.
#include <cstdint>
#include <type_traits>

#include "core/assets/TextureBase.h"

namespace qn {

class ImageAsset;

struct ITexture2DCreateInfo {
  uint32_t width{0};
  uint32_t height{0};
  boost::optional<uint32_t> format;
  boost::optional<uint32_t> mipmapLevel;
  boost::optional<uint32_t> baseLevel;
  boost::optional<uint32_t> maxLevel;
};

class SimpleTexture : public TextureBase {
 public:
  QN_TARGET_EVENT(TextureUpdated, SimpleTexture, 0, gfx::Texture*);
  QN_TARGET_EVENT(AfterAssignImage, SimpleTexture, 1, ImageAsset*);

  SimpleTexture();
  ~SimpleTexture() override;

  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  gfx::Texture* getGFXTexture() const override { return _gfxTextureView.get(); }
  virtual void updateMipmaps(uint32_t /*firstLevel*/, uint32_t /*count*/) {}
  virtual bool isUsingOfflineMipmaps() const { return false; }
  virtual gfx::TextureInfo getGfxTextureCreateInfo(gfx::TextureUsage usage, gfx::Format format, uint32_t levelCount,
                                                   gfx::TextureFlags flags) = 0;
  virtual gfx::TextureViewInfo getGfxTextureViewCreateInfo(gfx::Texture* texture, gfx::Format format,
                                                           uint32_t baseLevel, uint32_t levelCount) = 0;

  // Copies one level of one layer. The source must hold the level's bytes in the texture's format; the
  // sized form checks that it does and refuses (warning) otherwise.
  void uploadData(const uint8_t* source, uint32_t level = 0, uint32_t arrayIndex = 0);
  bool uploadData(const uint8_t* source, uint64_t byteLength, uint32_t level, uint32_t arrayIndex);
  void assignImage(ImageAsset* image, uint32_t level, uint32_t arrayIndex = 0);
  void updateImage() { updateMipmaps(0, 0); }
  void checkTextureLoaded() { _loaded = true; }
  void setMipmapLevel(uint32_t value) { _mipmapLevel = value < 1 ? 1 : value; }
  uint32_t getMipmapLevel() const { return _mipmapLevel; }
  void setMipRange(uint32_t baseLevel, uint32_t maxLevel);
  uint32_t getBaseLevel() const { return _baseLevel; }
  uint32_t getMaxLevel() const { return _maxLevel; }
  gfx::Texture* getGFXTextureStorage() const { return _gfxTexture.get(); }
  // Extent of a level of the gfx texture: halved per level, never below 1.
  uint32_t levelWidth(uint32_t level) const;
  uint32_t levelHeight(uint32_t level) const;

  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false) {
    if constexpr (std::is_same<typename E::EmitterType, SimpleTexture>::value) {
      return _textureEvents.on<E>(std::forward<F>(fn), once);
    } else {
      return TextureBase::on<E>(std::forward<F>(fn), once);
    }
  }

 protected:
  void createGfxTexture(gfx::Device* device);
  void destroyGfxTexture();
  void rebuildGfxTexture();
  // Levels the view covers: the requested range clamped to the texture's levels.
  void viewRange(uint32_t* base, uint32_t* count) const;
  IntrusivePtr<gfx::Texture> createView(gfx::Device* device);
  void resetFrom(uint32_t width, uint32_t height, const boost::optional<uint32_t>& format, uint32_t mipmapLevel,
                 uint32_t baseLevel, uint32_t maxLevel);

  event::TargetEventListenerList _textureEvents{2};
  IntrusivePtr<gfx::Texture> _gfxTexture;
  IntrusivePtr<gfx::Texture> _gfxTextureView;
  uint32_t _mipmapLevel{1};
  uint32_t _textureWidth{0};
  uint32_t _textureHeight{0};
  uint32_t _baseLevel{0};
  uint32_t _maxLevel{1000};
};

}  // namespace qn
