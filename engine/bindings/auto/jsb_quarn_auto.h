#pragma once
// The engine-core script module: classes on the "jsb" namespace object. Sources: jsb_quarn_auto.cpp
// (the module registration), jsb_quarn_auto_math.cpp (math value types), jsb_quarn_auto_object.cpp
// (engine object base and native data holder), jsb_quarn_auto_canvas.cpp (2D canvas),
// jsb_quarn_auto_platform.cpp (device and system windows), jsb_quarn_auto_file.cpp (file utilities and the
// property-list parser).
//
// Written with the binding kit: the engine-core module `register_all_quarn`
// (`jsb_quarn_auto*.cpp`: math value types, "QNObject", "JSBNativeDataHolder", the 2D canvas, "Device", the
// system windows, "FileUtils", "PlistParser").
#include "bindings/kit/Kit.h"

namespace qn {
namespace autobind {
// The path every report of the module prints.
inline constexpr qn::kit::Module kQuarnModule{"bindings/auto/jsb_quarn_auto"};
}  // namespace autobind
}  // namespace qn

QN_KIT_DECLARE_CLASS_GLOBALS(qn, Vec2)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Color)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Vec3)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Vec4)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Mat3)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Mat4)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Quaternion)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, QNObject)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, ICanvasGradient)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, ICanvasRenderingContext2D)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, CanvasGradient)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, CanvasRenderingContext2D)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Device)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, ISystemWindow)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, ISystemWindowInfo)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, ISystemWindowManager)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, FileUtils)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, SAXParser)
// "PlistParser" is the script name of the SAX parser's class: the same two globals.
extern se::Class*& js_qn_PlistParser_class;
extern se::Object*& js_qn_PlistParser_proto;
// js_qn_JSBNativeDataHolder_class / _proto live with the conversions that recognise a data holder.

bool js_register_qn_Vec2(se::Object* ns);
bool js_register_qn_Color(se::Object* ns);
bool js_register_qn_Vec3(se::Object* ns);
bool js_register_qn_Vec4(se::Object* ns);
bool js_register_qn_Mat3(se::Object* ns);
bool js_register_qn_Mat4(se::Object* ns);
bool js_register_qn_Quaternion(se::Object* ns);
bool js_register_qn_QNObject(se::Object* ns);
bool js_register_qn_JSBNativeDataHolder(se::Object* ns);
bool js_register_qn_ICanvasGradient(se::Object* ns);
bool js_register_qn_ICanvasRenderingContext2D(se::Object* ns);
bool js_register_qn_CanvasGradient(se::Object* ns);
bool js_register_qn_CanvasRenderingContext2D(se::Object* ns);
bool js_register_qn_Device(se::Object* ns);
bool js_register_qn_ISystemWindow(se::Object* ns);
bool js_register_qn_ISystemWindowInfo(se::Object* ns);
bool js_register_qn_ISystemWindowManager(se::Object* ns);
bool js_register_qn_FileUtils(se::Object* ns);
bool js_register_qn_SAXParser(se::Object* ns);  // "PlistParser"

namespace qn {
struct ISystemWindowInfo;
}
// The window record's struct converter (a wrapped record or a plain object read field by field), for
// hand-written callers; the kit reads the record by its fields itself.
bool sevalue_to_native(const se::Value& from, qn::ISystemWindowInfo* to, se::Object* ctx);
QN_KIT_RECORD(qn::ISystemWindowInfo);

// Registers the module's classes on "jsb" (created when missing), in their fixed order; true.
bool register_all_quarn(se::Object* global);
