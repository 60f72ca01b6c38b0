/*
 * Holds two image lists for one device texture: the sources as they were assigned, and the levels
 * extracted from them. Restoring takes two steps, as deserialize fills the source list with
 * placeholders and onLoaded later builds the texture from whatever the list then holds. Changing
 * the source list alone does not touch the device; setMipmaps or initialize must run for that.
 */
#pragma once
// qn::Texture2D: the 2D texture asset, built from one image carrying a whole mip chain or one image per
// level; it sizes the gfx texture from the first level and uploads every level.
#include <string>
#include <vector>

#include "core/assets/ImageAsset.h"
#include "core/assets/SimpleTexture.h"

namespace qn {

// Reaches deserialize wrapped in a boost::any. The base string goes on to TextureBase, and of the
// uuid list deserialize uses just the length.
struct ITexture2DSerializeData {
  std::string base;                  // the sampler string
  std::vector<std::string> mipmaps;  // one uuid per source image
};

class Texture2D final : public SimpleTexture {
 public:
  Texture2D() = default;
  ~Texture2D() override = default;

  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  std::string toString() const override;
  void onLoaded() override { setMipmaps(_mipmaps); }
  using Asset::initDefault;
  void initDefault(const boost::optional<std::string>& uuid) override;
  // Checks that there is a source slot, not that it holds an image or that a device texture
  // exists.
  bool validate() const override { return !_mipmaps.empty(); }
  boost::any serialize(const boost::any& ctx) override;
  void deserialize(const boost::any& serializedData, const boost::any& handle) override;
  void updateMipmaps(uint32_t firstLevel, uint32_t count) override;
  gfx::TextureInfo getGfxTextureCreateInfo(gfx::TextureUsage usage, gfx::Format format, uint32_t levelCount,
                                           gfx::TextureFlags flags) override;
  gfx::TextureViewInfo getGfxTextureViewCreateInfo(gfx::Texture* texture, gfx::Format format, uint32_t baseLevel,
                                                   uint32_t levelCount) override;

  void setMipmaps(const std::vector<IntrusivePtr<ImageAsset>>& images);
  // Replaces the sources without extracting or uploading, so the generated levels and the device
  // texture stay as they were until setMipmaps or initialize runs.
  void syncMipmapsForJS(const std::vector<IntrusivePtr<ImageAsset>>& images) { _mipmaps = images; }
  const std::vector<IntrusivePtr<ImageAsset>>& getMipmaps() const { return _mipmaps; }
  const std::vector<IntrusivePtr<ImageAsset>>& getGeneratedMipmaps() const { return _generatedMipmaps; }
  const std::vector<std::string>& getMipmapsUuids() const { return _mipmapsUuids; }
  void setImage(ImageAsset* image);
  // A borrowed pointer, null also when the first slot is null.
  ImageAsset* getImage() const { return _mipmaps.empty() ? nullptr : _mipmaps[0].get(); }
  void initialize() { setMipmaps(_mipmaps); }
  // Makes storage of the given size and leaves both image lists alone; no pixels are uploaded.
  void reset(const ITexture2DCreateInfo& info);
  void create(uint32_t width, uint32_t height, uint32_t format = 35, uint32_t mipmapLevel = 1, uint32_t baseLevel = 0,
              uint32_t maxLevel = 1000);
  std::string description() const;
  // Drops the image lists together with the device texture, so calling initialize afterwards has
  // no images to rebuild from.
  void releaseTexture() { _destroy(); }

 private:
  void setMipmapParams(const std::vector<IntrusivePtr<ImageAsset>>& levels);

  // Sources in the order assigned; entries may be null.
  std::vector<IntrusivePtr<ImageAsset>> _mipmaps;
  // One entry per level, where the index is the mip level it is uploaded to.
  std::vector<IntrusivePtr<ImageAsset>> _generatedMipmaps;
  std::vector<std::string> _mipmapsUuids;
};

}  // namespace qn
