#include "editor-support/spine/QuarnkitTextureLoader.h"

#include <cstdint>

#include "base/ErrorTally.h"
#include "base/Log.h"
#include "base/ScriptCallSite.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace spine {

namespace {

using qn::gfx::Address;
using qn::gfx::Filter;

// A page filter as the engine's sampling: the filter within a level, and between levels (none for the
// filters without mipmaps).
struct Sampling {
  Filter level;
  Filter mip;
};

Sampling samplingOf(TextureFilter filter) {
  switch (filter) {
    case TextureFilter_Nearest:
      return {Filter::POINT, Filter::NONE};
    case TextureFilter_MipMap:
    case TextureFilter_MipMapLinearLinear:
      return {Filter::LINEAR, Filter::LINEAR};
    case TextureFilter_MipMapNearestNearest:
      return {Filter::POINT, Filter::POINT};
    case TextureFilter_MipMapLinearNearest:
      return {Filter::LINEAR, Filter::POINT};
    case TextureFilter_MipMapNearestLinear:
      return {Filter::POINT, Filter::LINEAR};
    case TextureFilter_Linear:
    default:
      return {Filter::LINEAR, Filter::NONE};
  }
}

Address addressOf(TextureWrap wrap) {
  switch (wrap) {
    case TextureWrap_MirroredRepeat:
      return Address::MIRROR;
    case TextureWrap_Repeat:
      return Address::WRAP;
    case TextureWrap_ClampToEdge:
    default:
      return Address::CLAMP;
  }
}

// A page image the atlas names that gives no texture is a missing asset of the game: one asset error naming
// the image, the page and the script call that loaded the atlas.
void pageImageFailed(int line, const AtlasPage& page, const char* path, const char* why) {
  QN_LOG_ERROR_AS_AT(qn::ErrorKind::Asset, "editor-support/spine/QuarnkitTextureLoader", line,
                     "Spine: the image \"%s\" of atlas page \"%s\" %s; the page has no texture%s", path,
                     page.name.buffer() != nullptr ? page.name.buffer() : "", why, qn::scriptCallSite().c_str());
}

// The page image decoded into a new middleware texture (count 0) over a new engine texture; null, with one
// asset error, when the image cannot be read or decoded.
qn::middleware::Texture2D* decodePageImage(const AtlasPage& page, const char* path) {
  qn::FileUtils* files = qn::FileUtils::getInstanceOrCreate();
  qn::Data data;
  if (files != nullptr) data = files->getDataFromFile(files->fullPathForFilename(path));
  if (data.isNull() || data.getSize() == 0 || data.getSize() > UINT32_MAX) {
    pageImageFailed(__LINE__, page, path, "cannot be read");
    return nullptr;
  }
  qn::IntrusivePtr<qn::Image> image(new qn::Image());
  if (!image->initWithImageData(data.getBytes(), static_cast<uint32_t>(data.getSize())) || image->getWidth() <= 0 ||
      image->getHeight() <= 0) {
    pageImageFailed(__LINE__, page, path, "cannot be decoded");
    return nullptr;
  }
  const int width = image->getWidth();
  const int height = image->getHeight();
  qn::IntrusivePtr<qn::Texture2D> pixels(new qn::Texture2D());
  // Sampling first: a mipmapped filter makes the texture with its mip chain.
  const Sampling min = samplingOf(page.minFilter);
  const Sampling mag = samplingOf(page.magFilter);
  pixels->setFilters(static_cast<uint32_t>(min.level), static_cast<uint32_t>(mag.level));
  pixels->setMipFilter(static_cast<uint32_t>(min.mip));
  pixels->setWrapMode(static_cast<uint32_t>(addressOf(page.uWrap)), static_cast<uint32_t>(addressOf(page.vWrap)));
  qn::IntrusivePtr<qn::ImageAsset> asset(new qn::ImageAsset());
  asset->setNativeAsset(image.get());  // the decoded bytes move to the asset
  pixels->setImage(asset.get());
  auto* texture = new qn::middleware::Texture2D();
  texture->setRealTexture(pixels.get());
  texture->setPixelsWide(width);
  texture->setPixelsHigh(height);
  texture->setRealTextureIndex(-1);  // no script texture stands behind it
  return texture;
}

}  // namespace

QuarnkitTextureLoader::QuarnkitTextureLoader() { QuarnkitExtension::install(); }

QuarnkitTextureLoader::~QuarnkitTextureLoader() = default;

void QuarnkitTextureLoader::load(AtlasPage& page, const String& path) {
  const char* file = path.buffer() != nullptr ? path.buffer() : "";
  TextureLoadCallback callback = getTextureLoadCallback();
  qn::middleware::Texture2D* texture = nullptr;
  if (callback != nullptr) {
    texture = callback(file);
    if (texture == nullptr) return;
    // One reference per page: loading the same texture into the same page again takes no second one,
    // since unload gives back only one.
    if (page.getRendererObject() != texture) texture->addRef();
    qn::middleware::Texture2D::TextureParams params;
    params.minFilter = static_cast<uint32_t>(page.minFilter);
    params.magFilter = static_cast<uint32_t>(page.magFilter);
    params.wrapS = static_cast<uint32_t>(page.uWrap);
    params.wrapT = static_cast<uint32_t>(page.vWrap);
    texture->applyTextureParams(params);
  } else {
    texture = decodePageImage(page, file);
    if (texture == nullptr) return;
    texture->addRef();  // the page's reference, given back by unload with the atlas
  }
  page.setRendererObject(texture);  // a previous object is disposed; the texture goes through unload
  page.width = texture->getPixelsWide();
  page.height = texture->getPixelsHigh();
}

void QuarnkitTextureLoader::unload(void* texture) {
  if (texture != nullptr) static_cast<qn::middleware::Texture2D*>(texture)->release();
}

}  // namespace spine
