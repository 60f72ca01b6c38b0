// The graphics script module's registration: the description records first, then the graphics-object
// classes, on "gfx" in their fixed order.
#include "bindings/auto/jsb_gfx_auto.h"

bool register_all_gfx(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "gfx", &holder);
  // Description records, in their fixed order; then the graphics objects, the base first, since the others
  // name its prototype as their parent.
#define QN_GFX_REGISTER(C) js_register_qn_gfx_##C(ns);
  QN_GFX_RECORD_CLASSES(QN_GFX_REGISTER)
  QN_GFX_OBJECT_CLASSES(QN_GFX_REGISTER)
#undef QN_GFX_REGISTER
  return true;
}
