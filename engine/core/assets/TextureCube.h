#pragma once
// qn::TextureCube: six square faces per mip level in one cube gfx texture of six layers. Faces come either
// as six-face records (one per level, or one whose images carry whole mip chains) or, for baked
// environment maps, as one atlas image per face holding every level below level 0 (offline mipmaps).
//
// `TextureCube` (face records, mipmap atlas cut).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/assets/ImageAsset.h"
#include "core/assets/SimpleTexture.h"

namespace qn {

class Texture2D;

struct ITextureCubeMipmap {
  IntrusivePtr<ImageAsset> front;
  IntrusivePtr<ImageAsset> back;
  IntrusivePtr<ImageAsset> left;
  IntrusivePtr<ImageAsset> right;
  IntrusivePtr<ImageAsset> top;
  IntrusivePtr<ImageAsset> bottom;
};

struct MipmapAtlasLayoutInfo {
  uint32_t left{0};
  uint32_t top{0};
  uint32_t width{0};
  uint32_t height{0};
  uint32_t level{0};
};

struct TextureCubeMipmapAtlasInfo {
  ITextureCubeMipmap atlas;
  std::vector<MipmapAtlasLayoutInfo> layout;
};

struct ITextureCubeSerializeMipmapData {
  std::string front;
  std::string back;
  std::string left;
  std::string right;
  std::string top;
  std::string bottom;
};

struct TextureCubeSerializeData {
  std::string base;
  bool rgbe{false};
  uint32_t mipmapMode{0};
  std::vector<ITextureCubeSerializeMipmapData> mipmaps;
  TextureCubeMipmapAtlasInfo mipmapAtlas;
};

class TextureCube final : public SimpleTexture {
 public:
  enum class FaceIndex : uint32_t { RIGHT = 0, LEFT = 1, TOP = 2, BOTTOM = 3, FRONT = 4, BACK = 5 };
  static constexpr uint32_t MIPMAP_MODE_BAKED_CONVOLUTION_MAP = 2;

  TextureCube() = default;
  ~TextureCube() override = default;

  static IntrusivePtr<TextureCube> fromTexture2DArray(const std::vector<Texture2D*>& textures);

  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  void onLoaded() override { initialize(); }
  using Asset::initDefault;
  void initDefault(const boost::optional<std::string>& uuid) override;
  bool validate() const override;
  boost::any serialize(const boost::any& ctx) override;
  void deserialize(const boost::any& serializedData, const boost::any& handle) override;
  void updateMipmaps(uint32_t firstLevel, uint32_t count) override;
  bool isUsingOfflineMipmaps() const override { return _mipmapMode == MIPMAP_MODE_BAKED_CONVOLUTION_MAP; }
  gfx::TextureInfo getGfxTextureCreateInfo(gfx::TextureUsage usage, gfx::Format format, uint32_t levelCount,
                                           gfx::TextureFlags flags) override;
  gfx::TextureViewInfo getGfxTextureViewCreateInfo(gfx::Texture* texture, gfx::Format format, uint32_t baseLevel,
                                                   uint32_t levelCount) override;

  // Records missing a face leave the texture empty (warning).
  void setMipmaps(const std::vector<ITextureCubeMipmap>& records);
  void setMipmapsForJS(const std::vector<ITextureCubeMipmap>& records);
  const std::vector<ITextureCubeMipmap>& getMipmaps() const { return _mipmaps; }
  const std::vector<ITextureCubeMipmap>& getGeneratedMipmaps() const { return _generatedMipmaps; }
  // An atlas missing a face, in a compressed format, or whose levels lie outside its images leaves the
  // texture empty (warning).
  void setMipmapAtlas(const TextureCubeMipmapAtlasInfo& info);
  void setMipmapAtlasForJS(const TextureCubeMipmapAtlasInfo& info) { _mipmapAtlas = info; }
  const TextureCubeMipmapAtlasInfo& getMipmapAtlas() const { return _mipmapAtlas; }
  void setImage(const ITextureCubeMipmap* record);
  const ITextureCubeMipmap* getImage() const { return _mipmaps.empty() ? nullptr : &_mipmaps[0]; }
  void reset(const ITexture2DCreateInfo& info);
  void initialize();
  void releaseTexture() { _destroy(); }

  // Front, back, left, right, top, bottom, each with its layer.
  static void forEachFaceImage(const ITextureCubeMipmap& record, const std::function<void(ImageAsset*, uint32_t)>& fn);
  static bool hasAllFaces(const ITextureCubeMipmap& record);

  uint32_t _mipmapMode{0};
  bool isRGBE{false};

 private:
  void setMipmapParams(const std::vector<ITextureCubeMipmap>& levels);
  void clearToEmpty();
  // Announces that the mipmap records are about to be replaced (references into them must let go).
  void releaseMipmapStorage();

  std::vector<ITextureCubeMipmap> _mipmaps;
  std::vector<ITextureCubeMipmap> _generatedMipmaps;
  TextureCubeMipmapAtlasInfo _mipmapAtlas;
};

}  // namespace qn
