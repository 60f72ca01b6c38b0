// The asset base, the texture base, the simple texture and the 2D texture with its two records. "Asset" hangs
// below the core module's "QNObject"; the texture classes below it in one prototype chain.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

// "_native" and "_nativeUrl" convert straight into the member: a refused value empties it and the setter
// fails.
template <const auto& D>
bool stringMemberGet(se::State& s) {
  auto* self = static_cast<Asset*>(s.nativeThisObject());
  if (self == nullptr) return true;
  s.rval().setString((self->*(D.member))());
  return true;
}
template <const auto& D>
bool nativeSet(se::State& s) {
  auto* self = static_cast<Asset*>(s.nativeThisObject());
  if (self == nullptr) return true;
  std::string text;
  const bool ok = qn::kit::stringFrom(s.args()[0], &text);
  self->setNative(text);
  if (!ok) qn::kit::logConversionFailure(D.mod, D.line, D.setName);
  return ok;
}
template <const auto& D>
bool nativeUrlSet(se::State& s) {
  auto* self = static_cast<Asset*>(s.nativeThisObject());
  if (self == nullptr) return true;
  std::string text;
  const bool ok = qn::kit::stringFrom(s.args()[0], &text);
  self->setNativeUrl(text);
  if (!ok) qn::kit::logConversionFailure(D.mod, D.line, D.setName);
  return ok;
}

void decAssetRefDefault(Asset& self) { self.decAssetRef(true); }
void initDefaultNone(Asset& self) { self.initDefault(); }
void initDefaultUuid(Asset& self, const boost::optional<std::string>& uuid) { self.initDefault(uuid); }
// The engine cannot take a type-erased value from script: the kit refuses these arguments and the engine
// is never called.
void setNativeAssetRefused(Asset& /*self*/, const boost::any& /*obj*/) {}
void serializeRefused(Asset& /*self*/, const boost::any& /*ctx*/) {}
void deserializeRefused(Asset& /*self*/, const boost::any& /*data*/, const boost::any& /*handle*/) {}

int32_t pixelFormatOf(TextureBase& self) { return static_cast<int32_t>(self.getPixelFormat()); }
void setWrapMode2(TextureBase& self, uint32_t s, uint32_t t) { self.setWrapMode(s, t); }
void setWrapMode3(TextureBase& self, uint32_t s, uint32_t t, uint32_t r) { self.setWrapMode(s, t, r); }

// The source's byte length goes with its address to the engine's checked upload, which refuses a source
// shorter than the level needs (false, reported) instead of reading past its end.
bool uploadSource(SimpleTexture& self, const ScriptBytes& source, uint32_t level, uint32_t arrayIndex) {
  return self.uploadData(source.data, source.length, level, arrayIndex);
}
bool upload3(SimpleTexture& self, ScriptBytes source, uint32_t level, uint32_t arrayIndex) {
  return uploadSource(self, source, level, arrayIndex);
}
bool upload2(SimpleTexture& self, ScriptBytes source, uint32_t level) { return uploadSource(self, source, level, 0); }
bool upload1(SimpleTexture& self, ScriptBytes source) { return uploadSource(self, source, 0, 0); }
void assignImage2(SimpleTexture& self, ImageAsset* image, uint32_t level) { self.assignImage(image, level, 0); }
void assignImage3(SimpleTexture& self, ImageAsset* image, uint32_t level, uint32_t arrayIndex) {
  self.assignImage(image, level, arrayIndex);
}

void create2(Texture2D& t, uint32_t w, uint32_t h) { t.create(w, h); }
void create3(Texture2D& t, uint32_t w, uint32_t h, uint32_t f) { t.create(w, h, f); }
void create4(Texture2D& t, uint32_t w, uint32_t h, uint32_t f, uint32_t m) { t.create(w, h, f, m); }
void create5(Texture2D& t, uint32_t w, uint32_t h, uint32_t f, uint32_t m, uint32_t b) { t.create(w, h, f, m, b); }
void create6(Texture2D& t, uint32_t w, uint32_t h, uint32_t f, uint32_t m, uint32_t b, uint32_t x) {
  t.create(w, h, f, m, b, x);
}

