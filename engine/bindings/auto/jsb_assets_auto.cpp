// The asset module's registration: the record, asset, texture, pass, shader, effect, image, scene and text
// classes on "jsb" in their fixed order.
#include "bindings/auto/jsb_assets_auto.h"

#include "base/StorageNotice.h"

bool register_all_assets(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  // Engine owners announce the records they replace (a cube's mipmap list); views into them let go.
  qn::setStorageReleaseListener(&qn::kit::detachViews);
#define QN_ASSETS_REGISTER(C) js_register_qn_##C(ns);
  QN_ASSETS_CLASSES(QN_ASSETS_REGISTER)
#undef QN_ASSETS_REGISTER
  return true;
}
