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
  // Next, in this order (the canvas, device, system-window and file classes, each on ns):
  // ICanvasGradient, ICanvasRenderingContext2D, CanvasGradient, CanvasRenderingContext2D, Device,
  // ISystemWindow, ISystemWindowInfo, ISystemWindowManager, FileUtils, PlistParser.
  return true;
}
