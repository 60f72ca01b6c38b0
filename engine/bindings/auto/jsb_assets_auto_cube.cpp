// Cube textures with their five records, render textures with their creation record, and buffer assets.
#include "bindings/auto/jsb_assets_auto.h"

#include "base/Log.h"
#include "core/assets/BufferAsset.h"
#include "core/assets/RenderTexture.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/RenderWindow.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
// The list "fromTexture2DArray" takes: every entry must be a 2D texture (the engine reads each one's
// first image), so a list with an undefined, null or foreign entry is refused and no cube is made.
// The conversion is a hidden friend: found through the type alone, never by another source's calls in a
// batch.
struct Texture2DList {
  std::vector<Texture2D*> items;

  friend bool sevalue_to_native(const se::Value& from, Texture2DList* to, se::Object* ctx) {
    if (!qn::kit::fromScript(from, &to->items, ctx, &kAssetsModule)) return false;
    for (size_t i = 0; i < to->items.size(); ++i) {
      if (to->items[i] == nullptr) {
        se::logWithTag(1, "E/", "[warn] fromTexture2DArray: entry %u is not a Texture2D\n", static_cast<unsigned>(i));
        return false;
      }
    }
    return true;
  }
};
}  // namespace autobind
}  // namespace qn
QN_KIT_CONVERT_FROM(qn::autobind::Texture2DList);
namespace qn {
namespace autobind {

namespace {

IntrusivePtr<TextureCube> cubeFromTextures(const Texture2DList& list) {
  return TextureCube::fromTexture2DArray(list.items);
}

// "getImage": the first mipmap record as a view that keeps the cube alive; it detaches when the cube
// replaces its records.
template <const auto& D>
bool cubeGetImage(se::State& s) {
  TextureCube* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<TextureCube, D>(s, 0, &self, &done);
  if (done) return ok;
  const ITextureCubeMipmap* first = self->getImage();
  if (first == nullptr) {
    s.rval().setNull();
    return true;
  }
  return qn::kit::wrapFieldView(const_cast<ITextureCubeMipmap*>(first), s.thisObject(), &s.rval());
}

template <const auto& D>
bool readPixelsBody(se::State& s) {
  RenderTexture* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<RenderTexture, D>(s, 4, &self, &done);
  if (done) return ok;
  uint32_t v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    if (!qn::kit::fromScript(s.args()[i], &v[i], s.thisObject(), D.mod)) {
      qn::kit::logArgRefused(D.mod, D.line, D.name, s, i, "a number");
      return false;
    }
  }
  return qn::kit::bytesToScript(self->readPixels(v[0], v[1], v[2], v[3]), &s.rval());
}

// The buffer asset's buffer: the script ArrayBuffer it refers to; none held fails the read.
bool bufferOf(BufferAsset* self, se::Value* out) {
  ArrayBuffer* buffer = self->getBuffer();
  if (buffer == nullptr) return false;
  se::Value v;
  if (!::native_to_sevalue(*buffer, &v, nullptr) || !v.isObject()) return false;
  *out = v;
  return true;
}
template <const auto& D>
bool nativeAssetGet(se::State& s) {
  auto* self = static_cast<BufferAsset*>(s.nativeThisObject());
  if (self == nullptr) return true;
  if (!bufferOf(self, &s.rval())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.getName);
    return false;
  }
  return true;
}
template <const auto& D>
bool nativeAssetSet(se::State& s) {
  auto* self = static_cast<BufferAsset*>(s.nativeThisObject());
  if (self == nullptr) return true;
  ArrayBuffer* buffer = nullptr;
  if (!s.args()[0].isObject() || !::sevalue_to_native(s.args()[0], &buffer, s.thisObject()) || buffer == nullptr) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  IntrusivePtr<ArrayBuffer> keep(buffer);  // a new holder starts unowned: the asset takes its reference
  self->setBuffer(buffer);
  return true;
}
template <const auto& D>
bool bufferMethod(se::State& s) {
  BufferAsset* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<BufferAsset, D>(s, 0, &self, &done);
  if (done) return ok;
  if (!bufferOf(self, &s.rval())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.name);
    return false;
  }
  return true;
}

void initWindowDefault(RenderTexture& t) { t.initWindow(); }
void initWindowWith(RenderTexture& t, const IRenderTextureCreateInfo& info) { t.initWindow(info); }

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, ITextureCubeMipmap)
QN_KIT_CLASS_GLOBALS(qn, ITextureCubeSerializeMipmapData)
QN_KIT_CLASS_GLOBALS(qn, MipmapAtlasLayoutInfo)
QN_KIT_CLASS_GLOBALS(qn, TextureCubeMipmapAtlasInfo)
QN_KIT_CLASS_GLOBALS(qn, TextureCubeSerializeData)
QN_KIT_CLASS_GLOBALS(qn, TextureCube)
QN_KIT_CLASS_GLOBALS(qn, IRenderTextureCreateInfo)
QN_KIT_CLASS_GLOBALS(qn, RenderTexture)
QN_KIT_CLASS_GLOBALS(qn, BufferAsset)