// "getMipmaps": a new array of the images' script objects. An image's own script link is its wrapper (the
// common case: images reach textures from script), so it is taken first; others go through the pointer rule.
template <const auto& D>
bool texture2DGetMipmaps(se::State& s) {
  Texture2D* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<Texture2D, D>(s, 0, &self, &done);
  if (done) return ok;
  const auto& list = self->getMipmaps();
  se::HandleObject arr(se::Object::createArrayObject(list.size()));
  se::Value item;
  for (size_t i = 0; i < list.size(); ++i) {
    ImageAsset* image = list[i].get();
    se::Object* link = image != nullptr ? qn::kit::getScriptLink(image) : nullptr;
    if (link != nullptr) {
      item.setObject(link);
    } else {
      item.setUndefined();
      qn::kit::toScript(list[i], &item, s.thisObject(), D.mod);
    }
    arr->setArrayElement(static_cast<uint32_t>(i), item);
  }
  s.rval().setObject(arr.get(), true);
  return true;
}

// "getGFXTexture": the device texture, which the texture destroys with itself; its script object keeps the
// texture's alive, so whatever holds the device texture (a 2D draw) never samples a destroyed one.
template <const auto& D>
bool gfxTextureGet(se::State& s) {
  TextureBase* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<TextureBase, D>(s, 0, &self, &done);
  if (done) return ok;
  if (!qn::kit::wrapPointer(self->getGFXTexture(), &s.rval())) return false;
  if (s.rval().isObject()) qn::kit::keepAlive(s.rval().toObject(), s.thisObject());
  return true;
}

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, Asset)
QN_KIT_CLASS_GLOBALS(qn, TextureBase)
QN_KIT_CLASS_GLOBALS(qn, SimpleTexture)
QN_KIT_CLASS_GLOBALS(qn, ITexture2DSerializeData)
QN_KIT_CLASS_GLOBALS(qn, ITexture2DCreateInfo)
QN_KIT_CLASS_GLOBALS(qn, Texture2D)

bool js_register_qn_Asset(se::Object* ns) {
  QN_KIT_BEGIN(qn, Asset, qn::Asset, "Asset", js_qn_QNObject_proto);
  QN_KIT_CTOR_DEFAULT();
  QN_ASSETS_CUSTOM_FIELD(_native, &qn::Asset::getNative, stringMemberGet, nativeSet);
  QN_ASSETS_CUSTOM_FIELD(_nativeUrl, &qn::Asset::getRawNativeUrl, stringMemberGet, nativeUrlSet);
  QN_KIT_PROP(_uuid, &qn::Asset::getUuid, &qn::Asset::setUuid);  // stored only when it converts
  QN_KIT_PROP_RO(uuid, &qn::Asset::getUuid);
  QN_KIT_PROP_RO(nativeUrl, &qn::Asset::getNativeUrl);
  QN_KIT_PROP_RO(_nativeDep, &qn::Asset::getNativeDep);  // a new plain object per read
  QN_KIT_PROP_RO(isDefault, &qn::Asset::isDefault);
  QN_KIT_METHOD(getNativeAsset);
  QN_KIT_METHOD_FN(setNativeAsset, &setNativeAssetRefused);
  QN_KIT_METHOD(addAssetRef);
  QN_KIT_SIG(decAssetRef, 0, &decAssetRefDefault);
  QN_KIT_SIG(decAssetRef, 1, &qn::Asset::decAssetRef);
  QN_KIT_METHOD_FAMILY(decAssetRef, kit_sig_decAssetRef_0, kit_sig_decAssetRef_1);
  QN_KIT_METHOD(getAssetRefCount);
  QN_KIT_METHOD(onLoaded);
  QN_KIT_SIG(initDefault, 0, &initDefaultNone);
  QN_KIT_SIG(initDefault, 1, &initDefaultUuid);
  QN_KIT_METHOD_FAMILY(initDefault, kit_sig_initDefault_0, kit_sig_initDefault_1);
  QN_KIT_METHOD(validate);
  QN_KIT_METHOD_FN(serialize, &serializeRefused);
  QN_KIT_METHOD_FN(deserialize, &deserializeRefused);
  QN_KIT_END();
}

