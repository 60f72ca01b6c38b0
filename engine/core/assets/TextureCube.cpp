/*
 * Turns six-face records, or one atlas image per face, into the levels and layers of a cube
 * texture. Both routes call resetFrom with size, format and level count, then assignImage for each
 * level and face; input with a missing face ends in clearToEmpty instead. _mipmaps keeps the
 * records as given, while _generatedMipmaps holds the per-level records that updateMipmaps assigns
 * again. deserialize only prepares blank records: the texture is built when onLoaded calls
 * initialize, which picks the route by _mipmapMode.
 */
#include "core/assets/TextureCube.h"

#include "base/StorageNotice.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "core/assets/TextureDescriptions.h"
#include "core/assets/Texture2D.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

namespace {
IntrusivePtr<ImageAsset> blankFaceImage() {
  IntrusivePtr<ImageAsset> image(new ImageAsset());
  image->setFormat(35);
  return image;
}

// Applies fn face by face in the member order of ITextureCubeMipmap, which the braces rely on. fn
// also receives null faces, so callers check hasAllFaces first.
ITextureCubeMipmap recordFrom(const std::function<IntrusivePtr<ImageAsset>(ImageAsset*)>& fn,
                              const ITextureCubeMipmap& r) {
  return {fn(r.front.get()), fn(r.back.get()), fn(r.left.get()), fn(r.right.get()), fn(r.top.get()), fn(r.bottom.get())};
}
}  // namespace

// The numbers are FaceIndex values, so layers are visited as 4, 5, 1, 0, 2, 3. A missing face
// reaches fn as null.
void TextureCube::forEachFaceImage(const ITextureCubeMipmap& r, const std::function<void(ImageAsset*, uint32_t)>& fn) {
  fn(r.front.get(), 4);
  fn(r.back.get(), 5);
  fn(r.left.get(), 1);
  fn(r.right.get(), 0);
  fn(r.top.get(), 2);
  fn(r.bottom.get(), 3);
}

bool TextureCube::hasAllFaces(const ITextureCubeMipmap& r) {
  return r.front && r.back && r.left && r.right && r.top && r.bottom;
}

IntrusivePtr<TextureCube> TextureCube::fromTexture2DArray(const std::vector<Texture2D*>& textures) {
  std::vector<ITextureCubeMipmap> records;
  // Leftover textures are dropped: 13 textures make two levels and the last one is ignored.
  const size_t groups = textures.size() / 6;
  // A null texture becomes a null face, which makes setMipmaps refuse the whole list.
  auto imageOf = [](Texture2D* t) { return IntrusivePtr<ImageAsset>(t ? t->getImage() : nullptr); };
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = g * 6;
    // Each group of six arrives in layer order (right, left, top, bottom, front, back) and is
    // rearranged here into the record's member order.
    records.push_back({imageOf(textures[i + 4]), imageOf(textures[i + 5]), imageOf(textures[i + 1]),
                       imageOf(textures[i + 0]), imageOf(textures[i + 2]), imageOf(textures[i + 3])});
  }
  IntrusivePtr<TextureCube> cube(new TextureCube());
  cube->setMipmaps(records);
  return cube;
}

// Empties the generated levels and asks for a 0 x 0 texture; _mipmaps still holds the refused
// records.
void TextureCube::clearToEmpty() { setMipmapParams({}); }

// Must run before _mipmaps changes, because it reports the vector's current address and byte
// length.
void TextureCube::releaseMipmapStorage() {
  noteStorageReleased(_mipmaps.data(), _mipmaps.size() * sizeof(ITextureCubeMipmap));
}

void TextureCube::setMipmapsForJS(const std::vector<ITextureCubeMipmap>& records) {
  // getMipmaps returns a reference to _mipmaps; handing that back must not announce a release of
  // records that stay in place.
  if (&records == &_mipmaps) return;
  releaseMipmapStorage();
  _mipmaps = records;
}

void TextureCube::setMipmaps(const std::vector<ITextureCubeMipmap>& records) {
  // initialize passes _mipmaps itself, which needs neither the announcement nor the copy.
  if (&records != &_mipmaps) {
    releaseMipmapStorage();
    _mipmaps = records;
  }
  for (const auto& r : records) {
    if (!hasAllFaces(r)) {
      QN_LOGW("TextureCube \"%s\": a mipmap record misses a face; the texture stays empty", _uuid.c_str());
      clearToEmpty();
      return;
    }
  }
  std::vector<ITextureCubeMipmap> levels;
  // A single record may carry whole mip chains, so each face image is split into its levels. Level
  // i takes element i of all six chains, hence they must be equally long: five faces with 4 levels
  // and one with 3 leave the texture empty.
  if (records.size() == 1) {
    const ITextureCubeMipmap& r = records[0];
    auto f = r.front->extractMipmaps();
    auto b = r.back->extractMipmaps();
    auto l = r.left->extractMipmaps();
    auto ri = r.right->extractMipmaps();
    auto t = r.top->extractMipmaps();
    auto bo = r.bottom->extractMipmaps();
    const size_t n = f.size();
    if (b.size() != n || l.size() != n || ri.size() != n || t.size() != n || bo.size() != n) {
      clearToEmpty();
      return;
    }
    for (size_t i = 0; i < n; ++i) levels.push_back({f[i], b[i], l[i], ri[i], t[i], bo[i]});
  } else {
    // With several records the position in the list is the mip level, and only level 0 of each
    // image is used. An empty list also comes this way and empties the texture.
    for (const auto& r : records) levels.push_back(recordFrom([](ImageAsset* a) { return a->extractMipmap0(); }, r));
  }
  setMipmapParams(levels);
}

