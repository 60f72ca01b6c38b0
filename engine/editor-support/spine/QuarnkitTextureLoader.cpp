#include "editor-support/spine/QuarnkitTextureLoader.h"

#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/QuarnkitExtension.h"

namespace spine {

QuarnkitTextureLoader::QuarnkitTextureLoader() { QuarnkitExtension::install(); }

QuarnkitTextureLoader::~QuarnkitTextureLoader() = default;

void QuarnkitTextureLoader::load(AtlasPage& page, const String& path) {
  TextureLoadCallback callback = getTextureLoadCallback();
  if (callback == nullptr) return;
  qn::middleware::Texture2D* texture = callback(path.buffer() != nullptr ? path.buffer() : "");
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
  page.setRendererObject(texture);  // a previous object is disposed; the texture goes through unload
  page.width = texture->getPixelsWide();
  page.height = texture->getPixelsHigh();
}

void QuarnkitTextureLoader::unload(void* texture) {
  if (texture != nullptr) static_cast<qn::middleware::Texture2D*>(texture)->release();
}

}  // namespace spine
