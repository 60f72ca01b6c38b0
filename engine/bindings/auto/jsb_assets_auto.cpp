// The asset module's registration: the record, asset, texture and pass classes on "jsb" in their fixed order,
// then the least image class the texture classes take and give back (the module's second half completes it).
#include "bindings/auto/jsb_assets_auto.h"

#include "base/StorageNotice.h"
#include "core/assets/ImageAsset.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace {
int32_t imageFormatOf(qn::ImageAsset& self) { return static_cast<int32_t>(self.getFormat()); }
void setImageFormat(qn::ImageAsset& self, uint32_t format) { self.setFormat(format); }
}  // namespace

QN_KIT_CLASS_GLOBALS(qn, ImageAsset)

bool js_register_qn_ImageAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn, ImageAsset, qn::ImageAsset, "ImageAsset", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT(qn, ImageAsset);
  QN_KIT_PROP(qn, ImageAsset, format, &imageFormatOf, &setImageFormat);
  QN_KIT_PROP(qn, ImageAsset, url, &qn::ImageAsset::getUrl, &qn::ImageAsset::setUrl);
  QN_KIT_METHOD(qn, ImageAsset, getWidth);
  QN_KIT_METHOD(qn, ImageAsset, getHeight);
  QN_KIT_METHOD(qn, ImageAsset, getMipmapLevelDataSize);
  QN_KIT_METHOD(qn, ImageAsset, isCompressed);
  QN_KIT_METHOD(qn, ImageAsset, setWidth);
  QN_KIT_METHOD(qn, ImageAsset, setHeight);
  QN_KIT_METHOD(qn, ImageAsset, setNeedFreeData);
  QN_KIT_METHOD(qn, ImageAsset, setMipmapLevelDataSize);
  QN_KIT_METHOD(qn, ImageAsset, extractMipmap0);
  QN_KIT_METHOD(qn, ImageAsset, extractMipmaps);
  QN_KIT_END(qn, ImageAsset);
}

bool register_all_assets(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  // Engine owners announce the records they replace (a cube's mipmap list); views into them let go.
  qn::setStorageReleaseListener(&qn::kit::detachViews);
#define QN_ASSETS_REGISTER(C) js_register_qn_##C(ns);
  QN_ASSETS_CLASSES(QN_ASSETS_REGISTER)
#undef QN_ASSETS_REGISTER
  js_register_qn_ImageAsset(ns);
  return true;
}
