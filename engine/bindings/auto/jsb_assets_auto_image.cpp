// Image sources, image assets (pixel bytes handed to script as copies, extracted levels), scene assets and
// text assets.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/ImageAsset.h"
#include "core/assets/SceneAsset.h"
#include "core/assets/TextAsset.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

// Script constructors start at RGBA8, the format a loader fills most images with.
constexpr uint32_t kRGBA8 = 35;
IMemoryImageSource* newImageSource() {
  auto* out = new (std::nothrow) IMemoryImageSource();
  if (out != nullptr) out->format = kRGBA8;
  return out;
}
ImageAsset* newImage() {
  auto* out = new (std::nothrow) ImageAsset();
  if (out != nullptr) out->setFormat(kRGBA8);
  return out;
}

int32_t imageFormatOf(ImageAsset& self) { return static_cast<int32_t>(self.getFormat()); }
void setImageFormat(ImageAsset& self, uint32_t format) { self.setFormat(format); }
std::vector<uint32_t> levelSizesOf(ImageAsset& self) { return self.getMipmapLevelDataSize(); }

// A new Uint8Array holding a copy of the bytes the image holds, or null without bytes: script never gets an
// object over memory the image may free or replace.
template <const auto& D>
bool imageDataBody(se::State& s) {
  ImageAsset* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<ImageAsset, D>(s, 0, &self, &done);
  if (done) return ok;
  const uint8_t* data = self->getData();
  const uint64_t length = self->getDataLength();
  if (data == nullptr || length == 0) {
    s.rval().setNull();
    return true;
  }
  se::HandleObject bytes(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, data,
                                                      static_cast<size_t>(length)));
  s.rval().setObject(bytes.get());
  return true;
}

Scene* sceneOf(SceneAsset& self) { return self.getScene(); }

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, IMemoryImageSource)
QN_KIT_CLASS_GLOBALS(qn, ImageAsset)
QN_KIT_CLASS_GLOBALS(qn, SceneAsset)
QN_KIT_CLASS_GLOBALS(qn, TextAsset)

bool js_register_qn_IMemoryImageSource(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMemoryImageSource, qn::IMemoryImageSource, "IMemoryImageSource", nullptr);
  QN_KIT_CTOR(&newImageSource);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD_AS(format, int32_t);
  QN_KIT_FIELD(mipmapLevelDataSize);
  QN_KIT_END();
}

bool js_register_qn_ImageAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn, ImageAsset, qn::ImageAsset, "ImageAsset", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR(&newImage);
  QN_KIT_PROP(format, &imageFormatOf, &setImageFormat);
  QN_KIT_PROP(url, &qn::ImageAsset::getUrl, &qn::ImageAsset::setUrl);
  QN_ASSETS_CUSTOM_METHOD(getData, imageDataBody);
  QN_KIT_METHOD(getWidth);
  QN_KIT_METHOD(getHeight);
  QN_KIT_METHOD_FN(getMipmapLevelDataSize, &levelSizesOf);
  QN_KIT_METHOD(isCompressed);
  QN_KIT_METHOD(setWidth);
  QN_KIT_METHOD(setHeight);
  QN_KIT_METHOD(setNeedFreeData);
  QN_KIT_METHOD(setMipmapLevelDataSize);
  QN_KIT_METHOD(extractMipmap0);
  QN_KIT_METHOD(extractMipmaps);
  QN_KIT_END();
}

bool js_register_qn_SceneAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn, SceneAsset, qn::SceneAsset, "SceneAsset", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD_FN(getScene, &sceneOf);
  QN_KIT_METHOD(setScene);  // a scene or null; any other class is refused
  QN_KIT_END();
}

bool js_register_qn_TextAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn, TextAsset, qn::TextAsset, "TextAsset", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(text);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
