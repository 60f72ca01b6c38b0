// The engine-core script module's registration: its classes on "jsb", in their fixed order.
#include "bindings/auto/jsb_quarn_auto.h"

bool register_all_quarn(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  js_register_qn_Vec2(ns);
  js_register_qn_Color(ns);
  js_register_qn_Vec3(ns);
  js_register_qn_Vec4(ns);
  js_register_qn_Mat3(ns);
  js_register_qn_Mat4(ns);
  js_register_qn_Quaternion(ns);
  js_register_qn_QNObject(ns);
  js_register_qn_JSBNativeDataHolder(ns);
  js_register_qn_ICanvasGradient(ns);
  js_register_qn_ICanvasRenderingContext2D(ns);
  js_register_qn_CanvasGradient(ns);
  js_register_qn_CanvasRenderingContext2D(ns);
  js_register_qn_Device(ns);
  js_register_qn_ISystemWindow(ns);
  js_register_qn_ISystemWindowInfo(ns);
  js_register_qn_ISystemWindowManager(ns);
  js_register_qn_FileUtils(ns);
  js_register_qn_SAXParser(ns);
  return true;
}