bool js_register_qn_ITextureCubeMipmap(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITextureCubeMipmap, qn::ITextureCubeMipmap, "ITextureCubeMipmap", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Undefined and null keep a face; an image wrapper replaces it (one reference each).
  QN_KIT_FIELD(front);
  QN_KIT_FIELD(back);
  QN_KIT_FIELD(left);
  QN_KIT_FIELD(right);
  QN_KIT_FIELD(top);
  QN_KIT_FIELD(bottom);
  QN_KIT_END();
}

bool js_register_qn_ITextureCubeSerializeMipmapData(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITextureCubeSerializeMipmapData, qn::ITextureCubeSerializeMipmapData,
               "ITextureCubeSerializeMipmapData", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(front);
  QN_KIT_FIELD(back);
  QN_KIT_FIELD(left);
  QN_KIT_FIELD(right);
  QN_KIT_FIELD(top);
  QN_KIT_FIELD(bottom);
  QN_KIT_END();
}

bool js_register_qn_MipmapAtlasLayoutInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, MipmapAtlasLayoutInfo, qn::MipmapAtlasLayoutInfo, "MipmapAtlasLayoutInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(left);
  QN_KIT_FIELD(top);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(level);
  QN_KIT_END();
}

bool js_register_qn_TextureCubeMipmapAtlasInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, TextureCubeMipmapAtlasInfo, qn::TextureCubeMipmapAtlasInfo, "TextureCubeMipmapAtlasInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(atlas);   // a view; assigning merges the faces given
  QN_KIT_FIELD(layout);  // copied both ways
  QN_KIT_END();
}

bool js_register_qn_TextureCubeSerializeData(se::Object* ns) {
  QN_KIT_BEGIN(qn, TextureCubeSerializeData, qn::TextureCubeSerializeData, "TextureCubeSerializeData", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(base);
  QN_KIT_FIELD(rgbe);
  QN_KIT_FIELD_AS(mipmapMode, int32_t);
  QN_KIT_FIELD(mipmaps);
  QN_KIT_FIELD(mipmapAtlas);  // a view that keeps the record alive
  QN_KIT_END();
}

bool js_register_qn_TextureCube(se::Object* ns) {
  QN_KIT_BEGIN(qn, TextureCube, qn::TextureCube, "TextureCube", js_qn_SimpleTexture_proto);
  QN_KIT_BASE(qn::SimpleTexture);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD_AS(_mipmapMode, int32_t);
  QN_KIT_FIELD(isRGBE);
  QN_KIT_METHOD(getMipmaps);      // owned copies
  QN_KIT_METHOD(getMipmapAtlas);  // a view of the cube's own record
  QN_KIT_METHOD(setMipmaps);
  QN_KIT_METHOD(setMipmapsForJS);
  QN_KIT_METHOD(setMipmapAtlasForJS);
  QN_KIT_METHOD(setMipmapAtlas);
  QN_ASSETS_CUSTOM_METHOD(getImage, cubeGetImage);
  QN_KIT_METHOD(setImage);
  QN_KIT_METHOD(reset);
  QN_KIT_METHOD(releaseTexture);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(getGfxTextureCreateInfo);
  QN_KIT_METHOD(getGfxTextureViewCreateInfo);
  QN_KIT_STATIC_FN(fromTexture2DArray, &cubeFromTextures);
  QN_KIT_END();
}

bool js_register_qn_IRenderTextureCreateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IRenderTextureCreateInfo, qn::IRenderTextureCreateInfo, "IRenderTextureCreateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_ASSETS_OPTIONAL_RECORD(passInfo);  // a "RenderPassInfo" view
  QN_KIT_FIELD(externalResLow);
  QN_KIT_FIELD(externalResHigh);
  QN_KIT_FIELD(externalFlag);
  QN_KIT_END();
}

bool js_register_qn_RenderTexture(se::Object* ns) {
  QN_KIT_BEGIN(qn, RenderTexture, qn::RenderTexture, "RenderTexture", js_qn_TextureBase_proto);
  QN_KIT_BASE(qn::TextureBase);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP_RO(window, &qn::RenderTexture::getWindow);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(reset);
  QN_KIT_METHOD(resize);
  QN_KIT_SIG(initWindow, 0, &initWindowDefault);
  QN_KIT_SIG(initWindow, 1, &initWindowWith);
  QN_KIT_METHOD_FAMILY(initWindow, kit_sig_initWindow_0, kit_sig_initWindow_1);
  QN_ASSETS_CUSTOM_METHOD(readPixels, readPixelsBody);  // a new Uint8Array
  QN_KIT_END();
}

bool js_register_qn_BufferAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn, BufferAsset, qn::BufferAsset, "BufferAsset", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  QN_ASSETS_CUSTOM_FIELD(_nativeAsset, nullptr, nativeAssetGet, nativeAssetSet);
  QN_ASSETS_CUSTOM_METHOD(buffer, bufferMethod);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