void TextureCube::setMipmapParams(const std::vector<ITextureCubeMipmap>& levels) {
  _generatedMipmaps = levels;
  setMipmapLevel(static_cast<uint32_t>(levels.size()));
  if (levels.empty()) {
    resetFrom(0, 0, boost::none, 0, _baseLevel, _maxLevel);
    return;
  }
  // The front image of level 0 alone decides size and format for the whole cube, so the other
  // faces are expected to match it.
  const ImageAsset* front = levels[0].front.get();
  resetFrom(front->getWidth(), front->getHeight(), front->getFormat(), static_cast<uint32_t>(levels.size()), _baseLevel,
            _maxLevel);
  for (size_t i = 0; i < levels.size(); ++i) {
    forEachFaceImage(levels[i], [&](ImageAsset* image, uint32_t face) { assignImage(image, static_cast<uint32_t>(i), face); });
  }
}

void TextureCube::setMipmapAtlas(const TextureCubeMipmapAtlasInfo& info) {
  // Returns before anything changes, so the previous atlas and texture stay.
  if (info.layout.empty()) return;
  _mipmapAtlas = info;
  setMipmapLevel(static_cast<uint32_t>(info.layout.size()));
  const ITextureCubeMipmap& atlas = _mipmapAtlas.atlas;
  const MipmapAtlasLayoutInfo& l0 = _mipmapAtlas.layout[0];
  auto refuse = [&](const char* why) {
    QN_LOGW("TextureCube \"%s\": mipmap atlas refused (%s); the texture stays empty", _uuid.c_str(), why);
    clearToEmpty();
  };
  if (!hasAllFaces(atlas)) return refuse("a face is missing");
  const uint32_t format = atlas.front->getFormat();
  // A pixel size of 0 would make every byte count below 0 and let an image of any length pass.
  if (atlas.front->isCompressed() || ImageAsset::byteSizeOf(format, 1, 1) == 0) {
    return refuse("its format cannot be cut by pixels");
  }
  const uint64_t pixelSize = ImageAsset::byteSizeOf(format, 1, 1);
  // Every level must lie inside every face image: rows l0.width pixels wide, lower levels below level 0.
  uint64_t needed = 0;
  for (size_t i = 0; i < _mipmapAtlas.layout.size(); ++i) {
    const auto& l = _mipmapAtlas.layout[i];
    uint64_t end = 0;
    if (i == 0) {
      // Level 0 fills the start of the image without gaps; its left and top are not used.
      end = pixelSize * l.width * l.height;
    } else {
      // A level without rows reads nothing, and the height - 1 below counts on at least one row.
      if (l.height == 0) continue;
      // Widened to 64 bits so that a huge left cannot wrap round and pass.
      if (static_cast<uint64_t>(l.left) + l.width > l0.width) return refuse("a level lies outside the atlas rows");
      // One past the last byte read. With 4-byte pixels, an 8 x 8 level 0 ends at 256; a 4 x 4
      // level at left 0 ends at 0 + 32 * (8 + 4 - 1) + 16 = 368, so each face needs 368 bytes.
      end = pixelSize * l.left + pixelSize * l0.width * (static_cast<uint64_t>(l0.height) + l.height - 1) +
            pixelSize * l.width;
    }
    needed = std::max(needed, end);
  }
  bool ok = true;
  forEachFaceImage(atlas, [&](ImageAsset* a, uint32_t) {
    // pixelSize was taken from the front face, so it holds for the others only if their format is
    // the same.
    if (a->getFormat() != format || a->getData() == nullptr || a->getDataLength() < needed) ok = false;
  });
  if (!ok) return refuse("a face image holds fewer bytes than its layout, or another format");

  // Reached only after all checks, so a refused atlas never gets as far as copying pixels.
  resetFrom(l0.width, l0.height, format, static_cast<uint32_t>(_mipmapAtlas.layout.size()), _baseLevel, _maxLevel);
  for (size_t i = 0; i < _mipmapAtlas.layout.size(); ++i) {
    const MipmapAtlasLayoutInfo& l = _mipmapAtlas.layout[i];
    const uint64_t size = pixelSize * l.width * l.height;
    forEachFaceImage(atlas, [&](ImageAsset* a, uint32_t face) {
      IntrusivePtr<ArrayBuffer> buffer(new ArrayBuffer(static_cast<uint32_t>(size)));
      // If the buffer has no memory, this face of this level is skipped; a level of zero size
      // carries on.
      if (buffer->getData() == nullptr && size > 0) return;
      const uint8_t* src = a->getData();
      if (i == 0) {
        std::memcpy(buffer->getData(), src, size);
      } else {
        const uint64_t row = pixelSize * l.width;
        for (uint32_t r = 0; r < l.height; ++r) {
          // Lower levels all start at the row just below level 0, offset by left. In the 8 x 8
          // example, row 1 of the 4 x 4 level is read from 32 * (8 + 1) = 288 and packed at byte
          // 16.
          const uint64_t from = pixelSize * l.left + pixelSize * l0.width * (static_cast<uint64_t>(l0.height) + r);
          std::memcpy(buffer->getData() + r * row, src + from, row);
        }
      }
      IMemoryImageSource source;
      source.data = buffer;
      source.compressed = a->isCompressed();
      source.width = l.width;
      source.height = l.height;
      source.format = a->getFormat();
      IntrusivePtr<ImageAsset> temp(new ImageAsset());
      temp->setNativeAsset(source);
      assignImage(temp.get(), static_cast<uint32_t>(i), face);
    });
  }
}

