/*
 * Turns source images into a list of mip levels and has the base class build and fill a device
 * texture from it. Setting one image, setting a list and finishing a load all pass through
 * setMipmaps, which extracts the levels, and setMipmapParams, which sizes the texture and uploads
 * them. Sources stay in _mipmaps and extracted levels in _generatedMipmaps, so updateMipmaps can
 * upload again without extracting. reset and create bypass both lists and just make an empty
 * texture.
 */
#include "core/assets/Texture2D.h"

#include <algorithm>

#include "base/Log.h"
#include "core/assets/TextureDescriptions.h"

namespace qn {

namespace {
// Returns a new object at each call, so placeholder slots never share an image. The format number
// is the one create uses by default.
IntrusivePtr<ImageAsset> blankImage() {
  IntrusivePtr<ImageAsset> image(new ImageAsset());
  image->setFormat(35);
  return image;
}
}  // namespace

bool Texture2D::_destroy() {
  _mipmaps.clear();
  _generatedMipmaps.clear();
  return SimpleTexture::_destroy();
}

std::string Texture2D::toString() const {
  return _mipmaps.empty() || !_mipmaps[0] ? std::string() : _mipmaps[0]->getUrl();
}

void Texture2D::initDefault(const boost::optional<std::string>& uuid) {
  Asset::initDefault(uuid);
  IntrusivePtr<ImageAsset> image = blankImage();
  // The qualified call runs Asset's own version and bypasses any override in ImageAsset.
  image->Asset::initDefault();
  setImage(image.get());
}

// The result holds a null pointer value; it is not an empty any.
boost::any Texture2D::serialize(const boost::any& /*ctx*/) { return boost::any(nullptr); }

void Texture2D::deserialize(const boost::any& serializedData, const boost::any& handle) {
  // The pointer form of any_cast yields null on a type mismatch instead of throwing, so wrong data
  // is logged and leaves the texture unchanged.
  const auto* data = boost::any_cast<ITexture2DSerializeData>(&serializedData);
  if (data == nullptr) {
    QN_LOGW("serializedData is not ITexture2DSerializeData");
    return;
  }
  TextureBase::deserialize(boost::any(data->base), handle);
  // Creates one placeholder per recorded source image. No device texture is made here; onLoaded
  // builds it from this list.
  _mipmaps.resize(data->mipmaps.size());
  for (auto& m : _mipmaps) m = blankImage();
}

// A null image gives an empty list, which removes the current device texture.
void Texture2D::setImage(ImageAsset* image) {
  std::vector<IntrusivePtr<ImageAsset>> list;
  if (image != nullptr) list.emplace_back(image);
  setMipmaps(list);
}

void Texture2D::setMipmaps(const std::vector<IntrusivePtr<ImageAsset>>& images) {
  // onLoaded and initialize pass _mipmaps itself; assigning a vector to itself leaves it intact.
  _mipmaps = images;
  // A list from script may hold null entries: they give no level.
  std::vector<ImageAsset*> present;
  // Nulls are squeezed out, so later images move down: A, null, B gives A as level 0 and B as
  // level 1.
  for (const auto& image : _mipmaps) {
    if (image) present.push_back(image.get());
  }
  std::vector<IntrusivePtr<ImageAsset>> levels;
  // A lone image may carry a whole chain, so all its levels are taken; with several images, each
  // contributes its first level.
  if (present.size() == 1) {
    levels = present[0]->extractMipmaps();
  } else {
    for (ImageAsset* image : present) levels.push_back(image->extractMipmap0());
  }
  setMipmapParams(levels);
}

void Texture2D::setMipmapParams(const std::vector<IntrusivePtr<ImageAsset>>& levels) {
  _generatedMipmaps = levels;
  setMipmapLevel(static_cast<uint32_t>(levels.size()));
  if (levels.empty()) {
    // A zero size makes the rebuild destroy the old texture and stop before creating another. The
    // requested level count of 0 is stored as 1.
    resetFrom(0, 0, boost::none, 0, _baseLevel, _maxLevel);
    return;
  }
  const ImageAsset* first = levels[0].get();
  // The current mip range is passed back in, so a range chosen earlier survives a change of
  // images; reset replaces it.
  resetFrom(first->getWidth(), first->getHeight(), first->getFormat(), static_cast<uint32_t>(levels.size()),
            _baseLevel, _maxLevel);
  // Uploading has to wait for resetFrom, which creates the texture the levels are copied into.
  for (size_t i = 0; i < levels.size(); ++i) assignImage(levels[i].get(), static_cast<uint32_t>(i), 0);
}

void Texture2D::reset(const ITexture2DCreateInfo& info) {
  resetFrom(info.width, info.height, info.format, info.mipmapLevel.value_or(1), info.baseLevel.value_or(0),
            info.maxLevel.value_or(1000));
}

void Texture2D::create(uint32_t width, uint32_t height, uint32_t format, uint32_t mipmapLevel, uint32_t baseLevel,
                       uint32_t maxLevel) {
  resetFrom(width, height, format, mipmapLevel, baseLevel, maxLevel);
}

void Texture2D::updateMipmaps(uint32_t firstLevel, uint32_t count) {
  const auto size = static_cast<uint32_t>(_generatedMipmaps.size());
  if (firstLevel >= size) return;
  // A count of 0 means every level from firstLevel on: with 5 levels and firstLevel 2, min(5, 3)
  // uploads levels 2, 3 and 4. Larger counts are cut the same way.
  const uint32_t n = std::min(count == 0 ? size : count, size - firstLevel);
  for (uint32_t j = 0; j < n; ++j) assignImage(_generatedMipmaps[firstLevel + j].get(), firstLevel + j, 0);
}

gfx::TextureInfo Texture2D::getGfxTextureCreateInfo(gfx::TextureUsage usage, gfx::Format format, uint32_t levelCount,
                                                    gfx::TextureFlags flags) {
  return texture_descriptions::textureInfo(gfx::TextureType::TEX2D, 1, _width, _height, usage, format, levelCount,
                                           flags);
}

gfx::TextureViewInfo Texture2D::getGfxTextureViewCreateInfo(gfx::Texture* texture, gfx::Format format,
                                                            uint32_t baseLevel, uint32_t levelCount) {
  return texture_descriptions::viewInfo(gfx::TextureType::TEX2D, 1, texture, format, baseLevel, levelCount);
}

std::string Texture2D::description() const {
  // An empty list or a null first slot gives an empty name.
  const std::string url = _mipmaps.empty() || !_mipmaps[0] ? std::string() : _mipmaps[0]->getUrl();
  return "<qn.Texture2D | Name = " + url + " | Dimension" + std::to_string(_width) + " x " + std::to_string(_height) +
         ">";
}

}  // namespace qn