bool js_register_qn_TextureBase(se::Object* ns) {
  QN_KIT_BEGIN(qn, TextureBase, qn::TextureBase, "TextureBase", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  // The members alone: no sampler update and no event, unlike the set... methods below.
  QN_KIT_FIELD_AS(_format, int32_t);
  QN_KIT_FIELD_AS(_minFilter, int32_t);
  QN_KIT_FIELD_AS(_magFilter, int32_t);
  QN_KIT_FIELD_AS(_mipFilter, int32_t);
  QN_KIT_FIELD_AS(_wrapS, int32_t);
  QN_KIT_FIELD_AS(_wrapT, int32_t);
  QN_KIT_FIELD_AS(_wrapR, int32_t);
  QN_KIT_FIELD(_anisotropy);
  QN_KIT_PROP_RO(isCompressed, &qn::TextureBase::isCompressed);
  QN_KIT_FIELD(_width);
  QN_KIT_FIELD_IMPL(width, "width", "width", &KitSelf::_width, true);
  QN_KIT_FIELD(_height);
  QN_KIT_FIELD_IMPL(height, "height", "height", &KitSelf::_height, true);
  QN_KIT_METHOD(getId);
  QN_KIT_METHOD_FN(getPixelFormat, &pixelFormatOf);
  QN_KIT_METHOD(getAnisotropy);
  QN_KIT_SIG(setWrapMode, 0, &setWrapMode3);
  QN_KIT_SIG(setWrapMode, 1, &setWrapMode2);
  QN_KIT_METHOD_FAMILY(setWrapMode, kit_sig_setWrapMode_0, kit_sig_setWrapMode_1);
  QN_KIT_METHOD(setFilters);
  QN_KIT_METHOD(setMipFilter);
  QN_KIT_METHOD(setAnisotropy);
  QN_KIT_METHOD(getHash);
  QN_ASSETS_CUSTOM_METHOD(getGFXTexture, gfxTextureGet);
  QN_KIT_METHOD(getSamplerInfo);  // a view of the texture's own description
  QN_KIT_METHOD(getGFXSampler);
  QN_KIT_END();
}

bool js_register_qn_SimpleTexture(se::Object* ns) {
  QN_KIT_BEGIN(qn, SimpleTexture, qn::SimpleTexture, "SimpleTexture", js_qn_TextureBase_proto);
  QN_KIT_BASE(qn::TextureBase);
  // No constructor: an object made from script has no native texture and its members do nothing.
  QN_KIT_PROP_RO(mipmapLevel, &qn::SimpleTexture::getMipmapLevel);
  QN_KIT_METHOD(updateImage);
  QN_KIT_METHOD(updateMipmaps);
  QN_KIT_SIG(uploadData, 0, &upload3);
  QN_KIT_SIG(uploadData, 1, &upload2);
  QN_KIT_SIG(uploadData, 2, &upload1);
  QN_KIT_METHOD_FAMILY(uploadData, kit_sig_uploadData_0, kit_sig_uploadData_1, kit_sig_uploadData_2);
  QN_KIT_SIG(assignImage, 0, &assignImage3);
  QN_KIT_SIG(assignImage, 1, &assignImage2);
  QN_KIT_METHOD_FAMILY(assignImage, kit_sig_assignImage_0, kit_sig_assignImage_1);
  QN_KIT_METHOD(checkTextureLoaded);
  QN_KIT_METHOD(setMipmapLevel);
  QN_KIT_METHOD(setMipRange);
  QN_KIT_METHOD(isUsingOfflineMipmaps);
  QN_KIT_END();
}

bool js_register_qn_ITexture2DSerializeData(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITexture2DSerializeData, qn::ITexture2DSerializeData, "ITexture2DSerializeData", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(base);
  QN_KIT_FIELD(mipmaps);
  QN_KIT_END();
}

bool js_register_qn_ITexture2DCreateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITexture2DCreateInfo, qn::ITexture2DCreateInfo, "ITexture2DCreateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(mipmapLevel);
  QN_KIT_FIELD(baseLevel);
  QN_KIT_FIELD(maxLevel);
  QN_KIT_END();
}

bool js_register_qn_Texture2D(se::Object* ns) {
  QN_KIT_BEGIN(qn, Texture2D, qn::Texture2D, "Texture2D", js_qn_SimpleTexture_proto);
  QN_KIT_BASE(qn::SimpleTexture);
  QN_KIT_CTOR_DEFAULT();
  QN_ASSETS_CUSTOM_METHOD(getMipmaps, texture2DGetMipmaps);
  QN_KIT_METHOD(getMipmapsUuids);
  QN_KIT_METHOD(syncMipmapsForJS);
  QN_KIT_METHOD(setMipmaps);
  QN_KIT_METHOD(getImage);
  QN_KIT_METHOD(setImage);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(reset);
  QN_KIT_SIG(create, 0, &create2);
  QN_KIT_SIG(create, 1, &create3);
  QN_KIT_SIG(create, 2, &create4);
  QN_KIT_SIG(create, 3, &create5);
  QN_KIT_SIG(create, 4, &create6);
  QN_KIT_METHOD_FAMILY(create, kit_sig_create_0, kit_sig_create_1, kit_sig_create_2, kit_sig_create_3,
                       kit_sig_create_4);
  QN_KIT_METHOD(description);
  QN_KIT_METHOD(releaseTexture);
  QN_KIT_METHOD(getGfxTextureCreateInfo);
  QN_KIT_METHOD(getGfxTextureViewCreateInfo);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