void TextureCube::updateMipmaps(uint32_t firstLevel, uint32_t count) {
  const auto size = static_cast<uint32_t>(_generatedMipmaps.size());
  if (firstLevel >= size) return;
  // A count of 0 means all remaining levels: with 5 levels, firstLevel 3 and count 0, min(5, 2)
  // updates levels 3 and 4. The early return keeps the subtraction from wrapping.
  const uint32_t n = std::min(count == 0 ? size : count, size - firstLevel);
  for (uint32_t j = 0; j < n; ++j) {
    forEachFaceImage(_generatedMipmaps[firstLevel + j],
                     [&](ImageAsset* image, uint32_t face) { assignImage(image, firstLevel + j, face); });
  }
}

void TextureCube::setImage(const ITextureCubeMipmap* record) {
  // The record is copied first, so a pointer from getImage, which points into _mipmaps, may be
  // passed although setMipmaps replaces that storage. Null gives an empty list and so an empty
  // texture.
  std::vector<ITextureCubeMipmap> list;
  if (record != nullptr) list.push_back(*record);
  setMipmaps(list);
}

void TextureCube::reset(const ITexture2DCreateInfo& info) {
  resetFrom(info.width, info.height, info.format, info.mipmapLevel.value_or(1), info.baseLevel.value_or(0),
            info.maxLevel.value_or(1000));
}

void TextureCube::initialize() {
  if (_mipmapMode == MIPMAP_MODE_BAKED_CONVOLUTION_MAP) {
    setMipmapAtlas(_mipmapAtlas);
  } else {
    setMipmaps(_mipmaps);
  }
}

bool TextureCube::_destroy() {
  releaseMipmapStorage();
  _mipmaps.clear();
  _generatedMipmaps.clear();
  _mipmapAtlas.layout.clear();
  return SimpleTexture::_destroy();
}

void TextureCube::initDefault(const boost::optional<std::string>& uuid) {
  Asset::initDefault(uuid);
  IntrusivePtr<ImageAsset> image = blankFaceImage();
  image->Asset::initDefault();
  // One blank image serves as all six faces.
  ITextureCubeMipmap record{image, image, image, image, image, image};
  setMipmaps({record});
}

bool TextureCube::validate() const {
  if (_mipmapMode == MIPMAP_MODE_BAKED_CONVOLUTION_MAP) {
    return !_mipmapAtlas.layout.empty() && hasAllFaces(_mipmapAtlas.atlas);
  }
  // all_of is true for an empty list, so this case needs its own test.
  if (_mipmaps.empty()) return false;
  return std::all_of(_mipmaps.begin(), _mipmaps.end(), hasAllFaces);
}

boost::any TextureCube::serialize(const boost::any& /*ctx*/) { return boost::any(nullptr); }

void TextureCube::deserialize(const boost::any& serializedData, const boost::any& handle) {
  const auto* data = boost::any_cast<TextureCubeSerializeData>(&serializedData);
  if (data == nullptr) return;
  TextureBase::deserialize(boost::any(data->base), handle);
  isRGBE = data->rgbe;
  _mipmapMode = data->mipmapMode;
  releaseMipmapStorage();
  _mipmaps.resize(data->mipmaps.size());
  // Only the number of serialized records matters here. Each face gets its own blank image, so
  // changing one does not affect another.
  for (auto& r : _mipmaps) r = {blankFaceImage(), blankFaceImage(), blankFaceImage(), blankFaceImage(), blankFaceImage(), blankFaceImage()};
}

gfx::TextureInfo TextureCube::getGfxTextureCreateInfo(gfx::TextureUsage usage, gfx::Format format, uint32_t levelCount,
                                                      gfx::TextureFlags flags) {
  return texture_descriptions::textureInfo(gfx::TextureType::CUBE, 6, _width, _height, usage, format, levelCount,
                                           flags);
}

gfx::TextureViewInfo TextureCube::getGfxTextureViewCreateInfo(gfx::Texture* texture, gfx::Format format,
                                                              uint32_t baseLevel, uint32_t levelCount) {
  return texture_descriptions::viewInfo(gfx::TextureType::CUBE, 6, texture, format, baseLevel, levelCount);
}

}  // namespace qn
